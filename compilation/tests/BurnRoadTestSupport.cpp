/*
 * Drives the compilation controller's burn road in tests, on virtual writers and without a window.
 * BurnRoad::Start builds the drives, the page and the wizard host and wires them into the
 * controller; the host's Attach handlers turn the burner's end events into wizard state and
 * counters. StartAndWait runs a start and waits on those counters, while ScriptedBurnDialogs
 * answers the questions on the way from values set beforehand.
 */
#include "compilation/tests/BurnRoadTestSupport.h"

#include "platform/Prompt.h"

namespace burnroadtest {

void TestWizardHost::ButtonBackClick()
{
    ++BackClicks;
    FState.SetWizardPage(std::max(0, FState.WizardPage() - 1));
    FState.SetStepCurrent(FState.StepCurrent() - 1);
}

void TestWizardHost::Attach(TDiscBurner& Burner)
{
    // Both handlers keep this and the burner by reference, so neither may go away while the burner
    // can still report an end.
    Burner.OnEraseDone = [this, &Burner](QObject*, uint8_t, bool Failed) {
        ++ErasesDone;
        if (!Failed) {
            FState.PostEraseMode = 1;
        } else {
            const QString error = Burner.ErrorStringW();
            // A failed erase that has no real error text gets the same mode 1 as a successful one;
            // only a true message gives 2.
            FState.PostEraseMode = error.isEmpty() || error == QStringLiteral("Unknown/No Error!") ? 1 : 2;
        }
        FC.ErasePending = false;
    };
    Burner.OnWriteDone = [this, &Burner](QObject*, uint8_t, bool Failed) {
        ++WritesDone;
        // An abort counts as a failed write even if the burner reports success; the error text
        // then stays empty.
        WriteFailed = Failed || FC.BurnAborted;
        WriteError = Failed ? Burner.ErrorStringW() : QString();
        FState.WriteTimer.stop();
    };
}

int ScriptedBurnDialogs::SelectDevice(TComboState& DeviceCB)
{
    ++DeviceAsked;
    DeviceListShown = DeviceCB.Items();
    DeviceShownSelected = DeviceCB.ItemIndex();
    if (DevicePick >= 0)
        DeviceCB.SetItemIndex(DevicePick);
    return DeviceAnswer;
}

int ScriptedBurnDialogs::AskRewrite()
{
    ++RewriteAsked;
    if (RewriteAnswers.empty())
        return ModalResult::mrCancel;
    const int answer = RewriteAnswers.front();
    RewriteAnswers.pop_front();
    return answer;
}

int ScriptedBurnDialogs::SelectRipSource(TComboState& DeviceCB, QString& Folder)
{
    Folder = RipFolder;
    return RipAnswer;
}

BurnRoad::BurnRoad()
{
    SetPrompt(&prompt);
    discType.SetItems({"CD", "DVD5", "DVD9", "Blu-ray", QStringLiteral("Авто")});
}

BurnRoad::~BurnRoad()
{
    // The host holds a reference to the page's controller, so it goes first. The prompt is a
    // member and has to be unset before it dies.
    host.reset();
    page.reset();
    SetPrompt(nullptr);
}

void BurnRoad::Insert(vdrive::MediumKind Kind, bool Prepared)
{
    vdrive::Medium m = vdrive::Medium::Blank(Kind);
    if (Prepared && Kind == vdrive::MediumKind::DvdPlusRw)
        m.formatted = m.capacity;
    if (Prepared && Kind == vdrive::MediumKind::DvdRw) {
        m.restrictedOverwrite = true;
        m.formatted = m.capacity;
    }
    ASSERT_TRUE(Drive().SaveMedium(m));
}

void BurnRoad::Start(int Mode, vdrive::MediumKind Kind, TBurnMode BurnMode, int Drives, bool Prepared)
{
    for (int i = 0; i < Drives; ++i)
        env.AddDrive(QStringLiteral("writer%1").arg(i));
    if (Kind != vdrive::MediumKind::None)
        Insert(Kind, Prepared);
    env.Start();
    env.burner->SetCacheSize(64);
    page = std::make_unique<ctltest::Page>(Mode);
    host = std::make_unique<TestWizardHost>(c(), env.wizard);
    c().SetProjectType(Mode);
    c().Wizard = host.get();
    c().PublishWizard(&env.wizard);
    c().BurnDialogs = &dialogs;
    c().DiscFillBar = &bar;
    c().DiscTypeBox = &discType;
    host->Attach(*env.burner);
    env.wizard.BurnMode = BurnMode;
    env.wizard.SetWizardPage(1);
    env.wizard.SetStepCurrent(2);
    c().FillDeviceList();
}

void BurnRoad::Add(const QString& Path)
{
    c().ClashDecision = 0;
    ASSERT_TRUE(c().AddPathToCompilation(Path, QFileInfo(Path).isDir())) << Path.toStdString();
}

bool BurnRoad::StartAndWait()
{
    c().MissingFileCancel = false;
    // Counted before the start, so a second run waits for its own end, from 1 to 2, and not for
    // the earlier one.
    const int before = host->WritesDone;
    const bool started = c().BurnStart();
    if (env.wizard.WriteTimer.isActive()) {
        EXPECT_TRUE(testing_support::WaitFor([&] { return host->WritesDone > before; }));
    }
    return started;
}

QString BurnRoad::DumpMedium()
{
    const QString path = env.tmp.File(QStringLiteral("dump%1.iso").arg(FDumps++));
    EXPECT_TRUE(Drive().DumpImage(path));
    return path;
}

QStringList BurnRoad::Messages() const
{
    QStringList out;
    for (const auto& a : prompt.asked)
        out << a.text;
    return out;
}

} // namespace burnroadtest
