/*
 * Draws a button from pictures and turns mouse events into a click. The mouse handlers and SetDown
 * change three flags, FMoving, FDowning and FDown, and ask for a repaint; paintEvent then lets
 * CurrentPicture choose the picture from those flags and the enabled state. A click is reported on
 * release, judged by the press state that the last press or move left behind.
 */
#include "shell/ImageButton.h"

#include <QMouseEvent>
#include <QPainter>

TImageButton::TImageButton(QWidget* AOwner) : QWidget(AOwner)
{
    resize(32, 32);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void TImageButton::SetPicture(QImage& slot, const QImage& value)
{
    slot = value;
    if (slot.width() > 0 && slot.height() > 0 && !slot.hasAlphaChannel()) {
        // A picture without alpha is made transparent where it has the colour
        // of its bottom-left pixel, as button pictures have always been drawn.
        const QRgb key = slot.pixel(0, slot.height() - 1) | 0xFF000000u;
        // The key colour was read before this conversion. The loop below writes QRgb values
        // straight into the lines, which needs 32-bit pixels with an alpha channel.
        slot = slot.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < slot.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(slot.scanLine(y));
            for (int x = 0; x < slot.width(); ++x)
                if ((line[x] | 0xFF000000u) == key)
                    line[x] = 0;
        }
    }
    update();
}

void TImageButton::SetDown(bool Value)
{
    if (Value == FDown)
        return;
    FDown = Value;
    update();
}

// Disabled comes first, then pressed, then hovered, so a held button shows its pressed picture
// although the mouse is over it too. A disabled button without its own picture falls through to
// the normal one of the same set.
const QImage& TImageButton::CurrentPicture() const
{
    const bool second = FDown;
    const QImage& normal = second ? FNormalImage2 : FNormalImage;
    const QImage& down = second ? FDownImage2 : FDownImage;
    const QImage& move = second ? FMoveImage2 : FMoveImage;
    const QImage& disabled = second ? FDisabledImage2 : FDisabledImage;
    if (!isEnabled() && !disabled.isNull())
        return disabled;
    if (isEnabled() && FDowning)
        return down;
    if (isEnabled() && FMoving)
        return move;
    return normal;
}

void TImageButton::paintEvent(QPaintEvent*)
{
    const QImage& picture = CurrentPicture();
    if (picture.isNull())
        return;
    // Unscaled and centred: a larger picture is cut evenly on both sides.
    QPainter painter(this);
    painter.drawImage((width() - picture.width()) / 2, (height() - picture.height()) / 2, picture);
}

bool TImageButton::Pressing(const QMouseEvent* event) const
{
    const QPointF p = event->position();
    return (event->buttons() & Qt::LeftButton) && p.x() >= 0 && p.x() <= width() && p.y() >= 0 && p.y() <= height();
}

void TImageButton::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    FMoving = true;
    update();
}

void TImageButton::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    FMoving = false;
    update();
}

void TImageButton::mousePressEvent(QMouseEvent* event)
{
    FDowning = Pressing(event);
    update();
    QWidget::mousePressEvent(event);
}

void TImageButton::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() != Qt::NoButton || (event->modifiers() & Qt::ShiftModifier)) {
        FDowning = Pressing(event);
        // While the button holds the mouse, the pointer's leaving and coming
        // back show as hovering too.
        FMoving = rect().contains(event->position().toPoint());
        update();
    }
    QWidget::mouseMoveEvent(event);
}

// The event's buttons no longer include the one being released, so the click is judged by
// FDowning, saved before it is cleared. OnClick runs last, when the button's own state is settled.
void TImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = FDowning && event->button() == Qt::LeftButton;
    FDowning = false;
    update();
    QWidget::mouseReleaseEvent(event);
    if (click && OnClick)
        OnClick();
}

void TImageButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}
