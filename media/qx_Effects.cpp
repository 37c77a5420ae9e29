/*
 * Changes video frames through a chain of switchable picture effects and stores their settings as
 * XML. Prepare must run for the frame size before OnOutputPaint, because the sepia texture, the
 * block size and the jitter radius are derived from it. A frame then passes through auto levels,
 * the BCSH correction and the listed effects in list order, with a quarter turn held back to the
 * end. Effects are matched by ClassName, both between two managers and in the XML, so renaming a
 * class loses its saved settings.
 */
#include "media/qx_Effects.h"

#include "foundation/AppRegistry.h"
#include "foundation/ProgramFolder.h"
#include "foundation/ZelImageUtils.h"
#include "foundation/qx_ProjectFile.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>

using qx_ProjectFile::TProjectFile;

// --- TImageEffect

void TImageEffect::SaveToXML(TProjectFile& XML, TElementDocXML* RootElement) const
{
    TElementDocXML* e = XML.AddElementXML(ClassName(), RootElement);
    XML.WriteBoolean(e, QStringLiteral("E"), Enabled);
}

void TImageEffect::LoadFromXML(TProjectFile& XML, TElementDocXML* RootElement)
{
    TElementDocXML* e = XML.GetElementXML(ClassName(), RootElement);
    Enabled = e ? XML.ReadBoolean(e, QStringLiteral("E"), false) : false;
}

// --- effects with settings

void TSepiaEffect::Init(TPoint ImageSize)
{
    Mask.SetSize(0, 0);
    // An empty result means the texture was loaded. On failure the mask is emptied, and OnPaint32
    // then skips the colouring and applies sepia alone.
    if (LoadPictureToBitmap32(&Mask, ProgramPath + QStringLiteral("Data/OldEffect.jpg"), ImageSize.X, ImageSize.Y)
            .isEmpty())
        ResizeBitmap32(&Mask, ImageSize.X, ImageSize.Y, false);
    else
        Mask.SetSize(0, 0);
}

void TSepiaEffect::OnPaint32(TBitmap32& Bitmap)
{
    if (!Mask.Empty())
        FlatColorizeByMask(&Bitmap, &Mask, Color32(0, 0, 0), false);
    FlatSepia(&Bitmap, 0);
}

void TPixelizedEffect::Init(TPoint ImageSize)
{
    // A 1920 x 1080 frame gives 30 and 16, so blocks of 30. The 1 covers frames under 64 a side,
    // where both quotients are 0 and OnPaint32 would divide by zero.
    Px = std::max({ImageSize.X / 64, ImageSize.Y / 64, 1});
    Py = Px;
}

// With a clip width of 1921 and Px 30, 1920 divides evenly, so Px becomes 31. The raised value
// stays for later frames until the next Init.
void TPixelizedEffect::OnPaint32(TBitmap32& Bitmap)
{
    // The filter needs a last block that is not empty.
    if ((Bitmap.ClipRect().Width() - 1) % Px == 0)
        ++Px;
    FlatPixelize(&Bitmap, Px, Py);
}

void TJitterEffect::Init(TPoint ImageSize)
{
    // A 1920 x 1080 frame gives 10.8, rounded to 11; a smaller side of 40 gives 0.4 and so a
    // radius of 0.
    Radius = qint32(std::nearbyint(std::min(ImageSize.X, ImageSize.Y) * 0.01));
}

void TRotate180Effect::OnPaint32(TBitmap32& Bitmap)
{
    // The bitmap's own half turn, over the whole picture.
    const int w = Bitmap.Width(), h = Bitmap.Height();
    TColor32* bits = Bitmap.Bits();
    // Reversing the pixel array moves (x, y) to (w - 1 - x, h - 1 - y): in a 4 x 2 picture pixel 1
    // goes to 6, from (1, 0) to (2, 1). This relies on rows lying in memory without gaps. The cast
    // keeps the product from overflowing int.
    std::reverse(bits, bits + qsizetype(w) * h);
}

void TAutoLevelsEffect::CopyFrom(const TImageEffect* Effect)
{
    // The manager copies Enabled itself for the effects in its list, but not for this one, which
    // it holds apart.
    if (Effect)
        Enabled = Effect->Enabled;
}

TBCSHEffect::TBCSHEffect()
{
    Name = QStringLiteral("BCSHEffect");
    Enabled = true;
    FlatBCSHMakeLut(FLut, 0, 0, 0);
}

void TBCSHEffect::SetValues(const TBCSHValues& Value)
{
    FValues = Value;
    // The automatic boost goes into the table only; FValues keeps the user's numbers. Contrast 10
    // is applied as 40 while Values() still reports 10. SetAutoValues does not rebuild the table,
    // so the flag must be set before SetValues, as CopyFrom and LoadFromXML do.
    int extra = FAutoValues ? 30 : 0;
    FlatBCSHMakeLut(FLut, FValues.Brightness, FValues.Contrast + extra, FValues.Saturation + extra);
}

