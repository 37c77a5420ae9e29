/*
 * Checks for a newer program version by downloading a small text, and shows the outcome in a
 * dialog. THttpThread fetches and decodes the text, then FormActivate's callback queues
 * ShowResult, which compares versions and picks one of the two panels. The dialog works in two
 * ways: opened by the user it shows each stage, while StartUpdateCheck keeps it hidden unless an
 * update is found and lets it delete itself. The CheckUpdates value in the registry spaces out the
 * automatic checks.
 */
#include "shell/DlgUpdates.h"

#include "foundation/AppRegistry.h"
#include "foundation/VLTypes.h"
#include "foundation/ZelAppUtils.h"
#include "foundation/ZelLocalization.h"
#include "platform/ModalForm.h"
#include "platform/Registry.h"
#include "shell/ShellPictures.h"
#include "shell/WebGet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// At two bytes a character, with the first two bytes skipped, 65536 bytes hold at most 32767
// characters.
constexpr qint64 kMaxUpdatesTextBytes = 64 * 1024;
constexpr int kUpdateTimeoutMs = 30000;

// The numbers of a version written as dot-separated decimal numbers, leading
// zeros dropped so that the texts compare by length and then by digits.
bool VersionParts(const QString& text, QStringList* parts)
{
    // An empty text splits into one empty piece and is refused, as is "1..2". After a refusal
    // parts may hold the pieces read so far, so it must not be used.
    const QStringList pieces = text.trimmed().split(QLatin1Char('.'));
    for (QString piece : pieces) {
        if (piece.isEmpty())
            return false;
        // Compared with the plain digits on purpose: isDigit would also let through digits of
        // other scripts, which would upset the comparison by text.
        for (const QChar c : piece)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        // Stops at the last character, so "007" becomes "7" and "000" becomes "0" rather than an
        // empty text.
        while (piece.size() > 1 && piece.startsWith(QLatin1Char('0')))
            piece.remove(0, 1);
        parts->append(piece);
    }
    return true;
}

// Drops the size every layout below layout has kept.
void InvalidateLayouts(QLayout* layout)
{
    // Ends the recursion at spacers and at widgets without a layout, for which a null pointer is
    // passed down.
    if (!layout)
        return;
    layout->invalidate();
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // A widget inside a layout has a layout of its own, with its own kept size, so the walk
        // has to go through the widget to reach it.
        if (item->widget())
            InvalidateLayouts(item->widget()->layout());
        else
            InvalidateLayouts(item->layout());
    }
}

} // namespace

// Reads the body as UTF-16 with the low byte first, skipping the first two bytes, where a byte
// order mark stands, without looking at them. For FF FE 31 00 2E 00 the size is 6: k = 0 gives
// "1", k = 1 gives ".", and k = 2 stops because 7 is not below 6. An odd last byte is dropped, and
// a body under four bytes gives an empty text, which ShowResult treats as a failure.
QString DecodeUpdatesText(const QByteArray& Body)
{
    QString text;
    const qsizetype n = Body.size();
    for (qsizetype k = 0; 2 * k + 3 < n; ++k)
        text.append(QChar(char16_t(quint8(Body[2 * k + 2]) | (quint8(Body[2 * k + 3]) << 8))));
    return text;
}

