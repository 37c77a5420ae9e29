// The packet ring and the cache thread on their own: how far production runs
// ahead of a writer that has not started, and how an image file is cut into
// packets.

#include "engine/ImageSource.h"
#include "engine/IsoLayout.h"
#include "engine/dbeCache.h"
#include "engine/tests/ImageTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>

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

} // namespace
