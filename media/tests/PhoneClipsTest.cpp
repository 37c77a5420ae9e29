// Phone clips are stored lying on their side with the mark of a turn, and
// players show them standing: converted by the Encoder program they stand
// in every shape of frame the shipped presets have.
#include "av/tests/ShapeFixtures.h"
#include "foundation/VLTypes.h"
#include "media/qx_Presets.h"
#include "media/tests/DvdFixtures.h"
#include "media/tests/EncodeRunTest.h"

#include <QMap>

using namespace encode_run;
using testing_support::TempFolder;

TEST(PhoneClips, StandUprightInTheFrameOfEveryPreset)
{
    TestPlaces places;
    TempFolder dir;
    // One preset of every frame shape (as shown, to a tenth) in the
    // catalogue, and the video-DVD page's 16:9 DVD.
    TDatabasePresets db;
    QMap<QString, TOutputOptions> shapes;
    for (const TPreset* preset : CataloguePresets(db)) {
        const TOutputOptions& oo = preset->OO;
        const TPoint size = oo.FrameSize.isEmpty() ? TPoint{0, 0} : ParseSizeStr(oo.FrameSize);
        if (oo.DisableVideo || size.X < 1 || size.Y < 1)
            continue;
        const double shown = oo.FrameAspectRatio == QLatin1String("16:9")  ? 16.0 / 9
                             : oo.FrameAspectRatio == QLatin1String("4:3") ? 4.0 / 3
                                                                           : double(size.X) / size.Y;
        const QString shape = QString::number(shown, 'f', 1);
        if (!shapes.contains(shape))
            shapes.insert(shape, oo);
    }
    ASSERT_GE(shapes.size(), 5);
    shapes.insert(QStringLiteral("DVD 16:9"), dvd_fixtures::DvdOptions(false, false));

    // The quarter turns of phones in every frame; the turn the other way,
    // upside down and a clip without a turn (the control) in the DVD's.
    const struct {
        const char* what;
        int rotate;
        double shape; // of the picture on screen
        bool everyFrame;
    } clips[] = {
        {"turned a quarter", 90, 9.0 / 16, true},
        {"not turned", 0, 16.0 / 9, true},
        {"turned the other way", 270, 9.0 / 16, false},
        {"upside down", 180, 16.0 / 9, false},
    };
    struct Output {
        QString what, file;
        TOutputOptions oo;
        double shape;
        int mark;
    };
    std::vector<Output> outputs;
    TEncodeManager m;
    Recorder r(m);
    int link = 0;
    for (const auto& c : clips) {
        const QString clip = shape_fixtures::MakeShapeClip(dir.File(QStringLiteral("phone%1.mp4").arg(c.rotate)), 192,
                                                           108, 1, 1, c.rotate, true);
        const int mark = shape_fixtures::Look(shape_fixtures::FfmpegPicture(clip)).mark;
        ASSERT_NE(mark, -1);
        for (auto it = shapes.begin(); it != shapes.end(); ++it) {
            if (!c.everyFrame && it.key() != QLatin1String("DVD 16:9"))
                continue;
            ++link;
            const QString out = dir.File(QStringLiteral("out%1.%2").arg(link).arg(it->FileExt));
            outputs.push_back(
                {QString::fromLatin1(c.what) + " in " + it->FrameSize + " " + it->FrameAspectRatio + " " + it->FileExt,
                 out, *it, c.shape, mark});
            m.AddTask(Job(clip, out, link, *it));
        }
    }
    m.Start(false);
    ASSERT_TRUE(r.WaitEnd());
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("; ").toStdString();
    for (const Output& o : outputs) {
        SCOPED_TRACE(o.what.toStdString());
        const QString& file = o.file;
        const QImage frame = shape_fixtures::FfmpegPicture(file);
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(frame.size(), QSize(ParseSizeStr(o.oo.FrameSize).X, ParseSizeStr(o.oo.FrameSize).Y))
            << "the preset's frame";
        const shape_fixtures::Seen seen = shape_fixtures::Look(frame, shape_fixtures::FileSar(file));
        EXPECT_NEAR(seen.PictureShape() / o.shape, 1.0, 0.03)
            << seen.picture.width() << "x" << seen.picture.height() << " at " << seen.sar;
        EXPECT_NEAR(seen.DiscShape(), 1.0, 0.05);
        EXPECT_TRUE(seen.DiscInside());
        EXPECT_EQ(seen.mark, o.mark) << "the picture stands as players show the clip";
    }
}
