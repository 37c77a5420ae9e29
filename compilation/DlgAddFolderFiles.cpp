/*
 * Does the work behind adding files and folders: name filters, the walk through folders, the back
 * and forward history and the hand-over of the selection. AddSelectionToCompilation sends videos
 * one by one to the video page for project type 6, and whole paths to the controller for the other
 * types. Refusals are collected on the way and told in one message at the end, after which the
 * page or list is brought up to date.
 */
#include "compilation/DlgAddFolderFiles.h"

#include "compilation/PreInterfaceUnit.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

using namespace MessageBoxFlags;

namespace {

constexpr const char16_t* kVideoExtensions[] = {u".3gp",  u".asf",  u".avi", u".avm",  u".avs", u".flv", u".mkv",
                                                u".m2t",  u".mov",  u".mp4", u".mpeg", u".mpg", u".nsv", u".ogm",
                                                u".rm",   u".rmvb", u".tp",  u".ts",   u".vob", u".wmv", u".mts",
                                                u".m2ts", u".vro",  u".dv",  u".f4v",  u".3g2"};

const QString kMusicMask = QStringLiteral("*.wav;*.mp3; *.aac; *.m4r; *.ogg; *.wma; *.ac3; *.flac; *.mp2; *.m4a");
const QString kVideoMask = QStringLiteral("*.3GP;*.ASF;*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;*.MPEG;*.MPG;"
                                          "*.NSV;*.OGM;*.RM;*.RMVB;*.TP;*.TS;*.VOB;*.WMV;*.VRO;*.MTS;*.M2TS;");

bool ContainsZip(const QString& Path)
{
    return Path.toLower().contains(QLatin1String(".zip"));
}

} // namespace

QStringList AddDialogNameFilters(int ProjectType)
{
    QString mask;
    if (ProjectType == 4 || ProjectType == 5)
        mask = kMusicMask;
    else if (ProjectType == 6)
        mask = kVideoMask;
    QStringList filters;
    // Trimming takes off the blanks in the music mask, and the empty part after the video mask's
    // last ";" is skipped. Other project types have an empty mask and get no filter.
    for (const QString& part : mask.split(u';'))
        if (!part.trimmed().isEmpty())
            filters << part.trimmed();
    return filters;
}

bool IsAddableVideoFile(const QString& Path)
{
    const QString ext = ExtractFileExt(Path).toLower();
    for (const char16_t* e : kVideoExtensions)
        if (ext == QStringView(e))
            return true;
    return false;
}

// Links to folders are not followed, so a link back to a parent cannot make the walk endless;
// links to files are taken. Names that begin with a dot are left out, although the listing
// includes hidden entries.
QStringList CollectFilesBelow(const QString& Folder)
{
    QStringList files;
    // A stack in place of recursion. Subfolders go in backwards because the last one in comes out
    // first: with A and B, B is pushed first and A is walked first.
    std::vector<QString> folders{Folder};
    while (!folders.empty()) {
        const QString folder = folders.back();
        folders.pop_back();
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        // Subfolders are walked after the files, in name order.
        for (auto it = entries.crbegin(); it != entries.crend(); ++it)
            if (!it->fileName().startsWith(u'.') && it->isDir() && !it->isSymLink())
                folders.push_back(it->filePath());
        for (const QFileInfo& e : entries)
            if (!e.fileName().startsWith(u'.') && e.isFile())
                files << e.filePath();
    }
    return files;
}

QString MakeNewFolderIn(const QString& Folder)
{
    // The plain name is tried first, then the same name with " 2", " 3" and so on. An empty result
    // means that the folder could not be made.
    QString path = Folder + u'/' + sNewFolder;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = Folder + u'/' + sNewFolder + u' ' + QString::number(n);
    return QDir().mkpath(path) ? path : QString();
}

void TAddDialogHistory::Visit(const QString& Folder)
{
    if (Folder.isEmpty() || Folder == HistoryPath.value(CurrentNum))
        return;
    // Going somewhere new after stepping back drops the way forward, so the
    // position always names the folder shown.
    HistoryPath.resize(CurrentNum + 1);
    // With A, B, C and the position on B, a visit to D leaves A, B, D and the position on D.
    HistoryPath << Folder;
    CurrentNum = HistoryPath.size() - 1;
}

