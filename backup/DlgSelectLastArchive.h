#pragma once

// Asks the user for a volume file of the backup being read: the last volume
// (it holds the index) or the part the restore needs next.

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

class TFormOpenLastFile : public QDialog {
    Q_OBJECT
public:
    explicit TFormOpenLastFile(QWidget* parent = nullptr);

    QLabel* LabelMSG = nullptr;
    QPushButton* BtnOpen = nullptr;
    QPushButton* ButtonCancel = nullptr;
    // The file chosen, once the form closed with OK.
    QString BackupFile;
    // The open-file dialog (any file, no filter); tests put their own in place.
    std::function<QString(QWidget* parent)> ChooseFile;

    // A chosen file closes the form with OK; without one it stays open.
    void BtnOpenClick();
};

// Shows the form modally with message; true and the file on OK.
bool SelectVolumeFileWithForm(QWidget* parent, const QString& message, QString& fileName);
