/*
 * Has the bar paint itself into a bitmap, then copies that to the widget. The bar is given the
 * widget's size before each painting. Changed only schedules a repaint, so several changes in a
 * row can share one.
 */
#include "compilation/widgets/UDiskProgressView.h"

#include <QPainter>

TDiskProgressView::TDiskProgressView(QWidget* Parent) : QWidget(Parent)
{
    resize(300, 80);
    FBar.SetSize(width(), height());
    connect(&FBar, &TDiskProgress::Changed, this, qOverload<>(&QWidget::update));
}

void TDiskProgressView::paintEvent(QPaintEvent*)
{
    FBar.SetSize(width(), height());
    FBar.PaintDiskProgress(FBuffer);
    QPainter painter(this);
    painter.drawImage(0, 0, FBuffer.ToImage());
}

void TDiskProgressView::resizeEvent(QResizeEvent* Event)
{
    FBar.SetSize(width(), height());
    QWidget::resizeEvent(Event);
}

void TDiskProgressView::mousePressEvent(QMouseEvent* Event)
{
    QWidget::mousePressEvent(Event);
    if (QWidget* parent = parentWidget())
        parent->setFocus(Qt::MouseFocusReason);
}
