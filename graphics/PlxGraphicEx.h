#pragma once

// A graphic's place on the page:
//   TPlxGraphic1  the location rectangle;
//   TPlxGraphic2  a border around it and a margin inside it, so three nested
//                 rectangles: Position (outer), Location, Client (inner);
//   TPlxGraphic3  a rotation angle and ten control points (corners, edge
//                 midpoints, centre, rotation handle) for hit testing, the
//                 selection handles and keeping one corner fixed while the
//                 shape is resized.
// Rectangles are stored in document units and read and written in design
// units. Edges are limited to -10000..10000, border and margin widths to
// 0..10000; loaded values are limited the same way.

#include "graphics/PlxGraphic.h"

#include <array>

class TPlxGraphic1 : public TPlxGraphic {
    PLX_OBJECT(TPlxGraphic1)

public:
    TFloatRect Location() const { return OrigToDesign(mLocation); }
    void SetLocation(const TFloatRect& Value);
    TFloatPoint LocationSize() const;
    void SetLocationSize(const TFloatPoint& Value);
    float LocationWidth() const { return LocationSize().X; }
    void SetLocationWidth(float Value);
    float LocationHeight() const { return LocationSize().Y; }
    void SetLocationHeight(float Value);
    // (width / height, height / width), each 1 when its divisor is 0.
    TFloatPoint LocationProp() const;
    // The stored rectangle, in document units.
    const TFloatRect& StoredLocation() const { return mLocation; }

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

    // Width and height of a rectangle, and its proportions as LocationProp
    // gives them.
    static TFloatPoint SizeOf(const TFloatRect& Rect) { return {Rect.Right - Rect.Left, Rect.Bottom - Rect.Top}; }
    static TFloatPoint PropOf(const TFloatRect& Rect);
    // Keeps left and top, sets right = left + width and bottom = top + height.
    static TFloatRect Resized(const TFloatRect& Rect, const TFloatPoint& Size);

protected:
    void Construct() override;
    bool PrintSize(TFloatPoint& Size) const override;
    // New and Old in document units. Records "Location"; the update asks for
    // recomputation (level 2) only when the rounded size changed.
    virtual void ChangeLocation(const TFloatRect& New, const TFloatRect& Old);
    // Stores a location already in document units when it differs bit for
    // bit (after limiting).
    void WriteLocation(const TFloatRect& Orig);

    TFloatRect mLocation{0, 0, 100, 100};
};

class TPlxGraphic2 : public TPlxGraphic1 {
    PLX_OBJECT(TPlxGraphic2)

public:
    TFloatRect Border() const { return OrigToDesign(mBorder); }
    void SetBorder(const TFloatRect& Value);
    bool BorderEnable() const { return mBorderEnable; }
    void SetBorderEnable(bool Value);
    TFloatRect Margin() const { return OrigToDesign(mMargin); }
    void SetMargin(const TFloatRect& Value);
    bool MarginEnable() const { return mMarginEnable; }
    void SetMarginEnable(bool Value);

    // Location widened by Border when enabled.
    TFloatRect Position() const { return OrigToDesign(StoredPosition()); }
    void SetPosition(const TFloatRect& Value);
    TFloatPoint PositionSize() const { return SizeOf(Position()); }
    void SetPositionSize(const TFloatPoint& Value) { SetPosition(Resized(Position(), Value)); }
    float PositionWidth() const { return PositionSize().X; }
    void SetPositionWidth(float Value) { SetPositionSize({Value, PositionHeight()}); }
    float PositionHeight() const { return PositionSize().Y; }
    void SetPositionHeight(float Value) { SetPositionSize({PositionWidth(), Value}); }
    TFloatPoint PositionProp() const { return PropOf(StoredPosition()); }

    // Location narrowed by Margin when enabled.
    TFloatRect Client() const { return OrigToDesign(StoredClient()); }
    void SetClient(const TFloatRect& Value);
    TFloatPoint ClientSize() const { return SizeOf(Client()); }
    void SetClientSize(const TFloatPoint& Value) { SetClient(Resized(Client(), Value)); }
    float ClientWidth() const { return ClientSize().X; }
    void SetClientWidth(float Value) { SetClientSize({Value, ClientHeight()}); }
    float ClientHeight() const { return ClientSize().Y; }
    void SetClientHeight(float Value) { SetClientSize({ClientWidth(), Value}); }
    TFloatPoint ClientProp() const { return PropOf(StoredClient()); }

