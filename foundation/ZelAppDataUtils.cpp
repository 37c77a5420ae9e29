/*
 * Fills a per-user product folder from another folder tree without bringing back files the program
 * deleted there. A manager object holds the folder path and the list of deleted paths, which it
 * loads from DelList.txt on construction and writes back on destruction. Deletions made through
 * the manager extend the list, and AddFile consults it when a copy or a count asks for a target
 * name. Paths are compared as exact strings, so a deleted path must be spelled the way AddFile
 * builds it. Copying, counting and deleting recurse into real folders but treat a symbolic link as
 * a single entry.
 */
#include "foundation/ZelAppDataUtils.h"

#include "foundation/UserFolders.h"
#include "foundation/VLTypes.h"
#include "foundation/ZelLocalization.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace {

// Entries are lower case and keep their dot, because IsImageFile compares them with a lower-cased
// extension that includes it.
constexpr std::array<QStringView, 25> kImageExtensions = {
    u".jpg", u".jpeg", u".tif", u".gif", u".pcx", u".bmp",  u".ico", u".cur", u".png",
    u".dcm", u".wmf",  u".emf", u".tga", u".pxm", u".wbmp", u".jp2", u".j2k", u".dcx",
    u".crw", u".psd",  u".iev", u".lyr", u".all", u".tiff", u".ani"};

QString WithSlash(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// Whether anything, a dangling link included, stands at path.
bool Occupied(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool CopyEntry(const QString& source, const QString& target)
{
    const QFileInfo info(source);
    // QFile::copy follows a link and would duplicate the file behind it, so links are recreated
    // below instead.
    if (!info.isSymLink())
        return QFile::copy(source, target);
    std::error_code error;
    const std::filesystem::path from(QFile::encodeName(source).toStdString());
    const std::filesystem::path to(QFile::encodeName(target).toStdString());
    // The stored target is taken over as written, so a relative link resolves from its new place.
    const auto linkTarget = std::filesystem::read_symlink(from, error);
    if (error)
        return false;
    std::filesystem::create_symlink(linkTarget, to, error);
    return !error;
}

void Step(const std::function<void()>& progressStep)
{
    if (!progressStep)
        return;
    progressStep();
    Clock::ProcessMessages();
}

} // namespace

bool ForceAppPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    // "/a//b/" splits into "", "a", "", "b", "": "/a" and then "/a/b" are checked and made, and
    // the empty parts are skipped.
    const QStringList parts = path.split(u'/');
    QString current = parts.first();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i].isEmpty())
            continue;
        current += u'/' + parts[i];
        if (!QFileInfo(current).isDir() && !QDir().mkdir(current))
            return false;
    }
    return QFileInfo(current.isEmpty() ? QStringLiteral("/") : current).isDir();
}

bool IsImageFile(const QString& fileName)
{
    // Dropping the folders first keeps their dots out of the search: "/x.png/readme" has no
    // extension.
    const QString name = fileName.mid(fileName.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QString ext = name.mid(dot).toLower();
    for (QStringView entry : kImageExtensions)
        if (entry == ext)
            return true;
    return false;
}

bool ListFolder(const QString& path, QStringList* folders, QStringList* files, bool onlyImages)
{
    if (folders)
        folders->clear();
    if (files)
        files->clear();
    if (!QFileInfo(path).isDir())
        return false;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // isDir follows links, so a link to a folder needs the second test; listed as a file, it
        // cannot lead a recursive caller out of the tree or round in a circle.
        if (entry.isDir() && !entry.isSymLink()) {
            if (folders)
                folders->append(entry.fileName());
        } else if (files && (!onlyImages || IsImageFile(entry.fileName()))) {
            files->append(entry.fileName());
        }
    }
    return true;
}

TAppDataManager::TAppDataManager(const QString& productName)
    : FAppName(productName.trimmed().isEmpty() ? QStringLiteral("Unkown") : productName)
{
    UpdateAppDirectory();
}

TAppDataManager::~TAppDataManager()
{
    if (FAppDirectory.isEmpty() || !QFileInfo(FAppDirectory).isDir())
        return;
    // QSaveFile replaces the old list only at commit, so a run that fails before then leaves the
    // previous list in place.
    QSaveFile file(FAppDirectory + QStringLiteral("DelList.txt"));
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const QString& line : FDeletingFiles)
        file.write((line + u'\n').toUtf8());
    file.commit();
}

