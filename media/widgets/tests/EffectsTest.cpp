/*
 * Paints small synthetic frames through a video effects manager and compares the result with an
 * untouched copy or with the same filters called directly. A test builds its own manager, usually
 * silences it with AllOff because a new one starts with the BCSH effect on, then finds effects by
 * class name through IndexOf and enables them. Prepare hands over the frame size for settings that
 * depend on it, and OnOutputPaint changes the bitmap in place and returns whether the frame counts
 * as painted. Two further tests follow the settings through CopyFrom and through an XML file.
 */
#include "foundation/ZelImageUtils.h"
#include "foundation/qx_ProjectFile.h"
#include "graphics/PlxFlatFilter.h"
#include "media/qx_Effects.h"
#include "media/tests/EncodeRunTest.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A small picture with every kind of pixel the filters treat differently.
TBitmap32 Fixture(int W = 16, int H = 12)
{
    TBitmap32 b(W, H);
    // The masks wrap each channel into 0..255, so neighbouring pixels differ sharply. Pixel (3, 2)
    // gets red 111 + 22 = 133, green 15 + 106 = 121 and blue 42; at (15, 11) red is 676 & 255 =
    // 164. Being a pure function of the position, two calls with the same size give equal
    // pictures, which the before/after comparisons rely on.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            b.SetPixel(x, y, Color32((x * 37 + y * 11) & 255, (x * 5 + y * 53) & 255, (x * y * 7) & 255, 255));
    return b;
}

bool Same(const TBitmap32& A, const TBitmap32& B)
{
    // The sizes must agree first, because the loop below takes its bounds from A alone and reads B
    // at the same positions.
    if (A.Width() != B.Width() || A.Height() != B.Height())
        return false;
    for (int y = 0; y < A.Height(); ++y)
        for (int x = 0; x < A.Width(); ++x)
            if (A.Pixel(x, y) != B.Pixel(x, y))
                return false;
    return true;
}

// A manager with nothing on, the BCSH effect included.
void AllOff(TVideoEffectsManager& M)
{
    for (int i = 0; i < M.EffectsCount(); ++i)
        M.Effect(i)->Enabled = false;
    M.AutoLevels()->Enabled = false;
    // Without this the manager would still report a painted frame, since BCSH is on from the start
    // and is reached through its own accessor.
    M.BCSHEffect()->Enabled = false;
}

} // namespace

TEST(Effects, NewManagerChangesNoPixelYetCountsAsPainted)
{
    TVideoEffectsManager m;
    EXPECT_EQ(m.EffectsCount(), 17);
    // IsActive returns a bit mask, so equality here also proves that neither the listed effects
    // nor auto levels are on.
    EXPECT_EQ(m.IsActive(), ActiveBit(aeBCSH));
    TBitmap32 frame = Fixture(), before = Fixture();
    // BCSH at its starting values leaves the pixels alone, yet being switched on is enough for the
    // result to be true.
    EXPECT_TRUE(m.OnOutputPaint(frame, false));
    EXPECT_TRUE(Same(frame, before));
    EXPECT_EQ(m.Effect(0)->ClassName(), QStringLiteral("THSLCorrectEffect1"));
    EXPECT_EQ(m.Effect(16)->ClassName(), QStringLiteral("TRotate180Effect"));
    EXPECT_EQ(m.IndexOf(QStringLiteral("TGrayScaleEffect")), 1);
    // An unknown class name gives -1, so a result of IndexOf is a valid position only for names in
    // the list.
    EXPECT_EQ(m.IndexOf(QStringLiteral("TNoSuchEffect")), -1);
    // A size with a zero side is refused.
    EXPECT_FALSE(m.Prepare(TPoint{0, 10}));
}

