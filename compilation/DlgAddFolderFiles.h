#pragma once

// The decisions of the add-files dialog, without its widgets: what "Добавить
// в список" does with the selection, the dialog's folder history, its new
// folder and its file masks. The dialog (compilation/widgets/DlgAddFolderFiles.h)
// only gathers the selection and shows the folders.

#include <QString>
#include <QStringList>

#include <vector>

class TCompilationController;

// One selected entry of the dialog's list: its full path, and whether the
// file system says it is a folder.
struct TAddSelection {
    QString Path;
    bool IsFolder = false;
};

// "Добавить в список": adds the selection (or, with none, the shown folder)
// to the compilation, or in the video task to the video page; reports the
// names refused. CurrentFolder is the folder the dialog shows.
void AddSelectionToCompilation(TCompilationController& Controller, const QString& CurrentFolder,
                               const std::vector<TAddSelection>& Selected);

// The list's name filters for a task: the music and video masks, none for
// the others.
QStringList AddDialogNameFilters(int ProjectType);

// Whether a file is a video the video task takes from a folder.
bool IsAddableVideoFile(const QString& Path);

// Every file below Folder, names beginning with "." left out, in name order.
QStringList CollectFilesBelow(const QString& Folder);

// Makes "Новая папка" (or "Новая папка 2", 3, ...) in Folder; its path, empty
// when it cannot be made.
QString MakeNewFolderIn(const QString& Folder);

// The folders the dialog has shown: back and forward over them; a new visit
// drops the points after the current one.
class TAddDialogHistory {
public:
    explicit TAddDialogHistory(const QString& First) : HistoryPath{First} {}
    // A folder shown by the tree, the list or the path field.
    void Visit(const QString& Folder);
    // The folder to show, empty at either end.
    QString Back();
    QString Forward();
    bool CanGoBack() const { return CurrentNum > 0; }
    bool CanGoForward() const { return CurrentNum < HistoryPath.size() - 1; }

    QStringList HistoryPath;
    qsizetype CurrentNum = 0;
};
