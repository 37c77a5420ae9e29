// Images, textures and pictures: decoding near the drawn size, cropping,
// saving, fitting graphics, tiling and placing, documents and history, and
// hostile picture files.

#include "graphics/PlxImage.h"
#include "graphics/PlxCrc32.h"
#include "graphics/PlxPacked.h"
#include "graphics/PlxXml.h"
#include "platform/testing/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

// Four quadrants: red, green, blue, white (top-left, top-right, bottom-left,
// bottom-right).
QImage Quadrants(int W, int H)
{
    QImage image(W, H, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, W / 2, H / 2, Qt::red);
    // The right and lower parts take what the halving leaves over, so odd sizes are covered too: a
    // width of 7 gives 3 and 4.
    p.fillRect(W / 2, 0, W - W / 2, H / 2, Qt::green);
    p.fillRect(0, H / 2, W / 2, H - H / 2, Qt::blue);
    p.fillRect(W / 2, H / 2, W - W / 2, H - H / 2, Qt::white);
    return image;
}

// With no format given, the extension of Name picks the file type. The full path is returned,
// ready for SetFileName or LoadImageEn.
QString SavedPicture(const TempFolder& Dir, const QString& Name, const QImage& Image, int Quality = 90)
{
    const QString path = Dir.File(Name);
    EXPECT_TRUE(Image.save(path, nullptr, Quality)) << path.toStdString();
    return path;
}

// Compares the three colours and ignores alpha. The tolerance is needed where JPEG coding or
// resampling shifts a colour slightly.
bool Near(TColor32 A, TColor32 B, int Tolerance)
{
    return std::abs(RedComponent(A) - RedComponent(B)) <= Tolerance &&
           std::abs(GreenComponent(A) - GreenComponent(B)) <= Tolerance &&
           std::abs(BlueComponent(A) - BlueComponent(B)) <= Tolerance;
}

QByteArray Saved(TPlxObject4& Object, TPlxPacked* Pack = nullptr)
{
    TPlxXml xml;
    EXPECT_TRUE(Object.Save(&xml, Pack));
    return xml.SaveToBytes();
}

// A PNG whose header claims Width x Height, its pixel data missing.
QByteArray PngHeader(quint32 Width, quint32 Height)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(1, 1, QImage::Format_RGB32).save(&buffer, "PNG");
    QByteArray head = png.left(33); // signature and IHDR
    // The signature takes 8 bytes, the chunk's length and type 4 each, so the width starts at byte
    // 16 and the height at 20. PNG stores numbers big-endian.
    qToBigEndian(Width, head.data() + 16);
    qToBigEndian(Height, head.data() + 20);
    // The checksum covers the chunk's type and its 13 data bytes, 17 in all from byte 12. It is
    // computed again so that a decoder accepts the header and goes on to the claimed size.
    // CrcUpdate works on the raw register, so the start value of all ones and the final inversion
    // are supplied here.
    const quint32 crc = ~PlxCrc32::CrcUpdate(0xFFFFFFFFu, head.constData() + 12, 17);
    qToBigEndian(crc, head.data() + 29);
    return head;
}

} // namespace

