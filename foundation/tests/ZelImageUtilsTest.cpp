/*
 * Checks the fitting of rectangles to an aspect ratio and the loading, resizing and cropping of
 * pictures. Most pictures are made in code, encoded to bytes in memory and then written to a
 * temporary folder or passed on directly, so sizes and colours are known beforehand. Loading
 * reports by text: an empty string means success, anything else is the error. Colours that passed
 * through JPEG are compared loosely by Reddish and Bluish, the others exactly.
 */
#include "foundation/ZelImageUtils.h"
#include "platform/testing/TestSupport.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// 40 x 20, left half red, right half blue, as a JPEG whose EXIF says "turn 90
// degrees clockwise to show" (orientation 6).
QByteArray RotatedJpeg()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, 20, 20, Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);

    // APP1 "Exif": little-endian TIFF header, one IFD entry 0x0112 SHORT = 6.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\x00", 2); // one entry
    tiff += QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00", 12);
    tiff += QByteArray(4, '\0'); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The length counts its own two bytes but not the marker: 6 + 26 + 2 = 34. It is stored high
    // byte first, unlike the numbers in the TIFF part.
    const quint16 length = quint16(payload.size() + 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += payload;
    // The first two bytes are the JPEG start marker, which must stay in front of the added
    // segment.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

bool Reddish(TColor32 c)
{
    // The wide margins leave room for the slight colour shifts of JPEG compression.
    return RedComponent(c) > 180 && BlueComponent(c) < 80;
}

bool Bluish(TColor32 c)
{
    return BlueComponent(c) > 180 && RedComponent(c) < 80;
}

} // namespace

TEST(FitAspectRect, LargestRectangleOfTheRatioAligned)
{
    struct Case {
        TRect r;
        int aw, ah;
        // Placement within the spare space: 0 puts the rectangle at the left or top, 1 at the
        // right or bottom, 2 in the middle. For 16:9 in 100 x 100 the height is 100 * 9 / 16 =
        // 56.25, rounded to 56; 44 are left, so the middle starts at 22.
        std::uint8_t h, v;
        TRect expected;
    } cases[] = {
        {{0, 0, 100, 100}, 16, 9, 2, 2, {0, 22, 100, 78}}, // height 56.25 rounds to 56
        {{0, 0, 100, 100}, 16, 9, 2, 0, {0, 0, 100, 56}},
        {{0, 0, 100, 100}, 16, 9, 2, 1, {0, 44, 100, 100}},
        {{0, 0, 100, 100}, 9, 16, 2, 2, {22, 0, 78, 100}},
        {{0, 0, 100, 100}, 9, 16, 0, 2, {0, 0, 56, 100}},
        {{0, 0, 100, 100}, 9, 16, 1, 2, {44, 0, 100, 100}},
        {{10, 20, 110, 70}, 1, 1, 2, 2, {35, 20, 85, 70}},
        {{10, 20, 110, 70}, 2, 1, 2, 2, {10, 20, 110, 70}}, // same ratio
        {{0, 0, 5, 1}, 1, 1, 2, 2, {2, 0, 3, 1}},           // 2 rounds to even
        {{0, 0, 7, 1}, 1, 1, 2, 2, {3, 0, 4, 1}},           // 3 stays
        {{0, 0, 100, 100}, 0, 9, 0, 0, {0, 0, 100, 100}},   // ratio below 1: unchanged
        {{0, 0, 100, 100}, 16, -1, 0, 0, {0, 0, 100, 100}},
        {{0, 0, 0, 50}, 4, 3, 2, 2, {0, 0, 0, 50}}, // empty: unchanged
    };
    for (const auto& c : cases) {
        const TRect got = FitAspectRect(c.r, c.aw, c.ah, c.h, c.v);
        EXPECT_EQ(got, c.expected) << c.aw << ":" << c.ah << " -> " << got.Left << "," << got.Top << "," << got.Right
                                   << "," << got.Bottom;
    }
    // The float form does not round: the height stays 56.25, and the middle starts at (100 -
    // 56.25) / 2 = 21.875.
    const TFloatRect f = FitAspectRectF({0, 0, 100, 100}, 16, 9, 2, 2);
    EXPECT_FLOAT_EQ(f.Top, 21.875f);
    EXPECT_FLOAT_EQ(f.Bottom, 78.125f);
    EXPECT_EQ(FitAspectRectF({0, 0, 100, 100}, 16, 9, 1, 1), (TFloatRect{0, 43.75f, 100, 100}));
    EXPECT_EQ(FitAspectRectF({1, 2, 3, 4}, 0, 0, 0, 0), (TFloatRect{1, 2, 3, 4}));
}

