// The picture reader over every format the picture dialogs offer: each made
// here by the libraries that read it (or, for formats nothing here writes, by
// a few lines of their layout), read at its own size and at a size asked, and
// damaged.

#include "platform/PictureReader.h"
#include "platform/testing/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <Magick++.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QColor Orange(220, 120, 20), Blue(20, 60, 200);

// 16 x 8: the left half Left, the right half Right, so that a picture read
// mirrored or with its channels swapped shows it.
QImage Halves(QColor Left = Orange, QColor Right = Blue)
{
    QImage image(16, 8, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 8, 8, Left);
    p.fillRect(8, 0, 8, 8, Right);
    return image;
}

QByteArray QtEncoded(const QImage& Image, const char* Format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, Format);
    EXPECT_TRUE(writer.write(Image)) << Format << ": " << writer.errorString().toStdString();
    return bytes;
}

QByteArray LibraryEncoded(const QImage& Image, const char* Format)
{
    const QImage argb = Image.convertToFormat(QImage::Format_ARGB32);
    Magick::Image image;
    image.read(size_t(argb.width()), size_t(argb.height()), "BGRA", Magick::CharPixel, argb.constBits());
    image.matte(false);
    Magick::Blob blob;
    image.write(&blob, Format);
    return QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length()));
}

template <class T> void Put(QByteArray& Bytes, T Value)
{
    char raw[sizeof(T)];
    qToLittleEndian(Value, raw);
    Bytes.append(raw, sizeof(T));
}

// A Windows metafile of 16 x 8 units at 72 units an inch: two rectangles
// without outline, orange and blue.
QByteArray Metafile()
{
    QByteArray records;
    auto record = [&](quint16 Function, std::initializer_list<qint16> Words) {
        Put<quint32>(records, quint32(3 + Words.size()));
        Put<quint16>(records, Function);
        for (qint16 w : Words)
            Put<qint16>(records, w);
    };
    auto colour = [](QColor C) {
        const quint32 ref = quint32(C.red()) | quint32(C.green()) << 8 | quint32(C.blue()) << 16;
        return std::pair<qint16, qint16>(qint16(ref & 0xFFFF), qint16(ref >> 16));
    };
    record(0x020B, {0, 0});               // window origin
    record(0x020C, {8, 16});              // window extent (y, x)
    record(0x02FA, {5, 0, 0, 0, 0});      // a pen that draws nothing: object 0
    record(0x012D, {0});                  // select it
    const auto [o1, o2] = colour(Orange); //
    record(0x02FC, {0, o1, o2, 0});       // solid brush: object 1
    record(0x012D, {1});                  //
    record(0x041B, {8, 8, 0, 0});         // rectangle (bottom, right, top, left)
    const auto [b1, b2] = colour(Blue);   //
    record(0x02FC, {0, b1, b2, 0});       // solid brush: object 2
    record(0x012D, {2});                  //
    record(0x041B, {8, 16, 0, 8});        //
    record(0x0000, {});                   // end
    QByteArray header;
    Put<quint16>(header, 1);      // in memory
    Put<quint16>(header, 9);      // header words
    Put<quint16>(header, 0x0300); // version
    Put<quint32>(header, quint32((18 + records.size()) / 2));
    Put<quint16>(header, 3); // objects
    Put<quint32>(header, 8); // largest record in words
    Put<quint16>(header, 0);
    QByteArray placeable;
    Put<quint32>(placeable, 0x9AC6CDD7u);
    for (qint16 w : {0, 0, 0, 16, 8, 72}) // handle, bounds, units an inch
        Put<qint16>(placeable, w);
    Put<quint32>(placeable, 0);
    quint16 sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum ^= qFromLittleEndian<quint16>(placeable.constData() + i);
    Put<quint16>(placeable, sum);
    return placeable + header + records;
}

