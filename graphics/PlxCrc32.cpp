/*
 * Computes a table-driven CRC-32, one byte at a time, over memory, text or a device. CrcUpdate
 * carries only the running value, so CrcText and CrcStream seed it and invert the result
 * themselves.
 */
#include "graphics/PlxCrc32.h"

#include <QByteArray>

#include <array>

namespace {

// Entry n is byte n after eight single-bit steps. For 128, seven plain shifts leave 1 and the
// eighth gives 0xEDB88320.
constexpr std::array<quint32, 256> MakeTable()
{
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> Table = MakeTable();

} // namespace

quint32 PlxCrc32::CrcUpdate(quint32 Crc, const void* Data, qint64 Length)
{
    const auto* bytes = static_cast<const unsigned char*>(Data);
    for (qint64 i = 0; i < Length; ++i)
        Crc = Table[(Crc ^ bytes[i]) & 0xFF] ^ (Crc >> 8);
    return Crc;
}

quint32 PlxCrc32::CrcText(const QString& Text)
{
    QByteArray bytes;
    bytes.reserve(Text.size() * 2);
    // Low byte first whatever the machine's byte order: "A" becomes 41 00.
    for (QChar c : Text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return CrcUpdate(0xFFFFFFFFu, bytes.constData(), bytes.size()) ^ 0xFFFFFFFFu;
}

quint32 PlxCrc32::CrcStream(QIODevice& Stream)
{
    quint32 crc = 0xFFFFFFFFu;
    QByteArray buffer(65535, Qt::Uninitialized);
    for (;;) {
        const qint64 read = Stream.read(buffer.data(), buffer.size());
        // An empty stream also yields 0, because the seed and the final XOR cancel.
        if (read < 0)
            return 0;
        if (read == 0)
            break;
        crc = CrcUpdate(crc, buffer.constData(), read);
    }
    return crc ^ 0xFFFFFFFFu;
}
