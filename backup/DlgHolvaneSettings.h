#pragma once

// The backup schedule dialog "Настройки резервного копирования": shows the
// schedule of the backup project and, on Save, writes it back together with
// the scheduling switch that the agent obeys.

#include "backup/HolvaneProj.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QPushButton;
class THolvaneScheduleControls;

class TFormHolvaneSettings : public QDialog {
    Q_OBJECT
public:
    // Reads the backup project when there is one (FormCreate).
    explicit TFormHolvaneSettings(QWidget* Owner = nullptr);
    ~TFormHolvaneSettings() override;

    THolvaneScheduleControls* Schedule = nullptr;
    QCheckBox* CheckBoxOnceHolvane = nullptr;
    QPushButton* BtnSave = nullptr;
    QPushButton* BtnCancel = nullptr;

    void SetControlEnables(int Val1, const QString& Val2);
    void UpdateControlStatus();

    // Save: switches scheduling on (OnScheduleOn, BackDate 1) or off (the
    // agent's autostart entry removed, BackDate 0), then writes the schedule
    // into the backup project, keeping its file list, and closes with OK. A
    // project that cannot be written is reported and the dialog stays open.
    // True when saved.
    bool BtnSaveClick();

    // What switching scheduling on does besides writing BackDate: in the
    // program, start the agent. The agent itself puts its autostart entry back
    // instead: it already runs, and there is no agent below its own folder.
    std::function<void()> OnScheduleOn;

    int DVal1 = 0;
    QString DVal2;
    // The disc type read from the project, written back unchanged.
    int dVal = 0;

private:
    std::unique_ptr<THolvaneLoader> HVL;
};

// Shows the dialog modally over Owner and frees it (the main window's menu
// item "Настройки резервного копирования").
void ShowHolvaneSettings(QWidget* Owner);