TEST(LoadPicture, JpegWithExifRotationLoadsUpright)
{
    testing_support::TempFolder temp;
    const QString file = temp.Write(QStringLiteral("turned.jpg"), RotatedJpeg());
    TBitmap32 bitmap;
    EXPECT_EQ(LoadPictureToBitmap32(&bitmap, file, 0, 0), QString());
    ASSERT_EQ(bitmap.Width(), 20);
    ASSERT_EQ(bitmap.Height(), 40);
    // A clockwise quarter turn brings the left half to the top, so red is above blue. Both sample
    // points lie far from the seam at row 20.
    EXPECT_TRUE(Reddish(bitmap.Pixel(10, 5))) << std::hex << bitmap.Pixel(10, 5);
    EXPECT_TRUE(Bluish(bitmap.Pixel(10, 35))) << std::hex << bitmap.Pixel(10, 35);
    EXPECT_EQ(AlphaComponent(bitmap.Pixel(10, 5)), 255);
    EXPECT_EQ(bitmap.DrawMode(), dmBlend);
}

TEST(LoadPicture, PngKeepsItsAlpha)
{
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    image.setPixel(1, 0, qRgba(0, 255, 0, 128));
    image.setPixel(2, 0, qRgba(0, 0, 255, 0));
    testing_support::TempFolder temp;
    const QString file = temp.Write(QStringLiteral("alpha.png"), Encoded(image, "PNG"));
    TBitmap32 bitmap;
    ASSERT_EQ(LoadPictureToBitmap32(&bitmap, file, 0, 0), QString());
    EXPECT_EQ(bitmap.Pixel(0, 0), Color32(255, 0, 0, 255));
    // Green stays 255 beside an alpha of 128, so colours are kept unmultiplied. For the fully
    // transparent pixel just the alpha is checked.
    EXPECT_EQ(bitmap.Pixel(1, 0), Color32(0, 255, 0, 128));
    EXPECT_EQ(AlphaComponent(bitmap.Pixel(2, 0)), 0);

    TBitmap32 fromPng;
    PngToBitmap32(image, &fromPng);
    EXPECT_EQ(fromPng.Pixel(1, 0), Color32(0, 255, 0, 128));
    QImage opaque(1, 1, QImage::Format_RGB32);
    opaque.fill(qRgb(1, 2, 3));
    PngToBitmap32(opaque, &fromPng);
    EXPECT_EQ(fromPng.Pixel(0, 0), Color32(1, 2, 3, 255));
}

TEST(LoadPicture, BadFilesGiveTheErrorText)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::green);
    const QByteArray png = Encoded(image, "PNG");
    testing_support::TempFolder temp;
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* errorStart;
    } cases[] = {
        {"cut.png", png.left(40), "Invalid image format"},
        {"cut.jpg", Encoded(image, "JPEG").left(20), "Invalid image format"},
        {"text.png", "not a picture at all", "Invalid image format"},
        {"empty.bmp", {}, "Invalid image format"},
        {"drawing.wmf", QByteArray("\xD7\xCD\xC6\x9A", 4) + QByteArray(40, '\0'), "Invalid image format"},
        {"drawing.emf", QByteArray(60, '\1'), "Invalid image format"},
        {"huge.png", testing_support::HugePng(), "LoadPictureToBitmap32: the picture is too large (100000 x 100000)"},
    };
    for (const auto& c : cases) {
        // Starts with a size so that the check for emptiness shows a failed load dropping the
        // earlier content.
        TBitmap32 bitmap(5, 5);
        const QString error = LoadPictureToBitmap32(&bitmap, temp.Write(QString::fromLatin1(c.name), c.bytes), 0, 0);
        EXPECT_TRUE(error.startsWith(QString::fromLatin1(c.errorStart))) << c.name << ": " << error.toStdString();
        EXPECT_TRUE(bitmap.Empty()) << c.name;
        EXPECT_EQ(bitmap.DrawMode(), dmBlend) << c.name;

        // The same bytes held in memory (a download) meet the same checks.
        TBitmap32 fromMemory(5, 5);
        const QString memoryError = LoadPictureToBitmap32(&fromMemory, c.bytes, 0, 0);
        const char* expected = c.bytes.isEmpty() ? "File not found" : c.errorStart;
        EXPECT_TRUE(memoryError.startsWith(QString::fromLatin1(expected)))
            << c.name << ": " << memoryError.toStdString();
        if (!c.bytes.isEmpty()) {
            EXPECT_TRUE(fromMemory.Empty()) << c.name;
        }
    }
    TBitmap32 fromMemory;
    ASSERT_EQ(LoadPictureToBitmap32(&fromMemory, png, 0, 0), QString());
    EXPECT_EQ(fromMemory.Width(), image.width());
    EXPECT_EQ(LoadPictureToBitmap32(nullptr, png, 0, 0), QStringLiteral("Bitmap32 for LoadPictureToBitmap32 is nil"));
    TBitmap32 bitmap;
    EXPECT_EQ(LoadPictureToBitmap32(&bitmap, temp.File(QStringLiteral("missing.png")), 0, 0),
              QStringLiteral("File not found"));
    EXPECT_EQ(LoadPictureToBitmap32(&bitmap, temp.Path(), 0, 0), QStringLiteral("File not found"));
    // The file exists but is no picture, so the answer shows that the missing bitmap is noticed
    // before decoding.
    EXPECT_EQ(LoadPictureToBitmap32(nullptr, temp.File(QStringLiteral("text.png")), 0, 0),
              QStringLiteral("Bitmap32 for LoadPictureToBitmap32 is nil"));
}

