// The erase dialog on virtual writers: the drive choice, the question, the
// disc check, the erase and its end sheets, and what it answers its launcher.
#include "WizardTestSupport.h"

#include "ShellTestSupport.h"
#include "engine/MmcCommands.h"
#include "foundation/AppRegistry.h"
#include "foundation/ZelAppUtils.h"
#include "platform/MmcOpcodes.h"
#include "platform/ModalForm.h"
#include "platform/Registry.h"
#include "shell/DlgCleanDisk.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

using namespace wizardtest;
using vdrive::MediumKind;

namespace {

// Runs the dialog from the click on Next to its result, against drives whose medium can be read
// back afterwards. A test prepares the medium, queues the answer to the question and then clicks,
// because the question is asked inside BtnNextClick. The erase ends later, so its end sheet is
// waited for. The chosen drive is kept in the registry value LastActiveDevice, which one test
// writes before and reads after opening the dialog. The last test replaces the modal run to see
// how each launcher opens the dialog and reads its result.
const QString sQuestion = QStringLiteral("Внимание, все данные на диске будут удалены. Продолжить?");

// A rewritable CD with one closed session of data.
vdrive::VirtualDrive WrittenCdRw(WizardRoad& T)
{
    // AppendSession returns a value on failure, so an empty return is the success expected here.
    auto d = T.AddDrive(QStringLiteral("writer0"), MediumKind::CdRw);
    EXPECT_FALSE(d.AppendSession(QByteArray(64 * 2048, 'x'), false).has_value());
    return d;
}

// Loads the medium anew at each call, so it sees what the dialog did to the disc. A drive without
// a medium counts as not erased.
bool Erased(const vdrive::VirtualDrive& D)
{
    const auto m = D.LoadMedium();
    return m && m->RecordedEnd() == 0;
}

} // namespace

TEST_F(WizardRoad, TheEraseDialogErasesARewritableDiscAndAnswersOk)
{
    const auto drive = WrittenCdRw(*this);
    // Proves that the disc starts with data; without this the check after the erase could pass on
    // a disc that was blank all along.
    ASSERT_FALSE(Erased(drive));
    // The last burn left the tray open: the erase closes it and finds the disc.
    ASSERT_TRUE(EjectMedium(*drivetest::Selected(0), false));
    ASSERT_TRUE(TrayOpened());
    TFormCleanDisk dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Очистка диска..."));
    EXPECT_EQ(dialog.DeviceCB->count(), 1);
    EXPECT_TRUE(dialog.DeviceCB->currentText().startsWith(QStringLiteral("Drive ")));
    dialog.resize(560, 260);
    shell_testing::SaveScreenshot(dialog, QStringLiteral("erase-select"));

    // The answer has to be queued before the click, as BtnNextClick asks the question before it
    // returns.
    prompt.Answer(ModalResult::mrYes);
    dialog.BtnNextClick();
    ASSERT_FALSE(prompt.asked.empty());
    EXPECT_EQ(prompt.asked.front().text, sQuestion);
    // The click does not wait for the end of the erase; WaitFor keeps checking until the sheet has
    // changed.
    EXPECT_TRUE(testing_support::WaitFor(
        [&] { return dialog.PageControlEraseSteeps->currentIndex() == TFormCleanDisk::TabOK; }));
    EXPECT_EQ(dialog.BtnCancel->text(), QStringLiteral("Закрыть"));
    shell_testing::SaveScreenshot(dialog, QStringLiteral("erase-done"));
    EXPECT_TRUE(Erased(drive));
    EXPECT_TRUE(TrayOpened()) << "the tray opens after the erase";

    // However it is closed now, the disc was erased: OK.
    dialog.close();
    EXPECT_EQ(dialog.result(), ModalResult::mrOk);
    // The same button that cancels on the first sheet must not turn a finished erase into
    // mrCancel.
    dialog.BtnCancelClick();
    EXPECT_EQ(dialog.result(), ModalResult::mrOk);
}

