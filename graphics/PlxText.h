#pragma once

// The text of a text layer: one or more lines with their font, size, style,
// scale, skew, angle, line spacing and alignment. It measures itself, fits
// its font to a rectangle, lays its lines out as glyph outlines, and resizes
// its owner's client rectangle to the text when a property changes (keeping
// the point its alignment names in place).

#include "graphics/PlxGraphicEx.h"
#include "platform/Polygon32.h"

#include <QStringList>

enum TPlxTextHAlign : int { tah_Left, tah_Center, tah_Right };
enum TPlxTextVAlign : int { tav_Top, tav_Center, tav_Bottom };

// Font styles a text keeps (a set).
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2 };
using TFontStyles = unsigned;

class TPlxText : public TPlxGraphic {
    PLX_OBJECT(TPlxText)

public:
    const QString& Font() const { return mFont; }
    void SetFont(const QString& Value);
    // The font's pixel height (rounded when measured), 0..10000.
    float Height() const { return mHeight; }
    void SetHeight(float Value);
    TFontStyles Style() const { return mStyle; }
    void SetStyle(TFontStyles Value);
    // 0..100 each.
    const TFloatPoint& Scale() const { return mScale; }
    void SetScale(const TFloatPoint& Value);
    // 0..1 each.
    const TFloatPoint& Skew() const { return mSkew; }
    void SetSkew(const TFloatPoint& Value);
    // Degrees in [0, 360).
    float Angle() const { return mAngle; }
    void SetAngle(float Value);
    // -1..1; 0.3 sets consecutive lines one line height plus the descent apart.
    float LineOffset() const { return mLineOffset; }
    void SetLineOffset(float Value);
    TPlxTextHAlign HAlign() const { return mHAlign; }
    void SetHAlign(TPlxTextHAlign Value);
    TPlxTextVAlign VAlign() const { return mVAlign; }
    void SetVAlign(TPlxTextVAlign Value);
    const QString& Text() const { return mText; }
    void SetText(const QString& Value);
    // The text's lines (split at CR LF, LF or CR; a final break adds none).
    const QStringList& Strings() const { return mStrings; }

    // The width of the widest line and the height of all lines; with Scaled
    // the scale counts too. (0, 0) without lines.
    void CallSize(float& W, float& H, bool Scaled) const;
    // Adds the glyph outlines of all lines, laid out in Rect, to Polygon, one
    // contour per outline. A rectangle given right to left draws the text
    // mirrored; bottom to top, upside down with the lines in reverse order.
    void DrawPolygon(TPolygon32& Polygon, const TFloatRect& Rect) const;
    // The largest height from Height down by steps of 1 at which the text is
    // at most Width wide; stops once the height is below 1.
    void AdaptiveFontWidth(float Width, float Height);
    // The height that fills Height with all lines.
    void AdaptiveFontHeight(float Width, float Height);
    void AdaptiveFont(float Width, float Height, bool Prop);
    // Fits the text to Rect (height and scale, set directly: no history, no
    // update) and returns the rectangle it takes, centred in Rect.
    TFloatRect AdaptiveRect(const TFloatRect& Rect, bool Prop);

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    void AfterUpdate() override;
    virtual void ChangeFont(const QString& New, const QString& Old);
    virtual void ChangeHeight(float New, float Old);
    virtual void ChangeStyle(TFontStyles New, TFontStyles Old);
    virtual void ChangeScale(const TFloatPoint& New, const TFloatPoint& Old);
    virtual void ChangeSkew(const TFloatPoint& New, const TFloatPoint& Old);
    virtual void ChangeAngle(float New, float Old);
    virtual void ChangeLineOffset(float New, float Old);
    virtual void ChangeHAlign(TPlxTextHAlign New, TPlxTextHAlign Old);
    virtual void ChangeVAlign(TPlxTextVAlign New, TPlxTextVAlign Old);
    virtual void ChangeText(const QString& New, const QString& Old);

private:
    // The owner's client takes the text's scaled size, the aligned point
    // staying where it is.
    void FitOwner();
    void RenewStrings();
    // Runs a change: records, assigns, and (Fit) fits the owner.
    template <class F> void OneChange(F&& Body);
    template <class T> void Change(const QString& Name, T& Field, const T& New, const T& Old, bool Fit);

    QString mFont = QStringLiteral("Arial");
    float mHeight = 10;
    TFontStyles mStyle = 0;
    TFloatPoint mScale{1, 1};
    TFloatPoint mSkew{0, 0};
    float mAngle = 0;
    float mLineOffset = 0.3f;
    TPlxTextHAlign mHAlign = tah_Left;
    TPlxTextVAlign mVAlign = tav_Top;
    QString mText = QStringLiteral("Text");
    QStringList mStrings;
};
