#pragma once

// What is drawn on a page. TPlxLayer keeps the rendered picture (the buffer),
// filters, effects, transparency, the alpha hit test and the moving of
// several selected layers together. TPlxLayerBitmap renders its content
// unrotated, filters it, gives it its effects and lays it onto its turned
// outline; ten handles resize, move and turn it. The concrete layers are
// pictures (image, logo, picture, clip-art), shapes (polygon), texts, and
// curves edited point by point.
//
// Mouse points come in buffer pixels; everything stored is in document
// units. Layer coordinates are page coordinates inside the page's border.

#include "graphics/PlxCollection.h"
#include "graphics/PlxFill.h"
#include "graphics/PlxGraphicEx.h"
#include "graphics/PlxImage.h"
#include "graphics/PlxPaintCommon.h"
#include "graphics/PlxStroke.h"
#include "graphics/PlxText.h"

#include "platform/Polygon32.h"
#include "platform/Transform32.h"
#include <array>

class TPlxView;
class TPlxPage;

enum TPlxLayerDragMode : int { ldm_None, ldm_Transform, ldm_MultyTransform, ldm_Polygon };

class TPlxLayer : public TPlxGraphic3 {
    PLX_OBJECT(TPlxLayer)

public:
    TPlxPage* Page() const { return mPage; }
    void SetPage(TPlxPage* Value) { mPage = Value; }
    TPlxView* View() const { return mView; }
    void SetView(TPlxView* Value) { mView = Value; }
    TPlxFilterCollection* Filters() const { return mFilters; }
    TPlxEffectCollection* Effects() const { return mEffects; }
    TBitmap32* Buffer() { return &mBuffer; }
    // 0 opaque .. 1 fully transparent.
    float Transparent() const { return mTransparent; }
    void SetTransparent(float Value);
    bool HitAlpha = true;
    // Half the side of the square the alpha hit test searches, in pixels.
    int HitAlphaSize = 5;
    bool Drag = false;
    TPlxLayerDragMode DragMode = ldm_None;
    TFloatPoint DragMouse;
    int DragCorner = 0;

    // Whether a pixel with alpha above 32 lies within HitAlphaSize of the
    // point (document units).
    bool BufferHitTest(const TFloatPoint& Point) const;
    // Whether one lies inside the rectangle (document units).
    bool BufferHitTest(const TFloatRect& Rect) const;
    // Centres the layer on its page, W and H fractions of the page's size.
    virtual void DefaultLocation(float W, float H);

    void SetViewport(const TFloatPoint& Shift, const TFloatPoint& Scale) override;
    void GetViewport(TFloatPoint& Shift, TFloatPoint& Scale) const override;
    TCursor HitTest(const TFloatPoint& Point, TPlxHitTestFlag Flag) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point) override;
    void MouseClick(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point) override;
    void MouseMove(TShiftState Shift, const TFloatPoint& Point) override;
    void Paint(TBitmap32* Buffer, TPlxPaintFlag Flag) override;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void JoinOwner() override;
    void Construct() override;
    void Destruct() override;
    void LeaveOwner() override;
    void ChangeVisible(bool NewValue, bool OldValue) override;
    virtual void ChangeTransparent(float New, float Old);

    // The corner style's cursor, crNone without a view.
    TCursor CornerCursor(int Style) const;
    // Screen point of a corner point (document units).
    TFloatPoint ScreenPoint(const TFloatPoint& P) const { return ViewToScreen(P); }
    // The outline's edges and the four corner handles (several selected).
    void PaintOutline(TBitmap32* Buffer) const;
    // Ends a single layer's drag in Mode at the button's release.
    void EndDrag(TPlxLayerDragMode Mode);
    // Keeps the screen rendering while a print rendering is drawn.
    virtual void SaveForPrint();
    virtual void RestoreAfterPrint();

    TBitmap32 mBuffer;
    TBitmap32 mTempBuffer;
    TPlxStretchCache mShown; // mBuffer as the view shows it
    TFloatRect mTempPosition;

