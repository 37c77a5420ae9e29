// The backup and restore pages in the real wizard, on virtual writers: a
// backup that spans discs, read back from the dumped discs and restored.

#include "backup/Compressor.h"
#include "backup/DlgInsertBackDataDisk.h"
#include "backup/DlgSelectLastArchive.h"
#include "backup/HolvaneProj.h"
#include "backup/HolvaneScheduleControls.h"
#include "backup/pages/DlgDataRestore.h"
#include "backup/pages/DlgHolvane.h"
#include "backup/pages/HolvanePages.h"
#include "backup/tests/ArchiveTestSupport.h"
#include "compilation/PreBurnerUnit.h"
#include "engine/dbeCDReader.h"
#include "engine/tests/ImageTestSupport.h"
#include "foundation/OtherBuns.h"
#include "foundation/UserFolders.h"
#include "platform/Exceptions.h"
#include "platform/MmcOpcodes.h"
#include "platform/testing/CommandRecorder.h"
#include "shell/tests/WizardTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

#include <gtest/gtest.h>

using vdrive::MediumKind;
using wizardtest::WizardRoad;

namespace {

QString ScreenshotFolder()
{
    const QString folder = QStringLiteral(VELMORA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder;
}

// grab renders the widget itself, not the screen, so windows lying over it do not matter. The
// result of save is not looked at, so a picture does not decide whether a test passes.
void SaveScreenshot(QWidget& Widget, const QString& Name)
{
    Widget.grab().save(ScreenshotFolder() + QLatin1Char('/') + Name + QStringLiteral(".png"));
}

// Relative path -> bytes of every file below Root; folders as "<dir>".
burntest::Tree ReadTree(const QString& Root)
{
    // Hidden entries are listed too, while links to folders are not followed. Folders get an entry
    // of their own, since an empty one would otherwise leave no trace and its loss could not be
    // noticed.
    burntest::Tree tree;
    QDirIterator it(Root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(Root).relativeFilePath(path);
        tree.insert(rel, QFileInfo(path).isDir() ? QByteArray("<dir>") : testing_support::ReadAll(path));
    }
    return tree;
}

// Fixture for tests that drive the wizard as a user would. The base supplies the window, the
// drives and the scripted answers; this class adds the two pages and a source tree. The pages are
// registered for each test and unregistered at its end, as gtest builds one fixture object per
// test.
class BackupPages : public WizardRoad {
public:
    BackupPages() { RegisterBackupPages(); }
    ~BackupPages() override
    {
        // The base destructor runs only after this body, so the wizard's host and the main window
        // are released here by hand, in this order. No page is then still open when its
        // registration is taken away below.
        hosting.reset();
        form.reset();
        UnregisterWizardPage(14);
        UnregisterWizardPage(15);
    }

    // Gives the page docked at this moment, which must be the backup page. Fetch it again after
    // the task was closed and reopened, because the wizard then has a new page.
    TFormHolvane& Page() { return *dynamic_cast<TFormHolvane*>(W().DockForm); }

    // A small tree with Cyrillic names, a zero-byte file and an empty folder;
    // the two larger files do not compress, so the volumes keep their size.
    QString WriteTree()
    {
        // Together with the next file this makes 210,000 bytes. Against the 150,000 limit the
        // tests set, either file fits alone but not both, which gives exactly two volumes.
        // Changing one of the sizes can change the number of discs the tests expect.
        src.Write(QStringLiteral("Данные/Документы/отчёт за год.txt"), testing_support::PatternBytes(90000, 1));
        src.Write(QStringLiteral("Данные/Фото/снимок 1.bin"), testing_support::PatternBytes(120000, 2));
        src.Write(QStringLiteral("Данные/пустой.txt"), QByteArray());
        src.Write(QStringLiteral("Данные/Фото/заметка.txt"), QByteArray("съёмка в марте\n"));
        QDir().mkpath(src.File(QStringLiteral("Данные/Пустая папка")));
        return src.File(QStringLiteral("Данные"));
    }
};

// Walks the backup task sheet by sheet, burns two volumes with one disc swap, then feeds what was
// burnt to the restore task. The later half depends on the earlier: dumps and names are in volume
// order, and the second disc stays in the drive for the restore page to read.
TEST_F(BackupPages, ABackupSpansTwoDiscsAtTheChosenSpeedAndComesBackByteForByte)
{
    if (const QString missing = imagetest::MissingTools({"bsdtar"}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::CdR);
    const QString root = WriteTree();
    testing_support::TCommandRecorder recorder;
    MakeWindow();
    TFormWizard* w = Open(&TMainForm::BtnStartHolvane);
    ASSERT_TRUE(w);
    ASSERT_TRUE(dynamic_cast<TFormHolvane*>(w->DockForm));
    TFormHolvane& page = Page();
    EXPECT_EQ(w->LabelCategory1->text(), QStringLiteral("Резервное копирование данных"));
    EXPECT_EQ(w->LabelStepCurrent->text(), QStringLiteral("1"));

    // Next without files stays with the files.
    Next();
    EXPECT_EQ(page.InnerIndex(), TFormHolvane::TabFiles);
    EXPECT_TRUE(Messages().contains(QStringLiteral("Для продолжения добавьте файлы для резервного копирования.")));

    Drop({root});
    EXPECT_EQ(page.FileList.Count(), 1);
    SaveScreenshot(*form, QStringLiteral("backup-files"));

    Next();
    ASSERT_EQ(page.InnerIndex(), TFormHolvane::TabSheetInterval);
    EXPECT_EQ(w->LabelStepCurrent->text(), QStringLiteral("2"));
    page.CheckBoxOnceHolvane->setChecked(true);
    page.Schedule->RB1->setChecked(true);
    page.Schedule->SpinEdit1->setValue(3);
    SaveScreenshot(*form, QStringLiteral("backup-schedule"));

    Next();
    ASSERT_EQ(page.InnerIndex(), TFormHolvane::TabSelectDrive);
    // The volume limit is settled by the time this sheet shows. The tests therefore lower FMaxSize
    // only after reaching it: a value set earlier could be replaced on the way here.
    EXPECT_EQ(page.Archive->FMaxSize, 720000000);
    EXPECT_TRUE(page.DiskInfoLbl->text().startsWith(QStringLiteral("Диск готов к записи.")))
        << page.DiskInfoLbl->text().toStdString();
    EXPECT_TRUE(w->ButtonNext->isEnabled());
    ASSERT_GE(page.SpeedCB.Count(), 2);
    EXPECT_EQ(page.SpeedCB.Text(0), QStringLiteral("Max"));
    // The slowest speed, so that it differs from what the drive runs at by itself.
    page.SpeedCB.SetItemIndex(page.SpeedCB.Count() - 1);
    // Turns the chosen text into the number the drive is sent: the text gives a factor, and the
    // unit for CD media makes it the 16-bit value that the command log is compared with below.
    const quint16 chosen = PreBurnerUnit::SpeedRequest(PreBurnerUnit::SpeedFactorFromText(page.SpeedCB.SelectedText()),
                                                       PreBurnerUnit::SpeedUnitOfMedium(mtCDR));
    SaveScreenshot(*form, QStringLiteral("backup-drive"));
    // Two volumes: the first closes once 150,000 bytes are passed.
    page.Archive->FMaxSize = 150000;
    page.Archive->SetPackThreads(1);

    // The first disc is ejected after its burn: the prompt asks for the next.
    QStringList dumps;
    QStringList reasons;
    modals.Add([&](QDialog& Form) {
        auto* prompt = qobject_cast<TFormInsertnNewDataDisk*>(&Form);
        EXPECT_TRUE(prompt);
        if (!prompt)
            return int(ModalResult::mrCancel);
        reasons << prompt->LabelMSG->text();
        SaveScreenshot(Form, QStringLiteral("backup-insert-disc"));
        // The finished disc has to be dumped now: RemoveMedium takes it out of the drive, and only
        // the second disc is still there when the task is done.
        dumps << Dump(drive);
        // The user swaps the disc in the open tray and answers; the tray closes by itself.
        drive.RemoveMedium();
        // The next disc is a blank CD-RW, although the backup began on CD-R. Being blank, it
        // brings no rewrite question, so modals.shown must list just the one prompt.
        EXPECT_TRUE(drive.InsertBlank(MediumKind::CdRw));
        return int(ModalResult::mrOk);
    });
    // Anything unexpected ends the backup rather than asking again.
    prompt.defaultAnswer = ModalResult::mrYes;
    Next();
    // The wait only EXPECTs, so on a timeout the ASSERT after it still runs and prints the
    // messages the wizard gave.
    EXPECT_TRUE(testing_support::WaitFor([&] { return page.InnerIndex() == TFormHolvane::TabDone; }));
    ASSERT_EQ(page.InnerIndex(), TFormHolvane::TabDone) << Messages().join(QStringLiteral(" | ")).toStdString();
    dumps << Dump(drive);
    EXPECT_EQ(modals.shown, QStringList({QStringLiteral("FormInsertnNewDataDisk")}));
    EXPECT_EQ(reasons, QStringList({QStringLiteral("Диск не готов к записи.")}));
    EXPECT_EQ(w->ButtonCancel->text(), QStringLiteral("Готово"));
    EXPECT_FALSE(w->ButtonNext->isEnabled());
    EXPECT_EQ(page.BakcupProgress->value(), 100);
    EXPECT_TRUE(page.Archive->UnburnedVolumes().isEmpty());
    // A finished backup stores its date; the failed burn in the next test must not move it past
    // LongAgo.
    EXPECT_TRUE(ReadLastBackDate() > LongAgo());
    EXPECT_TRUE(ReadBackDate());
    SaveScreenshot(*form, QStringLiteral("backup-done"));

    // Every write ran at the speed chosen, on both discs.
    // (Whichever handle sent it, the drive writes at the last speed set.)
    const auto log = recorder.Commands();
    int writes = 0;
    quint16 speedNow = 0;
    // Walks the log in order and keeps the last speed set, so each write is compared with the
    // speed in force at that moment. SET CD SPEED carries the write speed big-endian in bytes 4
    // and 5 of its command block. A write before any speed command is compared with 0 and fails.
    for (const auto& c : log) {
        if (c.Op == MmcOp::SetCdSpeed)
            speedNow = qFromBigEndian<quint16>(c.Cdb + 4);
        if (c.Op == MmcOp::Write10) {
            ++writes;
            EXPECT_EQ(speedNow, chosen) << "write at " << c.Lba();
        }
    }
    // Without a single recorded write the loop would check nothing and still pass.
    EXPECT_GT(writes, 0);

    // Each disc holds one volume; both restore the tree into another folder.
    ASSERT_EQ(dumps.size(), 2);
    testing_support::TempFolder volumes;
    QStringList names;
    for (int i = 0; i < dumps.size(); ++i) {
        // Each dump is unpacked into its own folder, disc0 and disc1. The tree must have exactly
        // one entry, so firstKey is the volume's file name and first its bytes. They are saved
        // under the same name, because the restore is given these files later.
        const burntest::Tree disc = burntest::ExtractWithBsdtar(dumps[i], out.File(QStringLiteral("disc%1").arg(i)));
        ASSERT_EQ(disc.size(), 1) << i;
        const QString name = disc.firstKey();
        EXPECT_TRUE(name.endsWith(QStringLiteral(".Holvane"))) << name.toStdString();
        names << name;
        QFile f(volumes.File(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(disc.first());
    }
    EXPECT_TRUE(names[1].contains(QStringLiteral(".p_2."))) << names[1].toStdString();

    // The restore page reads the disc still in the drive (the last volume,
    // with the index) and asks for the first volume as a file.
    W().ButtonCancel->click();
    ASSERT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard() || !hosting->Wizard()->isVisible(); }));
    TFormWizard* r = Open(&TMainForm::BtnStartDataRestore);
    ASSERT_TRUE(r);
    auto* restore = dynamic_cast<TFormDataRestore*>(r->DockForm);
    ASSERT_TRUE(restore);
    EXPECT_TRUE(restore->RB_Drive->isChecked());
    SaveScreenshot(*form, QStringLiteral("restore-source"));
    // The last disc came out after its burn; the restore closes the tray to read it.
    Next();
    ASSERT_EQ(restore->InnerIndex(), TFormDataRestore::TabFiles)
        << Messages().join(QStringLiteral(" | ")).toStdString();
    // names[1] is the volume on the disc in the drive, so the page worked from the last volume and
    // not from the first.
    EXPECT_TRUE(restore->ArchivePath.endsWith(names[1])) << restore->ArchivePath.toStdString();
    EXPECT_TRUE(restore->ShowSteep2());
    SaveScreenshot(*form, QStringLiteral("restore-files"));
    Next();
    ASSERT_EQ(restore->InnerIndex(), TFormDataRestore::TabParams);
    testing_support::TempFolder target;
    // The answer is set before the click, since the button asks for the folder at once. Choosing a
    // folder must also switch the page from the original path to this one.
    prompt.AnswerFolder(target.Path());
    restore->sBitBtn2->click();
    EXPECT_TRUE(restore->RB_NotOriginalPath->isChecked());
    SaveScreenshot(*form, QStringLiteral("restore-params"));
    modals.shown.clear();
    // It asks for each volume it needs in turn: first the first, then the last again.
    for (const QString& answer : {volumes.File(names[0]), volumes.File(names[1])})
        modals.Add([answer](QDialog& Form) {
            auto* ask = qobject_cast<TFormOpenLastFile*>(&Form);
            EXPECT_TRUE(ask);
            if (!ask)
                return int(ModalResult::mrCancel);
            // ChooseFile takes the place of the file dialog, and BtnOpenClick then runs the
            // window's own handling of the chosen file. The answer is copied into both lambdas, as
            // the loop variable is gone by the time Next shows the window.
            ask->ChooseFile = [answer](QWidget*) { return answer; };
            ask->BtnOpenClick();
            return ModalResultOf(ask->result());
        });
    Next();
    EXPECT_TRUE(testing_support::WaitFor([&] { return restore->InnerIndex() == TFormDataRestore::TabDone; }));
    EXPECT_EQ(modals.shown.size(), 2);
    EXPECT_EQ(r->ButtonCancel->text(), QStringLiteral("Готово"));
    EXPECT_FALSE(r->ButtonNext->isEnabled());
    EXPECT_TRUE(restore->Archive->DamagedFiles().isEmpty());
    SaveScreenshot(*form, QStringLiteral("restore-done"));

    // Below the target the tree keeps its archived folders; every source file
    // comes back with its bytes, the zero-byte one and the empty folder too.
    const burntest::Tree restored = ReadTree(target.Path());
    const burntest::Tree expected = ReadTree(src.Path());
    QStringList got = restored.keys();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // The archived folders stand above the tree, so keys are compared by their end:
        // Данные/пустой.txt matches a restored path that ends in it. The bytes must agree too, and
        // for folders both sides hold the same folder mark.
        bool found = false;
        for (auto g = restored.cbegin(); g != restored.cend(); ++g)
            found |= g.key().endsWith(it.key()) && g.value() == it.value();
        EXPECT_TRUE(found) << it.key().toStdString() << " among " << got.join(QStringLiteral(", ")).toStdString();
    }
}

} // namespace

