#pragma once

// Fixtures of the DVD authoring tests: the DVD output options the video-DVD
// page chooses, a menu designer stand-in that draws plain pictures, and
// readers of what ffprobe and dvdunauthor find in the results.

#include "av/tests/MediaFixtures.h"
#include "media/DvdMenuSource.h"
#include "media/qx_Presets.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <map>

namespace dvd_fixtures {

// The DVD preset of the video-DVD page: PAL or NTSC, 16:9 or 4:3, a quality
// step 0 (9 Mbit/s AC3) to 4 (3 Mbit/s MP2).
inline TOutputOptions DvdOptions(bool Ntsc = false, bool Aspect43 = false, int Quality = 4)
{
    TOutputOptions oo;
    oo.FileExt = "dvd";
    oo.VideoCodec = "mpeg2video";
    oo.AudioSampleRate = 48000;
    oo.AudioChannels = 2;
    oo.AudioBitrate = 224000;
    oo.NormType = Ntsc ? ntNTSC : ntPAL;
    oo.FrameRate = Ntsc ? "29.97" : "25";
    oo.FrameSize = Ntsc ? "720x480" : "720x576";
    oo.FrameAspectRatio = Aspect43 ? "4:3" : "16:9";
    const int rates[] = {9000000, 7000000, 5000000, 4000000, 3000000};
    const int buffers[] = {4000000, 3000000, 2500000, 1835000, 1835000};
    oo.AudioCodec = Quality <= 2 ? "ac3" : "mp2";
    oo.VideoBitrate = oo.VideoMaxRate = oo.VideoMinRate = rates[Quality];
    oo.VideoBufSize = buffers[Quality];
    return oo;
}

inline std::unique_ptr<TPreset> DvdPreset(bool Ntsc = false, bool Aspect43 = false, int Quality = 4)
{
    auto p = std::make_unique<TPreset>(nullptr);
    p->Default = true;
    p->OO = DvdOptions(Ntsc, Aspect43, Quality);
    return p;
}

// A menu designer stand-in: pages of a plain colour with a rectangle drawn
// where each layer lies.
class FakeMenuSource final : public IDVDMenuSource {
public:
    struct Page {
        QSizeF size{720, 408};
        QColor colour{40, 60, 120};
        std::vector<TMenuPageLayer> layers;
        QString data;
    };
    std::vector<Page> pages;

    // A layer at (x, y) of w x h, not turned.
    static TMenuPageLayer Layer(double X, double Y, double W, double H, const QString& Data, bool Text = false)
    {
        TMenuPageLayer l;
        l.Bound = QRectF(X, Y, W, H);
        l.Corners = {QPointF(X, Y), QPointF(X + W, Y), QPointF(X + W, Y + H), QPointF(X, Y + H)};
        l.Text = Text;
        l.Data = Data;
        return l;
    }

    int PageCount() const override { return int(pages.size()); }
    QSizeF PageSize(int PageIndex) const override { return pages[size_t(PageIndex)].size; }
    QImage PagePicture(int PageIndex, int FrameHeight) const override
    {
        const Page& page = pages[size_t(PageIndex)];
        QImage picture(int(page.size.width()), FrameHeight, QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter p(&picture);
        double top = (FrameHeight - page.size.height()) / 2;
        p.fillRect(QRectF(QPointF(0, top), page.size), page.colour);
        p.setBrush(QColor(220, 200, 60));
        for (const TMenuPageLayer& l : page.layers)
            p.drawRect(l.Bound.translated(0, top));
        return picture;
    }
    std::vector<TMenuPageLayer> PageLayers(int PageIndex) const override { return pages[size_t(PageIndex)].layers; }
    QString PageData(int PageIndex) const override { return pages[size_t(PageIndex)].data; }
};

// A 440-Hz tone of the given length as the user's music file (MP3, 44.1 kHz
// stereo, unlike a DVD's sound).
inline QString Tone(const QString& Path, double Seconds)
{
    media_fixtures::Run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(Seconds),
                                   "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", Path});
    return Path;
}

