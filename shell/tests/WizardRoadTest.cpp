// The data tasks from the main window's button to the written disc or image:
// the files page, the burn parameters, progress and finish, with the disc
// read back by outside readers.
#include "WizardTestSupport.h"

#include "ShellTestSupport.h"
#include "engine/MmcCommands.h"
#include "engine/tests/ImageTestSupport.h"
#include "foundation/UserFolders.h"
#include "foundation/ZelLocalization.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "shell/DlgSelectFiles.h"
#include "shell/ProgramEntry.h"
#include "shell/SingleInstance.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace wizardtest;
using vdrive::MediumKind;

namespace {

// Compared as a whole message, through count() and contains() on the string list, so a text that
// merely includes this sentence does not match. A change of wording in the program has to be made
// here too.
const QString sSuccess = QStringLiteral("Запись завершена успешно.");

// The cast is unchecked: call it only while the wizard is open and its DockForm is the files page.
// The hand-over test waits for DockForm to be set before it comes here.
TFormSelectFiles& FilesPage(TFormWizard& W)
{
    return *static_cast<TFormSelectFiles*>(W.DockForm);
}

// The top entries of the fixture folder, as a file manager drops them.
QStringList TopEntries(const QString& Folder)
{
    QStringList out;
    // One level only: a subfolder goes in as a single path and its contents are left to the drop.
    // The paths keep the Folder prefix, and a folder that does not exist gives an empty list.
    for (const QFileInfo& e : QDir(Folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        out << e.filePath();
    return out;
}

} // namespace

// The fixture tree returned by WriteFixture is the yardstick for the whole run: two independent
// readers extract the dumped disc, and each result has to equal it.
TEST_F(WizardRoad, ADataDiscIsComposedByDroppingAndBurnedWithVerify)
{
    if (!burntest::HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar are needed to read the disc back";
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    const burntest::Tree tree = burntest::WriteFixture(src, QStringLiteral("Проект"), 1);
    MakeWindow();

    TFormWizard* w = Open(&TMainForm::ButtonBurnData);
    ASSERT_TRUE(w);
    EXPECT_TRUE(form->PanelMain->isHidden());
    EXPECT_EQ(w->LabelCategory1->text(), QStringLiteral("Диск с данными"));
    EXPECT_EQ(w->LabelCategoryHint1->text(), QStringLiteral("Добавьте файлы и папки для записи"));
    EXPECT_EQ(w->LabelStepCurrent->text() + QStringLiteral(" из ") + w->LabelStepCount->text(),
              QStringLiteral("1 из 4"));
    shell_testing::SaveScreenshot(*form, QStringLiteral("wizard-files-empty"));

    Drop(TopEntries(src.File(QStringLiteral("Проект"))));
    // Counts the dropped top entries, not the files inside the folders among them.
    EXPECT_EQ(FilesPage(*w).FileList.Count(), 5);
    shell_testing::SaveScreenshot(*form, QStringLiteral("wizard-files"));

    Next();
    ASSERT_EQ(w->WizardPage(), 1) << Messages().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(w->LabelCategoryHint1->text(), QStringLiteral("Выберите привод для записи"));
    EXPECT_EQ(w->ButtonNext->text(), QStringLiteral("Начать запись"));
    EXPECT_EQ(w->LabelStepCurrent->text(), QStringLiteral("2"));
    EXPECT_GE(w->DeviceCB->count(), 1);
    w->VerifycationCB->setChecked(true);
    w->EditDiskLabel->setText(QStringLiteral("Мой архив 2026"));
    // "Мой архив 2026" is 3 + 1 + 5 + 1 + 4 = 14 characters. A QLineEdit cuts text at its maximum
    // length, so this proves that the field took the label whole before it is looked for on the
    // disc.
    EXPECT_EQ(w->EditDiskLabel->text().size(), 14);
    shell_testing::SaveScreenshot(*form, QStringLiteral("wizard-burn-params"));

    NextAndWaitForFinish();
    EXPECT_EQ(w->LabelCategoryHint1->text(), QStringLiteral("Запись диска завершена"));
    EXPECT_EQ(w->ButtonNext->text(), QStringLiteral("Готово"));
    EXPECT_TRUE(w->ButtonNext->isEnabled());
    EXPECT_FALSE(w->ButtonCancel->isEnabled());
    // Exactly one message, although a write and a verify have both ended by now.
    EXPECT_EQ(Messages().count(sSuccess), 1) << Messages().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(TrayOpened());
    shell_testing::SaveScreenshot(*form, QStringLiteral("wizard-finish"));

    const QString image = Dump(drive);
    // The 0 is the sector at which the reader looks for the session: the start of the disc here,
    // the start of the last written track in the append test. Each reader extracts into a folder
    // of its own, so neither sees the other's files.
    EXPECT_EQ(burntest::ExtractWithXorriso(image, 0, out.File(QStringLiteral("x"))), tree);
    EXPECT_EQ(burntest::ExtractWithBsdtar(image, out.File(QStringLiteral("b"))), tree);
    EXPECT_EQ(JolietLabel(image), QStringLiteral("Мой архив 2026"));
    // On a fresh profile too the burn leaves its drive log.
    EXPECT_GT(QFileInfo(GetAppDataSubFolder(QString()) + QStringLiteral("/BURNER_LOG/voduz.log")).size(), 0);

    // "Готово" closes the task: the main page is back, the wizard goes later.
    Next();
    EXPECT_FALSE(form->PanelMain->isHidden());
    EXPECT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));
    EXPECT_EQ(PreInterface().ProjectType, -1);
}

namespace {

// Opens the data task and drops the fixture folder's entries onto it.
TFormWizard* ComposeDataDisc(WizardRoad& T, QToolButton* TMainForm::*Button, const QString& Folder)
{
    // Open can give null. The drop is then left out and the null goes back to the caller, whose
    // ASSERT_TRUE stops the test; a fatal assertion cannot stand here because the function returns
    // a value.
    TFormWizard* w = T.Open(Button);
    if (w)
        T.Drop(TopEntries(Folder));
    return w;
}

} // namespace

// Two tasks run one after the other in the same window, and the image file made by the first is
// what the second burns. The one fixture tree is therefore compared with the image and again with
// the disc.
TEST_F(WizardRoad, AnImageIsCreatedFromFilesAndThenBurned)
{
    if (!burntest::HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar are needed to read the image back";
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    const burntest::Tree tree = burntest::WriteFixture(src, QStringLiteral("Образ"), 2);
    MakeWindow();

    // Create an image: the burn parameters ask for the file to write.
    TFormWizard* w = ComposeDataDisc(*this, &TMainForm::ButtonCreateISO, src.File(QStringLiteral("Образ")));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->LabelCategoryHint1->text(), QStringLiteral("Выберите файлы для создания образа диска"));
    Next();
    ASSERT_EQ(w->WizardPage(), 1);
    EXPECT_TRUE(w->PageISOParams->isVisible());
    shell_testing::SaveScreenshot(*form, QStringLiteral("wizard-iso-params"));
    // Given without an extension on purpose: the page turns "образ" into "образ.iso". The variable
    // keeps the short name, so the later uses add the suffix themselves.
    const QString image = out.File(QStringLiteral("образ"));
    // The answer has to be in place before the click, because the click is what asks for the file.
    prompt.AnswerFile(image);
    w->sBitBtn1->click();
    EXPECT_EQ(w->ISPEdit->text(), image + QStringLiteral(".iso"));
    NextAndWaitForFinish();
    EXPECT_EQ(w->LabelCategoryHint1->text(), QStringLiteral("Создание образа завершено"));
    EXPECT_EQ(w->OpenFolderButton->text(), QStringLiteral("Открыть папку с ISO-файлом"));
    EXPECT_TRUE(w->OpenFolderButton->isVisible());
    EXPECT_FALSE(w->LabelWriteComplite->isVisible());
    EXPECT_FALSE(TrayOpened()) << "an image task leaves the drive alone";
    w->OpenFolderButton->click();
    ASSERT_EQ(launcher.shown.size(), 1);
    EXPECT_EQ(launcher.shown.first().toLocalFile(), image + QStringLiteral(".iso"));
    EXPECT_EQ(burntest::ExtractWithXorriso(image + QStringLiteral(".iso"), 0, out.File(QStringLiteral("x1"))), tree);
    EXPECT_EQ(burntest::ExtractWithBsdtar(image + QStringLiteral(".iso"), out.File(QStringLiteral("b1"))), tree);
    Next();
    // The closed wizard goes away with a delay. Waiting for that keeps the first task from
    // overlapping the next, and the old w is not used again before it is reassigned.
    ASSERT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));

    // Burn the image: without a file chosen the page says so and stays.
    w = Open(&TMainForm::ButtonBurnISO);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->LabelCategoryHint1->text(), QStringLiteral("Выберите образ для записи на диск"));
    shell_testing::SaveScreenshot(*form, QStringLiteral("wizard-iso-choice"));
    Next();
    // Page 0 is still shown, so the same task can go on once a file has been chosen.
    EXPECT_EQ(w->WizardPage(), 0);
    EXPECT_EQ(Messages().count(QStringLiteral("Вы не выбрали ISO-файл.")), 1);
    prompt.AnswerFile(image + QStringLiteral(".iso"));
    static_cast<TFormSelectFiles*>(w->DockForm)->ISOSelectBtn->click();
    Next();
    ASSERT_EQ(w->WizardPage(), 1);
    EXPECT_FALSE(w->EditDiskLabel->isVisible()) << "an image brings its own label";
    NextAndWaitForFinish();
    EXPECT_EQ(w->LabelCategoryHint1->text(), QStringLiteral("Запись образа диска завершена"));
    EXPECT_TRUE(TrayOpened());
    EXPECT_EQ(burntest::ExtractWithXorriso(Dump(drive), 0, out.File(QStringLiteral("x2"))), tree);
}

