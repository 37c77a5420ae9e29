#pragma once

// The outline of a polygon: every contour drawn as a line of a given width,
// solid or cut into dashes, painted with the paint of a fill (solid colour,
// gradient, texture or picture, with its transparency).

#include "graphics/PlxFill.h"

enum TPlxStrokeStyle : int { ss_Solid, ss_Dash };
// The ends of the dashes and the joins of the line.
enum TPlxStrokeDashStyle : int { sds_Butt, sds_Squared, sds_Rounded };

// Dashes in the order they lie along the contour, each a polyline.
using TPlxDashes = std::vector<TArrayOfFixedPoint>;

class TPlxStrokePolygon : public TPlxFill {
    PLX_OBJECT(TPlxStrokePolygon)

public:
    // The line width in design units (at least 1), kept in document units.
    float Width() const { return OrigToDesign(mWidth); }
    void SetWidth(float Value);
    TPlxStrokeStyle Style() const { return mStyle; }
    void SetStyle(TPlxStrokeStyle Value);
    TPlxStrokeDashStyle DashStyle() const { return mDashStyle; }
    void SetDashStyle(TPlxStrokeDashStyle Value);
    // X the dash length, Y the gap length, in multiples of the width; each
    // limited to 0.1..5.
    const TFloatPoint& DashLength() const { return mDashLength; }
    void SetDashLength(const TFloatPoint& Value);

    // Draws every contour of Polygon as a line on Buffer (when enabled);
    // Polygon is not changed.
    void DrawPolygon(TBitmap32* Buffer, TPolygon32& Polygon) override;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    virtual void ChangeWidth(float NewValue, float OldValue);
    virtual void ChangeStyle(TPlxStrokeStyle NewValue, TPlxStrokeStyle OldValue);
    virtual void ChangeDashStyle(TPlxStrokeDashStyle NewValue, TPlxStrokeDashStyle OldValue);
    virtual void ChangeDashLength(const TFloatPoint& NewValue, const TFloatPoint& OldValue);

private:
    float mWidth = 1;
    TPlxStrokeStyle mStyle = ss_Solid;
    TPlxStrokeDashStyle mDashStyle = sds_Rounded;
    TFloatPoint mDashLength{4, 1.5f};
};

// Cuts one contour into dashes of Pattern.X with gaps of Pattern.Y, from its
// first point on; with Closed the segment back to the first point is cut too
// (the pattern does not wrap round). The list may end with an empty dash (the
// contour ended in a gap). Empty for no points or a length not above 0.
void MakeDashes(const TArrayOfFixedPoint& Points, const TFloatPoint& Pattern, bool Closed, TPlxDashes& Dashes);