QString TAddDialogHistory::Back()
{
    if (!CanGoBack())
        return {};
    return HistoryPath[--CurrentNum];
}

QString TAddDialogHistory::Forward()
{
    if (!CanGoForward())
        return {};
    return HistoryPath[++CurrentNum];
}

void AddSelectionToCompilation(TCompilationController& Controller, const QString& CurrentFolder,
                               const std::vector<TAddSelection>& Selected)
{
    TCompilationController& c = Controller;
    c.ClashDecision = 0;
    QStringList refused;
    const int type = c.ProjectType;
    bool archiveMessage = false;

    if (type == 6) {
        IVideoPage* page = c.VideoPage;
        // Asked before each video, so nothing more is added once the page holds 99. The message
        // appears once, because the loops below stop when this gives true.
        const auto full = [&] {
            if (page && page->BrowserVideos().size() >= 99) {
                Prompt().MessageBox(sDvdChapterLimit, sProductName, MB_OK | MB_ICONINFORMATION);
                return true;
            }
            return false;
        };
        // The page answers a video it cannot read with its name and a line
        // break; those names are told together at the end.
        const auto add = [&](const QString& File) {
            // Needs a page; the loop below ends before calling this when there is none.
            if (!page->AddVideos(File, false).isEmpty())
                refused << File;
            page->RefreshDiscBar();
        };
        bool stopped = false;
        for (const TAddSelection& s : Selected) {
            if (!page || stopped)
                break;
            // Files found in a folder are passed over silently unless their extension is a known
            // video one; a file picked by itself goes to the page whatever its extension.
            if (s.IsFolder) {
                for (const QString& file : CollectFilesBelow(s.Path)) {
                    if (!IsAddableVideoFile(file))
                        continue;
                    // The break leaves only this folder's loop; stopped ends the outer one.
                    if ((stopped = full()))
                        break;
                    add(file);
                }
            } else {
                if ((stopped = full()))
                    break;
                add(s.Path);
            }
        }
    } else if (!Selected.empty()) {
        for (const TAddSelection& s : Selected) {
            // The file system decides what is a folder, whatever the name says.
            if (!s.IsFolder) {
                if (!c.AddPathToCompilation(s.Path, false))
                    refused << s.Path;
                continue;
            }
            if (!c.AddPathToCompilation(s.Path, true)) {
                refused << s.Path;
                if (!QFileInfo(s.Path).isDir() && ContainsZip(s.Path)) {
                    // An archive taken for a folder ends the run: what was selected after it is
                    // not tried.
                    archiveMessage = true;
                    break;
                }
            }
        }
    } else if (!c.AddPathToCompilation(CurrentFolder, true)) {
        // Reached with nothing selected, when the folder shown was itself refused.
        const QFileInfo info(CurrentFolder);
        if (!info.isDir() && info.isFile() && info.suffix() == QLatin1String("zip"))
            c.AddPathToCompilation(CurrentFolder, false);
        refused << CurrentFolder;
        archiveMessage = !info.isDir() && ContainsZip(CurrentFolder);
    }

    if (archiveMessage) {
        Prompt().MessageBox(sArchivesNotSupported, sProductName, MB_OK | MB_ICONINFORMATION);
    } else {
        refused << c.TakeRefusedItems();
        if (!refused.isEmpty())
            Prompt().MessageBox(
                TCompilationController::RefusedNamesText(type == 14 ? sItemsAddedBefore : sSomeItemsNotAdded, refused),
                sProductName, MB_OK | MB_ICONINFORMATION);
    }

    if (type != 6 && c.FileListView)
        c.NavigatorStep(0);
    if (type == 6) {
        if (c.VideoPage)
            c.VideoPage->UpdateComponents();
    } else if (type == 14) {
        if (c.HolvanePage)
            c.HolvanePage->UpdateControlStatus();
        c.SortFileList();
    } else {
        c.UpdateDiskProgress();
        c.SortFileList();
    }
}
