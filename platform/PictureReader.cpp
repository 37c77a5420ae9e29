#include "platform/PictureReader.h"

#include <QFile>
#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>

#include <Magick++.h>

#include <dcmtk/config/osconfig.h> // first of DCMTK's headers

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

namespace {

QString InvalidFormat()
{
    return QStringLiteral("Invalid image format");
}

qint64 LimitBytes()
{
    return qint64(QImageReader::allocationLimit()) * 1024 * 1024;
}

bool TooLarge(const QSize& size)
{
    const qint64 limit = LimitBytes();
    return size.isValid() && limit > 0 && qint64(size.width()) * size.height() * 4 > limit;
}

QString TooLargeText(const QSize& size)
{
    return QStringLiteral("the picture is too large (%1 x %2)").arg(size.width()).arg(size.height());
}

// --- Qt's readers -----------------------------------------------------------

QImage ReadWithQt(QImageReader& reader, int targetWidth, int targetHeight, QString* error, const char* forcedFormat)
{
    if (forcedFormat)
        reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        if (error)
            *error = InvalidFormat();
        return {};
    }

    const QSize size = reader.size();
    QSize decoded = size;
    if (targetWidth > 0 && targetHeight > 0 && size.isValid() && reader.format() == "jpeg") {
        // The target is asked of the picture as it will stand.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const int wantW = turned ? targetHeight : targetWidth;
        const int wantH = turned ? targetWidth : targetHeight;
        int shift = 0;
        while (shift < 3 && (size.width() >> (shift + 1)) >= wantW && (size.height() >> (shift + 1)) >= wantH)
            ++shift;
        if (shift > 0) {
            decoded = QSize((size.width() + (1 << shift) - 1) >> shift, (size.height() + (1 << shift) - 1) >> shift);
            reader.setScaledSize(decoded);
        }
    }

    if (TooLarge(decoded)) {
        if (error)
            *error = TooLargeText(size);
        return {};
    }

    QImage image = reader.read();
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        if (error) {
            const auto kind = reader.error();
            *error = (kind == QImageReader::UnsupportedFormatError || kind == QImageReader::InvalidDataError ||
                      kind == QImageReader::UnknownError)
                         ? InvalidFormat()
                         : reader.errorString();
        }
        return {};
    }
    if (error)
        error->clear();
    return image;
}

// --- the picture library ----------------------------------------------------

// The formats handed to the picture library: those the picture dialogs offer
// that Qt's readers lack, each known by its signature. The library's other
// coders (text, PostScript, vector drawings, video and the like) are never
// reached, whatever a file holds.
struct TLibraryFormat {
    const char* Name; // the library's name of the format
    QByteArrayView Signature;
};
const TLibraryFormat LibraryFormats[] = {
    {"PSD", "8BPS"},                                         // Photoshop
    {"DCX", QByteArrayView("\xB1\x68\xDE\x3A", 4)},          // multi-page PCX
    {"JP2", QByteArrayView("\0\0\0\x0CjP  \r\n\x87\n", 12)}, // JPEG 2000 file
    {"J2K", QByteArrayView("\xFF\x4F\xFF\x51", 4)},          // JPEG 2000 code stream
    {"WMF", QByteArrayView("\xD7\xCD\xC6\x9A", 4)},          // placeable metafile
    {"WMF", QByteArrayView("\x01\0\x09\0", 4)},              // metafile in memory
    {"WMF", QByteArrayView("\x02\0\x09\0", 4)},              // metafile on disk
};

// How much of a file the signatures are looked for in.
constexpr qint64 SignatureBytes = 132;

void StartLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        // The library's TIFF coder, once loaded, puts its own error handlers
        // into libtiff for the whole process; Qt's TIFF reader then ends in
        // them on a damaged file and the program aborts. TIFF is Qt's here.
        MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
        MagickCore::SetMagickSecurityPolicy(
            "<policymap><policy domain=\"module\" rights=\"none\" pattern=\"{TIFF}\"/></policymap>", exception);
        MagickCore::DestroyExceptionInfo(exception);
    });
}

