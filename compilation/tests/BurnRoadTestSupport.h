#pragma once

// The burn road under test: a compilation page of the controller, a wizard
// host that handles the burner's end events as the task wizard does, virtual
// writers, scripted questions and dialogs, the program's clock in manual mode.

#include "compilation/PreInterfaceUnit.h"
#include "compilation/tests/CompilationTestSupport.h"
#include "compilation/tests/ControllerTestSupport.h"
#include "engine/tests/BurnTestSupport.h"

#include <deque>
#include <memory>
#include <vector>

namespace burnroadtest {

// The wizard as the burn road sees it: Back steps the pages back, the
// burner's end events are handled as the wizard's handlers do.
class TestWizardHost final : public IWizardHost {
public:
    TestWizardHost(TCompilationController& C, TWizardBurnState& State) : FC(C), FState(State) {}

    void SetWizardMode(int Mode) override {}
    void ButtonNextClick() override { ++NextClicks; }
    void ButtonCancelClick() override { ++CancelClicks; }
    void LockWindowUpdate(bool Lock) override {}
    void MainItemRENABLE(bool Enabled) override { MainEnabled.push_back(Enabled); }
    TDiscBurner* Burner() override { return FState.Burner; }
    void ButtonBackClick() override;
    void UpdateCaption(int Mode) override { Captions.push_back(Mode); }
    void BurnDidNotStart(const QString& Reason) override { StartFailures.push_back(Reason); }

    // Binds the component's erase and write ends.
    void Attach(TDiscBurner& Burner);

    int NextClicks = 0;
    int CancelClicks = 0;
    int BackClicks = 0;
    std::vector<bool> MainEnabled;
    std::vector<int> Captions;
    int ErasesDone = 0;
    int WritesDone = 0;
    bool WriteFailed = false;
    QString WriteError;
    // The reasons of the runs the engine refused to start.
    QStringList StartFailures;

private:
    TCompilationController& FC;
    TWizardBurnState& FState;
};

class ScriptedBurnDialogs final : public IBurnDialogs {
public:
    int SelectDevice(TComboState& DeviceCB) override;
    int AskRewrite() override;
    int SelectRipSource(TComboState& DeviceCB, QString& Folder) override;

    // The drive dialog: what its list showed, the entry picked (-1: as
    // shown) and the answer.
    QStringList DeviceListShown;
    int DeviceShownSelected = -2;
    int DevicePick = -1;
    int DeviceAnswer = 1;
    int DeviceAsked = 0;
    // The rewrite question: the answers in turn (none left: closed, 2).
    std::deque<int> RewriteAnswers;
    int RewriteAsked = 0;
    // The rip-source chooser.
    int RipAnswer = 2;
    QString RipFolder;
};

class BurnRoad : public ::testing::Test {
public:
    BurnRoad();
    ~BurnRoad() override;

    // Drives writer0 (and writer1 with Drives 2) with the medium given
    // (None: an empty tray); a page of Mode with its compilation; the
    // wizard on its burn-parameters page.
    void Start(int Mode, vdrive::MediumKind Kind, TBurnMode BurnMode = bumBurnDisc, int Drives = 1,
               bool Prepared = true);
    vdrive::VirtualDrive Drive(int Index = 0) const
    {
        return vdrive::VirtualDrive(env.drives.Root() + QStringLiteral("/writer%1").arg(Index));
    }
    // Puts a disc in the drive of the kind, or one that has been formatted
    // (DVD+RW) or restricted (DVD-RW) when the flag says so.
    void Insert(vdrive::MediumKind Kind, bool Prepared = false);

    TCompilationController& c() { return page->c; }
    TTreeFSCDManager& Comp() { return *page->c.CompilationTree; }
    // Adds a source file or folder to the shown folder of the compilation.
    void Add(const QString& Path);
    // The element whose source is Path.
    TF_Element* Element(const QString& Path) { return Comp().FindElementByOriginalFullName(Path); }

    // Runs the start as the wizard's Next does and waits for the write to end
    // when it started. The start's result.
    bool StartAndWait();
    // The commands sent to the test's drives.
    std::vector<burntest::RecordedCommand> Log() const { return env.recorder.Commands(); }
    // The disc's recorded area as an image file.
    QString DumpMedium();
    // The messages shown, in order.
    QStringList Messages() const;

    compilationtest::OwnSettings settings;
    testing_support::ManualClock clock;
    testing_support::ScriptedPrompt prompt;
    compilationtest::WizardOnDrives env;
    testing_support::TempFolder src;
    std::unique_ptr<ctltest::Page> page;
    std::unique_ptr<TestWizardHost> host;
    ScriptedBurnDialogs dialogs;
    TDiskProgress bar;
    TComboState discType;

private:
    int FDumps = 0;
};

} // namespace burnroadtest