namespace {

// The first volume is burnt, the second fails. The task still reaches its last sheet, so arriving
// there proves nothing about success: the list of unburned volumes and the backup date tell the
// two outcomes apart.
TEST_F(BackupPages, AWriteErrorOnTheSecondDiscKeepsItsVolumeAndWithholdsTheBackupDate)
{
    auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::CdR);
    const QString root = WriteTree();
    MakeWindow();
    ASSERT_TRUE(Open(&TMainForm::BtnStartHolvane));
    TFormHolvane& page = Page();
    Drop({root});
    Next();
    Next();
    ASSERT_EQ(page.InnerIndex(), TFormHolvane::TabSelectDrive);
    page.Archive->FMaxSize = 150000;
    page.Archive->SetPackThreads(1);
    // The fault is armed inside the prompt, when the first volume is already on its disc, so it
    // can only hit the second burn. Armed before Next, it would meet the first disc's writes as
    // well.
    modals.Add([&](QDialog&) {
        drive.RemoveMedium();
        EXPECT_TRUE(drive.InsertBlank(MediumKind::CdR));
        vdrive::Fault f;
        f.opcode = MmcOp::Write10;
        f.sense = SenseCode{0x03, 0x0C, 0x00};
        f.after = 2;
        f.times = -1;
        EXPECT_TRUE(drive.AddFault(f));
        auto reader = TCdReader::Open(drive.DevicePath());
        EXPECT_TRUE(reader && reader->LoadMedium());
        return int(ModalResult::mrOk);
    });
    prompt.defaultAnswer = ModalResult::mrYes;
    Next();
    ASSERT_TRUE(testing_support::WaitFor([&] { return page.InnerIndex() == TFormHolvane::TabDone; }))
        << Messages().join(QStringLiteral(" | ")).toStdString();
    ASSERT_EQ(page.Archive->UnburnedVolumes().size(), 1);
    EXPECT_TRUE(page.Archive->UnburnedVolumes().first().endsWith(QStringLiteral(".p_2.Holvane")));
    // The volume has to be both listed and still on disk: the list alone could name data that is
    // gone.
    EXPECT_TRUE(QFileInfo::exists(page.Archive->UnburnedVolumes().first()));
    EXPECT_FALSE(ReadLastBackDate() > LongAgo());
}

