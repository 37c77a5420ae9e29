// The paint of menus beside a peer, in one run on one file:
//   - a glow (soft shadow without offset) of a 3840 x 2160 picture with a
//     shape on a clear ground, alone and as the whole road from PNG to PNG,
//     beside ImageMagick's convert -blur 0x<sigma> with the same sigma
//     (Radius / 2) on the same file;
//   - fills of a 1920 x 1080 page per second: gradients (plain and turned),
//     a texture and a picture decoded from a JPEG, as a page draws them.
//
//   build/bench/bench_graphics_paint [folder]

#include "graphics/PlxEffectPrimitives.h"
#include "graphics/PlxFill.h"
#include "platform/Bitmap32.h"
#include "platform/PictureReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

// Best of a few rounds, in seconds.
double Seconds(const std::function<void()>& step, int rounds = 3)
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

// Photographic colours, then a clear ground around a rounded panel and a few
// discs, as menu layers with effects are.
QImage Layer(int W, int H)
{
    QImage image(W, H, QImage::Format_ARGB32);
    quint32 seed = 12345;
    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 27);
            line[x] = qRgba((x * 255 / W + n) & 0xFF, (y * 255 / H + n) & 0xFF, ((x + y) / 16 + n) & 0xFF, 255);
        }
    }
    QImage mask(W, H, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0, 0, 0, 255));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(W * 0.15, H * 0.2, W * 0.5, H * 0.45), 60, 60);
        for (int i = 0; i < 12; ++i)
            p.drawEllipse(QPointF(W * (0.1 + 0.07 * i), H * 0.8), W * 0.025, W * 0.025);
    }
    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* a = mask.constScanLine(y);
        for (int x = 0; x < W; ++x)
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), a[x]);
    }
    return image;
}

bool RunConvert(const QString& Convert, const QStringList& Args)
{
    QProcess p;
    p.start(Convert, Args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const QString source = folder + QStringLiteral("/layer.png");
    const QString ours = folder + QStringLiteral("/ours.png");
    const QString theirs = folder + QStringLiteral("/theirs.png");
    std::printf("threads available: %u\n", std::thread::hardware_concurrency());

    const QImage layer = Layer(3840, 2160);
    if (!layer.save(source)) {
        std::printf("cannot write %s\n", qPrintable(source));
        return 1;
    }
    TBitmap32 picture;
    picture.Assign(layer);
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"), {QStringLiteral("/usr/bin")});
    QString mpcIn;
    if (convert.isEmpty()) {
        std::printf("convert not found (imagemagick): no peer figures\n");
    } else {
        // The peer's own cache format takes reading and writing out of its figure.
        mpcIn = folder + QStringLiteral("/layer.mpc");
        RunConvert(convert, {source, mpcIn});
    }

    for (const float radius : {8.0f, 20.0f, 40.0f}) {
        const double sigma = radius / 2;
        const QString blur = QStringLiteral("0x%1").arg(sigma);
        const double alone = Seconds([&] {
            TBitmap32 work = picture;
            EffectSoftShadow(&work, 0xFFFFFF00u, {0, 0}, radius, 0, false);
        });
        const double road = Seconds([&] {
            TBitmap32 work;
            work.Assign(ReadPicture(source, 0, 0, nullptr));
            EffectSoftShadow(&work, 0xFFFFFF00u, {0, 0}, radius, 0, false);
            QImageWriter(ours).write(work.ToImage());
        });
        std::printf("glow 3840x2160, radius %-4.0f sigma %-4.1f\n", radius, sigma);
        std::printf("  %-44s %8.1f ms\n", "ours: glow in memory", alone * 1e3);
        std::printf("  %-44s %8.1f ms\n", "ours: read PNG, glow, write PNG", road * 1e3);
        if (convert.isEmpty())
            continue;
        const QString mpcOut = folder + QStringLiteral("/theirs.mpc");
        const double peerAlone = Seconds([&] {
            RunConvert(convert, {mpcIn, QStringLiteral("-channel"), QStringLiteral("RGBA"), QStringLiteral("-blur"),
                                 blur, mpcOut});
        });
        const double peerRoad = Seconds([&] {
            RunConvert(convert, {source, QStringLiteral("-channel"), QStringLiteral("RGBA"), QStringLiteral("-blur"),
                                 blur, theirs});
        });
        std::printf("  %-44s %8.1f ms  (process start included)\n", "convert -blur: own cache format", peerAlone * 1e3);
        std::printf("  %-44s %8.1f ms\n", "convert -blur: read PNG, blur, write PNG", peerRoad * 1e3);
    }

    // Fills of a full-HD page, each drawing rendering the paint afresh.
    const QString photo = folder + QStringLiteral("/photo.jpg");
    {
        QImage opaque = layer.scaled(1920, 1080).convertToFormat(QImage::Format_RGB32);
        QImageWriter writer(photo);
        writer.setQuality(90);
        writer.write(opaque);
    }
    TBitmap32 page(1920, 1080);
    page.SetResampler({rkLinear});
    auto perSecond = [&](TPlxFill& Fill) {
        const int frames = 10;
        const double s = Seconds([&] {
            for (int i = 0; i < frames; ++i)
                Fill.Draw(&page);
        });
        return frames / s;
    };
    auto fill = PlxCreate<TPlxFill>();
    fill->SetMode(fm_Gradient);
    fill->Gradient()->SetColors({0xFF102040u, 0xFF80C0FFu, 0xFFFFFFFFu});
    std::printf("%-46s %8.1f fills/s\n", "gradient linear, 1920x1080", perSecond(*fill));
    fill->Gradient()->SetStyle(gsRadialC);
    std::printf("%-46s %8.1f fills/s\n", "gradient radial, 1920x1080", perSecond(*fill));
    fill->Gradient()->SetAngle(30);
    std::printf("%-46s %8.1f fills/s\n", "gradient radial turned 30, 1920x1080", perSecond(*fill));
    fill->SetTransparent(0.3f);
    fill->BackColor = 0xFFFFFFFFu;
    std::printf("%-46s %8.1f fills/s\n", "the same, 30 % toward a white ground", perSecond(*fill));
    fill->SetTransparent(0);
    fill->BackColor = 0;
    fill->SetMode(fm_Texture);
    fill->Texture()->SetFileName(photo);
    fill->Texture()->SetScale(0.25f);
    std::printf("%-46s %8.1f fills/s\n", "texture from a JPEG, 1920x1080", perSecond(*fill));
    fill->SetMode(fm_Picture);
    fill->Picture()->SetFileName(photo);
    fill->Picture()->SetMode(pm_Fit);
    std::printf("%-46s %8.1f fills/s\n", "picture from a JPEG (fit), 1920x1080", perSecond(*fill));
    return 0;
}
