#pragma once

// The effects that decorate an object's rendered bitmap: an outline band
// (contour), a frame, a drop or inner shadow, a glow, a mirror reflection and
// an edge bleed. An effect collection first asks every enabled effect for the
// room it needs around the object (CalcBorder), the object paints itself
// inside that border, and the effects then draw on the bitmap in list order
// (Apply), each growing the rectangle it hands to the next.
//
// Lengths are kept in the object's own units and read and written in design
// units; with Persent they are fractions of the picture instead (its height,
// or its smaller side) and are neither converted nor limited beyond 0..1.
// Writers limit lengths to 0..10000 (shadow offsets to -10000..10000) and
// transparencies to 0..1; values read from a document are limited the same
// way.

#include "graphics/PlxGraphic.h"
#include "graphics/PlxImage.h"

class TPlxEffect : public TPlxGraphic {
    PLX_OBJECT(TPlxEffect)

public:
    bool Persent() const { return mPersent; }
    // Changed without a history entry.
    void SetPersent(bool Value);

    // Border grown by the room the effect needs around the object.
    virtual TFloatRect CalcBorder(TPlxObject* Target, const TFloatRect& Border);
    // Draws on Buffer, whose picture covers Rect (in its pixels); an effect
    // that widens the covered area grows Rect. Never raises.
    virtual void Apply(TPlxObject* Target, TBitmap32* Buffer, TFloatRect& Rect);

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    void AfterUpdate() override;
    virtual void ChangePersent(bool NewValue, bool OldValue);

    // A stored length as the readers show it.
    float Shown(float Value) const;
    TFloatPoint Shown(const TFloatPoint& Value) const;
    TFloatRect Shown(const TFloatRect& Value) const;
    // A written length, limited (0..1 when relative, else Min..Max design
    // units) and converted to the stored form.
    float Written(float Value, float Min = 0, float Max = 10000) const;
    TFloatPoint Written(const TFloatPoint& Value, float Min = 0, float Max = 10000) const;
    TFloatRect Written(const TFloatRect& Value) const;
    // A stored length read from a document, limited as the writer limits.
    float Loaded(float Value, float Min = 0, float Max = 10000) const;
    TFloatPoint Loaded(const TFloatPoint& Value, float Min = 0, float Max = 10000) const;
    TFloatRect Loaded(const TFloatRect& Value) const;

private:
    bool mPersent = false;
};

class TPlxEffectConture : public TPlxEffect {
    PLX_OBJECT(TPlxEffectConture)

public:
    TColor32 Color() const { return mColor; }
    void SetColor(TColor32 Value);
    // The band's width per side.
    TFloatRect Size() const { return Shown(mSize); }
    void SetSize(const TFloatRect& Value);

    // Absolute sizes paint a band around the picture; relative ones shrink
    // the picture into margins of Size times its smaller side instead.
    TFloatRect CalcBorder(TPlxObject* Target, const TFloatRect& Border) override;
    void Apply(TPlxObject* Target, TBitmap32* Buffer, TFloatRect& Rect) override;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    virtual void ChangeColor(TColor32 NewValue, TColor32 OldValue);
    virtual void ChangeSize(const TFloatRect& NewValue, const TFloatRect& OldValue);

private:
    TColor32 mColor = 0xFFFFFFFFu;
    TFloatRect mSize{2, 2, 2, 2};
};

// The frame's pictures: inner and outer masks and the frame picture itself.
// Classes of their own so that each has its own element in a document.
class TPlxEffectFrameMaskInter : public TPlxImage {
    PLX_OBJECT(TPlxEffectFrameMaskInter)
};
class TPlxEffectFrameMaskOuter : public TPlxImage {
    PLX_OBJECT(TPlxEffectFrameMaskOuter)
};
class TPlxEffectFrameImage : public TPlxImage {
    PLX_OBJECT(TPlxEffectFrameImage)
};

enum TPlxEffectFrameMode : int { efm_Art, efm_Segment };

// A frame around the object. It reserves room (SegmentWidth in segment
// mode) and keeps its pictures and settings with the document; it paints
// nothing.
class TPlxEffectFrame : public TPlxEffect {
    PLX_OBJECT(TPlxEffectFrame)

public:
    TPlxEffectFrameMode Mode() const { return mMode; }
    // Assigned without a history entry.
    void SetMode(TPlxEffectFrameMode Value);
    // Limited to 0..10000; not a length of the document (not converted).
    const TFloatRect& ArtRect() const { return mArtRect; }
    void SetArtRect(const TFloatRect& Value);
    // Not saved.
    float SegmentWidth() const { return Shown(mSegmentWidth); }
    void SetSegmentWidth(float Value);
    // 0..1; not saved.
    float Transparent() const { return mTransparent; }
    void SetTransparent(float Value);
    TPlxEffectFrameMaskInter* MaskInter() const { return mMaskInter.get(); }
    TPlxEffectFrameMaskOuter* MaskOuter() const { return mMaskOuter.get(); }
    TPlxEffectFrameImage* Image() const { return mImage.get(); }