// A rewritable disc another program closed with a session on it is erased
// before each volume's burn, as an open one is: the drive sheet says so and
// lets the backup start, the rewrite question comes first (once for each
// disc), the next-disc prompt takes such a disc too, and the two discs
// restore the tree. A closed write-once disc stays refused, on the drive
// sheet and at the prompt.
TEST_F(BackupPages, AClosedRewritableDiscIsWrittenOverAfterTheRewriteQuestionAndAClosedWriteOnceOneIsNot)
{
    if (!burntest::HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar are needed to make and read the discs";
    const QString willErase = QStringLiteral("Диск закрыт и содержит данные: перед записью он будет стёрт.");
    const QString notReady = QStringLiteral("Диск не готов к записи.");
    const QString ready = QStringLiteral("Диск готов к записи.");
    // Written decides how far a case goes: a refused disc ends it on the drive sheet, so those
    // rows have no use for Type and WriteOnce. The open DVD-RW differs from the closed one in the
    // text on the sheet, not in the rewrite question or the blanking.
    const struct {
        const char* What;
        MediumKind Kind;
        bool Closed;
        bool Written;
        const char* Type;
        // At the next-disc prompt a closed disc of this kind is offered
        // first, then a closed one of the first disc's kind.
        MediumKind WriteOnce;
    } cases[] = {
        {"closed DVD-RW", MediumKind::DvdRw, true, true, "DVDRWSR", MediumKind::DvdR},
        {"closed CD-RW", MediumKind::CdRw, true, true, "CDRW", MediumKind::CdR},
        {"open DVD-RW", MediumKind::DvdRw, false, true, "DVDRWSR", MediumKind::DvdPlusR},
        {"closed DVD-R", MediumKind::DvdR, true, false, "", MediumKind::None},
        {"closed DVD+R", MediumKind::DvdPlusR, true, false, "", MediumKind::None},
    };
    const vdrive::VirtualDrive drive = AddDrive(QStringLiteral("writer0"), MediumKind::None);
    // What the other program left on the discs: a volume of its own.
    src.Write(QStringLiteral("Старое/старый.txt"), "old");
    const QString oldIso = out.File(QStringLiteral("old.iso"));
    const imagetest::ProcessResult made =
        imagetest::RunTool(QStringLiteral("xorriso"),
                           {"-as", "mkisofs", "-quiet", "-J", "-o", oldIso, src.File(QStringLiteral("Старое"))});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const QByteArray oldVolume = testing_support::ReadAll(oldIso);
    // Puts in a disc that already carries the other program's session. The last check proves the
    // setup itself: a disc left open by mistake would let the closed cases pass without testing a
    // closed disc.
    const auto insertUsed = [&](MediumKind Kind, bool Closed) {
        drive.RemoveMedium();
        EXPECT_TRUE(drive.InsertBlank(Kind));
        EXPECT_FALSE(drive.AppendSession(oldVolume, Closed).has_value());
        EXPECT_EQ(drive.LoadMedium()->finalized, Closed);
    };
    const QString root = WriteTree();
    testing_support::TCommandRecorder recorder;
    MakeWindow();
    prompt.defaultAnswer = ModalResult::mrYes;

    for (const auto& k : cases) {
        SCOPED_TRACE(k.What);
        insertUsed(k.Kind, k.Closed);
        // The user closes the tray the last backup opened.
        const auto tray = TCdReader::Open(drive.DevicePath());
        ASSERT_TRUE(tray && tray->LoadMedium());
        // A refused case leaves the wizard open on the drive sheet, so the next one only changes
        // the disc; a written case closes the task at its end. Here the third row closes it, the
        // fourth opens it anew, and the fifth finds it open.
        if (!hosting->Wizard() || !hosting->Wizard()->isVisible()) {
            ASSERT_TRUE(Open(&TMainForm::BtnStartHolvane));
            Drop({root});
            Next();
            Next();
        }
        TFormHolvane& page = Page();
        ASSERT_EQ(page.InnerIndex(), TFormHolvane::TabSelectDrive);
        // Calls the timer's handler directly: a page still open from the previous case could
        // otherwise show the old disc until the timer fires.
        page.TimerUpdateInfoDiskTimer();
        // The text has one fact per line: state, type, size. value() gives an empty string for a
        // missing line, so a shorter text fails the comparison instead of reading past the list.
        const QStringList line = page.DiskInfoLbl->text().split(QLatin1Char('\n'));
        modals.shown.clear();
        if (!k.Written) {
            EXPECT_EQ(page.DiskInfoLbl->text(), notReady);
            EXPECT_FALSE(W().ButtonNext->isEnabled());
            EXPECT_FALSE(page.SpeedCB.Enabled());
            EXPECT_EQ(page.DiskMSG(), 0);
            continue;
        }
        EXPECT_EQ(line.value(0), k.Closed ? willErase : ready);
        EXPECT_EQ(line.value(1), QStringLiteral("Тип диска: ") + QLatin1String(k.Type));
        // The whole disc, not the end of the session that closed it.
        EXPECT_EQ(line.value(2), QStringLiteral("Общий объём диска: ") +
                                     FormatSizeText(qint64(vdrive::KindInfo(k.Kind).defaultCapacity) * 2048));
        ASSERT_TRUE(W().ButtonNext->isEnabled());
        EXPECT_TRUE(page.SpeedCB.Enabled());
        SaveScreenshot(*form, QStringLiteral("backup-drive-") +
                                  QString::fromLatin1(k.What).replace(QLatin1Char(' '), QLatin1Char('-')));
        page.Archive->FMaxSize = 150000;
        page.Archive->SetPackThreads(1);

        QStringList dumps;
        QStringList reasons;
        int prompts = 0;
        for (int i = 0; i < 8; ++i)
            modals.Add([&](QDialog& Form) {
                // One handler answers both windows, so it does not depend on the order they come
                // in; modals.shown checks that order afterwards. The prompt is known by its class,
                // and anything else is taken for the rewrite question and must have its button.
                if (auto* ask = qobject_cast<TFormInsertnNewDataDisk*>(&Form)) {
                    reasons << ask->LabelMSG->text();
                    // At the first prompt the finished disc is still in the drive and is dumped;
                    // at the second the drive holds the refused one. For the closed DVD-RW row,
                    // prompts becomes 1 and a closed DVD-R goes in, then 2 and a closed DVD-RW
                    // goes in.
                    if (prompts++ == 0)
                        dumps << Dump(drive);
                    // A closed write-once disc first, then a closed rewritable one.
                    insertUsed(prompts == 1 ? k.WriteOnce : k.Kind, true);
                    return int(ModalResult::mrOk);
                }
                auto* rewrite = Form.findChild<QPushButton*>(QStringLiteral("ButtonOK"));
                EXPECT_TRUE(rewrite && rewrite->text() == QStringLiteral("Перезаписать"));
                if (!rewrite)
                    return int(ModalResult::mrCancel);
                rewrite->click();
                return Form.result();
            });
        // The recorder keeps its log through all the cases, so the blanking commands are counted
        // from this position on.
        const auto before = recorder.Commands().size();
        Next();
        EXPECT_TRUE(testing_support::WaitFor([&] { return page.InnerIndex() == TFormHolvane::TabDone; }));
        ASSERT_EQ(page.InnerIndex(), TFormHolvane::TabDone) << Messages().join(QStringLiteral(" | ")).toStdString();
        dumps << Dump(drive);
        const QString rewrite = QStringLiteral("FormRewriteRequest");
        const QString insert = QStringLiteral("FormInsertnNewDataDisk");
        // The first disc brings the rewrite question, the second volume asks for a disc, the
        // write-once one is refused and the prompt returns, and the rewritable one brings the
        // rewrite question again.
        EXPECT_EQ(modals.shown, QStringList({rewrite, insert, insert, rewrite}));
        EXPECT_EQ(reasons, QStringList({notReady, notReady}));
        EXPECT_TRUE(page.Archive->UnburnedVolumes().isEmpty());
        const auto log = recorder.Commands();
        EXPECT_EQ(std::count_if(log.begin() + std::ptrdiff_t(before), log.end(),
                                [](const auto& c) { return c.Op == MmcOp::Blank; }),
                  2)
            << "each disc blanked before its volume";

        // Each disc holds its volume alone; the two give the tree back.
        ASSERT_EQ(dumps.size(), 2);
        testing_support::TempFolder volumes;
        archive_test::TestRestorePage restorePage;
        for (int i = 0; i < dumps.size(); ++i) {
            const burntest::Tree disc =
                burntest::ExtractWithBsdtar(dumps[i], out.File(QStringLiteral("%1 disc%2").arg(k.What).arg(i)));
            ASSERT_EQ(disc.size(), 1) << i;
            EXPECT_TRUE(disc.firstKey().endsWith(QStringLiteral(".Holvane"))) << disc.firstKey().toStdString();
            const QString volume = volumes.File(disc.firstKey());
            QFile f(volume);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(disc.first());
            // Volumes count from 1 and dumps from 0, so dumps[1] becomes volume 2. That is the
            // last volume, the one with the index, and the restore below starts from it.
            restorePage.volumes[i + 1] = volume;
        }
        testing_support::TempFolder target;
        // The archiver is used directly here, with restorePage standing where the wizard's page
        // would and holding the volumes. RestoreListUpdate reads the file list from the last
        // volume and has to succeed before the restore starts.
        TArchiver reader;
        reader.SetRestorePage(&restorePage);
        reader.RestorePathOriginal = false;
        reader.RestorePath = target.Path();
        ASSERT_TRUE(reader.RestoreListUpdate(restorePage.volumes[2]));
        reader.StartRestoreData(restorePage.volumes[2]);
        EXPECT_TRUE(reader.DamagedFiles().isEmpty());
        const burntest::Tree restored = ReadTree(target.Path());
        // Read from the backed-up folder and not from src as a whole, which also holds the other
        // program's file.
        const burntest::Tree expected = ReadTree(root);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            bool found = false;
            for (auto g = restored.cbegin(); g != restored.cend(); ++g)
                found |= g.key().endsWith(it.key()) && g.value() == it.value();
            EXPECT_TRUE(found) << it.key().toStdString();
        }
        W().ButtonCancel->click();
        ASSERT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard() || !hosting->Wizard()->isVisible(); }));
    }
}

