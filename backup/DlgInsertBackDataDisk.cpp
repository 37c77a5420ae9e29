/*
 * Builds a small dialog that asks for a disc and reports the answer purely as a modal result: it
 * does not look at the drive itself, so testing the disc and asking again are left to the caller.
 */
#include "backup/DlgInsertBackDataDisk.h"

#include "foundation/ZelLocalization.h"
#include "platform/Prompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFormInsertnNewDataDisk::TFormInsertnNewDataDisk(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormInsertnNewDataDisk"));
    setWindowTitle(sProductName);
    auto* title = new QLabel(QStringLiteral("Вставьте диск"), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);
    LabelMSG = new QLabel(QStringLiteral("Для продолжения записи вставьте диск в дисковод."), this);
    LabelMSG->setObjectName(QStringLiteral("LabelMSG"));
    LabelMSG->setWordWrap(true);
    // Wide enough that the longest reason a caller puts here stays on two lines.
    LabelMSG->setMinimumWidth(320);
    BtnOpen = new QPushButton(QStringLiteral("Проверить"), this);
    BtnOpen->setObjectName(QStringLiteral("BtnOpen"));
    BtnOpen->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOpen);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(LabelMSG);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // Pins the dialog to the layout's size hint, so the user can't resize it and it refits itself
    // when a caller puts a longer reason into LabelMSG.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(BtnOpen, &QPushButton::clicked, this, [this] { done(ModalResult::mrOk); });
    // Closes with 2, which is neither QDialog::Accepted (1) nor QDialog::Rejected (0), so the
    // result has to be compared with mrCancel.
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(ModalResult::mrCancel); });
}
