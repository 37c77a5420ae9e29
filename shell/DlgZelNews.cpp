/*
 * Downloads a news item as a text and a picture and shows it in a modal dialog when it is new for
 * this user. StartNewsCheck asks NewsCheckDue, marks the time and starts a TThreadCheckNews, which
 * waits for both downloads before its queued DoTerminate decodes the text and passes it to
 * ShowNews. FillNews then decides from the Name=Value lines whether the dialog appears at all. The
 * runs are tied together by registry values: the switch and last item number that the dialog
 * writes when it is destroyed, and the date of the last check.
 */
#include "shell/DlgZelNews.h"

#include "foundation/AppRegistry.h"
#include "foundation/VLTypes.h"
#include "foundation/ZelAppUtils.h"
#include "foundation/ZelImageUtils.h"
#include "foundation/ZelLocalization.h"
#include "platform/Bitmap32.h"
#include "platform/ModalForm.h"
#include "platform/Registry.h"
#include "shell/ShellPictures.h"
#include "shell/WebGet.h"

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// The text arrives as UTF-16, two bytes a unit, so 64 KiB leaves room for about 32,000 characters.
constexpr qint64 kMaxNewsTextBytes = 64 * 1024;
constexpr qint64 kMaxNewsPictureBytes = 4 * 1024 * 1024;
constexpr int kNewsTimeoutMs = 30000;
// The picture box is as wide as the window and at most this high.
constexpr int kPictureBoxHeight = 194;
const QString kBeginMarker = QStringLiteral(">> BEGIN_NEWS_BLOCK");
const QString kEndMarker = QStringLiteral(">> END_NEWS_BLOCK");

// The news window open now, so that a second display replaces it.
QPointer<TFormNews> FormNews;

// Blanks and control characters at both ends go, as the news files expect.
QString TrimControls(const QString& text)
{
    // Everything up to U+0020 is cut, line breaks included, while a no-break space (U+00A0) stays.
    // For "\r\nHello\r\n" begin stops at 2 and end at 7, which leaves "Hello"; a text of blanks
    // alone gives an empty string.
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString DecodeUtf16Le(const QByteArray& bytes)
{
    // The byte order mark is optional and is skipped when present: FF FE 41 00 gives "A", and so
    // does 41 00. An odd last byte is dropped, because the loop needs two bytes for each unit.
    qsizetype start = 0;
    if (bytes.size() >= 2 && quint8(bytes[0]) == 0xFF && quint8(bytes[1]) == 0xFE)
        start = 2;
    QString text;
    text.reserve((bytes.size() - start) / 2);
    for (qsizetype i = start; i + 1 < bytes.size(); i += 2)
        text.append(QChar(qFromLittleEndian<quint16>(bytes.constData() + i)));
    return text;
}

// The news display: the lines and picture into a window, shown when the item
// is to be shown.
void ShowNews(const QStringList& params, const std::optional<QByteArray>& picture)
{
    TBitmap32 bitmap;
    if (picture)
        LoadPictureToBitmap32(&bitmap, *picture, 0, 0); // a news item stands without its picture
    delete FormNews.data();
    auto form = std::make_unique<TFormNews>(QApplication::activeWindow());
    FormNews = form.get();
    if (form->FillNews(&params, &bitmap))
        ShowModalForm(*form);
}

} // namespace

// Value has the form "program,variant" and is compared without regard to case, so "Velmora,Full"
// matches. Blanks are not trimmed: "velmora, full" does not match, and neither does a value
// without a comma.
bool IsNewsIgnored(const QString& Value)
{
    const qsizetype comma = Value.indexOf(QLatin1Char(','));
    if (comma < 0)
        return false;
    const QString program = Value.left(comma).toLower();
    const QString variant = Value.mid(comma + 1).toLower();
    return program == QStringLiteral("velmora") && variant == QStringLiteral("full");
}

