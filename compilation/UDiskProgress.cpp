/*
 * Turns a byte count and a disc capacity into a bar of coloured bands under a labelled scale. The
 * setters store values, and SetProgress may also pick a new capacity. Layout converts the stored
 * bytes into pixel positions without drawing anything; PaintDiskProgress paints that layout into a
 * QImage and hands it to the caller's bitmap. Bands are measured against the stored capacity,
 * while the type passed in selects just the scale. The paddings are checked against the current
 * height, so SetSize has to come before them.
 */
#include "compilation/UDiskProgress.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// One row of the scale table: the unit, the labels, the minor ticks between
// two labels, the label text and offset, and the width above which every
// label is written (below it only every second one).
struct TScale {
    // Bytes between two labels: 104857600 is 100 * 1048576, so label i of the CD scale stands at i
    // * 100 MB.
    qint64 Unit;
    int Labels;
    int Minor;
    const char* Suffix;
    int Multiplier;
    // Pixels added to the tick's X; negative, so the text starts a little left of its tick.
    int Offset;
    int AllLabelsAbove;
};

// Returns nullptr for dtOther, which leaves the bar without a scale. The tables run past the
// capacity: a CD holds about 7.03 units but has 8 labels, so the scale goes on into the overflow
// area.
const TScale* ScaleOf(TDiskTypes Type)
{
    static const TScale cd{104857600, 8, 4, " MB", 100, -7, 400};
    static const TScale dvd4{1048576000, 5, 10, " GB", 1, -3, 400};
    static const TScale dvd9{1048576000, 10, 10, " GB", 1, -3, 400};
    static const TScale br{1048576000, 30, 10, " GB", 1, -5, 1000};
    switch (Type) {
    case dtCD_700:
        return &cd;
    case dtDVD4:
        return &dvd4;
    case dtDVD9:
        return &dvd9;
    case dtBR:
        return &br;
    default:
        return nullptr;
    }
}

// Round half to even, the way the bar's arithmetic has always rounded, kept
// inside int for any ratio.
int RoundPixels(double Value)
{
    // The clamp comes before the cast because converting a double outside int's range is
    // undefined.
    return int(std::clamp(std::nearbyint(Value), -1e9, 1e9));
}

int DefaultTextWidth(const QString& Text)
{
    return QFontMetrics(QGuiApplication::font()).horizontalAdvance(Text);
}

// The lowest byte is red, so 0x0000FF gives pure red.
QColor QColorOf(TColor Color)
{
    return QColor(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF));
}

// Fills rows Top..Bottom-1 of Left..Right-1 with a vertical gradient.
void FillGradient(QImage& Image, int Left, int Top, int Right, int Bottom, TColor From, TColor To)
{
    // Clipping keeps the raw writes below inside the image, and a band whose right edge is not
    // beyond its left one draws nothing.
    Left = std::max(Left, 0);
    Right = std::min(Right, Image.width());
    Top = std::max(Top, 0);
    Bottom = std::min(Bottom, Image.height());
    if (Left >= Right || Top >= Bottom)
        return;
    const QColor a = QColorOf(From), b = QColorOf(To);
    const int rows = Bottom - Top;
    for (int y = Top; y < Bottom; ++y) {
        // Dividing by rows - 1 makes the last row exactly To; a single row takes From and avoids
        // dividing by zero.
        const double t = rows > 1 ? double(y - Top) / (rows - 1) : 0.0;
        const QRgb c = qRgb(int(std::lround(a.red() + (b.red() - a.red()) * t)),
                            int(std::lround(a.green() + (b.green() - a.green()) * t)),
                            int(std::lround(a.blue() + (b.blue() - a.blue()) * t)));
        // The cast relies on a 32-bit image format, such as the ARGB32 one PaintDiskProgress
        // creates.
        auto* line = reinterpret_cast<QRgb*>(Image.scanLine(y));
        std::fill(line + Left, line + Right, c);
    }
}

} // namespace

qint64 DiskTypeCapacity(TDiskTypes Type)
{
    switch (Type) {
    case dtCD_700:
        return kCapacityCD;
    case dtDVD4:
        return kCapacityDVD5;
    case dtDVD9:
        return kCapacityDVD9;
    case dtBR:
        return kCapacityBluRay;
    default:
        return 0;
    }
}

TDiskTypes DiskTypeOfCapacity(qint64 Bytes)
{
    for (TDiskTypes t : {dtCD_700, dtDVD4, dtDVD9, dtBR})
        if (DiskTypeCapacity(t) == Bytes)
            return t;
    return dtOther;
}

TColor32 Color32OfTColor(TColor Color)
{
    return Color32(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF));
}

TDiskProgress::TDiskProgress(QObject* Parent) : QObject(Parent) {}

void TDiskProgress::SetSize(int Width, int Height)
{
    FWidth = std::max(Width, 0);
    FHeight = std::max(Height, 0);
}

void TDiskProgress::SetDiskType(TDiskTypes NewType)
{
    if (FChanging || NewType == FDiskType)
        return;
    FDiskType = NewType;
    // dtOther has no capacity of its own, so the previous maximum stays in force.
    if (NewType != dtOther)
        FDiskMax = DiskTypeCapacity(NewType);
}

void TDiskProgress::SetDiskSize(qint64 NewSize)
{
    if (FChanging || NewSize <= 0)
        return;
    FDiskMax = NewSize;
    FDiskType = DiskTypeOfCapacity(NewSize);
}

void TDiskProgress::SetProgress(qint64 NewSize)
{
    FProgress = NewSize;
    AdjustDiskTypeToProgress();
}

