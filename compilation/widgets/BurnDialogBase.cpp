/*
 * Ends modal dialogs with numbered results: a button made here passes its own code to done(), and
 * closing the window, which Qt routes through reject(), gives 2 instead of QDialog's usual 0. Esc
 * is handled before QDialog sees it and becomes a click on the cancel button.
 */
#include "compilation/widgets/BurnDialogBase.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

TBurnDialogBase::TBurnDialogBase(QWidget* Parent) : QDialog(Parent)
{
    setModal(true);
}

void TBurnDialogBase::reject()
{
    done(2);
}

void TBurnDialogBase::keyPressEvent(QKeyEvent* Event)
{
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        if (FCancelButton && FCancelButton->isEnabled())
            FCancelButton->click();
        // Accepted even when there is no enabled button to click, so Esc then does nothing instead
        // of closing the dialog.
        Event->accept();
        return;
    }
    QDialog::keyPressEvent(Event);
}

QPushButton* TBurnDialogBase::MakeButton(const QString& Name, const QString& Caption, int Result)
{
    auto* button = new QPushButton(Caption, this);
    button->setObjectName(Name);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, Result] { done(Result); });
    return button;
}

QLabel* TBurnDialogBase::MakeHeading(const QString& Name, const QString& Text)
{
    auto* label = new QLabel(Text);
    label->setObjectName(Name);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    label->setFont(font);
    return label;
}

QLabel* TBurnDialogBase::MakeText(const QString& Name, const QString& Text)
{
    auto* label = new QLabel(Text);
    label->setObjectName(Name);
    label->setWordWrap(true);
    return label;
}
