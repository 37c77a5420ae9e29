/*
 * Edits the pixels of a TBitmap32 in place, in two ways. The shadows go through WithEffectBitmap,
 * which splits the picture into the colour and alpha planes of a TIEBitmap, lets a callback draw
 * there and merges the result back, size included. The other operations work on scan lines or use
 * the bitmap's own fill and stretch, copying pixels first where reading and writing would overlap.
 * EffectReflect builds a taller bitmap, has EffectReflectRows write the mirror into it and
 * stretches the result back. No state is kept between calls, and errors caught here end in
 * LogSwallowed, so a caller gets no sign of a failed step.
 */
#include "graphics/PlxEffectPrimitives.h"

#include "foundation/AppRegistry.h"
#include "graphics/PlxPaintCommon.h"
#include "graphics/PlxUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Right and Bottom are exclusive, so rectangles that merely touch share no pixel and give the zero
// rectangle, just as rectangles lying apart do.
TRect Intersect(const TRect& A, const TRect& B)
{
    TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
    if (r.Left >= r.Right || r.Top >= r.Bottom)
        return {};
    return r;
}

bool IsEmpty(const TRect& R)
{
    return R.Left >= R.Right || R.Top >= R.Bottom;
}

// Transparent counts 0..255 here, unlike the 0..1 of the shadows. Values outside are limited: 300
// gives alpha 0 and -20 gives 255.
int AlphaOf(int Transparent)
{
    return std::clamp(255 - Transparent, 0, 255);
}

// A band edge from a rectangle edge and a width, kept inside int.
int Edge(int Base, qint64 Width)
{
    // Width is 64 bits wide, so the sum is formed without wrapping and is cut before it is
    // narrowed to int.
    return int(std::clamp<qint64>(Base + Width, -1000000000, 1000000000));
}

} // namespace

void EffectToIEBitmap(TIEBitmap* Dst, const TBitmap32* Src)
{
    if (!Dst || !Src)
        return;
    try {
        Dst->Allocate(Src->Width(), Src->Height());
        for (int y = 0; y < Src->Height(); ++y) {
            const TColor32* from = Src->ScanLine(y);
            quint32* color = Dst->ColorScanLine(y);
            quint8* alpha = Dst->AlphaScanLine(y);
            for (int x = 0; x < Src->Width(); ++x) {
                // The colour plane is stored with an empty top byte; the alpha travels in its own
                // plane.
                color[x] = from[x] & 0x00FFFFFFu;
                alpha[x] = quint8(AlphaComponent(from[x]));
            }
        }
    } catch (...) {
        LogSwallowed("EffectToIEBitmap");
    }
}

void EffectFromIEBitmap(TBitmap32* Dst, const TIEBitmap* Src)
{
    if (!Dst || !Src)
        return;
    try {
        Dst->SetSize(Src->Width(), Src->Height());
        for (int y = 0; y < Src->Height(); ++y) {
            const quint32* color = Src->ColorScanLine(y);
            const quint8* alpha = Src->AlphaScanLine(y);
            TColor32* to = Dst->ScanLine(y);
            // The raise by one adds up over repeated trips: an alpha of 10 that no drawing changes
            // is 11 after the first and 12 after the second.
            for (int x = 0; x < Src->Width(); ++x)
                to[x] = SetAlpha(color[x], std::min(alpha[x] + 1, 255));
        }
    } catch (...) {
        LogSwallowed("EffectFromIEBitmap");
    }
}

namespace {

// The road of both shadows: the picture into the effect bitmap, the shadow
// drawn there with the offset and radius in pixels (Relative: fractions of
// the picture's smaller side), and back.
template <class Shade>
void WithEffectBitmap(TBitmap32* Bitmap, const TFloatPoint& Offset, float Radius, bool Relative, Shade&& Draw)
{
    if (!Bitmap || Bitmap->Empty())
        return;
    try {
        TIEBitmap picture;
        EffectToIEBitmap(&picture, Bitmap);
        // EffectToIEBitmap swallows its own errors, so a size that differs is the sign that the
        // copy failed. Going on would replace the picture with an incomplete one.
        if (picture.Width() != Bitmap->Width() || picture.Height() != Bitmap->Height())
            return;
        double ox = Offset.X, oy = Offset.Y, radius = Radius;
        // For a picture of 200 x 100 the smaller side is 100, so a relative offset of 0.05 becomes
        // 5 pixels and a radius of 0.02 becomes 2. The offsets are rounded to whole pixels below,
        // while the radius keeps its fraction.
        if (Relative) {
            const double side = std::min(Bitmap->Width(), Bitmap->Height());
            ox *= side;
            oy *= side;
            radius *= side;
        }
        Draw(picture, float(radius), PlxRound(ox), PlxRound(oy));
        // Copying back also sets the size, so a bitmap that Draw has enlarged makes the caller's
        // bitmap larger too.
        EffectFromIEBitmap(Bitmap, &picture);
    } catch (...) {
        LogSwallowed("WithEffectBitmap");
    }
}

} // namespace