    TFloatRect CalcBorder(TPlxObject* Target, const TFloatRect& Border) override;
    void Apply(TPlxObject* Target, TBitmap32* Buffer, TFloatRect& Rect) override;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    void Destruct() override;
    virtual void ChangeArtRect(const TFloatRect& NewValue, const TFloatRect& OldValue);
    virtual void ChangeSegmentWidth(float NewValue, float OldValue);
    virtual void ChangeTransparent(float NewValue, float OldValue);

private:
    TPlxEffectFrameMode mMode = efm_Art;
    TFloatRect mArtRect;
    float mSegmentWidth = 0;
    float mTransparent = 0;
    TPlxOwned<TPlxEffectFrameMaskInter> mMaskInter;
    TPlxOwned<TPlxEffectFrameMaskOuter> mMaskOuter;
    TPlxOwned<TPlxEffectFrameImage> mImage;
};

enum TPlxEffectShadowMode : int { esm_Soft, esm_Inner };

class TPlxEffectShadow : public TPlxEffect {
    PLX_OBJECT(TPlxEffectShadow)

public:
    TPlxEffectShadowMode Mode() const { return mMode; }
    void SetMode(TPlxEffectShadowMode Value);
    TColor32 Color() const { return mColor; }
    void SetColor(TColor32 Value);
    // The blur radius.
    float Smooth() const { return Shown(mSmooth); }
    void SetSmooth(float Value);
    TFloatPoint Offset() const { return Shown(mOffset); }
    void SetOffset(const TFloatPoint& Value);
    // 0 opaque .. 1 invisible.
    float Transparent() const { return mTransparent; }
    void SetTransparent(float Value);

    // A soft shadow needs 1.5 x Round(Smooth) on every side and its offset
    // on the side it moves to; an inner shadow needs nothing.
    TFloatRect CalcBorder(TPlxObject* Target, const TFloatRect& Border) override;
    void Apply(TPlxObject* Target, TBitmap32* Buffer, TFloatRect& Rect) override;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    virtual void ChangeMode(TPlxEffectShadowMode NewValue, TPlxEffectShadowMode OldValue);
    virtual void ChangeColor(TColor32 NewValue, TColor32 OldValue);
    virtual void ChangeSmooth(float NewValue, float OldValue);
    virtual void ChangeOffset(const TFloatPoint& NewValue, const TFloatPoint& OldValue);
    virtual void ChangeTransparent(float NewValue, float OldValue);

private:
    TPlxEffectShadowMode mMode = esm_Soft;
    TColor32 mColor = 0xFF000000u;
    float mSmooth = 0.5f;
    TFloatPoint mOffset{2, 2};
    float mTransparent = 0;
};

class TPlxEffectGlow : public TPlxEffect {
    PLX_OBJECT(TPlxEffectGlow)

public:
    TColor32 Color() const { return mColor; }
    void SetColor(TColor32 Value);
    float Smooth() const { return Shown(mSmooth); }
    void SetSmooth(float Value);
    float Transparent() const { return mTransparent; }
    void SetTransparent(float Value);

    TFloatRect CalcBorder(TPlxObject* Target, const TFloatRect& Border) override;
    void Apply(TPlxObject* Target, TBitmap32* Buffer, TFloatRect& Rect) override;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    virtual void ChangeColor(TColor32 NewValue, TColor32 OldValue);
    virtual void ChangeSmooth(float NewValue, float OldValue);
    virtual void ChangeTransparent(float NewValue, float OldValue);

private:
    TColor32 mColor = 0xFFFFFF00u;
    float mSmooth = 2;
    float mTransparent = 0;
};

class TPlxEffectReflect : public TPlxEffect {
    PLX_OBJECT(TPlxEffectReflect)

public:
    // The gap between picture and mirror.
    float Offset() const { return Shown(mOffset); }
    void SetOffset(float Value);
    // The mirror's height.
    float Depth() const { return Shown(mDepth); }
    void SetDepth(float Value);
    // Kept, copied by nothing, not saved and not drawn.
    float Smooth() const { return Shown(mSmooth); }
    void SetSmooth(float Value);
    float Transparent() const { return mTransparent; }
    void SetTransparent(float Value);

    TFloatRect CalcBorder(TPlxObject* Target, const TFloatRect& Border) override;
    void Apply(TPlxObject* Target, TBitmap32* Buffer, TFloatRect& Rect) override;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    virtual void ChangeOffset(float NewValue, float OldValue);
    virtual void ChangeDepth(float NewValue, float OldValue);
    virtual void ChangeSmooth(float NewValue, float OldValue);
    virtual void ChangeTransparent(float NewValue, float OldValue);

private:
    float mOffset = 1;
    float mDepth = 2;
    float mSmooth = 0;
    float mTransparent = 0;
};

// Smears the picture's edge pixels out to the bitmap's edges. Enabled from
// the start; a collection runs it only after another enabled effect.
class TPlxEffectBleed : public TPlxEffect {
    PLX_OBJECT(TPlxEffectBleed)

public:
    void Apply(TPlxObject* Target, TBitmap32* Buffer, TFloatRect& Rect) override;

protected:
    void Construct() override;
};
