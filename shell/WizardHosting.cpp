/*
 * Keeps at most one task wizard docked in the main window and decides when it may be replaced or
 * closed. Tasks, projects and archives are opened through ShowWizard, which frees the previous
 * wizard, checks drive and disc where the mode needs them, docks the page and hides the main page.
 * FWizard is a QPointer and turns null when the wizard dies, so it is tested again after questions
 * and message pumping. FC.ProjectType carries the mode number by which most branches choose. A
 * wizard that is still busy is not freed by the deferred closer, which arms itself again.
 */
#include "shell/WizardHosting.h"

#include "compilation/PreInterfaceUnit.h"
#include "engine/dbeDiscBurner.h"
#include "foundation/AppRegistry.h"
#include "foundation/OtherBuns.h"
#include "foundation/ZelAppUtils.h"
#include "foundation/ZelLocalization.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "shell/DlgInfoDVD.h"
#include "shell/DlgWizard.h"
#include "shell/Timers.h"
#include "shell/WizardPage.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace MessageBoxFlags;

namespace {

constexpr quint16 kWriting = 1;
constexpr quint16 kErasing = 2;

const QString sExitWithoutSaving = QStringLiteral("Вы действительно хотите выйти без сохранения проекта?");

// Restores the cursor on each way out of the scope, early returns and exceptions included. Qt
// stacks override cursors, so set and restore have to stay paired.
struct TWaitCursor {
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

TWizardHosting::TWizardHosting(TMainForm& Main) : TWizardHosting(Main, PreInterface()) {}

TWizardHosting::TWizardHosting(TMainForm& Main, TCompilationController& Controller) : FMain(Main), FC(Controller)
{
    // A widget can hold one layout, so a second hosting made over the same window reuses the one
    // already there.
    if (!FMain.PanelDock->layout()) {
        auto* layout = new QVBoxLayout(FMain.PanelDock);
        layout->setContentsMargins(0, 0, 0, 0);
    }
}

TWizardHosting::~TWizardHosting()
{
    FreeWizard();
    // Deregisters itself only while it is still the registered frame, so a hosting put in its
    // place stays. FMain is used here, so the window must outlive this object.
    if (FMain.WizardFrame() == this)
        FMain.SetWizardFrame(nullptr);
}

bool TWizardHosting::ModeHasPage(int Mode) const
{
    return WizardModeHasPage(Mode);
}

void TWizardHosting::NewWizard()
{
    HideWizard();
    // A close still pending was meant for the task just freed (a task dropped
    // at its start arms it and is freed at once); it must not end this one.
    FMain.TimerWizardCloser->stop();
    FWizard = new TFormWizard(&FMain, FC, FMain.PanelDock);
    FMain.PanelDock->layout()->addWidget(FWizard);
    FWizard->OnIdle = [this] { CloseWhenIdle(); };
    FC.FillDeviceList();
}

// Shows the wait panel while the page is being docked. An exception from the page is logged and
// counts as not docked, and the panel is hidden in either case.
bool TWizardHosting::SetModeBehindWaitPanel(int Mode)
{
    FMain.PositionPanelWait();
    FMain.PanelWait->show();
    FMain.PanelWait->raise();
    // Lets the panel paint before SetWizardMode occupies the thread. Events handled here may also
    // free the wizard, hence the null test below.
    Clock::ProcessMessages();
    bool docked = false;
    try {
        docked = FWizard && FWizard->SetWizardMode(Mode);
    } catch (...) {
        LogSwallowed("TWizardHosting.SetModeBehindWaitPanel");
    }
    FMain.PanelWait->hide();
    return docked;
}

void TWizardHosting::ShowWizard(QObject* Sender)
{
    // Stops the DVD page's conversion before NewWizard deletes it; ProjectType still describes the
    // old task at this point.
    if (FC.ProjectType == 12 && FWizard && FWizard->DockForm)
        FWizard->DockForm->StopEncoding();
    TWaitCursor cursor;
    NewWizard();
    const int mode = FMain.TaskMode(Sender);
    bool drop = false;
    TDiscBurner* burner = FWizard->Burner();
    // Returns true, after telling the user, when the drive holds no recognised disc. It captures
    // the burner of the wizard just made, so it must not be called once that wizard is gone.
    const auto noDisc = [&] {
        if (burner->LoadedDiscIs() != mtUNKNOWN)
            return false;
        Prompt().MessageBox(sNoDiscInDrive, sAttention, MB_OK | MB_ICONINFORMATION);
        return true;
    };
    if (mode == 2) {
        // The short circuit keeps the order: the disc is looked at only after a drive has been
        // chosen, and a declined choice brings no second message.
        drop = !FC.SelectBurnDevice() || noDisc();
        if (!drop)
            SetModeBehindWaitPanel(2);
    } else if (mode == 11) {
        drop = !FC.SelectBurnDevice() || noDisc();
        if (!drop && burner->DiscIs() != mtCDROM) {
            Prompt().MessageBox(QStringLiteral("Формат данных диска не соответствует аудио CD-ROM"), sAttention,
                                MB_OK | MB_ICONINFORMATION);
            drop = true;
        }
        if (!drop)
            SetModeBehindWaitPanel(11);
    } else if (mode == 12) {
        bool fromFolder = false;
        drop = !ShowInfoDVD(&FMain) || !FC.SelectRipSource(fromFolder);
        // A folder as source needs no disc, so both the disc test and the medium test below are
        // skipped for it.
        if (!drop && !fromFolder && noDisc())
            drop = true;
        bool now = false;
        if (!drop && !fromFolder) {
            const TMedium medium = burner->DiscIs();
            // A range test on the enum: everything from mtDVDROM to mtDVDPLUSRDL counts as a DVD,
            // so it depends on the order of the TMedium values.
            if (medium < mtDVDROM || medium > mtDVDPLUSRDL) {
                const int answer =
                    Prompt().MessageBox(QStringLiteral("Формат данных диска не соответствует DVD-ROM") +
                                            QStringLiteral("\r") + QStringLiteral("Продолжить операцию?"),
                                        sAttention, MB_OKCANCEL | MB_ICONINFORMATION);
                drop = answer != ModalResult::mrOk;
                // The user chose to go on with a medium that is not a DVD. The VIDEO_TS test is
                // then skipped, since it would refuse what was just confirmed.
                now = !drop;
            }
        }
        // The folder name is appended without a separator, so RipFolderInput has to end with one:
        // "/mnt/dvd/" gives "/mnt/dvd/VIDEO_TS".
        if (!drop && !now && !QFileInfo(FWizard->State.RipFolderInput + QStringLiteral("VIDEO_TS")).isDir()) {
            Prompt().MessageBox(fromFolder
                                    ? QStringLiteral("Для риппинга папка должна содержать видео в DVD формате...")
                                    : QStringLiteral("Для риппинга диск должен содержать видео в DVD формате..."),
                                sAttention, MB_OK | MB_ICONINFORMATION);
            drop = true;
        }
        if (!drop)
            SetModeBehindWaitPanel(12);
    } else if (mode >= 0) {
        // The remaining modes need no disc up front and dock directly. A negative mode docks
        // nothing, yet the wizard is still shown, as when a project is about to be loaded into it.
        FWizard->SetWizardMode(mode);
    }
    if (drop) {
        // The wizard first goes through its own cancel handling and is then freed at once, without
        // waiting for the deferred closer.
        if (FWizard)
            FWizard->ButtonCancelClick(FWizard->ButtonCancel);
        HideWizard();
        return;
    }
    if (!FWizard)
        return;
    FWizard->show();
    FMain.PanelMain->hide();
}

void TWizardHosting::HideWizard()
{
    try {
        if (FWizard) {
            TFormWizard* wizard = FWizard;
            // Cleared before the delete, so that code run during destruction sees no open wizard,
            // and OnIdle is emptied so that it cannot call back into CloseWhenIdle.
            FWizard = nullptr;
            wizard->OnIdle = nullptr;
            delete wizard;
        }
    } catch (...) {
        LogSwallowed("TWizardHosting.HideWizard");
    }
    FMain.PanelMain->show();
    FMain.PanelMain->raise();
}

void TWizardHosting::OpenProject(const QString& Path)
{
    if (!QFileInfo(Path).isFile())
        return;
    ShowWizard(FMain.TimerOpenProject);
    int type = 0;
    FC.ReloadProject(Path, type, false);
}

// Does nothing when no page is registered for mode 15. Otherwise it docks that page, hands it the
// archive as if dropped, and presses Next for the user.
void TWizardHosting::OpenBackupArchive(const QString& Path)
{
    if (!QFileInfo(Path).isFile() || !ModeHasPage(15))
        return;
    ShowWizard(FMain.TimerOpenHolvane);
    if (!FWizard || !FWizard->SetWizardMode(15) || !FWizard->DockForm)
        return;
    FWizard->DockForm->DropFiles({Path});
    FWizard->ButtonNextClick(FWizard->ButtonNext);
}

void TWizardHosting::WizardCloser()
{
    // Deleting the wizard now would let the running handler return into a freed object.
    if (FWizard && FWizard->Busy()) {
        // A handler of the wizard still runs (a wait, a question): try again later.
        ArmOneShot(*FMain.TimerWizardCloser, 250);
        return;
    }
    if (FWizard) {
        TFormWizard* wizard = FWizard;
        FWizard = nullptr;
        wizard->OnIdle = nullptr;
        delete wizard;
    }
    // -1 stands for no task; OpenProjectClick tests for it.
    FC.ProjectType = -1;
    FMain.PanelMain->show();
    FMain.PanelMain->raise();
}

bool TWizardHosting::WizardOpen() const
{
    return FWizard != nullptr;
}

void TWizardHosting::CloseWhenIdle()
{
    if (!FCloseWhenIdle)
        return;
    FCloseWhenIdle = false;
    // Queued, because OnIdle is called by the wizard itself and closing the window may free it.
    // With FMain as context the call is dropped if the window goes first.
    QTimer::singleShot(0, &FMain, [main = &FMain] { main->close(); });
}

// True lets the window close now. The order of the tests matters: a running burn comes first, then
// backup (14) and restore (15) with their own questions, then other running work, the finish page,
// and last unsaved changes.
bool TWizardHosting::CanCloseWithTask()
{
    if (!FWizard)
        return true;
    TFormWizard& w = *FWizard;
    TDiscBurner* burner = w.Burner();
    const quint16 status = burner ? burner->ComponentStatus() : 0;
    const int mode = FC.ProjectType;
    try {
        if (status == kWriting || status == kErasing) {
            const QString question = mode == 10 ? sExitWithoutSaving : sExitAndAbortBurnQuestion;
            if (Prompt().MessageBox(question, sProductName, MB_YESNO | MB_ICONQUESTION) != ModalResult::mrYes)
                return false;
            // FWizard is read again instead of using w: the wizard may have been freed while the
            // question was open.
            if (FWizard)
                FWizard->Burner()->AbortOperation();
            return true;
        }
        TWizardPage* page = w.DockForm;
        if (mode == 14 && page) {
            // The last inner sheet counts as finished, so nothing is asked: with InnerCount() 4
            // that is index 3.
            if (page->InnerIndex() == page->InnerCount() - 1) {
                w.ButtonCancelClick(&FMain);
                return true;
            }
            if (page->InnerIndex() > 0 || FC.HasNewElements(14))
                return w.AskAbortBackup();
            return true;
        }
        if (mode == 15 && page) {
            if (page->InnerIndex() == page->InnerCount() - 1) {
                w.ButtonCancelClick(&FMain);
                return true;
            }
            if (page->ShowSteep2())
                return w.AskAbortRestore();
            return true;
        }
        if (w.WizardPage() == 2 && w.Busy()) {
            // The task works with the engine idle (preparing, converting,
            // ripping): stopping it is asked as Cancel asks, and the window
            // closes once the running call has returned.
            if (Prompt().MessageBox(sAbortOperationQuestion, sAttention, MB_YESNO | MB_ICONQUESTION) !=
                ModalResult::mrYes)
                return false;
            w.AbortedByUser = true;
            if (page)
                page->StopEncoding();
            FC.MissingFileCancel = true;
            FC.SetPreparingFiles(false);
            if (burner)
                burner->AbortOperation();
            // This attempt to close is refused; CloseWhenIdle repeats it once the wizard reports
            // idle.
            FCloseWhenIdle = true;
            return false;
        }
        if (w.WizardPage() == 3) {
            if (mode == 12 && page)
                page->StopEncoding();
            if (burner)
                burner->AbortOperation();
            return true;
        }
        if (FC.CompilationTree && FC.CompilationTree->PrjChanged) {
            if (Prompt().MessageBox(sExitWithoutSaving, sAttention, MB_YESNO | MB_ICONQUESTION) != ModalResult::mrYes)
                return false;
            if (mode == 12 && page)
                page->StopEncoding();
            if (burner)
                burner->AbortOperation();
        }
        return true;
    } catch (...) {
        // A task that cannot be asked does not hold the window open.
        LogSwallowed("TWizardHosting.CanCloseWithTask");
        return true;
    }
}

// Unlike HideWizard it leaves the main page as it is and lets exceptions through.
void TWizardHosting::FreeWizard()
{
    if (FWizard) {
        TFormWizard* wizard = FWizard;
        FWizard = nullptr;
        wizard->OnIdle = nullptr;
        delete wizard;
    }
}

// Only a cancelled question holds the caller back; any other answer lets it go on.
bool TWizardHosting::SaveProjectRequest()
{
    // With no task open there is nothing to leave.
    return !FWizard || FWizard->SaveInOut() != ModalResult::mrCancel;
}

void TWizardHosting::OpenProjectFromDialog()
{
    const QString path =
        Prompt().ChooseOpenFile(QStringLiteral("Открыть проект"), QDir::homePath(), sProjectFilesFilter);
    // A cancelled dialog leaves the open task untouched, because ShowWizard, which would replace
    // it, has not run yet.
    if (path.isEmpty())
        return;
    ShowWizard(FMain.MI_OpenProject);
    int type = 0;
    FC.ReloadProject(path, type, false);
}

void TWizardHosting::OpenProjectClick()
{
    const int mode = FC.ProjectType;
    if (mode == -1 || !FWizard) {
        OpenProjectFromDialog();
        return;
    }
    if (mode == 11 || mode == 12 || mode == 13) {
        if (Prompt().MessageBox(QStringLiteral("Выйти из режима риппинга и открыть проект?"), sProductName,
                                MB_YESNO | MB_ICONQUESTION) != ModalResult::mrYes)
            return;
        FWizard->ButtonCancelClick(FWizard->ButtonCancel);
        OpenProjectFromDialog();
        return;
    }
    if (mode == 14 || mode == 15) {
        FWizard->ButtonCancelClick(FWizard->ButtonCancel);
        // Cancelling may free the wizard later, from the event loop, so messages are pumped for at
        // most 10 x 50 = 500 ms. If the wizard is still there afterwards, no project is opened.
        for (int i = 0; i < 10 && FWizard; ++i)
            Clock::SleepPumping(50);
        if (!FWizard)
            OpenProjectFromDialog();
        return;
    }
    // The docked page may open the project itself; the general dialog, which replaces the task, is
    // the fallback.
    if (!(FWizard->DockForm && FWizard->DockForm->OpenProjectClick()))
        OpenProjectFromDialog();
}

bool TWizardHosting::TakesDrops() const
{
    return FWizard && FWizard->WizardPage() == 0 && FWizard->DockForm && FWizard->DockForm->TakesDropsNow();
}

void TWizardHosting::DropFiles(const QStringList& Paths)
{
    if (!TakesDrops())
        return;
    TWaitCursor cursor;
    QStringList rejected;
    const int mode = FC.ProjectType;
    try {
        QStringList names;
        // Paths that do not exist are left out silently and are not listed among the rejected
        // names.
        for (const QString& p : Paths)
            if (QFileInfo::exists(p))
                names << p;
        for (const QString& name : names) {
            if ((mode == 4 || mode == 5) && !IsAudioFileExt(name)) {
                rejected << name;
                continue;
            }
            if (mode == 6) {
                // With 98 videos listed, the first of two dropped ones is still added and makes
                // 99; the second meets the limit and ends the loop. Names rejected before that are
                // still reported.
                if (FC.VideoPage && FC.VideoPage->BrowserVideos().size() > 98) {
                    // A DVD holds 99 titles: said once, the rest of the drop is left.
                    AppMessageBox(sDvdChapterLimit, MB_ICONINFORMATION);
                    break;
                }
                if (!IsVideoFileExt(name)) {
                    rejected << name;
                    continue;
                }
            }
            const int added = FC.AddDroppedFiles(name);
            if (mode == 14) {
                if (FWizard && FWizard->DockForm)
                    FWizard->DockForm->UpdateControlStatus();
            }
            // A backup source given twice, or a video that cannot be read, is
            // named with the others that were not taken.
            if ((mode == 14 || mode == 6) && added != 1)
                rejected << name;
        }
        if (!rejected.isEmpty()) {
            const QString header = mode == 14 ? sItemsAddedBefore : sSomeItemsNotAdded;
            Prompt().MessageBox(TCompilationController::RefusedNamesText(header, rejected), sProductName,
                                MB_OK | MB_ICONINFORMATION);
        }
    } catch (...) {
        // A failing add is swallowed as the compilation's own adds are; the list is refilled below.
        LogSwallowed("TWizardHosting.DropFiles");
    }
    FC.NavigatorStep(0);
    Clock::ProcessMessages();
    FC.SortFileList();
}
