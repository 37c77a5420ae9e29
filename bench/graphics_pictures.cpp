// Picture work of the menu engine beside a peer, in one run on one file:
//   - a 3840 x 2160 picture resampled (linear) to 1920 x 1080, alone and as
//     the whole road of reading, resampling and writing a PNG, beside
//     ImageMagick's convert -filter Triangle -resize on the same file;
//   - the HSL and brightness/contrast/saturation filters on 1920 x 1080
//     frames, in frames per second (the video preview needs 25).
//
//   build/bench/bench_graphics_pictures [folder]

#include "graphics/PlxFlatFilter.h"
#include "platform/Bitmap32.h"
#include "platform/PictureReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

constexpr int kRounds = 5;

// Best of a few rounds, in seconds.
double Seconds(const std::function<void()>& step, int rounds = kRounds)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        step();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

// A picture with smooth areas and fine detail, as photographs have.
TBitmap32 Photo(int W, int H)
{
    TBitmap32 b(W, H);
    quint32 seed = 12345;
    for (int y = 0; y < H; ++y) {
        TColor32* line = b.ScanLine(y);
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 27);
            line[x] = Color32((x * 255 / W + n) & 0xFF, (y * 255 / H + n) & 0xFF, ((x + y) / 16 + n) & 0xFF);
        }
    }
    return b;
}

TBitmap32 Resampled(const TBitmap32& Src, int W, int H)
{
    TBitmap32 dst(W, H);
    dst.Draw(dst.BoundsRect(), Src.BoundsRect(), Src);
    return dst;
}

bool RunConvert(const QString& Convert, const QStringList& Args)
{
    QProcess p;
    p.start(Convert, Args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const QString source = folder + QStringLiteral("/source.png");
    const QString ours = folder + QStringLiteral("/ours.png");
    const QString theirs = folder + QStringLiteral("/theirs.png");

    std::printf("threads available: %u\n", std::thread::hardware_concurrency());
    TBitmap32 photo = Photo(3840, 2160);
    photo.SetResampler({rkLinear});
    if (!photo.ToImage().convertToFormat(QImage::Format_RGB32).save(source)) {
        std::printf("cannot write %s\n", qPrintable(source));
        return 1;
    }

    // Resampling alone, and the whole road from file to file.
    const double alone = Seconds([&] { Resampled(photo, 1920, 1080); });
    const double road = Seconds(
        [&] {
            TBitmap32 in;
            in.Assign(ReadPicture(source, 0, 0, nullptr));
            TBitmap32 out = Resampled(in, 1920, 1080);
            QImageWriter(ours).write(out.ToImage().convertToFormat(QImage::Format_RGB32));
        },
        3);
    std::printf("%-46s %8.1f ms\n", "ours: resample 3840x2160 -> 1920x1080", alone * 1e3);
    std::printf("%-46s %8.1f ms\n", "ours: read PNG, resample, write PNG", road * 1e3);

    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"), {QStringLiteral("/usr/bin")});
    if (convert.isEmpty()) {
        std::printf("convert not found (imagemagick): no peer figures\n");
    } else {
        // The peer's own cache format takes reading and writing out of its figure.
        const QString mpcIn = folder + QStringLiteral("/source.mpc"), mpcOut = folder + QStringLiteral("/theirs.mpc");
        RunConvert(convert, {source, mpcIn});
        const double peerAlone = Seconds(
            [&] {
                RunConvert(convert, {mpcIn, QStringLiteral("-filter"), QStringLiteral("Triangle"),
                                     QStringLiteral("-resize"), QStringLiteral("1920x1080"), mpcOut});
            },
            3);
        const double peerRoad = Seconds(
            [&] {
                RunConvert(convert, {source, QStringLiteral("-filter"), QStringLiteral("Triangle"),
                                     QStringLiteral("-resize"), QStringLiteral("1920x1080"), theirs});
            },
            3);
        std::printf("%-46s %8.1f ms  (process start included)\n", "convert: resample, own cache format",
                    peerAlone * 1e3);
        std::printf("%-46s %8.1f ms\n", "convert: read PNG, resample, write PNG", peerRoad * 1e3);
    }

    // Video-effect filters on full-HD frames.
    const TBitmap32 frame = Resampled(photo, 1920, 1080);
    TBitmap32 work = frame;
    auto fps = [&](const std::function<void(TBitmap32*)>& filter) {
        const int frames = 30;
        const double s = Seconds(
            [&] {
                for (int i = 0; i < frames; ++i)
                    filter(&work);
            },
            3);
        return frames / s;
    };
    TBCSCorrectLut lut;
    FlatBCSHMakeLut(lut, 20, 30, 40);
    std::printf("%-46s %8.1f frames/s\n", "HSL saturation 70, 1920x1080",
                fps([](TBitmap32* b) { FlatHSLCorrect(b, 0, 70, 0); }));
    std::printf("%-46s %8.1f frames/s\n", "HSL hue 30, 1920x1080",
                fps([](TBitmap32* b) { FlatHSLCorrect(b, 30, 0, 0); }));
    std::printf("%-46s %8.1f frames/s\n", "BCSH apply, 1920x1080", fps([&](TBitmap32* b) { FlatBCSHApply(b, lut); }));
    std::printf("%-46s %8.1f frames/s\n", "BCSH apply then hue 30, 1920x1080", fps([&](TBitmap32* b) {
                    FlatBCSHApply(b, lut);
                    FlatHSLCorrect(b, 30, 0, 0);
                }));
    return 0;
}
