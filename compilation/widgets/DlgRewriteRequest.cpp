/*
 * Lays out a heading, two lines of text and three answer buttons for a disc that already holds
 * data. The number handed to MakeButton with each caption is that answer's result, so the caller
 * tells the answers apart by number and never by caption.
 */
#include "compilation/widgets/DlgRewriteRequest.h"

#include "foundation/ZelLocalization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFormRewriteRequest::TFormRewriteRequest(QWidget* Parent) : TBurnDialogBase(Parent)
{
    setObjectName(QStringLiteral("FormRewriteRequest"));
    setWindowTitle(sProductName);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeHeading(QStringLiteral("LabelHeading"), QStringLiteral("Диск содержит данные")));
    layout->addWidget(
        MakeText(QStringLiteral("LabelHint1"), QStringLiteral("Выбранный диск содержит записанные данные.")));
    layout->addWidget(
        MakeText(QStringLiteral("LabelHint2"), QStringLiteral("Вы можете перезаписать или стереть его.")));
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    ButtonOK = MakeButton(QStringLiteral("ButtonOK"), QStringLiteral("Перезаписать"), 6);
    ButtonOK->setDefault(true);
    ButtonOKAll = MakeButton(QStringLiteral("ButtonOKAll"), QStringLiteral("Стереть диск"), 10);
    ButtonCancel = MakeButton(QStringLiteral("ButtonCancel"), QStringLiteral("Отменить запись"), 7);
    // Naming this button the cancel button makes Esc answer 7, the same as pressing it, and not
    // the 2 of a closed window.
    SetCancelButton(ButtonCancel);
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonOKAll);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
}
