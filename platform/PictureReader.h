#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

// Reads a picture file the way every picture of the program is read: the
// format found from the contents (or forced), the EXIF orientation applied so
// that the picture stands upright, and pictures whose pixels would not fit
// the reader's allocation limit refused before anything is decoded.
//
// Qt's image readers (with the image-format plugins: TIFF, TGA, WBMP, WebP)
// read what they know; the formats they lack and the picture dialogs offer
// are read by libraries made for them, and only when the contents carry one
// of those formats' signatures: Magick++ reads Photoshop, PCX and multi-page
// PCX, JPEG 2000 and Windows metafiles (and every file named ".tga": Targa
// has no signature, and Qt reads only its uncompressed true-colour kind),
// DCMTK reads DICOM. A forced format of theirs ("wmf") is read by them alone,
// and only from contents that carry that format's signature.
//
// With targetWidth and targetHeight both above 0, a JPEG is decoded at the
// smallest of 1/1, 1/2, 1/4 or 1/8 of its size that still covers the target,
// and a Windows metafile is drawn at width targetWidth when that is not below
// targetHeight, else at height targetHeight, keeping its proportions; other
// formats are read at their own size.
//
// On failure the picture is null and error holds why: "Invalid image format"
// when the file holds no picture this system reads (enhanced metafiles
// included) or the picture is damaged, or the reader's reason otherwise.
QImage ReadPicture(const QString& fileName, int targetWidth, int targetHeight, QString* error,
                   const char* forcedFormat = nullptr);

// The same for a picture held in device (read from its current position).
QImage ReadPicture(QIODevice* device, int targetWidth, int targetHeight, QString* error,
                   const char* forcedFormat = nullptr);

// The format a file's name forces on its reading: metafiles (".wmf", ".emf")
// are read as their extension says, whatever else their contents might pass
// for; nullptr for every other name (such pictures are known by their contents).
const char* MetafileFormatOf(const QString& fileName);

// The picture's size as it stands (EXIF orientation applied), read from its
// header where the format allows; invalid when the file holds no picture
// ReadPicture reads (with the same forced format).
QSize PictureSize(const QString& fileName, const char* forcedFormat = nullptr);
