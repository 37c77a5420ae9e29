#pragma once

// The messages between the program and its Encoder processes over a local
// socket: little-endian frames of u32 code, u32 length and the payload. Every
// length is checked against its limit before anything is allocated.

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <optional>

namespace EncoderProtocol {

// To the Encoder.
enum : quint32 { cmdJobList = 1, cmdStart = 2, cmdTogglePause = 3, cmdStop = 4 };
// From the Encoder.
enum : quint32 { msgHello = 1, msgProgress = 2, msgError = 3, msgPreview = 4, msgJobListTaken = 5 };

inline constexpr quint32 kMaxText = 16u * 1024 * 1024; // bytes of a UTF-16LE text with its NUL
inline constexpr quint32 kMaxSide = 4096;              // preview width and height
inline constexpr int kHeaderSize = 8;

QByteArray Frame(quint32 Code, const QByteArray& Payload = {});
// UTF-16LE with a terminating NUL.
QByteArray TextPayload(const QString& Text);
// The text of a payload: even, NUL-ended, within the limit; nullopt otherwise.
std::optional<QString> PayloadText(const QByteArray& Payload);

// Whether a frame header may be followed by Length bytes for Code: texts up to
// kMaxText, a preview at least its 8 size bytes and at most the largest
// picture (whether its pixels match its size is judged when its first 8
// bytes are in), commands and hellos small.
bool LengthAllowed(quint32 Code, quint32 Length, bool FromEncoder);

// Collects frames from a byte stream. Feed appends bytes; Next takes one whole
// frame when there is one. A header that no frame may carry makes Broken true
// and the reader stops: the link is closed on it. A preview whose pixels do
// not match its size (a width of 0 among them) is passed over without being
// kept: one bad picture must not end the conversion it shows.
class TFrameReader {
public:
    explicit TFrameReader(bool FromEncoder) : FFromEncoder(FromEncoder) {}
    void Feed(const QByteArray& Bytes);
    bool Next(quint32& Code, QByteArray& Payload);
    bool Broken() const { return FBroken; }
    // Previews passed over so far.
    int DroppedPreviews() const { return FDroppedPreviews; }

private:
    bool FFromEncoder;
    bool FBroken = false;
    int FDroppedPreviews = 0;
    // Bytes of a passed-over preview that have not come in yet.
    quint64 FSkip = 0;
    QByteArray FBuffer;
};

// The five lines of a progress report.
struct TProgressReport {
    int LinkObject = 0;
    int State = 0;
    qint64 TaskFileSize = 0;
    double TaskProgress = 0;
    QString TaskFileName;
};
QString ProgressText(const TProgressReport& Report);
// nullopt for fewer than five lines; unreadable values take 0, 0, 0, 3, "".
std::optional<TProgressReport> ParseProgress(const QString& Text);

} // namespace EncoderProtocol
