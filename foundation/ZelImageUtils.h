#pragma once

// Loading pictures into bitmaps and fitting, resizing and cropping them by
// aspect ratio, for menu backgrounds, preset icons and slide pictures.

#include "platform/Bitmap32.h"
#include "platform/Geometry.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

// The largest rectangle of the ratio aspectW:aspectH inside r. hAlign 0 puts
// it at r's left edge, 1 at its right edge; vAlign 0 at the top, 1 at the
// bottom; any other value centres it. r itself when aspectW or aspectH is
// below 1 or r is empty. The integer form rounds every edge (halves to even).
TRect FitAspectRect(const TRect& r, int aspectW, int aspectH, std::uint8_t hAlign, std::uint8_t vAlign);
TFloatRect FitAspectRectF(const TFloatRect& r, int aspectW, int aspectH, std::uint8_t hAlign, std::uint8_t vAlign);

// Loads the picture into bitmap through ReadPicture (EXIF orientation
// applied; a JPEG decoded at a reduced scale that still covers width x height
// and a Windows metafile drawn at that size when both are above 0); its
// alpha, if any, becomes the bitmap's, and the bitmap's draw mode becomes
// blend. An empty result on success, else "Bitmap32 for LoadPictureToBitmap32
// is nil", "File not found", "Invalid image format" (also for enhanced
// metafiles, which no reader here reads) or "LoadPictureToBitmap32: "
// followed by the reason.
QString LoadPictureToBitmap32(TBitmap32* bitmap, const QString& fileName, int width, int height);
// The same for a picture held in memory (a download); "File not found" when
// data is empty. Pictures too large for the reader's allocation limit are
// refused before they are decoded.
QString LoadPictureToBitmap32(TBitmap32* bitmap, const QByteArray& data, int width, int height);

// Redraws the bitmap at width x height, linearly resampled; with
// keepProportions at the largest size of its own aspect inside that. False
// for a null bitmap.
bool ResizeBitmap32(TBitmap32* bitmap, int width, int height, bool keepProportions);

// The PNG picture with its alpha into bitmap; a PNG without alpha is opaque.
void PngToBitmap32(const QImage& png, TBitmap32* bitmap);

// A new 24-bit picture holding the largest centred part of bitmap with the
// proportions aspectW:aspectH; null for a null or empty bitmap or a
// non-positive aspect.
std::unique_ptr<QImage> CropBitmapToAspect(const QImage* bitmap, int aspectW, int aspectH);