TEST(Effects, QuarterTurnsCancelOutOrCountWithoutChangingPixels)
{
    TVideoEffectsManager m;
    AllOff(m);
    TBitmap32 frame = Fixture(), before = Fixture();
    EXPECT_FALSE(m.OnOutputPaint(frame, false));
    m.Effect(m.IndexOf(QStringLiteral("TRotate90RightEffect")))->Enabled = true;
    m.Effect(m.IndexOf(QStringLiteral("TRotate90LeftEffect")))->Enabled = true;
    // One turn right and one turn left add up to nothing, so the frame does not count as painted
    // although two effects are enabled.
    EXPECT_FALSE(m.OnOutputPaint(frame, false));
    m.Effect(m.IndexOf(QStringLiteral("TRotate90LeftEffect")))->Enabled = false;
    EXPECT_TRUE(m.OnOutputPaint(frame, false));
    // Same compares the dimensions too: a lone quarter turn neither moves pixels nor swaps 16 x 12
    // to 12 x 16 here. It shows only in the return value and in the aeEffects bit.
    EXPECT_TRUE(Same(frame, before));
    EXPECT_EQ(m.IsActive(), ActiveBit(aeEffects));

    m.SetAreaRotate(TRect{0, 0, 720, 576});
    EXPECT_EQ(m.AreaRotate(), (TRect{0, 0, 720, 576}));
    auto* right = dynamic_cast<TRotate90RightEffect*>(m.Effect(m.IndexOf(QStringLiteral("TRotate90RightEffect"))));
    auto* left = dynamic_cast<TRotate90LeftEffect*>(m.Effect(m.IndexOf(QStringLiteral("TRotate90LeftEffect"))));
    // The area reaches both quarter-turn effects, whether enabled or not: right is on at this
    // point and left is off.
    EXPECT_EQ(right->FAreaRotate, (TRect{0, 0, 720, 576}));
    EXPECT_EQ(left->FAreaRotate, (TRect{0, 0, 720, 576}));
}

TEST(Effects, HalfTurnTurnsThePicture)
{
    TVideoEffectsManager m;
    AllOff(m);
    m.Effect(m.IndexOf(QStringLiteral("TRotate180Effect")))->Enabled = true;
    TBitmap32 frame = Fixture(), before = Fixture();
    EXPECT_TRUE(m.OnOutputPaint(frame, false));
    // Pixel (x, y) must come from (15 - x, 11 - y), so the corners swap and (3, 2) takes the value
    // of (12, 9). The third check lies off the corners and would catch a turn that only handled
    // the edges.
    EXPECT_EQ(frame.Pixel(0, 0), before.Pixel(15, 11));
    EXPECT_EQ(frame.Pixel(15, 11), before.Pixel(0, 0));
    EXPECT_EQ(frame.Pixel(3, 2), before.Pixel(12, 9));
}

TEST(Effects, PixeliseBlockFollowsTheFrameSize)
{
    // The block width Px grows by one when the columns after the first divide evenly by it. For
    // 640, 639 % 10 is 9 and Px stays 10; for 641, 640 % 10 is 0 and it becomes 11; for 32, 31 % 1
    // is 0 and it becomes 2.
    struct Case {
        int width, height, prepared, painted;
    } cases[] = {{640, 480, 10, 10}, {641, 480, 10, 11}, {32, 20, 1, 2}};
    for (const Case& c : cases) {
        TVideoEffectsManager m;
        AllOff(m);
        auto* p = dynamic_cast<TPixelizedEffect*>(m.Effect(m.IndexOf(QStringLiteral("TPixelizedEffect"))));
        // Prepare sets Px even though the effect is still off, so switching it on later needs no
        // second call.
        ASSERT_TRUE(m.Prepare(TPoint{c.width, c.height}));
        EXPECT_EQ(p->Px, c.prepared) << c.width;
        p->Enabled = true;
        TBitmap32 frame(c.width, c.height);
        m.OnOutputPaint(frame, false);
        EXPECT_EQ(p->Px, c.painted) << c.width;
        // Painting stores the adjusted width in the effect, so a repeat must not widen it again:
        // 640 % 11 is 2 and 31 % 2 is 1, hence both stay.
        m.OnOutputPaint(frame, false);
        EXPECT_EQ(p->Px, c.painted) << c.width << " stays";
    }
}

TEST(Effects, CopyFromTakesStateSettingsAndOrder)
{
    TVideoEffectsManager a, b;
    // The half turn moves from position 16 to 0 and pushes the former first effect to 1, which is
    // what the checks on b look for.
    a.MoveEffect(a.IndexOf(QStringLiteral("TRotate180Effect")), 0);
    a.Effect(0)->Enabled = true;
    a.AutoLevels()->Enabled = true;
    a.BCSHEffect()->SetAutoValues(true);
    a.BCSHEffect()->SetValues({10, -20, 30, 40});
    // Turned off in the source on purpose: b keeps its own BCSH switch on, while the BCSH values
    // and the automatic flag are taken over.
    a.BCSHEffect()->Enabled = false;
    b.CopyFrom(&a);
    EXPECT_EQ(b.Effect(0)->ClassName(), QStringLiteral("TRotate180Effect"));
    EXPECT_TRUE(b.Effect(0)->Enabled);
    EXPECT_EQ(b.Effect(1)->ClassName(), QStringLiteral("THSLCorrectEffect1"));
    EXPECT_TRUE(b.AutoLevels()->Enabled);
    EXPECT_TRUE(b.BCSHEffect()->AutoValues());
    EXPECT_EQ(b.BCSHEffect()->Values(), (TBCSHValues{10, -20, 30, 40}));
    EXPECT_TRUE(b.BCSHEffect()->Enabled) << "the BCSH effect's switch is not copied";

    // Copying from null turns everything off, including the BCSH switch that an ordinary copy
    // leaves alone.
    b.CopyFrom(nullptr);
    EXPECT_EQ(b.IsActive(), 0u);
}

