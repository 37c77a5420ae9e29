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
#include "compilation/PreBurnerUnit.h"
#include "engine/dbeCDReader.h"
#include "engine/tests/CommandLog.h"
#include "foundation/UserFolders.h"
#include "platform/MmcOpcodes.h"
#include "shell/tests/WizardTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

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

void SaveScreenshot(QWidget& Widget, const QString& Name)
{
    Widget.grab().save(ScreenshotFolder() + QLatin1Char('/') + Name + QStringLiteral(".png"));
}

// Relative path -> bytes of every file below Root; folders as "<dir>".
burntest::Tree ReadTree(const QString& Root)
{
    burntest::Tree tree;
    QDirIterator it(Root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(Root).relativeFilePath(path);
        tree.insert(rel, QFileInfo(path).isDir() ? QByteArray("<dir>") : testing_support::ReadAll(path));
    }
    return tree;
}

class BackupPages : public WizardRoad {
public:
    BackupPages() { RegisterBackupPages(); }
    ~BackupPages() override
    {
        hosting.reset();
        form.reset();
        UnregisterWizardPage(14);
        UnregisterWizardPage(15);
    }

    TFormHolvane& Page() { return *dynamic_cast<TFormHolvane*>(W().DockForm); }

    // A small tree with Cyrillic names, a zero-byte file and an empty folder;
    // the two larger files do not compress, so the volumes keep their size.
    QString WriteTree()
    {
        src.Write(QStringLiteral("Данные/Документы/отчёт за год.txt"), testing_support::PatternBytes(90000, 1));
        src.Write(QStringLiteral("Данные/Фото/снимок 1.bin"), testing_support::PatternBytes(120000, 2));
        src.Write(QStringLiteral("Данные/пустой.txt"), QByteArray());
        src.Write(QStringLiteral("Данные/Фото/заметка.txt"), QByteArray("съёмка в марте\n"));
        QDir().mkpath(src.File(QStringLiteral("Данные/Пустая папка")));
        return src.File(QStringLiteral("Данные"));
    }
};

TEST_F(BackupPages, ABackupSpansTwoDiscsAtTheChosenSpeedAndComesBackByteForByte)
{
    if (!burntest::HaveReaders())
        GTEST_SKIP() << "bsdtar is needed to read the discs back";
    auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::CdR);
    const QString root = WriteTree();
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
    EXPECT_EQ(page.Archive->FMaxSize, 720000000);
    EXPECT_TRUE(page.DiskInfoLbl->text().startsWith(QStringLiteral("Диск готов к записи.")))
        << page.DiskInfoLbl->text().toStdString();
    EXPECT_TRUE(w->ButtonNext->isEnabled());
    ASSERT_GE(page.SpeedCB.Count(), 2);
    EXPECT_EQ(page.SpeedCB.Text(0), QStringLiteral("Max"));
    // The slowest speed, so that it differs from what the drive runs at by itself.
    page.SpeedCB.SetItemIndex(page.SpeedCB.Count() - 1);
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
        dumps << Dump(drive);
        drive.RemoveMedium();
        EXPECT_TRUE(drive.InsertBlank(MediumKind::CdRw));
        // The user pushes the tray in.
        auto reader = TCdReader::Open(drive.DevicePath());
        EXPECT_TRUE(reader && reader->LoadMedium());
        return int(ModalResult::mrOk);
    });
    // Anything unexpected ends the backup rather than asking again.
    prompt.defaultAnswer = ModalResult::mrYes;
    Next();
    EXPECT_TRUE(testing_support::WaitFor([&] { return page.InnerIndex() == TFormHolvane::TabDone; }));
    ASSERT_EQ(page.InnerIndex(), TFormHolvane::TabDone) << Messages().join(QStringLiteral(" | ")).toStdString();
    dumps << Dump(drive);
    EXPECT_EQ(modals.shown, QStringList({QStringLiteral("FormInsertnNewDataDisk")}));
    EXPECT_EQ(reasons, QStringList({QStringLiteral("Диск не готов к записи.")}));
    EXPECT_EQ(w->ButtonCancel->text(), QStringLiteral("Готово"));
    EXPECT_FALSE(w->ButtonNext->isEnabled());
    EXPECT_EQ(page.BakcupProgress->value(), 100);
    EXPECT_TRUE(page.Archive->UnburnedVolumes().isEmpty());
    EXPECT_TRUE(ReadLastBackDate() > LongAgo());
    EXPECT_TRUE(ReadBackDate());
    SaveScreenshot(*form, QStringLiteral("backup-done"));

    // Every write ran at the speed chosen, on both discs.
    const auto log = drivelog::ReadCommandLog(
        QDir(GetAppDataSubFolder(QStringLiteral("BURNER_LOG"))).filePath(QStringLiteral("voduz_bcp.log")));
    int writes = 0;
    quint16 speedNow = 0;
    for (const auto& c : log) {
        if (c.Op == MmcOp::SetCdSpeed)
            speedNow = qFromBigEndian<quint16>(c.Cdb + 4);
        if (c.Op == MmcOp::Write10) {
            ++writes;
            EXPECT_EQ(speedNow, chosen) << "write at " << c.Lba();
        }
    }
    EXPECT_GT(writes, 0);

    // Each disc holds one volume; both restore the tree into another folder.
    ASSERT_EQ(dumps.size(), 2);
    testing_support::TempFolder volumes;
    QStringList names;
    for (int i = 0; i < dumps.size(); ++i) {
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
    // The last disc came out after its burn: the user pushes it back in.
    auto tray = TCdReader::Open(drive.DevicePath());
    ASSERT_TRUE(tray && tray->LoadMedium());
    Next();
    ASSERT_EQ(restore->InnerIndex(), TFormDataRestore::TabFiles)
        << Messages().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(restore->ArchivePath.endsWith(names[1])) << restore->ArchivePath.toStdString();
    EXPECT_TRUE(restore->ShowSteep2());
    SaveScreenshot(*form, QStringLiteral("restore-files"));
    Next();
    ASSERT_EQ(restore->InnerIndex(), TFormDataRestore::TabParams);
    testing_support::TempFolder target;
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
        bool found = false;
        for (auto g = restored.cbegin(); g != restored.cend(); ++g)
            found |= g.key().endsWith(it.key()) && g.value() == it.value();
        EXPECT_TRUE(found) << it.key().toStdString() << " among " << got.join(QStringLiteral(", ")).toStdString();
    }
}

} // namespace
