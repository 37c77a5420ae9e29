#include "platform/PictureReader.h"

#include <QImageIOHandler>
#include <QImageReader>

namespace {

QImage ReadWith(QImageReader& reader, int targetWidth, int targetHeight, QString* error, const char* forcedFormat)
{
    const QString invalid = QStringLiteral("Invalid image format");
    if (forcedFormat)
        reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        if (error)
            *error = invalid;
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

    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (decoded.isValid() && limitBytes > 0 && qint64(decoded.width()) * decoded.height() * 4 > limitBytes) {
        if (error)
            *error = QStringLiteral("the picture is too large (%1 x %2)").arg(size.width()).arg(size.height());
        return {};
    }

    QImage image = reader.read();
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        if (error) {
            const auto kind = reader.error();
            *error = (kind == QImageReader::UnsupportedFormatError || kind == QImageReader::InvalidDataError ||
                      kind == QImageReader::UnknownError)
                         ? invalid
                         : reader.errorString();
        }
        return {};
    }
    if (error)
        error->clear();
    return image;
}

} // namespace

QImage ReadPicture(const QString& fileName, int targetWidth, int targetHeight, QString* error, const char* forcedFormat)
{
    QImageReader reader(fileName, forcedFormat ? QByteArray(forcedFormat) : QByteArray());
    return ReadWith(reader, targetWidth, targetHeight, error, forcedFormat);
}

QImage ReadPicture(QIODevice* device, int targetWidth, int targetHeight, QString* error, const char* forcedFormat)
{
    QImageReader reader(device, forcedFormat ? QByteArray(forcedFormat) : QByteArray());
    return ReadWith(reader, targetWidth, targetHeight, error, forcedFormat);
}