// A DICOM file of 16 x 8 grey pixels (explicit little endian): dark on the
// left, light on the right.
QByteArray Dicom()
{
    QByteArray bytes(128, '\0');
    bytes += "DICM";
    auto element = [&](quint16 Group, quint16 Element, const char* Vr, const QByteArray& Value) {
        Put<quint16>(bytes, Group);
        Put<quint16>(bytes, Element);
        bytes.append(Vr, 2);
        if (qstrcmp(Vr, "OB") == 0) {
            Put<quint16>(bytes, 0);
            Put<quint32>(bytes, quint32(Value.size()));
        } else {
            Put<quint16>(bytes, quint16(Value.size()));
        }
        bytes += Value;
    };
    auto us = [](quint16 V) {
        QByteArray b;
        Put<quint16>(b, V);
        return b;
    };
    element(0x0002, 0x0010, "UI", QByteArray("1.2.840.10008.1.2.1", 20));
    element(0x0028, 0x0002, "US", us(1));
    element(0x0028, 0x0004, "CS", "MONOCHROME2 ");
    element(0x0028, 0x0010, "US", us(8));
    element(0x0028, 0x0011, "US", us(16));
    element(0x0028, 0x0100, "US", us(8));
    element(0x0028, 0x0101, "US", us(8));
    element(0x0028, 0x0102, "US", us(7));
    element(0x0028, 0x0103, "US", us(0));
    QByteArray pixels;
    for (int y = 0; y < 8; ++y)
        pixels += QByteArray(8, char(30)) + QByteArray(8, char(220));
    element(0x7FE0, 0x0010, "OB", pixels);
    return bytes;
}

// An enhanced metafile: its header and its end.
QByteArray EnhancedMetafile()
{
    QByteArray bytes;
    Put<quint32>(bytes, 1);
    Put<quint32>(bytes, 88);
    for (qint32 v : {0, 0, 15, 7, 0, 0, 400, 200})
        Put<qint32>(bytes, v);
    Put<quint32>(bytes, 0x464D4520u);
    Put<quint32>(bytes, 0x10000u);
    Put<quint32>(bytes, 108);
    Put<quint32>(bytes, 2);
    Put<quint16>(bytes, 1);
    Put<quint16>(bytes, 0);
    for (quint32 v : {0u, 0u, 0u, 1024u, 768u, 320u, 240u})
        Put<quint32>(bytes, v);
    for (quint32 v : {14u, 20u, 0u, 16u, 20u})
        Put<quint32>(bytes, v);
    return bytes;
}

bool Near(QRgb Pixel, QColor Colour, int Tolerance)
{
    return std::abs(qRed(Pixel) - Colour.red()) <= Tolerance && std::abs(qGreen(Pixel) - Colour.green()) <= Tolerance &&
           std::abs(qBlue(Pixel) - Colour.blue()) <= Tolerance;
}

} // namespace