// What ffprobe says of a file: "stream.N.key" and "format.key" entries.
inline std::map<QString, QString> Probe(const QString& File)
{
    QString out;
    media_fixtures::Run("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "flat", File}, &out);
    std::map<QString, QString> values;
    static const QRegularExpression line(QStringLiteral("^(\\w[\\w.]*)=\"?(.*?)\"?$"));
    for (const QString& l : out.split(u'\n')) {
        auto m = line.match(l.trimmed());
        if (m.hasMatch())
            values[m.captured(1)] = m.captured(2);
    }
    return values;
}

// A value of the first stream of a kind ("video", "audio") in what Probe
// found: a VOB starts with its navigation stream.
inline QString StreamValue(const std::map<QString, QString>& Probed, const QString& Type, const QString& Key)
{
    for (int i = 0; Probed.count(QStringLiteral("streams.stream.%1.codec_type").arg(i)); ++i)
        if (Probed.at(QStringLiteral("streams.stream.%1.codec_type").arg(i)) == Type) {
            auto it = Probed.find(QStringLiteral("streams.stream.%1.%2").arg(i).arg(Key));
            return it == Probed.end() ? QString() : it->second;
        }
    return QString();
}

// The loudest sample of an audio stretch, in dB below full scale (-91 for
// digital silence).
inline double MaxVolume(const QString& File, double From, double Length)
{
    QString out;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("ffmpeg", {"-hide_banner", "-nostats", "-i", File, "-vn", "-af",
                       QStringLiteral("atrim=%1:%2,volumedetect").arg(From).arg(From + Length), "-f", "null", "-"});
    p.waitForFinished(120000);
    out = QString::fromUtf8(p.readAll());
    auto m = QRegularExpression(QStringLiteral("max_volume: (-?[\\d.]+|-inf) dB")).match(out);
    if (!m.hasMatch())
        return 1000;
    return m.captured(1) == QLatin1String("-inf") ? -91 : m.captured(1).toDouble();
}

// A DVD of one title of 8 s in two chapters of 4 s, both in one VOB, made
// once per build of the test program. Its picture (a test pattern) flashes
// white and its sound beeps (1 kHz) together for 80 ms at 0.8 s past every
// whole second, so chapter 1 has flashes at 0.8 to 3.8 s and chapter 2 at
// 4.8 to 7.8 s. As on any DVD, the sound is stored about half a second after
// the pictures it goes with: the first sectors of chapter 2 hold chapter 1's
// last sound, its last beep among it. Returns the DVD folder.
inline const QString& FlashBeepDvd()
{
    static const QString folder =
        testing_support::SharedFixture(
            QStringLiteral("flash-beep-dvd"),
            [](const QString& Root) {
                const QString clip = Root + QStringLiteral("/title.mpg");
                // Key frames every 0.4 s and none at the flashes: the
                // chapter mark at 4 s falls on a VOBU of its own.
                QStringList args = QStringLiteral("-hide_banner -loglevel error -y -f lavfi -i").split(u' ');
                args << QStringLiteral("testsrc=size=352x288:rate=25:duration=8,drawbox=x=0:y=0:w=iw:h=ih:"
                                       "color=white:t=fill:enable='between(mod(t\\,1)\\,0.79\\,0.87)'")
                     << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                     << QStringLiteral("aevalsrc=exprs='if(between(mod(t\\,1)\\,0.8\\,0.88)\\,"
                                       "0.8*sin(2*PI*1000*t)\\,0)':s=48000:d=8")
                     << QStringLiteral("-ac 2 -c:v mpeg2video -b:v 3000k -maxrate 9000k -bufsize 1835k -g 10 "
                                       "-sc_threshold 1000000000 -aspect 4:3 -c:a ac3 -b:a 192k -f dvd")
                            .split(u' ')
                     << clip;
                media_fixtures::Run(QStringLiteral("ffmpeg"), args);
                const QString xml = QStringLiteral("<dvdauthor dest=\"%1/dvd\"><vmgm/><titleset><titles>"
                                                   "<video format=\"pal\" aspect=\"4:3\"/><audio lang=\"en\"/>"
                                                   "<pgc><vob file=\"%2\" chapters=\"0,0:04\"/></pgc>"
                                                   "</titles></titleset></dvdauthor>")
                                        .arg(Root, clip);
                QFile f(Root + QStringLiteral("/dvd.xml"));
                if (!f.open(QIODevice::WriteOnly))
                    return false;
                f.write(xml.toUtf8());
                f.close();
                const bool made = media_fixtures::RunDvdauthor(f.fileName());
                QFile::remove(clip);
                return made && QFile::exists(Root + QStringLiteral("/dvd/VIDEO_TS/VTS_01_1.VOB"));
            }) +
        QStringLiteral("/dvd");
    return folder;
}

// When a file's picture and sound run, and when the first flash is seen
// (a frame of mean brightness above 200) and the first beep heard (10 ms
// louder than -40 dB), in seconds on the file's clock, as ffmpeg decodes it.
// A time is -1 when it never comes.
struct Timeline {
    double videoStart = -1, videoEnd = -1, audioStart = -1, audioEnd = -1;
    double firstFlash = -1, firstBeep = -1;
};

inline Timeline ReadTimeline(const QString& File)
{
    Timeline t;
    const auto rows = [&](const QString& Graph, const QString& Tag) {
        QString out;
        media_fixtures::Run("ffprobe",
                            {"-v", "error", "-f", "lavfi", "-i", Graph, "-show_entries",
                             QStringLiteral("frame=best_effort_timestamp_time:frame_tags=%1").arg(Tag), "-of",
                             "csv=p=0"},
                            &out);
        std::vector<std::pair<double, double>> values;
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList v = line.trimmed().split(u',');
            if (v.size() >= 2)
                values.emplace_back(v[0].toDouble(), v[1] == QLatin1String("-inf") ? -1000 : v[1].toDouble());
        }
        return values;
    };
    const auto video = rows(QStringLiteral("movie=%1,signalstats").arg(File), "lavfi.signalstats.YAVG");
    if (!video.empty()) {
        t.videoStart = video.front().first;
        t.videoEnd = video.back().first + 0.04;
        for (const auto& [time, luma] : video)
            if (luma > 200 && t.firstFlash < 0)
                t.firstFlash = time;
    }
    const auto audio = rows(QStringLiteral("amovie=%1,asetnsamples=n=480,astats=metadata=1:reset=1").arg(File),
                            "lavfi.astats.Overall.RMS_level");
    if (!audio.empty()) {
        t.audioStart = audio.front().first;
        t.audioEnd = audio.back().first + 0.01;
        for (const auto& [time, level] : audio)
            if (level > -40 && t.firstBeep < 0)
                t.firstBeep = time;
    }
    return t;
}