TEST(PlxImage, CroppedLoadAsksForRoomAndKeepsThePart)
{
    TempFolder dir;
    const QString file = SavedPicture(dir, QStringLiteral("q.jpg"), Quadrants(2000, 1500));
    auto image = PlxCreate<TPlxImage>();
    // The crop is given in fractions of the picture, so this is its upper-left quarter, the red
    // one.
    image->SetCrop({0, 0, 0.5f, 0.5f});
    // 400 x 300 asked, 600 x 450 passed on: the JPEG is decoded at 1/2 (1000 x
    // 750, the smallest scale covering 600 x 450), of which the upper-left
    // quarter stays.
    ASSERT_TRUE(image->LoadImageEn(file, {400, 300}, true));
    // Half of 1000 and half of 750. The result may be larger than the size asked for, which only
    // guides the decoder.
    EXPECT_EQ(image->Bitmap()->Width(), 500);
    EXPECT_EQ(image->Bitmap()->Height(), 375);
    EXPECT_TRUE(Near(image->Bitmap()->Pixel(10, 10), Color32(255, 0, 0), 8));
    // Ten pixels inside the lower right corner. Red here shows that the crop ends at the colour
    // border and lets no other quadrant in.
    EXPECT_TRUE(Near(image->Bitmap()->Pixel(490, 365), Color32(255, 0, 0), 8));
    EXPECT_EQ(image->FileName(), file);
    // Without a size the picture comes whole.
    ASSERT_TRUE(image->LoadImageEn(file, false));
    EXPECT_EQ(image->Bitmap()->Width(), 2000);
    EXPECT_EQ(TPlxImage::LoadImageEnSize(file), (TPoint{2000, 1500}));

    // Crop is limited when set, and setting the same value records nothing.
    TPlxHistory history;
    image->SetHistory(&history);
    history.SetEnable(true);
    // The first call is limited to the whole picture, and the second then finds that value already
    // set. Two calls therefore leave one note.
    image->SetCrop({-0.2f, 0, 1.5f, 1});
    image->SetCrop({0, 0, 1, 1});
    EXPECT_EQ(image->Crop(), (TFloatRect{0, 0, 1, 1}));
    EXPECT_EQ(history.Notes().size(), 1u);
}

