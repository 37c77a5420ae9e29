#pragma once

// The two snapping aids a page owns for layer drags: a rectangular grid that
// snaps points and rectangle edges to its lines within a magnet distance and
// can be drawn over the page, and an angle grid that snaps rotation angles
// to multiples of a step.

#include "graphics/PlxGraphicEx.h"

class TPlxGridRect : public TPlxGraphic {
    PLX_OBJECT(TPlxGridRect)

public:
    // Cells that fit the owning page's client are centred in it.
    bool Center() const { return mCenter; }
    void SetCenter(bool Value);
    // The cell size, 1..10000 each, in design units.
    TFloatPoint Size() const { return OrigToDesign(mSize); }
    void SetSize(const TFloatPoint& Value);
    // Where the grid lines start, worked out from Center, Size and the page.
    const TFloatPoint& Offset() const { return mOffset; }
    // The snapping distance, 1..10000, in design units.
    float Magnet() const { return OrigToDesign(mMagnet); }
    void SetMagnet(float Value);
    // How faint the drawn grid is, 0.2..0.8.
    float Transparent() const { return mTransparent; }
    void SetTransparent(float Value);

    // The nearest grid line to a coordinate (document units).
    float GridX(float V) const;
    float GridY(float V) const;
    // The point with each coordinate snapped to its nearest grid line when it
    // lies within the magnet; unchanged while snapping is off (Enable).
    TFloatPoint Align(const TFloatPoint& Point) const;
    // The rectangle with the edges that handle Corner (1..9, 5 the move)
    // drags snapped, keeping the proportions when Prop. A snap never leaves a
    // side of 10 units or less.
    TFloatRect Align(const TFloatRect& Rect, int Corner, bool Prop) const;

    void Paint(TBitmap32* Buffer, TPlxPaintFlag Flag) override;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    void ChangeVisible(bool NewValue, bool OldValue) override;
    void ChangeEnable(bool NewValue, bool OldValue) override;
    virtual void ChangeCenter(bool New, bool Old);
    virtual void ChangeSize(const TFloatPoint& New, const TFloatPoint& Old);
    virtual void ChangeMagnet(float New, float Old);
    virtual void ChangeTransparent(float New, float Old);

private:
    void UpdateOffset();

    bool mCenter = true;
    TFloatPoint mSize{100, 100};
    TFloatPoint mOffset{0, 0};
    float mMagnet = 10;
    float mTransparent = 0.6f;
};

class TPlxGridAngle : public TPlxGraphic {
    PLX_OBJECT(TPlxGridAngle)

public:
    float Step() const { return mStep; }
    void SetStep(float Value);
    float Noise() const { return mNoise; }
    void SetNoise(float Value);

    // The first multiple of Step from 0 up to 360 lying strictly within Noise
    // of Value; Value itself when there is none or Step is 0 or negative.
    float Align(float Value) const;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    virtual void ChangeStep(float New, float Old);
    virtual void ChangeNoise(float New, float Old);

private:
    float mStep = 90;
    float mNoise = 5;
};
