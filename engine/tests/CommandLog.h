#pragma once

// The drive command log read back command by command, so that a test sees
// what went to the drive, in order, with its outcome. Reading the log the
// engine writes also holds its format to what the tests expect.

#include "platform/testing/TestSupport.h"

#include <QRegularExpression>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <vector>

namespace drivelog {

// One command line of the log.
struct LoggedCommand {
    quint8 Op = 0;
    quint8 Cdb[16] = {};
    quint8 Status = 0;         // 1 completed, 4 error
    std::vector<uint8_t> Data; // the bytes the log shows of the data sent or read
    quint8 Asc = 0;
    quint8 Ascq = 0;

    bool Ok() const { return Status == 1; }
    // READ/WRITE (10)
    quint32 Lba() const { return qFromBigEndian<quint32>(Cdb + 2); }
    quint16 Blocks() const { return qFromBigEndian<quint16>(Cdb + 7); }
};

inline std::vector<LoggedCommand> ReadCommandLog(const QString& Path)
{
    static const QRegularExpression line(QStringLiteral(
        R"(\(([0-9A-F]{2})\) \{..:..\} - \S+ <([0-9A-F]{2})> \[[0-9A-F]+\] ((?:[0-9A-F]{2} ){15})\| ((?:[0-9A-F]{2} )*)([0-9A-F]{2}):([0-9A-F]{2}))"));
    const auto hex = [](const QString& Text) {
        std::vector<uint8_t> out;
        for (const QString& t : Text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            out.push_back(uint8_t(t.toUInt(nullptr, 16)));
        return out;
    };
    std::vector<LoggedCommand> out;
    for (const QByteArray& raw : testing_support::ReadAll(Path).split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(raw));
        if (!m.hasMatch())
            continue;
        LoggedCommand c;
        c.Op = quint8(m.captured(1).toUInt(nullptr, 16));
        c.Cdb[0] = c.Op;
        const std::vector<uint8_t> rest = hex(m.captured(3));
        for (size_t i = 0; i < rest.size() && i < 15; ++i)
            c.Cdb[i + 1] = rest[i];
        c.Status = quint8(m.captured(2).toUInt(nullptr, 16));
        c.Data = hex(m.captured(4));
        c.Asc = quint8(m.captured(5).toUInt(nullptr, 16));
        c.Ascq = quint8(m.captured(6).toUInt(nullptr, 16));
        out.push_back(std::move(c));
    }
    return out;
}

// The commands of one operation code, in order.
inline std::vector<LoggedCommand> Only(const std::vector<LoggedCommand>& Log, quint8 Op)
{
    std::vector<LoggedCommand> out;
    for (const LoggedCommand& c : Log)
        if (c.Op == Op)
            out.push_back(c);
    return out;
}

} // namespace drivelog
