/*
 * Turns a short list of colours into a gradient and lays it over a bitmap. MakeRamp spreads the
 * colours over 256 entries, the routine for the style paints them into a small pattern, and Draw
 * turns the pattern if asked and stretches it over the whole buffer. The setters record every
 * change they make in the history. TPlxGradient adds a gradient file: setting its name loads the
 * file, and the values it replaced go into the same change. Two flags steer loading: mReadingFile
 * keeps a file from following a further name, and mKeepOnFailure keeps the present colours when
 * the file can't be loaded.
 */
#include "graphics/PlxGradient.h"

#include "foundation/AppRegistry.h"
#include "graphics/PlxManagerFolder.h"
#include "graphics/PlxPacked.h"
#include "graphics/PlxPaintCommon.h"
#include "graphics/PlxUtils.h"
#include "graphics/PlxXml.h"
#include "platform/Transform32.h"

#include <QBrush>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Names of the history entries. All but Colors are also XML properties; the colours are saved as
// the value of the note itself.
const QString ColorsName = QStringLiteral("Colors");
const QString StyleName = QStringLiteral("Style");
const QString ShiftName = QStringLiteral("Shift");
const QString AngleName = QStringLiteral("Angle");
const QString ReverseName = QStringLiteral("Reverse");
const QString FileNameName = QStringLiteral("FileName");

// The form in which the history keeps colours; FromList turns it back.
QVariantList ToList(const TArrayOfColor32& Colors)
{
    QVariantList list;
    list.reserve(qsizetype(Colors.size()));
    for (TColor32 c : Colors)
        list.append(QVariant::fromValue(quint32(c)));
    return list;
}

TArrayOfColor32 FromList(const QVariantList& List)
{
    TArrayOfColor32 colors;
    colors.reserve(size_t(List.size()));
    // An entry that is no number gives 0 and keeps its place, so the number of colours does not
    // change.
    for (const QVariant& v : List)
        colors.push_back(TColor32(v.toUInt()));
    return colors;
}

// --- the pattern routines ---------------------------------------------------

// Distance from the gap between pixels 180 and 181 of a 362-pixel side.
inline int U(int T)
{
    // Pixels 180 and 181 both give 0, pixels 0 and 361 both give 180, which makes a centred
    // pattern exactly symmetrical.
    return T <= 180 ? 180 - T : T - 181;
}

// The patterns are sized so that the ramp just ends in the corner: sqrt(180² + 180²) is 254.56,
// rounded to 255. Along an axis the distance reaches only 180.
inline int Radial(int Dx, int Dy)
{
    return int(std::nearbyint(std::sqrt(double(Dx) * Dx + double(Dy) * Dy)));
}

// Sizes the pattern and asks At for the ramp index of every pixel. The clamp keeps an index within
// the 256 entries whatever a routine returns.
template <class Index> void Fill(TBitmap32& P, int W, int H, const TPlxGradientRamp& R, Index At)
{
    P.SetSize(W, H);
    for (int y = 0; y < H; ++y) {
        TColor32* line = P.ScanLine(y);
        for (int x = 0; x < W; ++x)
            line[x] = R[size_t(std::clamp(At(x, y), 0, 255))];
    }
}

using PatternRoutine = void (*)(const TPlxGradientRamp& R, TBitmap32& P);

