// How a task ends on the wizard's pages when things go wrong: a run the
// engine refuses to start, a write that fails, the abort question overtaken
// by the end of the burn.
#include "WizardTestSupport.h"

#include "ShellTestSupport.h"
#include "foundation/ZelLocalization.h"
#include "platform/MmcOpcodes.h"
#include "platform/Prompt.h"
#include "platform/ScsiTargetDecorator.h"
#include "shell/DlgSelectFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace wizardtest;
using vdrive::MediumKind;

namespace {

const QString sSuccess = QStringLiteral("Запись завершена успешно.");
const QString sWriteError = QStringLiteral("Во время записи произошла ошибка.");

QStringList TopEntries(const QString& Folder)
{
    QStringList out;
    for (const QFileInfo& e : QDir(Folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        out << e.filePath();
    return out;
}

TFormWizard* ComposeDataDisc(WizardRoad& T, QToolButton* TMainForm::*Button, const QString& Folder)
{
    TFormWizard* w = T.Open(Button);
    if (w)
        T.Drop(TopEntries(Folder));
    return w;
}

// Delivers what was posted to the main thread so far (the engine's ends and
// the wizard's own), without waiting for anything.
void DeliverPosted()
{
    QCoreApplication::sendPostedEvents();
}

// Holds the commands of one kind a drive gets, once armed, until the test
// lets them go: the burn then stands in the middle of its write or verify for
// as long as the test needs. The drives opened meanwhile keep the gate's
// state for as long as they live.
class CommandGate {
public:
    CommandGate(uint8_t Op, bool Armed) : FState(std::make_shared<TState>())
    {
        FState->Op = Op;
        FState->Armed = Armed;
        SetScsiTargetDecorator([State = FState](std::unique_ptr<ScsiTarget> Target, const ScsiDriveInfo&) {
            return std::unique_ptr<ScsiTarget>(std::make_unique<Gated>(std::move(Target), State));
        });
    }
    ~CommandGate()
    {
        Release();
        SetScsiTargetDecorator({});
    }
    void Arm() { FState->Armed = true; }
    bool Reached() const { return FState->Reached.load(); }
    void Release()
    {
        std::lock_guard<std::mutex> lock(FState->Lock);
        FState->Open = true;
        FState->Opened.notify_all();
    }

private:
    struct TState {
        uint8_t Op = 0;
        std::atomic<bool> Armed{false};
        std::mutex Lock;
        std::condition_variable Opened;
        bool Open = false;
        std::atomic<bool> Reached{false};
    };

    class Gated final : public ScsiTarget {
    public:
        Gated(std::unique_ptr<ScsiTarget> Inner, std::shared_ptr<TState> State)
            : FInner(std::move(Inner)), FState(std::move(State))
        {
        }
        ScsiResult Execute(const ScsiRequest& Request) override
        {
            if (FState->Armed && Request.cdb && Request.cdbLength > 0 && Request.cdb[0] == FState->Op) {
                std::unique_lock<std::mutex> lock(FState->Lock);
                FState->Reached = true;
                FState->Opened.wait(lock, [this] { return FState->Open; });
            }
            return FInner->Execute(Request);
        }

    private:
        std::unique_ptr<ScsiTarget> FInner;
        std::shared_ptr<TState> FState;
    };

    std::shared_ptr<TState> FState;
};

} // namespace

TEST_F(WizardRoad, AnImageFileThatCannotBeMadeEndsOnItsReasonAndCancelCanAlwaysLeave)
{
    const struct {
        const char* name;
        bool cancelAtOnce; // Cancel pressed before the failure was shown
    } cases[] = {
        {"the failure is shown", false},
        {"Cancel before the failure is shown", true},
    };
    AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    burntest::WriteFixture(src, QStringLiteral("Образ"), 2);
    // Where no one can write, whoever runs the test: a file stands where the folder should be.
    const QString iso = out.Write(QStringLiteral("не папка"), "x") + QStringLiteral("/образ.iso");
    MakeWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.asked.clear();
        TFormWizard* w = ComposeDataDisc(*this, &TMainForm::ButtonCreateISO, src.File(QStringLiteral("Образ")));
        ASSERT_TRUE(w);
        Next();
        ASSERT_EQ(w->WizardPage(), 1);
        prompt.AnswerFile(iso);
        w->sBitBtn1->click();
        ASSERT_EQ(w->ISPEdit->text(), iso);

        Next();
        EXPECT_EQ(w->WizardPage(), 2);
        if (c.cancelAtOnce) {
            prompt.Answer(ModalResult::mrYes);
            w->ButtonCancel->click();
            EXPECT_FALSE(form->PanelMain->isHidden()) << "the task closes";
            DeliverPosted();
            EXPECT_TRUE(Messages().filter(sWriteError).isEmpty()) << "a closed task reports nothing";
            EXPECT_EQ(PreInterface().ProjectType, -1);
            ASSERT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));
            continue;
        }
        DeliverPosted();
        ASSERT_EQ(w->WizardPage(), 3) << Messages().join(QStringLiteral(" | ")).toStdString();
        const QStringList errors = Messages().filter(sWriteError);
        ASSERT_EQ(errors.size(), 1) << Messages().join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(errors[0].contains(QStringLiteral("Error creating file \\") + iso + QStringLiteral("\\")))
            << errors[0].toStdString();
        EXPECT_EQ(w->LabelCategoryHint1->text(), sWriteError);
        EXPECT_TRUE(w->LabelWriteComplite->isVisible());
        EXPECT_TRUE(w->LabelWriteComplite->text().startsWith(sWriteError));
        EXPECT_TRUE(w->LabelWriteComplite->text().contains(iso));
        EXPECT_FALSE(w->OpenFolderButton->isVisible()) << "there is no image file to show";
        EXPECT_EQ(BurnClockState, 0) << "the clock stops";
        EXPECT_FALSE(w->ButtonNext->isEnabled());
        EXPECT_TRUE(w->ButtonCancel->isEnabled());
        shell_testing::SaveScreenshot(*form, QStringLiteral("wizard-image-not-made"));
        w->ButtonCancel->click();
        ASSERT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));
    }
}