// The library's name for the format whose signature head starts with, when
// it is one it reads here; empty otherwise.
QByteArray LibraryFormat(const QByteArray& head)
{
    for (const TLibraryFormat& f : LibraryFormats)
        if (head.startsWith(f.Signature))
            return f.Name;
    // DICOM (read by DCMTK): a preamble of 128 bytes, then its mark.
    if (head.mid(128, 4) == "DICM")
        return "DCM";
    // PCX: its maker's mark, a version and run-length coding (or none).
    if (head.size() >= 3 && head[0] == 0x0A && QByteArrayView("\0\2\3\4\5", 5).contains(head[1]) &&
        (head[2] == 0 || head[2] == 1))
        return "PCX";
    return {};
}

bool IsLibraryFormat(const QByteArray& name)
{
    return name == "PCX" || name == "DCM" ||
           std::any_of(std::begin(LibraryFormats), std::end(LibraryFormats),
                       [&](const TLibraryFormat& f) { return name == f.Name; });
}

// The library's message without the place in its sources it was raised at.
QString LibraryReason(const Magick::Exception& e)
{
    QString text = QString::fromLocal8Bit(e.what());
    const qsizetype at = text.indexOf(QStringLiteral(" @ "));
    if (at > 0)
        text.truncate(at);
    return text.trimmed();
}

// A library image set up to read the first picture of a file in format.
Magick::Image LibraryImage(const QByteArray& format)
{
    StartLibrary();
    Magick::Image image;
    image.quiet(true); // warnings about odd but readable files are no failure
    image.subImage(0);
    image.subRange(1);
    image.magick(format.toStdString());
    if (format == "WMF")
        image.backgroundColor(Magick::Color("none")); // a metafile lies on a clear ground
    return image;
}

QSize LibrarySize(const Magick::Blob& blob, const QByteArray& format)
{
    Magick::Image image = LibraryImage(format);
    image.ping(blob);
    if (image.columns() < 1 || image.rows() < 1 || image.columns() > INT_MAX || image.rows() > INT_MAX)
        return {};
    return QSize(int(image.columns()), int(image.rows()));
}

// --- DICOM ------------------------------------------------------------------

void StartDicom()
{
    static std::once_flag once;
    std::call_once(once, [] {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL); // its reasons reach the caller, not the console
        DcmRLEDecoderRegistration::registerCodecs();
        DJDecoderRegistration::registerCodecs();
    });
}

// The data set of a DICOM file held in bytes; false when it does not parse.
bool ParseDicom(const QByteArray& bytes, DcmFileFormat& file)
{
    StartDicom();
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.constData(), offile_off_t(bytes.size()));
    stream.setEos();
    file.transferInit();
    const OFCondition status = file.read(stream);
    file.transferEnd();
    return status.good();
}

// The data set of a DICOM file held in bytes and its picture's size; an
// invalid size when it does not parse or names no picture.
QSize ParseDicomPicture(const QByteArray& bytes, DcmFileFormat& file)
{
    Uint16 rows = 0, columns = 0;
    if (!ParseDicom(bytes, file) || file.getDataset()->findAndGetUint16(DCM_Rows, rows).bad() ||
        file.getDataset()->findAndGetUint16(DCM_Columns, columns).bad() || rows == 0 || columns == 0)
        return {};
    return QSize(columns, rows);
}

QSize DicomSize(const QByteArray& bytes)
{
    DcmFileFormat file;
    return ParseDicomPicture(bytes, file);
}