TEST_F(BackupPages, TheDiscCountFollowsTheSizeAndTheSavedScheduleComesBack)
{
    AddDrive(QStringLiteral("writer0"), MediumKind::CdR);
    // Sparse: the size counts, no disc space is taken.
    QFile big(src.File(QStringLiteral("большой.bin")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // At 720,000,000 bytes for a CD volume, 1,500,000,000 bytes make 2.08 volumes, so 3 discs are
    // needed; a single DVD or BR disc holds it all.
    ASSERT_TRUE(big.resize(1500000000));
    big.close();
    MakeWindow();
    ASSERT_TRUE(Open(&TMainForm::BtnStartHolvane));
    TFormHolvane& page = Page();
    Drop({big.fileName()});
    EXPECT_EQ(page.CurrSizeDriveLbl->text(), QStringLiteral("Потребуется 3 CD диска"));
    const struct {
        int type;
        const char* text;
    } counts[] = {{1, "Потребуется 1 DVD диск"}, {3, "Потребуется 1 BR диск"}, {0, "Потребуется 3 CD диска"}};
    for (const auto& c : counts) {
        page.DiskTypes.SetItemIndex(c.type);
        EXPECT_EQ(page.CurrSizeDriveLbl->text(), QString::fromUtf8(c.text));
    }
    page.DiskTypes.SetItemIndex(1);

    Next();
    ASSERT_EQ(page.InnerIndex(), TFormHolvane::TabSheetInterval);
    page.CheckBoxOnceHolvane->setChecked(true);
    page.Schedule->RB4->setChecked(true);
    page.Schedule->SpinEdit4_1->setValue(15);
    page.Schedule->SpinEdit4_2->setValue(3);
    Next();
    ASSERT_EQ(page.InnerIndex(), TFormHolvane::TabSelectDrive);
    EXPECT_EQ(page.Archive->FMaxSize, MaxVolumeSizeForDiscType(1));

    // Leaving the task and opening it again shows what was saved.
    prompt.defaultAnswer = ModalResult::mrYes;
    // The task is left before anything is burnt, so the settings must have been saved without a
    // finished backup.
    W().ButtonCancel->click();
    ASSERT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard() || !hosting->Wizard()->isVisible(); }));
    ASSERT_TRUE(Open(&TMainForm::BtnStartHolvane));
    TFormHolvane& again = Page();
    EXPECT_TRUE(again.CheckBoxOnceHolvane->isChecked());
    EXPECT_TRUE(again.Schedule->RB4->isChecked());
    EXPECT_EQ(again.Schedule->SpinEdit4_1->value(), 15);
    EXPECT_EQ(again.Schedule->SpinEdit4_2->value(), 3);
    EXPECT_EQ(again.DiskTypes.ItemIndex(), 1);
    EXPECT_EQ(again.FileList.Count(), 1);
}

