#pragma once

#include "platform/Application.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The error report: shown when an exception escaped an event handler, with
// the lines a user can copy and send to the product's support.
class TFormException : public QDialog {
    Q_OBJECT
public:
    explicit TFormException(QWidget* Owner);

    // Appends the report lines of the exception to MemoException. MainWindow
    // gives the client coordinates of the mouse position (null: screen
    // coordinates).
    void LoadException(const TApplication::TExceptionInfo& E, QWidget* MainWindow);

    void ButtonSupportClick();

    QLabel* ImageIcon;
    QLabel* LabelMsg;
    QPlainTextEdit* MemoException;
    QPushButton* ButtonSupport;
    QPushButton* ButtonCancel;
};
