#include "av/PsAudioStamps.h"
#include "av/tests/MediaFixtures.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using testing_support::TempFolder;

namespace {

// The stream as it comes out, fed in pieces of the given sizes (cycled).
QByteArray Through(const QByteArray& In, const std::vector<int>& Pieces, int* Unstamped = nullptr)
{
    QByteArray out;
    av::TPsAudioStamps stamps(
        [&](const uint8_t* Data, int Size) { out.append(reinterpret_cast<const char*>(Data), Size); });
    const auto* data = reinterpret_cast<const uint8_t*>(In.constData());
    for (qsizetype pos = 0, i = 0; pos < In.size(); ++i) {
        const int n = int(std::min<qsizetype>(Pieces[size_t(i) % Pieces.size()], In.size() - pos));
        stamps.Write(data + pos, n);
        pos += n;
    }
    stamps.Finish();
    if (Unstamped)
        *Unstamped = stamps.Unstamped();
    return out;
}

// What ffmpeg says reading a program stream.
QString Complaints(const QString& File)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-v", "error", "-i", File, "-f", "null", "-"});
    ffmpeg.waitForFinished(60000);
    return QString::fromUtf8(ffmpeg.readAll());
}

} // namespace

// ffmpeg's own DVD muxer cuts a 448 kbit/s AC-3 header 7.8 s in; the stream
// passed through reads clean, keeps its size, and comes out the same however
// the muxer's writes are cut.
TEST(PsAudioStamps, StreamOfASplitHeaderReadsClean)
{
    TempFolder dir;
    const QString muxed = dir.File("muxed.vob");
    media_fixtures::Run("ffmpeg", {"-hide_banner", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=48000:duration=9", "-ac", "2", "-c:a", "ac3", "-b:a",
                                   "448k", "-f", "dvd", muxed});
    const QByteArray in = testing_support::ReadAll(muxed);
    ASSERT_FALSE(in.isEmpty());

    int unstamped = 0;
    const QByteArray whole = Through(in, {int(in.size())}, &unstamped);
    EXPECT_EQ(unstamped, 1);
    EXPECT_EQ(whole.size(), in.size());
    EXPECT_EQ(Through(in, {1, 3, 2047, 5000, 14}), whole);
    EXPECT_EQ(Through(in, {65536}), whole);
    const QString edited = dir.Write("edited.vob", whole);
    EXPECT_EQ(Complaints(edited).toStdString(), "");
}

// Whatever is no program stream, or is one the check cannot follow, goes on
// byte for byte.
TEST(PsAudioStamps, WhatItCannotFollowPassesUnchanged)
{
    QByteArray noise(20000, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char& c : noise)
        c = char(random.bounded(256));
    // An AC-3 packet whose frame header is none, then one that says a frame
    // ends one byte into the next packet's header.
    auto packet = [](const QByteArray& Payload) {
        QByteArray p("\x00\x00\x01\xbd", 4);
        const int length = 3 + 5 + 4 + int(Payload.size());
        p.append(char(length >> 8)).append(char(length & 0xFF));
        p.append("\x81\x80\x05", 3).append("\x21\x00\x01\x00\x01", 5);
        p.append("\x80\x01\x00\x01", 4).append(Payload);
        return p;
    };
    const QByteArray badHeader = packet(QByteArray("\x0b\x78\x00\x00\x10\x40\x00", 7) + QByteArray(100, '\0'));
    const QByteArray truncated = packet(QByteArray(300, '\x11')).left(150);
    struct Case {
        const char* what;
        QByteArray in;
    } cases[] = {
        {"noise", noise},
        {"frame header that is none", badHeader + badHeader},
        {"packet cut short", truncated},
        {"start code at the very end", QByteArray("\x12\x00\x00\x01", 4)},
        {"nothing", QByteArray()},
    };
    for (const Case& c : cases) {
        int unstamped = -1;
        EXPECT_EQ(Through(c.in, {1, 4096, 7}, &unstamped), c.in) << c.what;
        EXPECT_EQ(unstamped, 0) << c.what;
    }
}