// The first frame of a DICOM picture, 8 bits a channel: a grey picture
// through the window its file names, else through the range of its values.
QImage ReadDicom(const QByteArray& bytes, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QImage();
    };
    DcmFileFormat file;
    const QSize size = ParseDicomPicture(bytes, file);
    if (!size.isValid())
        return fail(InvalidFormat());
    if (TooLarge(size))
        return fail(TooLargeText(size));
    DicomImage image(&file, file.getDataset()->getOriginalXfer(), 0UL, 0UL, 1UL);
    if (image.getStatus() != EIS_Normal || image.getWidth() != unsigned(size.width()) ||
        image.getHeight() != unsigned(size.height()))
        return fail(InvalidFormat());
    const bool grey = image.isMonochrome();
    if (grey && !(image.getWindowCount() > 0 && image.setWindow(0)))
        image.setMinMaxWindow();
    const auto* pixels = static_cast<const uchar*>(image.getOutputData(8, 0, 0));
    if (!pixels)
        return fail(InvalidFormat());
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x, pixels += grey ? 1 : 3)
            line[x] = grey ? qRgb(pixels[0], pixels[0], pixels[0]) : qRgb(pixels[0], pixels[1], pixels[2]);
    }
    if (error)
        error->clear();
    return picture;
}

// --- the picture library, reading ------------------------------------------

QImage ReadWithLibrary(const QByteArray& bytes, const QByteArray& format, int targetWidth, int targetHeight,
                       QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (format == "DCM")
        return ReadDicom(bytes, error);
    try {
        const Magick::Blob blob(bytes.constData(), size_t(bytes.size()));
        const QSize size = LibrarySize(blob, format);
        if (!size.isValid())
            return fail(InvalidFormat());
        Magick::Image image = LibraryImage(format);
        QSize wanted;
        if (format == "WMF" && targetWidth > 0 && targetHeight > 0) {
            // A metafile is drawn at the size asked: at the width asked unless
            // the height asked is the larger. The library draws it at a whole
            // number of dots per inch, the next one above, and the drawing is
            // brought to the size after.
            const double factor =
                targetWidth >= targetHeight ? double(targetWidth) / size.width() : double(targetHeight) / size.height();
            wanted = QSize(std::max(1, int(std::lround(size.width() * factor))),
                           std::max(1, int(std::lround(size.height() * factor))));
            if (TooLarge(wanted))
                return fail(TooLargeText(wanted));
            const int dpi = std::max(1, int(std::ceil(72.0 * factor)));
            image.density(Magick::Geometry(size_t(dpi), size_t(dpi)));
        } else if (TooLarge(size)) {
            return fail(TooLargeText(size));
        }
        image.read(blob);
        const size_t w = image.columns(), h = image.rows();
        if (w < 1 || h < 1 || w > size_t(INT_MAX) || h > size_t(INT_MAX))
            return fail(InvalidFormat());
        if (TooLarge(QSize(int(w), int(h))))
            return fail(TooLargeText(QSize(int(w), int(h))));
        if (image.colorSpace() == Magick::CMYKColorspace)
            image.colorSpace(Magick::sRGBColorspace);
        const bool alpha = image.matte();
        QImage picture(int(w), int(h), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (picture.isNull())
            return fail(TooLargeText(QSize(int(w), int(h))));
        // Format_ARGB32 keeps each pixel as one 32-bit word, so its bytes lie
        // in memory as the machine orders that word.
        const char* order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "BGRA" : "ARGB";
        for (int y = 0; y < picture.height(); ++y)
            image.write(0, y, w, 1, order, Magick::CharPixel, picture.scanLine(y));
        if (wanted.isValid() && wanted != picture.size())
            picture = picture.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (error)
            error->clear();
        return picture;
    } catch (const Magick::ErrorResourceLimit& e) {
        return fail(LibraryReason(e));
    } catch (const Magick::Exception&) {
        // Damaged or cut files: the library's words name its own coders, the
        // user is told what any other unreadable picture tells.
        return fail(InvalidFormat());
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("out of memory"));
    }
}

// --- both -------------------------------------------------------------------