// The dvdauthor control file that dvdunauthor reads back from a VIDEO_TS
// folder (it writes its files into Work).
inline QString Unauthor(const QString& DvdFolder, const QString& Work)
{
    QDir().mkpath(Work);
    QProcess p;
    p.setWorkingDirectory(Work);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("dvdunauthor", {DvdFolder});
    p.waitForFinished(300000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    QFile f(Work + "/dvdauthor.xml");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// What dvdunauthor found: the post commands of the titles, and per menu of
// the title set with a video its number of buttons and all its commands
// (dvdauthor moves a button's commands into the menu's post), whitespace
// squeezed.
struct Authored {
    std::vector<QString> titlePosts;
    struct Menu {
        int buttons = 0;
        QString commands;
    };
    std::vector<Menu> menus;
};

inline Authored ReadAuthored(const QString& Xml)
{
    Authored a;
    QXmlStreamReader r(Xml);
    bool titles = false, menus = false, titleset = false;
    Authored::Menu menu;
    bool inMenu = false, hasVob = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            QStringView n = r.name();
            if (n == u"titleset") {
                titleset = true;
            } else if (n == u"titles") {
                titles = true;
            } else if (n == u"menus") {
                menus = titleset;
            } else if (n == u"pgc" && menus) {
                menu = {};
                inMenu = true;
                hasVob = false;
            } else if (n == u"vob" && inMenu) {
                hasVob = true;
            } else if (n == u"button" && inMenu) {
                ++menu.buttons;
                menu.commands += r.readElementText(QXmlStreamReader::SkipChildElements).simplified() + u' ';
            } else if ((n == u"pre" || n == u"post") && inMenu) {
                menu.commands += r.readElementText(QXmlStreamReader::SkipChildElements).simplified() + u' ';
            } else if (n == u"post" && titles) {
                a.titlePosts.push_back(r.readElementText(QXmlStreamReader::SkipChildElements).simplified());
            }
        } else if (r.isEndElement()) {
            if (r.name() == u"titles") {
                titles = false;
            } else if (r.name() == u"menus") {
                menus = false;
            } else if (r.name() == u"pgc" && inMenu) {
                inMenu = false;
                if (hasVob)
                    a.menus.push_back(menu);
            }
        }
    }
    return a;
}

} // namespace dvd_fixtures