// The files page holds two inner sheets in this task, so the test follows both the inner index and
// the step number, then looks for the result in the autorun.inf read back from the disc.
TEST_F(WizardRoad, AnAutorunDiscTakesFiveStepsAndCarriesItsIcon)
{
    if (const QString missing = imagetest::MissingTools({"xorriso"}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    burntest::WriteFixture(src, QStringLiteral("Авто"), 3);
    // Filler bytes, not a picture. The test checks that the path reaches the edit field and that
    // the disc's autorun.inf mentions an icon; it does not compare the icon's contents.
    const QString icon = src.Write(QStringLiteral("диск.ico"), QByteArray(766, '\1'));
    MakeWindow();

    TFormWizard* w = ComposeDataDisc(*this, &TMainForm::ButtonBurnAuto, src.File(QStringLiteral("Авто")));
    ASSERT_TRUE(w);
    // The wizard still has pages 0 to 3, but page 0 counts twice here: its files sheet is step 1
    // and its autorun sheet step 2. The burn parameters, page 1, thus become step 3 and the
    // finish, page 3, becomes step 5 instead of 4.
    EXPECT_EQ(w->LabelStepCount->text(), QStringLiteral("5"));
    Next();
    auto& page = FilesPage(*w);
    EXPECT_EQ(page.InnerIndex(), int(TFormSelectFiles::SheetAutorun));
    EXPECT_EQ(w->LabelStepCurrent->text(), QStringLiteral("2"));
    EXPECT_EQ(w->LabelCategoryHint1->text(), QStringLiteral("Выберите файл автозапуска и иконку диска"));
    // From the autorun sheet Back moves within the files page and does not leave it, so the page
    // reference taken above stays good.
    w->ButtonBack->click();
    EXPECT_EQ(page.InnerIndex(), int(TFormSelectFiles::SheetFiles));
    EXPECT_EQ(w->LabelStepCurrent->text(), QStringLiteral("1"));
    Next();

    prompt.AnswerFile(icon);
    // The menu is driven by two direct calls, one to show it for this button and one to make the
    // choice, so no popup has to be clicked. The file answer is set before both.
    page.ShowAutorunMenu(2, page.LoadAutorunImgBtn);
    page.AutorunMenuChoice(true);
    EXPECT_EQ(page.AutorunImgEdit->text(), icon);
    shell_testing::SaveScreenshot(*form, QStringLiteral("wizard-autorun"));
    Next();
    ASSERT_EQ(w->WizardPage(), 1);
    EXPECT_EQ(w->LabelStepCurrent->text(), QStringLiteral("3"));
    NextAndWaitForFinish();
    EXPECT_EQ(w->LabelStepCurrent->text(), QStringLiteral("5"));
    const burntest::Tree disc = burntest::ExtractWithXorriso(Dump(drive), 0, out.File(QStringLiteral("x")));
    bool hasInf = false;
    // The keys are paths from the disc's root, so an autorun.inf inside a subfolder would not
    // match. Case is ignored for the name, and AUTORUN.INF passes as well, but "icon" in the
    // contents has to be in lower case.
    for (auto it = disc.begin(); it != disc.end(); ++it)
        if (it.key().compare(QStringLiteral("autorun.inf"), Qt::CaseInsensitive) == 0)
            hasInf = it.value().contains("icon");
    EXPECT_TRUE(hasInf) << QStringList(disc.keys()).join(QStringLiteral(", ")).toStdString();
}

// Burns one fixture, appends another, and reads the disc from its last session: the directory
// written there has to list the old files together with the new ones.
TEST_F(WizardRoad, AppendingKeepsTheOldFilesAndAddsTheNew)
{
    if (const QString missing = imagetest::MissingTools({"xorriso"}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    const burntest::Tree first = burntest::WriteFixture(src, QStringLiteral("Старое"), 4);
    // Made one level down so that the folder "Ещё" itself can be dropped, in contrast to the first
    // burn, which drops the entries inside its folder.
    const burntest::Tree second = burntest::WriteFixture(src, QStringLiteral("Новое/Ещё"), 5);
    MakeWindow();

    TFormWizard* w = ComposeDataDisc(*this, &TMainForm::ButtonBurnData, src.File(QStringLiteral("Старое")));
    ASSERT_TRUE(w);
    Next();
    NextAndWaitForFinish();
    Next();
    ASSERT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));
    // The finish opened the tray, and the next task closes it again: a
    // writer whose tray nobody pushes in still has its disc appended to.
    ASSERT_TRUE(TrayOpened());

    w = Open(&TMainForm::ButtonReburnData);
    ASSERT_TRUE(w) << Messages().join(QStringLiteral(" | ")).toStdString();
    auto& page = FilesPage(*w);
    EXPECT_EQ(page.DiskCB->count(), 4) << "appending knows its disc: no \"Авто\"";
    EXPECT_EQ(page.FileList.Count(), 5) << "the disc's own content is there";
    Drop({src.File(QStringLiteral("Новое/Ещё"))});
    Next();
    ASSERT_EQ(w->WizardPage(), 1);
    EXPECT_FALSE(w->DeviceCB->isEnabled()) << "the drive was chosen when the task opened";
    NextAndWaitForFinish();

    const auto medium = drive.LoadMedium();
    ASSERT_TRUE(medium.has_value());
    ASSERT_GE(medium->tracks.size(), 2u);
    // Finds where the last session starts: the highest start among tracks that hold data. A track
    // with nothing written is passed over even if it lies further out. With starts 0, 5000 and
    // 9000, say, and the third one empty, the result is 5000.
    quint32 last = 0;
    for (const auto& t : medium->tracks)
        if (t.written > 0)
            last = std::max(last, t.start);
    // The expected tree is the first burn's entries at the root plus the second fixture under its
    // folder: a key "a.txt" becomes "Ещё/a.txt". The folder needs an entry of its own, since the
    // second tree's keys are relative to it and do not include it.
    burntest::Tree want = first;
    for (auto it = second.begin(); it != second.end(); ++it)
        want.insert(QStringLiteral("Ещё/") + it.key(), it.value());
    want.insert(QStringLiteral("Ещё"), "<dir>");
    EXPECT_EQ(burntest::ExtractWithXorriso(Dump(drive), last, out.File(QStringLiteral("x"))), want);
}

// A tray the last burn (or the user) left open holds the disc the next burn is
// for: the burn-parameters page pushes it in when it opens, as a user would,
// and then sees the disc. While the page shows, its refresh leaves a tray the
// user opened alone.
TEST_F(WizardRoad, TheBurnPageClosesATrayLeftOpenAndItsRefreshLeavesItOpen)
{
    AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    burntest::WriteFixture(src, QStringLiteral("Данные"), 3);
    MakeWindow();
    // The tray is opened behind the wizard's back, before any task exists, and the next line makes
    // sure of it. Without that the later check for a closed tray would prove nothing.
    ASSERT_TRUE(EjectMedium(*drivetest::Selected(0), true).Ok);
    ASSERT_TRUE(TrayOpened());

    TFormWizard* w = ComposeDataDisc(*this, &TMainForm::ButtonBurnData, src.File(QStringLiteral("Данные")));
    ASSERT_TRUE(w);
    Next();
    ASSERT_EQ(w->WizardPage(), 1);
    EXPECT_FALSE(TrayOpened());
    // Only the beginning is compared, as further lines about the disc can follow the first.
    EXPECT_TRUE(w->DiskInfoLbl->text().startsWith(QStringLiteral("Диск готов к записи.")))
        << w->DiskInfoLbl->text().toStdString();
    EXPECT_GT(w->SpeedCB->count(), 0);

    w->BtnDriveOpenClose->click();
    ASSERT_TRUE(TrayOpened());
    // The timer's handler is called directly, so the test neither waits for a tick nor depends on
    // when one comes.
    w->TimerUpdateInfoDiskTimer();
    EXPECT_TRUE(TrayOpened()) << "the page's refresh does not close what the user opened";
    EXPECT_EQ(w->DiskInfoLbl->text(), QStringLiteral("Диск не готов к записи."));
}

// A DVD-RW another program closed with a session on it: the burn page says
// the start will erase it, the start asks the rewrite question, and
// "Перезаписать" writes the compilation over it.
TEST_F(WizardRoad, AClosedDvdRwIsWrittenOverAfterTheRewriteQuestion)
{
    if (!burntest::HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar are needed to read the disc back";
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdRw);
    // AppendSession gives a value when it fails, hence ASSERT_FALSE; LoadMedium on the next line
    // is the other way round and gives a value on success. The last argument, true, closes the
    // disc, which the finalized check confirms.
    ASSERT_FALSE(drive.AppendSession(testing_support::PatternBytes(64 * 2048, 2), true).has_value());
    ASSERT_TRUE(drive.LoadMedium()->finalized);
    const burntest::Tree tree = burntest::WriteFixture(src, QStringLiteral("Данные"), 10);
    MakeWindow();
    TFormWizard* w = ComposeDataDisc(*this, &TMainForm::ButtonBurnData, src.File(QStringLiteral("Данные")));
    ASSERT_TRUE(w);
    Next();
    ASSERT_EQ(w->WizardPage(), 1);
    // The label holds several lines in one text. value() gives an empty string for a line that is
    // not there, so a shorter text fails the comparison and does not crash the test.
    const QStringList line = w->DiskInfoLbl->text().split(QLatin1Char('\n'));
    EXPECT_EQ(line.value(0), QStringLiteral("Диск закрыт и содержит данные: перед записью он будет стёрт."));
    EXPECT_EQ(line.value(1), QStringLiteral("Тип диска: DVDRWSR"));
    EXPECT_TRUE(w->SpeedCB->isEnabled());
    EXPECT_GT(w->SpeedCB->count(), 0);
    shell_testing::SaveScreenshot(*form, QStringLiteral("wizard-burn-params-closed-dvd-rw"));

    // Queued before the start, because the question comes up inside NextAndWaitForFinish. The
    // handler takes the place of the user: it shows the dialog, presses the button and hands back
    // the dialog's result.
    modals.Add([](QDialog& Dialog) {
        Dialog.show();
        shell_testing::SaveScreenshot(Dialog, QStringLiteral("rewrite-question"));
        auto* rewrite = Dialog.findChild<QPushButton*>(QStringLiteral("ButtonOK"));
        // The pointer is tested before its text is read and again before the click, so a missing
        // button fails the test without a crash. ASSERT cannot be used in a lambda that returns a
        // value.
        EXPECT_TRUE(rewrite && rewrite->text() == QStringLiteral("Перезаписать"));
        if (rewrite)
            rewrite->click();
        return Dialog.result();
    });
    NextAndWaitForFinish();
    // The whole list is compared: the rewrite question came up once and no other dialog did.
    EXPECT_EQ(modals.shown, QStringList{QStringLiteral("FormRewriteRequest")});
    EXPECT_EQ(Messages().count(sSuccess), 1) << Messages().join(QStringLiteral(" | ")).toStdString();
    const QString image = Dump(drive);
    EXPECT_EQ(burntest::ExtractWithBsdtar(image, out.File(QStringLiteral("b"))), tree);
    EXPECT_EQ(burntest::ExtractWithOsirrox(image, out.File(QStringLiteral("o"))), tree);
}

TEST_F(WizardRoad, TheSpeedListFollowsTheDiscWhenItDropsDown)
{
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    burntest::WriteFixture(src, QStringLiteral("Данные"), 6);
    MakeWindow();
    TFormWizard* w = ComposeDataDisc(*this, &TMainForm::ButtonBurnData, src.File(QStringLiteral("Данные")));
    ASSERT_TRUE(w);
    Next();
    ASSERT_EQ(w->WizardPage(), 1);
    // Reads the combo box anew at each call, so the lists before and after the change of disc can
    // be compared as plain copies.
    const auto items = [&] {
        QStringList out;
        for (int i = 0; i < w->SpeedCB->count(); ++i)
            out << w->SpeedCB->itemText(i);
        return out;
    };
    const QStringList dvd = items();
    ASSERT_FALSE(dvd.isEmpty());

    // Another disc while the page shows: the list it drops down is the new disc's.
    drive.RemoveMedium();
    ASSERT_TRUE(drive.InsertBlank(MediumKind::CdR));
    // Nothing else tells the page about the new disc; dropping the list down is what makes it look
    // again. The entries are read while the popup is open.
    w->SpeedCB->showPopup();
    const QStringList cd = items();
    w->SpeedCB->hidePopup();
    EXPECT_NE(cd, dvd);
    // Needed beside the comparison above, since an empty list would also differ from the DVD's.
    EXPECT_FALSE(cd.isEmpty());
    EXPECT_EQ(w->SpeedCB->currentIndex(), 0);
}

TEST_F(WizardRoad, AFailedWriteIsReportedAndOnlyCancelClosesPowerOffOnlyAfterSuccess)
{
    // Each row gives what is set up and what has to come of it. In the second row a power-off
    // would be accepted, so its 0 shows that none was requested after an error. wantPowerOffs
    // counts requests, so a refused one still counts as 1, and only then does the success message
    // appear in its place.
    const struct {
        const char* name;
        bool fault;
        bool powerOff;
        bool powerOffAccepted;
        bool wantError;
        int wantPowerOffs;
        bool wantSuccessMessage;
    } cases[] = {
        {"write error", true, false, true, true, 0, false},
        {"write error with power-off ticked", true, true, true, true, 0, false},
        {"success with power-off", false, true, true, false, 1, false},
        {"success, power-off refused", false, true, false, false, 1, true},
    };
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    burntest::WriteFixture(src, QStringLiteral("Данные"), 6);
    MakeWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The window and drive are shared by all rows. A DVD+R cannot be written afresh, so each
        // row gets a new blank, and faults are cleared so that the error of the second row does
        // not reach the third.
        drive.RemoveMedium();
        ASSERT_TRUE(drive.InsertBlank(MediumKind::DvdPlusR));
        ASSERT_TRUE(drive.ClearFaults());
        if (c.fault) {
            vdrive::Fault f;
            // SCSI command 0x2A is WRITE(10), and sense 03/0C/00 reports a write error on the
            // medium.
            f.opcode = 0x2A;
            f.sense = SenseCode{0x03, 0x0C, 0x00};
            f.after = 4;
            f.times = -1;
            ASSERT_TRUE(drive.AddFault(f));
        }
        // The counter and the recorded messages start from nothing in each row, otherwise the
        // exact counts below would include earlier rows.
        powerOffs = 0;
        powerOffAnswer = c.powerOffAccepted;
        prompt.asked.clear();
        TFormWizard* w = ComposeDataDisc(*this, &TMainForm::ButtonBurnData, src.File(QStringLiteral("Данные")));
        ASSERT_TRUE(w);
        Next();
        w->PowerOffCB->setChecked(c.powerOff);
        NextAndWaitForFinish();

        const QStringList shown = Messages();
        // Matches a part of the message up to the opening bracket, because the detail after it
        // varies with the error. Counting, not just finding, shows that one failure is not
        // reported twice.
        const auto errors = std::count_if(shown.begin(), shown.end(), [](const QString& m) {
            return m.contains(QStringLiteral("Во время записи произошла ошибка.("));
        });
        EXPECT_EQ(errors, c.wantError ? 1 : 0) << shown.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(powerOffs, c.wantPowerOffs);
        EXPECT_EQ(shown.contains(sSuccess), c.wantSuccessMessage);
        // The two outcomes leave by different buttons: after an error Next is disabled and Cancel
        // closes the task, after a success Next does. Either way the wizard has to be gone before
        // the next row changes the disc.
        if (c.wantError) {
            EXPECT_FALSE(w->ButtonNext->isEnabled());
            EXPECT_EQ(w->ButtonNext->text(), QStringLiteral("Далее"));
            EXPECT_FALSE(w->ButtonBack->isEnabled());
            EXPECT_TRUE(w->ButtonCancel->isEnabled());
            w->ButtonCancel->click();
        } else {
            Next();
        }
        ASSERT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));
    }
}

