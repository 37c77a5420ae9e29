/*
 * Puts the question about a due backup on screen and turns the answer into a modal result. Two
 * buttons end the dialog through done(), and their result code is what exec() hands back to the
 * caller. The third opens the schedule settings as a modal child and leaves this dialog's own loop
 * running, so the user returns to the same question.
 */
#include "agent/DlgRequest.h"

#include "agent/Main.h"
#include "foundation/ZelLocalization.h"
#include "platform/Prompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace DlgRequest {

TFormHolvaneRequest::TFormHolvaneRequest(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormHolvaneRequest"));
    setWindowTitle(sProductName);
    auto* heading = new QLabel(QStringLiteral("Запустить резервное копирование?"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading->setFont(bold);
    auto* text = new QLabel(QStringLiteral("Вы настроили расписание для резервного копирования данных.\n"
                                           "Для начала резервного копирования нажмите кнопку \"Запустить\"."),
                            this);

    BtnOk = new QPushButton(QStringLiteral("Запустить"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnSetting = new QPushButton(QStringLiteral("Параметры"), this);
    BtnSetting->setObjectName(QStringLiteral("BtnSetting"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnSetting);
    buttons->addStretch();
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addSpacing(6);
    layout->addWidget(text);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    // Ties the window to the layout's size hint, so it fits the texts and cannot be resized by
    // hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // done() rather than accept(), because the caller compares the result with mrYes and takes
    // anything else as a refusal.
    connect(BtnOk, &QPushButton::clicked, this, [this] { done(ModalResult::mrYes); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(ModalResult::mrCancel); });
    connect(BtnSetting, &QPushButton::clicked, this, &TFormHolvaneRequest::BtnSettingClick);
}

void TFormHolvaneRequest::BtnSettingClick()
{
    Main::ShowAgentSettings(this);
}

} // namespace DlgRequest
