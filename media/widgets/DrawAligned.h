#pragma once

// A text or a picture placed inside a rectangle by the alignments the lists
// of the conversion page use: Vertical 0 top, 1 bottom, 2 centre; Horizontal
// 0 left, 1 right, 2 centre.

#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

// The text inside Rect made 2 pixels smaller on every side (any other
// Horizontal centres it), never clipped:
// wrapped at words with WordWrap, else on one line ending in an ellipsis when
// too long. The background stays as it is.
void DrawTextAligned(QPainter& Canvas, const QString& Text, const QRect& Rect, bool WordWrap, int Vertical,
                     int Horizontal);

// The picture unscaled, 2 pixels from the right edge (1), centred across (2)
// or 2 pixels from the left (any other value); at the bottom (1), centred (2)
// or at the top (any other); nothing for a null picture.
void DrawGraphicAligned(QPainter& Canvas, const QRect& Rect, const QImage* Graphic, int Vertical, int Horizontal);

// Where DrawGraphicAligned puts a picture of that size.
QPoint GraphicAlignedAt(const QRect& Rect, QSize Graphic, int Vertical, int Horizontal);
