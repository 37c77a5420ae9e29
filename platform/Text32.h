#pragma once

#include "platform/Polygon32.h"

#include <QRawFont>
#include <QString>

// A scalable font: a face, an em height in pixels and a style. A face the
// system lacks resolves as the desktop resolves it ("Arial" becomes its
// metric twin, Liberation Sans). A height below 1 gives a font without
// glyphs.
class TTrueTypeFont {
public:
    TTrueTypeFont(const QString& FaceName, int Height, bool Bold, bool Italic);

    bool IsValid() const { return FRaw.isValid(); }
    const QRawFont& RawFont() const { return FRaw; }
    int Height() const { return FHeight; }

private:
    QRawFont FRaw;
    int FHeight = 0;
};

// Turns a line of text into glyph outlines. A line starts at an insertion
// point on its baseline; glyphs follow one another by their kerned advances.
// Every outline point (x, y) relative to that point, y pointing down, is
// slanted (x += SkewX * -y, y += SkewY * -x), scaled, mirrored (x = -x: the
// text runs leftward), inverted (y = -y: upside down about the baseline) and
// then turned by Angle degrees counter-clockwise on the screen, in that order.
class TText32 {
public:
    float ScaleX = 1, ScaleY = 1;
    float SkewX = 0, SkewY = 0;
    float Angle = 0;
    bool Mirrored = false;
    bool Inverted = false;

    void Scale(float X, float Y)
    {
        ScaleX = X;
        ScaleY = Y;
    }
    void Skew(float X, float Y)
    {
        SkewX = X;
        SkewY = Y;
    }

    // The tight bounds of the outlines Get would give for the line, relative
    // to the insertion point; all 0 for a line without visible glyphs.
    TFixedRect GetTextFixedRect(const QString& Text, const TTrueTypeFont& Font) const;
    // The outlines of the line from the insertion point (X, Y), curves
    // flattened, one contour per closed outline.
    TArrayOfArrayOfFixedPoint Get(const QString& Text, const TTrueTypeFont& Font, float X, float Y) const;

private:
    QPainterPath LinePath(const QString& Text, const TTrueTypeFont& Font) const;
    QTransform Placement(float X, float Y) const;
};
