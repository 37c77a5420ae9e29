/*
 * Builds a read-only list of damaged files and a helper that fills it and keeps it on screen until
 * the user closes it; it only informs, so no result comes back.
 */
#include "backup/DlgRestoreBadList.h"

#include "foundation/ZelLocalization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormRestoreBagList::TFormRestoreBagList(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(sRestoreFromBackupTitle);
    auto* heading = new QLabel(sChecksumMismatchHeading, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* text = new QLabel(sSomeFilesMayBeDamaged + u'\n' + sChecksumMismatchFiles, this);
    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    // Long paths scroll sideways instead of wrapping.
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The layout fixes the form's size, so this minimum decides how much of the list is visible;
    // longer lists scroll.
    Memo->setMinimumSize(520, 220);
    ButtonCancel = new QPushButton(sClose, this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addWidget(Memo);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Replaces whatever was listed before. As plain text, a path with "<" or "&" shows exactly as it
// is.
void TFormRestoreBagList::SetFiles(const QStringList& files)
{
    Memo->setPlainText(files.join(u'\n'));
}

// exec() blocks until the form closes, so the form can live on the stack. An empty list still
// opens it.
void ShowRestoreBadListForm(QWidget* parent, const QStringList& files)
{
    TFormRestoreBagList form(parent);
    form.SetFiles(files);
    form.exec();
}
