#pragma once

// Pictures whose shape a person judges at a glance: a grey picture with a
// white disc that is round on screen and a dark mark in the stored top-left
// corner, made by ffmpeg at a stored size, pixel aspect and turn; and what a
// picture shows of them (where the picture, the disc and the mark lie).
// ffmpeg's own decoding, which turns a picture as players do, is the judge
// of how a file is shown.

#include "av/tests/MediaFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace shape_fixtures {

// A clip of Frames frames at 25 fps stored at Width x Height with pixels
// SarNum:SarDen wide, the disc 0.9 of the shown picture's shorter side
// across. Rotate (degrees, as ffmpeg's "rotate" stream tag takes them, 0 for
// none) marks the stream as turned, as phones do. Sound adds a tone. H.264
// in MP4.
inline QString MakeShapeClip(const QString& Path, int Width, int Height, int SarNum = 1, int SarDen = 1, int Rotate = 0,
                             bool Sound = false, int Frames = 10)
{
    const double sar = double(SarNum) / SarDen;
    const double radius = 0.45 * std::min(Width * sar, double(Height));
    const QString shape =
        QStringLiteral("color=black:s=%1x%2:r=25,format=yuv420p,"
                       "geq=lum='if(lt(X,W/10)*lt(Y,H/10),80,if(lt(hypot((X-W/2)*%3,Y-H/2),%4),235,160))'"
                       ":cb=128:cr=128,setsar=%5/%6")
            .arg(Width)
            .arg(Height)
            .arg(sar, 0, 'f', 6)
            .arg(radius, 0, 'f', 3)
            .arg(SarNum)
            .arg(SarDen);
    const QString seconds = QString::number(Frames / 25.0, 'f', 2);
    const QString plain = Rotate != 0 ? Path + QStringLiteral(".plain.mp4") : Path;
    QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", shape};
    if (Sound)
        args << "-f"
             << "lavfi"
             << "-i" << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds) << "-c:a"
             << "aac";
    args << "-frames:v" << QString::number(Frames) << "-c:v"
         << "libx264"
         << "-preset"
         << "veryfast"
         << "-crf"
         << "10" << plain;
    media_fixtures::Run(QStringLiteral("ffmpeg"), args);
    if (Rotate != 0) {
        media_fixtures::Run(QStringLiteral("ffmpeg"),
                            {"-hide_banner", "-loglevel", "error", "-y", "-i", plain, "-c", "copy", "-metadata:s:v:0",
                             QStringLiteral("rotate=%1").arg(Rotate), Path});
        QFile::remove(plain);
    }
    return Path;
}

// Frame FrameNo of File as ffmpeg shows it (turned as players turn it).
inline QImage FfmpegPicture(const QString& File, int FrameNo = 2)
{
    const QString png = File + QStringLiteral(".seen.png");
    media_fixtures::Run(QStringLiteral("ffmpeg"),
                        {"-hide_banner", "-loglevel", "error", "-y", "-i", File, "-vf",
                         QStringLiteral("select=eq(n\\,%1)").arg(FrameNo), "-frames:v", "1", png});
    QImage picture(png);
    QFile::remove(png);
    return picture;
}

// The pixel aspect ffprobe reads in File's first video stream (1 when unknown).
inline double FileSar(const QString& File)
{
    QString probed;
    media_fixtures::Run(QStringLiteral("ffprobe"),
                        {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=sample_aspect_ratio", "-of",
                         "csv=p=0", File},
                        &probed);
    const QStringList parts = probed.trimmed().section(u',', 0, 0).split(u':');
    const double num = parts.value(0).toDouble(), den = parts.value(1).toDouble();
    return num > 0 && den > 0 ? num / den : 1.0;
}

// What a picture shows of the test picture; Sar is the width of its pixels.
struct Seen {
    QRect picture; // everything that is not black border
    QRect disc;    // the white disc
    int mark = -1; // the corner of the picture holding the mark: 0 top left, 1 top right, 2 bottom right,
                   // 3 bottom left; -1 when it is not there
    double sar = 1;

    // Width / height as a screen shows them.
    double PictureShape() const { return picture.isEmpty() ? 0 : picture.width() * sar / picture.height(); }
    double DiscShape() const { return disc.isEmpty() ? 0 : disc.width() * sar / disc.height(); }
    // The disc's height against the picture's shorter side on screen: 0.9 when it is whole.
    double DiscSize() const
    {
        return picture.isEmpty() ? 0 : disc.height() / std::min(picture.width() * sar, double(picture.height()));
    }
    // The disc lies inside the picture, cut by none of its edges.
    bool DiscInside() const
    {
        return !disc.isEmpty() && disc.left() > picture.left() && disc.right() < picture.right() &&
               disc.top() > picture.top() && disc.bottom() < picture.bottom();
    }
};

inline Seen Look(const QImage& Picture, double Sar = 1)
{
    Seen s;
    s.sar = Sar;
    const QImage grey = Picture.convertToFormat(QImage::Format_Grayscale8);
    int l = grey.width(), r = -1, t = grey.height(), b = -1;
    int dl = grey.width(), dr = -1, dt = grey.height(), db = -1;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            if (row[x] > 40) {
                l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
            }
            if (row[x] > 215) {
                dl = std::min(dl, x), dr = std::max(dr, x), dt = std::min(dt, y), db = std::max(db, y);
            }
        }
    }
    if (r < l)
        return s;
    s.picture = QRect(QPoint(l, t), QPoint(r, b));
    if (dr >= dl)
        s.disc = QRect(QPoint(dl, dt), QPoint(dr, db));
    // The mark is dark grey; the soft edge between picture and border is
    // left out, so it is not taken for one.
    int count[4] = {};
    const QRect inner = s.picture.adjusted(3, 3, -3, -3);
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = inner.left(); x <= inner.right(); ++x)
            if (row[x] > 40 && row[x] < 120) {
                const bool right = 2 * (x - l) > r - l, bottom = 2 * (y - t) > b - t;
                ++count[bottom ? (right ? 2 : 3) : (right ? 1 : 0)];
            }
    }
    const int* most = std::max_element(count, count + 4);
    // A mark covers a hundredth of the picture; stray pixels are no mark.
    if (*most * 400 > s.picture.width() * s.picture.height())
        s.mark = int(most - count);
    return s;
}

} // namespace shape_fixtures
