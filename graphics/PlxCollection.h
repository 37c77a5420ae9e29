#pragma once

// The lists a page or layer keeps its paint parts in, run in list order:
// effects (contour, frame, glow, shadow, reflection, bleed) and filters
// (pre and post), and the typed lists of pages and layers.
//
// An object redraws its bitmap so: its border becomes the effect
// collection's CalcBorder; it paints its content inside; the filter
// collection's ft_Pre pass runs on the content rectangle; the effect
// collection's Apply; the ft_Post pass on the whole bitmap.

#include "graphics/PlxEffect.h"
#include "graphics/PlxFilter.h"
#include "graphics/PlxGraphic.h"

class TPlxEffectCollection : public TPlxGraphicList {
    PLX_OBJECT(TPlxEffectCollection)

public:
    // The border each side needs: the enabled effects with absolute sizes,
    // each growing what the ones before it gave; Left and Top as positive
    // widths.
    virtual TFloatRect CalcBorder(TPlxObject* Target);
    // Runs the enabled effects in list order on Buffer, whose picture covers
    // Rect; each may grow the rectangle for the ones after it (the caller's
    // Rect stays). A bleed runs only when an enabled effect came before it.
    virtual void Apply(TPlxObject* Target, TBitmap32* Buffer, const TFloatRect& Rect);

protected:
    void AfterUpdate() override;
};

class TPlxFilterCollection : public TPlxGraphicList {
    PLX_OBJECT(TPlxFilterCollection)

public:
    // Runs every enabled filter of exactly the given kind, in list order.
    virtual void Apply(TBitmap32* Buffer, const TFloatRect& Rect, TPlxFilterType Types);

protected:
    void AfterUpdate() override;
};

class TPlxPageCollection : public TPlxGraphicList {
    PLX_OBJECT(TPlxPageCollection)
};

class TPlxLayerCollection : public TPlxGraphicList {
    PLX_OBJECT(TPlxLayerCollection)
};