// Returns the largest rectangle of the proportions Width:Height that fits into Rect, centred in
// it; small pictures are enlarged too. A picture without a size gives Rect back unchanged.
TRect FitRectKeepAspect(const TRect& Rect, int Width, int Height)
{
    if (Width <= 0 || Height <= 0)
        return Rect;
    const double w = Rect.Width(), h = Rect.Height();
    TRect result = Rect;
    // A picture relatively wider than the box fills its width. For 800x200 in 641x194 the ratio 4
    // exceeds 3.3, so fitted is 160.25, Top is 17 and Bottom 177. Testing h first keeps a box
    // without height out of the division.
    if (h <= 0 || double(Width) / Height > w / h) {
        const double fitted = w * Height / Width;
        result.Top = Rect.Top + int(std::nearbyint((h - fitted) / 2));
        result.Bottom = result.Top + int(std::nearbyint(fitted));
    } else {
        // Otherwise the height is filled: 300x300 in 641x194 gives a width of 194, with Left at
        // 224 and Right at 418.
        const double fitted = h * Width / Height;
        result.Left = Rect.Left + int(std::nearbyint((w - fitted) / 2));
        result.Right = result.Left + int(std::nearbyint(fitted));
    }
    return result;
}

bool NewsCheckDue(TRegistry& Registry, const QDateTime& Now)
{
    // Only a switch that can be read and is off ends the check here; a missing one falls through
    // to the date, as an unreadable one does.
    try {
        if (Registry.ValueExists(QStringLiteral("ZelNewsCheck")) && !Registry.ReadBool(QStringLiteral("ZelNewsCheck")))
            return false;
    } catch (...) {
        // An unreadable switch counts as on, its default.
        LogSwallowed("NewsCheckDue");
    }
    try {
        if (!Registry.ValueExists(QStringLiteral("ZelNewsLast")))
            return true;
        return DaysBetween(Registry.ReadDateTime(QStringLiteral("ZelNewsLast")), Now) >= 2;
    } catch (...) {
        // An unreadable date counts as due.
        LogSwallowed("NewsCheckDue");
        return true;
    }
}

// The first line with the name wins, and the name must reach right up to the "=", without a blank
// between. Only the first "=" splits, so "Title=a=b" gives "a=b". A missing name and an empty
// value look the same to callers that test isEmpty.
QString NewsValue(const QStringList& Params, const QString& Name)
{
    for (const QString& line : Params) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0 && line.left(equals).compare(Name, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1);
    }
    return {};
}

QString NewsText(const QStringList& Params)
{
    // The lines are joined again because the news block spans several of them; the CR LF pairs
    // keep its line breaks in the result.
    QString whole;
    for (const QString& line : Params)
        whole += line + QStringLiteral("\r\n");
    const qsizetype begin = whole.indexOf(kBeginMarker);
    const qsizetype end = whole.indexOf(kEndMarker);
    // Both markers must be present and the first end marker must follow the whole begin marker.
    // Otherwise the text counts as empty, and FillNews turns the item down.
    if (begin < 0 || end < 0 || end < begin + kBeginMarker.size())
        return {};
    const qsizetype start = begin + kBeginMarker.size();
    return TrimControls(whole.mid(start, end - start));
}