TEST_F(BackupPages, TheBackupProjectOpensTheBackupTaskWhicheverWroteIt)
{
    // The agent's "Запустить" starts Velmora on the backup project; the main
    // window opens it as any project given to it.
    AddDrive(QStringLiteral("writer0"), MediumKind::CdR);
    const QString root = WriteTree();
    const QString project = HolvaneProjectPath();
    MakeWindow();
    // Both writers leave the same settings at the same path, so one set of checks serves both;
    // only the expected number of files differs.
    const struct {
        const char* writer;
        // An ASSERT inside a lambda only leaves the lambda and does not stop the test by itself. A
        // writer that produced no project is caught by the file check after the call.
        std::function<void()> write;
        int files;
    } cases[] = {
        {"the schedule settings alone (no file list)",
         [&] {
             THolvaneLoader loader;
             // FDVal1 picks the kind of schedule and FDVal2 its values: 4 with "15;3" must come
             // back as RB4 checked, 15 in the first box and 3 in the second.
             loader.FDVal1 = 4;
             loader.FDVal2 = QStringLiteral("15;3");
             loader.FOnce = true;
             loader.FDiskType = 1;
             ASSERT_TRUE(loader.SaveSettingToFile(project));
         },
         0},
        {"the backup page",
         [&] {
             ASSERT_TRUE(Open(&TMainForm::BtnStartHolvane));
             Drop({root});
             Next();
             ASSERT_EQ(Page().InnerIndex(), TFormHolvane::TabSheetInterval);
             Page().CheckBoxOnceHolvane->setChecked(true);
             Page().Schedule->RB4->setChecked(true);
             Page().Schedule->SpinEdit4_1->setValue(15);
             Page().Schedule->SpinEdit4_2->setValue(3);
             Page().DiskTypes.SetItemIndex(1);
             Next();
             ASSERT_EQ(Page().InnerIndex(), TFormHolvane::TabSelectDrive);
             prompt.defaultAnswer = ModalResult::mrYes;
             W().ButtonCancel->click();
             // Waits until the wizard is gone, not just hidden, so that the wizard found after
             // OpenProject is surely the one it opened.
             ASSERT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        // A project left by the previous case must not pass for this one's.
        QFile::remove(project);
        c.write();
        ASSERT_TRUE(QFileInfo::exists(project));
        // Cleared so that the check for no messages covers the opening alone, not questions asked
        // while the project was being written.
        prompt.asked.clear();

        hosting->OpenProject(project);
        ASSERT_TRUE(hosting->Wizard());
        EXPECT_EQ(W().Mode(), 14);
        ASSERT_TRUE(dynamic_cast<TFormHolvane*>(W().DockForm));
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(W().LabelCategory1->text(), QStringLiteral("Резервное копирование данных"));
        EXPECT_EQ(Page().FileList.Count(), c.files);
        EXPECT_TRUE(Page().CheckBoxOnceHolvane->isChecked());
        EXPECT_TRUE(Page().Schedule->RB4->isChecked());
        EXPECT_EQ(Page().Schedule->SpinEdit4_1->value(), 15);
        EXPECT_EQ(Page().Schedule->SpinEdit4_2->value(), 3);
        EXPECT_EQ(Page().DiskTypes.ItemIndex(), 1);

        prompt.defaultAnswer = ModalResult::mrYes;
        W().ButtonCancel->click();
        ASSERT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));
    }
}

// A one-volume archive of drive-letter and this system's entries, opened from
// a file on the restore page.
class RestoreTree : public BackupPages {
public:
    // Takes the restore page as far as its file list and returns it, or nullptr when the page did
    // not open, which the caller has to check. The page belongs to the wizard and is not to be
    // deleted.
    TFormDataRestore* OpenArchive()
    {
        const QString volume = out.File(QStringLiteral("Backup 1-2-2026.Holvane"));
        // The entries hold pairs that are easily mixed up: a.txt is the end of ba.txt, Sub lies
        // under two parents, and A.txt and a.txt differ by case. Folder sizes checked later are
        // sums of these byte counts: 1, 3, 5, 7, 5 and 6.
        archive_test::WriteArchive(volume, {
                                               // 17 December 2026, 12:00.
                                               {QStringLiteral("C:\\Docs\\a.txt"), "a", true, 46373.5},
                                               {QStringLiteral("C:\\Docs\\ba.txt"), "bba"},
                                               {QStringLiteral("C:\\Docs\\Sub\\x.txt"), "xxxxx"},
                                               {QStringLiteral("C:\\Other\\Sub\\y.txt"), "yyyyyyy"},
                                               {QStringLiteral("\\home\\u\\A.txt"), "upper"},
                                               {QStringLiteral("\\home\\u\\a.txt"), "lower!"},
                                           });
        MakeWindow();
        TFormWizard* r = Open(&TMainForm::BtnStartDataRestore);
        auto* page = r ? dynamic_cast<TFormDataRestore*>(r->DockForm) : nullptr;
        if (!page)
            return nullptr;
        // The click asks for the file at once, so the answer is set first. Choosing a file has to
        // switch the source from the drive to the path.
        prompt.AnswerFile(volume);
        page->ISOSelectBtn->click();
        EXPECT_TRUE(page->RB_Path->isChecked());
        Next();
        EXPECT_EQ(page->InnerIndex(), TFormDataRestore::TabFiles)
            << Messages().join(QStringLiteral(" | ")).toStdString();
        return page;
    }

    // Index of a folder in FolderListEnables, the number that SelectNode and
    // ToggleTreeViewCheckBoxes take, or -1 when no folder has that path.
    static int Node(TFormDataRestore& Page, const QString& Path)
    {
        // The root has no path of its own: it is never looked up.
        for (size_t i = 1; i < Page.FolderListEnables.size(); ++i)
            if (Page.FolderListEnables[i].FullPath == Path)
                return int(i);
        return -1;
    }

    // The pointer leads into the archive's own list, so it is good only while that list stands;
    // the tests look the entry up again for each check. The comparison minds case, which keeps
    // A.txt and a.txt apart.
    static const TFileBack* Entry(TFormDataRestore& Page, const QString& Path)
    {
        for (const TFileBack& e : Page.Archive->RestoreList)
            if (e.FilePath == Path)
                return &e;
        return nullptr;
    }

