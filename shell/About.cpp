/*
 * Builds the about dialog: a banner on top, then the description, product, version and rights
 * lines, two link-like labels and a close button. The constructor creates the widgets as children
 * of the dialog and then hands them to nested layouts. A plain QLabel has no clicked signal, so an
 * event filter on each link turns a mouse release into a call to the matching SiteLabel method,
 * which passes its address to ShellOpenQuoted.
 */
#include "shell/About.h"

#include "foundation/ZelAppUtils.h"
#include "foundation/ZelLocalization.h"
#include "shell/ShellPictures.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

#ifndef VELMORA_RIGHTS_NOTICE
// A build may define its own notice. It must be a string literal, because QStringLiteral below
// needs one at compile time.
#define VELMORA_RIGHTS_NOTICE "© Zel Software"
#endif

namespace {

// A label that reads and behaves as a web link.
QLabel* LinkLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setCursor(Qt::PointingHandCursor);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    // QLabel draws its text with the WindowText role, so changing that one colour is enough.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ShellPictures::kDarkBlue);
    label->setPalette(palette);
    return label;
}

// Runs action when the label is clicked with the left button.
class ClickFilter : public QObject {
public:
    // The parent owns the filter and deletes it. The action must not be empty, since calling an
    // empty std::function throws.
    ClickFilter(QObject* parent, std::function<void()> action) : QObject(parent), FAction(std::move(action)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            FAction();
            // Returning true ends handling here, so the label never sees the release; other events
            // take the default path.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FAction;
};

} // namespace

TAboutQRT::TAboutQRT(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("AboutQRT"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    ImageTop = new QLabel(this);
    ImageTop->setObjectName(QStringLiteral("ImageTop"));
    ImageTop->setPixmap(ShellPictures::AboutBanner(QSize(480, 90)));

    LabelDescription = new QLabel(this);
    LabelDescription->setObjectName(QStringLiteral("LabelDescription"));
    LabelDescription->setTextFormat(Qt::PlainText);
    // Word wrap stays off, so these line breaks alone set the width of the text block.
    LabelDescription->setText(QStringLiteral("Велмора - это невероятно простая и удобная программа для записи\n"
                                             "всех видов дисков, включая CD и DVD носители. С помощью нее можно\n"
                                             "с легкостью записать на диск любимые фильмы, музыку, цифровые\n"
                                             "фотографии и другую информацию, а также создать виртуальный образ\n"
                                             "диска или сделать его резервное копирование."));

    ProgrammLabel = new QLabel(sProductName, this);
    ProgrammLabel->setObjectName(QStringLiteral("ProgrammLabel"));
    QFont bold = ProgrammLabel->font();
    bold.setBold(true);
    ProgrammLabel->setFont(bold);
    VersionLabel = new QLabel(sVersionCaption + QStringLiteral(" ") + sVersionText, this);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    AuthorLabel = new QLabel(QStringLiteral(VELMORA_RIGHTS_NOTICE), this);
    AuthorLabel->setObjectName(QStringLiteral("AuthorLabel"));

    SiteLabel1 = LinkLabel(QStringLiteral("Сайт программы"), QStringLiteral("SiteLabel1"), this);
    SiteLabel2 = LinkLabel(QStringLiteral("Техническая поддержка"), QStringLiteral("SiteLabel2"), this);
    // Each filter is a child of its label, and the label of the dialog, so the captured this
    // outlives the widgets that use it.
    SiteLabel1->installEventFilter(new ClickFilter(SiteLabel1, [this] { SiteLabel1Click(); }));
    SiteLabel2->installEventFilter(new ClickFilter(SiteLabel2, [this] { SiteLabel2Click(); }));

    ButtonCancel = new QPushButton(sClose, this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setDefault(true);
    // Closes with the Rejected result, the same as pressing Escape.
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 8);
    body->addWidget(LabelDescription);
    body->addSpacing(8);
    body->addWidget(ProgrammLabel);
    body->addWidget(VersionLabel);
    body->addWidget(AuthorLabel);
    body->addSpacing(6);
    auto* links = new QHBoxLayout;
    links->addWidget(SiteLabel1);
    links->addSpacing(24);
    links->addWidget(SiteLabel2);
    links->addStretch(1);
    body->addLayout(links);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(ButtonCancel);
    body->addLayout(bottom);

    auto* layout = new QVBoxLayout(this);
    // Zero side and top margins let the banner touch the edges, while body insets its own content
    // by 16. With a 480-wide banner, that leaves 480 - 2 * 16 = 448 for the text before it widens
    // the dialog.
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(ImageTop);
    layout->addLayout(body);
    // Keeps the dialog at its size hint, so it follows font and text changes and the user can't
    // resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutQRT::SiteLabel1Click()
{
    ShellOpenQuoted(sUrlHome);
}

void TAboutQRT::SiteLabel2Click()
{
    ShellOpenQuoted(sUrlSupport);
}