// Returns -1, 0 or 1 part by part from the left. The 0 also stands for a text that is no version,
// so a caller who must tell that from equality has to pass ok.
int CompareVersions(const QString& a, const QString& b, bool* ok)
{
    QStringList left, right;
    const bool valid = VersionParts(a, &left) && VersionParts(b, &right);
    if (ok)
        *ok = valid;
    if (!valid)
        return 0;
    const qsizetype count = qMax(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        // A missing part counts as 0, which makes "2" and "2.0" equal.
        const QString x = left.value(i, QStringLiteral("0"));
        const QString y = right.value(i, QStringLiteral("0"));
        // Without leading zeros the longer number is the larger one: in "1.10" against "1.9" the
        // second parts have two digits and one, so 1.10 is newer. No number is converted, so long
        // parts cannot overflow.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (const int c = x.compare(y); c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

bool UpdateAvailable(const QStringList& Lines, const QString& Current)
{
    if (Lines.size() < 3)
        return false;
    bool ok = false;
    // A first line that is no version counts as the version running now.
    return CompareVersions(Lines.first(), Current, &ok) > 0 && ok;
}

bool UpdateCheckDue(TRegistry& Registry, const QDateTime& Now)
{
    // Starts above the limit, so a missing or unreadable mark makes the check due. A mark 4 days
    // old does not, one of 5 days does.
    int days = 5;
    try {
        if (Registry.ValueExists(QStringLiteral("CheckUpdates")))
            days = DaysBetween(Registry.ReadDateTime(QStringLiteral("CheckUpdates")), Now);
    } catch (...) {
        // An unreadable mark is no reason to stop checking.
        LogSwallowed("UpdateCheckDue");
    }
    return days > 4;
}

THttpThread::THttpThread() = default;

THttpThread::~THttpThread()
{
    // OnDone holds a bare pointer to this object, so the download is stopped before the members
    // go.
    Abort();
}

void THttpThread::Start()
{
    // Clears the last answer, so that a new run cannot be read together with an old text or error.
    Err.clear();
    Text.clear();
    Client = std::make_unique<TWebGet>();
    Client->OnDone = [this](bool ok, const QByteArray& body, const QString& error) {
        if (ok) {
            Text = DecodeUpdatesText(body);
        } else {
            // Err is never left empty after a failure, because ShowResult tells failure from
            // success by it.
            Err = error.isEmpty() ? QStringLiteral("download failed") : error;
            Text.clear();
        }
        if (OnResult)
            OnResult();
    };
    TWebGet::TOptions options;
    options.MaxBytes = kMaxUpdatesTextBytes;
    // The address is fixed to the download site, and an answer that points elsewhere is not
    // followed.
    options.FollowRedirects = false;
    options.TimeoutMs = kUpdateTimeoutMs;
    Client->Start(QUrl(UpdateDownloadSite() + QStringLiteral("/updates.txt")), options);
}

void THttpThread::Abort()
{
    // There is no client before Start, and then there is nothing to stop.
    if (Client)
        Client->Abort();
}

// Builds both panels at once, the check and the found update, in one window; later code only shows
// one, hides the other and fits the size.
TFormUpdate::TFormUpdate(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("FormUpdate"));
    setWindowTitle(QStringLiteral("Обновление"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // The check in progress, and later its plain answers.
    PanelCheck = new QWidget(this);
    PanelCheck->setObjectName(QStringLiteral("PanelCheck"));
    ImageWeb = new QLabel(PanelCheck);
    ImageWeb->setObjectName(QStringLiteral("ImageWeb"));
    ImageWeb->setPixmap(ShellPictures::WebIcon(64));
    LabelCheck = new QLabel(QStringLiteral("Проверка наличия обновлений..."), PanelCheck);
    LabelCheck->setObjectName(QStringLiteral("LabelCheck"));
    LabelCheck->setTextFormat(Qt::PlainText);
    QFont checkFont = LabelCheck->font();
    checkFont.setPixelSize(15);
    LabelCheck->setFont(checkFont);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), PanelCheck);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormUpdate::ButtonCancelClick);
    auto* checkRow = new QHBoxLayout;
    checkRow->addWidget(ImageWeb);
    checkRow->addSpacing(12);
    checkRow->addWidget(LabelCheck, 1);
    auto* checkBottom = new QHBoxLayout;
    checkBottom->addStretch(1);
    checkBottom->addWidget(ButtonCancel);
    auto* checkLayout = new QVBoxLayout(PanelCheck);
    checkLayout->setContentsMargins(20, 20, 20, 12);
    checkLayout->addStretch(1);
    checkLayout->addLayout(checkRow);
    checkLayout->addStretch(1);
    checkLayout->addSpacing(16);
    checkLayout->addLayout(checkBottom);

    // The update found.
    PanelClient = new QWidget(this);
    PanelClient->setObjectName(QStringLiteral("PanelClient"));
    ImageBanner = new QLabel(PanelClient);
    ImageBanner->setObjectName(QStringLiteral("ImageBanner"));
    ImageBanner->setPixmap(ShellPictures::UpdateBanner(QSize(520, 56)));
    LabelTitle = new QLabel(sProductName, PanelClient);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    LabelVersion = new QLabel(PanelClient);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    // This text comes from the downloaded file. As plain text, any tags in it are displayed as
    // they are instead of being rendered.
    LabelVersion->setTextFormat(Qt::PlainText);
    for (QLabel* label : {LabelTitle, LabelVersion}) {
        QFont font = label->font();
        font.setPixelSize(24);
        font.setBold(true);
        label->setFont(font);
    }
    QPalette versionPalette = LabelVersion->palette();
    versionPalette.setColor(QPalette::WindowText, QColor(46, 150, 80));
    LabelVersion->setPalette(versionPalette);
    LabelText = new QLabel(QStringLiteral("Доступна новая версия для скачивания..."), PanelClient);
    LabelText->setObjectName(QStringLiteral("LabelText"));
    auto* highlights = new QVBoxLayout;
    for (int i = 0; i < int(Labels.size()); ++i) {
        Labels[i] = new QLabel(PanelClient);
        Labels[i]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        Labels[i]->setTextFormat(Qt::PlainText);
        Labels[i]->setWordWrap(true);
        highlights->addWidget(Labels[i]);
    }
    highlights->addStretch(1);
    auto* picture = new QLabel(PanelClient);
    picture->setObjectName(QStringLiteral("ImageUpdate"));
    picture->setPixmap(ShellPictures::Glyph(ShellPictures::TGlyph::BurnData, 72));
    picture->setAlignment(Qt::AlignTop);
    ButtonClose = new QPushButton(QStringLiteral("Напомнить позже"), PanelClient);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonMiddle = new QPushButton(sDownloadUpdate, PanelClient);
    ButtonMiddle->setObjectName(QStringLiteral("ButtonMiddle"));
    ButtonMiddle->setDefault(true);
    connect(ButtonClose, &QPushButton::clicked, this, &TFormUpdate::ButtonCloseClick);
    connect(ButtonMiddle, &QPushButton::clicked, this, &TFormUpdate::ButtonMiddleClick);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8); // the version stands 8 pixels right of the name
    titleRow->addWidget(LabelTitle);
    titleRow->addWidget(LabelVersion);
    titleRow->addStretch(1);
    auto* bodyRow = new QHBoxLayout;
    bodyRow->addWidget(picture);
    bodyRow->addSpacing(12);
    bodyRow->addLayout(highlights, 1);
    auto* clientBottom = new QHBoxLayout;
    clientBottom->addStretch(1);
    clientBottom->addWidget(ButtonClose);
    clientBottom->addWidget(ButtonMiddle);
    auto* content = new QVBoxLayout;
    content->setContentsMargins(20, 10, 20, 12);
    content->addLayout(titleRow);
    content->addWidget(LabelText);
    content->addSpacing(8);
    content->addLayout(bodyRow, 1);
    content->addLayout(clientBottom);
    auto* clientLayout = new QVBoxLayout(PanelClient);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->addWidget(ImageBanner);
    clientLayout->addLayout(content, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PanelCheck);
    layout->addWidget(PanelClient);
    PanelClient->hide();
    setMinimumWidth(420);
    resize(520, 300);
}