    // Sees only the rows of the folder now shown, so SelectNode has to come first. Look a row up
    // again after another folder was shown instead of keeping the pointer.
    static QTreeWidgetItem* Row(TFormDataRestore& Page, const QString& Name)
    {
        for (int r = 0; r < Page.FilesLV->topLevelItemCount(); ++r)
            if (Page.FilesLV->topLevelItem(r)->text(0) == Name)
                return Page.FilesLV->topLevelItem(r);
        return nullptr;
    }
};

TEST_F(RestoreTree, FoldersAreNodesUnderTheirOwnParentsWithTheSizesOfTheirFiles)
{
    TFormDataRestore* page = OpenArchive();
    ASSERT_TRUE(page);
    // Root, "C:", Docs, Docs\Sub, Other, Other\Sub, "/" and home, home\u.
    EXPECT_EQ(page->FolderListEnables.size(), 9u);
    const int root = 0;
    const int c = Node(*page, QStringLiteral("C:"));
    const int slash = Node(*page, QString());
    ASSERT_GE(c, 0);
    EXPECT_EQ(page->TreeViewFiles->topLevelItem(0)->text(0), QStringLiteral("Мой компьютер"));
    EXPECT_EQ(page->FolderListEnables[size_t(c)].Parent, root);
    // The drive node of this system's entries reads "/".
    bool slashShown = false;
    for (int i = 0; i < page->TreeViewFiles->topLevelItem(0)->childCount(); ++i)
        slashShown |= page->TreeViewFiles->topLevelItem(0)->child(i)->text(0) == QStringLiteral("/");
    EXPECT_TRUE(slashShown);
    EXPECT_NE(slash, root);

    // Sizes include the subfolders: C:\Docs is 1 + 3 for its own files and 5 for Sub, 9 in all,
    // and C: adds the 7 under Other to make 16. A null parent means that the parent is not checked
    // in this loop.
    const struct {
        const char* path;
        const char* parent;
        qint64 size;
    } folders[] = {
        {"C:\\Docs", "C:", 1 + 3 + 5},  {"C:\\Docs\\Sub", "C:\\Docs", 5}, {"C:\\Other\\Sub", "C:\\Other", 7},
        {"C:", nullptr, 1 + 3 + 5 + 7}, {"\\home\\u", "\\home", 5 + 6},
    };
    for (const auto& f : folders) {
        SCOPED_TRACE(f.path);
        const int n = Node(*page, QString::fromUtf8(f.path));
        ASSERT_GE(n, 0);
        EXPECT_EQ(page->FolderListEnables[size_t(n)].Size, f.size);
        if (f.parent) {
            EXPECT_EQ(page->FolderListEnables[size_t(n)].Parent, Node(*page, QString::fromUtf8(f.parent)));
        }
    }
}

// Ticks show in three places that must agree: the folder nodes, the archive's entries and the rows
// of the list. The steps build on each other, each starting from the ticks the one before it left,
// so their order matters.
TEST_F(RestoreTree, TicksFollowTheFoldersAndTheRowsOfTheList)
{
    TFormDataRestore* page = OpenArchive();
    ASSERT_TRUE(page);
    const int c = Node(*page, QStringLiteral("C:"));
    const int docs = Node(*page, QStringLiteral("C:\\Docs"));
    const int sub = Node(*page, QStringLiteral("C:\\Docs\\Sub"));
    const int home = Node(*page, QStringLiteral("\\home\\u"));

    // Unticking the drive unticks every folder and file below it; ticking it again ticks them.
    page->ToggleTreeViewCheckBoxes(c);
    for (const char* p : {"C:\\Docs\\a.txt", "C:\\Docs\\Sub\\x.txt", "C:\\Other\\Sub\\y.txt"})
        EXPECT_FALSE(Entry(*page, QString::fromUtf8(p))->Restore) << p;
    EXPECT_FALSE(page->FolderListEnables[size_t(sub)].Cheked);
    // This file lies under the other drive node, so unticking C: must not reach it.
    EXPECT_TRUE(Entry(*page, QStringLiteral("\\home\\u\\a.txt"))->Restore);
    page->ToggleTreeViewCheckBoxes(c);
    for (const char* p : {"C:\\Docs\\a.txt", "C:\\Docs\\Sub\\x.txt", "C:\\Other\\Sub\\y.txt"})
        EXPECT_TRUE(Entry(*page, QString::fromUtf8(p))->Restore) << p;

    // The row a.txt is one file: ba.txt keeps its tick.
    page->SelectNode(docs);
    ASSERT_TRUE(Row(*page, QStringLiteral("a.txt")));
    // Setting the state from code reports a changed item just as a click on the box does, so the
    // page reacts to it.
    Row(*page, QStringLiteral("a.txt"))->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(Entry(*page, QStringLiteral("C:\\Docs\\a.txt"))->Restore);
    // "a.txt" is also how "ba.txt" ends, so matching by the end of the path would untick both.
    EXPECT_TRUE(Entry(*page, QStringLiteral("C:\\Docs\\ba.txt"))->Restore);
    // A folder row ticks its whole folder.
    ASSERT_TRUE(Row(*page, QStringLiteral("Sub")));
    Row(*page, QStringLiteral("Sub"))->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(Entry(*page, QStringLiteral("C:\\Docs\\Sub\\x.txt"))->Restore);
    EXPECT_EQ(page->TreeViewFiles->currentItem()->text(0), QStringLiteral("Docs"));

    // This system's names differ by case: A.txt and a.txt are two rows.
    page->SelectNode(home);
    ASSERT_TRUE(Row(*page, QStringLiteral("A.txt")));
    ASSERT_TRUE(Row(*page, QStringLiteral("a.txt")));
    Row(*page, QStringLiteral("A.txt"))->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(Entry(*page, QStringLiteral("\\home\\u\\A.txt"))->Restore);
    EXPECT_TRUE(Entry(*page, QStringLiteral("\\home\\u\\a.txt"))->Restore);

    // Coming back to a ticked folder ticks its files again.
    page->SelectNode(docs);
    EXPECT_TRUE(Entry(*page, QStringLiteral("C:\\Docs\\a.txt"))->Restore);
    EXPECT_EQ(Row(*page, QStringLiteral("a.txt"))->checkState(0), Qt::Checked);
    SaveScreenshot(*form, QStringLiteral("restore-tree"));
}

