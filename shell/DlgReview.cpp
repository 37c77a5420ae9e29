/*
 * Decides whether a request for a review is due, shows it, and records the outcome. The schedule
 * lives in three registry values, so it carries over from one run to the next: the date of the
 * last prompt, a mark that the first prompt has been due, and the user's wish not to be asked
 * again. The dialog stores nothing itself; ShowReviewPrompt reads its check box once it has
 * closed.
 */
#include "shell/DlgReview.h"

#include "foundation/AppRegistry.h"
#include "foundation/VLTypes.h"
#include "foundation/ZelLocalization.h"
#include "platform/ModalForm.h"
#include "platform/Prompt.h"
#include "shell/ShellPictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFormReview::TFormReview(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("FormReview"));
    setWindowTitle(QStringLiteral("Оставьте ваш отзыв о программе"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    ImageReview = new QLabel(this);
    ImageReview->setObjectName(QStringLiteral("ImageReview"));
    ImageReview->setPixmap(ShellPictures::ReviewPicture(96));
    ImageReview->setAlignment(Qt::AlignCenter);

    LabelTitle = new QLabel(this);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    LabelTitle->setTextFormat(Qt::PlainText);
    LabelTitle->setText(QStringLiteral("Вам нравится %s?").replace(QStringLiteral("%s"), sProductName));
    LabelTitle->setAlignment(Qt::AlignCenter);
    QFont title = LabelTitle->font();
    title.setPixelSize(22);
    title.setBold(true);
    LabelTitle->setFont(title);

    LabelSubTitle = new QLabel(this);
    LabelSubTitle->setObjectName(QStringLiteral("LabelSubTitle"));
    LabelSubTitle->setTextFormat(Qt::PlainText);
    LabelSubTitle->setWordWrap(true);
    LabelSubTitle->setAlignment(Qt::AlignCenter);
    LabelSubTitle->setText(
        QStringLiteral("Помогите нам сделать программу ещё лучше, оставив свой отзыв или предложив новые функции."));

    ButtonReview1 = new QPushButton(QStringLiteral("Добавить отзыв"), this);
    ButtonReview1->setObjectName(QStringLiteral("ButtonReview1"));
    ButtonReview2 = new QPushButton(QStringLiteral("Предложить новую функцию"), this);
    ButtonReview2->setObjectName(QStringLiteral("ButtonReview2"));
    for (QPushButton* button : {ButtonReview1, ButtonReview2}) {
        button->setMinimumSize(200, 40);
        // One slot serves both buttons and does not ask which was pressed.
        connect(button, &QPushButton::clicked, this, &TFormReview::ButtonReviewClick);
    }
    ButtonReview1->setDefault(true);

    CheckBoxNoShow = new QCheckBox(QStringLiteral("Не показывать это окно"), this);
    CheckBoxNoShow->setObjectName(QStringLiteral("CheckBoxNoShow"));
    ButtonCancel = new QPushButton(sClose, this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonReview1);
    buttons->addWidget(ButtonReview2);
    buttons->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(CheckBoxNoShow);
    bottom->addStretch(1);
    bottom->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 14);
    layout->addWidget(ImageReview);
    layout->addSpacing(6);
    layout->addWidget(LabelTitle);
    layout->addWidget(LabelSubTitle);
    layout->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    layout->addLayout(bottom);
    setFixedSize(510, 370);
}

void TFormReview::ButtonReviewClick()
{
    ShellOpenFile(sUrlSupport);
    done(ModalResult::mrOk);
}

// Example: the first call, on day 0, only stores the date. On day 4 the answer is still false, on
// day 5 the prompt appears and the stored date moves to day 5, and the next one is due on day 20,
// because 20 - 5 reaches 15.
bool ShowReviewPrompt(const QDateTime& Now)
{
    bool shown = false;
    try {
        TRegistry registry;
        if (!OpenAppRegistryKey(&registry))
            return false;
        // Only the presence of the value counts, here and for ReviewShow5Days; what is stored in
        // it is not read.
        if (registry.ValueExists(QStringLiteral("ReviewNoShow")))
            return false;
        if (!registry.ValueExists(QStringLiteral("LastReviewDate"))) {
            // The first start sets the clock going.
            registry.WriteDateTime(QStringLiteral("LastReviewDate"), Now);
            return false;
        }
        const int days = DaysBetween(registry.ReadDateTime(QStringLiteral("LastReviewDate")), Now);
        if (!registry.ValueExists(QStringLiteral("ReviewShow5Days"))) {
            if (days < 5)
                return false;
            // Written before the dialog opens. If showing it fails, the mark stays while
            // LastReviewDate keeps its old value, so the next prompt comes 15 days after that old
            // date.
            registry.WriteBool(QStringLiteral("ReviewShow5Days"), true);
        } else if (days < 15) {
            return false;
        }

        // With no active window this is null, and the dialog opens without an owner.
        TFormReview form(QApplication::activeWindow());
        // The result is not looked at: however the user closes the prompt, the check box is
        // honoured and the wait starts again from Now.
        ShowModalForm(form);
        // Set before the registry writes, so a write that throws still leaves the answer true.
        shown = true;
        if (form.CheckBoxNoShow->isChecked())
            registry.WriteBool(QStringLiteral("ReviewNoShow"), true);
        registry.WriteDateTime(QStringLiteral("LastReviewDate"), Now);
    } catch (...) {
        // A broken value must not stop the start-up: the answer so far stands.
        LogSwallowed("ShowReviewPrompt");
    }
    return shown;
}