void TBCSHEffect::CopyFrom(const TImageEffect* Effect)
{
    auto* other = dynamic_cast<const TBCSHEffect*>(Effect);
    if (!other)
        return;
    FAutoValues = other->FAutoValues;
    SetValues(other->FValues);
}

void TBCSHEffect::OnPaint32(TBitmap32& Bitmap)
{
    // The automatic mode needs the table even when all values are 0, because the boost is in it.
    // Hue is not part of the table and gets its own pass.
    if (FValues.Brightness != 0 || FValues.Contrast != 0 || FValues.Saturation != 0 || FAutoValues)
        FlatBCSHApply(&Bitmap, FLut);
    if (FValues.Hue != 0)
        FlatHSLCorrect(&Bitmap, FValues.Hue, 0, 0);
}

void TBCSHEffect::SaveToXML(TProjectFile& XML, TElementDocXML* RootElement) const
{
    TElementDocXML* e = XML.AddElementXML(ClassName(), RootElement);
    XML.WriteBoolean(e, QStringLiteral("E"), Enabled);
    XML.WriteInteger(e, QStringLiteral("B"), FValues.Brightness);
    XML.WriteInteger(e, QStringLiteral("C"), FValues.Contrast);
    XML.WriteInteger(e, QStringLiteral("S"), FValues.Saturation);
    XML.WriteInteger(e, QStringLiteral("H"), FValues.Hue);
    XML.WriteBoolean(e, QStringLiteral("A"), FAutoValues);
}

void TBCSHEffect::LoadFromXML(TProjectFile& XML, TElementDocXML* RootElement)
{
    TElementDocXML* e = XML.GetElementXML(ClassName(), RootElement);
    TBCSHValues v;
    if (e) {
        Enabled = XML.ReadBoolean(e, QStringLiteral("E"), false);
        v.Brightness = XML.ReadInteger(e, QStringLiteral("B"), 0);
        v.Contrast = XML.ReadInteger(e, QStringLiteral("C"), 0);
        v.Saturation = XML.ReadInteger(e, QStringLiteral("S"), 0);
        v.Hue = XML.ReadInteger(e, QStringLiteral("H"), 0);
        FAutoValues = XML.ReadBoolean(e, QStringLiteral("A"), false);
    } else {
        Enabled = false;
        FAutoValues = false;
    }
    // Comes last because it builds the table from FAutoValues as just read. Without an element all
    // values go back to 0.
    SetValues(v);
}

// --- TVideoEffectsManager

TVideoEffectsManager::TVideoEffectsManager()
    : FAutoLevels(std::make_unique<TAutoLevelsEffect>()), FBCSHEffect(std::make_unique<TBCSHEffect>())
{
    // The painting order.
    FEffects.push_back(std::make_unique<THSLCorrectEffect1>());
    FEffects.push_back(std::make_unique<TGrayScaleEffect>());
    FEffects.push_back(std::make_unique<TSepiaEffect>());
    FEffects.push_back(std::make_unique<TNegativeEffect>());
    FEffects.push_back(std::make_unique<TMonochromeEffect>());
    FEffects.push_back(std::make_unique<TFlipHEffect>());
    FEffects.push_back(std::make_unique<TFlipVEffect>());
    FEffects.push_back(std::make_unique<TEmbossEffect>());
    FEffects.push_back(std::make_unique<TPixelizedEffect>());
    FEffects.push_back(std::make_unique<TDarknessEffect>());
    FEffects.push_back(std::make_unique<TLightnessEffect>());
    FEffects.push_back(std::make_unique<TJitterEffect>());
    FEffects.push_back(std::make_unique<TAdditiveNoiseEffect>());
    FEffects.push_back(std::make_unique<TRotateChannelEffect>());
    FEffects.push_back(std::make_unique<TRotate90RightEffect>());
    FEffects.push_back(std::make_unique<TRotate90LeftEffect>());
    FEffects.push_back(std::make_unique<TRotate180Effect>());
}

TVideoEffectsManager::~TVideoEffectsManager()
{
    Clear();
}

void TVideoEffectsManager::Clear()
{
    // Destroys the listed effects, so pointers obtained from Effect() become invalid. Auto levels
    // and the BCSH effect stay alive.
    FEffects.clear();
}

TImageEffect* TVideoEffectsManager::Effect(int Index) const
{
    return Index >= 0 && Index < EffectsCount() ? FEffects[size_t(Index)].get() : nullptr;
}

int TVideoEffectsManager::IndexOf(const QString& ClassName) const
{
    for (int i = 0; i < EffectsCount(); ++i)
        if (FEffects[size_t(i)]->ClassName() == ClassName)
            return i;
    return -1;
}

void TVideoEffectsManager::MoveEffect(int From, int To)
{
    if (From < 0 || From >= EffectsCount() || To < 0 || To >= EffectsCount() || From == To)
        return;
    // To is the place in the finished list: moving 0 to 2 in A B C D leaves B C D, then gives B C
    // A D. Only the owning pointers move, so pointers to the effects stay valid.
    auto moved = std::move(FEffects[size_t(From)]);
    FEffects.erase(FEffects.begin() + From);
    FEffects.insert(FEffects.begin() + To, std::move(moved));
}