TFormUpdate::~TFormUpdate()
{
    // A late answer must reach no form: the request goes with the form.
    if (UpdateThread)
        UpdateThread->Abort();
}

void TFormUpdate::FormActivate()
{
    // Called by StartUpdateCheck on a hidden form and by showEvent each time the form appears. The
    // flag keeps it to one request, also when ShowResult later shows the form that asked.
    if (!FirstActive)
        return;
    FirstActive = false;
    UpdateThread = std::make_unique<THttpThread>();
    UpdateThread->OnResult = [this] {
        // Answered from the event loop, so that a dialog opened for the answer
        // does not run inside the download's own handlers.
        QMetaObject::invokeMethod(this, &TFormUpdate::ShowResult, Qt::QueuedConnection);
    };
    // Started only once OnResult is set, so that even an immediate answer finds its receiver.
    UpdateThread->Start();
}

void TFormUpdate::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TFormUpdate::ShowCheckPanel(const QString& text)
{
    PanelClient->hide();
    PanelCheck->show();
    LabelCheck->setText(text);
    ButtonCancel->setText(sClose);
    // The form takes the size of its answer (also while it is still hidden,
    // when nothing tells the layouts of the new text).
    InvalidateLayouts(layout());
    // The width never falls below 420: a hint of 380 by 110 gives 420 by 110.
    resize(qMax(420, sizeHint().width()), sizeHint().height());
}