private:
    TPlxView* mView = nullptr;
    TPlxPage* mPage = nullptr;
    float mTransparent = 0;
    TPlxFilterCollection* mFilters = nullptr;
    TPlxEffectCollection* mEffects = nullptr;
};

class TPlxLayerBitmap : public TPlxLayer {
    PLX_OBJECT(TPlxLayerBitmap)

public:
    TBitmap32* Bitmap() { return &mBitmap; }
    // Keep the proportions while resizing.
    bool Prop() const { return mProp; }
    void SetProp(bool Value);

    TCursor HitTest(const TFloatPoint& Point, TPlxHitTestFlag Flag) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point) override;
    void MouseMove(TShiftState Shift, const TFloatPoint& Point) override;
    void Paint(TBitmap32* Buffer, TPlxPaintFlag Flag) override;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

    // The angle in degrees (0..360) swept around C from A to B.
    static float SweptAngle(const TFloatPoint& C, const TFloatPoint& A, const TFloatPoint& B);

protected:
    void Construct() override;
    void DoUpdate() override;
    // Draws the content into the bitmap; Location and Client in the bitmap's
    // coordinates.
    virtual void DrawContent(const TFloatRect& Location, const TFloatRect& Client);
    virtual void ChangeProp(bool New, bool Old);
    void SaveForPrint() override;
    void RestoreAfterPrint() override;

    TBitmap32 mBitmap;
    TBitmap32 mTempBitmap;
    bool mProp = false;

private:
    void DragTo(TShiftState Shift, const TFloatPoint& P);

    // What the buffer was last mapped from: unchanged, a layer that only
    // moved keeps its buffer.
    struct TMapped {
        bool Valid = false;
        int Width = 0;
        int Height = 0;
        std::array<TFloatPoint, 4> Corners{};
    } mMapped, mTempMapped;

    TFloatPoint mProps{1, 1};
    bool mPropSwap = false;
    float mTempAngle = 0;
};

class TPlxLayerImage : public TPlxLayerBitmap {
    PLX_OBJECT(TPlxLayerImage)

public:
    TPlxImage* Image() const { return mImage; }
    bool FlipX() const { return mFlipX; }
    void SetFlipX(bool Value);
    bool FlipY() const { return mFlipY; }
    void SetFlipY(bool Value);

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    void Destruct() override;
    void DoUpdate() override;
    void DrawContent(const TFloatRect& Location, const TFloatRect& Client) override;
    void ChangeProp(bool New, bool Old) override;
    virtual void ChangeFlipX(bool New, bool Old);
    virtual void ChangeFlipY(bool New, bool Old);

private:
    TPlxImage* mImage = nullptr;
    bool mFlipX = false;
    bool mFlipY = false;
};

// Kinds of picture the menu designer tells apart by class.
class TPlxLayerLogo : public TPlxLayerImage {
    PLX_OBJECT(TPlxLayerLogo)
};
class TPlxLayerPicture : public TPlxLayerImage {
    PLX_OBJECT(TPlxLayerPicture)
};
class TPlxLayerClipart : public TPlxLayerImage {
    PLX_OBJECT(TPlxLayerClipart)
};

class TPlxLayerPolygon : public TPlxLayerBitmap {
    PLX_OBJECT(TPlxLayerPolygon)

public:
    // The shape in its own coordinates (not stored in documents).
    TPolygon32& Polygon() { return mPolygon; }
    TPolygon32& AdaptivePolygon() { return mAdaptivePolygon; }
    TAffineTransformation& AdaptiveTransform() { return mAdaptiveTransform; }
    // Fit the shape into the client rectangle.
    bool Adaptive = true;
    TPlxFillPolygon* Fill() const { return mFill; }
    TPlxStrokePolygon* Stroke() const { return mStroke; }

