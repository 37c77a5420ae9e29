/*
 * Maps a 64-bit range onto a pixel track and back, paints the bar, thumb and cut markers, and
 * turns mouse drags into position or cut changes. The setters store a limited value and ask for a
 * repaint; paintEvent converts the values with ValueToPixel and records where it put the markers.
 * MouseDown compares the press with those recorded places, so hit tests follow the last paint and
 * not the current values. DragTo then converts the pointer back with PixelToValue until MouseUp
 * ends the drag.
 */
#include "media/widgets/PosBar.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// A rectangle as the drawing code of this control counts it: pixels x1..x2-1
// and y1..y2-1, the border in the pen's colour, the inside in the brush's.
void Rectangle(QPainter& P, qint64 X1, qint64 Y1, qint64 X2, qint64 Y2, const QColor& Pen, const QColor& Brush)
{
    // The far edges are exclusive, so equal edges mean an empty area, as for the filled part of a
    // gauge at its minimum.
    if (X2 <= X1 || Y2 <= Y1)
        return;
    QRect r(int(X1), int(Y1), int(X2 - X1), int(Y2 - Y1));
    P.fillRect(r, Brush);
    P.setPen(QPen(Pen, 1));
    P.setBrush(Qt::NoBrush);
    // With a one-pixel pen drawRect covers one pixel more than the given width and height;
    // shrinking by one makes X1 = 0, X2 = 10 touch pixels 0 to 9.
    P.drawRect(r.adjusted(0, 0, -1, -1));
}

} // namespace

QImage TransparentPicture(const QImage& Picture)
{
    // A null picture has no corner pixel to read, and one with alpha already carries its own
    // transparency.
    if (Picture.isNull() || Picture.hasAlphaChannel())
        return Picture;
    QImage out = Picture.convertToFormat(QImage::Format_ARGB32);
    // The key is read before the loop, which clears the corner pixel too. Alpha is masked off so
    // that only the colour is compared.
    QRgb key = out.pixel(0, out.height() - 1) & 0x00FFFFFFu;
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((row[x] & 0x00FFFFFFu) == key)
                row[x] = 0;
    }
    return out;
}

TPosbar::TPosbar(QWidget* AOwner) : QWidget(AOwner)
{
    // At 24 pixels high, the default bar of 10 has 7 pixels free above and below it.
    resize(150, 24);
}

// Only the position is pulled along with the new bound: in 0..100 with the position at 50, a
// minimum of 60 moves it to 60.
void TPosbar::SetMin(qint64 Value)
{
    if (Value == FMin)
        return;
    FMin = Value;
    if (FPosition < FMin)
        FPosition = FMin;
    update();
}

void TPosbar::SetMax(qint64 Value)
{
    if (Value == FMax)
        return;
    FMax = Value;
    if (FPosition > FMax)
        FPosition = FMax;
    update();
}

void TPosbar::SetPosition(qint64 Value)
{
    if (Value == FPosition)
        return;
    FPosition = Value;
    if (FPosition > FMax)
        FPosition = FMax;
    // The minimum is checked last, so it wins while Min lies above Max, as can happen between
    // setting one bound and the other.
    if (FPosition < FMin)
        FPosition = FMin;
    update();
}

void TPosbar::SetBackColor(const QColor& Value)
{
    if (Value != FBackColor) {
        FBackColor = Value;
        update();
    }
}

void TPosbar::SetForeColor(const QColor& Value)
{
    if (Value != FForeColor) {
        FForeColor = Value;
        update();
    }
}

void TPosbar::SetBorderColor(const QColor& Value)
{
    if (Value != FBorderColor) {
        FBorderColor = Value;
        update();
    }
}

void TPosbar::SetSize(int Value)
{
    if (Value == FSize)
        return;
    FSize = std::max(Value, 3);
    // The height only grows here; a thinner bar leaves the control as high as it was.
    if (height() < FSize)
        resize(width(), FSize);
    update();
}

// The height is set to the thumb's, whether that is smaller or larger than before; clearing the
// thumb leaves it alone.
void TPosbar::SetThumbImage(const QImage& Value)
{
    FThumbImage = TransparentPicture(Value);
    if (!FThumbImage.isNull())
        resize(width(), FThumbImage.height());
    update();
}

void TPosbar::SetCutLeftImage(const QImage& Value)
{
    FCutLeftImage = TransparentPicture(Value);
    update();
}

