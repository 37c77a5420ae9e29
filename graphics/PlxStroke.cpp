/*
 * Cuts contours into dashes and draws them as lines, and keeps the width and dash settings with
 * their history and document form. A setter limits its value, compares it with the stored one and
 * passes a real change to its Change method, which records and stores it. DrawPolygon reads the
 * fields and borrows the paint from the fill it derives from. Loading, copying and undo write the
 * fields directly and bypass the setters, so loading has to apply the limits itself. mWidth is in
 * document units throughout.
 */
#include "graphics/PlxStroke.h"

#include "foundation/AppRegistry.h"
#include "graphics/PlxPaintCommon.h"
#include "graphics/PlxUtils.h"
#include "graphics/PlxXml.h"
#include "platform/Line32.h"

#include <cmath>

namespace {

// These names key both the history records and the document properties, so changing one would cut
// existing documents off from that value.
const QString WidthName = QStringLiteral("Width");
const QString StyleName = QStringLiteral("Style");
const QString DashStyleName = QStringLiteral("DashStyle");
const QString DashLengthName = QStringLiteral("DashLength");

// Multiples of the line width: at width 2 the dashes are 8 long and the gaps 3.
constexpr TFloatPoint DashLengthDefault{4, 1.5f};

TFloatPoint LimitDashLength(const TFloatPoint& Value)
{
    // Each coordinate is held on its own, so (0, 9) becomes (0.1, 5). The lower bound keeps both
    // lengths above 0, as MakeDashes requires.
    return PlxUtils::ClampNumberPoint(Value, 0.1f, 5);
}

} // namespace

// --- MakeDashes -------------------------------------------------------------

void MakeDashes(const TArrayOfFixedPoint& Points, const TFloatPoint& Pattern, bool Closed, TPlxDashes& Dashes)
{
    Dashes.clear();
    const float dash = Pattern.X, gap = Pattern.Y;
    // The negated comparisons also catch NaN. A length of 0 must not get through, because the loop
    // below would then never reach its return.
    if (Points.empty() || !(dash > 0) || !(gap > 0))
        return;
    try {
        auto fixed = [](float X, float Y) { return FixedPoint(X, Y); };
        // The pattern begins with a dash, so the first one opens on the contour's first point.
        Dashes.push_back({Points.front()});
        bool drawing = true;
        // The distance since the last boundary. It is carried from segment to segment, which lets
        // a dash or a gap continue round a corner.
        float acc = 0;
        // Dash 4 and gap 1.5 on a segment from 0 to 10: acc is 10, so boundaries fall at 4, 5.5
        // and 9.5. That gives the dashes 0..4 and 5.5..9.5, then an empty one, and 0.5 of the next
        // gap is carried over.
        auto segment = [&](const TFixedPoint& From, const TFixedPoint& To) {
            TFloatPoint p1 = FloatPoint(From);
            const TFloatPoint p2 = FloatPoint(To);
            const float dx = p2.X - p1.X, dy = p2.Y - p1.Y;
            float length = std::sqrt(dx * dx + dy * dy);
            acc += length;
            // P1 moves by T toward P2; a boundary on the segment's end lands
            // on it exactly.
            auto advance = [&](float T) {
                // The second test also keeps a segment of length 0 from being divided by.
                if (T >= length || !(length > 0)) {
                    p1 = p2;
                } else {
                    const float c = T / length;
                    p1 = {c * p2.X + (1 - c) * p1.X, c * p2.Y + (1 - c) * p1.Y};
                }
                // From here on length is what remains between the moved p1 and p2.
                length -= T;
            };
            for (;;) {
                const float limit = drawing ? dash : gap;
                if (acc < limit) {
                    // A dash runs on to the segment's end (over a corner).
                    if (drawing)
                        Dashes.back().push_back(fixed(p2.X, p2.Y));
                    return;
                }
                // d is how far the segment runs on past the boundary, so length - d is the way
                // from p1 to the boundary.
                const float d = acc - limit;
                advance(length - d);
                acc = d;
                // The boundary ends a dash, or starts the one a gap opened.
                Dashes.back().push_back(fixed(p1.X, p1.Y));
                // The new dash stays empty through the gap; the boundary that ends the gap gives
                // it its first point.
                if (drawing)
                    Dashes.emplace_back();
                drawing = !drawing;
            }
        };
        for (size_t i = 1; i < Points.size(); ++i)
            segment(Points[i - 1], Points[i]);
        if (Closed)
            segment(Points.back(), Points.front());
    } catch (...) {
        // After a failure the caller gets no dashes at all rather than a part of them.
        LogSwallowed("MakeDashes");
        Dashes.clear();
    }
}

