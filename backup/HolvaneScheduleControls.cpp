/*
 * Translates a stored schedule, a kind number and a text, into radio buttons and value controls,
 * and back. Kinds 1 to 5 run in step through the button group id, the grid row and both arrays,
 * with kind - 1 as the row and index. SetControlEnables brings a schedule in; CheckedKind and
 * ScheduleText read it out from the widgets themselves, not from a saved copy. A change of a radio
 * button or of the scheduling box ends in UpdateControlStatus, which works out all enabled states
 * afresh.
 */
#include "backup/HolvaneScheduleControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

using namespace HolvaneSchedule;

namespace {

template <typename T> T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The lower bound of 1 matters when loading: setValue clamps, so a text that is no number arrives
// as 0 and shows as 1.
QSpinBox* spinEdit(const char* name, int maximum, QWidget* parent)
{
    auto* spin = named(new QSpinBox(parent), name);
    spin->setRange(1, maximum);
    spin->setValue(1);
    return spin;
}

// A list index from a stored number; one the list does not have selects the
// first item, as a part that is no number does.
int listIndex(const QComboBox* list, int index)
{
    return index >= 0 && index < list->count() ? index : 0;
}

} // namespace

THolvaneScheduleControls::THolvaneScheduleControls(QCheckBox* OnceBox, QWidget* parent)
    : QWidget(parent), FOnceBox(OnceBox), FGroup(new QButtonGroup(this))
{
    RB1 = named(new QRadioButton(QStringLiteral("По дням"), this), "RB1");
    RB2 = named(new QRadioButton(QStringLiteral("По неделям"), this), "RB2");
    RB3 = named(new QRadioButton(QStringLiteral("По дням недели"), this), "RB3");
    RB4 = named(new QRadioButton(QStringLiteral("По месяцам"), this), "RB4");
    RB5 = named(new QRadioButton(QStringLiteral("По дням месяца"), this), "RB5");
    FButtons = {RB1, RB2, RB3, RB4, RB5};
    for (int kind = 1; kind <= 5; ++kind)
        FGroup->addButton(FButtons[kind - 1], kind);

    SpinEdit1 = spinEdit("SpinEdit1", 366, this);
    SpinEdit2 = spinEdit("SpinEdit2", 99, this);
    SpinEdit4_1 = spinEdit("SpinEdit4_1", 31, this);
    SpinEdit4_2 = spinEdit("SpinEdit4_2", 99, this);
    Chbx_1_ponedelnik = named(new QCheckBox(QStringLiteral("Пн"), this), "Chbx_1_ponedelnik");
    Chbx_1_vtornik = named(new QCheckBox(QStringLiteral("Вт"), this), "Chbx_1_vtornik");
    Chbx_1_sreda = named(new QCheckBox(QStringLiteral("Ср"), this), "Chbx_1_sreda");
    Chbx_1_chetverg = named(new QCheckBox(QStringLiteral("Чт"), this), "Chbx_1_chetverg");
    Chbx_1_pyatnica = named(new QCheckBox(QStringLiteral("Пт"), this), "Chbx_1_pyatnica");
    Chbx_1_subbota = named(new QCheckBox(QStringLiteral("Сб"), this), "Chbx_1_subbota");
    Chbx_1_voskresenie = named(new QCheckBox(QStringLiteral("Вс"), this), "Chbx_1_voskresenie");
    ComboBoxDayN = named(new QComboBox(this), "ComboBoxDayN");
    // The item index is what gets stored, so the order is part of the format: inserting or moving
    // an item changes the meaning of saved schedules.
    ComboBoxDayN->addItems(
        {QStringLiteral("первый"), QStringLiteral("второй"), QStringLiteral("третий"), QStringLiteral("четвертый")});
    ComboBoxDay = named(new QComboBox(this), "ComboBoxDay");
    // Monday is index 0 here but digit "1" in the weekday text of kind 3: Friday is 4 in one and
    // "5" in the other.
    ComboBoxDay->addItems({QStringLiteral("Понедельник"), QStringLiteral("Вторник"), QStringLiteral("Среда"),
                           QStringLiteral("Четверг"), QStringLiteral("Пятница"), QStringLiteral("Суббота"),
                           QStringLiteral("Воскресенье")});

    // One row per kind: the radio button, then its value controls and labels.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(2, 1);
    // Besides placing the row, this records its controls in FValueControls; a control left out of
    // the list would not be enabled or disabled with its kind. Labels go in too, so they grey out
    // with the row.
    const auto row = [&](int kind, const QList<QWidget*>& controls) {
        auto* line = new QHBoxLayout;
        for (QWidget* control : controls)
            line->addWidget(control);
        line->addStretch();
        grid->addWidget(FButtons[kind - 1], kind - 1, 0);
        grid->addLayout(line, kind - 1, 1, 1, 2);
        FValueControls[kind - 1] = controls;
    };
    const auto label = [this](const QString& text) { return new QLabel(text, this); };
    row(hskDays, {label(QStringLiteral("Каждый:")), SpinEdit1, label(QStringLiteral("день"))});
    row(hskWeeks, {label(QStringLiteral("Каждую:")), SpinEdit2, label(QStringLiteral("неделю"))});
    QList<QWidget*> days;
    for (QCheckBox* day : Weekdays())
        days << day;
    row(hskWeekdays, days);
    row(hskMonths, {label(QStringLiteral("Каждый:")), SpinEdit4_1, label(QStringLiteral("числа")), SpinEdit4_2,
                    label(QStringLiteral("месяц"))});
    row(hskWeekdayOfMonth,
        {label(QStringLiteral("Каждый:")), ComboBoxDayN, ComboBoxDay, label(QStringLiteral("месяца"))});

    RB1->setChecked(true);
    // Switching kinds fires toggled twice, once for the button going off and once for the one
    // coming on. The slot ignores which one it was and reads the current state, so the last call
    // settles it.
    for (QRadioButton* button : FButtons)
        connect(button, &QRadioButton::toggled, this, &THolvaneScheduleControls::RB1Click);
    if (FOnceBox)
        connect(FOnceBox, &QCheckBox::toggled, this, &THolvaneScheduleControls::UpdateControlStatus);
    UpdateControlStatus();
}