// In the order of TPlxGradientStyle: the table is indexed by the ordinal.
const PatternRoutine Patterns[] = {
    // gsRadialC
    [](const TPlxGradientRamp& R, TBitmap32& P) {
        // The ramp starts in the middle; the middle of each edge is at about 180 and only the
        // corners reach 255.
        Fill(P, 362, 362, R, [](int x, int y) { return Radial(U(x), U(y)); });
    },
    // gsRadialT
    [](const TPlxGradientRamp& R, TBitmap32& P) { Fill(P, 362, 181, R, [](int x, int y) { return Radial(U(x), y); }); },
    // gsRadialB
    [](const TPlxGradientRamp& R, TBitmap32& P) {
        // 180 - y puts distance 0 in the bottom row. The other one-sided radial styles mirror x in
        // the same way.
        Fill(P, 362, 181, R, [](int x, int y) { return Radial(U(x), 180 - y); });
    },
    // gsRadialL
    [](const TPlxGradientRamp& R, TBitmap32& P) { Fill(P, 181, 362, R, [](int x, int y) { return Radial(x, U(y)); }); },
    // gsRadialR
    [](const TPlxGradientRamp& R, TBitmap32& P) {
        Fill(P, 181, 362, R, [](int x, int y) { return Radial(180 - x, U(y)); });
    },
    // gsRadialTL
    [](const TPlxGradientRamp& R, TBitmap32& P) { Fill(P, 181, 181, R, [](int x, int y) { return Radial(x, y); }); },
    // gsRadialTR
    [](const TPlxGradientRamp& R, TBitmap32& P) {
        Fill(P, 181, 181, R, [](int x, int y) { return Radial(180 - x, y); });
    },
    // gsRadialBL
    [](const TPlxGradientRamp& R, TBitmap32& P) {
        Fill(P, 181, 181, R, [](int x, int y) { return Radial(x, 180 - y); });
    },
    // gsRadialBR
    [](const TPlxGradientRamp& R, TBitmap32& P) {
        Fill(P, 181, 181, R, [](int x, int y) { return Radial(180 - x, 180 - y); });
    },
    // gsLinearH
    [](const TPlxGradientRamp& R, TBitmap32& P) { Fill(P, 256, 1, R, [](int x, int) { return x; }); },
    // gsLinearV
    [](const TPlxGradientRamp& R, TBitmap32& P) { Fill(P, 1, 256, R, [](int, int y) { return y; }); },
    // gsReflectedH
    [](const TPlxGradientRamp& R, TBitmap32& P) {
        // The ramp starts at the two middle rows, 255 and 256, and ends at the top and bottom
        // edges. Despite the H in the style name the colours change from row to row.
        Fill(P, 1, 512, R, [](int, int y) { return y < 256 ? 255 - y : y - 256; });
    },
    // gsReflectedV
    [](const TPlxGradientRamp& R, TBitmap32& P) {
        Fill(P, 512, 1, R, [](int x, int) { return x < 256 ? 255 - x : x - 256; });
    },
    // gsDiagonalLF
    [](const TPlxGradientRamp& R, TBitmap32& P) { Fill(P, 128, 129, R, [](int x, int y) { return x + y; }); },
    // gsDiagonalLB
    [](const TPlxGradientRamp& R, TBitmap32& P) { Fill(P, 128, 129, R, [](int x, int y) { return y - x + 127; }); },
    // gsDiagonalRF
    [](const TPlxGradientRamp& R, TBitmap32& P) {
        // The ramp starts on the diagonal from top right to bottom left, where x + y is 255, and
        // ends in the two other corners.
        Fill(P, 256, 256, R, [](int x, int y) { return std::abs(x + y - 255); });
    },
    // gsDiagonalRB
    [](const TPlxGradientRamp& R, TBitmap32& P) { Fill(P, 256, 256, R, [](int x, int y) { return std::abs(x - y); }); },
    // gsArrowL
    [](const TPlxGradientRamp& R, TBitmap32& P) {
        // Both halves give 128 - x where they meet, at rows 127 and 128, so there is no seam. The
        // ramp starts in the middle of the right edge and ends in the two left corners.
        Fill(P, 129, 256, R, [](int x, int y) { return y < 128 ? 255 - x - y : y - x; });
    },
    // gsArrowR
    [](const TPlxGradientRamp& R, TBitmap32& P) {
        // Mirrors gsArrowL: the rows 127 and 128 both give x, so the ramp starts in the middle of
        // the left edge.
        Fill(P, 129, 256, R, [](int x, int y) { return y < 128 ? x - y + 127 : x + y - 128; });
    },
    // gsArrowU
    [](const TPlxGradientRamp& R, TBitmap32& P) {
        // The columns 127 and 128 both give 128 - y, so the ramp starts in the middle of the
        // bottom edge and ends in the two upper corners.
        Fill(P, 256, 129, R, [](int x, int y) { return x < 128 ? 255 - x - y : x - y; });
    },
    // gsArrowD
    [](const TPlxGradientRamp& R, TBitmap32& P) {
        // The columns 127 and 128 both give y, so the ramp starts in the middle of the top edge.
        Fill(P, 256, 129, R, [](int x, int y) { return x < 128 ? y - x + 127 : x + y - 128; });
    },
    // gsDiamond
    [](const TPlxGradientRamp& R, TBitmap32& P) {
        // One formula for each quarter. The four centre pixels all give 1, the four corners 255,
        // and ramp entry 0 is not used.
        Fill(P, 256, 256, R, [](int x, int y) {
            if (y < 128)
                return x < 128 ? 255 - x - y : x - y;
            return x < 128 ? y - x : x + y - 255;
        });
    },
    // gsButterfly
    [](const TPlxGradientRamp& R, TBitmap32& P) {
        // The quarters meet at about 128 in the centre, and the corners have about that value too.
        // The ramp starts in the middle of the left and right edges and ends in the middle of the
        // top and bottom ones.
        Fill(P, 256, 256, R, [](int x, int y) {
            if (y < 128)
                return x < 128 ? x - y + 128 : 383 - x - y;
            return x < 128 ? x + y - 128 : y - x + 128;
        });
    },
};
// Checks the number of routines but not their order. A new style needs its routine at the position
// of its ordinal.
static_assert(std::size(Patterns) == size_t(gsLast) + 1, "one pattern routine per style");

} // namespace

