#pragma once

// Multi-colour gradients: a list of colours, one of 23 pattern styles, a
// stretch factor (Shift), an angle and a reverse flag. Drawing builds a
// 256-step colour ramp, lets the style's pattern routine fill a small pattern
// (at most 512 pixels a side) from the ramp, turns it by the angle and
// stretches it over the target in one resampled draw, so a full-page gradient
// costs one small pattern and one blit.
//
// TPlxGradient may keep its gradient in a file of its own ("FileName"); the
// file's content then replaces the values the document carries.

#include "graphics/PlxObjectEx.h"
#include "platform/Bitmap32.h"

#include <array>
#include <vector>

enum TPlxGradientStyle : int {
    gsRadialC,
    gsRadialT,
    gsRadialB,
    gsRadialL,
    gsRadialR,
    gsRadialTL,
    gsRadialTR,
    gsRadialBL,
    gsRadialBR,
    gsLinearH,
    gsLinearV,
    gsReflectedH,
    gsReflectedV,
    gsDiagonalLF,
    gsDiagonalLB,
    gsDiagonalRF,
    gsDiagonalRB,
    gsArrowL,
    gsArrowR,
    gsArrowU,
    gsArrowD,
    gsDiamond,
    gsButterfly,
};
constexpr TPlxGradientStyle gsLast = gsButterfly;

using TArrayOfColor32 = std::vector<TColor32>;
using TPlxGradientRamp = std::array<TColor32, 256>;

class TPlxGradientData : public TPlxObject6 {
    PLX_OBJECT(TPlxGradientData)

public:
    const TArrayOfColor32& Colors() const { return mColors; }
    // Always recorded, even when the list is the same.
    void SetColors(const TArrayOfColor32& Value);
    TPlxGradientStyle Style() const { return mStyle; }
    // A style outside the enumeration is refused.
    void SetStyle(TPlxGradientStyle Value);
    // Above 1 the ramp reaches the last colour early and holds it; below 1
    // it uses only the first part of the list.
    float Shift() const { return mShift; }
    void SetShift(float Value);
    // Degrees.
    float Angle() const { return mAngle; }
    void SetAngle(float Value);
    bool Reverse() const { return mReverse; }
    void SetReverse(bool Value);

    // Back to no colours and the default style, in one history change.
    void Empty();
    // Append transparent black, or the opaque colour (R, G, B); the index of
    // the new colour. No history.
    int AddColor();
    int AddColor(quint8 R, quint8 G, quint8 B);
    // Drops the colour at Id; an Id outside the list does nothing. No
    // history.
    void RemoveColor(int Id);

    // Paints the gradient over the whole buffer, laid over what is there by
    // the colours' alpha. Nothing for fewer than two colours; never raises.
    void Draw(TBitmap32* Buffer);

    // The ramp: step i at i / 256 x Shift of the way along Colors, each
    // channel truncated. Fewer than two colours give an empty ramp.
    static TPlxGradientRamp MakeRamp(const TArrayOfColor32& Colors, float Shift, bool Reverse);
    // Sizes Pattern for the style and fills it from the ramp.
    static void DrawPattern(TPlxGradientStyle Style, const TPlxGradientRamp& Ramp, TBitmap32& Pattern);

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

    // The colours as a document keeps them ("$AARRGGBB;" each) and back;
    // pieces that are no number are skipped.
    static QString ColorsToText(const TArrayOfColor32& Colors);
    static TArrayOfColor32 TextToColors(const QString& Text);

protected:
    void Construct() override;
    void AfterUpdate() override;
    virtual void ChangeColors(const TArrayOfColor32& NewValue, const TArrayOfColor32& OldValue);
    virtual void ChangeStyle(TPlxGradientStyle NewValue, TPlxGradientStyle OldValue);
    virtual void ChangeShift(float NewValue, float OldValue);
    virtual void ChangeAngle(float NewValue, float OldValue);
    virtual void ChangeReverse(bool NewValue, bool OldValue);

private:
    TArrayOfColor32 mColors;
    TPlxGradientStyle mStyle = gsLinearH;
    float mShift = 1;
    float mAngle = 0;
    bool mReverse = false;
};

class TPlxGradient : public TPlxGradientData {
    PLX_OBJECT(TPlxGradient)

public:
    const QString& FileName() const { return mFileName; }
    // A name without a name part counts as empty. A new name loads its file
    // (with the history off); a file that cannot be read leaves the gradient
    // empty.
    void SetFileName(const QString& Value);

    using TPlxGradientData::Load;
    using TPlxGradientData::Save;
    // The gradient as a document of its own; an empty FileName means the
    // gradient's own. A failed load empties the gradient. The file's own
    // "FileName" is never followed: loading it reads one level only.
    bool Load(const QString& FileName, TPlxPacked* Pack) override;
    bool Save(const QString& FileName, TPlxPacked* Pack) override;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    virtual void ChangeFileName(const QString& NewValue, const QString& OldValue);

private:
    // Reads the file with the history off; on failure empties the gradient,
    // or while a document loads (mKeepOnFailure) leaves its values.
    bool LoadReferenced();

    QString mFileName;
    bool mReadingFile = false; // inside the load of a gradient file
    bool mKeepOnFailure = false;
};
