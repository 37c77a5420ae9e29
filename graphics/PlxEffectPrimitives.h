#pragma once

// The bitmap operations the layer effects and the page are drawn with: moving
// a picture into the effect bitmap and back with its alpha, soft and inner
// shadows, smearing a picture's edge pixels outwards, a mirror below a
// picture, a band around a rectangle and shrinking a picture into margins.
//
// All of them work in place, never raise (a failed step leaves the bitmap as
// far as it got) and touch nothing outside the bitmap: every rectangle they
// are given is first cut to it.

#include "platform/Bitmap32.h"
#include "platform/IEBitmap.h"

// Dst takes Src's size, colours and alpha.
void EffectToIEBitmap(TIEBitmap* Dst, const TBitmap32* Src);
// Dst takes Src's size and colours; each alpha comes back one higher (255
// stays 255), so a clear pixel returns with alpha 1.
void EffectFromIEBitmap(TBitmap32* Dst, const TIEBitmap* Src);

// A soft shadow of the picture under it, in Color, moved by Offset (rounded),
// blurred by Radius and weakened by Transparent (0 opaque .. 1 invisible).
// With Relative, Offset and Radius are fractions of the picture's smaller side
// and the bitmap grows to hold the shadow; otherwise the shadow is cut at
// the bitmap's edges.
void EffectSoftShadow(TBitmap32* Bitmap, TColor32 Color, const TFloatPoint& Offset, float Radius, float Transparent,
                      bool Relative);
// A shadow inside the picture's edges, as if the picture were cut out of a
// surface lit from the offset's opposite side; the alpha stays.
void EffectInnerShadow(TBitmap32* Bitmap, TColor32 Color, const TFloatPoint& Offset, float Radius, bool Relative);
// The part of Outer outside Inner takes the nearest edge pixel of Inner
// (corners the corner pixels), alpha included.
void EffectBleedEdges(TBitmap32* Bitmap, const TRect& Outer, const TRect& Inner);
// A mirror below the picture, Offset below it and Depth deep (fractions of
// the bitmap's height), fading by Fade over its depth from Base; picture and
// mirror are then squeezed into the bitmap's size.
void EffectReflect(TBitmap32* Bitmap, float Offset, float Depth, float Fade, float Base);
// The lower rows of Rect mirrored below it, Offset pixels lower (0: the
// first mirrored row lies on Rect's last row), at most Depth rows, each row k
// losing Round(k / n x Fade x 255) + Round(Base x 255) of its alpha. Rows that
// fall outside the bitmap are skipped.
void EffectReflectRows(TBitmap32* Bitmap, const TRect& Rect, float Offset, float Depth, float Fade, float Base);
// A band of the given widths around Inner blended with Color at the alpha
// 255 - Transparent; the corners belong to the top and bottom bands.
void EffectFrameFill(TBitmap32* Bitmap, const TRect& Inner, const TRect& Widths, int Transparent, TColor32 Color);
// The picture shrunk into margins that are fractions of its smaller side, the
// margins filled with Color at the alpha 255 - Transparent.
void EffectInset(TBitmap32* Bitmap, const TFloatRect& Margins, TColor32 Color, int Transparent);