    TFloatRect StoredPosition() const;
    TFloatRect StoredClient() const;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

    // Moves the rectangles so that the reference's top-left corner is (0, 0):
    // page coordinates into a graphic's own, for drawing into its bitmap.
    static void LocalPosition(TFloatRect& Position);
    static void LocalPosition(TFloatRect& Position, TFloatRect& Client);
    static void LocalPosition(TFloatRect& Position, TFloatRect& Location, TFloatRect& Client);
    static void LocalLocation(TFloatRect& Location);
    static void LocalLocation(TFloatRect& Location, TFloatRect& Client);

protected:
    void Construct() override;
    bool PrintSize(TFloatPoint& Size) const override;
    virtual void ChangeBorder(const TFloatRect& New, const TFloatRect& Old);
    virtual void ChangeBorderEnable(bool New, bool Old);
    virtual void ChangeMargin(const TFloatRect& New, const TFloatRect& Old);
    virtual void ChangeMarginEnable(bool New, bool Old);

    TFloatRect mBorder;
    bool mBorderEnable = true;
    TFloatRect mMargin;
    bool mMarginEnable = true;
};

// The ten control points: 0 top-left, 1 top-middle, 2 top-right,
// 3 middle-left, 4 centre, 5 middle-right, 6 bottom-left, 7 bottom-middle,
// 8 bottom-right, 9 the rotation handle above the top-middle point.
using TPlxGraphicCorner = std::array<TFloatPoint, 10>;

class TPlxGraphic3 : public TPlxGraphic2 {
    PLX_OBJECT(TPlxGraphic3)

public:
    static constexpr int NoCorner = -1;

    // Degrees in [0, 360).
    float Angle() const { return mAngle; }
    virtual void SetAngle(float Value);
    const TPlxGraphicCorner& CornerLocation() const { return mCornerLocation; }
    const TPlxGraphicCorner& CornerPosition() const { return mCornerPosition; }
    TFloatPoint GetCornerPosition(int Index) const { return mCornerPosition.at(size_t(Index)); }
    // The corner kept where it is during geometry changes (NoCorner: none),
    // and the point it is kept on. Setting a corner takes its point from
    // CornerPosition; a value outside 0..9 means none.
    int CornerAlign() const { return mCornerAlign; }
    void SetCornerAlign(int Value);
    const TFloatPoint& CornerAligned() const { return mCornerAligned; }
    void SetCornerAligned(const TFloatPoint& Value) { mCornerAligned = Value; }
    // The axis-parallel bounds of points 0 to 8.
    TFloatRect BoundLocation() const { return Bounds(mCornerLocation); }
    TFloatRect BoundPosition() const { return Bounds(mCornerPosition); }

    // Recomputes the ten points of both sets from the current geometry.
    virtual void UpdateCorners();
    // UpdateCorners, then moves the location (size kept) so that the aligned
    // corner of CornerPosition is back on CornerAligned.
    virtual void RealignCorners();

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    void ChangeLocation(const TFloatRect& New, const TFloatRect& Old) override;
    void ChangeBorder(const TFloatRect& New, const TFloatRect& Old) override;
    void ChangeBorderEnable(bool New, bool Old) override;
    void ChangeMargin(const TFloatRect& New, const TFloatRect& Old) override;
    void ChangeMarginEnable(bool New, bool Old) override;
    virtual void ChangeAngle(float New, float Old);

private:
    static TFloatRect Bounds(const TPlxGraphicCorner& Corner);
    // The stored location moved so that the aligned corner lands back on
    // CornerAligned (corners must be up to date); Orig itself without one.
    TFloatRect Realigned(const TFloatRect& Orig) const;

    float mAngle = 0;
    TPlxGraphicCorner mCornerLocation{};
    TPlxGraphicCorner mCornerPosition{};
    TFloatPoint mCornerAligned;
    int mCornerAlign = NoCorner;
};