TEST(PictureReader, EveryOfferedFormatReadsAtItsSizeAndAtASizeAsked)
{
    testing_support::TempFolder dir;
    const QImage halves = Halves();
    const QImage blackWhite = Halves(Qt::black, Qt::white);
    struct Case {
        const char* file;
        std::function<QByteArray()> make;
        QSize asked; // what a read asking for 8 x 4 gives
        bool grey;   // the picture has no colours: dark left, light right
        int tolerance;
    };
    const QSize own(16, 8), half(8, 4);
    const Case cases[] = {
        {"a.jpg", [&] { return QtEncoded(halves, "jpeg"); }, half, false, 40},
        {"a.jpeg", [&] { return QtEncoded(halves, "jpeg"); }, half, false, 40},
        {"a.tif", [&] { return QtEncoded(halves, "tiff"); }, own, false, 0},
        {"a.tiff", [&] { return QtEncoded(halves.convertToFormat(QImage::Format_Indexed8), "tiff"); }, own, false, 0},
        {"a.gif", [&] { return LibraryEncoded(halves, "GIF"); }, own, false, 0},
        {"a.pcx", [&] { return LibraryEncoded(halves, "PCX"); }, own, false, 0},
        {"a.dcx", [&] { return LibraryEncoded(halves, "DCX"); }, own, false, 0},
        {"a.bmp", [&] { return QtEncoded(halves, "bmp"); }, own, false, 0},
        {"a.ico", [&] { return QtEncoded(halves, "ico"); }, own, false, 0},
        {"a.cur", [&] { return LibraryEncoded(halves, "CUR"); }, own, false, 0},
        {"a.png", [&] { return QtEncoded(halves, "png"); }, own, false, 0},
        {"a.dcm", [&] { return Dicom(); }, own, true, 0},
        {"a.wmf", [&] { return Metafile(); }, half, false, 2},
        {"a.tga", [&] { return LibraryEncoded(halves, "TGA"); }, own, false, 0},
        {"a.pxm", [&] { return QtEncoded(halves, "ppm"); }, own, false, 0},
        {"a.wbmp", [&] { return QtEncoded(blackWhite, "wbmp"); }, own, true, 0},
        {"a.jp2", [&] { return LibraryEncoded(halves, "JP2"); }, own, false, 8},
        {"a.j2k", [&] { return LibraryEncoded(halves, "J2K"); }, own, false, 8},
        {"a.psd", [&] { return LibraryEncoded(halves, "PSD"); }, own, false, 0},
        {"a.webp", [&] { return QtEncoded(halves, "webp"); }, own, false, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray bytes = c.make();
        ASSERT_FALSE(bytes.isEmpty());
        const QString file = dir.Write(QString::fromLatin1(c.file), bytes);
        const QString name = QString::fromLatin1(c.file);
        const char* forced = name.endsWith(QStringLiteral(".wmf")) ? "wmf" : nullptr;

        QBuffer held;
        held.setData(bytes);
        held.open(QIODevice::ReadOnly);
        QString errors[3];
        const QImage reads[] = {ReadPicture(file, 0, 0, &errors[0], forced),
                                ReadPicture(file, half.width(), half.height(), &errors[1], forced),
                                ReadPicture(&held, 0, 0, &errors[2], forced)};
        const QSize sizes[] = {own, c.asked, own};
        // A Targa picture has no signature: held in memory, without its
        // name, it is no picture.
        const bool byName = name.endsWith(QStringLiteral(".tga"));
        EXPECT_EQ(reads[2].isNull(), byName);
        for (int i = 0; i < (byName ? 2 : 3); ++i) {
            SCOPED_TRACE(i);
            const QImage& picture = reads[i];
            ASSERT_FALSE(picture.isNull()) << errors[i].toStdString();
            EXPECT_EQ(errors[i], QString());
            EXPECT_EQ(picture.size(), sizes[i]);
            const QRgb left = picture.pixel(picture.width() * 3 / 16, picture.height() / 2);
            const QRgb right = picture.pixel(picture.width() * 13 / 16, picture.height() / 2);
            if (c.grey) {
                EXPECT_LT(qGray(left), 60) << std::hex << left;
                EXPECT_GT(qGray(right), 190) << std::hex << right;
            } else {
                EXPECT_TRUE(Near(left, Orange, c.tolerance)) << std::hex << left;
                EXPECT_TRUE(Near(right, Blue, c.tolerance)) << std::hex << right;
            }
        }
        EXPECT_EQ(PictureSize(file, forced), own);
    }

    // A metafile asked larger is drawn larger, not enlarged from a small
    // drawing: the edge between its halves stays sharp.
    const QString wmf = dir.Write(QStringLiteral("big.wmf"), Metafile());
    QString error;
    const QImage big = ReadPicture(wmf, 160, 200, &error, "wmf");
    ASSERT_EQ(big.size(), QSize(400, 200)) << error.toStdString();
    EXPECT_TRUE(Near(big.pixel(197, 100), Orange, 2)) << std::hex << big.pixel(197, 100);
    EXPECT_TRUE(Near(big.pixel(203, 100), Blue, 2)) << std::hex << big.pixel(203, 100);
}

TEST(PictureReader, DamagedAndUnreadablePicturesGiveAReasonNeverACrash)
{
    testing_support::TempFolder dir;
    const QImage halves = Halves();
    const std::pair<const char*, QByteArray> formats[] = {
        {"jpg", QtEncoded(halves, "jpeg")},
        {"tif", QtEncoded(halves, "tiff")},
        {"gif", LibraryEncoded(halves, "GIF")},
        {"pcx", LibraryEncoded(halves, "PCX")},
        {"dcx", LibraryEncoded(halves, "DCX")},
        {"bmp", QtEncoded(halves, "bmp")},
        {"ico", QtEncoded(halves, "ico")},
        {"cur", LibraryEncoded(halves, "CUR")},
        {"png", QtEncoded(halves, "png")},
        {"dcm", Dicom()},
        {"wmf", Metafile()},
        {"tga", LibraryEncoded(halves, "TGA")},
        {"pxm", QtEncoded(halves, "ppm")},
        {"wbmp", QtEncoded(halves, "wbmp")},
        {"jp2", LibraryEncoded(halves, "JP2")},
        {"j2k", LibraryEncoded(halves, "J2K")},
        {"psd", LibraryEncoded(halves, "PSD")},
        {"webp", QtEncoded(halves, "webp")},
    };
    const struct {
        const char* name;
        std::function<QByteArray(const QByteArray&)> damage;
        bool mustFail; // else a reader may give what it could decode
    } damages[] = {
        {"its first bytes", [](const QByteArray& b) { return b.left(8); }, true},
        {"cut in half", [](const QByteArray& b) { return b.left(b.size() / 2); }, false},
        {"second half overwritten",
         [](const QByteArray& b) { return b.left(b.size() / 2) + QByteArray(b.size() - b.size() / 2, '\xA5'); }, false},
        {"signature alone", [](const QByteArray& b) { return b.left(b.startsWith(QByteArray(128, '\0')) ? 132 : 4); },
         true},
    };
    // Once the library has read a picture, its own TIFF coder stays out of
    // the process: loaded, it would take libtiff's error handlers from Qt's
    // TIFF reader, and the damaged TIFF files below would end the program.
    QString error;
    ASSERT_FALSE(
        ReadPicture(dir.Write(QStringLiteral("first.psd"), LibraryEncoded(halves, "PSD")), 0, 0, &error).isNull())
        << error.toStdString();
    EXPECT_ANY_THROW(LibraryEncoded(halves, "TIFF"));

    for (const auto& [ext, bytes] : formats)
        for (const auto& d : damages) {
            SCOPED_TRACE(std::string(ext) + ", " + d.name);
            const QString file = dir.Write(QStringLiteral("damaged.") + QString::fromLatin1(ext), d.damage(bytes));
            const char* forced = qstrcmp(ext, "wmf") == 0 ? "wmf" : nullptr;
            for (const QSize asked : {QSize(0, 0), QSize(8, 4)}) {
                QString error = QStringLiteral("unset");
                const QImage picture = ReadPicture(file, asked.width(), asked.height(), &error, forced);
                EXPECT_EQ(picture.isNull(), !error.isEmpty()) << error.toStdString();
                if (d.mustFail) {
                    EXPECT_TRUE(picture.isNull());
                }
                if (picture.isNull()) {
                    EXPECT_FALSE(error.contains(QStringLiteral(" @ "))) << error.toStdString();
                }
            }
        }

    // What nothing here reads: an enhanced metafile, by name or by contents;
    // a picture of another format named as a metafile.
    const struct {
        const char* file;
        QByteArray bytes;
        const char* forced;
    } unreadable[] = {
        {"drawing.emf", EnhancedMetafile(), "emf"},
        {"drawing.bin", EnhancedMetafile(), nullptr},
        {"photo.wmf", QtEncoded(halves, "png"), "wmf"},
        {"text.psd", "8BPS but then nothing of a picture", nullptr},
    };
    for (const auto& u : unreadable) {
        SCOPED_TRACE(u.file);
        const QString file = dir.Write(QString::fromLatin1(u.file), u.bytes);
        EXPECT_TRUE(ReadPicture(file, 0, 0, &error, u.forced).isNull());
        EXPECT_EQ(error, QStringLiteral("Invalid image format"));
        EXPECT_FALSE(PictureSize(file, u.forced).isValid());
    }
}