// Meets three refusals, each of which must leave the page where it is, then restores a single
// file, so that one wrong tick shows in the result.
TEST_F(RestoreTree, TheRestoreTakesOnlyWhatIsTickedAndRefusesABadTarget)
{
    TFormDataRestore* page = OpenArchive();
    ASSERT_TRUE(page);
    // Nothing ticked: the files step stays.
    page->ToggleTreeViewCheckBoxes(0);
    Next();
    EXPECT_EQ(page->InnerIndex(), TFormDataRestore::TabFiles);
    EXPECT_EQ(Messages().last(),
              QStringLiteral("Для продолжения восстановления должны быть выбраны файлы/папки на восстановление"));
    page->ToggleTreeViewCheckBoxes(0);
    page->ToggleTreeViewCheckBoxes(Node(*page, QStringLiteral("C:")));
    page->SelectNode(Node(*page, QStringLiteral("\\home\\u")));
    Row(*page, QStringLiteral("A.txt"))->setCheckState(0, Qt::Unchecked);
    Next();
    ASSERT_EQ(page->InnerIndex(), TFormDataRestore::TabParams);
    // The two places to restore to, as the user reads them.
    EXPECT_EQ(page->RB_OriginalPath->text(), QStringLiteral("Восстанавливать по оригинальному пути"));
    EXPECT_EQ(page->RB_NotOriginalPath->text(), QStringLiteral("Восстанавливать по следующему пути"));
    SaveScreenshot(*form, QStringLiteral("restore-params"));

    // The first target is blanks only, so text that is merely not empty is not enough; the second
    // is a path that does not exist. Each has its own message.
    const struct {
        const char* target;
        const char* message;
    } refused[] = {
        {"   ", "Путь для восстановления файлов не может быть пустым"},
        {"/nowhere/at/all", "Путь для восстановления файлов не существует. Проверьте путь и попробуйте еще раз"},
    };
    page->RB_NotOriginalPath->setChecked(true);
    for (const auto& r : refused) {
        SCOPED_TRACE(r.target);
        page->EditNotOriginalPath->setText(QString::fromUtf8(r.target));
        Next();
        EXPECT_EQ(page->InnerIndex(), TFormDataRestore::TabParams);
        EXPECT_EQ(Messages().last(), QString::fromUtf8(r.message));
    }
    testing_support::TempFolder target;
    page->EditNotOriginalPath->setText(target.Path());
    Next();
    ASSERT_TRUE(testing_support::WaitFor([&] { return page->InnerIndex() == TFormDataRestore::TabDone; }));
    const burntest::Tree restored = ReadTree(target.Path());
    QStringList files;
    // Folders are left out and only the last part of the path is kept, so the place below the
    // target does not matter. The bytes are needed beside the name: C:\Docs\a.txt is called a.txt
    // too, but holds "a" and not "lower!".
    for (auto it = restored.cbegin(); it != restored.cend(); ++it)
        if (it.value() != "<dir>")
            files << QFileInfo(it.key()).fileName() + QLatin1Char('=') + QString::fromUtf8(it.value());
    EXPECT_EQ(files, QStringList({QStringLiteral("a.txt=lower!")}));
}

// A pressed CD holding a backup volume, read through the drive (it is not
// mounted): the page copies the volume into the per-user folder "Restore".
class RestoreFromDisc : public BackupPages {
public:
    // An ISO image whose root holds Volume under its own name.
    QString DiscOf(const QString& Volume)
    {
        // completeBaseName cuts only the last suffix. baseName would stop at the first dot and
        // give "Backup 1-2-2026.p_2.Holvane" and "Backup 1-2-2026.Holvane" the same image name, so
        // one volume would get the other's disc.
        const QString root = out.File(QStringLiteral("disc-") + QFileInfo(Volume).completeBaseName());
        const QString iso = root + QStringLiteral(".iso");
        // Several cases use the same volume, so its image is made once; a second QFile::copy would
        // fail on the file already there.
        if (QFileInfo::exists(iso))
            return iso;
        QDir().mkpath(root);
        EXPECT_TRUE(QFile::copy(Volume, root + QLatin1Char('/') + QFileInfo(Volume).fileName()));
        QProcess mk;
        mk.start(QStringLiteral("xorriso"), {"-as", "mkisofs", "-quiet", "-J", "-o", iso, root});
        mk.waitForFinished(-1);
        EXPECT_EQ(mk.exitCode(), 0) << mk.readAllStandardError().toStdString();
        return iso;
    }

    // Reads the folder anew on each call. A folder that does not exist gives an empty list too, so
    // both count as nothing left behind.
    static QStringList RestoreFolderContents()
    {
        const QDir folder(GetAppDataSubFolder(QStringLiteral("Restore")));
        return folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Answers yes to the question about leaving and waits until the wizard is gone. That answer
    // stays set, so each case puts the default back at its start. Does nothing when the task is
    // already closed.
    void CloseTask()
    {
        if (!hosting->Wizard())
            return;
        prompt.defaultAnswer = ModalResult::mrYes;
        W().ButtonCancel->click();
        EXPECT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));
    }
};

