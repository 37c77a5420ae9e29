// The controller's shared state, the compilation tree's lifetime, the project
// commands (open, save, reload with a change of task, close) and the backup
// project and list.

#include "compilation/PreInterfaceUnit.h"

#include "engine/dbeDiscBurner.h"
#include "foundation/AppRegistry.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cmath>

using namespace MessageBoxFlags;

namespace {

// The capacities GetDiscFillPercent counts in: CD, DVD, DVD DL, Blu-ray.
constexpr qint64 kCapacities[] = {737280000LL, 4700307456LL, 8543666176LL, 25025314816LL};

// The values a type-4 project may set: those the audio page offers.
constexpr int kFormats[] = {0, 1};
constexpr int kBitRates[] = {32, 56, 64, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kSampleRates[] = {11025, 16000, 24000, 32000, 44100, 48000};

// A linear search over a built-in array, so the order of the lists above does not matter and a
// value passes only on an exact match.
bool Offered(int Value, const auto& List)
{
    return std::find(std::begin(List), std::end(List), Value) != std::end(List);
}

} // namespace

TCompilationController::TCompilationController() = default;

TCompilationController::~TCompilationController() = default;

// The controller is built on the first call and lives until the program ends, so the reference may
// be kept.
TCompilationController& PreInterface()
{
    static TCompilationController controller;
    return controller;
}

qint64 TCompilationController::Now() const
{
    // 0 means "never" in the tick fields; the clock starts above it.
    return std::max<qint64>(1, Clock::NowMs());
}

// Called with a null list, this withdraws the page: the image list goes too, so no pointer into a
// departed list's icons stays behind.
void TCompilationController::Publish(TFileListModel* List, TCompilationView* PageView,
                                     const TPageControls& PageControls)
{
    FileListView = List;
    View = PageView;
    Controls = PageControls;
    if (FileListView) {
        FileListView->SetController(this);
        // The captions are computed once, for the task set at this moment, so ProjectType has to
        // be current before a page publishes its list.
        FileListView->SetHeaders(FileListHeaders());
        FileIconList = &FileListView->Icons();
    } else {
        FileIconList = nullptr;
    }
}

// ---- Tree lifetime ------------------------------------------------------------

void TCompilationController::CreateTreeManager()
{
    CompilationTree = std::make_unique<TTreeFSCDManager>(ProjectType);
    // The tree gets the address of the controller's settings, not a copy, so values that
    // ReloadProject writes later are the ones found through this pointer.
    CompilationTree->AudioSettings = &AudioSettings;
    if (FileListView) {
        // 0 is neither 255 (back) nor 1 (forward), so this shows the current folder again and
        // fills the list from the new tree.
        NavigatorStep(0);
        if (ProjectType != 14)
            UpdateDiskProgress();
    }
}

// True means the compilation is gone and the caller may go on; False means the tree and the list
// are as they were, because the user cancelled or the save did not succeed.
bool TCompilationController::CloseProjectQuery(bool Ask)
{
    bool result = true;
    if (Ask) {
        // A project counts as unsaved when no file exists at its path, even if nothing was edited,
        // and also when the file exists but PrjChanged is set.
        const bool unsaved = !QFileInfo::exists(CompilationTree ? CompilationTree->PrjPath : QString()) ||
                             (CompilationTree && CompilationTree->PrjChanged);
        if (unsaved) {
            const int answer =
                Prompt().MessageBox(sProjectChangedSaveQuestion, sAttention, MB_YESNOCANCEL | MB_ICONINFORMATION);
            if (answer == ModalResult::mrYes) {
                int type = ProjectType;
                result = SaveProjectWithDialog(type);
            } else {
                // Only No discards the changes; Cancel or any other answer keeps the project open.
                result = answer == ModalResult::mrNo;
            }
        }
    }
    if (result) {
        // The rows were made from the tree's elements, so the list is emptied while those elements
        // still exist.
        if (FileListView)
            FileListView->Clear();
        CompilationTree.reset();
    }
    return result;
}

// False covers three cases: no tree, a dismissed dialog and a failed write. Callers that are about
// to drop the compilation stop on any of them.
bool TCompilationController::SaveProjectWithDialog(int& Type)
{
    if (!CompilationTree)
        return false;
    QString path =
        Prompt().ChooseSaveFile(QStringLiteral("Сохранить проект"),
                                QDir::home().filePath(sNewProjectName + QStringLiteral(".vlp")), sProjectFilesFilter);
    if (path.isEmpty())
        return false;
    // The suffix is the text after the last dot, so "disc" becomes "disc.vlp" while "disc.v2" is
    // left as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".vlp");
    return SaveProjectToFile(path, Type);
}

bool TCompilationController::SaveProjectToFile(const QString& Path, int& Type)
{
    // The type is cut to one byte here, the same width in which OpenProject hands it back on
    // loading.
    return CompilationTree && CompilationTree->SaveProject(Path, std::uint8_t(Type));
}

void TCompilationController::OpenProjectWithDialog(int& Type)
{
    if (FCommandBusy)
        return;
    if (CompilationTree && CompilationTree->PrjChanged) {
        // Two rows count as content anywhere; a single row counts only while the path box shows
        // the root "\".
        const bool notEmpty = FileListView && (FileListView->Count() >= 2 || (FileListView->Count() == 1 && View &&
                                                                              View->PathText() == QLatin1String("\\")));
        if (notEmpty) {
            const int answer =
                Prompt().MessageBox(sProjectChangedSaveQuestion, sAttention, MB_YESNOCANCEL | MB_ICONINFORMATION);
            if (answer == ModalResult::mrYes) {
                int type = ProjectType;
                if (!SaveProjectWithDialog(type))
                    return;
            } else if (answer != ModalResult::mrNo) {
                // Cancel ends the command before the file dialog opens.
                return;
            }
        }
    }
    const QString path =
        Prompt().ChooseOpenFile(QStringLiteral("Открыть проект"), QDir::homePath(), sProjectFilesFilter);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        int type = ProjectType;
        // The result is not looked at because a load that switched the task also answers False.
        // The outcome is in type: starting from 0, a file of type 4 whose switch is accepted
        // leaves 4 there, and a declined one leaves 0.
        LoadProjectIntoPage(path, type, true);
        Type = type;
    }
    if (ProjectType != 4 && View)
        emit View->FocusListRequested();
}

