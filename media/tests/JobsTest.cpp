/*
 * Checks how encode jobs are described, sent as text and reported on. Single jobs are built in
 * memory or read from XML tags, and the options derived while reading are compared, including
 * filters, streams and the need for a two-pass join. Lists of jobs go through SaveToString and
 * LoadFromString, with the text then altered to show what a damaged list yields. The last test
 * feeds protocol frames to TFrameReader, whose flag sets the direction and so which message codes
 * it accepts; a broken stream and a passed-over preview are told apart.
 */
#include "media/EncoderProtocol.h"
#include "media/ZelManager.h"

#include <gtest/gtest.h>

using ZelProjectFile::TProjectFile;

namespace {

// A job written with the given tags (on top of a plain job) and read back
// with the join mode.
std::unique_ptr<TTask> ReadJob(const QList<QPair<QString, QString>>& tags, TJoinMode Join)
{
    // Only the given tags are written, so whatever a test leaves out takes the reader's default.
    // The join mode is passed in because the options derived in LoadFromXML depend on it.
    TProjectFile doc;
    TElementDocXML* root = doc.AddElementXML("LineTasks", nullptr);
    TElementDocXML* e = doc.AddElementXML("Task0", root);
    for (const auto& [k, v] : tags)
        doc.WriteString(e, k, v);
    auto task = std::make_unique<TTask>();
    task->LoadFromXML(&doc, e, Join);
    return task;
}

} // namespace

TEST(Task, JoinNeedsTwoPassesWhenTheJobChangesItsInput)
{
    // The baseline needs a single pass: no cut, the default audio stream active, and a codec that
    // can be joined directly. Each case starts from a fresh copy and changes one thing, so the
    // result can be put down to that change.
    auto plain = [] {
        TTask t;
        t.InputDuration = 1000;
        t.AudioParams.DefaultAudioStream = t.AudioParams.ActiveAudioStream = 1;
        t.OO.VideoCodec = "mpeg2video";
        return t;
    };
    struct Case {
        const char* what;
        std::function<void(TTask&)> change;
        bool twoPass;
    } cases[] = {
        {"plain", [](TTask&) {}, false},
        {"mpeg4", [](TTask& t) { t.OO.VideoCodec = "mpeg4"; }, true},
        {"divx", [](TTask& t) { t.OO.VideoCodec = "divx"; }, true},
        {"short cut",
         [](TTask& t) {
             // Start and end, not start and length: this keeps 400 of the 1000.
             t.CutInfo = {100, 500};
         },
         true},
        {"cut of everything",
         [](TTask& t) {
             // A cut that spans the whole input is no change, so one pass is still enough.
             t.CutInfo = {0, 1000};
         },
         false},
        {"other stream", [](TTask& t) { t.AudioParams.ActiveAudioStream = 2; }, true},
        {"no audio", [](TTask& t) { t.AudioParams.DefaultAudioStream = t.AudioParams.ActiveAudioStream = -1; }, true},
        {"volume", [](TTask& t) { t.AudioParams.Volume = 50; }, true},
        {"removed", [](TTask& t) { t.AudioParams.RemoveAudio = true; }, true},
    };
    for (const Case& c : cases) {
        TTask t = plain();
        c.change(t);
        EXPECT_EQ(t.IsJoinTwoPass(), c.twoPass) << c.what;
    }
    TTask t = plain();
    // An end before the start gives a cut size of 0, not -100, and the job then lasts its full
    // 1000. A proper cut from 100 to 600 lasts 500.
    t.CutInfo = {500, 400};
    EXPECT_EQ(t.CutSize(), 0);
    EXPECT_EQ(t.GetDuration(), 1000);
    t.CutInfo = {100, 600};
    EXPECT_EQ(t.GetDuration(), 500);
}