TEST_F(WizardRoad, TheEraseDialogRefusesAndStaysWhereItShould)
{
    const struct {
        const char* name;
        MediumKind kind;
        int answer;
        const char* message; // after the question; empty: none
    } cases[] = {
        {"a write-once disc", MediumKind::CdR, ModalResult::mrYes, "Этот диск защищён от стирания. Операция отменена."},
        {"no disc", MediumKind::None, ModalResult::mrYes,
         "Диск отсутствует в приводе. Пожалуйста, вставьте диск и через несколько секунд нажмите кнопку снова."},
        {"No to the question", MediumKind::CdRw, ModalResult::mrNo, ""},
    };
    // One drive serves all the cases, so its medium is removed and set anew at the start of each.
    auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::None);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drive.RemoveMedium();
        if (c.kind != MediumKind::None) {
            ASSERT_TRUE(drive.InsertBlank(c.kind));
        }
        // The recorded questions are counted from zero in each case: one for the question alone,
        // two when a refusal follows it.
        prompt.asked.clear();
        TFormCleanDisk dialog(nullptr);
        prompt.Answer(c.answer);
        dialog.BtnNextClick();
        ASSERT_GE(prompt.asked.size(), 1u);
        EXPECT_EQ(prompt.asked[0].text, sQuestion);
        if (*c.message) {
            // Stops the test here if the refusal did not come, since the next line reads the
            // second entry.
            ASSERT_EQ(prompt.asked.size(), 2u);
            EXPECT_EQ(prompt.asked[1].text, QString::fromUtf8(c.message));
        } else {
            EXPECT_EQ(prompt.asked.size(), 1u);
        }
        EXPECT_EQ(dialog.PageControlEraseSteeps->currentIndex(), int(TFormCleanDisk::TabSelectDevice));
        EXPECT_FALSE(dialog.BtnNext->isHidden());
        // After a refusal the dialog must be ready for another try: same sheet, Next visible and
        // no erase marked as running.
        EXPECT_FALSE(dialog.IsEraseNow);
        dialog.BtnCancelClick();
        EXPECT_EQ(dialog.result(), ModalResult::mrCancel);
    }
}

TEST_F(WizardRoad, TheEraseDialogOpensOnTheRememberedDriveAndLeavesItRemembered)
{
    AddDrive(QStringLiteral("writer0"), MediumKind::CdRw);
    AddDrive(QStringLiteral("writer1"), MediumKind::CdRw);
    QStringList names;
    {
        // A first dialog supplies the drive names exactly as the list shows them. It is gone
        // before the cases begin, and each case writes the registry value anew.
        TFormCleanDisk probe(nullptr);
        for (int i = 0; i < probe.DeviceCB->count(); ++i)
            names << probe.DeviceCB->itemText(i);
    }
    ASSERT_EQ(names.size(), 2);
    // Has the form of a drive name, but no writer9 was added, so it can match no entry of the
    // list.
    const QString gone = QStringLiteral("Drive virtual:writer9: Velmora Virtual ");
    const struct {
        const char* name;
        QString remembered;
        int wantIndex;
        QString wantRemembered;
    } cases[] = {
        {"the second drive", names[1], 1, names[1]},
        {"the first drive", names[0], 0, names[0]},
        // A drive no longer there: the first is chosen, and is the one used from now on.
        {"a drive that is gone", gone, 0, names[0]},
    };
    // Opens the key afresh on each call and so reads what is stored now. If the key can't be
    // opened the result is an empty string, which fails the comparison.
    const auto remembered = [] {
        TRegistry registry;
        return OpenAppRegistryKey(&registry) ? registry.ReadString(QStringLiteral("LastActiveDevice")) : QString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            TRegistry registry;
            ASSERT_TRUE(OpenAppRegistryKey(&registry));
            registry.WriteString(QStringLiteral("LastActiveDevice"), c.remembered);
        }
        TFormCleanDisk dialog(nullptr);
        EXPECT_EQ(dialog.DeviceCB->currentIndex(), c.wantIndex);
        // Opening the dialog is enough to store the drive: in the third case the missing name is
        // replaced by the first drive without a click.
        EXPECT_EQ(remembered(), c.wantRemembered);
        if (c.wantIndex == 1) {
            dialog.resize(560, 260);
            shell_testing::SaveScreenshot(dialog, QStringLiteral("erase-remembered-drive"));
        }
    }
}