// True only when the elements were read into the page by this very call. When the file belongs to
// another task, ReloadProject takes over, Type gets the new task and the answer is still False.
bool TCompilationController::LoadProjectIntoPage(const QString& Path, int& Type, bool AskTypeChange)
{
    if (!CompilationTree)
        return false;
    try {
        // The file is checked before anything of the compilation goes: a
        // file that is no project, or a question answered No, keeps it.
        TProjectCheck check = TProjectCheck::NotAProject;
        std::uint8_t fileType = 0;
        TOpenedProjectPtr project = TTreeFSCDManager::OpenProject(Path, check, fileType);
        if (!project) {
            Prompt().MessageBox(sNotAProjectFile + Path, sAttention, MB_OK | MB_ICONERROR);
            return false;
        }
        // Kept for the change of task, whichever page loads the elements.
        if (fileType == 4)
            KeptEncoding = TTreeFSCDManager::KeptEncodingOf(*project);
        // The type decides the task before the file list is looked at: the
        // backup task reads its own project, which the schedule settings
        // write without a file list.
        if (fileType != Type) {
            int type = fileType;
            if (ReloadProject(Path, type, AskTypeChange))
                Type = type;
            return false;
        }
        if (check != TProjectCheck::Ok) {
            Prompt().MessageBox(sNotAProjectFile + Path, sAttention, MB_OK | MB_ICONERROR);
            return false;
        }
        // The file has passed its checks by now, so the old compilation is dropped without a
        // question.
        ClearCompilation(false);
        if (!CompilationTree)
            return false;
        CompilationTree->ReadProjectElements(*project);
        if (Type == 6 && VideoPage) {
            VideoPage->ClearEncodeTasks();
            VideoPage->ClearBrowserVideos();
            const auto& slots_ = CompilationTree->ElementMass();
            // Slot 0 is passed over, and since a slot can be empty each pointer is tested before
            // use.
            for (size_t i = 1; i < slots_.size(); ++i)
                if (const TF_Element* e = slots_[i].get())
                    VideoPage->AddVideos(e->OriginalFullName(), false);
            // Cleared after the loop, so that adding the project's own videos does not leave it
            // marked as edited.
            VideoPage->SetDVDCreatorProjEdited(false);
            VideoPage->UpdateComponents();
        }
        NavigatorStep(0);
        UpdateDiskProgress();
        return true;
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("EXCEPT - LoadProjectIntoPage ") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// True means that the wizard was switched to the task, not that the elements were loaded. Up to
// SetWizardMode every False leaves the current page in place.
bool TCompilationController::ReloadProject(const QString& Path, int& Type, bool AskTypeChange)
{
    if (!Wizard)
        return false;
    // The destructor releases the window on every way out, including the early returns and an
    // exception.
    struct TLock {
        IWizardHost* Host;
        explicit TLock(IWizardHost* H) : Host(H) { Host->LockWindowUpdate(true); }
        ~TLock() { Host->LockWindowUpdate(false); }
    } lock(Wizard);
    try {
        if (AskTypeChange && Prompt().MessageBox(sProjectTypeChangeQuestion, sProductName,
                                                 MB_YESNO | MB_ICONQUESTION) != ModalResult::mrYes)
            return false;
        // With several drives the user picks one before the switch, so backing out of that choice
        // keeps the present task.
        if (Type == 2) {
            TDiscBurner* burner = Wizard->Burner();
            if (burner && burner->DeviceCount() > 1 && !SelectBurnDevice())
                return false;
        }
        // The new page must be docked before the load below, which works on whatever tree, list
        // and view are then published.
        Wizard->SetWizardMode(Type);
        if (Type == 4) {
            Wizard->ButtonNextClick();
            // Only the values the audio page offers; others keep its own.
            if (Offered(KeptEncoding.ENC_EXT & 0xFF, kFormats))
                AudioSettings.AudioOutputFormat = std::uint8_t(KeptEncoding.ENC_EXT & 0xFF);
            // A stored 128 is taken over; a stored 100 is not in the list and leaves AudioBitRate
            // unchanged.
            if (Offered(KeptEncoding.ENC_Bit, kBitRates))
                AudioSettings.AudioBitRate = KeptEncoding.ENC_Bit;
            if (Offered(KeptEncoding.ENC_SR, kSampleRates))
                AudioSettings.AudioSampleRate = KeptEncoding.ENC_SR;
        }
        // This calls back into LoadProjectIntoPage, but Type now equals the type in the file, so
        // the second call reads the elements and the recursion ends there.
        if (Type != 14)
            LoadProjectIntoPage(Path, Type, AskTypeChange);
        return true;
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("EXCEPT - ReloadProject ") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// ---- Backup project and list ------------------------------------------------------

bool TCompilationController::SaveBackupProject(const QString& Path, int DVal1, const QString& DVal2, int DiskType,
                                               bool Once)
{
    if (!CompilationTree)
        return false;
    // The tree works on a copy, so the caller's text cannot change.
    QString d2 = DVal2;
    return CompilationTree->SaveHolvaneProject(Path, DVal1, d2, DiskType, Once);
}

bool TCompilationController::LoadBackupProject(const QString& Path, int& DVal1, QString& DVal2, int& DiskType,
                                               bool& Once)
{
    if (!CompilationTree)
        return false;
    try {
        if (!CompilationTree->LoadHolvaneProject(Path, DVal1, DVal2, DiskType, Once))
            return false;
        NavigatorStep(0);
        return true;
    } catch (const Exception& e) {
        WriteDebugLog(QStringLiteral("EXCEPT - LoadProj ") + e.ClassName() + QStringLiteral(" ") + e.Message());
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("EXCEPT - LoadProj ") + QString::fromLocal8Bit(e.what()));
    }
    return false;
}

// Rebuilds the compilation from the source paths of the root's elements, so that folders are added
// afresh from disk.
void TCompilationController::LoadBackupList()
{
    if (!CompilationTree)
        return;
    // The paths are copied out first because ClearAll removes the elements they are read from.
    QStringList folders, files;
    for (const TF_Element* e :
         CompilationTree->NavigationManager->GetFolderContentAsElements(CompilationTree->Root())) {
        if (e->IsSpecialOriginalFullName())
            continue;
        (e->IsFolder ? folders : files) << e->OriginalFullName();
    }
    if (FileListView)
        FileListView->Clear();
    CompilationTree->ClearAll(true);
    for (const QString& path : folders)
        AddPathToCompilation(path, true);
    for (const QString& path : files)
        AddPathToCompilation(path, false);
    SortFileList();
}

void TCompilationController::ExportBackupList(QStringList* Lines) const
{
    if (!Lines || !CompilationTree)
        return;
    const TTreeFSCDManager& tree = *CompilationTree;
    // Parent texts are built once per folder, so a deep tree stays linear.
    QHash<int, QString> parentText;
    // Climbs from the folder to the root or to the nearest folder already in parentText, then
    // fills in the texts from the top down. For "b" inside "a" the chain is b, a, and the entries
    // made are "a\" and then "a\b\". A later folder inside "b" adds just one entry.
    const auto textOf = [&](int parentId) -> QString {
        std::vector<const TF_Element*> chain;
        // Bounds the climb by the number of slots, so parents that refer to each other in a circle
        // cannot keep it running forever.
        const size_t limit = tree.ElementMass().size();
        for (const TF_Element* p = tree.GetElementByID(parentId); p && p->id() != 0 && chain.size() <= limit;
             p = tree.GetElementByID(p->ParentElement())) {
            if (parentText.contains(p->id()))
                break;
            chain.push_back(p);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const TF_Element* p = *it;
            // The root has no entry, so value() gives an empty text for it and a top folder starts
            // with its own name.
            parentText.insert(p->id(), parentText.value(p->ParentElement()) + p->OriginalName + u'\\');
        }
        return parentText.value(parentId);
    };
    const QString separator = QStringLiteral(":::S:::");
    for (const auto& slot : tree.ElementMass()) {
        const TF_Element* e = slot.get();
        if (!e)
            continue;
        const QString& source = e->OriginalFullName();
        if (source.isEmpty() || source == QLatin1String("\\") || source == QLatin1String(".") ||
            source == QLatin1String(".."))
            continue;
        const QFileInfo info(source);
        // The source must still be of the recorded kind: a folder that has since been replaced by
        // a file is left out, and the other way round.
        if (e->IsFolder ? !info.isDir() : !(info.exists() && !info.isDir()))
            continue;
        QString parent = e->ParentElement() == 0 ? QString() : textOf(e->ParentElement());
        // Covers elements directly in the root and those whose parent id finds no element.
        if (parent.isEmpty())
            parent = QStringLiteral("NONE");
        Lines->append((e->IsFolder ? QStringLiteral("FOLDER") : QStringLiteral("FILE")) + separator + source +
                      separator + parent);
    }
}

int TCompilationController::GetDiscFillPercent(int DiskType) const
{
    if (!CompilationTree || DiskType < 0 || DiskType > 3)
        return 0;
    const qint64 size = CompilationTree->Root()->Size;
    const qint64 capacity = kCapacities[DiskType];
    // Despite the name, the result is a count of discs, rounded up. For a CD, 737280000 bytes give
    // 1 and 737280001 give (737280001 + 737279999) / 737280000 = 2.
    return size <= 0 ? 0 : int((size + capacity - 1) / capacity);
}