void EffectSoftShadow(TBitmap32* Bitmap, TColor32 Color, const TFloatPoint& Offset, float Radius, float Transparent,
                      bool Relative)
{
    // Turns transparency into a whole percentage of strength: 0.25 gives 75. The product is
    // truncated before the subtraction, so 0.999 still leaves a strength of 1 and it takes a full
    // 1 to reach 0.
    const int intensity = 100 - int(std::trunc(PlxUtils::ClampNumber(0, Transparent, 1) * 100));
    WithEffectBitmap(Bitmap, Offset, Radius, Relative, [&](TIEBitmap& Picture, float R, int X, int Y) {
        // The alpha byte of Color is dropped, which leaves intensity as the one value here that
        // weakens the shadow.
        Picture.AddSoftShadow(R, X, Y, Relative, Color & 0x00FFFFFFu, intensity);
    });
}

void EffectInnerShadow(TBitmap32* Bitmap, TColor32 Color, const TFloatPoint& Offset, float Radius, bool Relative)
{
    WithEffectBitmap(Bitmap, Offset, Radius, Relative, [&](TIEBitmap& Picture, float R, int X, int Y) {
        // There is no strength to pass here, and the alpha of Color is dropped, so a translucent
        // colour shades like the opaque one.
        Picture.AddInnerShadow(R, X, Y, Color & 0x00FFFFFFu);
    });
}

void EffectBleedEdges(TBitmap32* Bitmap, const TRect& Outer, const TRect& Inner)
{
    if (!Bitmap || Bitmap->Empty())
        return;
    const TRect outer = Intersect(Outer, Bitmap->BoundsRect());
    // Cutting Inner to the already cut outer nests both in the bitmap, and the test below makes
    // sure Inner has at least one pixel. The indexing in fill relies on both.
    const TRect inner = Intersect(Inner, outer);
    if (IsEmpty(outer) || IsEmpty(inner))
        return;
    // One row of the result: left of Inner its first pixel, right of it its
    // last, Inner's own columns from the row given.
    auto fill = [&](TColor32* Row, const TColor32* Source) {
        // With outer columns 0..10 and inner columns 3..7, right ends excluded, columns 0 to 2
        // take pixel 3 and columns 7 to 9 take pixel 6.
        std::fill(Row + outer.Left, Row + inner.Left, Source[inner.Left]);
        std::fill(Row + inner.Right, Row + outer.Right, Source[inner.Right - 1]);
        // Rows inside Inner are their own source; their middle is already right, and memcpy must
        // not be given overlapping ranges.
        if (Row != Source)
            std::memcpy(Row + inner.Left, Source + inner.Left, size_t(inner.Width()) * sizeof(TColor32));
    };
    for (int y = inner.Top; y < inner.Bottom; ++y)
        fill(Bitmap->ScanLine(y), Bitmap->ScanLine(y));
    // The pixels read lie inside Inner and keep their values throughout, so these loops do not
    // depend on the sideways pass before them.
    for (int y = outer.Top; y < inner.Top; ++y)
        fill(Bitmap->ScanLine(y), Bitmap->ScanLine(inner.Top));
    for (int y = inner.Bottom; y < outer.Bottom; ++y)
        fill(Bitmap->ScanLine(y), Bitmap->ScanLine(inner.Bottom - 1));
}

void EffectReflectRows(TBitmap32* Bitmap, const TRect& Rect, float Offset, float Depth, float Fade, float Base)
{
    if (!Bitmap || Bitmap->Empty())
        return;
    try {
        const TRect r = Intersect(Rect, Bitmap->BoundsRect());
        if (IsEmpty(r))
            return;
        // The mirror cannot be deeper than the cut rectangle is high, and a depth that rounds to 0
        // or less draws nothing.
        const int n = std::min(r.Height(), PlxRound(Depth));
        if (n <= 0)
            return;
        const int shift = PlxRound(Offset);
        const int base = PlxRound(double(Base) * 255);
        // The rows are read before any is written: a mirror that starts above
        // the picture's last row must not read rows it has already changed.
        std::vector<TColor32> source(size_t(n) * size_t(r.Width()));
        // Rows are stored bottom up, so index k is already the mirrored order.
        for (int k = 0; k < n; ++k)
            std::memcpy(&source[size_t(k) * size_t(r.Width())], Bitmap->ScanLine(r.Bottom - 1 - k) + r.Left,
                        size_t(r.Width()) * sizeof(TColor32));
        for (int k = 0; k < n; ++k) {
            // The sum is taken in 64 bits because Offset has no limit here. A negative offset
            // moves the mirror up over the picture.
            const qint64 target = qint64(r.Bottom) - 1 + shift + k;
            if (target < 0 || target >= Bitmap->Height())
                continue;
            // k x Fade x 255 / n rather than k / n x ...: exact halves stay exact
            // (k = 1 of 5 at Fade 1.5 is 76.5, which rounds to 76).
            const int fade = PlxRound(double(k) * Fade * 255 / n);
            // With n = 4, Fade 1 and Base 0 the last row, k = 3, loses 191, so a Fade of 1 stops
            // short of clearing it. The sum is limited as a 64-bit value, which keeps large inputs
            // from wrapping.
            const int a = std::clamp(qint64(fade) + base, qint64(0), qint64(255));
            const TColor32* from = &source[size_t(k) * size_t(r.Width())];
            TColor32* to = Bitmap->ScanLine(int(target)) + r.Left;
            // The mirror replaces the colour and alpha found in the target row; it is not blended
            // over them.
            for (int x = 0; x < r.Width(); ++x)
                to[x] = SetAlpha(from[x], std::clamp(AlphaComponent(from[x]) - a, 0, 255));
        }
    } catch (...) {
        LogSwallowed("EffectReflectRows");
    }
}