TEST_F(WizardRoad, TheEraseEndsByTheDrivesAnswer)
{
    const struct {
        const char* name;
        // Sense key, additional code and qualifier. The 1032 in the first case's name is the last
        // two bytes joined: 4 * 256 + 8.
        SenseCode sense;
        int wantSheet;
        int wantResult;
    } cases[] = {
        // "Long write in progress" as a hardware error: the blanking is done.
        {"hardware error 1032", {0x04, 0x04, 0x08}, TFormCleanDisk::TabOK, ModalResult::mrOk},
        {"medium error", {0x03, 0x31, 0x00}, TFormCleanDisk::TabError, ModalResult::mrCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder unused;
        // The case's index, 0 or 1, names the writer. Drives from earlier cases stay, so the same
        // index also picks the new drive in the list below.
        const auto drive = AddDrive(QStringLiteral("writer%1").arg(&c - cases), MediumKind::CdRw);
        vdrive::Fault f;
        f.opcode = MmcOp::Blank;
        f.sense = c.sense;
        f.times = -1;
        // The fault sits on the blank command, so the question and the disc check pass and the
        // erase itself fails.
        ASSERT_TRUE(drive.AddFault(f));
        TFormCleanDisk dialog(nullptr);
        dialog.DeviceCB->setCurrentIndex(int(&c - cases));
        // Qt's activated signal comes only from a user's choice, so after setting the index in
        // code the handler is called by hand.
        dialog.SetActiveDeviceClick();
        dialog.OpenAfterErase = false;
        prompt.Answer(ModalResult::mrYes);
        dialog.BtnNextClick();
        EXPECT_TRUE(
            testing_support::WaitFor([&] { return dialog.PageControlEraseSteeps->currentIndex() == c.wantSheet; }));
        if (c.wantSheet == TFormCleanDisk::TabError) {
            EXPECT_TRUE(dialog.LabelErrText->text().startsWith(
                QStringLiteral("Во время очистки диска произошла ошибка...\n\r")));
            // The fixed heading is 44 characters long with its two line characters, so a longer
            // text means that a description of the error follows it.
            EXPECT_GT(dialog.LabelErrText->text().size(), 45);
            shell_testing::SaveScreenshot(dialog, QStringLiteral("erase-error"));
        }
        dialog.BtnCancelClick();
        EXPECT_EQ(dialog.result(), c.wantResult);
    }
}

TEST_F(WizardRoad, TheMainWindowAndTheBurnRoadOpenTheEraseDialog)
{
    WrittenCdRw(*this);
    MakeWindow();
    ASSERT_TRUE(form->ButtonClearCD->isEnabled());
    // The function runs in place of the modal dialog, and its return value is the result the
    // launcher gets. It must be queued before the click.
    modals.Add([](QDialog& d) {
        auto& erase = static_cast<TFormCleanDisk&>(d);
        EXPECT_TRUE(erase.ERASE_MODE) << "from the main window it starts on the drive choice";
        return ModalResult::mrCancel;
    });
    form->ButtonClearCD->click();
    EXPECT_EQ(modals.shown, QStringList{QStringLiteral("FormCleanDisk")});

    // The burn road's launcher starts erasing at once and reports the result.
    modals.Add([](QDialog& d) {
        auto& erase = static_cast<TFormCleanDisk&>(d);
        EXPECT_FALSE(erase.ERASE_MODE);
        return ModalResult::mrOk;
    });
    EXPECT_TRUE(ShowEraseDiscDialog());
    modals.Add([](QDialog&) { return ModalResult::mrCancel; });
    // Only the result matters here: mrCancel must come back as false, as mrOk came back as true
    // above.
    EXPECT_FALSE(ShowEraseDiscDialogFor(false, true, 0));
}