TEST(Task, BordersAndScalingFollowTheAspect)
{
    // shown: the source's shape on screen ("" when unknown: square pixels).
    // aspectAfter: the frame's screen shape the output is written with.
    struct Case {
        const char* size;
        const char* aspect;
        // Width and height of the source as text. With a width of 0 the padding cannot be worked
        // out, and only the scaling is left.
        const char* fx;
        const char* fy;
        const char* shown;
        // Under jmOnePass the borders are left out and the picture is only scaled.
        TJoinMode join;
        // The source is padded to the frame's shape in its own pixels, then scaled. With square
        // pixels, 576 lines at 16:9 need 576 * 16 / 9 = 1024 columns, so the left border is (1024
        // - 720) / 2 = 152. With a known screen shape of 4:3 the width grows by the ratio of the
        // shapes: 720 * (16/9) / (4/3) = 960, with a border of 120.
        const char* filters;
        const char* aspectAfter;
    } cases[] = {
        {"720x576", "16:9", "720", "576", "", jmNone, "pad=1024:576:152:0:black, scale=720:576", "16:9"},
        {"720x576", "4:3", "720", "576", "", jmNone, "pad=768:576:24:0:black, scale=720:576", "4:3"},
        {"1920x1080", "4:3", "1920", "1080", "", jmNone, "pad=1920:1440:0:180:black, scale=1920:1080", "4:3"},
        {"720x576", "16:9", "720", "576", "", jmOnePass, "scale=720:576", "16:9"},
        {"720x576", "16:9", "0", "576", "", jmNone, "scale=720:576", "16:9"},
        {"", "16:9", "720", "576", "", jmNone, "", "16:9"},
        // A DVD's pixels are not square: its shape on screen is fitted.
        {"720x576", "16:9", "720", "576", "1.7777778", jmNone, "pad=720:576:0:0:black, scale=720:576", "16:9"},
        {"720x576", "4:3", "720", "576", "1.3333334", jmNone, "pad=720:576:0:0:black, scale=720:576", "4:3"},
        {"720x576", "16:9", "720", "576", "1.3333334", jmNone, "pad=960:576:120:0:black, scale=720:576", "16:9"},
        {"720x576", "4:3", "720", "576", "1.7777778", jmNone, "pad=720:768:0:96:black, scale=720:576", "4:3"},
        // A device's frame names no screen shape: it is shown with square pixels.
        {"1280x720", "", "720", "576", "1.3333334", jmNone, "pad=960:576:120:0:black, scale=1280:720", "1280:720"},
        {"1280x720", "", "720", "576", "1.7777778", jmNone, "pad=720:576:0:0:black, scale=1280:720", "1280:720"},
        {"1280x720", "", "720", "576", "", jmNone, "pad=1024:576:152:0:black, scale=1280:720", ""},
        {"1280x720", "", "720", "576", "1.3333334", jmOnePass, "scale=1280:720", ""},
    };
    for (const Case& c : cases) {
        QList<QPair<QString, QString>> tags{
            {"FrameSize", c.size}, {"FrameAspectRatio", c.aspect}, {"FrameX", c.fx}, {"FrameY", c.fy}};
        // An unknown shape leaves the tag out altogether instead of writing an empty one.
        if (*c.shown)
            tags.append(qMakePair(QStringLiteral("OriginalAspectRatio"), QString::fromLatin1(c.shown)));
        auto t = ReadJob(tags, c.join);
        EXPECT_EQ(t->OO.VideoFilters, c.filters) << c.size << " " << c.aspect << " " << c.shown << " " << c.join;
        EXPECT_EQ(t->OO.FrameAspectRatio, c.aspectAfter) << c.size << " " << c.aspect << " " << c.shown;
        // The size is emptied on reading; where one was given and the source size is known, the
        // scale filter now carries it.
        EXPECT_TRUE(t->OO.FrameSize.isEmpty());
    }
    auto t = ReadJob({{"FrameSize", "720x576"}, {"FrameX", "720"}, {"FrameY", "576"}}, jmNone);
    EXPECT_EQ(t->FrameSize, (TPoint{720, 576}));
}

