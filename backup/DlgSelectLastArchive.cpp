/*
 * Asks for a volume file through a form whose button opens a file picker, and hands the path back
 * only once a file was really picked.
 */
#include "backup/DlgSelectLastArchive.h"

#include "foundation/ZelLocalization.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFormOpenLastFile::TFormOpenLastFile(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(sProductName);
    auto* title = new QLabel(sSelectLastVolumeTitle, this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    LabelMSG = new QLabel(sSelectLastVolume, this);
    LabelMSG->setWordWrap(true);
    BtnOpen = new QPushButton(sSelectVolumeFileButton, this);
    BtnOpen->setDefault(true);
    ButtonCancel = new QPushButton(sSpareCancel, this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOpen);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(LabelMSG);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The default picker. BtnOpenClick looks the function up at each click, so a replacement set
    // after construction takes effect.
    ChooseFile = [](QWidget* owner) { return QFileDialog::getOpenFileName(owner); };
    connect(BtnOpen, &QPushButton::clicked, this, &TFormOpenLastFile::BtnOpenClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormOpenLastFile::BtnOpenClick()
{
    const QString chosen = ChooseFile ? ChooseFile(this) : QString();
    // Cancelling the picker gives an empty path, and so does an unset ChooseFile: the form stays
    // open for another try or for Cancel.
    if (chosen.isEmpty())
        return;
    BackupFile = chosen;
    accept();
}

// fileName is written only on OK; after a cancel it keeps the caller's value.
bool SelectVolumeFileWithForm(QWidget* parent, const QString& message, QString& fileName)
{
    TFormOpenLastFile form(parent);
    form.LabelMSG->setText(message);
    if (form.exec() != QDialog::Accepted)
        return false;
    fileName = form.BackupFile;
    return true;
}
