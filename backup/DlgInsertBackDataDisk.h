#pragma once

// Asks the user to put a disc into the drive before a write goes on: the
// backup page shows it before every volume's disc, the disc-copy dialog before
// the target disc. The caller creates it with itself as owner, sets the
// message when it knows why the disc in the drive does not do, shows it with
// ShowModalForm and frees it.

#include <QDialog>

class QLabel;
class QPushButton;

class TFormInsertnNewDataDisk : public QDialog {
    Q_OBJECT
public:
    explicit TFormInsertnNewDataDisk(QWidget* owner = nullptr);

    // The message under the heading; callers put the reason here.
    QLabel* LabelMSG = nullptr;
    // "Проверить": closes with modal result 1 (mrOk) so the caller tests the
    // drive again.
    QPushButton* BtnOpen = nullptr;
    // "Отмена": closes with modal result 2 (mrCancel), as closing the window does.
    QPushButton* ButtonCancel = nullptr;
};
