// Phone clips are stored lying on their side and marked as turned: the
// decoder describes and decodes them standing, as players show them, and a
// copied stream keeps its mark.
#include "av/FFDecoder.h"
#include "av/FFEncoder.h"
#include "av/tests/ShapeFixtures.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

using testing_support::TempFolder;
using namespace shape_fixtures;

namespace {

// The mean difference of two pictures of one size, in grey levels.
double MeanDifference(const QImage& A, const QImage& B)
{
    // Eight-bit grey gives one byte per pixel, so the scan lines can be read as plain numbers.
    // Both pictures must have one size, since the loops take their bounds from the first alone.
    const QImage a = A.convertToFormat(QImage::Format_Grayscale8), b = B.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x]));
    // Dividing by the pixel count makes the limit independent of the picture size: two pixels
    // differing by 4 and 8 give 6.0.
    return sum / (double(a.width()) * a.height());
}

} // namespace

TEST(FFDecoder, TurnedStreamsAreDescribedAndDecodedAsPlayersShowThem)
{
    TempFolder dir;
    // The turns as the stream tag gives them; 270 and -90 are one turn.
    for (int rotate : {0, 90, 180, 270, -90}) {
        SCOPED_TRACE(rotate);
        const QString clip = MakeShapeClip(dir.File(QStringLiteral("phone%1.mp4").arg(rotate)), 192, 108, 1, 1, rotate);
        const QImage shown = FfmpegPicture(clip);
        // A null picture has no height, and the aspect ratio below divides by it.
        ASSERT_FALSE(shown.isNull());
        TFFDecoder dec;
        ASSERT_TRUE(dec.LoadFile(clip)) << dec.LastErrMsg().toStdString();
        const TVideoStreamInfo info = dec.VideoStreamInfos(dec.FirstVideoStreamNo());
        EXPECT_EQ(QSize(info.Width, info.Height), shown.size());
        // A lying 192 by 108 picture gives about 1.78, the same picture standing about 0.56, so a
        // missed quarter turn is far outside the tolerance.
        EXPECT_NEAR(info.AspectRatio, double(shown.width()) / shown.height(), 0.01);

        // The third frame, after a seek, as the thumbnails take it.
        const QImage mine = dec.DecodeVideoPicture(80000);
        // This has to end the test on a mismatch, because MeanDifference walks both pictures with
        // one set of bounds.
        ASSERT_EQ(mine.size(), shown.size());
        const Seen seen = Look(shown), got = Look(mine);
        // Without this check two pictures in which no mark was found would count as agreeing.
        ASSERT_NE(seen.mark, -1);
        EXPECT_EQ(got.mark, seen.mark) << "the picture stands as players show it";
        EXPECT_NEAR(got.DiscShape(), 1.0, 0.05);
        EXPECT_LT(MeanDifference(mine, shown), 6.0);
    }
}

TEST(FFDecoder, TheRotateTagOfAStreamTurnsItClockwise)
{
    TempFolder dir;
    const QString clip = MakeShapeClip(dir.File("lying.mp4"), 192, 108);
    TFFDecoder dec;
    ASSERT_TRUE(dec.LoadFile(clip));
    AVStream* st = dec.Context()->streams[dec.FirstVideoStreamNo()];
    // The tag is set after LoadFile, so the turn has to be taken from the stream's metadata when
    // the description and the picture are asked for.
    av_dict_set(&st->metadata, "rotate", "90", 0);
    const TVideoStreamInfo info = dec.VideoStreamInfos(dec.FirstVideoStreamNo());
    EXPECT_EQ(QSize(info.Width, info.Height), QSize(108, 192));
    const Seen got = Look(dec.DecodeVideoPicture(0));
    EXPECT_EQ(got.picture.size(), QSize(108, 192));
    EXPECT_EQ(got.mark, 1) << "the top-left corner turned a quarter clockwise lies top right";
}

TEST(FFEncoder, ACopiedTurnedStreamIsStillShownStanding)
{
    TempFolder dir;
    const QString clip = MakeShapeClip(dir.File("phone.mp4"), 192, 108, 1, 1, 90);
    const QString copy = dir.File("copy.mp4");
    {
        // The inner scope destroys decoder and encoder before the copy is read back.
        TFFDecoder dec;
        ASSERT_TRUE(dec.LoadFile(clip));
        const int v = dec.FirstVideoStreamNo();
        TFFMuxSettings mux;
        mux.FileName = copy;
        TFFEncoder enc;
        enc.Open(mux);
        const int out = enc.AddCopy(dec.Context()->streams[v]);
        av::PacketPtr packet = av::MakePacket();
        while (av_read_frame(dec.Context(), packet.get()) >= 0) {
            // Only the video stream was added to the output, so packets of other streams are
            // passed over.
            if (packet->stream_index == v)
                enc.CopyPacket(out, packet.get(), dec.Context()->streams[v]->time_base);
            // Each av_read_frame hands over a new packet reference, which has to be released for
            // skipped packets too.
            av_packet_unref(packet.get());
        }
        enc.Finish();
    }
    // Both files go through the same reader, so a difference can only come from the copying.
    const QImage original = FfmpegPicture(clip), copied = FfmpegPicture(copy);
    EXPECT_EQ(copied.size(), original.size());
    EXPECT_EQ(Look(copied).mark, Look(original).mark);
}
