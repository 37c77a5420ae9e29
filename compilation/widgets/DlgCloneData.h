#pragma once

// The disc-copy dialog ("Копирование дисков"): a thin window over TCloneData,
// which makes every decision. The widgets follow its state after each call,
// and its three timers run the reader's watch, the write progress and the
// page changes.

#include "compilation/DlgCloneData.h"
#include "platform/ModalForm.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QWidget;

class TFormCloneData : public QDialog {
    Q_OBJECT
public:
    explicit TFormCloneData(QWidget* Parent = nullptr);
    ~TFormCloneData() override;

    TCloneData Data;

    // The timers' work, callable without waiting for them (tests).
    void TimerStartRecTimer();
    void TimerWriteTimer();
    void TimerChangePageTimer();
    void BtnNextClick();
    void BtnCancelClick();
    // The widgets show Data again and the timers follow its switches.
    void Sync();

    QStackedWidget* PageControlEraseSteeps;
    QWidget* TabSelectDevice;
    QWidget* TabProcess;
    QWidget* TabOK;
    QWidget* sTabSheet4;
    QComboBox* DeviceCB;
    QCheckBox* CheckBoxIgnoreReadErr;
    QComboBox* ComboBoxDataTo;
    QLabel* LabelSpeed;
    QComboBox* SpeedCB;
    QLabel* TempFilesLbl;
    QProgressBar* TempFilesProgress;
    QLabel* LabelP1;
    QLabel* LabelProgressWrite;
    QProgressBar* ProgressWrite;
    QLabel* LabelP2;
    QLabel* sLabel2;
    QLabel* LabelErrText;
    QPushButton* BtnCancel;
    QPushButton* BtnNext;
    QPushButton* BtnDriveOpenClose;
    QTimer* TimerChangePage;
    QTimer* TimerStartRec;
    QTimer* TimerWrite;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void reject() override;

private:
    bool FSyncing = false;
    bool FClosing = false;
};

// The insert-disc prompt of a copy within one drive: shown over Owner with
// Message, 1 when closed by its check button. Set at start by the part of
// the program that has the prompt.
using TInsertDiscPrompt = std::function<int(QWidget* Owner, const QString& Message)>;
void SetCloneInsertDiscPrompt(TInsertDiscPrompt Prompt);

// The prompt over a form that has the message label LabelMSG and the check
// button BtnOpen (the backup pages' insert-disc form): the copy words the
// message and calls the check "Продолжить".
template <class TPromptForm> TInsertDiscPrompt InsertDiscPromptOf()
{
    return [](QWidget* Owner, const QString& Message) {
        TPromptForm prompt(Owner);
        prompt.LabelMSG->setText(Message);
        prompt.BtnOpen->setText(QStringLiteral("Продолжить"));
        return ShowModalForm(prompt);
    };
}

// Opens the disc-copy dialog over Owner (modal) and frees it afterwards.
void ShowCloneDataDialog(QWidget* Owner);
