#pragma once

// A small bar that shows a 64-bit value between a minimum and a maximum with
// a movable thumb, as a flat gauge or over a track picture, and lets the user
// drag the value (and, in cut mode, the two ends of a cut range) with the
// mouse. It serves as seek bar over media times in microseconds as well as a
// slider over small ranges.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>

enum TPosBarStyle { pbsGauge, pbsTrackBar };
// What a mouse drag moves.
enum TMovingState { msNone, msProgress, msLeftCut, msRightCut };

struct TPoint64 {
    qint64 X = 0;
    qint64 Y = 0;
    friend bool operator==(const TPoint64&, const TPoint64&) = default;
};

inline TPoint64 Point64(qint64 X, qint64 Y)
{
    return {X, Y};
}

class TPosbar;
using TPositionEvent = std::function<void(TPosbar* Sender, TMovingState MovingState, qint64 NewPosition)>;

class TPosbar : public QWidget {
public:
    explicit TPosbar(QWidget* AOwner = nullptr);

    qint64 Min() const { return FMin; }
    void SetMin(qint64 Value);
    qint64 Max() const { return FMax; }
    void SetMax(qint64 Value);
    qint64 Position() const { return FPosition; }
    // Keeps the value within Min..Max; fires no event.
    void SetPosition(qint64 Value);

    QColor BackColor() const { return FBackColor; }
    void SetBackColor(const QColor& Value);
    QColor ForeColor() const { return FForeColor; }
    void SetForeColor(const QColor& Value);
    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor& Value);
    // Thickness of the bar; at least 3, and the control grows to it.
    int Size() const { return FSize; }
    void SetSize(int Value);

    // Pictures are copied; one without alpha is drawn with the colour of its
    // bottom-left pixel as transparent. A null picture clears the slot.
    const QImage& ThumbImage() const { return FThumbImage; }
    void SetThumbImage(const QImage& Value);
    const QImage& CutLeftImage() const { return FCutLeftImage; }
    void SetCutLeftImage(const QImage& Value);
    const QImage& CutRightImage() const { return FCutRightImage; }
    void SetCutRightImage(const QImage& Value);
    const QImage& BgImage() const { return FBgImage; }
    void SetBgImage(const QImage& Value);

    bool BarVisible() const { return FBarVisible; }
    void SetBarVisible(bool Value) { FBarVisible = Value; }
    bool VerticalOrientation() const { return FVertical; }
    void SetVerticalOrientation(bool Value) { FVertical = Value; }
    TPosBarStyle Style() const { return FStyle; }
    void SetStyle(TPosBarStyle Value) { FStyle = Value; }

    bool CutMode() const { return FCutMode; }
    void SetCutMode(bool Value);
    qint64 CutBegin() const { return FCutBegin; }
    void SetCutBegin(qint64 Value);
    qint64 CutEnd() const { return FCutEnd; }
    void SetCutEnd(qint64 Value);
    qint64 MinCutSize() const { return FMinCutSize; }
    void SetMinCutSize(qint64 Value);

    TMovingState Moving() const { return FMoving; }
    const TPoint64& LastCutLeft() const { return FLastCutLeft; }
    const TPoint64& LastCutRight() const { return FLastCutRight; }
    // Pixel offset of the thumb from the start of the track, as last painted.
    qint64 CurrentPos() const { return FCurrentPos; }

    TPositionEvent OnChangePosBegin;
    TPositionEvent OnChangePosMoving;
    TPositionEvent OnChangePosEnd;

    // The track along the bar, in pixels.
    int TrackStart() const;
    int TrackLength() const;
    // A value's pixel offset along the track (halves to even); 0 when the
    // range or the track is empty.
    qint64 ValueToPixel(qint64 Value) const;
    // A pixel offset along the track as a value within Min..Max; Min when the
    // range or the track is empty.
    qint64 PixelToValue(qint64 Pixel) const;
    bool HitLeftCut(int X, int Y);
    bool HitRightCut(int X, int Y);

    // The mouse, as the control handles it (the widget's events call these).
    void MouseDown(Qt::MouseButton Button, int X, int Y);
    void MouseMove(int X, int Y);
    void MouseUp(Qt::MouseButton Button, int X, int Y);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    // The drag point's offset along the track.
    qint64 TrackOffset(int X, int Y) const;
    // Moves what the drag holds to the point.
    void DragTo(int X, int Y);
    bool HitCut(const TPoint64& At, const QImage& Picture, int X, int Y);
    int Along() const { return FVertical ? height() : width(); }
    int Across() const { return FVertical ? width() : height(); }

    bool FVertical = false;
    bool FBarVisible = true;
    qint64 FCurrentPos = 0;
    qint64 FMin = 0;
    qint64 FMax = 100;
    qint64 FPosition = 50;
    QPoint FCutDxDy;
    bool FCutMode = false;
    qint64 FCutBegin = 0;
    qint64 FCutEnd = 100;
    qint64 FMinCutSize = 0;
    QImage FCutLeftImage;
    QImage FCutRightImage;
    TPoint64 FLastCutLeft;
    TPoint64 FLastCutRight;
    QImage FBgImage;
    TPosBarStyle FStyle = pbsGauge;
    QColor FBackColor = Qt::white;
    QColor FForeColor = QColor(128, 128, 128);
    QColor FBorderColor = Qt::black;
    int FSize = 10;
    QImage FThumbImage;
    QPoint OldMousePos;
    TMovingState FMoving = msNone;
    qint64 FMovingPosition = 0;
};

// A picture as drawn "transparent": one without alpha loses the colour of its
// bottom-left pixel.
QImage TransparentPicture(const QImage& Picture);
