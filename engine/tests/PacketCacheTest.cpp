// The packet ring and the cache thread on their own: how far production runs
// ahead of a writer that has not started, how an image file is cut into
// packets, and how a run of a source file reaches an image file.

#include "engine/ImageSource.h"
#include "engine/IsoLayout.h"
#include "engine/dbeCache.h"
#include "engine/tests/ImageTestSupport.h"
#include "platform/FileReplace.h"
#include "platform/testing/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::PatternBytes;
using testing_support::TempFolder;

namespace {

class PacketCache : public ::testing::Test {
protected:
    void SetUp() override { imagetest::ResetTree(files); }

    // Runs the cache thread over the laid-out tree until the writer could start.
    int QueuedWhenTheWriterMayStart(int MaxPackets)
    {
        EXPECT_GT(LayoutImage(files), 0u);
        EXPECT_TRUE(WriteHeader(files));
        ring.Reset(MaxPackets);
        TCacheThread cache(files, ring, std::make_unique<TImageSource>(files), -1, 0);
        cache.Start();
        EXPECT_TRUE(testing_support::WaitFor([&] { return ring.CanStart(); }));
        const int queued = ring.PacketCount();
        ring.Stop();
        cache.Join();
        return queued;
    }

    TempFolder tmp;
    TCDFiles files;
    TPacketRing ring;
};

TEST_F(PacketCache, FileDataLeavesOnePacketOfTheRingFree)
{
    ASSERT_TRUE(files.InsertFileW(QStringLiteral("\\"), tmp.Write(QStringLiteral("a.bin"), PatternBytes(4 << 20))));
    EXPECT_EQ(QueuedWhenTheWriterMayStart(32), 31);
}

TEST_F(PacketCache, TheHeaderAloneMayFillTheRing)
{
    // 600 folders give a header of more than 32 packets.
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(files.CreateDirW(QStringLiteral("\\"), QStringLiteral("Folder %1").arg(i)));
    ASSERT_GT(LayoutImage(files), 0u);
    ASSERT_GT(HeaderSectors(files), 33u * 32);
    EXPECT_EQ(QueuedWhenTheWriterMayStart(32), 32);
}

TEST_F(PacketCache, SmallImageIsQueuedWholeAndTheWriterMayStartAtItsEnd)
{
    ASSERT_TRUE(files.InsertFileW(QStringLiteral("\\"), tmp.Write(QStringLiteral("a.bin"), PatternBytes(5000))));
    const int queued = QueuedWhenTheWriterMayStart(32);
    EXPECT_EQ(queued, int(files.TotalImageSize / 32));
    EXPECT_EQ(files.VerifySize, 3u);
}

TEST_F(PacketCache, ImageFileIsCutIntoPacketsAndItsLastSectorPadded)
{
    const QByteArray bytes = PatternBytes(65536 + 5000, 7);
    const int fd = ::open(QFile::encodeName(tmp.Write(QStringLiteral("in.iso"), bytes)).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ring.Reset(32);
    TCacheThread cache(files, ring, nullptr, fd, bytes.size());
    cache.Start();
    std::vector<quint8> buffer(kPacketBytes);
    int fileId = 0;
    ASSERT_EQ(ring.GetFirst(buffer, fileId), 65536u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 65536), bytes.left(65536));
    ASSERT_EQ(ring.GetFirst(buffer, fileId), 6144u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 5000), bytes.mid(65536));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()) + 5000, 1144), QByteArray(1144, '\0'));
    EXPECT_EQ(ring.GetFirst(buffer, fileId), 0u);
    cache.Join();
}

// A run appended to an image file: the source's bytes at the file's position,
// then zeros to the end of the last sector, whichever way the system lets
// them be copied; a source that shrank after the run was taken fails as the
// source, a target that takes nothing as the target.
enum class RunTarget { File, Pipe, FullDevice };

struct RunCase {
    const char* Name;
    qint64 Offset;
    qint64 Bytes;
    quint32 Sectors;
    qint64 ShrinkTo; // -1: the source stays as it is
    RunTarget Target;
    TRunCopy Outcome;
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.Name;
}

class FileRuns : public ::testing::TestWithParam<RunCase> {
protected:
    TempFolder tmp;
};

TEST_P(FileRuns, AppendTheSourcesBytesAndZerosToTheSectorsEnd)
{
    const RunCase& c = GetParam();
    const QByteArray source = PatternBytes(20000, 5);
    const QString path = tmp.Write(QStringLiteral("source.bin"), source);
    const int in = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(in, 0);
    const TFileRun run{std::make_shared<TSourceFile>(in, path), c.Offset, c.Bytes, c.Sectors};
    if (c.ShrinkTo >= 0) {
        ASSERT_TRUE(QFile::resize(path, c.ShrinkTo));
    }

    // What was written before the run stays in front of it.
    const QByteArray before("header");
    TFileReplacement target;
    int fifo = -1; // the pipe's reading end
    switch (c.Target) {
    case RunTarget::File:
        ASSERT_TRUE(target.Open(tmp.File(QStringLiteral("image.iso"))));
        break;
    case RunTarget::Pipe: {
        const QByteArray name = QFile::encodeName(tmp.File(QStringLiteral("pipe")));
        ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
        fifo = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fifo, 0);
        ASSERT_TRUE(target.Open(QString::fromLocal8Bit(name)));
        break;
    }
    case RunTarget::FullDevice:
        if (!QFile::exists(QStringLiteral("/dev/full"))) {
            GTEST_SKIP() << "no /dev/full";
        }
        ASSERT_TRUE(target.Open(QStringLiteral("/dev/full")));
        break;
    }
    if (c.Target != RunTarget::FullDevice) {
        ASSERT_TRUE(target.Write(before));
    }

    std::vector<quint8> buffer(4096);
    bool kernelCopy = true;
    EXPECT_EQ(CopyFileRun(run, target, buffer, kernelCopy), c.Outcome);
    target.Commit();

    QByteArray written;
    if (c.Target == RunTarget::File) {
        written = testing_support::ReadAll(tmp.File(QStringLiteral("image.iso")));
    } else if (c.Target == RunTarget::Pipe) {
        EXPECT_FALSE(kernelCopy) << "a pipe is written through the buffer";
        char chunk[4096];
        for (ssize_t n; (n = ::read(fifo, chunk, sizeof chunk)) > 0;)
            written.append(chunk, n);
        ::close(fifo);
    }
    if (c.Outcome == TRunCopy::Copied) {
        const QByteArray expected =
            before + source.mid(c.Offset, c.Bytes) + QByteArray(qint64(c.Sectors) * 2048 - c.Bytes, '\0');
        EXPECT_TRUE(written == expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Copies, FileRuns,
    ::testing::Values(
        RunCase{"WholeFileWithItsLastSectorPadded", 0, 20000, 10, -1, RunTarget::File, TRunCopy::Copied},
        RunCase{"StretchFromTheMiddle", 4096, 8192, 4, -1, RunTarget::File, TRunCopy::Copied},
        RunCase{"IntoAPipeThroughTheBuffer", 0, 20000, 10, -1, RunTarget::Pipe, TRunCopy::Copied},
        RunCase{"SourceShrunkAfterTheRunWasTaken", 0, 20000, 10, 6000, RunTarget::File, TRunCopy::SourceFailed},
        RunCase{"SourceShrunkWhileWritingAPipe", 0, 20000, 10, 6000, RunTarget::Pipe, TRunCopy::SourceFailed},
        RunCase{"FullTarget", 0, 20000, 10, -1, RunTarget::FullDevice, TRunCopy::TargetFailed}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.Name); });

} // namespace