void EffectReflect(TBitmap32* Bitmap, float Offset, float Depth, float Fade, float Base)
{
    if (!Bitmap || Bitmap->Empty())
        return;
    try {
        const int h = Bitmap->Height();
        const double offset = double(Offset) * h, depth = double(Depth) * h;
        const int extra = std::max(0, PlxRound(offset + depth));
        // For a height of 100, Offset 0.1 and Depth 0.4 the extra is 50 rows. The 150 rows are
        // later squeezed into 100, leaving the picture about 67 of them. The height is summed in
        // 64 bits and cut before narrowing.
        TBitmap32 whole(Bitmap->Width(), int(std::min<qint64>(qint64(h) + extra, TBitmap32::MaxSide + 1)));
        for (int y = 0; y < h; ++y)
            std::memcpy(whole.ScanLine(y), Bitmap->ScanLine(y), size_t(Bitmap->Width()) * sizeof(TColor32));
        try {
            EffectReflectRows(&whole, Bitmap->BoundsRect(), float(offset), float(depth), Fade, Base);
        } catch (...) {
            // The picture is still copied back without its mirror.
            LogSwallowed("EffectReflect");
        }
        // The taller bitmap is the source of the stretch below, so it takes over the caller's
        // resampler and draw mode.
        PlxUtils::CopyResampler(&whole, Bitmap);
        PlxUtils::CopyDrawMode(&whole, Bitmap);
        // The old picture is already held in whole, and it must go before the squeezed one is
        // drawn, or it could show through translucent pixels.
        Bitmap->Clear(0);
        Bitmap->Draw(Bitmap->BoundsRect(), whole.BoundsRect(), whole);
    } catch (...) {
        LogSwallowed("EffectReflect");
    }
}

void EffectFrameFill(TBitmap32* Bitmap, const TRect& Inner, const TRect& Widths, int Transparent, TColor32 Color)
{
    if (!Bitmap || Bitmap->Empty())
        return;
    try {
        const TColor32 color = SetAlpha(Color, AlphaOf(Transparent));
        const int outerLeft = Edge(Inner.Left, -qint64(Widths.Left));
        const int outerTop = Edge(Inner.Top, -qint64(Widths.Top));
        const int outerRight = Edge(Inner.Right, Widths.Right);
        const int outerBottom = Edge(Inner.Bottom, Widths.Bottom);
        // FillRectTS cuts each band to the clip rectangle, so bands that lie
        // partly or wholly outside the bitmap touch only what is inside.
        Bitmap->FillRectTS(outerLeft, outerTop, outerRight, Inner.Top, color);
        // The side bands run just from Inner.Top to Inner.Bottom. No pixel is then blended twice,
        // which would show as darker or denser corners with a translucent colour.
        Bitmap->FillRectTS(outerLeft, Inner.Top, Inner.Left, Inner.Bottom, color);
        Bitmap->FillRectTS(Inner.Right, Inner.Top, outerRight, Inner.Bottom, color);
        Bitmap->FillRectTS(outerLeft, Inner.Bottom, outerRight, outerBottom, color);
    } catch (...) {
        LogSwallowed("EffectFrameFill");
    }
}

void EffectInset(TBitmap32* Bitmap, const TFloatRect& Margins, TColor32 Color, int Transparent)
{
    if (!Bitmap || Bitmap->Empty())
        return;
    try {
        const double m = std::min(Bitmap->Width(), Bitmap->Height());
        const int left = PlxRound(m * Margins.Left), top = PlxRound(m * Margins.Top);
        const int right = PlxRound(m * Margins.Right), bottom = PlxRound(m * Margins.Bottom);
        // The copy has to be made before Clear wipes the bitmap it is taken from.
        const TBitmap32 picture = *Bitmap;
        Bitmap->Clear(SetAlpha(Color, AlphaOf(Transparent)));
        // A 200 x 100 picture with margins of 0.1 gets 10 pixels on every side and is drawn into
        // 10,10..190,90. Width and height shrink by different factors, so the proportions change.
        const TRect into{left, top, Edge(Bitmap->Width(), -qint64(right)), Edge(Bitmap->Height(), -qint64(bottom))};
        Bitmap->Draw(into, picture.BoundsRect(), picture);
    } catch (...) {
        LogSwallowed("EffectInset");
    }
}
