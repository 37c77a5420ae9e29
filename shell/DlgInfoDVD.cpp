/*
 * Puts a notice about copy-protected DVDs in front of the user and asks for consent before the
 * work goes on. The consent box drives the enabled state of the continue button, and that button
 * is the one control here that closes the dialog with mrOk. ShowInfoDVD runs the dialog modally
 * and reduces its result to a yes or no.
 */
#include "shell/DlgInfoDVD.h"

#include "platform/ModalForm.h"
#include "platform/Prompt.h"
#include "shell/ShellPictures.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFormInfoDVD::TFormInfoDVD(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("FormInfoDVD"));
    setWindowTitle(QStringLiteral("Открытие DVD"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    GroupInfo = new QGroupBox(QStringLiteral("Информация:"), this);
    GroupInfo->setObjectName(QStringLiteral("GroupInfo"));
    LabelInfo = new QLabel(GroupInfo);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    LabelInfo->setTextFormat(Qt::PlainText);
    LabelInfo->setWordWrap(true);
    LabelInfo->setText(QStringLiteral(
        "Программа \"Велмора\" не предназначена для работы с защищёнными от копирования DVD дисками.\n\n"
        "Согласно законодательству Российской Федерации, конвертация защищённых от копирования лицензионных DVD "
        "дисков запрещена. Вы можете свободно конвертировать только диски, которые не защищены от копирования."));
    ImageDVD = new QLabel(GroupInfo);
    ImageDVD->setObjectName(QStringLiteral("ImageDVD"));
    ImageDVD->setPixmap(ShellPictures::DvdNotice(80));
    ImageDVD->setAlignment(Qt::AlignTop);
    auto* info = new QHBoxLayout(GroupInfo);
    info->addWidget(ImageDVD);
    info->addWidget(LabelInfo, 1);

    CheckBoxYes =
        new QCheckBox(QStringLiteral("Я подтверждаю, что прочитал данное уведомление и согласен с ним"), this);
    CheckBoxYes->setObjectName(QStringLiteral("CheckBoxYes"));
    // Ticked before toggled is connected: CheckBoxYesClick uses ButtonOpen, which does not exist
    // yet at this point. The starting state still agrees, as a new button is enabled.
    CheckBoxYes->setChecked(true);
    connect(CheckBoxYes, &QCheckBox::toggled, this, &TFormInfoDVD::CheckBoxYesClick);

    ButtonOpen = new QPushButton(QStringLiteral("Продолжить"), this);
    ButtonOpen->setObjectName(QStringLiteral("ButtonOpen"));
    ButtonOpen->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(ButtonOpen, &QPushButton::clicked, this, [this] { done(ModalResult::mrOk); });
    // Esc and the close button in the title bar end in reject() too, so they count as a refusal
    // like this button.
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(ButtonOpen);
    bottom->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupInfo);
    layout->addWidget(CheckBoxYes);
    layout->addLayout(bottom);
    resize(540, 300);
}

void TFormInfoDVD::CheckBoxYesClick()
{
    // A disabled default button does not answer Enter either, so without the tick there is no way
    // to mrOk.
    ButtonOpen->setEnabled(CheckBoxYes->isChecked());
}

bool ShowInfoDVD(QWidget* Owner)
{
    TFormInfoDVD form(Owner);
    return ShowModalForm(form) == ModalResult::mrOk;
}