// Whether the picture library reads device (at its current position): for a
// forced format of the library's, always (a file of other contents is no
// picture then); without a forced format, when the contents carry one of the
// signatures of LibraryFormats. format receives the library's name of it.
bool ForLibrary(QIODevice* device, const char* forcedFormat, QByteArray* format)
{
    const QByteArray forced = QByteArray(forcedFormat).toUpper();
    const bool forcedHere = forcedFormat && IsLibraryFormat(forced);
    if (forcedFormat && !forcedHere)
        return false;
    *format = device->isOpen() && !device->isSequential() ? LibraryFormat(device->peek(SignatureBytes)) : QByteArray();
    if (forcedHere && *format != forced)
        format->clear();
    return forcedHere || !format->isEmpty();
}

// Targa pictures carry no signature, so their name says what they are; Qt
// reads only the uncompressed true-colour ones, the library all of them
// (colour-mapped and run-length coded too).
bool TargaByName(const QString& fileName, QByteArray* format)
{
    if (QFileInfo(fileName).suffix().compare(QStringLiteral("tga"), Qt::CaseInsensitive) != 0)
        return false;
    *format = "TGA";
    return true;
}

QImage ReadWithLibrary(QIODevice* device, const QByteArray& format, int targetWidth, int targetHeight, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (format.isEmpty())
        return fail(InvalidFormat());
    if (device->size() - device->pos() > LimitBytes())
        return fail(QStringLiteral("the picture file is too large"));
    return ReadWithLibrary(device->readAll(), format, targetWidth, targetHeight, error);
}

// Whether a picture library, not Qt's readers, reads device (named fileName,
// when it is a file); format receives that library's name of the format.
bool ByLibrary(QIODevice* device, const QString& fileName, const char* forcedFormat, QByteArray* format)
{
    return ForLibrary(device, forcedFormat, format) || (!forcedFormat && TargaByName(fileName, format));
}

QImage Read(QIODevice* device, const QString& fileName, int targetWidth, int targetHeight, QString* error,
            const char* forcedFormat)
{
    QByteArray format;
    if (ByLibrary(device, fileName, forcedFormat, &format))
        return ReadWithLibrary(device, format, targetWidth, targetHeight, error);
    QImageReader reader;
    if (fileName.isEmpty())
        reader.setDevice(device);
    else
        reader.setFileName(fileName);
    if (forcedFormat)
        reader.setFormat(forcedFormat);
    return ReadWithQt(reader, targetWidth, targetHeight, error, forcedFormat);
}

} // namespace

QImage ReadPicture(const QString& fileName, int targetWidth, int targetHeight, QString* error, const char* forcedFormat)
{
    QFile file(fileName);
    file.open(QIODevice::ReadOnly); // a file that does not open is reported by Qt's reader
    return Read(&file, fileName, targetWidth, targetHeight, error, forcedFormat);
}

QImage ReadPicture(QIODevice* device, int targetWidth, int targetHeight, QString* error, const char* forcedFormat)
{
    return Read(device, QString(), targetWidth, targetHeight, error, forcedFormat);
}

const char* MetafileFormatOf(const QString& fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    return ext == QStringLiteral("wmf") ? "wmf" : ext == QStringLiteral("emf") ? "emf" : nullptr;
}

QSize PictureSize(const QString& fileName, const char* forcedFormat)
{
    QFile file(fileName);
    file.open(QIODevice::ReadOnly);
    QByteArray format;
    if (ByLibrary(&file, fileName, forcedFormat, &format)) {
        if (format.isEmpty() || file.size() > LimitBytes())
            return {};
        try {
            const QByteArray bytes = file.readAll();
            if (format == "DCM")
                return DicomSize(bytes);
            return LibrarySize(Magick::Blob(bytes.constData(), size_t(bytes.size())), format);
        } catch (...) {
            // A picture the library cannot measure has no size.
            return {};
        }
    }
    QImageReader reader(fileName, forcedFormat ? QByteArray(forcedFormat) : QByteArray());
    if (forcedFormat)
        reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.height() < 1)
        return {};
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        return size.transposed();
    return size;
}