// --- TPlxStrokePolygon ------------------------------------------------------

void TPlxStrokePolygon::Construct()
{
    TPlxFill::Construct();
    mWidth = 1;
    mStyle = ss_Solid;
    mDashStyle = sds_Rounded;
    mDashLength = DashLengthDefault;
    // Comes after the fill's own Construct, so a new stroke is off whatever the fill has set, and
    // draws nothing until it is enabled.
    SetEnable(false);
}

void TPlxStrokePolygon::SetWidth(float Value)
{
    // The limits apply in design units, the comparison in document units, so the value must be
    // converted in between.
    const float stored = DesignToOrig(PlxUtils::ClampNumber(1, Value, 10000));
    if (stored != mWidth)
        ChangeWidth(stored, mWidth);
}

void TPlxStrokePolygon::SetStyle(TPlxStrokeStyle Value)
{
    // A value outside the enum is ignored, not moved to the nearest valid one.
    if (Value != mStyle && Value >= ss_Solid && Value <= ss_Dash)
        ChangeStyle(Value, mStyle);
}

void TPlxStrokePolygon::SetDashStyle(TPlxStrokeDashStyle Value)
{
    if (Value != mDashStyle && Value >= sds_Butt && Value <= sds_Rounded)
        ChangeDashStyle(Value, mDashStyle);
}

void TPlxStrokePolygon::SetDashLength(const TFloatPoint& Value)
{
    const TFloatPoint limited = LimitDashLength(Value);
    // Compares the limited value: asking for 9 while 5 is stored records no change.
    if (!(limited == mDashLength))
        ChangeDashLength(limited, mDashLength);
}

void TPlxStrokePolygon::ChangeWidth(float NewValue, float OldValue)
{
    ChangeValue(WidthName, mWidth, NewValue, OldValue);
}

void TPlxStrokePolygon::ChangeStyle(TPlxStrokeStyle NewValue, TPlxStrokeStyle OldValue)
{
    Bracket(2, [&] {
        // The enum is recorded as a qint32, and HistoryApply reads it back with a check of its
        // range.
        RecordChange(StyleName, qint32(NewValue), qint32(OldValue));
        mStyle = NewValue;
    });
}

void TPlxStrokePolygon::ChangeDashStyle(TPlxStrokeDashStyle NewValue, TPlxStrokeDashStyle OldValue)
{
    Bracket(2, [&] {
        RecordChange(DashStyleName, qint32(NewValue), qint32(OldValue));
        mDashStyle = NewValue;
    });
}

void TPlxStrokePolygon::ChangeDashLength(const TFloatPoint& NewValue, const TFloatPoint& OldValue)
{
    ChangeValue(DashLengthName, mDashLength, NewValue, OldValue);
}

