// A menu page of 1920 x 1080 with 50 layers (pictures, texts and shapes with
// shadows, glows and reflections):
//   - full renders per second: the page printed, every layer rendered anew;
//   - drag frames per second: one layer dragged on the page in a view of the
//     same size, each mouse move ending in a repainted view (goal: above 30).
//
//   build/bench/bench_graphics_layers [folder]

#include "graphics/PlxEffect.h"
#include "graphics/PlxLayer.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxView.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>

// Builds one page of 50 layers in memory and times two uses of it. A generated JPEG is saved
// first, because the picture layers load it by file name. Pictures, texts and polygons then take
// turns on a grid, and the view is resized to the page's size. The first timing prints the page
// repeatedly; the second drives the same view through a simulated mouse drag, painting on an
// offscreen image. Both figures go to standard output, and the exit code is 0 whatever the speed.
int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first; it lets the run do without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir temp;
    // The temporary folder is deleted on return, whereas a folder given as argument keeps
    // photo.jpg.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    std::printf("threads available: %u\n", std::thread::hardware_concurrency());

    QImage photo(640, 360, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 255 / 640, y * 255 / 360, (x ^ y) & 0xFF));
    const QString picture = folder + QStringLiteral("/photo.jpg");
    photo.save(picture, "JPG", 90);

    auto view = PlxCreate<TPlxView>();
    view->Format()->SetSize({1920, 1080});
    view->Empty();
    auto* page = static_cast<TPlxPage*>(view->GetActivePage());
    page->Fill()->SetMode(fm_Gradient);
    page->Fill()->Gradient()->SetColors({0xFF102040u, 0xFF3060A0u});
    TPlxLayer* dragged = nullptr;
    for (int i = 0; i < 50; ++i) {
        // Ten columns by five rows: i = 23 falls in column 3, row 2, at x = 595, y = 450. The last
        // layer ends at 1865 x 980, still inside the page.
        const float x = float(40 + (i % 10) * 185), y = float(40 + (i / 10) * 205);
        const TFloatRect at{x, y, x + 160, y + 120};
        TPlxLayer* layer = nullptr;
        // Over 50 turns this gives 17 pictures, 17 texts and 16 polygons.
        switch (i % 3) {
        case 0: {
            auto* image = TPlxObject::Create<TPlxLayerPicture>(page);
            image->Image()->SetAutoProp(false);
            image->Image()->SetFileName(picture);
            layer = image;
            image->Effects()->FindIs<TPlxEffectShadow>()->SetEnable(true);
            break;
        }
        case 1: {
            auto* text = TPlxObject::Create<TPlxLayerText>(page);
            text->Text()->SetText(QStringLiteral("Глава %1").arg(i));
            text->Fill()->SetSolid(0xFFFFFFFFu);
            text->Effects()->FindIs<TPlxEffectReflect>()->SetEnable(true);
            layer = text;
            break;
        }
        default: {
            auto* shape = TPlxObject::Create<TPlxLayerPolygon>(page);
            for (auto [px, py] : {std::pair{0, 0}, {100, 10}, {90, 100}, {10, 80}})
                shape->Polygon().Add(FixedPoint(px, py));
            shape->Fill()->SetSolid(0xFFF0C020u);
            shape->Stroke()->SetEnable(true);
            shape->Stroke()->SetWidth(3);
            shape->Effects()->FindIs<TPlxEffectGlow>()->SetEnable(true);
            layer = shape;
            break;
        }
        }
        layer->SetLocation(at);
        // Layer 0 is a picture with a shadow, so the drag timing includes that effect.
        if (i == 0)
            dragged = layer;
    }
    view->Resize(1920, 1080);

    {
        const int rounds = 5;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < rounds; ++i) {
            // A new bitmap each round keeps its allocation inside the measured time.
            TBitmap32 printed;
            page->Print(&printed);
        }
        std::printf("%-48s %8.2f renders/s\n", "full render of the page (print), 1920x1080",
                    rounds / (t.nsecsElapsed() / 1e9));
    }
    {
        QImage canvas(1920, 1080, QImage::Format_ARGB32);
        QPainter painter(&canvas);
        view->Canvas = &painter;
        view->SelectLayer(dragged, false);
        TFloatPoint at = view->ViewToScreen(dragged->CornerPosition()[4]);
        view->HitTest(at, htf_Bitmap | htf_Corner);
        view->MouseDown(mbLeft, ssLeft, at);
        const int frames = 60;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < frames; ++i) {
            // Every move changes the position; 60 moves shift the layer by 180 across and 60 down
            // in screen units.
            at.X += 3;
            at.Y += 1;
            view->MouseMove(ssLeft, at);
        }
        // Read before the button is released, so only the moves count.
        const double seconds = t.nsecsElapsed() / 1e9;
        view->MouseUp(mbLeft, 0, at);
        // The view outlives this block but the painter does not, so the pointer is cleared here.
        view->Canvas = nullptr;
        std::printf("%-48s %8.2f frames/s\n", "one layer dragged, view and canvas repainted", frames / seconds);
    }
    return 0;
}
