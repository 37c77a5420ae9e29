// Draws the texture of the preview's old-film effect, "Data/OldEffect.jpg"
// of the program folder: dark where the picture stays as it is, light where
// the effect darkens it (scratches, dust, worn edges). Made the same way in
// every build.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

// A small fixed generator: the texture must not change from build to build.
struct Lcg {
    quint32 state = 20261217u;
    quint32 Next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    double Unit() { return Next() / double(1u << 24); }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
        return 2;
    }
    const int w = 720, h = 576;
    QImage texture(w, h, QImage::Format_RGB32);
    texture.fill(Qt::black);
    QPainter p(&texture);
    p.setRenderHint(QPainter::Antialiasing);
    Lcg rnd;

    // Worn edges: light towards the corners.
    QRadialGradient edge(QPointF(w / 2.0, h / 2.0), w * 0.72);
    edge.setColorAt(0.0, QColor(0, 0, 0));
    edge.setColorAt(0.62, QColor(0, 0, 0));
    edge.setColorAt(1.0, QColor(150, 150, 150));
    p.fillRect(texture.rect(), edge);

    // Grain.
    for (int i = 0; i < 9000; ++i) {
        int v = 40 + int(rnd.Unit() * 60);
        p.setPen(QColor(v, v, v));
        p.drawPoint(QPointF(rnd.Unit() * w, rnd.Unit() * h));
    }
    // Dust and hairs.
    for (int i = 0; i < 60; ++i) {
        int v = 150 + int(rnd.Unit() * 100);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(v, v, v));
        double r = 0.8 + rnd.Unit() * 2.4;
        p.drawEllipse(QPointF(rnd.Unit() * w, rnd.Unit() * h), r, r * (0.6 + rnd.Unit() * 0.8));
    }
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 8; ++i) {
        int v = 140 + int(rnd.Unit() * 80);
        p.setPen(QPen(QColor(v, v, v), 1.0));
        QPointF a(rnd.Unit() * w, rnd.Unit() * h);
        QPainterPath hair(a);
        hair.cubicTo(a + QPointF(rnd.Unit() * 30 - 15, rnd.Unit() * 30 - 15),
                     a + QPointF(rnd.Unit() * 40 - 20, rnd.Unit() * 40 - 20),
                     a + QPointF(rnd.Unit() * 50 - 25, rnd.Unit() * 50 - 25));
        p.drawPath(hair);
    }
    // Long vertical scratches.
    for (int i = 0; i < 7; ++i) {
        int v = 170 + int(rnd.Unit() * 85);
        p.setPen(QPen(QColor(v, v, v), 0.6 + rnd.Unit() * 1.2));
        double x = rnd.Unit() * w, top = rnd.Unit() * h * 0.4, bottom = h * (0.6 + rnd.Unit() * 0.4);
        p.drawLine(QPointF(x, top), QPointF(x + rnd.Unit() * 6 - 3, bottom));
    }
    p.end();

    const QString folder = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/Data");
    QDir().mkpath(folder);
    if (!texture.save(folder + QStringLiteral("/OldEffect.jpg"), "JPG", 90)) {
        std::fprintf(stderr, "cannot write %s/OldEffect.jpg\n", qPrintable(folder));
        return 1;
    }
    return 0;
}
