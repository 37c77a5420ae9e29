#pragma once

#include <QAbstractSpinBox>
#include <QString>

#include <functional>

// The integer spin edit with an optional suffix after the number ("50%",
// "7 дн."): a range, a step, and a value that is always read from the text.
class TsQxSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TsQxSpinEdit(QWidget* AOwner = nullptr);

    int Increment() const { return FIncrement; }
    void SetIncrement(int Value) { FIncrement = Value; }
    int MinValue() const { return FMinValue; }
    void SetMinValue(int Value) { FMinValue = Value; }
    int MaxValue() const { return FMaxValue; }
    void SetMaxValue(int Value) { FMaxValue = Value; }
    QString AddChar() const { return FAddChar; }
    void SetAddChar(const QString& Value);

    // MinValue for an empty text or one that holds no number.
    int GetValue() const;
    void SetValue(int Value);
    // Value kept within MinValue..MaxValue; unchanged when the two are equal
    // (no range).
    int CheckValue(int Value) const;

    // When set, the up and down steps call these and leave the value to them.
    std::function<void(TsQxSpinEdit* Sender)> OnUpClick;
    std::function<void(TsQxSpinEdit* Sender)> OnDownClick;

    // The step operations of the buttons and arrow keys.
    void StepUp();
    void StepDown();

    // How a read-only edit refuses a step (tests count it).
    static std::function<void()> Beep;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

protected:
    StepEnabled stepEnabled() const override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void WriteValue(int Value);

    QString FAddChar;
    int FMinValue = 0;
    int FMaxValue = 0;
    int FIncrement = 1;
};