void TPlxStrokePolygon::DrawPolygon(TBitmap32* Buffer, TPolygon32& Polygon)
{
    if (!Enable())
        return;
    // Joins follow the dash style for solid lines too; ends only for dashes.
    static constexpr TJoinStyle Joins[] = {jsMitered, jsBevelled, jsRounded};
    // Both arrays are indexed by the dash style and must keep the order of its enum: sds_Squared
    // is 1 and picks jsBevelled and esSquared.
    static constexpr TEndStyle Ends[] = {esButt, esSquared, esRounded};
    // The style is used as an index, so a value out of range falls back to sds_Rounded, the last
    // entry.
    const int style = PlxOrdinal(qint32(mDashStyle), sds_Rounded, sds_Rounded);
    TLine32 line;
    line.JoinStyle = Joins[style];
    line.EndStyle = Polygon.Closed ? esClosed : esButt;
    // A dash is an open piece even when the polygon is closed, so its end style replaces esClosed.
    if (mStyle == ss_Dash)
        line.EndStyle = Ends[style];
    // A width of 10 with the default lengths gives dashes of 40 and gaps of 15.
    const TFloatPoint pattern{mWidth * mDashLength.X, mWidth * mDashLength.Y};
    WithFiller(Buffer, [&](const TCustomPolygonFiller& Filler) {
        // One list serves all contours, since MakeDashes empties it before filling it.
        TPlxDashes dashes;
        for (const TArrayOfFixedPoint& contour : Polygon.Points()) {
            if (mStyle != ss_Dash) {
                line.SetPoints(contour);
                line.Draw(*Buffer, mWidth, Filler);
                continue;
            }
            MakeDashes(contour, pattern, Polygon.Closed, dashes);
            for (const TArrayOfFixedPoint& dash : dashes) {
                line.SetPoints(dash);
                line.Draw(*Buffer, mWidth, Filler);
            }
        }
    });
}

void TPlxStrokePolygon::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxFill::AssignProps(From, Target);
    // When a Target of another class is given, just the part common to fills is copied by the call
    // above.
    if (auto* from = dynamic_cast<TPlxStrokePolygon*>(From);
        from && (!Target || dynamic_cast<TPlxStrokePolygon*>(Target))) {
        mWidth = from->mWidth;
        mStyle = from->mStyle;
        mDashStyle = from->mDashStyle;
        mDashLength = from->mDashLength;
    }
}

void TPlxStrokePolygon::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note)) {
        // The width and the dash length were limited before they were recorded, so they are read
        // back as they are; the two enums are checked.
        ReadHistory(Note, Action, WidthName, mWidth);
        PlxReadOrdinal(*this, Note, Action, StyleName, mStyle, ss_Dash);
        PlxReadOrdinal(*this, Note, Action, DashStyleName, mDashStyle, sds_Rounded);
        ReadHistory(Note, Action, DashLengthName, mDashLength);
    }
    TPlxFill::HistoryApply(Action, Note);
}

void TPlxStrokePolygon::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxFill::LoadNoteProp(Note, Pack);
    // The stored width, held within what the writer allows (1..10000 design
    // units) without converting a value that is already inside.
    const float width = Note->GetProperty(WidthName, 1.0f);
    mWidth = PlxUtils::ClampNumber(DesignToOrig(1), width, DesignToOrig(10000));
    // An unknown style loads as solid, an unknown dash style as rounded.
    mStyle = PlxOrdinal(Note->GetProperty(StyleName, qint32(ss_Solid)), ss_Dash, ss_Solid);
    mDashStyle = PlxOrdinal(Note->GetProperty(DashStyleName, qint32(sds_Rounded)), sds_Rounded, sds_Rounded);
    mDashLength = LimitDashLength(Note->GetProperty(DashLengthName, DashLengthDefault));
}

void TPlxStrokePolygon::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxFill::SaveNoteProp(Note, Pack);
    // The last argument is the default LoadNoteProp assumes for a missing property; the two must
    // stay equal.
    Note->SetProperty(WidthName, mWidth, 1.0f);
    Note->SetProperty(StyleName, qint32(mStyle), qint32(ss_Solid));
    Note->SetProperty(DashStyleName, qint32(mDashStyle), qint32(sds_Rounded));
    Note->SetProperty(DashLengthName, mDashLength, DashLengthDefault);
}