TEST_F(WizardRoad, AFailedImageBurnEndsOnItsErrorAndAUsedWriteOnceDiscIsRefused)
{
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    const QString image = src.Write(QStringLiteral("диск.iso"), QByteArray(64 * 2048, 'i'));
    MakeWindow();
    const auto openWithImage = [&] {
        TFormWizard* w = Open(&TMainForm::ButtonBurnISO);
        if (!w)
            return w;
        prompt.AnswerFile(image);
        static_cast<TFormSelectFiles*>(w->DockForm)->ISOSelectBtn->click();
        Next();
        return w;
    };

    // A DVD+R that holds a session cannot take a whole image: refused on the
    // burn parameters, before the rewrite question or any write.
    ASSERT_FALSE(drive.AppendSession(QByteArray(40 * 2048, 'd'), false).has_value());
    TFormWizard* w = openWithImage();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->WizardPage(), 1);
    prompt.asked.clear();
    Next();
    EXPECT_EQ(w->WizardPage(), 1);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("На диске уже есть данные, а образ диска записывается только "
                                                     "на чистый диск. Вставьте чистый или перезаписываемый диск.")});
    EXPECT_TRUE(modals.shown.isEmpty()) << modals.shown.join(QStringLiteral(", ")).toStdString();
    w->ButtonCancel->click();
    ASSERT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));

    // A blank one whose write fails: the finish page says so, not that the
    // image was written.
    drive.RemoveMedium();
    ASSERT_TRUE(drive.InsertBlank(MediumKind::DvdPlusR));
    vdrive::Fault f;
    f.opcode = MmcOp::Write10;
    f.sense = SenseCode{0x05, 0x21, 0x02};
    f.times = -1;
    ASSERT_TRUE(drive.AddFault(f));
    w = openWithImage();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->WizardPage(), 1);
    prompt.asked.clear();
    NextAndWaitForFinish();
    const QStringList errors = Messages().filter(sWriteError);
    ASSERT_EQ(errors.size(), 1) << Messages().join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(Messages().contains(sSuccess));
    EXPECT_EQ(w->LabelCategoryHint1->text(), sWriteError);
    EXPECT_TRUE(w->LabelWriteComplite->isVisible());
    EXPECT_TRUE(w->LabelWriteComplite->text().startsWith(sWriteError));
    EXPECT_TRUE(w->LabelWriteComplite->text().contains(QStringLiteral("Hardware Error")))
        << w->LabelWriteComplite->text().toStdString();
    EXPECT_FALSE(w->ButtonNext->isEnabled());
    EXPECT_TRUE(w->ButtonCancel->isEnabled());
    DeliverPosted(); // the page lays its new text out as the event loop turns
    shell_testing::SaveScreenshot(*form, QStringLiteral("wizard-image-burn-failed"));
}

