// Thick lines: the band's area and edges for each end style, and drawing.

#include "platform/Line32.h"

#include <gtest/gtest.h>

namespace {

TArrayOfFixedPoint Points(std::initializer_list<std::pair<double, double>> List)
{
    TArrayOfFixedPoint points;
    for (const auto& [x, y] : List)
        points.push_back(FixedPoint(x, y));
    return points;
}

// The area painted by filling the contours with the even-odd rule, in whole
// pixels of a W x H bitmap.
int EvenOddArea(const TArrayOfArrayOfFixedPoint& Contours, int W, int H)
{
    TPolygon32 p;
    p.FillMode = pfAlternate;
    p.Antialiased = false;
    for (const TArrayOfFixedPoint& c : Contours) {
        p.NewLine();
        p.AddPoints(c);
    }
    TBitmap32 b(W, H);
    p.DrawFill(b, Color32(0, 0, 0));
    int n = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            n += AlphaComponent(b.Pixel(x, y)) == 255;
    return n;
}

TArrayOfArrayOfFixedPoint Joined(const TArrayOfArrayOfFixedPoint& A, const TArrayOfArrayOfFixedPoint& B)
{
    TArrayOfArrayOfFixedPoint all = A;
    all.insert(all.end(), B.begin(), B.end());
    return all;
}

} // namespace

TEST(TLine32, EndStylesGiveTheBandsArea)
{
    // A line 20 long, 4 wide, along y = 10.
    struct Case {
        TEndStyle End;
        int Area;
    };
    for (const Case c : {Case{esButt, 20 * 4}, Case{esSquared, 24 * 4}}) {
        TLine32 line;
        line.EndStyle = c.End;
        line.SetPoints(Points({{5, 10}, {25, 10}}));
        const TArrayOfArrayOfFixedPoint outer = line.GetOuterEdge(4);
        ASSERT_EQ(outer.size(), 1u);
        EXPECT_TRUE(line.GetInnerEdge(4).empty());
        EXPECT_EQ(EvenOddArea(outer, 40, 20), c.Area) << c.End;
    }
    TLine32 round;
    round.EndStyle = esRounded;
    round.SetPoints(Points({{5, 10}, {25, 10}}));
    // Two half discs of radius 2 add about 4 pi.
    EXPECT_NEAR(EvenOddArea(round.GetOuterEdge(4), 40, 20), 80 + 12.6, 4);
}

TEST(TLine32, AClosedLineIsARingWithOuterAndInnerEdge)
{
    // An open run of three sides, closed by the line: a square ring 2 wide
    // around (10,10)-(30,30), its inside left empty.
    TLine32 line;
    line.EndStyle = esClosed;
    line.JoinStyle = jsMitered;
    line.SetPoints(Points({{10, 10}, {30, 10}, {30, 30}, {10, 30}}));
    TArrayOfArrayOfFixedPoint outer, inner;
    line.GetEdges(2, outer, inner);
    ASSERT_EQ(outer.size(), 1u);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(EvenOddArea(Joined(outer, inner), 40, 40), 22 * 22 - 18 * 18);
    EXPECT_EQ(EvenOddArea(outer, 40, 40), 22 * 22);
    // Bevelled corners cut the outer corners off.
    line.JoinStyle = jsBevelled;
    line.GetEdges(2, outer, inner);
    EXPECT_LT(EvenOddArea(Joined(outer, inner), 40, 40), 22 * 22 - 18 * 18);
}

TEST(TLine32, DegenerateLinesHaveNoBand)
{
    TLine32 line;
    line.EndStyle = esRounded;
    for (const TArrayOfFixedPoint& points :
         {TArrayOfFixedPoint{}, Points({{3, 3}}), Points({{3, 3}, {3, 3}, {3, 3}})}) {
        line.SetPoints(points);
        EXPECT_TRUE(line.Outline(4).isEmpty());
        EXPECT_TRUE(line.GetOuterEdge(4).empty());
    }
    line.SetPoints(Points({{0, 0}, {10, 0}}));
    for (const float width : {0.0f, -2.0f, NAN, INFINITY})
        EXPECT_TRUE(line.Outline(width).isEmpty()) << width;
}

TEST(TLine32, DrawPaintsEachPixelOnceWithTheFiller)
{
    // A sharp turn makes the pen cover some pixels twice; a half-transparent
    // colour shows whether they were painted twice.
    TLine32 line;
    line.JoinStyle = jsRounded;
    line.SetPoints(Points({{2, 10}, {30, 10}, {4, 12}}));
    TBitmap32 b(40, 24);
    line.Draw(b, 6, TSolidPolygonFiller(Color32(0, 0, 255, 128)));
    int maxAlpha = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            maxAlpha = std::max(maxAlpha, AlphaComponent(b.Pixel(x, y)));
    EXPECT_EQ(maxAlpha, 128);
    EXPECT_EQ(b.Pixel(15, 10), Color32(0, 0, 255, 128));
}
