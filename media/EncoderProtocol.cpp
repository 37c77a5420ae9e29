/*
 * Packs and unpacks the messages exchanged with the encoder: a code and a payload length, both
 * little-endian, then the payload. TFrameReader collects bytes in Feed and hands out whole frames
 * through Next, which should be called until it returns false. LengthAllowed is asked before a
 * payload is waited for, so a bad header cannot make the buffer grow.
 */
#include "media/EncoderProtocol.h"

#include "foundation/VLTypes.h"

#include <QStringList>

#include <algorithm>

namespace EncoderProtocol {

QByteArray Frame(quint32 Code, const QByteArray& Payload)
{
    QByteArray frame(kHeaderSize, Qt::Uninitialized);
    qToLittleEndian<quint32>(Code, frame.data());
    qToLittleEndian<quint32>(quint32(Payload.size()), frame.data() + 4);
    return frame + Payload;
}

QByteArray TextPayload(const QString& Text)
{
    // The extra unit stays zero and ends the text: "ab" takes 6 bytes.
    QByteArray bytes(qsizetype(Text.size() + 1) * 2, '\0');
    for (qsizetype i = 0; i < Text.size(); ++i)
        qToLittleEndian<quint16>(Text[i].unicode(), bytes.data() + 2 * i);
    return bytes;
}

std::optional<QString> PayloadText(const QByteArray& Payload)
{
    if (Payload.size() < 2 || Payload.size() % 2 || quint32(Payload.size()) > kMaxText)
        return std::nullopt;
    qsizetype n = Payload.size() / 2;
    if (qFromLittleEndian<quint16>(Payload.constData() + 2 * (n - 1)) != 0)
        return std::nullopt;
    QString text(n - 1, Qt::Uninitialized);
    for (qsizetype i = 0; i + 1 < n; ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(Payload.constData() + 2 * i));
    // A NUL inside ends the text, as it always has.
    qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

// The allowed codes depend on the direction, so a command arriving from the encoder is refused.
bool LengthAllowed(quint32 Code, quint32 Length, bool FromEncoder)
{
    if (FromEncoder) {
        switch (Code) {
        case msgHello:
            return Length == 4;
        case msgProgress:
        case msgError:
            return Length >= 2 && Length <= kMaxText && Length % 2 == 0;
        case msgPreview:
            return Length >= 8 && Length <= 8 + kMaxSide * kMaxSide * 4;
        case msgJobListTaken:
            return Length == 0;
        default:
            return false;
        }
    }
    switch (Code) {
    case cmdJobList:
        return Length >= 2 && Length <= kMaxText && Length % 2 == 0;
    case cmdStart:
    case cmdTogglePause:
    case cmdStop:
        return Length == 0;
    default:
        return false;
    }
}

void TFrameReader::Feed(const QByteArray& Bytes)
{
    if (FBroken)
        return;
    // The rest of a dropped preview is discarded first: with 100 bytes to skip, a piece of 40 is
    // dropped whole and 60 remain.
    const qsizetype skipped = qsizetype(std::min<quint64>(FSkip, quint64(Bytes.size())));
    FSkip -= quint64(skipped);
    FBuffer.append(Bytes.constData() + skipped, Bytes.size() - skipped);
}

bool TFrameReader::Next(quint32& Code, QByteArray& Payload)
{
    for (;;) {
        if (FBroken || FSkip > 0 || FBuffer.size() < kHeaderSize)
            return false;
        Code = qFromLittleEndian<quint32>(FBuffer.constData());
        const quint32 length = qFromLittleEndian<quint32>(FBuffer.constData() + 4);
        if (!LengthAllowed(Code, length, FFromEncoder)) {
            // Without a believable length the start of the next frame is unknown, so the reader
            // stops for good and Feed ignores later bytes.
            FBroken = true;
            FBuffer.clear();
            return false;
        }
        const quint64 whole = kHeaderSize + quint64(length);
        // The sizes are checked once the first 8 payload bytes are in, without waiting for the
        // pixels.
        if (Code == msgPreview && FFromEncoder && FBuffer.size() >= kHeaderSize + 8) {
            const quint64 w = qFromLittleEndian<quint32>(FBuffer.constData() + 8);
            const quint64 h = qFromLittleEndian<quint32>(FBuffer.constData() + 12);
            // A picture of 2 x 3 needs a length of 8 + 24 = 32.
            if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || length != 8 + w * h * 4) {
                // The frame's length is within the limit and the stream stays
                // in step: its bytes are let go as they come.
                ++FDroppedPreviews;
                // If 24 bytes of a 40-byte frame have arrived, they are removed and 16 are left to
                // skip.
                const quint64 here = std::min<quint64>(whole, quint64(FBuffer.size()));
                FBuffer.remove(0, qsizetype(here));
                FSkip = whole - here;
                continue;
            }
        }
        // Code is already set here, so callers may use it only after true.
        if (quint64(FBuffer.size()) < whole)
            return false;
        Payload = FBuffer.mid(kHeaderSize, length);
        FBuffer.remove(0, qsizetype(whole));
        return true;
    }
}

QString ProgressText(const TProgressReport& R)
{
    return QStringLiteral("%1\r\n%2\r\n%3\r\n%4\r\n%5")
        .arg(R.LinkObject)
        .arg(R.State)
        .arg(R.TaskFileSize)
        .arg(QString::number(R.TaskProgress, 'f', 2), R.TaskFileName);
}

std::optional<TProgressReport> ParseProgress(const QString& Text)
{
    QStringList lines = Text.split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    // Further lines are ignored, but a missing one rejects the report, whereas an unreadable whole
    // number merely becomes 0.
    if (lines.size() < 5)
        return std::nullopt;
    TProgressReport r;
    bool ok = false;
    r.LinkObject = lines[0].trimmed().toInt(&ok);
    if (!ok)
        r.LinkObject = 0;
    r.State = lines[1].trimmed().toInt(&ok);
    if (!ok)
        r.State = 0;
    r.TaskFileSize = lines[2].trimmed().toLongLong(&ok);
    if (!ok)
        r.TaskFileSize = 0;
    r.TaskProgress = StrToFloatAnySep(lines[3].trimmed(), 3);
    // The name is not trimmed, as blanks may belong to it.
    r.TaskFileName = lines[4];
    return r;
}

} // namespace EncoderProtocol