// --- TPlxGradientData -------------------------------------------------------

void TPlxGradientData::Construct()
{
    TPlxObject6::Construct();
    mColors.clear();
    mStyle = gsLinearH;
    mShift = 1;
    mAngle = 0;
    mReverse = false;
}

void TPlxGradientData::SetColors(const TArrayOfColor32& Value)
{
    // There is no test for equality here: setting the same list again is still recorded as a
    // change.
    ChangeColors(Value, mColors);
}

void TPlxGradientData::SetStyle(TPlxGradientStyle Value)
{
    // A style outside the table is ignored and the present one stays, whereas loading and drawing
    // fall back on gsLinearH.
    if (Value != mStyle && Value >= 0 && Value <= gsLast)
        ChangeStyle(Value, mStyle);
}

void TPlxGradientData::SetShift(float Value)
{
    if (Value != mShift)
        ChangeShift(Value, mShift);
}

void TPlxGradientData::SetAngle(float Value)
{
    if (Value != mAngle)
        ChangeAngle(Value, mAngle);
}

void TPlxGradientData::SetReverse(bool Value)
{
    if (Value != mReverse)
        ChangeReverse(Value, mReverse);
}

void TPlxGradientData::ChangeColors(const TArrayOfColor32& NewValue, const TArrayOfColor32& OldValue)
{
    const TArrayOfColor32 colors = NewValue; // NewValue may be the field itself
    Bracket(2, [&] {
        // OldValue refers to mColors when the call comes from SetColors, so it must be recorded
        // before the field is overwritten.
        RecordChange(ColorsName, ToList(colors), ToList(OldValue));
        mColors = colors;
    });
}

void TPlxGradientData::ChangeStyle(TPlxGradientStyle NewValue, TPlxGradientStyle OldValue)
{
    Bracket(2, [&] {
        // Recorded as qint32, since HistoryApply reads the style back as an ordinal and checks it.
        RecordChange(StyleName, qint32(NewValue), qint32(OldValue));
        mStyle = NewValue;
    });
}

void TPlxGradientData::ChangeShift(float NewValue, float OldValue)
{
    ChangeValue(ShiftName, mShift, NewValue, OldValue);
}

void TPlxGradientData::ChangeAngle(float NewValue, float OldValue)
{
    ChangeValue(AngleName, mAngle, NewValue, OldValue);
}

void TPlxGradientData::ChangeReverse(bool NewValue, bool OldValue)
{
    ChangeValue(ReverseName, mReverse, NewValue, OldValue);
}

