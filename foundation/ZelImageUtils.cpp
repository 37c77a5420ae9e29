/*
 * Fits rectangles to an aspect ratio, loads pictures from disc or memory into a bitmap, and
 * resizes or crops them. Both fitting functions share one calculation in doubles and then align,
 * the integer one also rounding. Resizing and cropping take their size from the integer fit. Both
 * loaders pass a reading function to one helper, which empties the bitmap first and turns a
 * std::exception into a returned text.
 */
#include "foundation/ZelImageUtils.h"

#include "platform/PictureReader.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>

#include <cmath>
#include <exception>
#include <functional>

namespace {

struct Fitted {
    double left, top, width, height;
};

// The fitted rectangle before rounding and alignment; nullopt-like flag when r stays.
bool Fit(double left, double top, double w, double h, int aspectW, int aspectH, Fitted& out)
{
    if (aspectW < 1 || aspectH < 1 || w <= 0 || h <= 0)
        return false;
    const double ratio = double(aspectW) / aspectH;
    // A ratio wider than the box is bound by its width, any other by its height. For 4:3 in 1920 x
    // 1080, 1.33 is not above 1.78, so the height stays 1080, the width becomes 1080 * 4 / 3 =
    // 1440 and left moves in by 240.
    if (ratio > w / h)
        out = {left, top + (h - w / ratio) / 2, w, w / ratio};
    else
        out = {left + (w - h * aspectW / aspectH) / 2, top, h * aspectW / aspectH, h};
    return true;
}

} // namespace

TRect FitAspectRect(const TRect& r, int aspectW, int aspectH, std::uint8_t hAlign, std::uint8_t vAlign)
{
    Fitted f{};
    if (!Fit(r.Left, r.Top, r.Width(), r.Height(), aspectW, aspectH, f))
        return r;
    const int width = int(std::nearbyint(f.width));
    const int height = int(std::nearbyint(f.height));
    TRect result;
    result.Left = int(std::nearbyint(f.left));
    result.Top = int(std::nearbyint(f.top));
    // Alignment to the far edge subtracts the rounded size, so the result ends exactly on r's own
    // edge.
    if (hAlign == 0)
        result.Left = r.Left;
    else if (hAlign == 1)
        result.Left = r.Right - width;
    if (vAlign == 0)
        result.Top = r.Top;
    else if (vAlign == 1)
        result.Top = r.Bottom - height;
    // The far edges come from the rounded size, not from rounding their own positions. A square
    // centred in 4 x 3 has left 0.5 and right 3.5; rounding both would give 0 and 4, a width of 4
    // instead of 3.
    result.Right = result.Left + width;
    result.Bottom = result.Top + height;
    return result;
}

TFloatRect FitAspectRectF(const TFloatRect& r, int aspectW, int aspectH, std::uint8_t hAlign, std::uint8_t vAlign)
{
    Fitted f{};
    if (!Fit(r.Left, r.Top, r.Width(), r.Height(), aspectW, aspectH, f))
        return r;
    if (hAlign == 0)
        f.left = r.Left;
    else if (hAlign == 1)
        f.left = r.Right - f.width;
    if (vAlign == 0)
        f.top = r.Top;
    else if (vAlign == 1)
        f.top = r.Bottom - f.height;
    return {float(f.left), float(f.top), float(f.left + f.width), float(f.top + f.height)};
}

namespace {

// The common end of both loaders: read picks the picture, the bitmap takes it.
QString LoadInto(TBitmap32* bitmap, const std::function<QImage(QString*)>& read)
{
    // Emptied before reading, so a failed load does not leave the previous picture in place.
    bitmap->SetSize(0, 0);
    try {
        QString error;
        const QImage picture = read(&error);
        // Set before the null check, so the draw mode changes to blend even when no picture was
        // read.
        bitmap->SetDrawMode(dmBlend);
        if (picture.isNull())
            return error == QStringLiteral("Invalid image format") ? error
                                                                   : QStringLiteral("LoadPictureToBitmap32: ") + error;
        bitmap->Assign(picture);
        return {};
    } catch (const std::exception& e) {
        // The exception may come from Assign as well as from the reader, so whatever the bitmap
        // took by then is dropped.
        bitmap->SetSize(0, 0);
        return QStringLiteral("LoadPictureToBitmap32: ") + QString::fromLocal8Bit(e.what());
    }
}

} // namespace

