#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The per-user folder of one product, "<data>/Zel Software/<product>/", as the
// video side uses it for its own files (presets, templates), with the list of
// files the program deleted there so that they are not brought back from the
// program folder. The list is kept in "DelList.txt" of that folder (UTF-8, one
// path a line) from one run to the next.
class TAppDataManager {
public:
    // A blank productName uses the folder name "Unkown".
    explicit TAppDataManager(const QString& productName);
    // Saves the deleted-files list when the folder exists.
    ~TAppDataManager();
    TAppDataManager(const TAppDataManager&) = delete;
    TAppDataManager& operator=(const TAppDataManager&) = delete;

    const QString& AppName() const { return FAppName; }
    // With a trailing "/".
    const QString& AppDirectory() const { return FAppDirectory; }
    const QString& ApplicationDataPath() const { return FAppDirectory; }
    const QStringList& DeletingFiles() const { return FDeletingFiles; }

    // Sets the folder from the product name, makes it and loads the list.
    void UpdateAppDirectory();

    // The folder plus appPathName after making its missing levels; the folder
    // alone when that fails.
    QString AddPath(const QString& appPathName);

    // Copies the tree below the folder path into the product folder's appPath,
    // file by file, never overwriting; with checkInDeletingFiles a file the
    // program deleted is not brought back. A symbolic link is copied as a link.
    // progressStep, when given, is called once per file and once at the end
    // of each folder, with pending events served after it.
    void AddPath(const QString& appPath, const QString& path, bool checkInDeletingFiles,
                 const std::function<void()>& progressStep = {});

    // How many progress steps the copying AddPath makes for the same arguments.
    int GetCountElements(const QString& appPath, const QString& path, bool checkInDeletingFiles);

    // The folder plus path plus name after making the folders; empty when they
    // cannot be made, or (with checkInDeletingFiles) when the program deleted
    // that file.
    QString AddFile(const QString& path, const QString& name, bool checkInDeletingFiles);

    // Deletes the file (a path with a folder part) and remembers it as deleted.
    bool DeleteAppFile(const QString& fileName);

    // Walks path: subfolders are handled the same way and removed; files are
    // deleted (and remembered) only with deleteAll. With stopIsFailed the first
    // failure ends the walk; with deleteRoot path itself goes at the end. True
    // when path does not exist or everything asked for was done.
    bool DeleteAppPath(const QString& path, bool deleteAll, bool stopIsFailed, bool deleteRoot);

private:
    void Remember(const QString& fileName);

    QString FAppName;
    QString FAppDirectory;
    QStringList FDeletingFiles;
};

// The manager of Velmora's own folder, made on first use (not at load, so that
// nothing touches the disc before the program runs) and saved at exit.
TAppDataManager& AppDataManager();

// Makes every missing folder level of path; True when they all exist.
bool ForceAppPath(const QString& path);

// Whether the file's extension, lower-cased, is one of the 25 picture extensions.
bool IsImageFile(const QString& fileName);

// The names of the subfolders and of the other entries (files, links) of path,
// in the file system's order; with onlyImages only picture files. Either list
// may be null. False when path does not exist.
bool ListFolder(const QString& path, QStringList* folders, QStringList* files, bool onlyImages);
