#include "media/videodvd/MenuEditorSettings.h"

#include "graphics/PlxEffect.h"
#include "graphics/PlxLayer.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxView.h"
#include "media/DvdMenuSource.h"

#include <algorithm>
#include <cmath>

namespace videodvd {

namespace {

// Swatches and colour dialogs know no transparency.
TColor32 Opaque(TColor32 Colour)
{
    // Sets the top byte and keeps the other three, so 0x00C80F10 becomes 0xFFC80F10.
    return Colour | 0xFF000000u;
}

// Null when the layer has no effect list or the list has no T, so callers test the result before
// using it.
template <class T> T* EffectOf(const TPlxLayer& Layer)
{
    return Layer.Effects() ? Layer.Effects()->FindIs<T>() : nullptr;
}

// A missing effect reads the same as one that is switched off.
template <class T> bool EffectOn(const TPlxLayer& Layer)
{
    const T* e = EffectOf<T>(Layer);
    return e && e->Enable();
}

// Shadow picks the effect: true for the shadow, false for the contour. A layer without that effect
// is left as it is, since none is created here, and EffectOn goes on reporting false for it.
void SetEffect(TPlxLayer& Layer, bool Shadow, bool On)
{
    if (Shadow) {
        if (auto* e = EffectOf<TPlxEffectShadow>(Layer))
            e->SetEnable(On);
    } else if (auto* e = EffectOf<TPlxEffectConture>(Layer)) {
        e->SetEnable(On);
    }
}

} // namespace

QStringList DataLines(const QString& Data)
{
    // CR LF becomes LF before the split, otherwise lines would keep a CR at their end. Empty Data
    // still gives one empty line, so index 0 exists in the result.
    QString d = Data;
    d.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return d.split(QLatin1Char('\n'));
}

QStringList GradientStyleNames()
{
    // PanelToBackground casts the stored number straight to TPlxGradientStyle, so moving an entry
    // here would make a name apply another style.
    return {QStringLiteral("Радиальный центральный"),
            QStringLiteral("Радиальный верхний"),
            QStringLiteral("Радиальный нижний"),
            QStringLiteral("Радиальный левый"),
            QStringLiteral("Радиальный правый"),
            QStringLiteral("Радиальный угловой 1"),
            QStringLiteral("Радиальный угловой 2"),
            QStringLiteral("Радиальный угловой 3"),
            QStringLiteral("Радиальный угловой 4"),
            QStringLiteral("Горизонтальный"),
            QStringLiteral("Вертикальный"),
            QStringLiteral("Отражённый горизонтальный"),
            QStringLiteral("Отражённый вертикальный"),
            QStringLiteral("Диагональный линейный вперёд"),
            QStringLiteral("Диагональный линейный назад"),
            QStringLiteral("Диагональный отражённый вперёд"),
            QStringLiteral("Диагональный отражённый назад"),
            QStringLiteral("Стрела направо"),
            QStringLiteral("Стрела налево"),
            QStringLiteral("Стрела вверх"),
            QStringLiteral("Стрела вниз"),
            QStringLiteral("В форме алмаза"),
            QStringLiteral("В форме бабочки")};
}

QStringList PictureModeNames()
{
    return {QStringLiteral("Растянуть"), QStringLiteral("Уместить"), QStringLiteral("По центру")};
}

QStringList ActionNames()
{
    // Entry 1, the jump to a video, is the number EditorEnables compares with, so it has to stay
    // in second place.
    return {QStringLiteral("Не назначено"),      QStringLiteral("Переход к фильму №"),
            QStringLiteral("Воспроизвести все"), QStringLiteral("След. страница"),
            QStringLiteral("Пред. страница"),    QStringLiteral("Первая страница"),
            QStringLiteral("Последняя страница")};
}

QStringList DurationNames()
{
    // Page Data stores the index and not the seconds; the default index 1 means 30 seconds.
    return {QStringLiteral("10 сек."),  QStringLiteral("30 сек."),  QStringLiteral("40 сек."),
            QStringLiteral("1 минута"), QStringLiteral("2 минуты"), QStringLiteral("4 минуты")};
}

QString NoMusicText()
{
    return QStringLiteral("(Нет музыки)");
}

TLayerAction ReadLayerAction(const QString& Data)
{
    const TPoint p = ParseLayerAction(Data);
    return {p.X, p.Y};
}

QString WriteLayerAction(const QString& Data, const TLayerAction& Action)
{
    QStringList lines = Data.isEmpty() ? QStringList{QString()} : DataLines(Data);
    lines[0] = QStringLiteral("%1x%2").arg(Action.Action).arg(Action.Title);
    return lines.join(QStringLiteral("\r\n"));
}

TBackgroundPanel BackgroundToPanel(TPlxPage& Page)
{
    TBackgroundPanel p;
    TPlxFill* fill = Page.Fill();
    p.Mode = fill->Mode();
    p.Solid = fill->Solid();
    TPlxGradient* gradient = fill->Gradient();
    // An empty gradient passes both tests and gets both colours, one with a single colour gets
    // just the second. Indexes 0 and 1 below depend on this.
    if (gradient->Colors().empty())
        gradient->AddColor(255, 200, 15);
    if (gradient->Colors().size() < 2)
        gradient->AddColor(255, 240, 0);
    p.Gradient1 = gradient->Colors()[0];
    p.Gradient2 = gradient->Colors()[1];
    p.GradientStyle = gradient->Style();
    p.PictureMode = fill->Picture()->Mode();
    p.Snap = Page.GridRect()->Enable();

    QStringList lines = Page.Data().isEmpty() ? QStringList{NoMusicText()} : DataLines(Page.Data());
    if (lines.size() < 2)
        lines.append(QStringLiteral("1"));
    Page.SetData(lines.join(QStringLiteral("\r\n")));
    p.Music = lines[0];
    bool ok = false;
    // Text that is not a number shows as duration 1, while the page's Data keeps that text. The
    // range is not checked.
    const int duration = lines[1].trimmed().toInt(&ok);
    p.Duration = ok ? duration : 1;
    fill->Texture()->SetScale(0.1f);
    return p;
}

void PanelToBackground(TPlxPage& Page, const TBackgroundPanel& Panel)
{
    TPlxFill* fill = Page.Fill();
    fill->Bracket(0, [&] {
        fill->SetMode(Panel.Mode);
        fill->SetSolid(Opaque(Panel.Solid));
        fill->Gradient()->SetColors({Opaque(Panel.Gradient1), Opaque(Panel.Gradient2)});
        // A number outside the styles, such as -1, leaves the page's style unchanged instead of
        // being cast to an invalid value.
        if (Panel.GradientStyle >= 0 && Panel.GradientStyle <= gsLast)
            fill->Gradient()->SetStyle(TPlxGradientStyle(Panel.GradientStyle));
        if (Panel.PictureMode >= pm_Stretch && Panel.PictureMode <= pm_Fit)
            fill->Picture()->SetMode(TPlxPictureMode(Panel.PictureMode));
    });
    // The Data is built anew from the two values, so unlike WriteLayerAction this keeps no further
    // lines.
    Page.SetData(Panel.Music + QStringLiteral("\r\n") + QString::number(Panel.Duration) + QStringLiteral("\r\n"));
}

TTextPanel TextToPanel(const TPlxLayerText* Layer)
{
    TTextPanel p;
    // The default record has Selected false, which is how the tab learns that no text layer is
    // selected.
    if (!Layer)
        return p;
    p.Selected = true;
    p.Text = Layer->Text()->Text();
    p.Font = Layer->Text()->Font();
    p.Bold = (Layer->Text()->Style() & fsBold) != 0;
    p.Italic = (Layer->Text()->Style() & fsItalic) != 0;
    p.Align = Layer->Text()->HAlign();
    p.Colour = Opaque(Layer->Fill()->Solid());
    p.Shadow = EffectOn<TPlxEffectShadow>(*Layer);
    // The contour of a text layer is its stroke; a picture layer has a contour effect instead.
    p.Contour = Layer->Stroke()->Enable();
    p.ContourColour = Opaque(Layer->Stroke()->Solid());
    p.Prop = Layer->Prop();
    p.Action = ReadLayerAction(Layer->Data());
    return p;
}

void PanelToText(TPlxLayerText& Layer, const TTextPanel& Panel)
{
    Layer.Bracket(0, [&] {
        Layer.SetProp(Panel.Prop);
        Layer.Text()->SetText(Panel.Text);
        // An empty font name keeps the font the layer already has.
        if (!Panel.Font.isEmpty())
            Layer.Text()->SetFont(Panel.Font);
        Layer.Text()->SetStyle((Panel.Bold ? fsBold : 0u) | (Panel.Italic ? fsItalic : 0u));
        Layer.Text()->SetHAlign(Panel.Align);
        Layer.Fill()->SetSolid(Opaque(Panel.Colour));
        SetEffect(Layer, true, Panel.Shadow);
        Layer.Stroke()->SetEnable(Panel.Contour);
        Layer.Stroke()->SetSolid(Opaque(Panel.ContourColour));
        Layer.SetData(WriteLayerAction(Layer.Data(), Panel.Action));
    });
}

TImagePanel ImageToPanel(const TPlxLayerImage* Layer)
{
    TImagePanel p;
    if (!Layer)
        return p;
    p.Selected = true;
    p.Prop = Layer->Prop();
    // The layer holds a fraction and the slider a negative percentage: 0.35 becomes -35. Rounding
    // matters, because 0.35 has no exact float value and truncation could give -34.
    p.Alpha = -int(std::lround(Layer->Transparent() * 100));
    p.Shadow = EffectOn<TPlxEffectShadow>(*Layer);
    p.Contour = EffectOn<TPlxEffectConture>(*Layer);
    if (const auto* c = EffectOf<TPlxEffectConture>(*Layer))
        p.ContourColour = Opaque(c->Color());
    p.Action = ReadLayerAction(Layer->Data());
    return p;
}

void PanelToImage(TPlxLayerImage& Layer, const TImagePanel& Panel)
{
    Layer.Bracket(0, [&] {
        Layer.SetProp(Panel.Prop);
        // The reverse of ImageToPanel: -35 becomes 0.35. Clamping comes first, so 20 gives 0 and
        // -150 gives 1.
        Layer.SetTransparent(-std::clamp(Panel.Alpha, -100, 0) / 100.0f);
        SetEffect(Layer, true, Panel.Shadow);
        SetEffect(Layer, false, Panel.Contour);
        // The colour is written even when the contour is off, so it is still there when the
        // contour is switched on again.
        if (auto* c = EffectOf<TPlxEffectConture>(Layer))
            c->SetColor(Opaque(Panel.ContourColour));
        Layer.SetData(WriteLayerAction(Layer.Data(), Panel.Action));
    });
}

TEditorEnables EditorEnables(int CheckedMode, TSelectedLayer Selected, int TextAction, int ImageAction,
                             bool ClipboardHasLayers, bool EditorFocused)
{
    TEditorEnables e;
    // At most one of these four is true, and -1 turns them all off.
    e.Solid = CheckedMode == fm_Solid;
    e.Gradient = CheckedMode == fm_Gradient;
    e.Texture = CheckedMode == fm_Texture;
    e.Picture = CheckedMode == fm_Picture;
    e.Text = Selected == TSelectedLayer::Text;
    e.TextTitle = e.Text && TextAction == 1;
    e.Image = Selected == TSelectedLayer::Image;
    e.ImageTitle = e.Image && ImageAction == 1;
    e.Edit = e.Text || e.Image;
    e.Paste = ClipboardHasLayers && EditorFocused;
    return e;
}

bool TemplateNameIsValid(const QString& Name)
{
    // Both separators are refused on every platform, and the leading dot test also rules out "."
    // and "..". A null character would cut the name short in C file functions.
    return !Name.trimmed().isEmpty() && !Name.startsWith(QLatin1Char('.')) && !Name.contains(QLatin1Char('/')) &&
           !Name.contains(QLatin1Char('\\')) && !Name.contains(QChar(0));
}

TPlxLayerText* AddMenuText(TPlxView& View, TPlxPage& Page)
{
    TPlxLayerText* layer = nullptr;
    // The outer bracket covers creation and selection, the inner one the layer's own settings. The
    // result is assigned inside the lambda, so the return value relies on Bracket having run it.
    View.Bracket(0, [&] {
        layer = TPlxObject::Create<TPlxLayerText>(&Page);
        layer->Bracket(0, [&] {
            layer->DefaultLocation(0.3f, 0.3f);
            layer->Text()->SetHAlign(tah_Center);
            layer->Text()->SetText(QStringLiteral("Текст надписи"));
            if (auto* shadow = EffectOf<TPlxEffectShadow>(*layer)) {
                shadow->SetPersent(true);
                shadow->SetOffset({0.05f, 0.05f});
                shadow->SetSmooth(0.04f);
            }
            layer->Stroke()->SetWidth(2);
        });
        layer->HitAlpha = false;
        View.SelectLayer(layer, false);
    });
    return layer;
}

TPlxLayerPicture* AddMenuPictures(TPlxView& View, TPlxPage& Page, const QStringList& Files)
{
    // Leaving early keeps the view untouched and guarantees that the loop runs at least once, so
    // last is not null when it is used after the loop.
    if (Files.isEmpty())
        return nullptr;
    TPlxLayerPicture* last = nullptr;
    View.Bracket(0, [&] {
        for (const QString& f : Files) {
            last = TPlxObject::Create<TPlxLayerPicture>(&Page);
            last->Bracket(0, [&] {
                last->DefaultLocation(0.3f, 0.3f);
                last->Image()->SetAutoProp(true);
                last->Image()->SetFileName(f);
                if (auto* shadow = EffectOf<TPlxEffectShadow>(*last)) {
                    shadow->SetPersent(true);
                    shadow->SetOffset({0.05f, 0.05f});
                    shadow->SetSmooth(0.04f);
                }
                if (auto* contour = EffectOf<TPlxEffectConture>(*last)) {
                    contour->SetPersent(true);
                    contour->SetSize({0.05f, 0.05f, 0.05f, 0.05f});
                }
            });
        }
        last->HitAlpha = false;
        View.SelectLayer(last, false);
    });
    return last;
}

} // namespace videodvd
