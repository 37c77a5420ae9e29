#pragma once

// The root of a graphics document and the editing view over it: the pages,
// the undo history, the print format, the off-screen picture the document is
// drawn into, the selection of pages and layers, the twelve handle styles the
// layers draw and hit-test their handles with, and the "Database" lines text
// layers show. It answers every graphic of the document its units, design
// scale and viewport, fits the viewport to the selected pages, routes the
// mouse (in buffer pixels) to the pages, and copies, cuts and pastes pages
// and layers through the clipboard.
//
// The view is no widget: the editor control sets Canvas before each paint,
// calls Resize with its client size and forwards the mouse; Flush draws the
// picture with the handles onto the canvas.

#include "graphics/PlxCollection.h"
#include "graphics/PlxFormat.h"
#include "graphics/PlxImage.h"

#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class QPainter;
class TPlxPage;
class TPlxLayer;

enum TPlxViewClipboardMode : unsigned { vcm_ActivePage = 1, vcm_ActiveLayer = 2 };
// A set of TPlxViewClipboardMode.
using TPlxViewClipboardModes = unsigned;
enum TPlxViewMode : int { vm_Custom, vm_Stretch, vm_Fit };
enum TPlxViewLayerCenter : int { vlc_Vertical, vlc_Horizontal, vlc_Absolute };
enum TPlxViewLayerAlign : int {
    vla_Left,
    vla_Top,
    vla_Right,
    vla_Bottom,
    vla_MinWidth,
    vla_MaxWidth,
    vla_MinHeight,
    vla_MaxHeight
};
enum TPlxViewCornerStyle : int { vcs_Rect, vcs_Image };

using TNotifyEvent = std::function<void(TPlxObject* Sender)>;

// One handle style: a square or a picture, and the cursor a hit shows.
class TPlxViewCorner : public TPlxObject {
    PLX_OBJECT(TPlxViewCorner)

public:
    TPlxViewCornerStyle Style = vcs_Rect;
    // Half the side of a square handle.
    float RectSize = 5;
    TColor32 FillColor = 0xFFFF0000u;
    // Also the colour of the outline lines layers draw next to these handles.
    TColor32 StrokeColor = 0xFF7F7F7Fu;
    TCursor Cursor = -12;

    TPlxImage* Image() const { return mImage.get(); }
    QString ImageFileName() const;
    // Loads the picture.
    void SetImageFileName(const QString& Value);

    // Whether Mouse lies on the handle at Point (both in the caller's units):
    // within RectSize on both axes for a square, within the picture's full
    // width and height for a picture. Cursor on a hit, crNone otherwise.
    TCursor HitTest(const TFloatPoint& Mouse, const TFloatPoint& Point) const;
    // Draws the handle centred on a screen point; a picture turned by Angle
    // degrees about its centre.
    void Paint(TBitmap32* Buffer, const TFloatPoint& Point, float Angle) const;
    // The square's or picture's screen rectangle around Point.
    TRect ScreenRect(const TFloatPoint& Point) const;

protected:
    void Construct() override;
    void Destruct() override;

private:
    TPlxOwned<TPlxImage> mImage;
};

// Lines "name=value"; the view records its changes and hands them to the
// text layers bound to a name.
class TPlxDatabase {
public:
    const QStringList& Lines() const { return mLines; }
    QString Text() const;
    void SetText(const QString& Value);
    void SetLines(const QStringList& Value);
    // The value of the first line named Name, empty without one.
    QString Value(const QString& Name) const;

    std::function<void()> OnChanging;
    std::function<void()> OnChange;

private:
    QStringList mLines;
};

class TPlxView : public TPlxGraphic, public IPlxFormatOwner {
    PLX_OBJECT(TPlxView)

public:
    static constexpr int CornerCount = 12;

    // Where Flush draws; set by the editor control before each paint.
    QPainter* Canvas = nullptr;
    TNotifyEvent OnChangeActivePage;
    TNotifyEvent OnChangeActiveLayer;
    TPlxHistoryActionEvent OnHistoryAction;