TEST(PlxImage, SavingKeepsAlphaOnlyWhenAskedAndHonoursQuality)
{
    TempFolder dir;
    auto image = PlxCreate<TPlxImage>();
    // This is the image's own bitmap, so whatever is drawn through the reference below is what
    // SaveImageEn writes.
    TBitmap32& b = *image->Bitmap();
    b.SetSize(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            b.SetPixel(x, y, Color32(x * 16, y * 30, 90, x * 16));
    // Alpha runs from 0 in the first column to 240 in the last. The exact comparison below thus
    // also demands that colours under fully transparent pixels survive.
    auto alpha = PlxCreate<TPlxImageParam>();
    alpha->Alpha = true;
    const QString png = dir.File(QStringLiteral("a.png"));
    ASSERT_TRUE(image->SaveImageEn(png, alpha.get()));
    auto back = PlxCreate<TPlxImage>();
    ASSERT_TRUE(back->LoadImageEn(png, false));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(back->Bitmap()->Pixel(x, y), b.Pixel(x, y)) << x << "," << y;
    // Without the alpha option the stored colours are opaque, not darkened.
    const QString flat = dir.File(QStringLiteral("flat.png"));
    ASSERT_TRUE(image->SaveImageEn(flat, nullptr));
    ASSERT_TRUE(back->LoadImageEn(flat, false));
    // Pixel (1, 1) is 16, 30, 90 with alpha 16. In the file it has to be 16, 30, 90 with alpha
    // 255; multiplying by alpha would have left it almost black.
    EXPECT_EQ(back->Bitmap()->Pixel(1, 1), SetAlpha(b.Pixel(1, 1), 255));

    // JPEG quality changes the file.
    b.Assign(Quadrants(64, 64));
    // Changes the low five bits of each colour and leaves alpha alone. Flat quadrants hold too
    // little detail for the quality to make a clear difference in file size.
    for (int i = 0; i < 64 * 64; ++i)
        b.Bits()[i] ^= TColor32(i * 2654435761u) & 0x1F1F1F;
    auto low = PlxCreate<TPlxImageParam>(), high = PlxCreate<TPlxImageParam>();
    low->JPEG.Compress = 15;
    high->JPEG.Compress = 95;
    const QString lowFile = dir.File(QStringLiteral("low.jpg")), highFile = dir.File(QStringLiteral("high.jpg"));
    ASSERT_TRUE(image->SaveImageEn(lowFile, low.get()));
    ASSERT_TRUE(image->SaveImageEn(highFile, high.get()));
    // The factor of two asks for a clear gap, so that a few bytes of difference in the headers
    // cannot pass the test.
    EXPECT_LT(ReadAll(lowFile).size() * 2, ReadAll(highFile).size());

    // Thumbnails: the longer side becomes Size.
    struct Case {
        int w, h, tw, th;
    } cases[] = {{720, 408, 320, 181}, {408, 720, 181, 320}, {300, 300, 320, 320}};
    // For 720 x 408 the width becomes 320 and the height 408 * 320 / 720 = 181.33, so 181. The 300
    // x 300 case shows that small pictures are enlarged as well.
    for (const auto& c : cases) {
        b.SetSize(c.w, c.h);
        b.Clear(Color32(10, 20, 30));
        const QString thumb = dir.File(QStringLiteral("thumb.png"));
        ASSERT_TRUE(image->SaveImageEn(thumb, 320, nullptr));
        EXPECT_EQ(TPlxImage::LoadImageEnSize(thumb), (TPoint{c.tw, c.th})) << c.w;
        EXPECT_EQ(b.Width(), c.w); // the image's own bitmap is back
    }
}

TEST(PlxImage, AFailedSaveKeepsTheOldFileAndLeavesNoEmptyOne)
{
    TempFolder dir;
    auto image = PlxCreate<TPlxImage>();
    const QString fresh = dir.File(QStringLiteral("sub/new.png"));
    EXPECT_FALSE(image->SaveImageEn(fresh, nullptr)); // nothing to save
    EXPECT_FALSE(QFileInfo::exists(fresh));

    const QString old = dir.Write(QStringLiteral("old.xyz"), "previous");
    image->Bitmap()->SetSize(4, 4);
    EXPECT_FALSE(image->SaveImageEn(old, nullptr)); // no writer for the extension
    EXPECT_EQ(ReadAll(old), QByteArray("previous"));
    // The old file is the only one in the folder, so the refused save left no temporary file
    // beside it.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files).size(), 1);
}

TEST(PlxImage, HostilePicturesEndCleanly)
{
    TempFolder dir;
    const QByteArray jpeg = ReadAll(SavedPicture(dir, QStringLiteral("whole.jpg"), Quadrants(64, 64)));
    struct Case {
        const char* name;
        // Called inside the loop, so each file is made only when its turn comes. The lambdas refer
        // to dir and jpeg, which outlive the table. The metafile case holds a valid JPEG under a
        // .WMF name, so it is refused for its extension, capitals or not.
        std::function<QString()> make;
    } cases[] = {
        {"truncated", [&] { return dir.Write(QStringLiteral("cut.jpg"), jpeg.left(jpeg.size() / 3)); }},
        {"huge header", [&] { return dir.Write(QStringLiteral("huge.png"), PngHeader(100000, 100000)); }},
        {"empty", [&] { return dir.Write(QStringLiteral("zero.png"), QByteArray()); }},
        {"zero size", [&] { return dir.Write(QStringLiteral("flat.png"), PngHeader(0, 10)); }},
        {"garbage", [&] { return dir.Write(QStringLiteral("noise.png"), testing_support::PatternBytes(5000)); }},
        {"metafile", [&] { return dir.Write(QStringLiteral("menu.WMF"), jpeg); }},
        {"missing", [&] { return dir.File(QStringLiteral("none.png")); }},
        {"folder", [&] { return dir.Path(); }},
        {"fifo",
         [&] {
             const QString path = dir.File(QStringLiteral("pipe.png"));
             // Opening a pipe that has no writer normally blocks. The loader has to turn away what
             // is not a regular file before opening it, or the test would hang here.
             EXPECT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
             return path;
         }},
    };
    for (const auto& c : cases) {
        const QString file = c.make();
        auto image = PlxCreate<TPlxImage>();
        // Filled beforehand, to show that a failed load empties the bitmap and does not leave the
        // former pixels standing.
        image->Bitmap()->SetSize(3, 3);
        EXPECT_FALSE(image->LoadImageEn(file, {200, 200}, true)) << c.name;
        EXPECT_TRUE(image->Bitmap()->Empty()) << c.name;
        const TPoint size = TPlxImage::LoadImageEnSize(file);
        // These two files start with a readable header, so a size may be reported even though the
        // pixels cannot be decoded. The others must report zero.
        if (std::string(c.name) != "huge header" && std::string(c.name) != "truncated") {
            EXPECT_EQ(size, (TPoint{0, 0})) << c.name;
        }
        // Drawing with it paints nothing and fails nothing.
        auto texture = PlxCreate<TPlxTexture>();
        texture->SetFileName(file);
        TBitmap32 buffer(20, 20);
        texture->Draw(&buffer);
        EXPECT_EQ(buffer.Pixel(5, 5), 0u) << c.name;
    }
    // The list belongs to the class, not to one image: the image that failed on this file was
    // destroyed with its turn of the loop.
    EXPECT_TRUE(TPlxImage::FailedFiles().contains(dir.File(QStringLiteral("cut.jpg"))));
}

TEST(PlxImage, ApplyToFitsCropOrGraphicToEachOther)
{
    TempFolder dir;
    const QString square = SavedPicture(dir, QStringLiteral("sq.png"), Quadrants(400, 400));
    auto graphic = PlxCreate<TPlxGraphic3>();
    graphic->SetLocation({0, 0, 200, 100});
    auto image = PlxCreate<TPlxImage>();
    image->SetFileName(square);
    image->SetAutoCrop(true);
    // The graphic is twice as wide as high and the picture is square. The full width is kept and
    // half the height, centred, which gives 0.25 to 0.75; the graphic stays as it is.
    image->ApplyTo(graphic.get());
    EXPECT_EQ(image->Crop(), (TFloatRect{0, 0.25f, 1, 0.75f}));
    EXPECT_EQ(graphic->Location(), (TFloatRect{0, 0, 200, 100}));

    image->SetAutoCrop(false);
    // Without automatic cropping the graphic gives way instead. The largest square inside 200 x
    // 100 is 100 x 100, centred at 50 to 150.
    image->ApplyTo(graphic.get());
    EXPECT_EQ(graphic->Location(), (TFloatRect{50, 0, 150, 100}));

    // Nothing to fit: a graphic without width, a picture that cannot be read,
    // or an object that is no positioned graphic.
    graphic->SetLocation({10, 10, 10, 60});
    image->SetAutoCrop(true);
    image->SetCrop({0.1f, 0.1f, 0.9f, 0.9f});
    image->ApplyTo(graphic.get());
    EXPECT_EQ(image->Crop(), (TFloatRect{0.1f, 0.1f, 0.9f, 0.9f}));
    image->SetFileName(dir.File(QStringLiteral("gone.png")));
    graphic->SetLocation({0, 0, 50, 50});
    image->ApplyTo(graphic.get());
    EXPECT_EQ(image->Crop(), (TFloatRect{0.1f, 0.1f, 0.9f, 0.9f}));
    // An image has no location to fit, so the call only has to return without harm.
    image->ApplyTo(image.get());
}

TEST(PlxImage, TexturesTileAndPicturesPlace)
{
    TempFolder dir;
    const QString square = SavedPicture(dir, QStringLiteral("sq.png"), Quadrants(100, 100));
    auto texture = PlxCreate<TPlxTexture>();
    texture->SetFileName(square);
    TBitmap32 buffer(720, 408);
    texture->Draw(&buffer);
    // Tiles of 72 x 72 (a tenth of 720 x 720), 11 columns and 6 rows: the
    // pattern repeats every 72 pixels and reaches the bottom edge.
    EXPECT_TRUE(Near(buffer.Pixel(10, 10), Color32(255, 0, 0), 2));
    // The colours meet at column 36 of a 72-pixel tile, so column 10 is red and column 60 green.
    EXPECT_TRUE(Near(buffer.Pixel(60, 10), Color32(0, 255, 0), 2));
    // Each point is compared with its counterpart in the first tile: (700, 400) lies in the tenth
    // column and sixth row and matches (52, 40).
    for (int x : {5, 50, 700})
        for (int y : {5, 50, 400})
            EXPECT_EQ(buffer.Pixel(x, y), buffer.Pixel(x % 72, y % 72)) << x << "," << y;
    EXPECT_EQ(texture->Bitmap()->Width(), 0); // the pixels are dropped after drawing
    // A tile under a pixel paints nothing.
    texture->SetScale(0.0001f);
    TBitmap32 none(50, 50);
    texture->Draw(&none);
    EXPECT_EQ(none.Pixel(0, 0), 0u);

    const QString wide = SavedPicture(dir, QStringLiteral("wide.png"), Quadrants(200, 100));
    auto picture = PlxCreate<TPlxPicture>();
    picture->SetFileName(wide);
    struct Case {
        TPlxPictureMode mode;
        // The first point must stay unpainted, and -1 means there is no such point because the
        // mode fills the buffer. The second must show the colour given.
        TPoint clear, probe;
        TColor32 colour;
    } cases[] = {
        {pm_Stretch, {-1, -1}, {55, 5}, Color32(0, 255, 0)}, // the whole buffer
        {pm_Center, {50, 5}, {20, 30}, Color32(255, 0, 0)},  // 100 x 50 inside, centred: rows 25..75
        {pm_Fit, {-1, -1}, {45, 5}, Color32(255, 0, 0)},     // 200 x 100 covering, centred: columns -50..150
        {pm_Fit, {-1, -1}, {55, 5}, Color32(0, 255, 0)},
    };
    // The two pm_Fit probes lie on either side of column 50, where red meets green only if the
    // picture is centred. Placed at the left edge, it would still be red at column 55.
    for (const auto& c : cases) {
        picture->SetMode(c.mode);
        // A new buffer for each mode, so that nothing painted by the one before can pass for a
        // result.
        TBitmap32 b(100, 100);
        picture->Draw(&b);
        if (c.clear.X >= 0) {
            EXPECT_EQ(b.Pixel(c.clear.X, c.clear.Y), 0u) << c.mode;
        }
        EXPECT_TRUE(Near(b.Pixel(c.probe.X, c.probe.Y), c.colour, 2))
            << c.mode << std::hex << " " << b.Pixel(c.probe.X, c.probe.Y);
    }
}

TEST(PlxImage, OnTheViewsBuffersTilesJoinAndPicturesKeepTheirEdges)
{
    // The document view's buffers carry the linear resampler with a
    // transparent edge; what lies outside a picture is the buffer's, so a
    // tile or a stretched picture is as opaque at its edges as inside, and a
    // picture of one colour paints that colour to the last pixel.
    TempFolder dir;
    const TColor32 navy = Color32(0, 0, 0x80);
    // On the 150 x 90 buffer the stretched 7 x 5 picture is enlarged and the 300 x 180 one
    // reduced, so the edges are tested in both directions.
    QImage navySmall(7, 5, QImage::Format_RGB32), navyLarge(300, 180, QImage::Format_RGB32);
    navySmall.fill(QColor(0, 0, 0x80));
    navyLarge.fill(QColor(0, 0, 0x80));
    const struct {
        const char* name;
        QString file;
        // Only a picture of one colour can be compared exactly. In the quadrants, resampling mixes
        // the colours where they meet, so there only the alpha is checked.
        bool oneColour;
    } pictures[] = {
        {"small navy", SavedPicture(dir, QStringLiteral("navy-small.png"), navySmall), true},
        {"large navy", SavedPicture(dir, QStringLiteral("navy-large.png"), navyLarge), true},
        {"quadrants", SavedPicture(dir, QStringLiteral("quadrants.png"), Quadrants(100, 100)), false},
    };
    auto texture = PlxCreate<TPlxTexture>();
    auto picture = PlxCreate<TPlxPicture>();
    const struct {
        const char* name;
        // All fills share one texture and one picture, so each must set the file and its scale or
        // mode before drawing; otherwise it would run with what the last one left.
        std::function<void(const QString&, TBitmap32&)> draw;
    } fills[] = {
        {"texture of a tenth",
         [&](const QString& f, TBitmap32& b) {
             texture->SetFileName(f);
             texture->SetScale(0.1f);
             texture->Draw(&b);
         }},
        {"texture of a third",
         [&](const QString& f, TBitmap32& b) {
             texture->SetFileName(f);
             // A third of 150 is 49.5, so this size does not come out in whole pixels, while the
             // tenth gives exactly 15. Seams between tiles would show here first.
             texture->SetScale(0.33f);
             texture->Draw(&b);
         }},
        {"stretched picture",
         [&](const QString& f, TBitmap32& b) {
             picture->SetFileName(f);
             picture->SetMode(pm_Stretch);
             picture->Draw(&b);
         }},
        {"fitted picture",
         [&](const QString& f, TBitmap32& b) {
             picture->SetFileName(f);
             picture->SetMode(pm_Fit);
             picture->Draw(&b);
         }},
    };
    TBitmap32 buffer(150, 90);
    buffer.SetResampler({rkLinear, pamTransparentEdge, kkBox});
    buffer.SetCombineMode(cmBlend);
    for (const auto& p : pictures)
        for (const auto& f : fills) {
            // Starts fully transparent. A pixel that is missed, or only partly covered at an edge,
            // then keeps an alpha below 255 and is caught.
            buffer.Clear(0);
            f.draw(p.file, buffer);
            for (int y = 0; y < buffer.Height(); ++y)
                for (int x = 0; x < buffer.Width(); ++x) {
                    const TColor32 c = buffer.Pixel(x, y);
                    // Stops at the first bad pixel, since a plain expectation could report up to
                    // 13500 of them for one fill.
                    ASSERT_EQ(AlphaComponent(c), 255) << p.name << ", " << f.name << " at " << x << "," << y;
                    if (p.oneColour) {
                        ASSERT_EQ(c, navy)
                            << p.name << ", " << f.name << " at " << x << "," << y << std::hex << " " << c;
                    }
                }
        }
}

TEST(PlxImage, PrepareSurfaceLaysTheColoursDownClear)
{
    TempFolder dir;
    auto image = PlxCreate<TPlxImage>();
    ASSERT_TRUE(image->LoadImageEn(SavedPicture(dir, QStringLiteral("q.png"), Quadrants(10, 10)), false));
    TBitmap32 surface(10, 10);
    // Settings chosen to be recognised again: the image's bitmap must take them over from the
    // surface, as checked below.
    surface.SetResampler({rkKernel, pamWrap, kkBox});
    surface.SetCombineMode(cmBlend);
    image->PrepareSurface(&surface, {0, 0, 10, 10});
    // The red is there but its alpha is 0: the surface gets the picture's colours, and its
    // coverage is left clear.
    EXPECT_EQ(surface.Pixel(1, 1), Color32(255, 0, 0, 0));
    EXPECT_EQ(surface.Pixel(8, 8), Color32(255, 255, 255, 0));
    EXPECT_EQ(image->Bitmap()->Resampler(), surface.Resampler());
    EXPECT_EQ(image->Bitmap()->CombineMode(), cmBlend);
    // A disabled image lays nothing.
    image->SetEnable(false);
    // A known opaque colour, so that any pixel written by the disabled image would show.
    surface.Clear(Color32(1, 2, 3));
    image->PrepareSurface(&surface, {0, 0, 10, 10});
    EXPECT_EQ(surface.Pixel(1, 1), Color32(1, 2, 3));
}

TEST(PlxImage, DocumentsPacksAndHistory)
{
    TempFolder dir;
    const QString file = SavedPicture(dir, QStringLiteral("btn.png"), Quadrants(8, 8));
    auto picture = PlxCreate<TPlxPicture>();
    picture->SetFileName(file);
    picture->SetCrop({0.1f, 0.2f, 0.9f, 1});
    picture->SetAutoProp(false);
    picture->SetMode(pm_Fit);
    const QByteArray first = Saved(*picture);
    auto copy = PlxCreate<TPlxPicture>();
    TPlxXml xml;
    ASSERT_TRUE(xml.LoadFromBytes(first));
    ASSERT_TRUE(copy->Load(&xml, nullptr));
    // Saving the loaded copy must give the same bytes. That covers every saved property at once,
    // including ones added later.
    EXPECT_EQ(Saved(*copy), first);
    EXPECT_EQ(copy->FileName(), file);

    auto texture = PlxCreate<TPlxTexture>();
    texture->SetFileName(file);
    texture->SetScale(0.25f);
    texture->SetAutoCrop(true);
    const QByteArray tex = Saved(*texture);
    auto texCopy = PlxCreate<TPlxTexture>();
    ASSERT_TRUE(xml.LoadFromBytes(tex));
    ASSERT_TRUE(texCopy->Load(&xml, nullptr));
    EXPECT_EQ(Saved(*texCopy), tex);

    // A foreign picture saved twice into one pack travels once.
    TPlxOwned<TPlxPacked> pack = PlxCreate<TPlxPacked>();
    const QByteArray packed = Saved(*picture, pack.get());
    Saved(*picture, pack.get());
    EXPECT_EQ(pack->Count(), 1);
    // Once the picture travels in the pack, the document must not name the folder it came from,
    // which exists only on this machine.
    EXPECT_FALSE(packed.contains(QFile::encodeName(dir.Path())));

    // Hostile values: crop limited, an unknown mode stretches.
    ASSERT_TRUE(xml.LoadFromBytes("<TPlxPicture Crop.X1=\"-5\" Crop.Y2=\"nan\" Crop.X2=\"9\" Mode=\"42\"/>"));
    ASSERT_TRUE(copy->Load(&xml, nullptr));
    // The -5 becomes 0 and the 9 becomes 1, while the value that is no number falls back to 1. The
    // missing Crop.Y1 goes back to 0 although copy held 0.2 from the earlier load.
    EXPECT_EQ(copy->Crop(), (TFloatRect{0, 0, 1, 1}));
    EXPECT_EQ(copy->Mode(), pm_Stretch);

    // Undo and redo of every recorded property.
    TPlxHistory history;
    auto image = PlxCreate<TPlxTexture>();
    image->SetHistory(&history);
    history.SetEnable(true);
    // steps[i] is the saved state after i changes. Each change below must record exactly one note,
    // or undo and redo fall out of step with the list.
    std::vector<QByteArray> steps{Saved(*image)};
    const std::function<void()> changes[] = {
        [&] { image->SetFileName(file); },  [&] { image->SetCrop({0.5f, 0, 1, 1}); }, [&] { image->SetAutoCrop(true); },
        [&] { image->SetAutoProp(false); }, [&] { image->SetScale(0.5f); },
    };
    for (const auto& change : changes) {
        change();
        steps.push_back(Saved(*image));
    }
    // Runs from 5 down to 1, comparing with the state before. The index is unsigned, so a test for
    // >= 0 would never end the loop.
    for (size_t i = steps.size() - 1; i > 0; --i) {
        history.Undo();
        EXPECT_EQ(Saved(*image), steps[i - 1]) << i;
    }
    for (size_t i = 1; i < steps.size(); ++i) {
        history.Redo();
        EXPECT_EQ(Saved(*image), steps[i]) << i;
    }
    auto mode = PlxCreate<TPlxPicture>();
    // Shares the history that still holds the texture's notes. The single Undo must reach only the
    // newest note, the mode change.
    mode->SetHistory(&history);
    mode->SetMode(pm_Center);
    history.Undo();
    EXPECT_EQ(mode->Mode(), pm_Stretch);
}

TEST(PlxImage, TheCacheDecodesOnceForNestedDraws)
{
    TempFolder dir;
    auto image = PlxCreate<TPlxImage>();
    image->SetFileName(SavedPicture(dir, QStringLiteral("q.png"), Quadrants(40, 20)));
    TBitmap32 surface(10, 10);
    image->BeginCache(&surface, surface.BoundsRect());
    EXPECT_EQ(image->Bitmap()->Width(), 40);
    // A nested draw only raises the count. The pixels belong to the outermost pair, so the first
    // EndCache must leave them in place for the draw still running.
    image->BeginCache(&surface, surface.BoundsRect());
    image->EndCache();
    EXPECT_EQ(image->Bitmap()->Width(), 40); // still drawing
    image->EndCache();
    EXPECT_TRUE(image->Bitmap()->Empty());
    // Back at zero, so the next BeginCache starts afresh. A missing EndCache would keep the
    // decoded pixels in memory.
    EXPECT_EQ(image->CacheRef(), 0);
}
