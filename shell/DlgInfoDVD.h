#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

// The notice shown before a DVD is opened for ripping; the task goes on only
// when it closes with OK.
class TFormInfoDVD : public QDialog {
    Q_OBJECT
public:
    explicit TFormInfoDVD(QWidget* Owner);

    void CheckBoxYesClick();

    QGroupBox* GroupInfo;
    QLabel* LabelInfo;
    QLabel* ImageDVD;
    QCheckBox* CheckBoxYes;
    QPushButton* ButtonOpen;
    QPushButton* ButtonCancel;
};

// Shows the notice modally; true when the user went on.
bool ShowInfoDVD(QWidget* Owner);
