#pragma once

// One page of a document (in the menu designer one menu screen): the
// background (fill, filters, effects) rendered into a bitmap of its own, the
// layers drawn over it, and two snap grids. A page answers the print-mode
// question for its layers, routes the mouse to them, and scales them with
// itself when its size changes. Only selected pages are visible: showing a
// page selects it, hiding (or deleting) it deselects it.

#include "graphics/PlxCollection.h"
#include "graphics/PlxFill.h"
#include "graphics/PlxGraphicEx.h"
#include "graphics/PlxGrid.h"
#include "graphics/PlxPaintCommon.h"

class TPlxView;

class TPlxPage : public TPlxGraphic2 {
    PLX_OBJECT(TPlxPage)

public:
    TPlxView* View() const { return mView; }
    void SetView(TPlxView* Value) { mView = Value; }
    TBitmap32* Bitmap() { return &mBitmap; }
    TPlxFill* Fill() const { return mFill; }
    TPlxFilterCollection* Filters() const { return mFilters; }
    TPlxEffectCollection* Effects() const { return mEffects; }
    TPlxLayerCollection* Layers() const { return mLayers; }
    TPlxGridRect* GridRect() const { return mGridRect; }
    TPlxGridAngle* GridAngle() const { return mGridAngle; }

    void BeginUpdateLayers();
    void EndUpdateLayers(int Level);

    // -1 for a disabled page; the layer's cursor, or 0 anywhere else.
    TCursor HitTest(const TFloatPoint& Point, TPlxHitTestFlag Flag) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point) override;
    void MouseMove(TShiftState Shift, const TFloatPoint& Point) override;
    void Paint(TBitmap32* Buffer, TPlxPaintFlag Flag) override;
    // The page with its border, at scale 1, into Buffer (sized to the page
    // when empty).
    void Print(TBitmap32* Buffer) override;

    bool VisibleIsCopied() const override { return false; }
    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void JoinOwner() override;
    void Construct() override;
    void AfterConstruct() override;
    void Destruct() override;
    void LeaveOwner() override;
    void DoUpdate() override;
    void ChangeVisible(bool NewValue, bool OldValue) override;
    void ChangeLocation(const TFloatRect& New, const TFloatRect& Old) override;

private:
    void RenderBackground();
    // Every layer's location scaled from one page size to another; an axis
    // whose old or new size is 0 keeps its coordinates.
    void ScaleLayers(const TFloatRect& From, const TFloatRect& To);

    TPlxView* mView = nullptr;
    bool mPrintMode = false;
    bool mConstructing = false;
    TBitmap32 mBitmap;
    TBitmap32 mTempBitmap;
    TPlxStretchCache mShown; // mBitmap as the view shows it
    TPlxFill* mFill = nullptr;
    TPlxFilterCollection* mFilters = nullptr;
    TPlxEffectCollection* mEffects = nullptr;
    TPlxLayerCollection* mLayers = nullptr;
    TPlxGridRect* mGridRect = nullptr;
    TPlxGridAngle* mGridAngle = nullptr;
};