void TDiskProgress::SetTopPadding(int NewSize)
{
    if (NewSize < FHeight)
        FTopPadding = NewSize;
}

void TDiskProgress::SetBottomProgSize(int NewSize)
{
    if (NewSize <= FHeight)
        FBottomProgZise = NewSize;
}

void TDiskProgress::AdjustDiskTypeToProgress()
{
    if (FChanging || FProgress <= 0 || !AutoChangeDiskType)
        return;
    FChanging = true;
    qint64 max = FProgress;
    // The capacities must stay in ascending order, as the first one above the progress wins. The
    // comparison is strict: 737280000 bytes select the DVD5 capacity, and 5000000000 select DVD9.
    // Beyond Blu-ray the maximum equals the progress and the type becomes dtOther.
    for (qint64 capacity : {kCapacityCD, kCapacityDVD5, kCapacityDVD9, kCapacityBluRay}) {
        if (FProgress < capacity) {
            max = capacity;
            break;
        }
    }
    FDiskMax = max;
    FDiskType = DiskTypeOfCapacity(max);
    FChanging = false;
}

TDiskProgressLayout TDiskProgress::Layout(TDiskTypes Type, const std::function<int(const QString&)>& TextWidth) const
{
    const auto measure = TextWidth ? TextWidth : std::function<int(const QString&)>(DefaultTextWidth);
    TDiskProgressLayout layout;
    layout.BandTop = FTopPadding;
    layout.BandBottom = FBottomProgZise;
    // Full capacity lies at w, leaving 100 pixels on the right for the overflow band and the end
    // of the scale.
    const int w = FWidth - 100;

    // Without a capacity there is nothing to measure against: an empty bar.
    if (FDiskMax > 0) {
        const double r = double(FProgress) / double(FDiskMax);
        const double limit = FLimitPercent;
        // With a width of 300 and a 10 % limit, w is 200: a ratio of 1.2 gives used 180, warning
        // up to 200 and overflow up to 240. The outer max keeps a bar narrower than 100 pixels
        // from getting a negative edge.
        const int used = std::max(0, RoundPixels(w * std::min(1 - limit / 100, r)));
        layout.Bands.push_back({0, used, ProgressColor_Normal1, ProgressColor_Normal2});
        int edge = used;
        if (r * 100 > 100 - limit) {
            const int warn = RoundPixels(w * std::min(r, 1.0));
            layout.Bands.push_back({edge, warn, ProgressColor_Limit1, ProgressColor_Limit2});
            edge = warn;
        }
        if (r * 100 > 100) {
            // Stops at the control's right edge, so at width 300 every ratio from 1.5 up looks the
            // same.
            const int over = std::min(RoundPixels(w * r), FWidth);
            layout.Bands.push_back({edge, over, ProgressColor_AfterMax1, ProgressColor_AfterMax2});
        }
    }

    const TScale* scale = ScaleOf(Type);
    if (!scale)
        return layout;
    layout.Labels.push_back({5, FTopPadding + 10, QStringLiteral("0") + QLatin1String(scale->Suffix)});
    if (FDiskMax <= 0)
        return layout;
    // Pixels per unit, kept as a double so that rounding errors do not add up from label to label.
    const double d = double(w) * double(scale->Unit) / double(FDiskMax);
    int o = 0;
    for (int i = 1; i <= scale->Labels; ++i) {
        // Short ticks start from the previous label's rounded position; j = 0 falls on that
        // label's own tick, and for the first unit it marks zero.
        for (int j = 0; j < scale->Minor; ++j)
            layout.Ticks.push_back({RoundPixels(j * d / scale->Minor + o), FTopPadding, FTopPadding + 5});
        o = RoundPixels(d * i);
        layout.Ticks.push_back({o, FTopPadding, FTopPadding + 10});
        const QString text = QString::number(i * scale->Multiplier) + QLatin1String(scale->Suffix);
        const bool everyLabel = FWidth > scale->AllLabelsAbove;
        // A label that would reach the right edge is left out, though its tick remains.
        if (o + measure(text) < FWidth && (everyLabel || i % 2 == 0))
            layout.Labels.push_back({o + scale->Offset, FTopPadding + 10, text});
    }
    return layout;
}

void TDiskProgress::PaintDiskProgress(TBitmap32& Buffer, TDiskTypes Type) const
{
    // At least 1 by 1, because a QImage with a zero side is null and cannot be painted on.
    QImage image(std::max(FWidth, 1), std::max(FHeight, 1), QImage::Format_ARGB32);
    image.fill(QColorOf(BG_Color1));
    FillGradient(image, 0, 0, image.width(), image.height(), BG_Color1, BG_Color2);

    const QFont font = QGuiApplication::font();
    const QFontMetrics metrics(font);
    const TDiskProgressLayout layout =
        Layout(Type, [&](const QString& Text) { return metrics.horizontalAdvance(Text); });
    for (const TDiskProgressBand& band : layout.Bands)
        FillGradient(image, band.Left, layout.BandTop, band.Right, layout.BandBottom, band.Top, band.Bottom);

    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.setFont(font);
    // drawLine includes its end point while Bottom is excluded, hence the - 1.
    for (const TDiskProgressTick& tick : layout.Ticks)
        painter.drawLine(tick.X, tick.Top, tick.X, tick.Bottom - 1);
    for (const TDiskProgressLabel& label : layout.Labels)
        painter.drawText(label.X, label.Y + metrics.ascent(), label.Text);
    painter.end();

    Buffer.Assign(image);
}
