/*
 * Keeps the latest picture and paints it centred on black, fitted by its display size and not its
 * pixel size, so that pictures with non-square pixels keep their shape.
 */
#include "media/widgets/VideoPanel.h"

#include <QPainter>

TVideoPanel::TVideoPanel(QWidget* AOwner) : QWidget(AOwner)
{
    // The paint covers the whole area, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setAutoFillBackground(true);
}

void TVideoPanel::ShowFrame(const QImage& Frame, QSize ScreenSize)
{
    FFrame = Frame;
    FScreenSize = ScreenSize.isEmpty() ? Frame.size() : ScreenSize;
    update();
}

void TVideoPanel::Clear()
{
    FFrame = QImage();
    update();
}

QRect TVideoPanel::FrameRect() const
{
    if (FFrame.isNull() || FScreenSize.isEmpty())
        return {};
    // A screen size of 1024x576 in a panel of 512x400 gives 512x288, placed 56 pixels down.
    QSize fitted = FScreenSize.scaled(size(), Qt::KeepAspectRatio);
    return QRect((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height());
}

void TVideoPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    QRect r = FrameRect();
    if (r.isEmpty())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform, FFrame.size() != r.size());
    p.drawImage(r, FFrame);
}