TEST_F(WizardRoad, AFileChangedBeforeVerifyIsReportedOnceAndTheFinishPageStays)
{
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    burntest::WriteFixture(src, QStringLiteral("Проверка"), 7);
    MakeWindow();
    TFormWizard* w = ComposeDataDisc(*this, &TMainForm::ButtonBurnData, src.File(QStringLiteral("Проверка")));
    ASSERT_TRUE(w);
    Next();
    w->VerifycationCB->setChecked(true);
    // The source changes between the write and the verify.
    const QString changed = src.File(QStringLiteral("Проверка/big 7.bin"));
    // The wizard's own handler is kept and called at the end of the replacement. That puts the
    // change to the file after the write and before the verify, which starts from that handler.
    auto writeDone = w->Burner()->OnWriteDone;
    w->Burner()->OnWriteDone = [this, writeDone, changed](QObject* S, uint8_t D, bool F) {
        shell_testing::SaveScreenshot(*form, QStringLiteral("wizard-progress"));
        {
            // Closed before the verify starts: a write still in QFile's
            // buffer would reach the file only after the verify read it.
            QFile f(changed);
            // ReadWrite does not truncate, so only the 23 bytes from offset 1000 are replaced. If
            // the file could not be opened it would stay as burned, and the verify message
            // expected below would be missing.
            if (f.open(QIODevice::ReadWrite)) {
                f.seek(1000);
                f.write("changed after the write");
            }
        }
        writeDone(S, D, F);
    };
    NextAndWaitForFinish();
    // Reaching the finish page is not enough to count messages: the test also waits for the
    // burner's status to become 0 or 7 and then lets pending events run, so that a second report
    // arriving late would be counted.
    ASSERT_TRUE(testing_support::WaitFor([&] {
        const quint16 s = w->Burner()->ComponentStatus();
        return s == 0 || s == 7;
    }));
    Clock::ProcessMessages();

    const QStringList shown = Messages();
    EXPECT_EQ(shown.filter(QStringLiteral("Ошибка верификации: ")).size(), 1)
        << shown.join(QStringLiteral(" | ")).toStdString();
    // value(0) yields an empty string when nothing matched, so the check fails without reading
    // past the end of the list.
    EXPECT_TRUE(shown.filter(QStringLiteral("Ошибка верификации: ")).value(0).contains(QStringLiteral("big 7.bin")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Во время верификации произошла ошибка.")));
    EXPECT_FALSE(shown.contains(sSuccess));
    // Fatal, because the checks below go through w, which would point to a deleted wizard if the
    // task had closed.
    ASSERT_TRUE(hosting->Wizard());
    EXPECT_EQ(w->WizardPage(), 3);
    EXPECT_FALSE(form->TimerWizardCloser->isActive()) << "the task stays open on its finish page";
    EXPECT_FALSE(w->ButtonNext->isEnabled());
    EXPECT_TRUE(w->ButtonCancel->isEnabled());
}

TEST_F(WizardRoad, AProjectHandedOverByASecondStartOpensInItsTask)
{
    AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    burntest::WriteFixture(src, QStringLiteral("Проект"), 8);
    MakeWindow();
    // A runtime folder of the test's own, passed to the second process as XDG_RUNTIME_DIR: the two
    // find each other there and no copy of the program already running for the user is involved.
    testing_support::TempFolder runtime;
    TSingleInstance instance(runtime.Path());
    ASSERT_TRUE(instance.TryLock());
    // Connected before Listen, so a hand-over cannot arrive while nobody is there to take it.
    ConnectInstance(instance, *form);
    ASSERT_TRUE(instance.Listen());
    // Starts the real program with one argument and returns its exit code. The wait polls and does
    // not block in waitForFinished, since the window and the listening instance live in this same
    // thread and have to go on handling events.
    const auto runSecond = [&](const QString& Argument) {
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.Path());
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(VELMORA_EXECUTABLE), {Argument});
        EXPECT_TRUE(testing_support::WaitFor([&] { return second.state() == QProcess::NotRunning; }));
        return second.exitCode();
    };

    // A project of the image task, saved and closed.
    TFormWizard* w = ComposeDataDisc(*this, &TMainForm::ButtonCreateISO, src.File(QStringLiteral("Проект")));
    ASSERT_TRUE(w);
    // The name has a space and Cyrillic letters, so the path also has to survive the command line
    // and the hand-over in one piece.
    const QString project = out.File(QStringLiteral("образ файлов.vlp"));
    int type = 10;
    ASSERT_TRUE(PreInterface().SaveProjectToFile(project, type));
    w->ButtonCancel->click();
    ASSERT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));

    EXPECT_EQ(runSecond(project), 0);
    EXPECT_EQ(form->PathLoad, project);
    // The path is stored at once but the task opens later. The wait covers DockForm too, because
    // the wizard can exist before its files page does, and FilesPage does not check for null.
    ASSERT_TRUE(testing_support::WaitFor([&] { return hosting->Wizard() && hosting->Wizard()->DockForm; }));
    // The old pointer belonged to the wizard that was closed above and has to be fetched again.
    w = hosting->Wizard();
    EXPECT_EQ(w->Mode(), 10);
    EXPECT_EQ(w->LabelCategory1->text(), QStringLiteral("Создать образ из файлов"));
    EXPECT_EQ(FilesPage(*w).FileList.Count(), 5);
    EXPECT_TRUE(form->PanelMain->isHidden());

    // With the task open, a second hand-over leaves the task as it is and
    // says what was not opened.
    const QString other = src.Write(QStringLiteral("другой.vlp"), "x");
    // Emptied so that the exact comparison below sees the refusal alone. The second process can
    // exit before the message is shown, hence the wait as well.
    prompt.asked.clear();
    EXPECT_EQ(runSecond(other), 0);
    EXPECT_TRUE(testing_support::WaitFor([&] { return !prompt.asked.empty(); }));
    EXPECT_EQ(Messages(), QStringList{TMainForm::HandOverRefusedText(other)});
    EXPECT_TRUE(Messages().value(0).contains(other));
    EXPECT_EQ(form->PathLoad, project);
    // No opening is pending either, so the refused project will not turn up after a delay.
    EXPECT_FALSE(form->TimerOpenProject->isActive());
    EXPECT_EQ(hosting->Wizard(), w);
    EXPECT_EQ(w->Mode(), 10);
    EXPECT_EQ(FilesPage(*w).FileList.Count(), 5);

    // The message as the desktop shows it.
    SetPrompt(nullptr);
    bool shot = false;
    // A modal box runs an event loop of its own, in which this timer still ticks. It has to be
    // started before the call that brings the box up, as that call may not return until the box is
    // closed.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || shot)
            return;
        // Set before the rest, so a further tick during the screenshot or the click finds it set
        // and does nothing.
        shot = true;
        EXPECT_EQ(box->windowTitle(), sAttention);
        shell_testing::SaveScreenshot(*box, QStringLiteral("handover-refused"));
        box->button(QMessageBox::Ok)->click();
    });
    watch.start(10);
    // Hands the message straight to the window, in the form of the prefix followed by the path,
    // without another process.
    form->WMCopyData(kCopyDataStartProject, CopyDataBytes(QStringLiteral("STARTPROJ:::") + other));
    EXPECT_TRUE(testing_support::WaitFor([&] { return shot; }));
    SetPrompt(&prompt);
}

