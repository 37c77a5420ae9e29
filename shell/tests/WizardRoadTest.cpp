// The data tasks from the main window's button to the written disc or image:
// the files page, the burn parameters, progress and finish, with the disc
// read back by outside readers.
#include "WizardTestSupport.h"

#include "ShellTestSupport.h"
#include "foundation/ZelLocalization.h"
#include "shell/DlgSelectFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace wizardtest;
using vdrive::MediumKind;

namespace {

const QString sSuccess = QStringLiteral("Запись завершена успешно.");

TFormSelectFiles& FilesPage(TFormWizard& W)
{
    return *static_cast<TFormSelectFiles*>(W.DockForm);
}

// The top entries of the fixture folder, as a file manager drops them.
QStringList TopEntries(const QString& Folder)
{
    QStringList out;
    for (const QFileInfo& e : QDir(Folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        out << e.filePath();
    return out;
}

} // namespace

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
    EXPECT_EQ(w->EditDiskLabel->text().size(), 14);
    shell_testing::SaveScreenshot(*form, QStringLiteral("wizard-burn-params"));

    NextAndWaitForFinish();
    EXPECT_EQ(w->LabelCategoryHint1->text(), QStringLiteral("Запись диска завершена"));
    EXPECT_EQ(w->ButtonNext->text(), QStringLiteral("Готово"));
    EXPECT_TRUE(w->ButtonNext->isEnabled());
    EXPECT_FALSE(w->ButtonCancel->isEnabled());
    EXPECT_EQ(Messages().count(sSuccess), 1) << Messages().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(TrayOpened());
    shell_testing::SaveScreenshot(*form, QStringLiteral("wizard-finish"));

    const QString image = Dump(drive);
    EXPECT_EQ(burntest::ExtractWithXorriso(image, 0, out.File(QStringLiteral("x"))), tree);
    EXPECT_EQ(burntest::ExtractWithBsdtar(image, out.File(QStringLiteral("b"))), tree);
    EXPECT_EQ(JolietLabel(image), QStringLiteral("Мой архив 2026"));

    // "Готово" closes the task: the main page is back, the wizard goes later.
    Next();
    EXPECT_FALSE(form->PanelMain->isHidden());
    EXPECT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));
    EXPECT_EQ(PreInterface().ProjectType, -1);
}
