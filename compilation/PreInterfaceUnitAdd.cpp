// Adding files and folders to the compilation: the page's file-type filter,
// folder scans (without recursion, so that no folder depth can exhaust the
// stack), name clashes answered through the replace dialog, links and special
// files, and the content of the disc a session is appended to.

#include "compilation/PreInterfaceUnit.h"

#include "engine/dbeDiscBurner.h"
#include "foundation/AppRegistry.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

using namespace MessageBoxFlags;

namespace {

using TFileKey = QPair<quint64, quint64>; // device, inode

bool KeyOf(const QString& Path, TFileKey& Key)
{
    struct stat st {};
    if (::stat(QFile::encodeName(Path).constData(), &st) != 0)
        return false;
    Key = {quint64(st.st_dev), quint64(st.st_ino)};
    return true;
}

QFileInfoList ListFolder(const QString& Path)
{
    // Hidden entries and special files too (the latter are refused by name);
    // sorted, so that what a scan adds does not depend on the disk's order.
    return QDir(Path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString StripTrailingSeparator(QString Path)
{
    if (Path.size() > 1 && (Path.endsWith(u'/') || Path.endsWith(u'\\')))
        Path.chop(1);
    return Path;
}

} // namespace

// What one adding command keeps while it walks folders.
struct TCompilationController::TAddRun {
    // The folders on the path being walked (device, inode).
    std::vector<TFileKey> Ancestors;
    // Folders entered through a link; a second link to one is not followed.
    QSet<TFileKey> EnteredByLink;
    // The top folder was dropped for holding no accepted file.
    bool DroppedEmptyAudioFolder = false;
};

bool TCompilationController::IsForbiddenNameChar(QChar C)
{
    switch (C.unicode()) {
    case u'\\':
    case u'/':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
        return true;
    default:
        return false;
    }
}

QString TCompilationController::RemoveForbiddenNameChars(const QString& S)
{
    QString out;
    out.reserve(S.size());
    for (const QChar c : S)
        if (!IsForbiddenNameChar(c))
            out += c;
    return out;
}

QString TCompilationController::DiscNameOf(const QString& Path)
{
    // "\" is the disc's path separator; a name holding it (or another of the
    // nine) would not survive on the disc.
    const QString name = RemoveForbiddenNameChars(TF_Element::ExtractOriginalNameOnly(Path));
    return name.isEmpty() ? QStringLiteral("_") : name;
}

TF_Element* TCompilationController::FindElementByID(int id) const
{
    return CompilationTree ? CompilationTree->GetElementByID(id) : nullptr;
}

TF_Element* TCompilationController::FindElementByOriginalFullName(const QString& Path) const
{
    return CompilationTree ? CompilationTree->FindElementByOriginalFullName(Path) : nullptr;
}

bool TCompilationController::CollectElementsUnderPath(const QString& Path, QStringList& List) const
{
    List.clear();
    if (!CompilationTree)
        return false;
    for (const auto& e : CompilationTree->ElementMass())
        if (e && e->OriginalFullName().contains(Path))
            List << e->OriginalFullName();
    return !List.isEmpty();
}

QStringList TCompilationController::TakeRefusedItems()
{
    return std::exchange(FRefusedItems, {});
}

void TCompilationController::ReportRefusedItems()
{
    const QStringList names = TakeRefusedItems();
    if (!names.isEmpty())
        Prompt().MessageBox(RefusedNamesText(sSomeItemsNotAdded, names), sProductName, MB_OK | MB_ICONINFORMATION);
}

QString TCompilationController::RefusedNamesText(const QString& Header, const QStringList& Names)
{
    QString text = Header + QStringLiteral("\r\n");
    if (Names.size() >= 5) {
        text += Names.mid(0, 4).join(QStringLiteral("\r\n"));
        text += QStringLiteral("\r\n") + sAndMore + QString::number(Names.size() - 4) + sItemsSuffix;
    } else {
        text += Names.join(QStringLiteral("\r\n"));
    }
    return text;
}

bool TCompilationController::ResolveClash(TF_Element* Parent, const QString& Name, QString& NewName)
{
    NewName = Name;
    TF_Element* existing = CompilationTree->FindChildByUsersName(Parent, Name);
    if (!existing)
        return true;
    int answer = ClashDecision;
    bool shown = false;
    TReplaceAnswer reply;
    if (answer == 0) {
        if (!Dialogs)
            return false; // nobody to ask: nothing is replaced or renamed unasked
        reply = Dialogs->AskReplaceFile(Name, existing->OldElement);
        answer = reply.Result;
        shown = true;
    }
    const auto remember = [&](std::uint8_t value) {
        if (shown)
            ClashDecision = reply.ForAll ? value : 0;
    };
    switch (answer) {
    case ModalResult::mrCancel:
        ClashDecision = 2;
        return false;
    case ModalResult::mrYes: {
        remember(6);
        // A remembered replace cannot take an element that is on the disc
        // already; the new item is skipped rather than put beside it under
        // the same name.
        if (existing->OldElement)
            return false;
        const int id = existing->id();
        if (FileListView) {
            const int row = FileListView->RowOfElement(id);
            if (row >= 0)
                FileListView->DeleteItem(row);
        }
        CompilationTree->DelElement({id});
        return true;
    }
    case ModalResult::mrNo:
        remember(7);
        return false;
    case ModalResult::mrAll: {
        remember(10);
        const QString ext = ExtractFileExt(Name);
        const QString base = Name.left(Name.size() - ext.size());
        for (int n = 2;; ++n) {
            const QString candidate = base + QStringLiteral(" (") + QString::number(n) + u')' + ext;
            if (!CompilationTree->HasChildNamed(Parent, candidate)) {
                NewName = candidate;
                return true;
            }
        }
    }
    default:
        return true;
    }
}

TF_Element* TCompilationController::AddOne(TAddRun& Run, const QString& Path, TF_Element* Parent, bool OldElement,
                                           bool FolderGiven, bool IsFolder, const QFileInfo* Info, bool& Descend)
{
    Descend = false;
    if (ClashDecision == 2 || !Parent)
        return nullptr;
    const bool local = Path.startsWith(u'/');
    QFileInfo own;
    if (!Info && local) {
        own.setFile(Path);
        Info = &own;
    }
    const bool exists = local && Info->exists();
    // A directory entry's own type answers; a link is asked through to its target.
    const bool folder = FolderGiven ? IsFolder : (exists && Info->isDir());
    if (exists && !Info->isDir() && !Info->isFile()) {
        FRefusedItems << Path + sSpecialFileSuffix;
        return nullptr;
    }
    if (!folder && !CompilationTree->CanShowElementByExt(ExtractFileExt(Path)))
        return nullptr;
    if (folder && exists) {
        TFileKey key;
        if (KeyOf(Path, key)) {
            if (std::find(Run.Ancestors.begin(), Run.Ancestors.end(), key) != Run.Ancestors.end()) {
                FRefusedItems << Path + sLinkLoopSuffix;
                return nullptr;
            }
            if (Info->isSymLink()) {
                if (Run.EnteredByLink.contains(key)) {
                    FRefusedItems << Path + sLinkRepeatSuffix;
                    return nullptr;
                }
                Run.EnteredByLink.insert(key);
            }
        }
    }

    TF_Element* element = nullptr;
    if (ProjectType == 14) {
        // Backup: sources, not disc names, must be unique; a folder added
        // again takes in only what is new in it.
        if (!Parent->ChildElements().empty())
            element = CompilationTree->FindElementByOriginalFullName(Path);
        if (element && !element->IsFolder)
            return nullptr;
        if (!element)
            element = CompilationTree->AddElement(Path, Parent, folder, OldElement, exists ? Info : nullptr);
    } else {
        const QString name = DiscNameOf(Path);
        QString finalName;
        if (!ResolveClash(Parent, name, finalName))
            return nullptr;
        element = CompilationTree->AddElement(Path, Parent, folder, OldElement, exists ? Info : nullptr);
        if (element && element->UsersName() != finalName)
            CompilationTree->SetUsersName(element, finalName);
    }
    Descend = element && folder && exists;
    return element;
}

bool TCompilationController::AddItemToCompilation(const QString& Path, TF_Element* Parent, bool OldElement,
                                                  bool FolderGiven, bool IsFolder)
{
    if (ClashDecision == 2 || !CompilationTree || !Parent)
        return false;
    if (ListEditMode) {
        SetListEditMode(false);
        NavigatorStep(0);
    }
    TAddRun run;
    FLastAddDroppedEmptyAudio = false;
    bool descend = false;
    const int maxBefore = CompilationTree->MaxId;
    TF_Element* top = AddOne(run, Path, Parent, OldElement, FolderGiven, IsFolder, nullptr, descend);
    if (!top)
        return false;
    const int topId = top->id();
    const bool topIsNew = topId > maxBefore;

    struct TFrame {
        int FolderId;
        QString FolderPath;
        QFileInfoList Entries;
        qsizetype Next = 0;
    };
    std::vector<TFrame> frames;
    const auto enter = [&](TF_Element* folder, const QString& path) {
        TFileKey key;
        if (KeyOf(path, key))
            run.Ancestors.push_back(key);
        else
            run.Ancestors.push_back({~0ull, ~0ull});
        frames.push_back({folder->id(), path, ListFolder(path)});
    };
    if (descend)
        enter(top, Path);
    const bool audio = ProjectType == 4 || ProjectType == 5;
    while (!frames.empty()) {
        TFrame& frame = frames.back();
        TF_Element* folder = CompilationTree->GetElementByID(frame.FolderId);
        if (folder && frame.Next < frame.Entries.size() && ClashDecision != 2) {
            const QFileInfo& entry = frame.Entries[frame.Next++];
            const QString path = frame.FolderPath + u'/' + entry.fileName();
            if (ProjectType == 14 && CompilationTree->FindElementByOriginalFullName(path))
                continue;
            const bool plainDir = entry.isDir() && !entry.isSymLink();
            TF_Element* child = AddOne(run, path, folder, OldElement, plainDir, plainDir, &entry, descend);
            if (child && descend)
                enter(child, path);
            else if (child)
                AddElementListItem(child);
            continue;
        }
        const int done = frame.FolderId;
        frames.pop_back();
        run.Ancestors.pop_back();
        TF_Element* finished = CompilationTree->GetElementByID(done);
        if (!finished)
            continue;
        // A folder left without any accepted file is not wanted on a music disc.
        if (audio && ProjectType != 14) {
            bool holdsSomething = false;
            for (const TF_Element* c : CompilationTree->NavigationManager->GetFolderContentAsElements(finished))
                holdsSomething = holdsSomething || !c->IsSpecialOriginalFullName();
            if (!holdsSomething) {
                CompilationTree->DelElement({done});
                if (done == topId)
                    run.DroppedEmptyAudioFolder = true;
                continue;
            }
        }
        if (done != topId)
            AddElementListItem(finished);
    }
    TF_Element* added = CompilationTree->GetElementByID(topId);
    if (!added) {
        FLastAddDroppedEmptyAudio = run.DroppedEmptyAudioFolder;
        return false;
    }
    if (topIsNew)
        AddElementListItem(added);
    return true;
}

bool TCompilationController::AddPathToCompilation(const QString& Path, bool IsFolder)
{
    // The clash dialog serves events: a drop arriving meanwhile is refused
    // rather than changing the folders this add is walking.
    if (!CompilationTree || FCommandBusy)
        return false;
    TBusy busy(FCommandBusy);
    TF_Element* target = ProjectType == 14 ? CompilationTree->Root() : ShownFolder();
    bool result = false;
    try {
        if (IsFolder) {
            if (Path.startsWith(u'/') && QFileInfo(Path).isDir()) {
                const QString folder = StripTrailingSeparator(Path);
                result = AddItemToCompilation(folder, target, false, true, true);
                // Said when the folder held no accepted file at all: a folder
                // of music whose length is unknown is still added.
                if (!result && FLastAddDroppedEmptyAudio)
                    Prompt().MessageBox(sNoAudioInFolder, sAttention, MB_OK | MB_ICONERROR);
            }
        } else {
            SetListEditMode(false);
            result = AddItemToCompilation(Path, target, false, false, false);
        }
    } catch (const std::exception&) {
        // Swallowed as the add's other failures are; the list is refilled below.
        LogSwallowed("TCompilationController.AddPathToCompilation");
    }
    NavigatorStep(0);
    return result;
}

int TCompilationController::AddDroppedFiles(const QString& Path)
{
    // A drop while another command changes the tree (its modal question is
    // open) is refused and leaves that command's state alone.
    if (FCommandBusy && ProjectType != 6)
        return -1;
    int result = -1;
    if (ProjectType == 6) {
        if (VideoPage) {
            if (VideoPage->BrowserVideos().size() >= 99)
                Prompt().MessageBox(sDvdChapterLimit, sProductName, MB_OK | MB_ICONINFORMATION);
            else
                result = VideoPage->AddVideos(Path, false).isEmpty() ? 1 : -1;
        }
    } else if (CompilationTree) {
        TBusy busy(FCommandBusy);
        ClashDecision = 0;
        SetListEditMode(false);
        if (!Path.isEmpty()) {
            TF_Element* target = ProjectType == 14 ? CompilationTree->Root() : ShownFolder();
            try {
                if (AddItemToCompilation(Path, target, false, false, false)) {
                    result = 1;
                    UpdateDiskProgress();
                }
            } catch (const std::exception&) {
                // Swallowed as the add's other failures are; the drop counts as not added.
                LogSwallowed("TCompilationController.AddDroppedFiles");
            }
        }
    }
    SortFileList();
    HideWaitPanel();
    if (ProjectType == 6 && VideoPage)
        VideoPage->UpdateComponents();
    ReportRefusedItems();
    return result;
}

QString TCompilationController::SelectFolder()
{
    QString folder = Prompt().ChooseFolder(QString());
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

void TCompilationController::AddFolderFromDialog()
{
    if (FCommandBusy || !CompilationTree)
        return;
    TBusy busy(FCommandBusy);
    if (ListEditMode) {
        SetListEditMode(false);
        NavigatorStep(0);
    }
    ClashDecision = 0;
    const QString folder = SelectFolder();
    if (!folder.isEmpty()) {
        const bool added = AddItemToCompilation(StripTrailingSeparator(folder), ShownFolder(), false, true, true);
        if (!added && FLastAddDroppedEmptyAudio)
            Prompt().MessageBox(sNoAudioInFolder, sAttention, MB_OK | MB_ICONERROR);
        NavigatorStep(0);
        UpdateDiskProgress();
    }
    ReportRefusedItems();
}

void TCompilationController::AddFolderContentToRoot(const QString& Folder)
{
    if (!CompilationTree)
        return;
    const QString folder = StripTrailingSeparator(Folder);
    if (folder.startsWith(u'/') && QFileInfo(folder).isDir()) {
        for (const QFileInfo& entry : ListFolder(folder)) {
            const bool plainDir = entry.isDir() && !entry.isSymLink();
            AddItemToCompilation(folder + u'/' + entry.fileName(), CompilationTree->Root(), true, plainDir, plainDir);
        }
    } else {
        AddDiscContentFromBurner(folder);
    }
    UpdateDiskProgress();
    CompilationTree->PrjChanged = false;
}

void TCompilationController::AddDiscContentFromBurner(const QString& Folder)
{
    // A disc that is not mounted (every virtual writer): its last session as
    // the engine reads it, each name as an element from the disc.
    TDiscBurner* burner = Wizard ? Wizard->Burner() : nullptr;
    if (!burner)
        return;
    burner->ClearAll();
    if (burner->ImportSessionW(0, QStringLiteral("\\")) > 0 && burner->CDFiles.RootDir) {
        struct TLevel {
            pDirEntry Dir;
            int FolderId;
            QString Path;
        };
        std::vector<TLevel> levels{{burner->CDFiles.RootDir, 0, Folder}};
        while (!levels.empty()) {
            const TLevel level = levels.back();
            levels.pop_back();
            TF_Element* parent = CompilationTree->GetElementByID(level.FolderId);
            if (!parent)
                continue;
            for (pFileEntry e = level.Dir->Files; e; e = e->NextFile) {
                const QString path = level.Path + u'/' + e->LongName;
                TF_Element* element = CompilationTree->AddElement(path, parent, e->IsFolder(), true);
                if (!element)
                    continue;
                if (element->UsersName() != e->LongName)
                    CompilationTree->SetUsersName(element, e->LongName);
                const SYSTEMTIME& t = e->Time;
                const QDateTime when(QDate(t.wYear, t.wMonth, t.wDay), QTime(t.wHour, t.wMinute, t.wSecond));
                if (when.isValid())
                    element->DateTime = ToTDateTime(when);
                if (e->IsFolder())
                    levels.push_back({e->DirRecord, element->id(), path});
                else
                    CompilationTree->SetElementSize(element, e->FileSize);
                AddElementListItem(element);
            }
        }
    }
    burner->ClearAll();
}

void TCompilationController::RebuildVideoProjectTree()
{
    ClashDecision = 0;
    if (!CompilationTree)
        CreateTreeManager();
    CompilationTree->ClearAll(true);
    if (VideoPage)
        for (const QString& file : VideoPage->BrowserVideos())
            AddItemToCompilation(file, ShownFolder(), false, false, false);
    NavigatorStep(0);
    UpdateDiskProgress();
}