// Takes the restore through six endings and looks into the per-user folder along the way. The copy
// must be seen there while the file list is open, or finding the folder empty afterwards would
// prove nothing.
TEST_F(RestoreFromDisc, TheCopyOfTheDiscsVolumeIsGoneHoweverTheRestoreEnds)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty())
        GTEST_SKIP() << "xorriso is needed to make the discs";
    const QString last = out.File(QStringLiteral("Backup 1-2-2026.Holvane"));
    archive_test::WriteArchive(last,
                               {{QStringLiteral("C:\\Docs\\a.txt"), "a"}, {QStringLiteral("C:\\Docs\\b.txt"), "bb"}});
    // The same index on the second disc of a backup: its files are on the first.
    const QString second = out.File(QStringLiteral("Backup 1-2-2026.p_2.Holvane"));
    {
        HolvaneFormat::THeader header;
        header.ArchiveId = 4242;
        header.Volume = 2;
        header.Compressed = true;
        QByteArray bytes = testing_support::ReadAll(last);
        const QByteArray head = HolvaneFormat::EncodeHeader(header);
        // As many bytes are replaced as the new header has, so everything behind it, the index
        // included, keeps its offset.
        bytes.replace(0, head.size(), head);
        QFile f(second);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The first volume of a longer backup: its index is on a later disc.
    const QString first = out.File(QStringLiteral("Backup 2-2-2026.Holvane"));
    {
        QFile f(first);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(archive_test::VolumeBytes().Header(77, 1).I32(-2).bytes);
    }
    auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::None);
    MakeWindow();
    // Every question for a volume file is cancelled; the damaged list closed.
    QStringList asked;
    // These handlers serve the whole table, so asked lives outside the loop and is cleared for
    // each case. A question for a volume is noted by its text, another window by its class name,
    // such as TFormRestoreBagList for the damaged files.
    for (int i = 0; i < 10; ++i)
        modals.Add([&asked](QDialog& Form) {
            if (auto* ask = qobject_cast<TFormOpenLastFile*>(&Form))
                asked << ask->LabelMSG->text();
            else
                asked << QString::fromLatin1(Form.metaObject()->className());
            return int(ModalResult::mrCancel);
        });

    enum class Ending { Done, DamagedFiles, PartRequestCancelled, StoppedByTheUser, ClosedBeforeTheRestore, NoIndex };
    // The volume on the disc shapes the case: last has both index and files and needs nothing
    // more, second has the index but its files belong to volume 1, and first has no index, so the
    // page cannot list its contents.
    const struct {
        const char* what;
        Ending ending;
        QString volume; // on the disc
    } cases[] = {
        {"the restore is done", Ending::Done, last},
        {"a file cannot be restored (listed as damaged)", Ending::DamagedFiles, last},
        {"the request for the disc of another part is cancelled", Ending::PartRequestCancelled, second},
        {"the user stops the restore and closes the task", Ending::StoppedByTheUser, last},
        {"the task is closed before the restore", Ending::ClosedBeforeTheRestore, last},
        {"the disc holds no index and no last volume is chosen", Ending::NoIndex, first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.asked.clear();
        prompt.defaultAnswer = ModalResult::mrOk;
        asked.clear();
        drive.RemoveMedium();
        ASSERT_TRUE(drive.InsertImage(MediumKind::CdRom, DiscOf(c.volume)));
        TFormWizard* r = Open(&TMainForm::BtnStartDataRestore);
        ASSERT_TRUE(r);
        auto* page = dynamic_cast<TFormDataRestore*>(r->DockForm);
        ASSERT_TRUE(page);
        ASSERT_TRUE(page->RB_Drive->isChecked());

        Next();
        // The index is elsewhere and the question for the last volume is cancelled, so the page
        // stays on the source sheet. The copy must go at once, before the task is closed.
        if (c.ending == Ending::NoIndex) {
            EXPECT_EQ(asked, QStringList({QStringLiteral("Для продолжения, выберите последний файл данных")}))
                << "the volume was read from the disc";
            EXPECT_EQ(page->InnerIndex(), TFormDataRestore::TabSelectData);
            EXPECT_EQ(RestoreFolderContents(), QStringList());
            CloseTask();
            continue;
        }
        ASSERT_EQ(page->InnerIndex(), TFormDataRestore::TabFiles)
            << Messages().join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(RestoreFolderContents(), QStringList({QFileInfo(c.volume).fileName()})) << "read from its copy";
        if (c.ending == Ending::ClosedBeforeTheRestore) {
            CloseTask();
            EXPECT_EQ(RestoreFolderContents(), QStringList());
            continue;
        }
        Next();
        ASSERT_EQ(page->InnerIndex(), TFormDataRestore::TabParams);
        testing_support::TempFolder target;
        // Writing Docs/a.txt/x makes a folder named a.txt, exactly where C:\Docs\a.txt would be
        // restored, so that file cannot be created.
        if (c.ending == Ending::DamagedFiles)
            target.Write(QStringLiteral("Docs/a.txt/x"), "a folder where the file must go");
        page->RB_NotOriginalPath->setChecked(true);
        page->EditNotOriginalPath->setText(target.Path());
        // The click is queued with singleShot and not made in the signal itself, so it runs once
        // the restore handles events and stops a restore in progress. The connection has to be
        // made before Next, which switches the sheet.
        if (c.ending == Ending::StoppedByTheUser)
            // The first moment the restore lets events through.
            QObject::connect(page->PageControl, &QStackedWidget::currentChanged, page, [&](int Sheet) {
                if (Sheet == TFormDataRestore::TabRestore)
                    QTimer::singleShot(0, [&] {
                        prompt.defaultAnswer = ModalResult::mrYes;
                        W().ButtonCancel->click();
                    });
            });
        Next();
        // The copy has to be gone as soon as the restore has ended, not just when the task is
        // closed; the check after CloseTask then confirms that it stays gone.
        EXPECT_EQ(RestoreFolderContents(), QStringList());
        switch (c.ending) {
        case Ending::StoppedByTheUser:
            EXPECT_TRUE(
                Messages().contains(QStringLiteral("Восстановление файлов не завершено! Хотите прервать и выйти?")))
                << Messages().join(QStringLiteral(" | ")).toStdString();
            // The wizard closes without CloseTask here and takes the page with it, so the case
            // must not go on to the checks below that use page.
            EXPECT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));
            EXPECT_FALSE(QFileInfo::exists(target.File(QStringLiteral("Docs/b.txt"))));
            EXPECT_EQ(RestoreFolderContents(), QStringList());
            continue;
        case Ending::Done:
            EXPECT_EQ(testing_support::ReadAll(target.File(QStringLiteral("Docs/b.txt"))), QByteArray("bb"));
            EXPECT_TRUE(asked.isEmpty());
            break;
        case Ending::DamagedFiles:
            EXPECT_EQ(asked, QStringList({QStringLiteral("TFormRestoreBagList")}));
            break;
        case Ending::PartRequestCancelled:
            // The disc has the index as volume 2 while the files belong to volume 1, which is why
            // part 1 is asked for.
            EXPECT_EQ(asked, QStringList({QStringLiteral("Для продолжения укажите часть номер 1")}));
            break;
        // The two remaining endings have left the loop body before the restore and do not get
        // here.
        default:
            break;
        }
        ASSERT_TRUE(testing_support::WaitFor([&] { return page->InnerIndex() == TFormDataRestore::TabDone; }));
        CloseTask();
        EXPECT_EQ(RestoreFolderContents(), QStringList());
    }
}

// Neither source has anything to offer, and Next must keep the page on its first sheet. The two
// messages differ, so the second check cannot be met by the message of the first.
TEST_F(RestoreTree, NoFileOrNoBackupOnTheDriveStaysWithAMessage)
{
    AddDrive(QStringLiteral("writer0"), MediumKind::None);
    MakeWindow();
    TFormWizard* r = Open(&TMainForm::BtnStartDataRestore);
    auto* page = dynamic_cast<TFormDataRestore*>(r->DockForm);
    ASSERT_TRUE(page);
    page->RB_Path->setChecked(true);
    page->EditHolvanePath->setText(out.File(QStringLiteral("missing.Holvane")));
    Next();
    EXPECT_EQ(page->InnerIndex(), TFormDataRestore::TabSelectData);
    EXPECT_EQ(Messages().last(), QStringLiteral("Не найден файл для восстановления."));
    // An empty drive holds no backup.
    page->RB_Drive->setChecked(true);
    Next();
    EXPECT_EQ(page->InnerIndex(), TFormDataRestore::TabSelectData);
    EXPECT_EQ(Messages().last(), QStringLiteral("В выбранном приводе файлов резервного копирования не найдено."));
}

// An exception thrown while a backup is read has to end as one message, with the waiting state
// undone. Opening a good file on the same page afterwards proves that it still works.
TEST_F(RestoreTree, ABackupThatFailsToReadSaysWhyAndThePageStaysUsable)
{
    const QString good = out.File(QStringLiteral("Backup 2-2-2026.Holvane"));
    archive_test::WriteArchive(good, {{QStringLiteral("C:\\Docs\\a.txt"), "a"}});
    // Without the closing tag the volume is not the last: the page asks for the last one,
    // and the window that asks fails.
    const QString part = out.File(QStringLiteral("Backup 2-2-2026.p_1.Holvane"));
    QFile::copy(good, part);
    {
        // Append keeps the copied bytes and adds four more behind the closing tag, so the tag no
        // longer ends the file. The original is left as it is for the last step.
        QFile f(part);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(4, '\0'));
    }
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void, while a handler has to give an int.
    modals.Add([](QDialog&) -> int { throw EFOpenError(QStringLiteral("Нет доступа к диску")); });
    MakeWindow();
    TFormWizard* r = Open(&TMainForm::BtnStartDataRestore);
    auto* page = r ? dynamic_cast<TFormDataRestore*>(r->DockForm) : nullptr;
    ASSERT_TRUE(page);
    page->RB_Path->setChecked(true);
    page->EditHolvanePath->setText(part);
    Next();
    EXPECT_EQ(page->InnerIndex(), TFormDataRestore::TabSelectData);
    // back() on an empty list is undefined, so this check has to stop the test.
    ASSERT_FALSE(prompt.asked.empty());
    EXPECT_EQ(prompt.asked.back().text,
              QStringLiteral("Не удалось прочитать файл резервного копирования:\nEFOpenError: Нет доступа к диску"));
    EXPECT_EQ(prompt.asked.back().flags, unsigned(MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONERROR));
    // Nothing is left waiting: the cursor and the wait panel are back, Next works.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(page->PanelWait->isVisible());
    EXPECT_TRUE(W().State.ButtonNext.Enabled());
    page->EditHolvanePath->setText(good);
    Next();
    EXPECT_EQ(page->InnerIndex(), TFormDataRestore::TabFiles) << Messages().join(QStringLiteral(" | ")).toStdString();
}

} // namespace
