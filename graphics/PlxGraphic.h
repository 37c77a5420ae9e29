#pragma once

// The base of everything drawn or taking the mouse (view, pages, layers,
// fills, effects, grids, text outlines): the drawing and mouse protocol, the
// conversions between document units, design units and screen pixels, and
// the event pointers through which every graphic asks the document's view for
// its viewport, design scale, units, resolution and print mode.
//
// The event pointers are copied once, when a graphic is constructed, from the
// nearest graphic above it in the owner chain; a graphic with none above it
// works stand-alone: 96 dpi, pixels, design scale 1, identity viewport.

#include "graphics/PlxObjectEx.h"
#include "graphics/PlxUtils.h"
#include "platform/Bitmap32.h"

#include <functional>

class TPlxGraphic;

// What Paint draws: the content, the selection handles, printing (a set).
enum TPlxPaintFlagKind : unsigned { pf_Bitmap = 1, pf_Corner = 2, pf_Print = 4 };
using TPlxPaintFlag = unsigned;
// What HitTest tests: the body, the handles (a set).
enum TPlxHitTestFlagKind : unsigned { htf_Bitmap = 1, htf_Corner = 2 };
using TPlxHitTestFlag = unsigned;

enum TMouseButton : int { mbLeft, mbRight, mbMiddle };
// A set of mouse buttons, one bit per TMouseButton.
using TPlxMouseButtons = unsigned;
constexpr TPlxMouseButtons MouseButtonBit(TMouseButton Button)
{
    return 1u << unsigned(Button);
}
// Keys and buttons held during a mouse event (a set).
enum TShiftStateKind : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = unsigned;
// A cursor shape by number; 0 the default, -1 none (a miss).
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;

using TPlxSetPrintModeEvent = std::function<void(TPlxGraphic* Sender, bool Mode)>;
using TPlxGetPrintModeEvent = std::function<void(TPlxGraphic* Sender, bool& Mode)>;
using TPlxSetUnitsEvent = std::function<void(TPlxGraphic* Sender, TPlxUnits Units)>;
using TPlxGetUnitsEvent = std::function<void(TPlxGraphic* Sender, TPlxUnits& Units)>;
using TPlxSetDpiEvent = std::function<void(TPlxGraphic* Sender, float Dpi)>;
using TPlxGetDpiEvent = std::function<void(TPlxGraphic* Sender, float& Dpi)>;
using TPlxSetDesignEvent = std::function<void(TPlxGraphic* Sender, float Scale)>;
using TPlxGetDesignEvent = std::function<void(TPlxGraphic* Sender, float& Scale)>;
using TPlxSetViewportEvent =
    std::function<void(TPlxGraphic* Sender, const TFloatPoint& Shift, const TFloatPoint& Scale)>;
using TPlxGetViewportEvent = std::function<void(TPlxGraphic* Sender, TFloatPoint& Shift, TFloatPoint& Scale)>;
using TPlxUpdateArea = std::function<void(TPlxGraphic* Sender, const TFloatRect& Rect)>;

class TPlxGraphic : public TPlxObject6 {
    PLX_OBJECT(TPlxGraphic)

public:
    TPlxSetPrintModeEvent OnSetPrintMode;
    TPlxGetPrintModeEvent OnGetPrintMode;
    TPlxSetUnitsEvent OnSetUnits;
    TPlxGetUnitsEvent OnGetUnits;
    TPlxSetDpiEvent OnSetDpi;
    TPlxGetDpiEvent OnGetDpi;
    TPlxSetDesignEvent OnSetDesign;
    TPlxGetDesignEvent OnGetDesign;
    TPlxSetViewportEvent OnSetViewport;
    TPlxGetViewportEvent OnGetViewport;
    TPlxUpdateArea OnUpdateArea;

    // Free text for the application (the menu editor keeps a button's action
    // here).
    const QString& Data() const { return mData; }
    void SetData(const QString& Value) { mData = Value; }

    bool PrintMode() const;
    void SetPrintMode(bool Value);
    TPlxUnits Units() const;
    void SetUnits(TPlxUnits Value);
    float Dpi() const;
    void SetDpi(float Value);

