#pragma once

// Filters change the pixels of an object's rendered bitmap: before the
// effects on the content area (ft_Pre) or after them on the whole bitmap
// (ft_Post). TPlxFilterMask cuts the bitmap's alpha with a mask picture.

#include "graphics/PlxGraphic.h"
#include "graphics/PlxImage.h"

enum TPlxFilterType : int { ft_Pre, ft_Post };

class TPlxFilter : public TPlxGraphic {
    PLX_OBJECT(TPlxFilter)

public:
    TPlxFilterType Types() const { return mTypes; }
    void SetTypes(TPlxFilterType Value);

    // Changes Buffer inside Rect (its pixels); the base changes nothing.
    virtual void Apply(TBitmap32* Buffer, const TFloatRect& Rect) {}

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    void AfterUpdate() override;
    virtual void ChangeTypes(TPlxFilterType NewValue, TPlxFilterType OldValue);

private:
    TPlxFilterType mTypes = ft_Pre;
};

// Inside the rectangle each pixel's alpha becomes the smaller of itself and
// the mask's luma (255 minus the luma with Inverse), the mask picture
// stretched over the rectangle: black mask areas (white ones with Inverse)
// become clear. The picture is decoded for every application and dropped
// right after, so a document keeps no mask pixels between repaints.
class TPlxFilterMask : public TPlxFilter {
    PLX_OBJECT(TPlxFilterMask)

public:
    TPlxImage* Image() const { return mImage.get(); }
    bool Inverse() const { return mInverse; }
    void SetInverse(bool Value);

    void Apply(TBitmap32* Buffer, const TFloatRect& Rect) override;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    void Destruct() override;
    virtual void ChangeInverse(bool NewValue, bool OldValue);

private:
    TPlxOwned<TPlxImage> mImage;
    bool mInverse = false;
};