TEST(LoadPicture, TargetSizeScalesJpegsDownByPowersOfTwo)
{
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::gray);
    testing_support::TempFolder temp;
    const QString jpeg = temp.Write(QStringLiteral("big.jpg"), Encoded(image, "JPEG"));
    const QString png = temp.Write(QStringLiteral("big.png"), Encoded(image, "PNG"));
    const QString mask = temp.Write(QStringLiteral("menu.mask"), Encoded(image, "JPEG"));
    struct Case {
        QString file;
        int w, h;
        // A JPEG is divided by the largest of 1, 2, 4 and 8 that leaves neither side below the
        // target. At 201 wide a quarter would give 200, so half is used; at 50 wide a sixteenth
        // would fit, but an eighth is the limit. A zero width means full size. The PNG keeps its
        // size, and the .mask file is treated as a JPEG.
        QSize expected;
    } cases[] = {
        {jpeg, 200, 150, {200, 150}}, {jpeg, 201, 150, {400, 300}}, {jpeg, 50, 10, {100, 75}},
        {jpeg, 0, 150, {800, 600}},   {png, 200, 150, {800, 600}},  {mask, 400, 300, {400, 300}},
    };
    for (const auto& c : cases) {
        TBitmap32 bitmap;
        ASSERT_EQ(LoadPictureToBitmap32(&bitmap, c.file, c.w, c.h), QString());
        EXPECT_EQ(QSize(bitmap.Width(), bitmap.Height()), c.expected) << c.file.toStdString() << " " << c.w;
    }
}

TEST(ResizeBitmap32, KeepsProportionsWhenAsked)
{
    struct Case {
        int w, h, toW, toH;
        // With keep, the smaller of the two factors applies to both sides: 200 x 100 into 60 x 60
        // gives min(0.3, 0.6) = 0.3 and so 60 x 30. It also enlarges, 10 x 10 becoming 200 x 200.
        bool keep;
        int expectedW, expectedH;
    } cases[] = {
        {200, 100, 60, 60, true, 60, 30},     {200, 100, 60, 60, false, 60, 60},  {100, 200, 60, 60, true, 30, 60},
        {200, 100, 200, 100, true, 200, 100}, {10, 10, 300, 200, true, 200, 200},
    };
    for (const auto& c : cases) {
        TBitmap32 b(c.w, c.h);
        b.Clear(Color32(10, 200, 30, 200));
        ASSERT_TRUE(ResizeBitmap32(&b, c.toW, c.toH, c.keep));
        EXPECT_EQ(b.Width(), c.expectedW);
        EXPECT_EQ(b.Height(), c.expectedH);
        EXPECT_EQ(b.Pixel(b.Width() / 2, b.Height() / 2), Color32(10, 200, 30, 200));
    }
    EXPECT_FALSE(ResizeBitmap32(nullptr, 1, 1, false));
}

TEST(CropBitmapToAspect, KeepsTheMiddleOfTheSource)
{
    QImage source(400, 300, QImage::Format_RGB32);
    // Each column has its own mix of red and green, and blue follows the row, so a crop that is
    // off by one pixel changes the colours compared below.
    for (int x = 0; x < 400; ++x)
        for (int y = 0; y < 300; ++y)
            source.setPixel(x, y, qRgb(x % 256, x / 256 * 100, y % 256));
    const auto square = CropBitmapToAspect(&source, 1, 1);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->size(), QSize(300, 300));
    EXPECT_EQ(square->format(), QImage::Format_RGB888);
    // 400 - 300 leaves 100 columns, 50 on each side, so the crop spans columns 50 to 349.
    EXPECT_EQ(square->pixel(0, 0), source.pixel(50, 0));
    EXPECT_EQ(square->pixel(299, 299), source.pixel(349, 299));

    const auto wide = CropBitmapToAspect(&source, 16, 9);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), QSize(400, 225));
    // The height is 400 * 9 / 16 = 225; half of the 75 spare rows is 37.5, cut down to 37.
    EXPECT_EQ(wide->pixel(0, 0), source.pixel(0, 37));

    const QImage empty;
    EXPECT_FALSE(CropBitmapToAspect(nullptr, 1, 1));
    EXPECT_FALSE(CropBitmapToAspect(&empty, 1, 1));
    EXPECT_FALSE(CropBitmapToAspect(&source, 0, 1));
    EXPECT_FALSE(CropBitmapToAspect(&source, 1, -2));
    QImage line(1, 100, QImage::Format_RGB32);
    EXPECT_FALSE(CropBitmapToAspect(&line, 16, 1)); // 1 x 0.06: no height left
}