std::array<QCheckBox*, 7> THolvaneScheduleControls::Weekdays() const
{
    return {Chbx_1_ponedelnik, Chbx_1_vtornik, Chbx_1_sreda,      Chbx_1_chetverg,
            Chbx_1_pyatnica,   Chbx_1_subbota, Chbx_1_voskresenie};
}

void THolvaneScheduleControls::RB1Click()
{
    UpdateControlStatus();
}

void THolvaneScheduleControls::SetControlEnables(int Val1, const QString& Val2)
{
    int first = 0;
    int second = 0;
    switch (Val1) {
    case hskDays:
        RB1->setChecked(true);
        SpinEdit1->setValue(Number(Val2));
        break;
    case hskWeeks:
        RB2->setChecked(true);
        SpinEdit2->setValue(Number(Val2));
        break;
    case hskWeekdays: {
        RB3->setChecked(true);
        const TWeekdays ticked = TextToWeekdays(Val2);
        const auto boxes = Weekdays();
        for (int day = 0; day < 7; ++day)
            if (ticked[day])
                boxes[day]->setChecked(true);
        break;
    }
    case hskMonths:
        RB4->setChecked(true);
        // "15;3" gives day 15 and every 3rd month. "40;0" is clamped to 31 and 1 by the spin
        // ranges.
        SplitPair(Val2, first, second);
        SpinEdit4_1->setValue(first);
        SpinEdit4_2->setValue(second);
        break;
    case hskWeekdayOfMonth:
        RB5->setChecked(true);
        SplitPair(Val2, first, second);
        // "2;5" selects the third Saturday. "4;5" has no fifth item to select and falls back to
        // the first Saturday.
        ComboBoxDayN->setCurrentIndex(listIndex(ComboBoxDayN, first));
        ComboBoxDay->setCurrentIndex(listIndex(ComboBoxDay, second));
        break;
    default:
        break;
    }
    UpdateControlStatus();
}

void THolvaneScheduleControls::UpdateControlStatus()
{
    // Without a scheduling box this is false, and everything stays disabled.
    const bool on = FOnceBox && FOnceBox->isChecked();
    for (int kind = 1; kind <= 5; ++kind) {
        QRadioButton* button = FButtons[kind - 1];
        button->setEnabled(on);
        for (QWidget* control : FValueControls[kind - 1])
            control->setEnabled(on && button->isChecked());
    }
}

// A disabled button keeps its check, so the kind is still reported while scheduling is off; the
// on/off state has to be read from the box.
int THolvaneScheduleControls::CheckedKind() const
{
    for (int kind = 1; kind <= 5; ++kind)
        if (FButtons[kind - 1]->isChecked())
            return kind;
    return hskNone;
}

// Kind need not be the checked one: the text comes from that kind's own controls, enabled or not.
QString THolvaneScheduleControls::ScheduleText(int Kind) const
{
    switch (Kind) {
    case hskDays:
        return QString::number(SpinEdit1->value());
    case hskWeeks:
        return QString::number(SpinEdit2->value());
    case hskWeekdays: {
        TWeekdays ticked{};
        const auto boxes = Weekdays();
        for (int day = 0; day < 7; ++day)
            ticked[day] = boxes[day]->isChecked();
        return WeekdaysToText(ticked);
    }
    case hskMonths:
        return JoinPair(SpinEdit4_1->value(), SpinEdit4_2->value());
    case hskWeekdayOfMonth:
        return JoinPair(ComboBoxDayN->currentIndex(), ComboBoxDay->currentIndex());
    default:
        return {};
    }
}
