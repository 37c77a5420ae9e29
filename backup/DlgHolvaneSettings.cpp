/*
 * Builds the schedule dialog in code and moves the backup schedule between its controls and the
 * project file. The constructor loads the project through HVL into DVal1, DVal2 and dVal and shows
 * it. BtnSaveClick takes the reverse path: it applies the scheduling switch, reads the controls
 * back into those fields, copies them into HVL and saves. HVL lives as long as the dialog, so the
 * save goes through the same loader object that read the file.
 */
#include "backup/DlgHolvaneSettings.h"

#include "backup/Compressor.h"
#include "backup/HolvaneScheduleControls.h"
#include "foundation/AppRegistry.h"
#include "foundation/ZelLocalization.h"
#include "platform/Prompt.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Followed by the file's path.
const QString sScheduleNotSaved = QStringLiteral("Не удалось сохранить расписание резервного копирования в файл ");

// The project's path; empty when the data folder cannot be made.
QString projectPath()
{
    try {
        return HolvaneProjectPath();
    } catch (const std::exception&) {
        // Save then says the schedule was not saved.
        LogSwallowed("TFormHolvaneSettings.projectPath");
        // An empty path makes the constructor skip loading, so the dialog opens with kind 0, an
        // empty schedule text and the box unchecked.
        return {};
    }
}

} // namespace

TFormHolvaneSettings::TFormHolvaneSettings(QWidget* Owner) : QDialog(Owner), HVL(std::make_unique<THolvaneLoader>())
{
    setObjectName(QStringLiteral("FormHolvaneSettings"));
    setWindowTitle(QStringLiteral("Настройки резервного копирования"));
    CheckBoxOnceHolvane = new QCheckBox(QStringLiteral("Установить расписание для резервного копирования"), this);
    CheckBoxOnceHolvane->setObjectName(QStringLiteral("CheckBoxOnceHolvane"));
    Schedule = new THolvaneScheduleControls(CheckBoxOnceHolvane, this);
    BtnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    BtnSave->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnSave);
    buttons->addWidget(BtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Schedule);
    layout->addSpacing(8);
    layout->addWidget(CheckBoxOnceHolvane);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // A fixed border: the dialog keeps the size its contents need.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Only a default: it is called no earlier than Save, so an owner can replace it once the
    // dialog is constructed.
    OnScheduleOn = &StartAgent;
    connect(BtnSave, &QPushButton::clicked, this, [this] { BtnSaveClick(); });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    bool once = false;
    const QString project = projectPath();
    if (!project.isEmpty() && QFileInfo::exists(project)) {
        HVL->FPrjName = project;
        HVL->LoadSettingFromFile(project);
        DVal1 = HVL->FDVal1;
        DVal2 = HVL->FDVal2;
        dVal = HVL->FDiskType;
        once = HVL->FOnce;
    }
    SetControlEnables(DVal1, DVal2);
    CheckBoxOnceHolvane->setChecked(once);
    UpdateControlStatus();
}

TFormHolvaneSettings::~TFormHolvaneSettings() = default;

void TFormHolvaneSettings::SetControlEnables(int Val1, const QString& Val2)
{
    Schedule->SetControlEnables(Val1, Val2);
}

void TFormHolvaneSettings::UpdateControlStatus()
{
    Schedule->UpdateControlStatus();
}

bool TFormHolvaneSettings::BtnSaveClick()
{
    // Read once, so the agent, BackDate and FOnce all get the same state.
    const bool on = CheckBoxOnceHolvane->isChecked();
    try {
        if (on) {
            if (OnScheduleOn)
                OnScheduleOn();
        } else {
            DeleteAgentAutoRun();
        }
    } catch (const std::exception&) {
        // The agent's start switch is best effort; the schedule is still saved below.
        LogSwallowed("TFormHolvaneSettings.BtnSaveClick");
    }
    // Stands outside the try block so that the switch is written even when starting the agent has
    // thrown.
    WriteBackDate(on);

    // With no kind checked, DVal1 keeps its earlier value: a loaded 2 stays 2. It must be settled
    // before the next statement, which asks for the text of that kind.
    if (const int kind = Schedule->CheckedKind(); kind != hskNone)
        DVal1 = kind;
    DVal2 = Schedule->ScheduleText(DVal1);

    // Asked for again, since the data folder may have become available since the dialog opened.
    const QString project = projectPath();
    HVL->FPrjName = project;
    HVL->FDVal1 = DVal1;
    HVL->FDVal2 = DVal2;
    HVL->FDiskType = dVal;
    HVL->FOnce = on;
    // The empty path is tested first, so SaveSettingToFile is never called with it; the message
    // then ends without a path.
    if (project.isEmpty() || !HVL->SaveSettingToFile(project)) {
        Prompt().MessageBox(sScheduleNotSaved + project, sProductName,
                            MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONERROR);
        // Returning before accept() is what keeps the dialog open for another try.
        return false;
    }
    accept();
    return true;
}

void ShowHolvaneSettings(QWidget* Owner)
{
    TFormHolvaneSettings form(Owner);
    form.exec();
}
