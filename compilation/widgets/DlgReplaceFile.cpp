/*
 * Builds the question asked when a copied file meets one with the same name. Each link closes the
 * dialog with its own result code, so the value from exec() is the answer: 6 replaces the file, 7
 * leaves the item out, 10 keeps both.
 */
#include "compilation/widgets/DlgReplaceFile.h"

#include "foundation/ZelLocalization.h"

#include <QCheckBox>
#include <QCommandLinkButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QCommandLinkButton* MakeLink(QDialog* Dialog, const QString& Name, const QString& Caption, const QString& Description,
                             int Result)
{
    auto* button = new QCommandLinkButton(Caption, Description, Dialog);
    button->setObjectName(Name);
    // Push buttons in a QDialog are auto-default, so without this Return could press a link the
    // user had not chosen.
    button->setAutoDefault(false);
    QObject::connect(button, &QCommandLinkButton::clicked, Dialog, [Dialog, Result] { Dialog->done(Result); });
    return button;
}

} // namespace

TFormReplaceFile::TFormReplaceFile(QWidget* Parent) : TBurnDialogBase(Parent)
{
    setObjectName(QStringLiteral("FormReplaceFile"));
    setWindowTitle(sProductName);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        MakeHeading(QStringLiteral("LabelHeading"), QStringLiteral("Файл с таким же именем уже существует")));
    layout->addWidget(MakeText(QStringLiteral("LabelQuestion"), QStringLiteral("Что вы хотите сделать?")));
    // Code that reads the answer depends on these result numbers, so a change here must be made
    // there too.
    ReplaceBtn = MakeLink(this, QStringLiteral("ReplaceBtn"), QStringLiteral("Копировать с заменой"),
                          QStringLiteral("Замещает файл, находившийся в конечной папке, копируемым файлом"), 6);
    NotCopyBtn = MakeLink(this, QStringLiteral("NotCopyBtn"), QStringLiteral("Не копировать"),
                          QStringLiteral("Никакие файлы не изменяются. Оставить этот файл в конечной папке"), 7);
    sButton2 = MakeLink(this, QStringLiteral("sButton2"), QStringLiteral("Копировать, но сохранить оба файла"),
                        QStringLiteral("Копируемый файл получит новое имя"), 10);
    layout->addWidget(ReplaceBtn);
    layout->addWidget(NotCopyBtn);
    layout->addWidget(sButton2);

    auto* bottom = new QHBoxLayout;
    // The tick has no effect inside the dialog; the caller reads it after exec() and applies it.
    ForAllCB = new QCheckBox(QStringLiteral("Сделать это для следующих действий"), this);
    ForAllCB->setObjectName(QStringLiteral("ForAllCB"));
    // "Отмена" skips this one item, like "Не копировать"; only closing the
    // window stops the whole add.
    ButtonCancel = MakeButton(QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"), 7);
    SetCancelButton(ButtonCancel);
    bottom->addWidget(ForAllCB, 1);
    bottom->addWidget(ButtonCancel);
    layout->addLayout(bottom);
}
