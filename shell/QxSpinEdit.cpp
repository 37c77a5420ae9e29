#include "shell/QxSpinEdit.h"

#include <QApplication>
#include <QLineEdit>
#include <QWheelEvent>

std::function<void()> TsQxSpinEdit::Beep = [] { QApplication::beep(); };

TsQxSpinEdit::TsQxSpinEdit(QWidget* AOwner) : QAbstractSpinBox(AOwner)
{
    // Leaving the edit is where the range is applied, not every keystroke.
    setKeyboardTracking(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

void TsQxSpinEdit::SetAddChar(const QString& Value)
{
    const QString suffix = Value == QStringLiteral(" ") ? QString() : Value;
    if (suffix == FAddChar)
        return;
    const int value = GetValue();
    FAddChar = suffix;
    WriteValue(value);
}

int TsQxSpinEdit::GetValue() const
{
    QString text = lineEdit()->text();
    if (text.isEmpty())
        return FMinValue;
    // The whole suffix goes, however long; any other trailing non-digit is
    // one stray character.
    if (!FAddChar.isEmpty() && text.endsWith(FAddChar))
        text.chop(FAddChar.size());
    else if (!text.back().isDigit() || text.back() > QLatin1Char('9'))
        text.chop(1);
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : FMinValue;
}

void TsQxSpinEdit::SetValue(int Value)
{
    if (Value != GetValue())
        WriteValue(CheckValue(Value));
}

int TsQxSpinEdit::CheckValue(int Value) const
{
    if (FMinValue == FMaxValue)
        return Value;
    if (Value < FMinValue)
        return FMinValue;
    if (Value > FMaxValue)
        return FMaxValue;
    return Value;
}

void TsQxSpinEdit::WriteValue(int Value)
{
    lineEdit()->setText(QString::number(Value) + FAddChar);
}

void TsQxSpinEdit::StepUp()
{
    if (isReadOnly()) {
        Beep();
        return;
    }
    if (OnUpClick)
        OnUpClick(this);
    else
        SetValue(GetValue() + FIncrement);
}

void TsQxSpinEdit::StepDown()
{
    if (isReadOnly()) {
        Beep();
        return;
    }
    if (OnDownClick)
        OnDownClick(this);
    else
        SetValue(GetValue() - FIncrement);
}

void TsQxSpinEdit::stepBy(int steps)
{
    for (; steps > 0; --steps)
        StepUp();
    for (; steps < 0; ++steps)
        StepDown();
}

QAbstractSpinBox::StepEnabled TsQxSpinEdit::stepEnabled() const
{
    // Both steps are always offered: a read-only edit answers them with a beep.
    return StepUpEnabled | StepDownEnabled;
}

QValidator::State TsQxSpinEdit::validate(QString& input, int&) const
{
    // A sign, digits and the suffix (or its beginning while it is typed).
    qsizetype i = 0;
    if (i < input.size() && input.at(i) == QLatin1Char('-'))
        ++i;
    while (i < input.size() && input.at(i) >= QLatin1Char('0') && input.at(i) <= QLatin1Char('9'))
        ++i;
    const QString rest = input.mid(i);
    if (rest.isEmpty() || (!FAddChar.isEmpty() && FAddChar.startsWith(rest)))
        return QValidator::Acceptable;
    return QValidator::Invalid;
}

void TsQxSpinEdit::wheelEvent(QWheelEvent* event)
{
    // A notch of 120 is one step; a smaller turn does nothing.
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0 && !isReadOnly())
        SetValue(GetValue() + notches * FIncrement);
    event->accept();
}

void TsQxSpinEdit::focusOutEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusOutEvent(event);
    const int value = GetValue();
    if (CheckValue(value) != value)
        WriteValue(CheckValue(value));
}
