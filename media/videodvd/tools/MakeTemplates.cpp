// Draws the menu templates the program ships into "<program folder>/Templates/DVD/"
// and the editor's handle pictures into "<program folder>/Data/":
// documents of the graphics engine packed with their previews, made at build
// time so that nothing is copied from elsewhere.
#include "graphics/PlxEffect.h"
#include "graphics/PlxFill.h"
#include "graphics/PlxGradient.h"
#include "graphics/PlxLayer.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxStartup.h"
#include "graphics/PlxView.h"
#include "media/videodvd/DvdMenuDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

namespace {

TPlxLayerText* Text(TPlxPage* Page, const TFloatRect& At, const QString& Caption, TColor32 Colour,
                    const QString& Data = {})
{
    auto* layer = TPlxObject::Create<TPlxLayerText>(Page);
    // The text first: a text layer takes the size of a text set later, and
    // stretches its text to the rectangle it is given.
    layer->Text()->SetText(Caption);
    layer->SetLocation(At);
    layer->Fill()->SetSolid(Colour);
    layer->SetData(Data);
    layer->HitAlpha = false;
    return layer;
}

// The picture a title button shows until a video's frame takes its place:
// a film frame drawn here, packed into the template with the document.
QString Placeholder()
{
    static QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Video.png"));
    if (QFileInfo::exists(file))
        return file;
    QImage picture(320, 180, QImage::Format_ARGB32);
    picture.fill(QColor(0x1C, 0x1C, 0x22));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3A, 0x3A, 0x46));
    for (int x = 10; x < 320; x += 26) {
        p.drawRoundedRect(QRectF(x, 8, 14, 12), 2, 2);
        p.drawRoundedRect(QRectF(x, 160, 14, 12), 2, 2);
    }
    p.setBrush(QColor(0xD8, 0xD8, 0xE0));
    p.drawPolygon(QPolygonF({QPointF(140, 62), QPointF(140, 118), QPointF(188, 90)}));
    p.end();
    picture.save(file, "PNG");
    return file;
}

// A soft shadow, set up as the editor sets up the layers it adds, so that
// ticking "Показывать тень" shows it; on for headings.
TPlxLayer* Shadow(TPlxLayer* Layer, bool On = true)
{
    auto* shadow = Layer->Effects()->FindIs<TPlxEffectShadow>();
    shadow->SetPersent(true);
    shadow->SetOffset({0.05f, 0.05f});
    shadow->SetSmooth(0.04f);
    shadow->SetEnable(On);
    return Layer;
}

TPlxPage* Page(TPlxView& View, TColor32 From, TColor32 To, float Height = 408)
{
    videodvd::EmptyMenuDocument(View);
    auto* page = static_cast<TPlxPage*>(View.GetActivePage());
    page->SetLocation({0, 0, 720, Height});
    page->Fill()->SetMode(fm_Gradient);
    page->Fill()->Gradient()->SetColors({From, To});
    page->Fill()->Gradient()->SetAngle(90);
    return page;
}

// The picture button of title N.
TPlxLayerPicture* PictureButton(TPlxPage* Page, const TFloatRect& At, int N)
{
    auto* picture = TPlxObject::Create<TPlxLayerPicture>(Page);
    picture->SetLocation(At);
    picture->SetData(QStringLiteral("1x%1").arg(N));
    picture->HitAlpha = false;
    picture->Image()->SetFileName(Placeholder());
    Shadow(picture, false);
    return picture;
}

// Four picture buttons of the videos, their names under them, and the
// way to the next and previous page.
void Pictures(TPlxView& View)
{
    TPlxPage* page = Page(View, 0xFF0E1A33u, 0xFF2B4C7Eu);
    Shadow(Text(page, {225, 16, 495, 60}, QStringLiteral("Мои фильмы"), 0xFFFFFFFFu));
    const float xs[] = {40, 370};
    const float ys[] = {78, 228};
    int n = 1;
    for (float y : ys)
        for (float x : xs) {
            PictureButton(page, {x, y, x + 220, y + 124}, n);
            Text(page, {x + 228, y + 46, x + 310, y + 76}, QStringLiteral("Фильм"), 0xFFE8EEF8u,
                 QStringLiteral("1x%1").arg(n));
            ++n;
        }
    Text(page, {40, 366, 160, 394}, QStringLiteral("‹ Назад"), 0xFFFFD060u, QStringLiteral("4x1"));
    Text(page, {560, 366, 680, 394}, QStringLiteral("Далее ›"), 0xFFFFD060u, QStringLiteral("3x1"));
}

