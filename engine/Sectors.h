#pragma once

// The 2048-byte sector (logical block) that every layout, transfer and
// progress figure of the engine counts in.

#include <QtGlobal>

namespace disc {

constexpr quint32 kSectorBytes = 2048;

// The sectors Bytes take, the last one perhaps partly filled.
constexpr quint32 SectorsOf(qint64 Bytes)
{
    return quint32((Bytes + kSectorBytes - 1) / kSectorBytes);
}

} // namespace disc