    TBitmap32* Buffer() { return &mBuffer; }
    float DesignScale() const { return mDesignScale; }
    // A scale of 0 or not finite is refused: every graphic divides by it.
    void SetDesignScale(float Value);
    TColor32 Color() const { return mColor; }
    void SetColor(TColor32 Value);
    TPlxViewMode ViewMode() const { return mViewMode; }
    void SetViewMode(TPlxViewMode Value);
    const TFloatPoint& ViewShift() const { return mViewShift; }
    void SetViewShift(const TFloatPoint& Value);
    const TFloatPoint& ViewScale() const { return mViewScale; }
    // A component of 0 or not finite is refused.
    void SetViewScale(const TFloatPoint& Value);
    TPlxPageCollection* Pages() const { return mPages; }
    TPlxObjectList2* ActivePages() const { return mActivePages; }
    TPlxObjectList2* ActiveLayers() const { return mActiveLayers; }
    TPlxFormatPrint* Format() const { return mFormat; }
    TPlxDatabase& Database() { return mDatabase; }
    TPlxHistory* OwnHistory() const { return mOwnHistory.get(); }

    // One blank, selected page; the history cleared.
    void Empty();
    bool Cut(TPlxViewClipboardMode Mode);
    bool Copy(TPlxViewClipboardMode Mode);
    // Pages when the clipboard holds pages, else layers moved by Offset onto
    // the active page.
    bool Paste(float Offset);
    bool IsPaste(TPlxViewClipboardModes Mode) const;
    int GetActivePageCount() const { return mActivePages->Count(); }
    int GetActiveLayerCount() const { return mActiveLayers->Count(); }
    TPlxObject* GetActivePage() const;
    TPlxObject* GetActiveLayer() const;
    TPlxViewCorner* GetCorner(int Index) const;
    // The buffer with the frames, grids and handles over it, onto Canvas.
    void Flush();

    bool SelectPage(TPlxObject* Page, bool MultyMode);
    void DeSelectPage(TPlxObject* Page, bool Signal);
    void UnSelectPage(bool Signal);
    bool SelectLayer(TPlxObject* Layer, bool MultyMode);
    void DeSelectLayer(TPlxObject* Layer, bool Signal);
    void UnSelectLayer(bool Signal);
    void LayerCenter(const TFloatRect& Rect, TPlxViewLayerCenter Mode);
    void LayerAlign(const TFloatRect& Rect, TPlxViewLayerAlign Mode);

    virtual void Resize(int Width, int Height);
    void ApplyFormatSize(const TFloatPoint& Size) override;

    // Mouse points are buffer pixels.
    TCursor HitTest(const TFloatPoint& Point, TPlxHitTestFlag Flag) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point) override;
    void MouseMove(TShiftState Shift, const TFloatPoint& Point) override;
    void Paint(TBitmap32* Buffer, TPlxPaintFlag Flag) override;

    using TPlxObject4::Load;
    bool Load(const QString& FileName, TPlxPacked* Pack) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

    // The drag mode a layer takes when it alone is selected.
    static int SingleDragMode(TPlxObject* Layer);

protected:
    void JoinOwner() override;
    void Construct() override;
    void Destruct() override;
    void DoUpdate() override;
    void AfterUpdate() override;
    virtual void ChangeDesignScale(float New, float Old);
    virtual void ChangeColor(TColor32 New, TColor32 Old);
    virtual void ChangeViewMode(TPlxViewMode New, TPlxViewMode Old);
    virtual void ChangeViewShift(const TFloatPoint& New, const TFloatPoint& Old);
    virtual void ChangeViewScale(const TFloatPoint& New, const TFloatPoint& Old);

private:
    bool PasteItems(const QString& Format, float Offset);
    void DatabaseChanging();
    void DatabaseChanged();
    void RefreshDatabaseTexts();
    void SetDatabaseQuietly(const QString& Text);
    template <class F> void ForEachActiveLayer(F&& Body);

    std::unique_ptr<TPlxHistory> mOwnHistory;
    TBitmap32 mBuffer;
    float mDesignScale = 1;
    TColor32 mColor = 0xFF000000u;
    std::array<TPlxViewCorner*, CornerCount> mCorner{};
    TPlxViewMode mViewMode = vm_Fit;
    TFloatPoint mViewShift{0, 0};
    TFloatPoint mViewScale{1, 1};
    TPlxPageCollection* mPages = nullptr;
    TPlxObjectList2* mActivePages = nullptr;
    TPlxObjectList2* mActiveLayers = nullptr;
    TPlxFormatPrint* mFormat = nullptr;
    TPlxDatabase mDatabase;
    bool mDatabaseRecording = false;
    bool mDestroying = false;
};