void TPosbar::SetCutRightImage(const QImage& Value)
{
    FCutRightImage = TransparentPicture(Value);
    update();
}

void TPosbar::SetBgImage(const QImage& Value)
{
    FBgImage = TransparentPicture(Value);
    if (!FBgImage.isNull()) {
        if (height() < FBgImage.height())
            resize(width(), FBgImage.height());
        // The picture's height becomes the bar's thickness, which paintEvent uses to centre it.
        // Clearing the picture keeps the last thickness.
        FSize = FBgImage.height();
    }
    update();
}

void TPosbar::SetCutMode(bool Value)
{
    if (Value != FCutMode) {
        FCutMode = Value;
        update();
    }
}

// Limits the value to the range, then to the cut end, then to the minimum size before that end. In
// 0..100 with the end at 80 and a minimum size of 10, a request for 95 becomes 80 and then 70.
void TPosbar::SetCutBegin(qint64 Value)
{
    if (Value == FCutBegin)
        return;
    qint64 v = Value;
    if (v <= FMin)
        v = FMin;
    else if (v >= FMax)
        v = FMax;
    if (v >= FCutEnd)
        v = FCutEnd;
    if (v > FCutEnd - FMinCutSize)
        v = FCutEnd - FMinCutSize;
    FCutBegin = v;
    // During a drag MouseMove and MouseUp ask for the repaint themselves.
    if (FMoving == msNone)
        update();
}

// The mirror of SetCutBegin: with the begin at 20 and a minimum size of 10, a request for 5
// becomes 20 and then 30.
void TPosbar::SetCutEnd(qint64 Value)
{
    if (Value == FCutEnd)
        return;
    qint64 v = Value;
    if (v >= FMax)
        v = FMax;
    else if (v <= FMin)
        v = FMin;
    if (v <= FCutBegin)
        v = FCutBegin;
    if (v < FCutBegin + FMinCutSize)
        v = FCutBegin + FMinCutSize;
    FCutEnd = v;
    if (FMoving == msNone)
        update();
}

void TPosbar::SetMinCutSize(qint64 Value)
{
    if (Value == FMinCutSize)
        return;
    FMinCutSize = std::min(Value, FMax - FMin);
    // A cut that is now too short grows at its end while the begin stays: 20..25 with a minimum
    // size of 10 becomes 20..30.
    SetCutEnd(std::max(FCutEnd, FCutBegin + FMinCutSize));
}

// Half a thumb is kept free so that the thumb's centre can reach the first value, and in cut mode
// also the width of the left marker, which hangs outside the range. A thumb of 10 and a marker of
// 8 give 13.
int TPosbar::TrackStart() const
{
    int start = FBarVisible ? FThumbImage.width() / 2 : 0;
    if (FCutMode && FBarVisible)
        start += FCutLeftImage.width();
    return start;
}

// Takes off the room kept at both ends: a control 150 long with a thumb of 10 and two markers of 8
// has a track of 124. The result can be zero or negative in a small control, which the conversions
// check for.
int TPosbar::TrackLength() const
{
    int length = Along();
    if (FBarVisible)
        length -= FThumbImage.width();
    if (FCutMode && FBarVisible)
        length -= FCutLeftImage.width() + FCutRightImage.width();
    return length;
}

qint64 TPosbar::ValueToPixel(qint64 Value) const
{
    // An empty range or track has its thumb at the start.
    if (FMax == FMin || TrackLength() <= 0)
        return 0;
    // Both operands are widened before subtracting, so a very wide range cannot overflow qint64.
    long double share = ((long double)Value - (long double)FMin) / ((long double)FMax - (long double)FMin);
    // In 0..100 on a track of 125, the value 50 falls on 62.5 and becomes 62.
    return qint64(std::nearbyint(share * TrackLength()));
}

// The inverse of ValueToPixel: in 0..100 on a track of 200, pixel 50 gives 25. Pixels beyond
// either end give Min or Max, so a drag that leaves the bar stops at the bound.
qint64 TPosbar::PixelToValue(qint64 Pixel) const
{
    if (FMax <= FMin || TrackLength() <= 0)
        return FMin;
    long double v = (long double)Pixel / TrackLength() * ((long double)FMax - (long double)FMin) + FMin;
    v = std::nearbyint(v);
    if (v < (long double)FMin)
        return FMin;
    if (v > (long double)FMax)
        return FMax;
    return qint64(v);
}