void TPlxGradientData::Empty()
{
    Bracket(2, [&] {
        // The setters each record their own entry; joined in one change, a single undo brings back
        // the whole gradient.
        PlxInOneChange(*this, [&](bool) {
            SetColors({});
            SetStyle(gsLinearH);
            SetShift(1);
            SetAngle(0);
            SetReverse(false);
        });
    });
}

int TPlxGradientData::AddColor()
{
    // Works on the list directly, without bracket or history entry, as do the other AddColor and
    // RemoveColor; use SetColors for an undoable change. The new colour is 0, with an alpha of 0,
    // and its index is returned.
    mColors.push_back(0);
    return int(mColors.size()) - 1;
}

int TPlxGradientData::AddColor(quint8 R, quint8 G, quint8 B)
{
    mColors.push_back(Color32(R, G, B));
    return int(mColors.size()) - 1;
}

void TPlxGradientData::RemoveColor(int Id)
{
    // An index outside the list is ignored. After a removal the later colours move down by one.
    if (Id < 0 || Id >= int(mColors.size()))
        return;
    mColors.erase(mColors.begin() + Id);
}

TPlxGradientRamp TPlxGradientData::MakeRamp(const TArrayOfColor32& Colors, float Shift, bool Reverse)
{
    TPlxGradientRamp ramp{};
    // With fewer than two colours there is nothing to blend, and all 256 entries stay 0.
    if (Colors.size() < 2)
        return ramp;
    TArrayOfColor32 colors = Colors;
    if (Reverse)
        std::reverse(colors.begin(), colors.end());
    const int n = int(colors.size());
    for (int i = 0; i < 256; ++i) {
        // Shift scales how fast the ramp runs through the colours. With 1, entry 255 stands at
        // 0.996, just short of the last colour; with 2, the last colour is reached at entry 128
        // and fills the rest; with 0.5, only the first half of the way is covered. Zero or less
        // gives the first colour throughout.
        const float p = float(i) / 256 * Shift;
        // NaN counts as the start.
        if (!(p > 0)) {
            ramp[size_t(i)] = colors.front();
            continue;
        }
        if (p >= 1) {
            ramp[size_t(i)] = colors.back();
            continue;
        }
        const float a = p * float(n - 1);
        // Three colours with Shift 1: entry 192 has p 0.75 and a 1.5, so k is 1 and t 0.5, halfway
        // between the second and third colour. The limit of n - 2 matters when p is just below 1
        // and the product rounds up to n - 1, as k + 1 would then lie past the last colour.
        const int k = std::min(int(a), n - 2);
        const double t = double(a) - k;
        const TColor32 c0 = colors[size_t(k)], c1 = colors[size_t(k) + 1];
        // Between equal channels the value stays exact.
        auto mix = [&](int Shift8) {
            // The fraction is cut off, not rounded: halfway from 0 to 255 gives 127.
            const int v0 = int((c0 >> Shift8) & 0xFF), v1 = int((c1 >> Shift8) & 0xFF);
            return TColor32(std::clamp(int(std::trunc(v0 + t * (v1 - v0))), 0, 255)) << Shift8;
        };
        // Alpha is blended like the colour channels, so a ramp can fade from opaque to
        // transparent.
        ramp[size_t(i)] = mix(24) | mix(16) | mix(8) | mix(0);
    }
    return ramp;
}

void TPlxGradientData::DrawPattern(TPlxGradientStyle Style, const TPlxGradientRamp& Ramp, TBitmap32& Pattern)
{
    // An ordinal outside the table is drawn as gsLinearH.
    Patterns[size_t(PlxOrdinal(qint32(Style), gsLast, gsLinearH))](Ramp, Pattern);
}

