#pragma once

// The controls that edit a backup schedule, shared by the backup page's
// schedule sheet and the schedule settings dialog. The form that holds them
// owns the check box CheckBoxOnceHolvane ("scheduling on") and places it
// where it likes; the controls follow its state.

#include "backup/HolvaneProj.h"

#include <QString>
#include <QWidget>

#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QSpinBox;

class THolvaneScheduleControls : public QWidget {
    Q_OBJECT
public:
    // OnceBox is the form's CheckBoxOnceHolvane; it must outlive the controls.
    explicit THolvaneScheduleControls(QCheckBox* OnceBox, QWidget* parent = nullptr);

    // Shows a schedule: checks the kind's radio button and puts the values
    // into its controls (a weekday text only ticks days, never unticks them);
    // any other kind changes nothing. Then UpdateControlStatus.
    void SetControlEnables(int Val1, const QString& Val2);
    // A value control is enabled while its radio button is checked and
    // scheduling is on; the radio buttons while scheduling is on.
    void UpdateControlStatus();

    // The kind of the first checked radio button, RB1 to RB5; 0 when none is.
    int CheckedKind() const;
    // DVal2 for Kind from the value controls; empty for any other kind.
    QString ScheduleText(int Kind) const;

    QRadioButton* RB1 = nullptr;     // "По дням"
    QRadioButton* RB2 = nullptr;     // "По неделям"
    QRadioButton* RB3 = nullptr;     // "По дням недели"
    QRadioButton* RB4 = nullptr;     // "По месяцам"
    QRadioButton* RB5 = nullptr;     // "По дням месяца"
    QSpinBox* SpinEdit1 = nullptr;   // every N days, 1 to 366
    QSpinBox* SpinEdit2 = nullptr;   // every N weeks, 1 to 99
    QSpinBox* SpinEdit4_1 = nullptr; // day of the month, 1 to 31
    QSpinBox* SpinEdit4_2 = nullptr; // every M months, 1 to 99
    QCheckBox* Chbx_1_ponedelnik = nullptr;
    QCheckBox* Chbx_1_vtornik = nullptr;
    QCheckBox* Chbx_1_sreda = nullptr;
    QCheckBox* Chbx_1_chetverg = nullptr;
    QCheckBox* Chbx_1_pyatnica = nullptr;
    QCheckBox* Chbx_1_subbota = nullptr;
    QCheckBox* Chbx_1_voskresenie = nullptr;
    QComboBox* ComboBoxDayN = nullptr; // "первый" to "четвертый"
    QComboBox* ComboBoxDay = nullptr;  // "Понедельник" to "Воскресенье"

    // Monday first.
    std::array<QCheckBox*, 7> Weekdays() const;

private:
    void RB1Click();
    // The value controls and their labels, by kind 1 to 5.
    std::array<QList<QWidget*>, 5> FValueControls;
    std::array<QRadioButton*, 5> FButtons{};
    QCheckBox* FOnceBox;
    QButtonGroup* FGroup;
};