void TFormUpdate::ShowResult()
{
    // The call was queued, so the user may have cancelled between the answer and this moment.
    if (FCancelled || !UpdateThread)
        return;
    const QString error = UpdateThread->Err;
    const QString text = UpdateThread->Text;
    if (!error.isEmpty() || text.isEmpty()) {
        // Nothing is marked, so the next start tries again.
        FView = TView::Failed;
        ShowCheckPanel(QStringLiteral("Не удалось проверить обновления..."));
    } else {
        // Marked after each text that was read, whether or not it brings an update, and for checks
        // opened by the user too; these therefore also put off the next automatic one.
        try {
            TRegistry registry;
            if (OpenAppRegistryKey(&registry))
                registry.WriteDateTime(QStringLiteral("CheckUpdates"), QDateTime::currentDateTime());
        } catch (...) {
            // An unmarked check only comes again sooner.
            LogSwallowed("TFormUpdate.ShowResult");
        }
        const QStringList lines = SplitTextLines(text);
        if (!UpdateAvailable(lines, sVersionText)) {
            FView = TView::Latest;
            ShowCheckPanel(QStringLiteral("Вы используете самую последнюю версию."));
        } else {
            FView = TView::Update;
            LabelVersion->setText(lines.first());
            for (int i = 0; i < int(Labels.size()) && 2 + i < lines.size(); ++i)
                Labels[i]->setText(QStringLiteral("• ") + lines.at(2 + i));
            PanelCheck->hide();
            PanelClient->show();
            ButtonMiddle->setText(sDownloadUpdate);
            InvalidateLayouts(layout());
            // The width is fixed and the height grows with the highlights: a hint of 260 gives
            // 300, one of 340 stays 340.
            resize(520, qMax(300, sizeHint().height()));
            // An automatic check shows itself only here; a failure or the latest version passes
            // without a window.
            if (Automatic && !isVisible())
                ShowModalForm(*this);
        }
    }
    // Deferred, because this method is still running on the form. A form opened by the user is
    // left to its owner.
    if (Automatic)
        deleteLater();
}

void TFormUpdate::ButtonCancelClick()
{
    // Set before the abort, so that an answer already queued is ignored by ShowResult.
    FCancelled = true;
    if (UpdateThread)
        UpdateThread->Abort();
    reject();
}

void TFormUpdate::ButtonCloseClick()
{
    // Nothing is stored for the reminder: ShowResult has already tried to write the mark, and its
    // age decides when the next automatic check comes.
    reject();
}

void TFormUpdate::ButtonMiddleClick()
{
    // Only the download page opens; nothing is fetched or run from here.
    ShellOpenQuoted(sUrlDownload);
}

// Returns null when no check is due or the registry key cannot be opened. Otherwise the form
// deletes itself after its answer, so the caller may use the pointer only until then and must not
// count on it later.
TFormUpdate* StartUpdateCheck(QWidget* Owner, const QDateTime& Now)
{
    TRegistry registry;
    if (!OpenAppRegistryKey(&registry) || !UpdateCheckDue(registry, Now))
        return nullptr;
    auto* form = new TFormUpdate(Owner);
    // Has to be set before the answer is handled, as ShowResult reads it to decide on showing and
    // deleting the form.
    form->Automatic = true;
    form->FormActivate();
    return form;
}