void TPlxGradientData::Draw(TBitmap32* Buffer)
{
    if (!Buffer || Buffer->Empty() || mColors.size() < 2)
        return;
    try {
        const TPlxGradientRamp ramp = MakeRamp(mColors, mShift, mReverse);
        TBitmap32 pattern;
        TResampler wrapping = Buffer->Resampler();
        wrapping.PixelAccessMode = pamWrap;
        pattern.SetResampler(wrapping);
        DrawPattern(mStyle, ramp, pattern);
        // Laid over the buffer by the colours' alpha, so a ground painted
        // first shows through transparent colours.
        pattern.SetDrawMode(dmBlend);
        pattern.SetCombineMode(Buffer->CombineMode());
        // An angle that is infinite or not a number is drawn as no turn at all.
        const float angle = std::isfinite(mAngle) ? mAngle : 0.0f;
        if (angle == 0) {
            // Without a turn there are no corners to fill, so the buffer's own resampler replaces
            // the wrapping one for the stretch.
            pattern.SetResampler(Buffer->Resampler());
            Buffer->Draw(Buffer->BoundsRect(), pattern.BoundsRect(), pattern);
            return;
        }
        // The pattern turned about its centre into the bounds it then covers;
        // the corners outside it repeat the pattern.
        TAffineTransformation turn;
        // The bounds are computed from SrcRect, so it has to be set first. Turning the 256 x 1
        // pattern of gsLinearH by 90 degrees gives bounds 1 wide and 256 high, which the later
        // Translate moves to the origin of the new bitmap.
        turn.SrcRect = {0, 0, float(pattern.Width()), float(pattern.Height())};
        turn.Rotate(pattern.Width() / 2.0, pattern.Height() / 2.0, angle);
        const TFloatRect bounds = turn.GetTransformedBounds();
        turn.Translate(-bounds.Left, -bounds.Top);
        // At least one pixel each way, as narrow bounds could round to 0.
        TBitmap32 turned(std::max(1, PlxRound(bounds.Width())), std::max(1, PlxRound(bounds.Height())));
        turned.SetResampler(Buffer->Resampler());
        turned.SetDrawMode(dmBlend);
        turned.SetCombineMode(Buffer->CombineMode());
        {
            // The block ends the painter before turned is drawn. The target image has to share the
            // pixels of turned, otherwise the painted result would not reach the final Draw.
            const QImage texture = pattern.ToImage();
            QImage target = turned.AsImage();
            QPainter painter(&target);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Copies the pattern's pixels together with their alpha. Blending with the ground
            // happens once, in the final Draw.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            // A texture brush repeats its image beyond the edges, and this is what fills the
            // corners the turned pattern leaves open.
            QBrush brush(texture);
            brush.setTransform(turn.Matrix());
            painter.fillRect(target.rect(), brush);
        }
        Buffer->Draw(Buffer->BoundsRect(), turned.BoundsRect(), turned);
    } catch (...) {
        // A failure while drawing ends here and does not reach the caller; the buffer may then
        // lack the gradient.
        LogSwallowed("TPlxGradientData.Draw");
    }
}

void TPlxGradientData::AfterUpdate()
{
    // The setters do not ask for a repaint themselves; the owner gets the request from here.
    PlxRepaintOwner(UpdateLevel(), Owner());
    TPlxObject6::AfterUpdate();
}

void TPlxGradientData::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxObject6::AssignProps(From, Target);
    // The values are copied without history entries, and Target plays no part at this level. A
    // From that is no gradient leaves them unchanged.
    if (auto* from = dynamic_cast<TPlxGradientData*>(From)) {
        mColors = from->mColors;
        mStyle = from->mStyle;
        mShift = from->mShift;
        mAngle = from->mAngle;
        mReverse = from->mReverse;
    }
}

void TPlxGradientData::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note)) {
        QVariantList colors;
        // The colours are replaced only if the note holds an entry for them, so undoing a change
        // of angle leaves them alone.
        if (ReadHistory(Note, Action, ColorsName, colors))
            mColors = FromList(colors);
        PlxReadOrdinal(*this, Note, Action, StyleName, mStyle, gsLast);
        ReadHistory(Note, Action, ShiftName, mShift);
        ReadHistory(Note, Action, AngleName, mAngle);
        ReadHistory(Note, Action, ReverseName, mReverse);
    }
    TPlxObject6::HistoryApply(Action, Note);
}

