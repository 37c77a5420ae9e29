/*
 * Runs a list's enabled effects or filters over a bitmap and sums the border the effects need.
 * Entries are picked by dynamic_cast, so other types are passed over, and one growing rectangle is
 * handed from effect to effect.
 */
#include "graphics/PlxCollection.h"

#include "graphics/PlxPaintCommon.h"

#include <cmath>

// --- TPlxEffectCollection ---------------------------------------------------

TFloatRect TPlxEffectCollection::CalcBorder(TPlxObject* Target)
{
    TFloatRect border{0, 0, 0, 0};
    for (TPlxObject* item : Items())
        if (auto* effect = dynamic_cast<TPlxEffect*>(item); effect && effect->Enable() && !effect->Persent())
            border = effect->CalcBorder(Target, border);
    // Growth moves the left and top edges below zero, so two contours with a shown size of 2 leave
    // Left at -4, returned as 4. Right and Bottom grow upward and need no change.
    border.Left = std::fabs(border.Left);
    border.Top = std::fabs(border.Top);
    return border;
}

void TPlxEffectCollection::Apply(TPlxObject* Target, TBitmap32* Buffer, const TFloatRect& Rect)
{
    TFloatRect covered = Rect;
    int enabled = 0;
    // A copy of the list: an effect's update may touch the collection.
    const QList<TPlxObject*> items = Items();
    for (TPlxObject* item : items) {
        auto* effect = dynamic_cast<TPlxEffect*>(item);
        if (!effect || !effect->Enable())
            continue;
        // Bleeding out the picture's own edges means something only once an
        // effect has drawn around it.
        if (!(dynamic_cast<TPlxEffectBleed*>(effect) && enabled == 0))
            effect->Apply(Target, Buffer, covered);
        // A bleed that was held back is counted too, so a second bleed right behind it does run.
        ++enabled;
    }
}

void TPlxEffectCollection::AfterUpdate()
{
    PlxRepaintOwner(UpdateLevel(), Owner());
    TPlxGraphicList::AfterUpdate();
}

// --- TPlxFilterCollection ---------------------------------------------------

void TPlxFilterCollection::Apply(TBitmap32* Buffer, const TFloatRect& Rect, TPlxFilterType Types)
{
    // Iterates over a copy, as the effect pass does.
    const QList<TPlxObject*> items = Items();
    for (TPlxObject* item : items)
        if (auto* filter = dynamic_cast<TPlxFilter*>(item); filter && filter->Enable() && filter->Types() == Types)
            filter->Apply(Buffer, Rect);
}

void TPlxFilterCollection::AfterUpdate()
{
    PlxRepaintOwner(UpdateLevel(), Owner());
    TPlxGraphicList::AfterUpdate();
}
