#pragma once

// The IEEE CRC-32 (reflected, polynomial 0xEDB88320, initial value and final
// XOR 0xFFFFFFFF) that guards packed templates and names foreign pictures.

#include <QIODevice>
#include <QString>

namespace PlxCrc32 {

// One step over Length bytes, without the initial value or final XOR.
quint32 CrcUpdate(quint32 Crc, const void* Data, qint64 Length);
// The CRC-32 of the text's UTF-16LE bytes.
quint32 CrcText(const QString& Text);
// The CRC-32 of a stream from its current position to its end, read in
// pieces of 65535 bytes; 0 when a read fails.
quint32 CrcStream(QIODevice& Stream);

} // namespace PlxCrc32