// Every colour is followed by a semicolon, the last one too; TextToColors skips the empty piece
// this leaves.
QString TPlxGradientData::ColorsToText(const TArrayOfColor32& Colors)
{
    QString text;
    text.reserve(qsizetype(Colors.size()) * 10);
    for (TColor32 c : Colors)
        text += PlxXml::ColorToStr(c) + u';';
    return text;
}

TArrayOfColor32 TPlxGradientData::TextToColors(const QString& Text)
{
    TArrayOfColor32 colors;
    for (const QStringView piece : QStringView(Text).split(u';')) {
        const QString trimmed = piece.trimmed().toString();
        qint32 value = 0;
        // Pieces that are empty or no number are left out, so the list can come back shorter. The
        // value is read as signed, and the cast keeps its bits: -1 becomes FFFFFFFF.
        if (!trimmed.isEmpty() && PlxXml::TryStrToInt(trimmed, value))
            colors.push_back(TColor32(quint32(value)));
    }
    return colors;
}

void TPlxGradientData::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxObject6::LoadNoteProp(Note, Pack);
    mStyle = PlxOrdinal(Note->GetProperty(StyleName, qint32(gsLinearH)), gsLast, gsLinearH);
    mShift = Note->GetProperty(ShiftName, 1.0f);
    mAngle = Note->GetProperty(AngleName, 0.0f);
    mReverse = Note->GetProperty(ReverseName, false);
    // The colours replace the present list even when the note's value is empty.
    mColors = TextToColors(Note->Value());
}

void TPlxGradientData::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxObject6::SaveNoteProp(Note, Pack);
    Note->SetProperty(StyleName, qint32(mStyle), qint32(gsLinearH));
    Note->SetProperty(ShiftName, mShift, 1.0f);
    Note->SetProperty(AngleName, mAngle, 0.0f);
    Note->SetProperty(ReverseName, mReverse, false);
    Note->SetValue(ColorsToText(mColors));
}

// --- TPlxGradient -----------------------------------------------------------

void TPlxGradient::Construct()
{
    TPlxGradientData::Construct();
    mFileName.clear();
    mReadingFile = false;
    mKeepOnFailure = false;
}

void TPlxGradient::SetFileName(const QString& Value)
{
    // A value in which ExtractNameOnly finds no name is treated as an empty name.
    const QString name = PlxUtils::ExtractNameOnly(Value).isEmpty() ? QString() : Value;
    // Setting the present name again does nothing, so it does not read the file anew.
    if (name != mFileName)
        ChangeFileName(name, mFileName);
}

void TPlxGradient::ChangeFileName(const QString& NewValue, const QString& OldValue)
{
    // OldValue refers to mFileName when SetFileName calls, and that field is overwritten below;
    // hence the copies.
    const QString name = NewValue, old = OldValue;
    Bracket(2, [&] {
        // The name and what its file brings are one change.
        PlxInOneChange(*this, [&](bool Recording) {
            RecordChange(FileNameName, name, old);
            // Taken before LoadReferenced, which overwrites these values with those of the file or
            // empties them.
            const TArrayOfColor32 colors = Colors();
            const TPlxGradientStyle style = Style();
            const float shift = Shift(), angle = Angle();
            const bool reverse = Reverse();
            // Must be set before loading, since LoadReferenced passes an empty name and Load then
            // takes mFileName.
            mFileName = name;
            LoadReferenced();
            // What the file replaced is part of the change, so that undoing
            // it brings back the gradient as it was, not an empty one.
            if (Recording) {
                // Recorded only now because the new values are known only after the load.
                // LoadReferenced keeps the history off, so these entries do not double any made
                // while loading.
                RecordChange(ColorsName, ToList(Colors()), ToList(colors));
                RecordChange(StyleName, qint32(Style()), qint32(style));
                RecordChange(ShiftName, Shift(), shift);
                RecordChange(AngleName, Angle(), angle);
                RecordChange(ReverseName, Reverse(), reverse);
            }
        });
    });
}

