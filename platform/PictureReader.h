#pragma once

#include <QImage>
#include <QString>

class QIODevice;

// Reads a picture file the way every picture of the program is read: the
// format found from the contents (or forced), the EXIF orientation applied so
// that the picture stands upright, and pictures whose pixels would not fit
// the reader's allocation limit refused before anything is decoded.
//
// With targetWidth and targetHeight both above 0, a JPEG is decoded at the
// smallest of 1/1, 1/2, 1/4 or 1/8 of its size that still covers the target;
// other formats are read at their own size.
//
// On failure the picture is null and error holds why: "Invalid image format"
// when the file holds no picture this system reads (metafiles included), or
// the reader's reason otherwise.
QImage ReadPicture(const QString& fileName, int targetWidth, int targetHeight, QString* error,
                   const char* forcedFormat = nullptr);

// The same for a picture held in device (read from its current position).
QImage ReadPicture(QIODevice* device, int targetWidth, int targetHeight, QString* error,
                   const char* forcedFormat = nullptr);