TEST(Task, ReadingDerivesOptionsStreamsAndVolume)
{
    // Semicolons become line ends on reading, and a deinterlace line is added after the job's own
    // options.
    auto opts = ReadJob({{"ExtOptions", "a=1;b=2"}}, jmNone);
    EXPECT_EQ(opts->OO.ExtOptions, "a=1\r\nb=2\r\ndeinterlace=1\r\n");
    EXPECT_TRUE(opts->OO.VideoOutputHook);

    // For a .vro recording, in either case of letters, differing DAS and AS values make explicit
    // stream maps, the second taken from AS. Equal values need no map.
    auto vro = ReadJob({{"IO.FileName", "/m/rec.VRO"}, {"DAS", "1"}, {"AS", "2"}}, jmNone);
    EXPECT_EQ(vro->IO.ExtOptions, "map=0:0\nmap=0:2");
    auto vroSame = ReadJob({{"IO.FileName", "/m/rec.vro"}, {"DAS", "1"}, {"AS", "1"}}, jmNone);
    EXPECT_EQ(vroSame->IO.ExtOptions, "\r\ndeinterlace");

    // Volume is a percentage in the job and a scale with 256 as full in the options: 50 * 256 /
    // 100 = 128.
    EXPECT_EQ(ReadJob({{"VOL", "50"}, {"AS", "1"}}, jmNone)->OO.AudioVolume, 128);
    EXPECT_TRUE(ReadJob({{"REMAUD", "-1"}, {"AS", "1"}}, jmNone)->OO.DisableAudio);
    // In a two-pass join the removed sound is marked by stream -1, while DisableAudio stays off.
    auto joined = ReadJob({{"REMAUD", "-1"}, {"AS", "1"}}, jmTwoPass);
    EXPECT_FALSE(joined->OO.DisableAudio);
    EXPECT_EQ(joined->AudioParams.ActiveAudioStream, -1);

    auto divx = ReadJob({{"VideoCodec", "divx"}, {"AS", "0"}}, jmNone);
    EXPECT_EQ(divx->OO.VideoCodec, "mpeg4");
    EXPECT_EQ(divx->OO.VideoTag, "DIVX");
    auto dvd = ReadJob({{"TargetType", "3"}, {"FileExt", "mpg"}}, jmNone);
    EXPECT_EQ(dvd->OO.FileExt, "dvd");
    EXPECT_EQ(dvd->OO.TargetType, ttIgnore);
    // The ratio is cut after four decimals, not rounded, which would give 1.7778.
    auto aspect = ReadJob({{"SaveAspectRatio", "-1"}, {"OriginalAspectRatio", "1.7777777"}}, jmNone);
    EXPECT_EQ(aspect->OO.FrameAspectRatio, "1.7777");
    // Copied video is not decoded, so filters cannot apply to it: they are dropped along with the
    // extra options, and the extension comes from the input file.
    auto copy = ReadJob({{"VideoCodec", "copy"}, {"InputFileName", "/m/a.mkv"}, {"VideoFilters", "hue"}}, jmNone);
    EXPECT_EQ(copy->OO.FileExt, "mkv");
    EXPECT_TRUE(copy->OO.VideoFilters.isEmpty());
    EXPECT_TRUE(copy->OO.ExtOptions.isEmpty());
    // Numbers outside the enumerations fall back to a default and are not cast as they are.
    auto bad = ReadJob({{"State", "99"}, {"NormType", "-7"}}, jmNone);
    EXPECT_EQ(bad->State, psNone);
    EXPECT_EQ(bad->OO.NormType, ntAuto);
}

