#pragma once

// A document's measuring units and page size, and the print layout:
//   TPlxFormat       units and resolution;
//   TPlxFormatPage   a format name and the page size;
//   TPlxFormatPrint  the printer, the paper, a grid of copies, margins and a
//                    border.
// Plain document objects (no geometry, no painting). Every writer is undoable;
// a changed page size is handed to the owner when the owner takes it.

#include "graphics/PlxObjectEx.h"
#include "graphics/PlxUtils.h"

// What owns a page format and resizes its pages when the size changes (the
// document view).
class IPlxFormatOwner {
public:
    virtual ~IPlxFormatOwner() = default;
    virtual void ApplyFormatSize(const TFloatPoint& Size) = 0;
};

class TPlxFormat : public TPlxObject4 {
    PLX_OBJECT(TPlxFormat)

public:
    TPlxUnits Units() const { return mUnits; }
    void SetUnits(TPlxUnits Value);
    float Dpi() const { return mDpi; }
    void SetDpi(float Value);

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;

private:
    TPlxUnits mUnits = u_Px;
    float mDpi = 96;
};

class TPlxFormatPage : public TPlxFormat {
    PLX_OBJECT(TPlxFormatPage)

public:
    const QString& FormatName() const { return mFormatName; }
    void SetFormatName(const QString& Value);
    // Each component limited to 0..10000.
    const TFloatPoint& Size() const { return mSize; }
    void SetSize(const TFloatPoint& Value);

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    virtual void ChangeFormatName(const QString& New, const QString& Old);
    // After storing the size, hands it to an owner that is an IPlxFormatOwner.
    virtual void ChangeSize(const TFloatPoint& New, const TFloatPoint& Old);

    QString mFormatName = QStringLiteral("Standart");
    TFloatPoint mSize{800, 600};
};

class TPlxFormatPrint : public TPlxFormatPage {
    PLX_OBJECT(TPlxFormatPrint)

public:
    const QString& ProducerName() const { return mProducerName; }
    void SetProducerName(const QString& Value);
    const QString& ModelName() const { return mModelName; }
    void SetModelName(const QString& Value);
    // 0..10000 each.
    const TFloatPoint& PaperSize() const { return mPaperSize; }
    void SetPaperSize(const TFloatPoint& Value);
    // 0..1000 each.
    const TFloatPoint& GridSize() const { return mGridSize; }
    void SetGridSize(const TFloatPoint& Value);
    // 0..10000 each side.
    const TFloatRect& Margin() const { return mMargin; }
    void SetMargin(const TFloatRect& Value);
    // 0..10000 each.
    const TFloatPoint& Border() const { return mBorder; }
    void SetBorder(const TFloatPoint& Value);

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    virtual void ChangeProducerName(const QString& New, const QString& Old);
    virtual void ChangeModelName(const QString& New, const QString& Old);
    virtual void ChangePaperSize(const TFloatPoint& New, const TFloatPoint& Old);
    virtual void ChangeGridSize(const TFloatPoint& New, const TFloatPoint& Old);
    virtual void ChangeMargin(const TFloatRect& New, const TFloatRect& Old);
    virtual void ChangeBorder(const TFloatPoint& New, const TFloatPoint& Old);

private:
    QString mProducerName;
    QString mModelName;
    TFloatPoint mPaperSize{210, 297};
    TFloatPoint mGridSize{0, 0};
    TFloatRect mMargin{5, 5, 5, 5};
    TFloatPoint mBorder{1, 1};
};
