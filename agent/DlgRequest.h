#pragma once

// The agent's question when a scheduled backup is due.

#include <QDialog>

class QLabel;
class QPushButton;

namespace DlgRequest {

// "Запустить" closes with mrYes, "Отмена" with mrCancel; "Параметры" shows
// the schedule settings and leaves the question open.
class TFormHolvaneRequest : public QDialog {
    Q_OBJECT
public:
    explicit TFormHolvaneRequest(QWidget* parent = nullptr);

    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
    QPushButton* BtnSetting = nullptr;

    void BtnSettingClick();
};

} // namespace DlgRequest