// Tests the marker's rectangle, borders included, and remembers where it was grabbed. With the
// marker at 40 and a press at 43 the offset is -3 under the bar and 3 without it; DragTo adds the
// first and subtracts the second, so both put the marker back at 40. A miss resets the offset to
// 0.
bool TPosbar::HitCut(const TPoint64& At, const QImage& Picture, int X, int Y)
{
    bool hit = At.X <= X && X <= At.X + Picture.width() && At.Y <= Y && Y <= At.Y + Picture.height();
    FCutDxDy = QPoint(hit ? int(At.X - X) : 0, 0);
    if (!FBarVisible)
        FCutDxDy.setX(std::abs(FCutDxDy.x()));
    return hit;
}

bool TPosbar::HitLeftCut(int X, int Y)
{
    return HitCut(FLastCutLeft, FCutLeftImage, X, Y);
}

bool TPosbar::HitRightCut(int X, int Y)
{
    return HitCut(FLastCutRight, FCutRightImage, X, Y);
}

// An upright bar counts from the bottom up: with a height of 100 and a track start of 5, a press
// at Y = 80 is at offset 15.
qint64 TPosbar::TrackOffset(int X, int Y) const
{
    return FVertical ? qint64(height()) - Y - TrackStart() : qint64(X) - TrackStart();
}

void TPosbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    FCurrentPos = ValueToPixel(FPosition);
    const int track = TrackLength();
    const int start = TrackStart();
    // The upper bound is raised to 0 because std::clamp needs ordered bounds and the track length
    // can be negative.
    if (!FThumbImage.isNull())
        FCurrentPos = std::clamp<qint64>(FCurrentPos, 0, std::max(track, 0));
    const int c = FBarVisible ? (Across() - FSize) / 2 : 0;
    const int d = FBarVisible ? FSize : 0;

    if (FVertical) {
        // Only the bar, its filled part and the thumb: nothing of the
        // program shows cut ranges upright.
        const int bottom = height() - start;
        if (FBarVisible) {
            if (FStyle == pbsGauge) {
                Rectangle(p, c, bottom - track, c + d, bottom, FBorderColor, FBackColor);
                // The filled part grows upwards from the lower end of the track.
                Rectangle(p, c, bottom - FCurrentPos, c + d, bottom, FForeColor, FForeColor);
            } else if (!FBgImage.isNull()) {
                p.drawImage(c, bottom - track, FBgImage);
            }
            if (!FThumbImage.isNull())
                p.drawImage((width() - FThumbImage.width()) / 2, int(bottom - FCurrentPos - FThumbImage.height() / 2),
                            FThumbImage);
        }
        return;
    }

    if (FBarVisible) {
        if (FStyle == pbsGauge) {
            Rectangle(p, start, c, start + track, c + d, FBorderColor, FBackColor);
            // In cut mode the fill shows the cut range instead, drawn further down.
            if (!FCutMode)
                Rectangle(p, start, c, start + FCurrentPos, c + d, FForeColor, FForeColor);
        } else if (!FBgImage.isNull()) {
            p.drawImage(start, c, FBgImage);
        }
    }
    if (FCutMode) {
        // With a track start of 13, a cut begin at pixel 20 and a left marker 8 wide, the marker
        // under the bar covers 25 to 32 and the filled range starts at 33.
        const qint64 f = ValueToPixel(FCutBegin);
        const qint64 t = ValueToPixel(FCutEnd);
        if (FBarVisible) {
            // The markers hang under the bar, outside the range, touching its ends.
            FLastCutLeft = Point64(start + f - FCutLeftImage.width(), c + d);
            FLastCutRight = Point64(start + t, c + d);
            if (FStyle == pbsGauge)
                Rectangle(p, start + f, c, start + t, c + d, FForeColor, FForeColor);
        } else {
            // Without the bar they stand inside the range.
            FLastCutLeft = Point64(start + f, 0);
            FLastCutRight = Point64(start + t - FCutRightImage.width(), 0);
        }
        if (!FCutLeftImage.isNull())
            p.drawImage(int(FLastCutLeft.X), int(FLastCutLeft.Y), FCutLeftImage);
        if (!FCutRightImage.isNull())
            p.drawImage(int(FLastCutRight.X), int(FLastCutRight.Y), FCutRightImage);
    }
    // Drawn last, so the thumb lies over the bar and the markers, its centre on the position's
    // pixel.
    if (!FThumbImage.isNull() && FBarVisible)
        p.drawImage(int(start + FCurrentPos - FThumbImage.width() / 2), (height() - FThumbImage.height()) / 2,
                    FThumbImage);
}