    void DefaultLocation(float W, float H) override;
    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    void Destruct() override;
    void DoUpdate() override;
    void DrawContent(const TFloatRect& Location, const TFloatRect& Client) override;
    // The polygon to draw: here the fitted shape.
    virtual void MakeDrawPolygon(TPolygon32& Target, const TFloatRect& Location, const TFloatRect& Client);
    void FitPolygon(const TFloatRect& Client);

private:
    TPolygon32 mPolygon;
    TPolygon32 mAdaptivePolygon;
    TAffineTransformation mAdaptiveTransform;
    TPlxFillPolygon* mFill = nullptr;
    TPlxStrokePolygon* mStroke = nullptr;
};

class TPlxLayerText : public TPlxLayerPolygon {
    PLX_OBJECT(TPlxLayerText)

public:
    TPlxText* Text() const { return mText; }
    // The database line whose value the text shows; empty for none.
    const QString& DatabaseTag() const { return mDatabaseTag; }
    void SetDatabaseTag(const QString& Value);
    // The view's value of DatabaseTag put into the text (the view calls it
    // when its database changed).
    void RefreshFromDatabase();

    void DefaultLocation(float W, float H) override;
    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    void Destruct() override;
    void DrawContent(const TFloatRect& Location, const TFloatRect& Client) override;
    virtual void ChangeDatabaseTag(const QString& New, const QString& Old);

private:
    TPlxText* mText = nullptr;
    QString mDatabaseTag;
};

enum TPlxLayerCurveMode : int { lcm_Flat, lcm_CubicBezier, lcm_CubicSpline, lcm_QuadraticBezier, lcm_QuadraticSpline };

class TPlxLayerCurve : public TPlxLayer {
    PLX_OBJECT(TPlxLayerCurve)

public:
    // One contour per cluster, 16.16; coordinates within +-10000.
    TPolygon32& Polygon() { return mPolygon; }
    TPlxLayerCurveMode Mode() const { return mMode; }
    void SetMode(TPlxLayerCurveMode Value);
    // The line's stroke.
    TPlxStrokePolygon* Fill() const { return mFill; }
    int DragCluster() const { return mDragCluster; }
    int DragVertex() const { return mDragVertex; }

    // Moves the points of one cluster, or of all with -1, by Offset.
    void MovePoints(int Cluster, const TFloatPoint& Offset);
    // Moves one point; in cubic Bezier mode an anchor takes its handles along.
    void MovePoint(int Cluster, int Vertex, const TFloatPoint& Point);
    // The bounds of all points (document units), all 0 without points.
    TFloatRect PointBounds() const;

    TCursor HitTest(const TFloatPoint& Point, TPlxHitTestFlag Flag) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point) override;
    void MouseMove(TShiftState Shift, const TFloatPoint& Point) override;
    void Paint(TBitmap32* Buffer, TPlxPaintFlag Flag) override;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    void Destruct() override;
    void DoUpdate() override;
    void ForceOff() override;
    void ChangeLocation(const TFloatRect& New, const TFloatRect& Old) override;
    virtual void DrawCurve(const TFloatRect& Location, const TFloatRect& Client);
    // Replaces Target's points with the line to draw for the mode.
    virtual void MakeCurvePolygon(TPolygon32& Target, const TFloatRect& Location, const TFloatRect& Client);
    virtual void ChangeMode(TPlxLayerCurveMode New, TPlxLayerCurveMode Old);

private:
    void FitClientToPoints();
    // The first point handle style 11 hits at P (document units).
    bool FindPoint(const TFloatPoint& P, int& Cluster, int& Vertex) const;

    TPolygon32 mPolygon;
    TPlxLayerCurveMode mMode = lcm_Flat;
    TPlxStrokePolygon* mFill = nullptr;
    int mDragCluster = -1;
    int mDragVertex = -1;
    TFloatRect mTempBound;
    TFloatPoint mTempPoint;
    bool mMappingPoints = false;
};