void TVideoEffectsManager::SetAreaRotate(const TRect& Area)
{
    FAreaRotate = Area;
    for (auto& e : FEffects) {
        if (auto* r = dynamic_cast<TRotate90RightEffect*>(e.get()))
            r->FAreaRotate = Area;
        else if (auto* l = dynamic_cast<TRotate90LeftEffect*>(e.get()))
            l->FAreaRotate = Area;
    }
}

TActiveEffects TVideoEffectsManager::IsActive() const
{
    // The listed effects share one bit however many are on. BCSH alone gives 8, and with sepia as
    // well 24. The crop and layers bits are not set here.
    TActiveEffects set = 0;
    if (FAutoLevels->Enabled)
        set |= ActiveBit(aeAutoLevels);
    if (FBCSHEffect->Enabled)
        set |= ActiveBit(aeBCSH);
    for (const auto& e : FEffects)
        if (e->Enabled) {
            set |= ActiveBit(aeEffects);
            break;
        }
    return set;
}

bool TVideoEffectsManager::Prepare(TPoint ImageSize)
{
    if (ImageSize.X < 1 || ImageSize.Y < 1)
        return false;
    // Effects that are off are prepared too, so they can be switched on without another Prepare.
    // The BCSH effect is left out, as nothing in it depends on the frame size.
    FAutoLevels->Init(ImageSize);
    for (auto& e : FEffects)
        e->Init(ImageSize);
    return true;
}

bool TVideoEffectsManager::OnOutputPaint(TBitmap32& Bitmap, bool IsEncoder)
{
    bool painted = false;
    // The result tells that an effect ran, not that pixels changed: an enabled BCSH effect with
    // zero values counts too.
    auto paint = [&](TImageEffect& Effect) {
        Effect.OnPaint32(Bitmap);
        painted = true;
        Clock::ProcessMessages();
    };
    try {
        if (FEffectRect.Width() > 0 && FEffectRect.Height() > 0)
            Bitmap.SetClipRect(FEffectRect);
        if (FAutoLevels->Enabled)
            paint(*FAutoLevels);
        if (FBCSHEffect->Enabled)
            paint(*FBCSHEffect);
        // Quarter turns are only remembered in the loop, so their place in the list does not
        // matter; a single one runs after all the others.
        TImageEffect* right = nullptr;
        TImageEffect* left = nullptr;
        for (auto& e : FEffects) {
            if (!e->Enabled)
                continue;
            if (dynamic_cast<TRotate90RightEffect*>(e.get()))
                right = e.get();
            else if (dynamic_cast<TRotate90LeftEffect*>(e.get()))
                left = e.get();
            else
                paint(*e);
        }
        // Both quarter turns together cancel out.
        if (bool(right) != bool(left))
            paint(right ? *right : *left);
    } catch (...) {
        // What was painted stays; the next frame starts afresh.
        LogSwallowed("TVideoEffectsManager.OnOutputPaint");
    }
    return painted;
}

void TVideoEffectsManager::CopyFrom(const TVideoEffectsManager* Manager)
{
    if (!Manager) {
        for (auto& e : FEffects)
            e->Enabled = false;
        FAutoLevels->Enabled = false;
        FBCSHEffect->Enabled = false;
        return;
    }
    // Places before n are already settled, so a match is found at n or later and moved forward.
    // With A B C here and C A B there, the first step gives C A B and the later ones move nothing.
    // A class not found here is skipped.
    for (int n = 0; n < Manager->EffectsCount(); ++n) {
        const TImageEffect* theirs = Manager->Effect(n);
        int at = IndexOf(theirs->ClassName());
        if (at < 0)
            continue;
        FEffects[size_t(at)]->CopyFrom(theirs);
        // The listed effects inherit the empty CopyFrom, so their switch has to be copied here.
        FEffects[size_t(at)]->Enabled = theirs->Enabled;
        MoveEffect(at, n);
    }
    FAutoLevels->CopyFrom(Manager->FAutoLevels.get());
    FBCSHEffect->CopyFrom(Manager->FBCSHEffect.get());
}

void TVideoEffectsManager::SaveToXML(TProjectFile& XML, TElementDocXML* RootElement) const
{
    // The "Effects" element is created here under the given parent, whereas LoadFromXML expects to
    // be handed that element itself.
    TElementDocXML* root = XML.AddElementXML(QStringLiteral("Effects"), RootElement);
    for (const auto& e : FEffects)
        e->SaveToXML(XML, root);
    FAutoLevels->SaveToXML(XML, root);
    FBCSHEffect->SaveToXML(XML, root);
}

void TVideoEffectsManager::LoadFromXML(TProjectFile& XML, TElementDocXML* RootElement)
{
    // Without an element the present settings stay. With one, an effect whose own entry is absent
    // is switched off.
    if (!RootElement)
        return;
    for (auto& e : FEffects)
        e->LoadFromXML(XML, RootElement);
    FAutoLevels->LoadFromXML(XML, RootElement);
    FBCSHEffect->LoadFromXML(XML, RootElement);
}
