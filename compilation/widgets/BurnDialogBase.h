#pragma once

// What the small modal dialogs of the burn road share: each button closes
// the dialog with its own result (done(code)), Esc presses the dialog's
// Cancel button, and closing the window gives 2 (Cancel).

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

class TBurnDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit TBurnDialogBase(QWidget* Parent = nullptr);

    // Closing the window (its close box, Alt+F4): result 2.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* Event) override;

    // The button Esc presses.
    void SetCancelButton(QPushButton* Button) { FCancelButton = Button; }
    // A button with its object name and caption that closes the dialog with Result.
    QPushButton* MakeButton(const QString& Name, const QString& Caption, int Result);
    // A heading in a larger bold font, and a plain text under it.
    static QLabel* MakeHeading(const QString& Name, const QString& Text);
    static QLabel* MakeText(const QString& Name, const QString& Text);

private:
    QPushButton* FCancelButton = nullptr;
};