TEST(Effects, XmlRoundTripKeepsSwitchesAndValuesNotOrder)
{
    testing_support::TempFolder dir;
    TVideoEffectsManager a;
    a.Effect(a.IndexOf(QStringLiteral("TSepiaEffect")))->Enabled = true;
    a.Effect(a.IndexOf(QStringLiteral("TJitterEffect")))->Enabled = true;
    a.AutoLevels()->Enabled = true;
    a.BCSHEffect()->SetAutoValues(true);
    a.BCSHEffect()->SetValues({5, 6, 7, 8});
    // Gives the saved manager an order unlike the default, so that the last check can tell whether
    // loading takes the order over.
    a.MoveEffect(a.IndexOf(QStringLiteral("TJitterEffect")), 0);
    {
        qx_ProjectFile::TProjectFile file;
        file.SetFileName(dir.File(QStringLiteral("fx.vlp")));
        file.OpenFile(false);
        TElementDocXML* root = file.AddElementXML(QStringLiteral("ROOT"), nullptr);
        a.SaveToXML(file, root);
        // The document is flushed and closed, and the writer goes out of scope, before the same
        // path is opened again for reading.
        file.FlushXML();
        file.CloseFile();
    }
    qx_ProjectFile::TProjectFile file;
    file.SetFileName(dir.File(QStringLiteral("fx.vlp")));
    file.OpenFile(true);
    TVideoEffectsManager b;
    b.LoadFromXML(file, nullptr); // no element: nothing
    EXPECT_EQ(b.IsActive(), ActiveBit(aeBCSH));
    b.LoadFromXML(file, file.GetElementXML(QStringLiteral("Effects"), file.GetRoot()));
    // Effects are matched by class name, because the jitter effect sits at 0 in a but at its
    // default position in b.
    for (int i = 0; i < b.EffectsCount(); ++i) {
        const QString name = b.Effect(i)->ClassName();
        EXPECT_EQ(b.Effect(i)->Enabled, a.Effect(a.IndexOf(name))->Enabled) << name.toStdString();
    }
    EXPECT_TRUE(b.AutoLevels()->Enabled);
    EXPECT_TRUE(b.BCSHEffect()->AutoValues());
    EXPECT_EQ(b.BCSHEffect()->Values(), (TBCSHValues{5, 6, 7, 8}));
    EXPECT_EQ(b.Effect(0)->ClassName(), QStringLiteral("THSLCorrectEffect1"));
}