// Chooses what the drag holds. In cut mode the markers come before the track, and the left one
// before the right where they overlap; the right is tested only after the left has missed, so the
// stored grab offset belongs to the marker that was hit. A left press elsewhere moves the position
// there at once.
void TPosbar::MouseDown(Qt::MouseButton Button, int X, int Y)
{
    OldMousePos = QPoint(X, Y);
    FMovingPosition = TrackOffset(X, Y);
    if (FCutMode && Button == Qt::LeftButton && HitLeftCut(X, Y)) {
        FMoving = msLeftCut;
    } else if (FCutMode && Button == Qt::LeftButton && HitRightCut(X, Y)) {
        FMoving = msRightCut;
    } else if (Button != Qt::LeftButton) {
        FMoving = msNone;
    } else {
        FMoving = msProgress;
        SetPosition(PixelToValue(FMovingPosition));
    }
    // Sent for other buttons too, with msNone as the state.
    if (OnChangePosBegin)
        OnChangePosBegin(this, FMoving, FPosition);
}

void TPosbar::DragTo(int X, int Y)
{
    switch (FMoving) {
    case msProgress:
        FMovingPosition = TrackOffset(X, Y);
        SetPosition(PixelToValue(FMovingPosition));
        break;
    case msLeftCut: {
        // The grabbed point of the marker stays under the mouse: the cut
        // pixel is the marker's right edge under the bar, its left edge
        // without it.
        qint64 left = FBarVisible ? X + FCutDxDy.x() : X - FCutDxDy.x();
        // With the track starting at 13 and a marker 8 wide grabbed 3 pixels in, a pointer at 38
        // puts the marker at 35, the cut pixel at 43 and the offset at 30.
        qint64 cut = FBarVisible ? left + FCutLeftImage.width() : left;
        FMovingPosition = cut - TrackStart();
        SetCutBegin(PixelToValue(FMovingPosition));
        break;
    }
    // Mirrored: the cut pixel is the marker's left edge under the bar and its right edge without
    // it.
    case msRightCut: {
        qint64 left = FBarVisible ? X + FCutDxDy.x() : X - FCutDxDy.x();
        qint64 cut = FBarVisible ? left : left + FCutRightImage.width();
        FMovingPosition = cut - TrackStart();
        SetCutEnd(PixelToValue(FMovingPosition));
        break;
    }
    case msNone:
        break;
    }
}

void TPosbar::MouseMove(int X, int Y)
{
    // An event at the same point is dropped, so a press without movement reports no move.
    if (FMoving == msNone || QPoint(X, Y) == OldMousePos)
        return;
    DragTo(X, Y);
    OldMousePos = QPoint(X, Y);
    if (OnChangePosMoving)
        OnChangePosMoving(this, FMoving, FPosition);
    update();
}

// Applies the release point while the drag state still holds, then clears the state before the
// callback: the handler gets what was dragged as an argument but already sees Moving() as msNone.
// Releasing any button ends the drag, and after the ignored second press of a double click the
// callback comes with msNone.
void TPosbar::MouseUp(Qt::MouseButton, int X, int Y)
{
    DragTo(X, Y);
    TMovingState was = FMoving;
    FMoving = msNone;
    if (OnChangePosEnd)
        OnChangePosEnd(this, was, FPosition);
    update();
}

void TPosbar::mousePressEvent(QMouseEvent* Event)
{
    QWidget::mousePressEvent(Event);
    QPoint at = Event->position().toPoint();
    MouseDown(Event->button(), at.x(), at.y());
}

void TPosbar::mouseDoubleClickEvent(QMouseEvent* Event)
{
    // The second press of a double click starts nothing.
    QWidget::mouseDoubleClickEvent(Event);
}

void TPosbar::mouseMoveEvent(QMouseEvent* Event)
{
    QWidget::mouseMoveEvent(Event);
    QPoint at = Event->position().toPoint();
    MouseMove(at.x(), at.y());
}

void TPosbar::mouseReleaseEvent(QMouseEvent* Event)
{
    QWidget::mouseReleaseEvent(Event);
    QPoint at = Event->position().toPoint();
    MouseUp(Event->button(), at.x(), at.y());
}