TEST_F(WizardRoad, ClosingTheWindowWhilePreparingAsksAndClosesAfterTheRunningCall)
{
    // The burn road asks about a vanished file on the progress page; the
    // user closes the main window while that question is open.
    struct Hook final : IPrompt {
        std::function<int(const QString&)> answer;
        int MessageBox(const QString& Text, const QString&, unsigned) override { return answer(Text); }
    } hook;
    AddDrive(QStringLiteral("writer0"), MediumKind::DvdPlusR);
    burntest::WriteFixture(src, QStringLiteral("Уходит"), 9);
    MakeWindow();
    TFormWizard* w = ComposeDataDisc(*this, &TMainForm::ButtonBurnData, src.File(QStringLiteral("Уходит")));
    ASSERT_TRUE(w);
    Next();
    ASSERT_EQ(w->WizardPage(), 1);
    // Removed after the files page has accepted it, so the loss is noticed only when the burn is
    // being prepared.
    QFile::remove(src.File(QStringLiteral("Уходит/readme9")));

    // Turns null when the wizard is deleted, which the raw pointer could not show.
    QPointer<TFormWizard> guard(w);
    QStringList asked;
    // Both flags start with the value that fails the test, so it cannot pass if the question about
    // the missing file never comes.
    bool aliveAfterClose = false;
    bool closedInside = true;
    hook.answer = [&](const QString& Text) {
        asked << Text;
        if (Text.startsWith(QStringLiteral("Не найден файл для записи."))) {
            // Closing from inside the question nests the calls: the abort question comes back into
            // this same hook and gets mrYes below. Both flags are read as soon as close() returns,
            // while the preparing call is still on the stack.
            form->close();
            aliveAfterClose = !guard.isNull();
            closedInside = !form->isVisible();
            return ModalResult::mrNo;
        }
        return ModalResult::mrYes;
    };
    SetPrompt(&hook);
    Next();
    // EXPECT, not ASSERT: a fatal failure would leave the test here and keep the local hook
    // installed as the prompt after its life has ended.
    EXPECT_TRUE(testing_support::WaitFor([&] { return !form->isVisible(); }));
    SetPrompt(&prompt);
    EXPECT_TRUE(aliveAfterClose);
    EXPECT_FALSE(closedInside) << "the window waits for the running call";
    EXPECT_TRUE(asked.contains(QStringLiteral("Вы действительно хотите прервать текущую операцию?")))
        << asked.join(QStringLiteral(" | ")).toStdString();
}
