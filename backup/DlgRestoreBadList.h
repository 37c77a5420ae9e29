#pragma once

// Lists the restored files whose checksum did not match the archive.

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

class TFormRestoreBagList : public QDialog {
    Q_OBJECT
public:
    explicit TFormRestoreBagList(QWidget* parent = nullptr);

    QPlainTextEdit* Memo = nullptr;
    QPushButton* ButtonCancel = nullptr;

    // One path per line.
    void SetFiles(const QStringList& files);
};

// Shows the list modally.
void ShowRestoreBadListForm(QWidget* parent, const QStringList& files);