bool TPlxGradient::LoadReferenced()
{
    TPlxHistory* history = History();
    // A history that was already off is left untouched. One that was on is switched back on even
    // after a failed load, as the exception is caught in between.
    const bool wasOn = history && history->Enable();
    if (wasOn)
        history->SetEnable(false);
    bool loaded = false;
    try {
        loaded = Load(QString(), nullptr);
    } catch (...) {
        LogSwallowed("TPlxGradient.LoadReferenced");
    }
    if (wasOn)
        history->SetEnable(true);
    return loaded;
}

bool TPlxGradient::Load(const QString& FileName, TPlxPacked* Pack)
{
    // An empty FileName stands for the gradient's own file.
    const QString name = FileName.isEmpty() ? mFileName : FileName;
    bool loaded = false;
    // The former value is kept and put back, so that a load inside another load does not clear the
    // flag too early.
    const bool reading = mReadingFile;
    mReadingFile = true;
    try {
        loaded = !name.isEmpty() && TPlxGradientData::Load(name, Pack);
    } catch (...) {
        LogSwallowed("TPlxGradient.Load");
        loaded = false;
    }
    mReadingFile = reading;
    // An empty name counts as a failed load too: clearing the file name empties the gradient,
    // unless mKeepOnFailure is set.
    if (!loaded && !mKeepOnFailure) {
        try {
            Empty();
        } catch (...) {
            LogSwallowed("TPlxGradient.Load");
        }
    }
    return loaded;
}

bool TPlxGradient::Save(const QString& FileName, TPlxPacked* Pack)
{
    const QString name = FileName.isEmpty() ? mFileName : FileName;
    // Without any name nothing is written and the result is false.
    return !name.isEmpty() && TPlxGradientData::Save(name, Pack);
}

void TPlxGradient::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxGradientData::AssignProps(From, Target);
    // Just the name is taken over and the file is not read, as the base class has already copied
    // the values.
    if (auto* from = dynamic_cast<TPlxGradient*>(From))
        mFileName = from->mFileName;
}

void TPlxGradient::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note)) {
        QString name;
        // SetFileName reads the file, or empties the gradient if that fails. The base class must
        // come afterwards, so that the recorded colours and settings replace what this load
        // brought.
        if (ReadHistory(Note, Action, FileNameName, name))
            SetFileName(name);
    }
    TPlxGradientData::HistoryApply(Action, Note);
}

void TPlxGradient::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    // The note's own colours are read first; they are what remains if the file named below can't
    // be loaded.
    TPlxGradientData::LoadNoteProp(Note, Pack);
    // A gradient file's own name is not followed: A naming B naming A would
    // never end.
    if (mReadingFile)
        return;
    const QString stored = Note->GetProperty(FileNameName, QString());
    if (stored.isEmpty()) {
        // Cleared directly, since SetFileName would go through Load and empty the colours just
        // read from the note.
        mFileName.clear();
        return;
    }
    // A name that came out of a template is resolved only inside the
    // resource folders.
    constexpr TPlxManagerFolderFlag sets = fmffBase | fmffTemp;
    const QString path =
        Pack ? ManagerFolder().PathCollapseInside(stored, sets) : ManagerFolder().PathCollapse(stored, sets);
    // The document's own colours stay when the file is missing: a template
    // shipped without its gradient file keeps its gradient.
    const bool keep = mKeepOnFailure;
    mKeepOnFailure = true;
    try {
        // On success the file's values replace those from the note. If path equals the present
        // name, no load takes place and the note's values stand.
        SetFileName(path);
    } catch (...) {
        // The flag must be put back on this way out as well, or a later failed load would wrongly
        // keep the old colours.
        mKeepOnFailure = keep;
        throw;
    }
    mKeepOnFailure = keep;
}

void TPlxGradient::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGradientData::SaveNoteProp(Note, Pack);
    QString stored;
    // With a pack, the pack decides under which name the file is stored. Otherwise PathExpand is
    // the counterpart of the PathCollapse used on loading.
    if (!mFileName.isEmpty())
        stored = Pack ? Pack->StoredFileName(mFileName) : ManagerFolder().PathExpand(mFileName, fmffBase);
    Note->SetProperty(FileNameName, stored, QString());
}