TEST(LineTasks, TravelsAsTextAndSkipsMissingJobs)
{
    TLineTasks list;
    list.SetJoinMode(jmOnePass);
    for (int i = 0; i < 3; ++i) {
        auto t = std::make_unique<TTask>();
        t->LinkObject = i + 1;
        t->InputDuration = 1000 * (i + 1);
        t->OutputFileName = QStringLiteral("/out/Фильм %1.mp4").arg(i);
        t->OO.ExtOptions = "x=1\r\ny=2";
        list.AddTask(std::move(t));
    }
    QString text = list.SaveToString();
    TLineTasks back;
    back.LoadFromString(text);
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(back.JoinMode(), jmOnePass);
    EXPECT_EQ(back.GetTask(2)->OutputFileName, "/out/Фильм 2.mp4");
    EXPECT_EQ(back.GetTask(0)->OO.ExtOptions, "x=1\r\ny=2\r\ndeinterlace=1\r\n");
    // Positions are running end times: durations of 1000, 2000 and 3000 end at 1000, 3000 and
    // 6000. A time equal to an end belongs to the next job, and a time at or past the last end
    // gives the last job.
    EXPECT_EQ(back.TimePositions(), (std::vector<qint64>{1000, 3000, 6000}));
    EXPECT_EQ(back.GetTaskAt(500), back.GetTask(0));
    EXPECT_EQ(back.GetTaskAt(1000), back.GetTask(1));
    EXPECT_EQ(back.GetTaskAt(6000), back.GetTask(2));
    EXPECT_EQ(back.GetTaskAt(99999), back.GetTask(2));

    // Renaming one element leaves a gap in the numbering. The reader must step over it and still
    // find Task2, and loading into a used list replaces what it held.
    text.replace("<Task1>", "<Gone1>").replace("</Task1>", "</Gone1>");
    back.LoadFromString(text);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.MajorTask()->LinkObject, 1);

    // A huge count with no elements behind it reads nothing, at once.
    back.LoadFromString("<?xml version=\"1.0\"?><LineTasks><Count>9000000000000</Count></LineTasks>");
    EXPECT_EQ(back.Count(), 0);
    back.LoadFromString("not xml at all");
    EXPECT_EQ(back.Count(), 0);
}

TEST(LineTasks, EachJobIsTheFirstElementOfItsExactName)
{
    TLineTasks list;
    for (const char* out : {"/out/a.mp4", "/out/b.mp4", "/out/c.mp4"}) {
        auto t = std::make_unique<TTask>();
        t->OutputFileName = QString::fromUtf8(out);
        list.AddTask(std::move(t));
    }
    const QString text = list.SaveToString();
    const struct {
        const char* what;
        QString text;
        QStringList outputs;
    } cases[] = {
        {"as written", text, {"/out/a.mp4", "/out/b.mp4", "/out/c.mp4"}},
        {"two elements named Task0",
         QString(text).replace("<Task1>", "<Task0>").replace("</Task1>", "</Task0>"),
         {"/out/a.mp4", "/out/c.mp4"}},
        {"a name in another case",
         QString(text).replace("<Task0>", "<task0>").replace("</Task0>", "</task0>"),
         {"/out/b.mp4", "/out/c.mp4"}},
    };
    // Each index is looked up by name. With two Task0 elements the first one wins and nothing
    // answers to Task1, which leaves a and c; task0 is not Task0, so there a is lost.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TLineTasks back;
        back.LoadFromString(c.text);
        QStringList outputs;
        for (int i = 0; i < back.Count(); ++i)
            outputs << back.GetTask(i)->OutputFileName;
        EXPECT_EQ(outputs, c.outputs);
    }
}

