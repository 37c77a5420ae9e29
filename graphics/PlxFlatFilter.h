#pragma once

// Filters that change the pixels of a bitmap in place, on its clip rectangle
// row by row, in integer arithmetic: the colour blend of fills, the alpha
// mask, mirroring, cropping, and the per-frame video effects (sepia, grey,
// negative, monochrome, lightness, darkness, HSL and
// brightness/contrast/saturation correction, pixelise, jitter, noise, channel
// rotation, emboss, auto levels).
//
// The filter luma of a pixel is (61 R + 174 G + 21 B) shr 8. Alpha is left
// as it is unless a filter says otherwise. Jitter and noise draw from the
// engine's one random generator (PlxUtils), so their results depend on every
// earlier draw.

#include "platform/Bitmap32.h"
#include "platform/Geometry.h"

#include <QtGlobal>

// The lookup record of the brightness/contrast/saturation correction, built
// once per change of its values and applied to every frame.
struct TBCSCorrectLut {
    qint32 CLut[256];  // the contrast curve
    qint32 BCLut[256]; // brightness, then the contrast curve
    struct {
        qint32 G[768]; // the grey offset, indexed by R + G + B
        qint32 A[256]; // the scaled channel value
    } SLut;
};

// Blends Color into the pixel by Color's alpha less Sub: an alpha of 255
// copies Color whole, 0 changes nothing.
void FlatBlendPixel(TColor32& Pixel, TColor32 Color, int Sub);
void FlatBlendColor(TBitmap32* Bitmap, TColor32 Color, int Sub);
// Sepia tone, then lightened (Level > 0) or darkened (Level < 0).
void FlatSepia(TBitmap32* Bitmap, int Level);
void FlatGrayScale(TBitmap32* Bitmap);
void FlatNegative(TBitmap32* Bitmap);
// Alpha from the luma of Mask (inverted with Inverse; the smaller of both
// with Intersect). Mask row i, from its column 0, serves target row i of the
// mask's clip rectangle placed at the bitmap's clip corner.
void FlatAlphaByMask(TBitmap32* Bitmap, const TBitmap32* Mask, bool Intersect, bool Inverse);
// Color blended in, weighted by the luma of Mask (where it is bright; where
// it is dark with Inverse).
void FlatColorizeByMask(TBitmap32* Bitmap, const TBitmap32* Mask, TColor32 Color, bool Inverse);
// Light where the luma is above Threshold, else Dark; KeepAlpha writes the
// colour only.
void FlatMonochrome(TBitmap32* Bitmap, quint8 Threshold, TColor32 Light, TColor32 Dark, bool KeepAlpha);
// Left-right within the clip rectangle's columns, top-bottom about the whole
// bitmap.
void FlatFlip(TBitmap32* Bitmap, bool FlipX, bool FlipY);
void FlatLightness(TBitmap32* Bitmap, int Level);
void FlatDarkness(TBitmap32* Bitmap, int Level);
void FlatHSLCorrect(TBitmap32* Bitmap, int Hue, int Saturation, int Lightness);
void FlatBCSHMakeLut(TBCSCorrectLut& Lut, int Brightness, int Contrast, int Saturation);
void FlatBCSHApply(TBitmap32* Bitmap, const TBCSCorrectLut& Lut);
// Blocks replaced by their average; the clip rectangle's last column and row
// are left alone. Block sizes below 1 do nothing.
void FlatPixelize(TBitmap32* Bitmap, int BlockWidth, int BlockHeight);
// Each pixel taken from a random pixel within Radius (Dst and Src may be one
// bitmap).
void FlatJitter(TBitmap32* Dst, const TBitmap32* Src, int Radius);
void FlatAdditiveNoise(TBitmap32* Bitmap, int Min, int Max);
// (R, G, B) becomes (G, B, R), or (B, R, G) with Backward.
void FlatRotateChannel(TBitmap32* Bitmap, bool Backward);
// Bump-map emboss lit from Azimuth and Elevation (degrees); Depth 0 does
// nothing.
void FlatEmboss(TBitmap32* Bitmap, int Depth, bool Colored, double Azimuth, double Elevation);
// Dst becomes the part of Src given in fractions of its size; a part that is
// not finite gives an empty Dst.
void FlatCropTo(TBitmap32* Dst, const TBitmap32* Src, const TFloatRect& Part);
// Each channel's levels stretched so that about Percent / 2 per cent of the
// pixels fall off either end; changed pixels become opaque.
void FlatAutoLevels(TBitmap32* Bitmap, float Percent);