// Stricter than toInt alone, which also accepts blanks around the number: here only an optional
// sign and the digits 0 to 9 pass. "+12" gives 12, while "-", " 5" and "2147483648" (too large for
// int) give no value.
std::optional<int> PlainDecimal(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = (text.at(0) == QLatin1Char('-') || text.at(0) == QLatin1Char('+')) ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text.at(j) < QLatin1Char('0') || text.at(j) > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

TThreadCheckNews::TThreadCheckNews(QObject* parent) : QObject(parent) {}

TThreadCheckNews::~TThreadCheckNews() = default;

void TThreadCheckNews::Execute()
{
    TextStream.reset();
    ImageStream.reset();
    FText = std::make_unique<TWebGet>();
    FImage = std::make_unique<TWebGet>();
    // The returned handler refers to the member itself, not to a copy, so the slot it fills has to
    // outlive the download. It does, since this object owns both the slots and the downloads.
    const auto keep = [](std::optional<QByteArray>& slot) {
        return [&slot](bool ok, const QByteArray& body, const QString&) {
            // A failed or near-empty download counts as none.
            if (ok && body.size() > 1)
                slot = body;
        };
    };
    const auto text = keep(TextStream);
    const auto image = keep(ImageStream);
    FText->OnDone = [this, text](bool ok, const QByteArray& body, const QString& error) {
        text(ok, body, error);
        Downloaded();
    };
    FImage->OnDone = [this, image](bool ok, const QByteArray& body, const QString& error) {
        image(ok, body, error);
        Downloaded();
    };
    // Set before either download starts, so that Downloaded counts down from two whichever ends
    // first. The count relies on one OnDone per download, a failed one included; without the
    // second report DoTerminate would not run.
    FPending = 2;
    TWebGet::TOptions textOptions;
    textOptions.MaxBytes = kMaxNewsTextBytes;
    textOptions.FollowRedirects = true;
    textOptions.TimeoutMs = kNewsTimeoutMs;
    // The copy carries over the redirect setting and the timeout; only the size limit differs.
    TWebGet::TOptions pictureOptions = textOptions;
    pictureOptions.MaxBytes = kMaxNewsPictureBytes;
    FText->Start(QUrl(NewsDownloadSite() + QStringLiteral("/news/news.dat")), textOptions);
    FImage->Start(QUrl(NewsDownloadSite() + QStringLiteral("/news/news.png")), pictureOptions);
}

void TThreadCheckNews::Downloaded()
{
    if (--FPending > 0)
        return;
    // Shown from the event loop, outside the downloads' own handlers.
    QMetaObject::invokeMethod(this, &TThreadCheckNews::DoTerminate, Qt::QueuedConnection);
}

void TThreadCheckNews::DoTerminate()
{
    // The text decides: without it nothing is shown, even if the picture arrived. A missing
    // picture only leaves the item without one.
    if (TextStream) {
        try {
            ShowNews(SplitTextLines(DecodeUtf16Le(*TextStream)), ImageStream);
        } catch (...) {
            // A news item that cannot be shown is not worth a report.
            LogSwallowed("TThreadCheckNews.DoTerminate");
        }
    }
    TextStream.reset();
    ImageStream.reset();
    // The object ends its own life here, after ShowNews has returned, since the picture is passed
    // to it by reference.
    deleteLater();
}

// Returns nullptr when no check was started. Otherwise the object has no parent and deletes itself
// in DoTerminate, so the caller must not delete it and should keep the pointer only in a guarded
// form such as QPointer. It is still valid on return, as DoTerminate waits for the event loop.
TThreadCheckNews* StartNewsCheck(const QDateTime& Now)
{
    TRegistry registry;
    if (!OpenAppRegistryKey(&registry) || !NewsCheckDue(registry, Now))
        return nullptr;
    // The time is marked before the download, so a failing site is asked again
    // only two days later.
    try {
        registry.WriteDateTime(QStringLiteral("ZelNewsLast"), Now);
    } catch (...) {
        // Without the mark the check would run at every start: it is skipped.
        LogSwallowed("StartNewsCheck");
        return nullptr;
    }
    auto* check = new TThreadCheckNews;
    check->Execute();
    return check;
}

TFormNews::TFormNews(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("FormNews"));
    setWindowTitle(QStringLiteral("Новости Zel Software"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);
    setAutoFillBackground(true);

    PanelTitle = new ShellPictures::TPictureStrip(&ShellPictures::NewsBanner, this);
    PanelTitle->setObjectName(QStringLiteral("PanelTitle"));
    PanelTitle->setFixedHeight(78);
    ImageTitle = new QLabel(PanelTitle);
    ImageTitle->setObjectName(QStringLiteral("ImageTitle"));
    ImageTitle->setPixmap(ShellPictures::Glyph(ShellPictures::TGlyph::BurnData, 56));
    LabelTitle = new QLabel(PanelTitle);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    // Plain text is set explicitly because a QLabel would otherwise guess, and could render markup
    // in a downloaded title as rich text.
    LabelTitle->setTextFormat(Qt::PlainText);
    LabelTitle->setWordWrap(true);
    QFont titleFont = LabelTitle->font();
    titleFont.setPixelSize(21);
    titleFont.setBold(true);
    LabelTitle->setFont(titleFont);
    QPalette titlePalette = LabelTitle->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    LabelTitle->setPalette(titlePalette);
    auto* shadow = new QGraphicsDropShadowEffect(LabelTitle);
    shadow->setOffset(1, 1);
    shadow->setBlurRadius(3);
    shadow->setColor(QColor(0, 0, 0, 160));
    LabelTitle->setGraphicsEffect(shadow);
    auto* titleLayout = new QHBoxLayout(PanelTitle);
    titleLayout->setContentsMargins(14, 8, 14, 8);
    titleLayout->addWidget(ImageTitle);
    titleLayout->addSpacing(10);
    titleLayout->addWidget(LabelTitle, 1);

    Image32 = new QLabel(this);
    Image32->setObjectName(QStringLiteral("Image32"));
    Image32->setAlignment(Qt::AlignCenter);
    // Zero height until FillNews has a picture, so an item without one leaves no gap.
    Image32->setFixedHeight(0);

    PanelTextNews = new QWidget(this);
    PanelTextNews->setObjectName(QStringLiteral("PanelTextNews"));
    LabelTextNews = new QLabel(PanelTextNews);
    LabelTextNews->setObjectName(QStringLiteral("LabelTextNews"));
    LabelTextNews->setTextFormat(Qt::PlainText);
    LabelTextNews->setWordWrap(true);
    LabelTextNews->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont textFont = LabelTextNews->font();
    textFont.setPixelSize(14);
    LabelTextNews->setFont(textFont);
    auto* textLayout = new QVBoxLayout(PanelTextNews);
    textLayout->setContentsMargins(18, 10, 18, 6);
    textLayout->addWidget(LabelTextNews, 1);

    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    CheckBox = new QCheckBox(QStringLiteral("Следить за новыми продуктами и акциями"), PanelBottom);
    CheckBox->setObjectName(QStringLiteral("CheckBox"));
    CheckBox->setChecked(true);
    ButtonURL = new QPushButton(QStringLiteral("Подробнее..."), PanelBottom);
    ButtonURL->setObjectName(QStringLiteral("ButtonURL"));
    ButtonURL->setDefault(true);
    QFont bold = ButtonURL->font();
    bold.setBold(true);
    ButtonURL->setFont(bold);
    ButtonClose = new QPushButton(sClose, PanelBottom);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    connect(ButtonURL, &QPushButton::clicked, this, &TFormNews::ButtonURLClick);
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottomLayout = new QHBoxLayout(PanelBottom);
    bottomLayout->setContentsMargins(14, 8, 14, 10);
    bottomLayout->addWidget(CheckBox);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(ButtonURL);
    bottomLayout->addWidget(ButtonClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelTitle);
    layout->addSpacing(8);
    layout->addWidget(Image32);
    // The only row with a stretch factor, so the height added by FormAddH goes to the text.
    layout->addWidget(PanelTextNews, 1);
    layout->addWidget(PanelBottom);
    // FillNews uses this width as the picture box's width and adds the item's extra size to these
    // numbers, so the size must be set before it runs.
    resize(641, 394);

    // The last item shown, so that it is not shown again.
    try {
        TRegistry registry;
        if (OpenAppRegistryKey(&registry) && registry.ValueExists(QStringLiteral("ZelNewsLastId")))
            FLastShowNewsId = registry.ReadInteger(QStringLiteral("ZelNewsLastId"));
    } catch (...) {
        // Without it the last item may be shown once more.
        LogSwallowed("TFormNews.FormCreate");
    }
}

TFormNews::~TFormNews()
{
    // The check box can still be read here: child widgets are deleted by the base class
    // destructors, after this body.
    FormDestroy();
}

void TFormNews::FormDestroy()
{
    try {
        TRegistry registry;
        if (!OpenAppRegistryKey(&registry))
            return;
        // This also runs for a dialog that FillNews turned down. The number is then written back
        // unchanged, so the item does not count as shown.
        registry.WriteInteger(QStringLiteral("ZelNewsLastId"), FLastShowNewsId);
        registry.WriteBool(QStringLiteral("ZelNewsCheck"), CheckBox->isChecked());
    } catch (...) {
        LogSwallowed("TFormNews.FormDestroy");
    }
}

// Returns true only when the item is to be shown. Labels may already be filled when a later test
// fails, so a dialog that got false should be discarded, as ShowNews does.
bool TFormNews::FillNews(const QStringList* Params, const TBitmap32* Bitmap32)
{
    if (!Params)
        return false;
    const QStringList& params = *Params;
    if (NewsValue(params, QStringLiteral("Active")) != QStringLiteral("1"))
        return false;
    // A missing or malformed number falls back to the last one shown and so fails the next test.
    // With 12 shown last, 11 and 12 are refused and 13 passes.
    const int id = PlainDecimal(NewsValue(params, QStringLiteral("NewsID"))).value_or(FLastShowNewsId);
    if (FLastShowNewsId >= id)
        return false;

    const QString title = NewsValue(params, QStringLiteral("Title"));
    if (title.isEmpty())
        return false;
    LabelTitle->setText(title);

    const int boxWidth = width();
    if (Bitmap32 && !Bitmap32->Empty()) {
        // Fitted to the width before FormAddW is applied; in a widened window the picture keeps
        // this size and is centred.
        const TRect fitted =
            FitRectKeepAspect({0, 0, boxWidth, kPictureBoxHeight}, Bitmap32->Width(), Bitmap32->Height());
        Image32->setFixedHeight(fitted.Height());
        Image32->setPixmap(QPixmap::fromImage(Bitmap32->ToImage().scaled(
            fitted.Width(), fitted.Height(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }

    const QString caption = NewsValue(params, QStringLiteral("ButtonCaption"));
    if (caption.isEmpty())
        return false;
    ButtonURL->setText(caption);
    // Measured with the button's bold font, plus 72 pixels of room around the caption.
    ButtonURL->setFixedWidth(ButtonURL->fontMetrics().horizontalAdvance(caption) + 72);

    const QString text = NewsText(params);
    if (text.isEmpty())
        return false;
    LabelTextNews->setText(text);

    // The entries must be numbered from 1 without gaps: if IgnoreApp2 is missing or empty,
    // IgnoreApp3 is not read.
    for (int n = 1;; ++n) {
        const QString value = NewsValue(params, QStringLiteral("IgnoreApp%1").arg(n));
        if (value.isEmpty())
            break;
        if (IsNewsIgnored(value))
            return false;
    }

    // The site may ask for a larger window, never one larger than the screen.
    const QScreen* screen = (parentWidget() ? parentWidget()->screen() : nullptr);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    const auto add = [&params](const char* name) {
        const QString value = NewsValue(params, QString::fromLatin1(name));
        return value.isEmpty() ? 0 : PlainDecimal(value).value_or(0);
    };
    // The sum is made in 64 bits because 641 plus a large int value would overflow an int.
    const qint64 w = qint64(width()) + add("FormAddW");
    const qint64 h = qint64(height()) + add("FormAddH");
    const auto clamp = [](qint64 value, int low, int high) {
        // std::clamp requires the low bound not to exceed the high one, so on a screen narrower
        // than 320 both become the screen's width. A FormAddW of 100 gives 741, and -500 gives
        // 141, raised to 320.
        return int(std::clamp<qint64>(value, qMin(low, high), high));
    };
    resize(clamp(w, 320, room.width()), clamp(h, 240, room.height()));
    // Set last, once every test has passed; FormDestroy saves it and ButtonURLClick builds the
    // page address from it.
    FLastShowNewsId = id;
    return true;
}

void TFormNews::ButtonURLClick()
{
    if (FLastShowNewsId == -1)
        return;
    // The arg call applies to the literal alone, so a percent sign in sNewsSite is left as it is.
    // Item 13 opens the page 13.php, and the dialog stays open.
    ShellOpenQuoted(
        sNewsSite +
        QStringLiteral("/news/%1.php?utm_source=softnews&utm_medium=velmora&utm_campaign=full").arg(FLastShowNewsId));
}
