// The MD5 stream against the digests of RFC 1321 and of md5sum.

#include "engine/dbeHash.h"
#include "engine/tests/ImageTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

using testing_support::PatternBytes;

namespace {

// Checks a TMD5Stream against digests known from elsewhere, in upper-case hex. Digest hashes a
// whole message with one Write on a stream of its own, so nothing carries over between calls, and
// it expects the returned count to equal the message length. Its result is also the reference for
// the test that feeds the same bytes in pieces, and for the comparison with md5sum.
QByteArray Digest(const QByteArray& bytes)
{
    TMD5Stream s;
    EXPECT_EQ(s.Write(bytes.constData(), bytes.size()), bytes.size());
    return s.DigestString();
}

} // namespace

TEST(MD5Stream, TheTestSuiteOfTheRfcInUpperCase)
{
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Digest(c.message), QByteArray(c.digest)) << c.message;
}

TEST(MD5Stream, PiecesGiveTheDigestOfTheWholeAndTheStreamStartsAgain)
{
    // Lengths around the 56-byte padding edge and the 64-byte block.
    for (int size : {55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 65536 + 3}) {
        const QByteArray bytes = PatternBytes(size, quint32(size));
        TMD5Stream s;
        // Pieces are 1, 2, 3 up to 71 bytes long and then start at 1 again, as 71 % 71 + 1 is 1,
        // so their ends fall at shifting places in the 64-byte block. std::min cuts the last piece
        // to what is left.
        for (int at = 0, piece = 1; at < size; at += piece, piece = piece % 71 + 1)
            s.Write(bytes.constData() + at, std::min(piece, size - at));
        EXPECT_EQ(s.DigestString(), Digest(bytes)) << size;
        // The same stream takes the next message from the initial state.
        s.Write("abc", 3);
        EXPECT_EQ(s.DigestString(), QByteArray("900150983CD24FB0D6963F7D28E17F72")) << size;
    }
    TMD5Stream s;
    char dummy[4];
    // The stream only takes data in: a request for 4 bytes gets 0.
    EXPECT_EQ(s.Read(dummy, 4), 0);
}

TEST(MD5Stream, EqualsMd5sumOfFiles)
{
    if (!imagetest::HaveTool("md5sum"))
        GTEST_SKIP() << "md5sum is not installed";
    testing_support::TempFolder tmp;
    for (qint64 size : {qint64(0), qint64(1), qint64(100000), qint64(3 * 65536 + 17)}) {
        const QByteArray bytes = PatternBytes(size, quint32(size + 5));
        const QString path = tmp.Write(QStringLiteral("f%1").arg(size), bytes);
        // md5sum prints 32 lower-case hex digits before the file name, hence the cut and the
        // change of case below.
        const auto r = imagetest::RunTool(QStringLiteral("md5sum"), {path});
        ASSERT_EQ(r.exitCode, 0);
        EXPECT_EQ(Digest(bytes), r.out.left(32).toUpper()) << size;
    }
}