// A list of six text buttons and "play all".
void Titles(TPlxView& View)
{
    TPlxPage* page = Page(View, 0xFF301010u, 0xFF803020u);
    Shadow(Text(page, {210, 16, 510, 60}, QStringLiteral("Главное меню"), 0xFFFFFFFFu));
    for (int i = 0; i < 6; ++i)
        Text(page, {319, 84 + float(i) * 44, 401, 114 + float(i) * 44}, QStringLiteral("Фильм"), 0xFFFFF0D0u,
             QStringLiteral("1x%1").arg(i + 1));
    Text(page, {40, 366, 230, 394}, QStringLiteral("Смотреть всё"), 0xFFFFD060u, QStringLiteral("2x1"));
    Text(page, {560, 366, 680, 394}, QStringLiteral("Далее ›"), 0xFFFFD060u, QStringLiteral("3x1"));
}

// A 4:3 screen: a radial background, four framed pictures with their
// names under them, "play all" and the way between pages.
void Classic(TPlxView& View)
{
    TPlxPage* page = Page(View, 0xFF2F5A3Au, 0xFF07140Cu, 540);
    page->Fill()->Gradient()->SetStyle(gsRadialC);
    Shadow(Text(page, {200, 24, 520, 76}, QStringLiteral("Наши фильмы"), 0xFFF4E6C0u));
    const float xs[] = {70, 390};
    const float ys[] = {110, 300};
    int n = 1;
    for (float y : ys)
        for (float x : xs) {
            TPlxLayerPicture* picture = PictureButton(page, {x, y, x + 260, y + 146}, n);
            auto* contour = picture->Effects()->FindIs<TPlxEffectConture>();
            contour->SetColor(0xFFF4E6C0u);
            contour->SetEnable(true);
            Text(page, {x + 80, y + 152, x + 180, y + 176}, QStringLiteral("Фильм"), 0xFFF4E6C0u,
                 QStringLiteral("1x%1").arg(n));
            ++n;
        }
    Text(page, {40, 496, 160, 524}, QStringLiteral("‹ Назад"), 0xFFFFD060u, QStringLiteral("4x1"));
    Text(page, {270, 496, 450, 524}, QStringLiteral("Смотреть всё"), 0xFFFFD060u, QStringLiteral("2x1"));
    Text(page, {560, 496, 680, 524}, QStringLiteral("Далее ›"), 0xFFFFD060u, QStringLiteral("3x1"));
}

// The editor's handle pictures ("Data/marker*.png"): round handles on the
// edges and the centre, square ones on the corners, a green one to turn.
void Markers(const QString& DataFolder)
{
    QDir().mkpath(DataFolder);
    const auto draw = [&](const char* Name, QColor Fill, bool Round) {
        QImage marker(11, 11, QImage::Format_ARGB32);
        marker.fill(Qt::transparent);
        QPainter p(&marker);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x20, 0x30, 0x60), 1.5));
        p.setBrush(Fill);
        if (Round)
            p.drawEllipse(QRectF(1, 1, 9, 9));
        else
            p.drawRect(QRectF(1.5, 1.5, 8, 8));
        p.end();
        marker.save(DataFolder + QLatin1String(Name), "PNG");
    };
    draw("marker2.png", QColor(0x40, 0xC0, 0x50), true);
    draw("marker3.png", Qt::white, false);
    draw("marker4.png", Qt::white, true);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: velmora_make_templates <program folder>\n");
        return 2;
    }
    PlxEngineStartup();
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("Templates/DVD/"));
    QDir().mkpath(folder);
    Markers(QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("Data/")));
    QTemporaryDir work;
    const struct {
        const char* Name;
        void (*Draw)(TPlxView&);
    } templates[] = {{"Фильмы с картинками", &Pictures}, {"Список фильмов", &Titles}, {"Классика 4-3", &Classic}};
    int n = 0;
    for (const auto& t : templates) {
        auto view = PlxCreate<TPlxView>();
        t.Draw(*view);
        const QString error = videodvd::SaveMenuTemplate(
            *view, folder + QString::fromUtf8(t.Name) + QStringLiteral(".plxt"), work.filePath(QString::number(n++)));
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", t.Name, error.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
