// Effect primitives, layer effects, filters and their collections: what each
// draws, the room it asks for, its limits and document defaults.

#include "graphics/PlxEffect.h"
#include "PlxPaintTestSupport.h"
#include "graphics/PlxCollection.h"
#include "graphics/PlxEffectPrimitives.h"
#include "graphics/PlxFilter.h"
#include "graphics/PlxXml.h"
#include "platform/testing/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using testing_support::TempFolder;

namespace {

// Colours are packed with alpha in the top byte, then red, green and blue, so both constants are
// opaque. The tests rely on that layout when they mask with 0xFFFFFF to compare colour without
// alpha.
constexpr TColor32 Red = 0xFFFF0000u;
constexpr TColor32 Blue = 0xFF0000FFu;

// A clear W x H bitmap with an opaque block of Color over [x0, x1) x [y0, y1).
TBitmap32 Picture(int W, int H, const TRect& Block, TColor32 Color = Blue)
{
    // Nothing clears the bitmap here: pixels outside the block keep the value of a new bitmap,
    // which the frame test expects to be 0. The block is half-open, so {6, 6, 14, 14} paints
    // columns and rows 6 to 13.
    TBitmap32 b(W, H);
    b.FillRectS(Block.Left, Block.Top, Block.Right, Block.Bottom, Color);
    return b;
}

// Every pixel different: x and y in the colour, alpha 200.
TBitmap32 Numbered(int W, int H)
{
    // Each coordinate has one byte of the colour, so the pixels stay distinct only up to 256 x
    // 256. The largest bitmap asked for here is 30 x 20.
    TBitmap32 b(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            b.SetPixel(x, y, Color32(x, y, 7, 200));
    return b;
}

bool SamePixels(const TBitmap32& A, const TBitmap32& B)
{
    // The sizes must agree before the loop, because it walks A's bounds and would otherwise read
    // outside a smaller B.
    if (A.Width() != B.Width() || A.Height() != B.Height())
        return false;
    // The comparison is exact, alpha included, so it suits effects that must leave a bitmap alone
    // and not those that resample or blur.
    for (int y = 0; y < A.Height(); ++y)
        for (int x = 0; x < A.Width(); ++x)
            if (A.Pixel(x, y) != B.Pixel(x, y))
                return false;
    return true;
}

// Alpha summed over the part of B right of X, each pixel less the one that
// the way back from the effect bitmap adds.
double ShadowMass(const TBitmap32& B, int X)
{
    // A clear pixel comes back from the effect bitmap with alpha 1. Right of column 40 in a 120 x
    // 50 bitmap that would add 4000 to an expected mass of 19125, far beyond the tolerance of
    // about 191.
    double mass = 0;
    for (int y = 0; y < B.Height(); ++y)
        for (int x = X; x < B.Width(); ++x)
            mass += AlphaComponent(B.Pixel(x, y)) - 1;
    return mass;
}

} // namespace

// --- primitives -------------------------------------------------------------

TEST(EffectPrimitives, TheEffectBitmapGivesEveryAlphaBackOneHigher)
{
    struct Case {
        int Alpha, Back;
    };
    // Alphas 254 and 255 both come back as 255, so the step up by one stops at the top instead of
    // wrapping to 0, and the round trip cannot be undone.
    const Case cases[] = {{0, 1}, {1, 2}, {128, 129}, {254, 255}, {255, 255}};
    TBitmap32 b(5, 1);
    // Red runs 0, 10, 20, 30, 40 over the five pixels, so a value read from the wrong column shows
    // in the colour check.
    for (int i = 0; i < 5; ++i)
        b.SetPixel(i, 0, Color32(10 * i, 20, 30, cases[i].Alpha));
    TIEBitmap ie;
    EffectToIEBitmap(&ie, &b);
    ASSERT_EQ(ie.Width(), 5);
    TBitmap32 back;
    EffectFromIEBitmap(&back, &ie);
    ASSERT_EQ(back.Width(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(AlphaComponent(back.Pixel(i, 0)), cases[i].Back) << cases[i].Alpha;
        // The colour has to survive even where alpha is 0: the first pixel must come back with
        // green 20 and blue 30. Multiplying colour by alpha on the way would lose it.
        EXPECT_EQ(back.Pixel(i, 0) & 0xFFFFFFu, b.Pixel(i, 0) & 0xFFFFFFu);
    }
}

TEST(EffectPrimitives, BleedEdgesSmearsTheInnerEdgesOutward)
{
    const TBitmap32 original = Numbered(9, 9);
    TBitmap32 b = original;
    // With the outer and inner rectangles equal there is no margin to fill, so not one pixel may
    // change.
    EffectBleedEdges(&b, b.BoundsRect(), b.BoundsRect());
    EXPECT_TRUE(SamePixels(b, original));

    // The inner rectangle covers columns and rows 3 to 5. Each pixel outside it takes the nearest
    // one inside, which is its position limited to 3..5: (8, 0) reads (5, 3), and (4, 0) reads (4,
    // 3).
    EffectBleedEdges(&b, b.BoundsRect(), {3, 3, 6, 6});
    struct Case {
        int X, Y, FromX, FromY;
    };
    for (const Case c : {Case{0, 0, 3, 3}, Case{8, 0, 5, 3}, Case{0, 8, 3, 5}, Case{8, 8, 5, 5}, Case{4, 0, 4, 3},
                         Case{0, 4, 3, 4}, Case{8, 4, 5, 4}, Case{4, 8, 4, 5}, Case{4, 4, 4, 4}})
        EXPECT_EQ(b.Pixel(c.X, c.Y), original.Pixel(c.FromX, c.FromY)) << c.X << "," << c.Y;

    // Rectangles reaching outside the bitmap are cut to it; an empty inner
    // rectangle does nothing.
    TBitmap32 edge = original;
    // After cutting, the inner rectangle is the whole of row 4, so column 3 has the same source
    // above and below it.
    EffectBleedEdges(&edge, {-50, -50, 100, 100}, {-20, 4, 100, 5});
    EXPECT_EQ(edge.Pixel(3, 0), original.Pixel(3, 4));
    EXPECT_EQ(edge.Pixel(3, 8), original.Pixel(3, 4));
    TBitmap32 same = original;
    // The first inner rectangle has no width as given. The second becomes empty only once it is
    // cut to the 9 x 9 bitmap, so emptiness has to be tested after the cut.
    EffectBleedEdges(&same, same.BoundsRect(), {5, 5, 5, 9});
    EffectBleedEdges(&same, same.BoundsRect(), {20, 20, 30, 30});
    EXPECT_TRUE(SamePixels(same, original));
}

TEST(EffectPrimitives, ReflectRowsMirrorsAtMostThePicturesRowsAndFades)
{
    // A picture of 5 rows at the top of a 4 x 20 bitmap, mirrored with a gap
    // of one row and a depth beyond its height.
    TBitmap32 b(4, 20);
    // Red rises by 50 a row, from 0 to 200, so the colour of a mirrored row tells which row it was
    // copied from.
    for (int y = 0; y < 5; ++y)
        b.FillRectS(0, y, 4, y + 1, Color32(50 * y, 0, 0));
    // With a gap of 1, row 5 + k takes row 4 - k, and its alpha drops by k / 5 x 1.5 x 255. For k
    // = 1 that is 76.5, which comes out as 76.
    EffectReflectRows(&b, {0, 0, 4, 5}, 1, 10, 1.5f, 0);
    // Row 5 mirrors row 4 at full opacity, row 6 row 3 less Round(1/5 x 1.5 x 255).
    EXPECT_EQ(b.Pixel(1, 5), Color32(200, 0, 0));
    EXPECT_EQ(b.Pixel(1, 6), Color32(150, 0, 0, 255 - 76));
    // The drop of 306 is limited to 255, so the alpha ends at 0 rather than below it.
    EXPECT_EQ(b.Pixel(1, 9), Color32(0, 0, 0, 255 - 255)); // 4/5 x 1.5 x 255 = 306
    EXPECT_EQ(b.Pixel(1, 10), 0u);                         // only five rows
    EXPECT_EQ(b.Pixel(1, 4), Color32(200, 0, 0));

    // Rows below the bitmap are skipped; rectangles outside it are cut.
    TBitmap32 small(4, 7);
    small.FillRectS(0, 0, 4, 5, Red);
    // The rectangle is cut to the 4 x 5 picture. With a fade of 0 only the fixed transparency is
    // left, the same for each row: 0.2 x 255 = 51. Row 6 is the last the bitmap has, although a
    // depth of 100 is asked for.
    EffectReflectRows(&small, {-3, -8, 9, 5}, 1, 100, 0, 0.2f);
    EXPECT_EQ(small.Pixel(0, 6), SetAlpha(Red, 255 - 51));
    // These two calls carry no expectation on pixels. They have to return without touching memory
    // outside the bitmap, first with a rectangle wholly outside, then with a gap that puts the
    // mirror far below the last row.
    EffectReflectRows(&small, {10, 10, 20, 20}, 0, 5, 1, 0);
    EffectReflectRows(&small, {0, 0, 4, 5}, 1e9f, 1e9f, 1, 0);
}

TEST(EffectPrimitives, ReflectSqueezesPictureAndMirrorIntoTheBitmap)
{
    TBitmap32 b(10, 20);
    b.FillRectS(0, 0, 10, 20, Red);
    // Here the depth is a fraction of the height: 20 rows and a mirror of 10 are squeezed into 20,
    // so the seam lies near row 13. Resampling mixes neighbouring rows, which is why the mirror is
    // checked with inequalities.
    EffectReflect(&b, 0, 0.5f, 1.5f, 0);
    ASSERT_EQ(b.Width(), 10);
    ASSERT_EQ(b.Height(), 20);
    // The picture takes the top two thirds, the fading mirror the rest.
    EXPECT_EQ(AlphaComponent(b.Pixel(5, 3)), 255);
    EXPECT_EQ(RedComponent(b.Pixel(5, 3)), 255);
    EXPECT_LT(AlphaComponent(b.Pixel(5, 19)), 40);
    EXPECT_LT(AlphaComponent(b.Pixel(5, 17)), AlphaComponent(b.Pixel(5, 15)));
}

TEST(EffectPrimitives, FrameFillPaintsEachPixelOfTheBandOnce)
{
    const TBitmap32 original = Picture(20, 20, {6, 6, 14, 14});
    TBitmap32 b = original;
    // A band of no width and a fully transparent band are both checked against the untouched
    // picture before anything is painted.
    EffectFrameFill(&b, {6, 6, 14, 14}, {0, 0, 0, 0}, 0, Red);
    EXPECT_TRUE(SamePixels(b, original));
    EffectFrameFill(&b, {6, 6, 14, 14}, {3, 3, 3, 3}, 255, Red);
    EXPECT_TRUE(SamePixels(b, original));

    // Half transparent: a corner painted twice would be more opaque.
    EffectFrameFill(&b, {6, 6, 14, 14}, {2, 3, 4, 5}, 128, Red);
    const TColor32 band = b.Pixel(10, 4);
    // 255 - 128 = 127. Blending the colour a second time at a corner would raise the alpha to
    // about 191, so equal corners and sides show a single pass.
    EXPECT_EQ(AlphaComponent(band), 127);
    for (const TPoint p :
         {TPoint{4, 3}, TPoint{17, 3}, TPoint{4, 18}, TPoint{17, 18}, TPoint{4, 10}, TPoint{17, 10}, TPoint{10, 18}})
        EXPECT_EQ(b.Pixel(p.X, p.Y), band) << p.X << "," << p.Y;
    EXPECT_EQ(b.Pixel(3, 10), 0u);
    EXPECT_EQ(b.Pixel(18, 10), 0u);
    EXPECT_EQ(b.Pixel(10, 19), 0u);
    EXPECT_EQ(b.Pixel(10, 10), Blue);
    // Bands beyond the bitmap touch only what lies inside it.
    EffectFrameFill(&b, {-5, 2, 30, 4}, {1000000000, 1000000000, 2000000000, 2000000000}, 0, Red);
    EXPECT_EQ(b.Pixel(0, 0), Red);
    EXPECT_EQ(b.Pixel(19, 19), Red);
}

TEST(EffectPrimitives, InsetDrawsThePictureIntoMarginsOfItsSmallerSide)
{
    TBitmap32 b(400, 200);
    b.Clear(Blue);
    // The smaller side is 200, so a fraction of 0.25 is 50 pixels on all four sides, also along
    // the longer side. The picture is drawn into columns 50 to 349 and rows 50 to 149.
    EffectInset(&b, {0.25f, 0.25f, 0.25f, 0.25f}, Red, 0);
    struct Case {
        int X, Y;
        TColor32 Color;
    };
    for (const Case c : {Case{49, 100, Red}, Case{50, 100, Blue}, Case{349, 100, Blue}, Case{350, 100, Red},
                         Case{200, 49, Red}, Case{200, 50, Blue}, Case{200, 149, Blue}, Case{200, 150, Red}})
        EXPECT_EQ(b.Pixel(c.X, c.Y), c.Color) << c.X << "," << c.Y;

    const TBitmap32 original = Numbered(30, 20);
    TBitmap32 same = original;
    // Zero margins must leave each pixel exactly as it was, including the alpha of 200, with no
    // trace of resampling.
    EffectInset(&same, {0, 0, 0, 0}, Red, 0);
    EXPECT_TRUE(SamePixels(same, original));
    // The margins take the colour at 255 - Transparent.
    TBitmap32 faint(20, 20);
    EffectInset(&faint, {0.1f, 0.1f, 0.1f, 0.1f}, Red, 55);
    EXPECT_EQ(faint.Pixel(0, 0), SetAlpha(Red, 200));
    // Margins that leave no room draw no picture.
    TBitmap32 gone = Numbered(10, 10);
    // Margins of 6 pixels from both sides of a 10 pixel bitmap overlap, so the colour covers
    // everything, the centre included.
    EffectInset(&gone, {0.6f, 0.6f, 0.6f, 0.6f}, Red, 0);
    EXPECT_EQ(gone.Pixel(5, 5), Red);
}

TEST(EffectPrimitives, SoftShadowWithoutOffsetIsSymmetric)
{
    // The block spans columns 10 to 20 and rows 6 to 14, centred on (15, 10), the middle of the
    // bitmap. The opposite of (x, y) is thus (30 - x, 20 - y); moving the block means changing
    // that formula.
    TBitmap32 b = Picture(31, 21, {10, 6, 21, 15});
    EffectSoftShadow(&b, 0xFF000000u, {0, 0}, 4, 0, false);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            ASSERT_NEAR(AlphaComponent(b.Pixel(x, y)), AlphaComponent(b.Pixel(30 - x, 20 - y)), 1) << x << "," << y;
    // (8, 10) lies two columns left of the block and must show some shadow. The corner is out of
    // reach, and its alpha of 1 is a clear pixel after the trip through the effect bitmap.
    EXPECT_GT(AlphaComponent(b.Pixel(8, 10)), 1);
    EXPECT_EQ(AlphaComponent(b.Pixel(0, 0)), 1);
}

TEST(EffectPrimitives, SoftShadowMovedClearCarriesThePicturesAlphaTimesItsIntensity)
{
    // Transparent 0.255: intensity 100 - Trunc(25.5) = 75.
    TBitmap32 b = Picture(120, 50, {10, 20, 20, 30});
    // The offset moves the shadow to columns 70 to 79, clear of the picture and far enough from
    // the edges for the blur. Blurring spreads alpha without changing its sum, so the total can be
    // checked without knowing the blur's shape.
    EffectSoftShadow(&b, 0xFF204060u, {60, 0}, 8, 0.255f, false);
    ASSERT_EQ(b.Width(), 120);
    EXPECT_NEAR(ShadowMass(b, 40), 100 * 255 * 0.75, 100 * 255 * 0.75 * 0.01);
    EXPECT_EQ(b.Pixel(75, 25) & 0xFFFFFFu, 0x204060u);

    // Relative: offset and radius in fractions of the smaller side, and the
    // bitmap grows to hold the shadow: ceil(1.5 x 2) = 3 on each side and 10
    // more on the right.
    TBitmap32 r = Picture(20, 20, {0, 0, 20, 20});
    // On a 20 pixel side the offset is 10 and the radius 2. The margin of 3 moves the picture's
    // origin to (3, 3), so its former pixel (5, 5) is found at (8, 8).
    EffectSoftShadow(&r, 0xFF000000u, {0.5f, 0}, 0.1f, 0, true);
    EXPECT_EQ(r.Width(), 20 + 6 + 10);
    EXPECT_EQ(r.Height(), 20 + 6);
    EXPECT_EQ(r.Pixel(3 + 5, 3 + 5), Blue);
}

TEST(EffectPrimitives, InnerShadowKeepsTheAlphaAndShadesInside)
{
    TBitmap32 b = Picture(30, 30, {5, 5, 25, 25}, 0xFFFFFFFFu);
    // A weaker pixel in the middle of the block shows whether the shadow overwrites alpha. It
    // returns as 91, its own 90 raised by one.
    b.SetPixel(15, 15, Color32(255, 255, 255, 90));
    EffectInnerShadow(&b, 0xFF000000u, {2, 2}, 4, false);
    EXPECT_EQ(AlphaComponent(b.Pixel(15, 15)), 91);
    EXPECT_EQ(AlphaComponent(b.Pixel(6, 6)), 255);
    EXPECT_EQ(AlphaComponent(b.Pixel(1, 1)), 1);
    // An offset of (2, 2) puts the shade along the left and top inner edges, so column 6 is darker
    // than column 23 near the right edge.
    EXPECT_LT(RedComponent(b.Pixel(6, 12)), RedComponent(b.Pixel(23, 12)));
}

// --- effects ----------------------------------------------------------------

namespace {

// Border holds the signed move of each side, so growing outward is negative for left and top and
// positive for right and bottom. Make builds a new effect for its case, so settings cannot leak
// between cases.
struct BorderCase {
    const char* Name;
    std::function<TPlxOwned<TPlxEffect>()> Make;
    TFloatRect Border;
};

template <class T> TPlxOwned<TPlxEffect> Made(std::function<void(T&)> Set = {})
{
    // The effect is created without an owner, and the returned pointer holds it. The cast below is
    // valid because the object was made as a T; an empty Set leaves it as constructed.
    TPlxOwned<TPlxEffect> effect(TPlxObject::Create<T>());
    if (Set)
        Set(static_cast<T&>(*effect));
    return effect;
}

} // namespace

TEST(PlxEffect, CalcBorderGrowsByTheRoomEachEffectNeeds)
{
    const BorderCase cases[] = {
        {"base", [] { return Made<TPlxEffect>(); }, {0, 0, 0, 0}},
        // Round(0.5) is 0: no blur room, only the offset (2, 2).
        {"new shadow", [] { return Made<TPlxEffectShadow>(); }, {0, 0, 2, 2}},
        {"shadow (-3, 4)", [] { return Made<TPlxEffectShadow>([](auto& e) {
                                    e.SetOffset({-3, 4});
                                }); }, {-3, 0, 0, 4}},
        {"shadow smooth 3",
         [] {
             // The blur asks for 1.5 x 3 = 4.5 on each side. The offset is zeroed so that the
             // default (2, 2) does not add to it.
             return Made<TPlxEffectShadow>([](auto& e) {
                 e.SetSmooth(3);
                 e.SetOffset({0, 0});
             });
         },
         {-4.5f, -4.5f, 4.5f, 4.5f}},
        {"inner shadow", [] { return Made<TPlxEffectShadow>([](auto& e) { e.SetMode(esm_Inner); }); }, {0, 0, 0, 0}},
        {"new glow", [] { return Made<TPlxEffectGlow>(); }, {-3, -3, 3, 3}},
        {"glow 2.5", [] { return Made<TPlxEffectGlow>([](auto& e) { e.SetSmooth(2.5f); }); }, {-3, -3, 3, 3}},
        {"reflection", [] { return Made<TPlxEffectReflect>(); }, {0, 0, 0, 3}},
        {"art frame", [] { return Made<TPlxEffectFrame>([](auto& e) { e.SetSegmentWidth(5); }); }, {0, 0, 0, 0}},
        {"segment frame",
         [] {
             // Same segment width as the art frame above, but only the segment mode draws outside
             // the picture and asks for room.
             return Made<TPlxEffectFrame>([](auto& e) {
                 e.SetSegmentWidth(5);
                 e.SetMode(efm_Segment);
             });
         },
         {-5, -5, 5, 5}},
        {"contour", [] { return Made<TPlxEffectConture>(); }, {-2, -2, 2, 2}},
    };
    for (const BorderCase& c : cases) {
        auto effect = c.Make();
        // An empty rectangle at the origin makes the result the room itself, with nothing to
        // subtract.
        EXPECT_EQ(effect->CalcBorder(nullptr, {0, 0, 0, 0}), c.Border) << c.Name;
        // Apply with absolute sizes hands on the rectangle CalcBorder gives.
        TBitmap32 b = Picture(40, 40, {10, 10, 30, 30});
        TFloatRect rect{10, 10, 30, 30};
        // Apply must report the same growth as CalcBorder, because the next effect in a collection
        // starts from this rectangle. The new shadow grows it although it is disabled: Enable is
        // honoured by the collection, not by the effect's own Apply.
        effect->Apply(nullptr, &b, rect);
        const TFloatRect grown{10 + c.Border.Left, 10 + c.Border.Top, 30 + c.Border.Right, 30 + c.Border.Bottom};
        EXPECT_EQ(rect, grown) << c.Name;
    }
}

TEST(PlxEffect, WritersLimitThenConvertLengthsUnlessRelative)
{
    // Design units twice the document's.
    auto scaled = [](TPlxGraphic& G) { G.OnGetDesign = [](TPlxGraphic*, float& Scale) { Scale = 2; }; };
    auto contour = PlxCreate<TPlxEffectConture>();
    scaled(*contour);
    // Limiting comes before converting: 20000 is cut to 10000 design units and stored as 5000, the
    // value the saved document shows. In the opposite order the stored value would be 10000 and
    // read back as 20000.
    contour->SetSize({20000, -4, 8, 1e30f});
    EXPECT_EQ(contour->Size(), (TFloatRect{10000, 0, 8, 10000}));
    TPlxXml xml;
    contour->Save(&xml, nullptr);
    EXPECT_EQ(*xml.Root()->FindProperty(QStringLiteral("Size.X1")), QStringLiteral("5000"));
    // Relative sizes are fractions, so the limits become 0 and 1 and the design scale no longer
    // applies: 0.25 comes back as 0.25.
    contour->SetPersent(true);
    contour->SetSize({1.5f, 0.25f, -1, 0.5f});
    EXPECT_EQ(contour->Size(), (TFloatRect{1, 0.25f, 0, 0.5f}));

    auto shadow = PlxCreate<TPlxEffectShadow>();
    scaled(*shadow);
    // An absolute offset may point either way, so its range is -10000 to 10000. A relative one,
    // below, is limited to 0..1 and loses its sign.
    shadow->SetOffset({-20000, 30});
    EXPECT_EQ(shadow->Offset(), (TFloatPoint{-10000, 30}));
    shadow->SetPersent(true);
    shadow->SetOffset({-0.5f, 2});
    EXPECT_EQ(shadow->Offset(), (TFloatPoint{0, 1}));
    for (const float t : {1.7f, -1.0f, float(NAN)}) {
        // Starting each round from 0.5 shows that the writer stored a limited value instead of
        // ignoring a bad one. NaN fails the comparison t > 1, so 0 is expected for it.
        shadow->SetTransparent(0.5f);
        shadow->SetTransparent(t);
        EXPECT_EQ(shadow->Transparent(), t > 1 ? 1.0f : 0.0f) << t;
    }
    auto frame = PlxCreate<TPlxEffectFrame>();
    scaled(*frame);
    frame->SetArtRect({-1, 20000, 3, 4});
    EXPECT_EQ(frame->ArtRect(), (TFloatRect{0, 10000, 3, 4}));
}

TEST(PlxEffect, DocumentDefaultsDifferFromNewObjectsWhereTheyDo)
{
    EXPECT_EQ(PlxCreate<TPlxEffectConture>()->Size(), (TFloatRect{2, 2, 2, 2}));
    // Attributes absent from an element take the document's defaults, not the constructor's
    // values: 10 here against 2 for a new contour. The two sets have to be kept apart when either
    // is changed.
    EXPECT_EQ(Loaded<TPlxEffectConture>("<TPlxEffectConture/>")->Size(), (TFloatRect{10, 10, 10, 10}));
    EXPECT_EQ(PlxCreate<TPlxEffectGlow>()->Color(), 0xFFFFFF00u);
    EXPECT_EQ(Loaded<TPlxEffectGlow>("<TPlxEffectGlow/>")->Color(), 0xFF000000u);
    // A new effect is disabled; a new bleed enabled.
    EXPECT_FALSE(PlxCreate<TPlxEffectShadow>()->Enable());
    EXPECT_TRUE(PlxCreate<TPlxEffectBleed>()->Enable());

    // The frame keeps its mode and art rectangle, not its segment width and
    // transparency; the reflection its offset and depth.
    auto frame = PlxCreate<TPlxEffectFrame>();
    frame->SetMode(efm_Segment);
    frame->SetArtRect({1, 2, 3, 4});
    // These two values differ from 0, so the zeros read back below show that they were not carried
    // through the document.
    frame->SetSegmentWidth(7);
    frame->SetTransparent(0.3f);
    frame->Image()->SetFileName(QStringLiteral("/nowhere/frame.png"));
    auto frameBack = Loaded<TPlxEffectFrame>(Saved(*frame));
    EXPECT_EQ(frameBack->Mode(), efm_Segment);
    EXPECT_EQ(frameBack->ArtRect(), (TFloatRect{1, 2, 3, 4}));
    EXPECT_EQ(frameBack->SegmentWidth(), 0);
    EXPECT_EQ(frameBack->Transparent(), 0);
    EXPECT_EQ(frameBack->Image()->FileName(), QStringLiteral("/nowhere/frame.png"));
    auto reflect = PlxCreate<TPlxEffectReflect>();
    reflect->SetOffset(4);
    reflect->SetDepth(9);
    reflect->SetSmooth(2);
    auto reflectBack = Loaded<TPlxEffectReflect>(Saved(*reflect));
    EXPECT_EQ(reflectBack->Offset(), 4);
    EXPECT_EQ(reflectBack->Depth(), 9);
    EXPECT_EQ(reflectBack->Smooth(), 0);
}

TEST(PlxEffect, HostileValuesLoadLimited)
{
    // Check takes the common base so that one table can hold several classes. The cast to a
    // reference inside it throws if the document produced another class.
    struct Case {
        const char* Document;
        std::function<void(TPlxGraphic&)> Check;
    };
    const Case cases[] = {
        {R"(<TPlxEffectShadow Mode="7" Smooth="1e30" Offset.X="-1e30" Offset.Y="5" Transparent="-4"/>)",
         [](TPlxGraphic& g) {
             auto& e = dynamic_cast<TPlxEffectShadow&>(g);
             EXPECT_EQ(e.Mode(), esm_Soft);
             // Limits hold for loading as well as for the writers: 1e30 becomes 10000 and an
             // offset of -1e30 becomes -10000, while an unknown mode falls back to the first
             // listed behaviour, soft.
             EXPECT_EQ(e.Smooth(), 10000);
             EXPECT_EQ(e.Offset(), (TFloatPoint{-10000, 5}));
             EXPECT_EQ(e.Transparent(), 0);
         }},
        {R"(<TPlxEffectShadow Persent="-1" Smooth="3" Offset.X="-1" Offset.Y="0.5"/>)",
         [](TPlxGraphic& g) {
             auto& e = dynamic_cast<TPlxEffectShadow&>(g);
             // A Persent of -1 counts as true, which shows in the limits: the smoothness 3 is cut
             // to 1 and the offset -1 to 0.
             EXPECT_EQ(e.Smooth(), 1);
             EXPECT_EQ(e.Offset(), (TFloatPoint{0, 0.5f}));
         }},
        {R"(<TPlxEffectFrame Mode="-1" ArtRect.X1="-5" ArtRect.Y2="99999"/>)",
         [](TPlxGraphic& g) {
             auto& e = dynamic_cast<TPlxEffectFrame&>(g);
             EXPECT_EQ(e.Mode(), efm_Art);
             // Edges the document does not give load as 0, and only the one beyond the range is
             // cut.
             EXPECT_EQ(e.ArtRect(), (TFloatRect{0, 0, 0, 10000}));
         }},
        {R"(<TPlxEffectReflect Offset="-3" Depth="5e9"/>)",
         [](TPlxGraphic& g) {
             auto& e = dynamic_cast<TPlxEffectReflect&>(g);
             EXPECT_EQ(e.Offset(), 0);
             // 5e9 does not fit a 32-bit integer, so it has to be limited before any such
             // conversion.
             EXPECT_EQ(e.Depth(), 10000);
         }},
        {R"(<TPlxEffectGlow Smooth="-2" Transparent="3"/>)",
         [](TPlxGraphic& g) {
             auto& e = dynamic_cast<TPlxEffectGlow&>(g);
             EXPECT_EQ(e.Smooth(), 0);
             EXPECT_EQ(e.Transparent(), 1);
         }},
    };
    for (const Case& c : cases) {
        TPlxXml xml;
        ASSERT_TRUE(xml.LoadFromBytes(c.Document));
        // The root element's name picks the class, and the object is created without an owner, so
        // the local pointer frees it.
        const TPlxClass* cls = PlxObject::FindClass(xml.Root()->Name());
        ASSERT_TRUE(cls) << c.Document;
        TPlxOwned<TPlxGraphic> effect(dynamic_cast<TPlxGraphic*>(cls->Create(nullptr)));
        ASSERT_TRUE(dynamic_cast<TPlxObject4&>(*effect).Load(&xml, nullptr)) << c.Document;
        SCOPED_TRACE(c.Document);
        c.Check(*effect);
        // Drawing with what was loaded ends cleanly.
        auto* e = dynamic_cast<TPlxEffect*>(effect.get());
        TBitmap32 b = Picture(24, 24, {4, 4, 20, 20});
        TFloatRect rect{4, 4, 20, 20};
        // No pixels are compared. The point is that sizes of up to 10000 on a 24 x 24 bitmap are
        // survived.
        e->Apply(nullptr, &b, rect);
    }
}

TEST(PlxEffect, ContourBandsLieAroundThePicture)
{
    // Two contours, 2 and 3 wide: the second band lies outside the first.
    auto effects = PlxCreate<TPlxEffectCollection>();
    // Creating an effect with the collection as its owner adds it there, and effects run in the
    // order they were created: the red band first, then the green one around it.
    auto* inner = TPlxObject::Create<TPlxEffectConture>(effects.get());
    auto* outer = TPlxObject::Create<TPlxEffectConture>(effects.get());
    inner->SetColor(Red);
    outer->SetColor(0xFF00FF00u);
    outer->SetSize({3, 3, 3, 3});
    inner->SetEnable(true);
    outer->SetEnable(true);
    EXPECT_EQ(effects->CalcBorder(nullptr), (TFloatRect{5, 5, 5, 5}));
    TBitmap32 b = Picture(30, 30, {5, 5, 25, 25});
    // A picture edge inside a pixel: the band covers that pixel.
    effects->Apply(nullptr, &b, {5.4f, 5, 25, 24.6f});
    struct Case {
        int X, Y;
        TColor32 Color;
    };
    for (const Case c : {Case{6, 10, Blue}, Case{5, 10, Red}, Case{4, 10, Red}, Case{3, 10, 0xFF00FF00u},
                         Case{1, 10, 0xFF00FF00u}, Case{0, 10, 0u}, Case{10, 23, Blue}, Case{10, 24, Red},
                         Case{10, 25, Red}, Case{10, 26, 0xFF00FF00u}, Case{10, 28, 0xFF00FF00u}, Case{10, 29, 0u}})
        EXPECT_EQ(b.Pixel(c.X, c.Y), c.Color) << c.X << "," << c.Y;
    // Relative sizes shrink the picture into margins instead.
    inner->SetPersent(true);
    // A tenth of 20 is a margin of 2 pixels, so column 1 is red. The rectangle stays as it was
    // because nothing is drawn outside it.
    inner->SetSize({0.1f, 0.1f, 0.1f, 0.1f});
    TBitmap32 r = Picture(20, 20, {0, 0, 20, 20});
    TFloatRect rect{0, 0, 20, 20};
    inner->Apply(nullptr, &r, rect);
    EXPECT_EQ(rect, (TFloatRect{0, 0, 20, 20}));
    EXPECT_EQ(r.Pixel(1, 10), Red);
    EXPECT_EQ(r.Pixel(10, 10), Blue);
}

TEST(PlxEffect, ReflectionDeeperThanThePictureMirrorsItsRowsOnly)
{
    auto reflect = PlxCreate<TPlxEffectReflect>();
    reflect->SetOffset(0);
    reflect->SetDepth(50);
    TBitmap32 b(4, 40);
    b.FillRectS(0, 0, 4, 10, Red);
    TFloatRect rect{0, 0, 4, 10};
    reflect->Apply(nullptr, &b, rect);
    // The rectangle grows by the full depth, 10 + 50, although the bitmap has only 40 rows and
    // only the picture's rows are mirrored.
    EXPECT_EQ(rect, (TFloatRect{0, 0, 4, 60}));
    EXPECT_EQ(AlphaComponent(b.Pixel(0, 10)), 255 - 38); // k = 1: Round(1/10 x 1.5 x 255)
    EXPECT_EQ(b.Pixel(0, 19), 0u);                       // k = 10 lies beyond the ten rows
    // Row 13 is k = 4: 4/10 x 1.5 x 255 = 153 is taken off, which still leaves some alpha.
    EXPECT_GT(AlphaComponent(b.Pixel(0, 13)), 0);
}

// --- collections and filters ------------------------------------------------

TEST(PlxEffectCollection, BorderCountsOnlyEnabledAbsoluteEffects)
{
    auto effects = PlxCreate<TPlxEffectCollection>();
    auto* shadow = TPlxObject::Create<TPlxEffectShadow>(effects.get());
    auto* glow = TPlxObject::Create<TPlxEffectGlow>(effects.get());
    EXPECT_EQ(effects->CalcBorder(nullptr), (TFloatRect{0, 0, 0, 0}));
    glow->SetPersent(true);
    // An enabled effect with relative sizes adds no border, since it draws within the space it is
    // given.
    glow->SetEnable(true);
    EXPECT_EQ(effects->CalcBorder(nullptr), (TFloatRect{0, 0, 0, 0}));
    // Left and top come back as widths.
    shadow->SetOffset({-3, -4});
    shadow->SetEnable(true);
    EXPECT_EQ(effects->CalcBorder(nullptr), (TFloatRect{3, 4, 0, 0}));
    TBitmap32 b = Picture(10, 10, {2, 2, 8, 8});
    const TBitmap32 before = b;
    shadow->SetEnable(false);
    glow->SetEnable(false);
    effects->Apply(nullptr, &b, {2, 2, 8, 8});
    EXPECT_TRUE(SamePixels(b, before));
}

TEST(PlxEffectCollection, ABleedRunsOnlyAfterAnEnabledEffect)
{
    // A page's collection: a contour (disabled) and a bleed (enabled).
    auto effects = PlxCreate<TPlxEffectCollection>();
    auto* contour = TPlxObject::Create<TPlxEffectConture>(effects.get());
    TPlxObject::Create<TPlxEffectBleed>(effects.get());
    contour->SetColor(Red);
    contour->SetSize({1, 1, 1, 1});
    TBitmap32 b = Picture(12, 12, {4, 4, 8, 8});
    const TBitmap32 before = b;
    // The bleed is enabled from its creation, so this first run shows that it stays idle when no
    // other effect has drawn.
    effects->Apply(nullptr, &b, {4, 4, 8, 8});
    EXPECT_TRUE(SamePixels(b, before));
    contour->SetEnable(true);
    // The contour widens the rectangle to {3, 3, 9, 9} and the bleed starts from that. Starting
    // from the old rectangle would smear blue over the band.
    effects->Apply(nullptr, &b, {4, 4, 8, 8});
    // The band, then the band's own edge smeared to the bitmap's edges.
    EXPECT_EQ(b.Pixel(3, 5), Red);
    EXPECT_EQ(b.Pixel(0, 0), Red);
    EXPECT_EQ(b.Pixel(11, 6), Red);
    EXPECT_EQ(b.Pixel(5, 5), Blue);
}

namespace {

// A filter that records what it was run on.
class TTestFilter : public TPlxFilter {
    PLX_OBJECT(TTestFilter)

public:
    std::vector<TFloatRect> runs;
    // Only the rectangle is recorded, one entry for each call, so the number and order of runs can
    // be read from the vector.
    void Apply(TBitmap32* Buffer, const TFloatRect& Rect) override { runs.push_back(Rect); }
};

} // namespace

TEST(PlxFilterCollection, RunsEnabledFiltersOfExactlyThePassAsked)
{
    auto filters = PlxCreate<TPlxFilterCollection>();
    auto* pre = TPlxObject::Create<TTestFilter>(filters.get());
    auto* post = TPlxObject::Create<TTestFilter>(filters.get());
    // This filter keeps its initial type, like the first one, and is never enabled, so only the
    // Enable check can keep it out of the first pass.
    auto* off = TPlxObject::Create<TTestFilter>(filters.get());
    post->SetTypes(ft_Post);
    pre->SetEnable(true);
    post->SetEnable(true);
    TBitmap32 b(4, 4);
    filters->Apply(&b, {1, 1, 3, 3}, ft_Pre);
    filters->Apply(&b, {0, 0, 4, 4}, ft_Post);
    filters->Apply(&b, {0, 0, 4, 4}, ft_Post);
    EXPECT_EQ(pre->runs, (std::vector<TFloatRect>{{1, 1, 3, 3}}));
    EXPECT_EQ(post->runs.size(), 2u);
    EXPECT_TRUE(off->runs.empty());
    // A type outside the enumeration is refused; a loaded one is read as Pre.
    post->SetTypes(TPlxFilterType(5));
    EXPECT_EQ(post->Types(), ft_Post);
    TPlxXml xml;
    ASSERT_TRUE(xml.LoadFromBytes(R"(<TPlxFilter Types="9"/>)"));
    auto loaded = PlxCreate<TPlxFilter>();
    ASSERT_TRUE(loaded->Load(&xml, nullptr));
    EXPECT_EQ(loaded->Types(), ft_Pre);
}

TEST(PlxFilterMask, CutsAlphaByTheMasksLumaInsideTheRectangle)
{
    TempFolder dir;
    const QString white = dir.File(QStringLiteral("white.png"));
    // The format carries no alpha, so the mask can act only through its brightness.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(white));
    QImage half(8, 8, QImage::Format_RGB32);
    half.fill(Qt::black);
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x)
            half.setPixel(x, y, qRgb(255, 255, 255));
    const QString halfName = dir.File(QStringLiteral("half.png"));
    ASSERT_TRUE(half.save(halfName));

    struct Case {
        QString File;
        bool Inverse;
        int Left, Right; // alpha inside the rectangle, left and right half
    };
    const Case cases[] = {
        {white, false, 200, 200},
        {white, true, 0, 0},
        {halfName, false, 0, 200},
        {halfName, true, 200, 0},
        {dir.File(QStringLiteral("missing.png")), true, 200, 200},
    };
    for (const Case& c : cases) {
        auto mask = PlxCreate<TPlxFilterMask>();
        mask->Image()->SetFileName(c.File);
        mask->SetInverse(c.Inverse);
        TBitmap32 b(20, 10);
        b.Clear(Color32(10, 20, 30, 200));
        // The 8 x 8 mask is stretched over 16 x 8 pixels, which puts the boundary between its
        // halves at column 10. Columns 4 and 15 lie well away from it, so smoothing at the seam
        // does not matter.
        mask->Apply(&b, {2, 1, 18, 9});
        SCOPED_TRACE(c.File.toStdString() + (c.Inverse ? " inverse" : ""));
        EXPECT_EQ(AlphaComponent(b.Pixel(4, 5)), c.Left);
        EXPECT_EQ(AlphaComponent(b.Pixel(15, 5)), c.Right);
        EXPECT_EQ(AlphaComponent(b.Pixel(1, 5)), 200);
        EXPECT_EQ(AlphaComponent(b.Pixel(10, 0)), 200);
        // The clipping used while drawing must be undone, or later drawing on the buffer would be
        // cut to the mask's rectangle.
        EXPECT_EQ(b.ClipRect(), b.BoundsRect());
        // No mask pixels stay behind.
        EXPECT_TRUE(mask->Image()->Bitmap()->Empty());
    }
}