QString LoadPictureToBitmap32(TBitmap32* bitmap, const QString& fileName, int width, int height)
{
    if (!bitmap)
        return QStringLiteral("Bitmap32 for LoadPictureToBitmap32 is nil");
    if (!QFileInfo(fileName).isFile())
        return QStringLiteral("File not found");
    // Metafiles and masks are read as their extension says, whatever else
    // their contents might pass for.
    const char* format =
        QFileInfo(fileName).suffix().toLower() == QStringLiteral("mask") ? "jpeg" : MetafileFormatOf(fileName);
    // LoadInto calls the lambda before it returns, so capturing the locals by reference is sound.
    return LoadInto(bitmap, [&](QString* error) { return ReadPicture(fileName, width, height, error, format); });
}

QString LoadPictureToBitmap32(TBitmap32* bitmap, const QByteArray& data, int width, int height)
{
    if (!bitmap)
        return QStringLiteral("Bitmap32 for LoadPictureToBitmap32 is nil");
    if (data.isEmpty())
        return QStringLiteral("File not found");
    return LoadInto(bitmap, [&](QString* error) {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        return ReadPicture(&buffer, width, height, error);
    });
}

bool ResizeBitmap32(TBitmap32* bitmap, int width, int height, bool keepProportions)
{
    if (!bitmap)
        return false;
    // Tested before the proportions are looked at, so an exact match keeps its pixels without
    // resampling.
    if (bitmap->Width() == width && bitmap->Height() == height)
        return true;
    // The pixels are set aside first because the bitmap is both source and target, and SetSize
    // below clears it.
    TBitmap32 copy;
    copy.SetSize(bitmap->Width(), bitmap->Height());
    copy.SetDrawMode(bitmap->DrawMode());
    std::copy(bitmap->Bits(), bitmap->Bits() + qsizetype(bitmap->Width()) * bitmap->Height(), copy.Bits());
    if (keepProportions) {
        // Only the size of the fit is used, so the alignment does not matter. An 800 x 600 bitmap
        // asked into 400 x 400 becomes 400 x 300. A bitmap with a zero side has no ratio, and the
        // requested size then stands.
        const TRect fitted = FitAspectRect({0, 0, width, height}, copy.Width(), copy.Height(), 2, 2);
        width = fitted.Width();
        height = fitted.Height();
    }
    bitmap->SetSize(width, height);
    // The new pixels start clear, so laying the copy over them keeps its alpha as it is.
    bitmap->Draw(bitmap->BoundsRect(), copy.BoundsRect(), copy);
    return true;
}

void PngToBitmap32(const QImage& png, TBitmap32* bitmap)
{
    if (bitmap)
        bitmap->Assign(png);
}

std::unique_ptr<QImage> CropBitmapToAspect(const QImage* bitmap, int aspectW, int aspectH)
{
    if (!bitmap || bitmap->isNull() || bitmap->width() == 0 || bitmap->height() == 0 || aspectW <= 0 || aspectH <= 0)
        return nullptr;
    const TRect r = FitAspectRect({0, 0, bitmap->width(), bitmap->height()}, aspectW, aspectH, 2, 2);
    // A narrow fit can round to nothing: 1:3 inside 100 x 1 is 0.33 wide, which becomes 0.
    if (r.Width() <= 0 || r.Height() <= 0)
        return nullptr;
    auto result = std::make_unique<QImage>(r.Width(), r.Height(), QImage::Format_RGB888);
    // A new QImage has uninitialised pixels, and this format has no alpha, so transparent parts of
    // the source end up over black.
    result->fill(Qt::black);
    QPainter painter(result.get());
    // The offsets are zero or negative, which centres the larger source on the smaller canvas and
    // lets the painter clip the rest. For 1920 x 1080 cropped to 4:3, x is (1440 - 1920) / 2 =
    // -240.
    painter.drawImage((r.Width() - bitmap->width()) / 2, (r.Height() - bitmap->height()) / 2, *bitmap);
    painter.end();
    return result;
}
