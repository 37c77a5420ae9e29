#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The about box of the main window's help menu.
class TAboutQRT : public QDialog {
    Q_OBJECT
public:
    explicit TAboutQRT(QWidget* Owner);

    void SiteLabel1Click();
    void SiteLabel2Click();

    QLabel* ImageTop;
    QLabel* LabelDescription;
    QLabel* ProgrammLabel;
    QLabel* VersionLabel;
    QLabel* AuthorLabel;
    QLabel* SiteLabel1;
    QLabel* SiteLabel2;
    QPushButton* ButtonCancel;
};