TEST_F(WizardRoad, TheAbortQuestionOvertakenByTheEndOfTheRunLeavesTheFinishPage)
{
    const struct {
        const char* name;
        uint8_t op;  // the command the run stands in while the question is open
        bool verify; // the run is the verify after the write
        QString question;
    } cases[] = {
        {"the write", MmcOp::Write10, false, sExitAndAbortBurnQuestion},
        {"the verify", MmcOp::Read10, true, sAbortOperationQuestion},
    };
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    burntest::WriteFixture(src, QStringLiteral("Данные"), 6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drive.RemoveMedium();
        ASSERT_TRUE(drive.InsertBlank(MediumKind::DvdPlusR));
        // The verify reads what the write wrote: its gate shuts once the write has ended.
        CommandGate gate(c.op, !c.verify);
        MakeWindow();
        TFormWizard* w = ComposeDataDisc(*this, &TMainForm::ButtonBurnData, src.File(QStringLiteral("Данные")));
        ASSERT_TRUE(w);
        Next();
        ASSERT_EQ(w->WizardPage(), 1);
        w->VerifycationCB->setChecked(c.verify);
        auto writeDone = w->Burner()->OnWriteDone;
        w->Burner()->OnWriteDone = [&gate, writeDone](QObject* S, uint8_t D, bool F) {
            gate.Arm();
            writeDone(S, D, F);
        };
        Next();
        ASSERT_TRUE(testing_support::WaitFor([&] { return gate.Reached(); }));
        ASSERT_EQ(w->WizardPage(), 2);

        // The user asks to abort; while the question is open the run ends.
        struct Hook final : IPrompt {
            std::function<int(const QString&)> answer;
            int MessageBox(const QString& Text, const QString&, unsigned) override { return answer(Text); }
        } hook;
        QStringList asked;
        hook.answer = [&](const QString& Text) {
            asked << Text;
            if (Text != c.question)
                return ModalResult::mrOk;
            gate.Release();
            EXPECT_TRUE(testing_support::WaitFor([&] { return w->WizardPage() == 3; }));
            return ModalResult::mrYes;
        };
        SetPrompt(&hook);
        w->ButtonCancel->click();
        SetPrompt(&prompt);

        ASSERT_FALSE(asked.isEmpty());
        EXPECT_EQ(asked.first(), c.question);
        EXPECT_TRUE(asked.contains(sSuccess)) << asked.join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(asked.contains(sOperationAbortedByUser));
        EXPECT_TRUE(form->PanelMain->isHidden()) << "the task stays open on its finish page";
        EXPECT_EQ(w->WizardPage(), 3);
        EXPECT_EQ(w->LabelStepCurrent->text(), QStringLiteral("4"));
        EXPECT_EQ(w->LabelCategoryHint1->text(), QStringLiteral("Запись диска завершена"));
        EXPECT_EQ(w->ButtonNext->text(), QStringLiteral("Готово"));
        EXPECT_TRUE(w->ButtonNext->isEnabled());
        EXPECT_FALSE(w->ButtonCancel->isEnabled());
        hosting.reset();
        form.reset();
    }
}