TEST(EncoderProtocol, ProgressTextAndFrames)
{
    using namespace EncoderProtocol;
    // Five lines in fixed order: link, state, size, progress and file name. A decimal comma is
    // accepted as well as a point. Words in place of numbers still parse, but four lines are too
    // few and give no report.
    auto r = ParseProgress("7\r\n5\r\n1048576\r\n100,0\r\n/v/out.mp4");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->LinkObject, 7);
    EXPECT_EQ(r->State, psFinish);
    EXPECT_EQ(r->TaskFileSize, 1048576);
    EXPECT_DOUBLE_EQ(r->TaskProgress, 100.0);
    EXPECT_EQ(r->TaskFileName, "/v/out.mp4");
    auto odd = ParseProgress("x\ny\nz\nw\nname");
    ASSERT_TRUE(odd);
    EXPECT_DOUBLE_EQ(odd->TaskProgress, 3);
    EXPECT_FALSE(ParseProgress("1\n2\n3\n4"));

    EXPECT_EQ(PayloadText(TextPayload("Привет")), QString("Привет"));
    // The length is passed because the literal holds a NUL. Text payloads are made of two-byte
    // units closed by a zero unit, so three bytes cannot be text.
    EXPECT_FALSE(PayloadText(QByteArray("a\0b", 3))); // odd
    EXPECT_FALSE(PayloadText(QByteArray("ab", 2)));   // no NUL

    // A preview of Width x Height carrying Pixels 4-byte pixels.
    const auto preview = [](quint32 Width, quint32 Height, int Pixels) {
        // The buffer follows Pixels and not Width * Height, so a case can state a size its data
        // does not match: 4x5 needs 20 pixels, and 16 makes it a mismatch.
        QByteArray p(8 + 4 * Pixels, 0);
        qToLittleEndian<quint32>(Width, p.data());
        qToLittleEndian<quint32>(Height, p.data() + 4);
        return Frame(msgPreview, p);
    };
    const QByteArray hello = Frame(msgHello, QByteArray(4, '\1'));
    struct Case {
        QByteArray bytes;
        bool broken;
        int frames;
        int dropped; // previews passed over
    } cases[] = {
        {hello + Frame(msgJobListTaken), false, 2, 0},
        {Frame(msgHello, QByteArray(5, '\1')), true, 0, 0},
        {Frame(99), true, 0, 0},
        {Frame(msgProgress, QByteArray()), true, 0, 0},
        {[] {
             // Only the eight-byte header, code then payload length. A length over the limit must
             // break the stream at once, without waiting for the payload.
             QByteArray h(8, 0);
             qToLittleEndian<quint32>(msgProgress, h.data());
             qToLittleEndian<quint32>(kMaxText + 2, h.data() + 4);
             return h;
         }(),
         true, 0, 0},
        // A preview longer than the largest picture is no preview at all.
        {[] {
             QByteArray h(8, 0);
             qToLittleEndian<quint32>(msgPreview, h.data());
             qToLittleEndian<quint32>(8 + kMaxSide * kMaxSide * 4 + 4, h.data() + 4);
             return h;
         }(),
         true, 0, 0},
        {preview(2, 3, 6), false, 1, 0},
        // Pictures that do not match their size are passed over and the
        // frames after them still come out whole.
        {preview(4, 5, 16) + hello, false, 1, 1},
        {preview(0, 576, 0) + hello, false, 1, 1},
        {preview(0, 0, 4) + preview(2, 2, 4) + hello, false, 2, 1},
        {preview(kMaxSide + 1, 1, kMaxSide + 1) + hello, false, 1, 1},
        {preview(3, 1, 2) + preview(1, 1, 9) + preview(1, 1, 1), false, 1, 2},
    };
    for (const Case& c : cases) {
        TFrameReader reader(true);
        // Byte by byte, taken as they come: frames split anywhere still come
        // out whole, and a passed-over preview's rest is let go on arrival.
        quint32 code;
        QByteArray payload;
        int frames = 0;
        for (char b : c.bytes) {
            reader.Feed(QByteArray(1, b));
            // Next is called until it has nothing more, since one byte can complete a frame.
            // Passed-over previews are not handed out, so they count in DroppedPreviews and not in
            // frames.
            while (reader.Next(code, payload))
                ++frames;
        }
        EXPECT_EQ(reader.Broken(), c.broken) << c.bytes.toHex().left(64).constData();
        EXPECT_EQ(frames, c.frames) << c.bytes.toHex().left(64).constData();
        EXPECT_EQ(reader.DroppedPreviews(), c.dropped) << c.bytes.toHex().left(64).constData();
    }
    // Whole frames fed at once behave as byte by byte.
    TFrameReader whole(true);
    whole.Feed(preview(4, 5, 16) + preview(0, 1, 0) + preview(1, 1, 1));
    quint32 wholeCode = 0;
    QByteArray wholePayload;
    // The first two previews do not match their sizes, so a single call passes over both and
    // returns the third: 8 bytes of size plus one 4-byte pixel, 12 in all.
    ASSERT_TRUE(whole.Next(wholeCode, wholePayload));
    EXPECT_EQ(wholeCode, quint32(msgPreview));
    EXPECT_EQ(wholePayload.size(), 12);
    EXPECT_FALSE(whole.Next(wholeCode, wholePayload));
    EXPECT_FALSE(whole.Broken());
    TFrameReader toEncoder(false);
    toEncoder.Feed(Frame(msgJobListTaken));
    quint32 code;
    QByteArray payload;
    EXPECT_FALSE(toEncoder.Next(code, payload)); // no command of that number goes to the Encoder
    EXPECT_TRUE(toEncoder.Broken());
}
