#pragma once

// The paint of surfaces: a solid colour, a gradient, a tiled texture or a
// placed picture, with an overall transparency. The paint is rendered once per
// drawing into a cache of the destination's size, which then serves as the
// pattern that polygons are filled with. TPlxFillPolygon can first turn every
// contour of the polygon into a band of a given width (grow).

#include "graphics/PlxGradient.h"
#include "graphics/PlxGraphic.h"
#include "graphics/PlxImage.h"
#include "platform/Polygon32.h"

#include <functional>
#include <memory>

enum TPlxFillMode : int { fm_Solid, fm_Gradient, fm_Texture, fm_Picture };

class TPlxFill : public TPlxGraphic {
    PLX_OBJECT(TPlxFill)

public:
    TPlxFillMode Mode() const { return mMode; }
    void SetMode(TPlxFillMode Value);
    // The solid colour, and the ground under the other paints.
    TColor32 Solid() const { return mSolid; }
    void SetSolid(TColor32 Value);
    TPlxGradient* Gradient() const { return mGradient.get(); }
    TPlxTexture* Texture() const { return mTexture.get(); }
    TPlxPicture* Picture() const { return mPicture.get(); }
    // Set by the owner (a page gives its fill opaque white); never saved,
    // copied or undone. With alpha above 0 it is the ground under gradient,
    // texture and picture, and transparency blends toward it.
    TColor32 BackColor = 0;
    // 0 opaque .. 1 fully transparent.
    float Transparent() const { return mTransparent; }
    void SetTransparent(float Value);
    // The rendered paint, between the first BeginCache and the last EndCache;
    // null outside them or when it could not be rendered.
    TBitmap32* Cache() const { return mCache.get(); }

    // The first of nested calls renders the paint at Rect's size with the
    // surface's resampler and modes; the last drops it.
    void BeginCache(TBitmap32* Surface, const TRect& Rect) override;
    void EndCache() override;
    // Lays the cached paint onto Surface with every alpha 0: the colours a
    // polygon filled next is laid over. Raises what the drawing raises.
    virtual void PrepareSurface(TBitmap32* Surface, const TRect& Rect);
    // Renders the paint into the whole buffer (when enabled).
    virtual void Draw(TBitmap32* Buffer);
    // Renders the paint at the buffer's size and draws it stretched into Rect.
    virtual void Draw(TBitmap32* Buffer, const TFloatRect& Rect);
    // Fills the polygon with the paint (when enabled).
    virtual void DrawPolygon(TBitmap32* Buffer, TPolygon32& Polygon);

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    void Destruct() override;
    void AfterUpdate() override;
    virtual void ChangeMode(TPlxFillMode NewValue, TPlxFillMode OldValue);
    virtual void ChangeSolid(TColor32 NewValue, TColor32 OldValue);
    virtual void ChangeTransparent(float NewValue, float OldValue);

    // The frame of polygon drawing: renders the paint for Buffer, runs Body
    // with a filler whose pattern is the cache (not at all when there is
    // none), drops the paint; exceptions end it silently.
    void WithFiller(TBitmap32* Buffer, const std::function<void(const TCustomPolygonFiller&)>& Body);

private:
    TPlxFillMode mMode = fm_Solid;
    TColor32 mSolid = 0xFFFFFFFFu;
    TPlxOwned<TPlxGradient> mGradient;
    TPlxOwned<TPlxTexture> mTexture;
    TPlxOwned<TPlxPicture> mPicture;
    float mTransparent = 0;
    std::unique_ptr<TBitmap32> mCache;
};

enum TPlxFillJoinStyle : int { fjs_Bevelled, fjs_Rounded, fjs_Mitered };
enum TPlxFillEndStyle : int { fes_Butt, fes_Squared, fes_Rounded, fes_Closed };

class TPlxFillPolygon : public TPlxFill {
    PLX_OBJECT(TPlxFillPolygon)

public:
    // Draw the band grown along the contours instead of the polygon itself.
    bool GrowEnable() const { return mGrowEnable; }
    void SetGrowEnable(bool Value);
    // The band's width in design units (1..10000), kept in document units.
    float GrowWidth() const { return OrigToDesign(mGrowWidth); }
    void SetGrowWidth(float Value);
    TPlxFillJoinStyle JoinStyle() const { return mJoinStyle; }
    void SetJoinStyle(TPlxFillJoinStyle Value);
    // fes_Closed closes every contour and gives a ring along it (inner and
    // outer edge); the other ends give the outer edge of an open band.
    TPlxFillEndStyle EndStyle() const { return mEndStyle; }
    void SetEndStyle(TPlxFillEndStyle Value);

    // With GrowEnable the polygon is first replaced by the band's contours
    // (alternate filling), and keeps them after the call.
    void DrawPolygon(TBitmap32* Buffer, TPolygon32& Polygon) override;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    virtual void ChangeGrowEnable(bool NewValue, bool OldValue);
    virtual void ChangeGrowWidth(float NewValue, float OldValue);
    virtual void ChangeJoinStyle(TPlxFillJoinStyle NewValue, TPlxFillJoinStyle OldValue);
    virtual void ChangeEndStyle(TPlxFillEndStyle NewValue, TPlxFillEndStyle OldValue);

private:
    void Grow(TPolygon32& Polygon) const;

    bool mGrowEnable = false;
    float mGrowWidth = 1;
    TPlxFillJoinStyle mJoinStyle = fjs_Rounded;
    TPlxFillEndStyle mEndStyle = fes_Closed;
};