void TAppDataManager::UpdateAppDirectory()
{
    const QString data = GetAppDataFolder();
    FAppDirectory = data.isEmpty() ? QString() : data + sCompanyFolderName + u'/' + FAppName + u'/';
    // The list is replaced, not merged: a repeated call drops deletions that have not been saved
    // yet.
    FDeletingFiles.clear();
    const QString listName = FAppDirectory + QStringLiteral("DelList.txt");
    // Without a data folder listName is a bare "DelList.txt"; ForceAppPath refuses the empty
    // folder first, so no such file is read from the working directory.
    if (!ForceAppPath(FAppDirectory) || !QFileInfo::exists(listName))
        return;
    QFile list(listName);
    if (!list.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = QString::fromUtf8(list.readAll()).split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!line.isEmpty())
            FDeletingFiles.append(line);
    }
}

QString TAppDataManager::AddPath(const QString& appPathName)
{
    return ForceAppPath(FAppDirectory + appPathName) ? FAppDirectory + appPathName : FAppDirectory;
}

void TAppDataManager::AddPath(const QString& appPath, const QString& path, bool checkInDeletingFiles,
                              const std::function<void()>& progressStep)
{
    // This also makes the target of an empty source folder, so empty folders are carried over too.
    if (!ForceAppPath(FAppDirectory + appPath))
        return;
    const QString source = WithSlash(path);
    QStringList files;
    QStringList folders;
    ListFolder(source, &folders, &files, false);
    for (const QString& name : files) {
        Step(progressStep);
        const QString target = AddFile(appPath, name, checkInDeletingFiles);
        if (!target.isEmpty() && !Occupied(target))
            CopyEntry(source + name, target);
    }
    for (const QString& name : folders)
        AddPath(WithSlash(appPath) + name + u'/', source + name + u'/', checkInDeletingFiles, progressStep);
    Step(progressStep);
}

int TAppDataManager::GetCountElements(const QString& appPath, const QString& path, bool checkInDeletingFiles)
{
    // Counting is not passive: it makes the target folders as it goes.
    if (!ForceAppPath(FAppDirectory + appPath))
        return 1;
    const QString source = WithSlash(path);
    QStringList files;
    QStringList folders;
    ListFolder(source, &folders, &files, false);
    // The 1 stands for the folder itself: two files plus a subfolder with one file give 1 + 2 + (1
    // + 1) = 5 when none is remembered as deleted.
    int count = 1;
    for (const QString& name : files)
        if (!AddFile(appPath, name, checkInDeletingFiles).isEmpty())
            ++count;
    for (const QString& name : folders)
        count += GetCountElements(WithSlash(appPath) + name + u'/', source + name + u'/', checkInDeletingFiles);
    return count;
}

QString TAppDataManager::AddFile(const QString& path, const QString& name, bool checkInDeletingFiles)
{
    if (!ForceAppPath(FAppDirectory + path))
        return {};
    // The parts are joined without a separator, so a non-empty path must end with "/": "presets/"
    // and "a.txt".
    const QString result = FAppDirectory + path + name;
    if (checkInDeletingFiles && FDeletingFiles.contains(result))
        return {};
    return result;
}

void TAppDataManager::Remember(const QString& fileName)
{
    if (!FDeletingFiles.contains(fileName))
        FDeletingFiles.append(fileName);
}

bool TAppDataManager::DeleteAppFile(const QString& fileName)
{
    if (!FileExistsWithPath(fileName))
        return false;
    const bool deleted = QFile::remove(fileName);
    // The name is recorded even when the removal failed.
    Remember(fileName);
    return deleted;
}

bool TAppDataManager::DeleteAppPath(const QString& path, bool deleteAll, bool stopIsFailed, bool deleteRoot)
{
    const QFileInfo root(path);
    // Tested before WithSlash, which would turn an empty path into "/".
    if (!root.exists())
        return true;
    const QString folder = WithSlash(path);
    return DeleteFolderEntries(folder, stopIsFailed, deleteRoot, [&](const QFileInfo& entry) {
        const QString name = folder + entry.fileName();
        if (entry.isDir() && !entry.isSymLink()) {
            // Emptying a folder needs write and search rights on the folder itself, so they are
            // added before descending.
            if (deleteAll)
                QFile::setPermissions(name,
                                      entry.permissions() | QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            return DeleteAppPath(name, deleteAll, stopIsFailed, true);
        }
        if (!deleteAll)
            return true; // files stay; only the walk goes on
        // setPermissions would act on the file behind a link, which may lie outside this tree.
        if (!entry.isSymLink())
            QFile::setPermissions(name, entry.permissions() | QFile::WriteOwner);
        const bool done = QFile::remove(name);
        Remember(name);
        return done;
    });
}

TAppDataManager& AppDataManager()
{
    static TAppDataManager manager(sProductFolderName);
    return manager;
}
