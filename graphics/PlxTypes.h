#pragma once

// The small value types the engine's properties are made of: integer and float
// points and rectangles (edges Left, Top, Right, Bottom; Right and Bottom are
// the far edges, not the last pixel) and 32-bit ARGB colours.

#include <QtGlobal>

// $AARRGGBB.
using TColor32 = quint32;

struct TPoint {
    qint32 X = 0;
    qint32 Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Right = 0;
    qint32 Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

struct TFloatPoint {
    float X = 0;
    float Y = 0;
    friend bool operator==(const TFloatPoint&, const TFloatPoint&) = default;
};

struct TFloatRect {
    float Left = 0;
    float Top = 0;
    float Right = 0;
    float Bottom = 0;
    friend bool operator==(const TFloatRect&, const TFloatRect&) = default;
};
