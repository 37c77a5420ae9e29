#pragma once

// The ISO 9660 / Joliet / ISO 9660:1999 / El Torito layout of the file tree.
//
// LayoutImage gives every descriptor, path table, directory, boot item and
// file its sector; WriteHeader then builds everything that precedes the boot
// image and the file data in CDFiles.isom. What follows the header (boot
// image, UDF file structures, file data, the last UDF anchor) is streamed in
// layout order by TImageSource (ImageSource.h).

#include "engine/CDFiles.h"

#include <QString>

// Lays the tree out. Returns the image size before the padding to 32 sectors
// (FirstDataSector + FilesSize, + 1 with the UDF bridge); TotalImageSize is
// the padded size. A tree the disc formats cannot hold (see LayoutError) is
// refused: the result is 0 and Prepared stays off.
quint32 LayoutImage(TCDFiles& CDFiles);

// Numbers the folders in path-table order and sorts every folder's names.
void SortPathTable(TCDFiles& CDFiles);

// Builds the header in CDFiles.isom. False, with ErrorNumber 1 ("Data not
// prepared"), when there is no current layout: a run must not start then.
bool WriteHeader(TCDFiles& CDFiles);

// Appends Count bytes at IsoHeaderSize of the header and advances it.
void WriteHeaderBytes(TCDFiles& CDFiles, const void* Buffer, qint64 Count);

// Sectors of the header WriteHeader builds: everything before the boot image,
// the UDF file structures and the file data.
quint32 HeaderSectors(const TCDFiles& CDFiles);

namespace isolayout {

// Longest file section one directory record describes: 4 GiB less one sector.
constexpr qint64 kMaxSectionBytes = 0xFFFFF800LL;
constexpr int kMaxJolietName = 64;

// A name of more than MaxLength characters cut to MaxLength, its extension
// kept ("first 59 characters" + ".mpeg" for 64).
QString ShortenNameKeepExt(const QString& Name, int MaxLength);

// The name a Joliet directory gives Name before any "~N": the characters
// Joliet cannot hold made "_", then cut to 64 characters keeping the extension.
QString JolietForm(const QString& Name);

// Directory records a file of Size bytes takes: one, or one per 4 GiB section.
int SectionCount(qint64 Size);

} // namespace isolayout