    virtual void SetViewport(const TFloatPoint& Shift, const TFloatPoint& Scale);
    // Shift (0, 0) and scale (1, 1) in print mode or without a view.
    virtual void GetViewport(TFloatPoint& Shift, TFloatPoint& Scale) const;
    // The cursor to show over Point, or crNone for a miss.
    virtual TCursor HitTest(const TFloatPoint& Point, TPlxHitTestFlag Flag);
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point) {}
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point) {}
    virtual void MouseClick(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point) {}
    virtual void MouseMove(TShiftState Shift, const TFloatPoint& Point) {}
    virtual void Paint(TBitmap32* Buffer, TPlxPaintFlag Flag) {}
    // Paints in print mode at scale 1; an empty Buffer is first sized to the
    // graphic's own size rounded to whole pixels.
    virtual void Print(TBitmap32* Buffer);

    // The design scale: 1 in print mode or without a view.
    void GetDesign(float& Scale) const;
    void SetDesign(float Scale);
    float OrigToDesign(float Value) const;
    TFloatPoint OrigToDesign(const TFloatPoint& Value) const;
    TFloatRect OrigToDesign(const TFloatRect& Value) const;
    // A design scale that is 0 or not finite counts as 1 here.
    float DesignToOrig(float Value) const;
    TFloatPoint DesignToOrig(const TFloatPoint& Value) const;
    TFloatRect DesignToOrig(const TFloatRect& Value) const;
    // Screen to document, through the viewport; a scale component that is 0
    // or not finite counts as 1. A single value uses the smaller shift and
    // scale components.
    float ScreenToView(float Value) const;
    TFloatPoint ScreenToView(const TFloatPoint& Value) const;
    TFloatRect ScreenToView(const TFloatRect& Value) const;
    // Document to screen; with Mini both axes use the smaller scale and shift
    // components.
    float ViewToScreen(float Value) const;
    TFloatPoint ViewToScreen(const TFloatPoint& Value, bool Mini = false) const;
    TFloatRect ViewToScreen(const TFloatRect& Value, bool Mini = false) const;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    // The size an empty buffer takes in Print; False for graphics without one.
    virtual bool PrintSize(TFloatPoint& Size) const { return false; }

private:
    QString mData;
};

// Lists of graphics: paints its items bottom first and routes hit tests and
// mouse events to one active item.
class TPlxGraphicList : public TPlxObjectList2 {
    PLX_OBJECT(TPlxGraphicList)

public:
    // The item that gets the mouse; none once it has been freed.
    TPlxGraphic* Active() const { return mActive.As<TPlxGraphic>(); }
    void SetActive(TPlxGraphic* Value) { mActive = Value ? Value->Handle() : TPlxObjectHandle(); }
    TPlxMouseButtons Buttons() const { return mButtons; }
    TCursor Cursor() const { return mCursor; }
    const TFloatPoint& LastMouse() const { return mLastMouse; }

    // While a button is held the last result stands (the active item keeps
    // the mouse during a drag); a pointer within 2 units on both axes of the
    // last test keeps it too. Otherwise the topmost handle hit wins, else
    // the topmost body hit; Active and Cursor follow.
    virtual TCursor HitTest(const TFloatPoint& Point);
    virtual void MouseDown(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point);
    // Sends MouseUp and then MouseClick to the active item.
    virtual void MouseUp(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point);
    virtual void MouseClick(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point);
    virtual void MouseMove(TShiftState Shift, const TFloatPoint& Point);
    virtual void Paint(TBitmap32* Buffer, TPlxPaintFlag Flag);

    // The hit test runs afresh at the next call whatever the distance.
    void ResetHitTest() { mTested = false; }

protected:
    void Construct() override;

private:
    TPlxGraphic* TopmostHit(const TFloatPoint& Point, TPlxHitTestFlag Flag, TCursor& Cursor) const;

    TPlxObjectHandle mActive;
    TPlxMouseButtons mButtons = 0;
    TFloatPoint mLastMouse;
    TCursor mCursor = crNone;
    bool mTested = false;
};