TEST(Effects, EachEffectIsItsFilter)
{
    encode_run::TestPlaces places; // the program folder holds the old-film texture
    // Pairs an effect's class name with the filter call that must give the same pixels, which pins
    // down the effect's default arguments.
    struct Case {
        QString effect;
        std::function<void(TBitmap32&)> direct;
    } cases[] = {
        {"THSLCorrectEffect1", [](TBitmap32& b) { FlatHSLCorrect(&b, 0, 70, 0); }},
        {"TGrayScaleEffect", [](TBitmap32& b) { FlatGrayScale(&b); }},
        {"TNegativeEffect", [](TBitmap32& b) { FlatNegative(&b); }},
        {"TMonochromeEffect",
         [](TBitmap32& b) { FlatMonochrome(&b, 127, Color32(255, 255, 255), Color32(0, 0, 0), false); }},
        {"TFlipHEffect", [](TBitmap32& b) { FlatFlip(&b, true, false); }},
        {"TFlipVEffect", [](TBitmap32& b) { FlatFlip(&b, false, true); }},
        {"TEmbossEffect", [](TBitmap32& b) { FlatEmboss(&b, 20, false, 30, 45); }},
        // Blocks of 1 at 16 x 12; 15 columns after the first are a multiple of 1, so 2 wide.
        {"TPixelizedEffect", [](TBitmap32& b) { FlatPixelize(&b, 2, 1); }},
        {"TDarknessEffect", [](TBitmap32& b) { FlatDarkness(&b, 81); }},
        {"TLightnessEffect", [](TBitmap32& b) { FlatLightness(&b, 81); }},
        {"TRotateChannelEffect", [](TBitmap32& b) { FlatRotateChannel(&b, false); }},
        {"TSepiaEffect",
         [](TBitmap32& b) {
             TBitmap32 mask;
             // An empty result means the picture was loaded. The ASSERT leaves only this lambda,
             // so after a failure the caller still goes on to compare the two pictures.
             ASSERT_TRUE(
                 LoadPictureToBitmap32(&mask, ProgramPath + QStringLiteral("Data/OldEffect.jpg"), 16, 12).isEmpty());
             ResizeBitmap32(&mask, 16, 12, false);
             // The texture is laid over the picture before the sepia toning, so it gets toned as
             // well; the steps cannot be swapped freely.
             FlatColorizeByMask(&b, &mask, Color32(0, 0, 0), false);
             FlatSepia(&b, 0);
         }},
    };
    for (const Case& c : cases) {
        TVideoEffectsManager m;
        AllOff(m);
        // Settings that follow the frame size must fit 16 x 12 before the paint, as the block size
        // of the pixelise case does.
        ASSERT_TRUE(m.Prepare(TPoint{16, 12}));
        m.Effect(m.IndexOf(c.effect))->Enabled = true;
        TBitmap32 painted = Fixture(), direct = Fixture();
        EXPECT_TRUE(m.OnOutputPaint(painted, false));
        c.direct(direct);
        EXPECT_TRUE(Same(painted, direct)) << c.effect.toStdString();
    }
    {
        TVideoEffectsManager m;
        AllOff(m);
        m.AutoLevels()->Enabled = true;
        TBitmap32 painted = Fixture(), direct = Fixture();
        m.OnOutputPaint(painted, false);
        FlatAutoLevels(&direct, 0.4f);
        EXPECT_TRUE(Same(painted, direct)) << "auto levels";
    }
    {
        TVideoEffectsManager m;
        AllOff(m);
        m.BCSHEffect()->Enabled = true;
        m.BCSHEffect()->SetValues({20, 10, -30, 15});
        TBitmap32 painted = Fixture(), direct = Fixture();
        m.OnOutputPaint(painted, false);
        // The first three values go into the lookup table and the fourth, 15, into a separate HSL
        // correction applied afterwards. Four different numbers make a mix-up between them
        // visible.
        TBCSCorrectLut lut;
        FlatBCSHMakeLut(lut, 20, 10, -30);
        FlatBCSHApply(&direct, lut);
        FlatHSLCorrect(&direct, 15, 0, 0);
        EXPECT_TRUE(Same(painted, direct)) << "BCSH";
    }
}

TEST(Effects, RandomEffectsStayWithinTheirReach)
{
    TVideoEffectsManager m;
    AllOff(m);
    // The noise is random, so no expected picture exists; the loop checks limits instead, with red
    // and green moving by at most 50 and alpha not at all.
    m.Effect(m.IndexOf(QStringLiteral("TAdditiveNoiseEffect")))->Enabled = true;
    TBitmap32 frame = Fixture(), before = Fixture();
    m.OnOutputPaint(frame, false);
    bool changed = false;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            TColor32 a = frame.Pixel(x, y), b = before.Pixel(x, y);
            EXPECT_LE(std::abs(RedComponent(a) - RedComponent(b)), 50);
            EXPECT_LE(std::abs(GreenComponent(a) - GreenComponent(b)), 50);
            EXPECT_EQ(AlphaComponent(a), AlphaComponent(b));
            changed |= a != b;
        }
    // An effect that did nothing would pass the limits above, so at least one pixel has to differ.
    EXPECT_TRUE(changed);

    TVideoEffectsManager j;
    AllOff(j);
    ASSERT_TRUE(j.Prepare(TPoint{640, 360}));
    auto* jitter = dynamic_cast<TJitterEffect*>(j.Effect(j.IndexOf(QStringLiteral("TJitterEffect"))));
    // 1 % of 360 is 3.6, which rounds to 4; the width of 640 would have given 6.
    EXPECT_EQ(jitter->Radius, 4); // 1 % of 360, rounded
}
