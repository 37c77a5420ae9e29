/*
 * Keeps a document of pages, draws it through an off-screen buffer and handles selection,
 * clipboard, undo and saving for it. A change runs inside Bracket; the update that follows reaches
 * DoUpdate, which fits the scale to the selected pages, and AfterUpdate, which paints the pages
 * into mBuffer and hands a copy with the handles on it to Canvas. Mouse input goes straight to the
 * page collection. The lists mActivePages and mActiveLayers point at objects that live in mPages,
 * so they are emptied before the pages are cleared or freed. The view has its own history, which
 * is switched off while a document is loaded or emptied, and its name=value database feeds the
 * text layers.
 */
#include "graphics/PlxView.h"

#include "foundation/AppRegistry.h"
#include "graphics/PlxLayer.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxPaintCommon.h"
#include "graphics/PlxStartup.h"
#include "graphics/PlxXml.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Serves both as the name of the value in history notes and as the property name in saved
// documents, so changing it makes existing documents load with an empty database.
const QString DatabaseName = QStringLiteral("Database");

// Clipboard documents larger than this are no pages or layers of ours.
constexpr qsizetype MaxClipboardBytes = qsizetype(64) << 20;

// Refuses zero, NaN and the infinities. Negative values pass, so callers must not take a usable
// scale to be positive.
bool UsableScale(float Value)
{
    return Value != 0 && std::isfinite(Value);
}

// An empty rectangle is not skipped: joining {0, 0, 0, 0} with {10, 20, 110, 220} gives {0, 0,
// 110, 220}. Callers that want only the real extents have to start from the first rectangle
// instead of a zero one.
TFloatRect Union(const TFloatRect& A, const TFloatRect& B)
{
    return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom)};
}

TFloatRect Moved(const TFloatRect& R, float Dx, float Dy)
{
    return {R.Left + Dx, R.Top + Dy, R.Right + Dx, R.Bottom + Dy};
}

// Null when the program runs without a GUI application object, for example under a plain
// QCoreApplication; each caller checks for that before using it.
QClipboard* Clipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

// --- TPlxViewCorner ---------------------------------------------------------

void TPlxViewCorner::Construct()
{
    TPlxObject::Construct();
    mImage = PlxCreate<TPlxImage>();
    mImage->BeginCache(nullptr, {}); // the handle picture stays decoded
    TResampler draft;
    draft.Kind = rkDraft;
    draft.Kernel = kkBox;
    draft.PixelAccessMode = pamTransparentEdge;
    mImage->Bitmap()->SetResampler(draft);
    mImage->Bitmap()->SetDrawMode(dmBlend);
}

void TPlxViewCorner::Destruct()
{
    mImage.reset();
    TPlxObject::Destruct();
}

QString TPlxViewCorner::ImageFileName() const
{
    return mImage->FileName();
}

void TPlxViewCorner::SetImageFileName(const QString& Value)
{
    mImage->LoadImageEn(Value, true);
}

// RectSize is half the side of the square, edges included: with RectSize 4 and Point.X 100, the
// mouse hits from 96 to 104. A miss gives crNone, so a corner whose own Cursor is crNone cannot be
// told from a miss.
TCursor TPlxViewCorner::HitTest(const TFloatPoint& Mouse, const TFloatPoint& Point) const
{
    const float dx = std::fabs(Mouse.X - Point.X), dy = std::fabs(Mouse.Y - Point.Y);
    bool hit = false;
    if (Style == vcs_Rect) {
        hit = dx <= RectSize && dy <= RectSize;
    } else {
        const TBitmap32* picture = mImage->Bitmap();
        hit = picture && dx <= float(picture->Width()) && dy <= float(picture->Height());
    }
    return hit ? Cursor : crNone;
}

TRect TPlxViewCorner::ScreenRect(const TFloatPoint& Point) const
{
    float hx = RectSize, hy = RectSize;
    if (Style == vcs_Image) {
        const TBitmap32* picture = mImage->Bitmap();
        hx = float(picture ? picture->Width() / 2 : 0);
        hy = float(picture ? picture->Height() / 2 : 0);
    }
    return {PlxRound(std::floor(Point.X - hx)), PlxRound(std::floor(Point.Y - hy)),
            PlxRound(std::ceil(Point.X + hx)) + 1, PlxRound(std::ceil(Point.Y + hy)) + 1};
}

// The square style is drawn upright and ignores Angle; only the picture style turns with it.
void TPlxViewCorner::Paint(TBitmap32* Buffer, const TFloatPoint& Point, float Angle) const
{
    if (!Buffer || Buffer->Empty())
        return;
    if (Style == vcs_Rect) {
        const TRect r = ScreenRect(Point);
        Buffer->FillRectTS(r, FillColor);
        Buffer->FrameRectTS(r, StrokeColor);
        return;
    }
    const TBitmap32* picture = mImage->Bitmap();
    if (!picture || picture->Empty())
        return;
    // The result is never copied back, so the drawing depends on AsImage giving an image over the
    // buffer's own pixels.
    QImage target = Buffer->AsImage();
    QPainter painter(&target);
    // QPainter knows nothing of the bitmap's clip rectangle, so it has to be passed on by hand,
    // before the painter is moved and turned, because setClipRect works in the current
    // coordinates.
    const TRect clip = Buffer->ClipRect();
    painter.setClipRect(QRect(clip.Left, clip.Top, clip.Width(), clip.Height()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The origin moves to the handle first, then the axes turn, and the picture is drawn centred
    // on the origin. In another order the picture would swing around the buffer's corner instead
    // of turning in place.
    painter.translate(Point.X, Point.Y);
    // Degrees counter-clockwise on screen, as the layers turn.
    painter.rotate(-Angle);
    painter.drawImage(QPointF(-picture->Width() / 2.0, -picture->Height() / 2.0),
                      const_cast<TBitmap32*>(picture)->AsImage());
}

// --- TPlxDatabase -----------------------------------------------------------

QString TPlxDatabase::Text() const
{
    // Each line ends with a line feed, the last one too; SetText drops the empty piece this
    // leaves, so text and lines survive a round trip.
    QString text;
    for (const QString& line : mLines)
        text += line + u'\n';
    return text;
}

void TPlxDatabase::SetText(const QString& Value)
{
    QString text = Value;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // "a=1\nb=2\n" splits into "a=1", "b=2" and an empty piece, which is removed. Only one such
    // piece goes, so blank lines before it are kept, and an empty text gives no lines at all.
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    SetLines(lines);
}

void TPlxDatabase::SetLines(const QStringList& Value)
{
    // Called while the old lines are still in place, so that the view can record them for undo.
    // The two handlers work as a pair, and both run even when the new lines equal the old ones.
    if (OnChanging)
        OnChanging();
    mLines = Value;
    if (OnChange)
        OnChange();
}

// The first matching line wins. The name is compared exactly, case and spaces included, and only
// the first "=" separates: "Path=a=b" gives "a=b" for "Path". Lines without "=" are passed over;
// an unknown name and an empty value both give an empty string.
QString TPlxDatabase::Value(const QString& Name) const
{
    for (const QString& line : mLines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && line.left(eq) == Name)
            return line.mid(eq + 1);
    }
    return {};
}

// --- TPlxView ---------------------------------------------------------------

void TPlxView::JoinOwner()
{
    TPlxGraphic::JoinOwner();
    // The history first: everything created below takes it from the view.
    mOwnHistory = std::make_unique<TPlxHistory>();
    // OnHistoryAction is looked up at the time of each action, so it can be assigned or replaced
    // after the view has been created. Listeners get the view as the sender, not the history.
    mOwnHistory->OnAction = [this](void*, TPlxHistoryAction Action) {
        if (OnHistoryAction)
            OnHistoryAction(this, Action);
    };
    SetHistory(mOwnHistory.get());
    // The defaults of a view that no one has given units or a resolution: units are always pixels,
    // setting either has no effect, and the DPI getter leaves the caller's value untouched.
    OnSetUnits = [](TPlxGraphic*, TPlxUnits) {};
    OnGetUnits = [](TPlxGraphic*, TPlxUnits& Units) { Units = u_Px; };
    OnSetDpi = [](TPlxGraphic*, float) {};
    OnGetDpi = [](TPlxGraphic*, float&) {};
    // These handlers write the fields directly, without the Bracket that SetDesignScale and the
    // other setters go through.
    OnSetDesign = [this](TPlxGraphic*, float Scale) {
        if (UsableScale(Scale))
            mDesignScale = Scale;
    };
    OnGetDesign = [this](TPlxGraphic*, float& Scale) { Scale = mDesignScale; };
    OnSetViewport = [this](TPlxGraphic*, const TFloatPoint& Shift, const TFloatPoint& Scale) {
        // Shift and scale are taken together or not at all: one bad component leaves the whole
        // viewport as it was.
        if (!UsableScale(Scale.X) || !UsableScale(Scale.Y) || !std::isfinite(Shift.X) || !std::isfinite(Shift.Y))
            return;
        mViewShift = Shift;
        mViewScale = Scale;
    };
    OnGetViewport = [this](TPlxGraphic*, TFloatPoint& Shift, TFloatPoint& Scale) {
        Shift = mViewShift;
        Scale = mViewScale;
    };
}

void TPlxView::Construct()
{
    TPlxGraphic::Construct();
    TResampler linear;
    linear.Kind = rkLinear;
    linear.Kernel = kkBox;
    linear.PixelAccessMode = pamTransparentEdge;
    mBuffer.SetResampler(linear);
    mBuffer.SetDrawMode(dmOpaque);
    mBuffer.SetCombineMode(cmBlend);
    for (auto& corner : mCorner)
        corner = TPlxObject::Create<TPlxViewCorner>(this);
    mPages = TPlxObject::Create<TPlxPageCollection>(this);
    mActivePages = TPlxObject::Create<TPlxObjectList2>(this);
    mActiveLayers = TPlxObject::Create<TPlxObjectList2>(this);
    mFormat = TPlxObject::Create<TPlxFormatPrint>(this);
    // Connected once the pages exist, because DatabaseChanged walks them to refresh the text
    // layers.
    mDatabase.OnChanging = [this] { DatabaseChanging(); };
    mDatabase.OnChange = [this] { DatabaseChanged(); };
}

void TPlxView::Destruct()
{
    // Set before anything is freed: from here on Paint, SelectPage, SelectLayer and the
    // deselecting methods return at once, so calls coming back from dying objects do not touch
    // lists that are being taken down.
    mDestroying = true;
    // The selection goes first, since its entries point at pages and layers that are freed with
    // mPages further down.
    mActivePages->Clear(false);
    mActiveLayers->Clear(false);
    // The handlers capture the view and use its pages, so they are cut before the pages go.
    mDatabase.OnChanging = nullptr;
    mDatabase.OnChange = nullptr;
    auto release = [](auto*& object) {
        if (object) {
            object->Free();
            object = nullptr;
        }
    };
    release(mFormat);
    release(mPages);
    release(mActivePages);
    release(mActiveLayers);
    for (auto& corner : mCorner)
        release(corner);
    mBuffer.SetSize(0, 0);
    // The view lets go of the history before the object is destroyed, otherwise it would carry a
    // dangling pointer into the base class's Destruct.
    SetHistory(nullptr);
    mOwnHistory.reset();
    TPlxGraphic::Destruct();
}

// The setters share one pattern: unusable or unchanged values are dropped here, without an update,
// and the matching Change method stores the rest inside a Bracket. Change methods do no checking
// of their own, so they should be reached through the setters.
void TPlxView::SetDesignScale(float Value)
{
    if (UsableScale(Value) && Value != mDesignScale)
        ChangeDesignScale(Value, mDesignScale);
}

void TPlxView::SetColor(TColor32 Value)
{
    if (Value != mColor)
        ChangeColor(Value, mColor);
}

void TPlxView::SetViewMode(TPlxViewMode Value)
{
    // The range test relies on vm_Custom being the lowest and vm_Fit the highest mode; a mode
    // added outside them would be refused until this line is changed.
    if (Value != mViewMode && Value >= vm_Custom && Value <= vm_Fit)
        ChangeViewMode(Value, mViewMode);
}

void TPlxView::SetViewShift(const TFloatPoint& Value)
{
    if (std::isfinite(Value.X) && std::isfinite(Value.Y) && !(Value == mViewShift))
        ChangeViewShift(Value, mViewShift);
}

void TPlxView::SetViewScale(const TFloatPoint& Value)
{
    if (UsableScale(Value.X) && UsableScale(Value.Y) && !(Value == mViewScale))
        ChangeViewScale(Value, mViewScale);
}

void TPlxView::ChangeDesignScale(float New, float Old)
{
    Bracket(1, [&] { mDesignScale = New; });
}

void TPlxView::ChangeColor(TColor32 New, TColor32 Old)
{
    Bracket(1, [&] { mColor = New; });
}

void TPlxView::ChangeViewMode(TPlxViewMode New, TPlxViewMode Old)
{
    Bracket(1, [&] { mViewMode = New; });
}

void TPlxView::ChangeViewShift(const TFloatPoint& New, const TFloatPoint& Old)
{
    Bracket(1, [&] { mViewShift = New; });
}

void TPlxView::ChangeViewScale(const TFloatPoint& New, const TFloatPoint& Old)
{
    Bracket(1, [&] { mViewScale = New; });
}

// With several pages selected this is the first in the sorted order of the list, not the one
// chosen last; null when none is selected.
TPlxObject* TPlxView::GetActivePage() const
{
    return mActivePages->Count() > 0 ? mActivePages->Item(0) : nullptr;
}

TPlxObject* TPlxView::GetActiveLayer() const
{
    return mActiveLayers->Count() > 0 ? mActiveLayers->Item(0) : nullptr;
}

TPlxViewCorner* TPlxView::GetCorner(int Index) const
{
    return Index >= 0 && Index < CornerCount ? mCorner[size_t(Index)] : nullptr;
}

void TPlxView::Empty()
{
    Bracket(0, [&] {
        // Earlier steps refer to the pages about to be cleared, so they are dropped first. The
        // rest runs with recording off, which keeps the clearing and the new page from becoming an
        // undo step.
        mOwnHistory->Clear();
        PlxHistoryOff(mOwnHistory.get(), [&] {
            // Layers before pages, and both before Clear, so that the selection never points at
            // destroyed objects. The calls are silent: no selection event is raised by them.
            UnSelectLayer(false);
            UnSelectPage(false);
            mPages->Clear(true);
            auto* page = TPlxObject::Create<TPlxPage>(mPages);
            page->SetVisible(true);
        });
    });
}

// --- update and paint -------------------------------------------------------

void TPlxView::DoUpdate()
{
    TPlxGraphic::DoUpdate();
    // Without a selected page or a buffer there is nothing to fit, and the last shift and scale
    // stay.
    if (mActivePages->Count() == 0 || mBuffer.Empty())
        return;
    QList<TPlxPage*> pages;
    for (TPlxObject* item : mActivePages->Items())
        if (auto* page = dynamic_cast<TPlxPage*>(item))
            pages.append(page);
    // Held until the loop at the end, so that the pages do not update one by one while the scale
    // is being worked out.
    for (TPlxPage* page : pages) {
        page->BeginUpdate();
        page->BeginUpdateLayers();
    }
    try {
        // Starting from a zero rectangle makes the origin part of the extent: a single page from
        // 100 to 300 counts as 300 wide, not 200.
        TFloatRect u{0, 0, 0, 0};
        for (TPlxPage* page : pages)
            u = Union(u, page->Position());
        const float bw = float(mBuffer.Width()), bh = float(mBuffer.Height());
        const float sw = u.Width(), sh = u.Height();
        // Guards the divisions below against pages without extent.
        if (sw > 0 && sh > 0) {
            // Width and height are scaled apart and the shift is kept. An 800 x 600 buffer with a
            // 400 x 200 extent gives the scale {2, 3}. The fields are written directly, as
            // SetViewScale would open another Bracket in the middle of an update.
            if (mViewMode == vm_Stretch) {
                mViewScale = {bw / sw, bh / sh};
            } else if (mViewMode == vm_Fit) {
                // The smaller factor makes both sides fit, and the shift centres the rest. For an
                // 800 x 600 buffer and a 400 x 200 extent, k = min(2, 3) = 2 and the shift is {400
                // - 400, 300 - 200} = {0, 100}.
                const float k = std::min(bw / sw, bh / sh);
                mViewShift = {bw / 2 - sw * k / 2, bh / 2 - sh * k / 2};
                mViewScale = {k, k};
            }
        }
    } catch (...) {
        // Not passed on, so that the loop below still releases every page that was locked above.
        LogSwallowed("TPlxView.DoUpdate");
    }
    for (TPlxPage* page : pages) {
        page->EndUpdateLayers(0);
        page->EndUpdate(0);
    }
}

void TPlxView::AfterUpdate()
{
    try {
        // A failed paint is logged and does not keep the base class from finishing the update.
        Paint(&mBuffer, pf_Bitmap);
    } catch (...) {
        LogSwallowed("TPlxView.AfterUpdate");
    }
    TPlxGraphic::AfterUpdate();
}

void TPlxView::Paint(TBitmap32* Buffer, TPlxPaintFlag Flag)
{
    if (!Buffer || mDestroying)
        return;
    // Flags choose the pass. The bitmap pass clears the buffer, paints the pages and ends in
    // Flush, which calls Paint again with pf_Corner for the handles; that second pass does not
    // flush, which ends the recursion.
    if (Flag & pf_Bitmap)
        Buffer->Clear(mColor);
    // Handles may lie outside the area the pages are clipped to, so the clip is lifted before they
    // are drawn.
    if (Flag & pf_Corner)
        Buffer->ResetClipRect();
    mPages->Paint(Buffer, Flag);
    if (Flag & pf_Bitmap)
        Flush();
}

void TPlxView::Flush()
{
    if (!Canvas || mBuffer.Empty())
        return;
    // The handles are drawn on a copy, so mBuffer keeps the bare picture of the pages.
    TBitmap32 copy;
    copy.SetSize(mBuffer.Width(), mBuffer.Height());
    // Copies all pixels as one run of Width * Height; the cast to qsizetype comes first so that
    // the product is not computed in int.
    std::copy(mBuffer.Bits(), mBuffer.Bits() + qsizetype(mBuffer.Width()) * mBuffer.Height(), copy.Bits());
    copy.SetResampler(mBuffer.Resampler());
    Paint(&copy, pf_Corner);
    Canvas->drawImage(QPoint(0, 0), copy.AsImage());
}

void TPlxView::Resize(int Width, int Height)
{
    Bracket(1, [&] {
        try {
            // Negative sizes count as 0. Only a lack of memory is answered here; other exceptions
            // go to the caller.
            mBuffer.SetSize(std::max(0, Width), std::max(0, Height));
        } catch (const EOutOfResources&) {
            // An empty buffer is the answer for a size no memory can hold: the view shows nothing.
            mBuffer.SetSize(0, 0);
        }
    });
}

void TPlxView::ApplyFormatSize(const TFloatPoint& Size)
{
    Bracket(2, [&] {
        PlxInOneChange(*this, [&](bool) {
            // A copy of the list, so that the loop does not depend on what the page calls do to
            // the collection.
            const QList<TPlxObject*> pages = mPages->Items();
            for (TPlxObject* item : pages) {
                auto* page = dynamic_cast<TPlxPage*>(item);
                if (!page)
                    continue;
                // The size is applied while the page is in print mode. A page that was in it
                // already stays there; only a page switched here is switched back.
                const bool switched = !page->PrintMode();
                if (switched)
                    page->SetPrintMode(true);
                try {
                    page->SetLocationSize(Size);
                } catch (...) {
                    // Without this a failing page would be left in print mode after the exception
                    // has passed.
                    if (switched)
                        page->SetPrintMode(false);
                    throw;
                }
                if (switched)
                    page->SetPrintMode(false);
            }
        });
    });
}

// --- mouse ------------------------------------------------------------------

TCursor TPlxView::HitTest(const TFloatPoint& Point, TPlxHitTestFlag Flag)
{
    return mPages->HitTest(Point);
}

void TPlxView::MouseDown(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point)
{
    mPages->MouseDown(Button, Shift, Point);
}

void TPlxView::MouseUp(TMouseButton Button, TShiftState Shift, const TFloatPoint& Point)
{
    mPages->MouseUp(Button, Shift, Point);
}

void TPlxView::MouseMove(TShiftState Shift, const TFloatPoint& Point)
{
    mPages->MouseMove(Shift, Point);
}

// --- selection --------------------------------------------------------------

bool TPlxView::SelectPage(TPlxObject* Page, bool MultyMode)
{
    // The result tells whether the page was newly selected. With MultyMode a selected page is
    // toggled off and the result is False. Without it a selected page stays as it is, together
    // with any others selected beside it.
    if (!Page || mDestroying)
        return false;
    bool result = false;
    Bracket(1, [&] {
        auto* page = dynamic_cast<TPlxObject5*>(Page);
        const bool active = mActivePages->IndexOf(Page) >= 0;
        if (!MultyMode) {
            if (!active) {
                // Silent, so that listeners hear of the change only once the new page is in the
                // list.
                UnSelectPage(false);
                mActivePages->Add(Page);
                if (page)
                    page->SetVisible(true);
                result = true;
            }
        } else if (!active) {
            mActivePages->Add(Page);
            if (page)
                page->SetVisible(true);
            result = true;
        } else {
            DeSelectPage(Page, true);
        }
        mActivePages->Sort();
        if (OnChangeActivePage)
            OnChangeActivePage(this);
    });
    return result;
}

void TPlxView::DeSelectPage(TPlxObject* Page, bool Signal)
{
    if (mDestroying)
        return;
    // Hiding goes with leaving the selection, as showing goes with entering it.
    if (Page && mActivePages->IndexOf(Page) >= 0) {
        Bracket(1, [&] {
            if (auto* page = dynamic_cast<TPlxObject5*>(Page))
                page->SetVisible(false);
            mActivePages->Remove(Page);
            mActivePages->Sort();
            if (Signal && OnChangeActivePage)
                OnChangeActivePage(this);
        });
    }
    // Reached for a null page or one that was not selected as well: the layer selection is dropped
    // in each of these cases, with its own event whatever Signal says.
    UnSelectLayer(true);
}

// Works from the back and raises at most one event, at the end, and only if something was
// selected. While the view is being destroyed DeSelectPage does nothing, and the Remove in the
// loop alone brings it to an end.
void TPlxView::UnSelectPage(bool Signal)
{
    const bool had = mActivePages->Count() > 0;
    while (mActivePages->Count() > 0) {
        TPlxObject* page = mActivePages->Item(mActivePages->Count() - 1);
        DeSelectPage(page, false);
        mActivePages->Remove(page); // a page that would not hide still leaves the selection
    }
    if (Signal && had && OnChangeActivePage)
        OnChangeActivePage(this);
}

// The drag mode of a layer selected alone: curves open for editing their points, other layers for
// moving and resizing.
int TPlxView::SingleDragMode(TPlxObject* Layer)
{
    return dynamic_cast<TPlxLayerCurve*>(Layer) ? ldm_Polygon : ldm_Transform;
}

namespace {

void SetDragMode(TPlxObject* Layer, int Mode)
{
    if (auto* layer = dynamic_cast<TPlxLayer*>(Layer))
        layer->DragMode = TPlxLayerDragMode(Mode);
}

} // namespace

bool TPlxView::SelectLayer(TPlxObject* Layer, bool MultyMode)
{
    if (!Layer || mDestroying)
        return false;
    bool result = false;
    Bracket(1, [&] {
        // A selected layer is toggled off with MultyMode and left alone without it, even if others
        // are selected too; both cases return False.
        if (mActiveLayers->IndexOf(Layer) >= 0) {
            if (MultyMode)
                DeSelectLayer(Layer, true);
            return;
        }
        if (!MultyMode) {
            UnSelectLayer(false);
            mActiveLayers->Add(Layer);
            SetDragMode(Layer, SingleDragMode(Layer));
        } else {
            mActiveLayers->Add(Layer);
            // A lone layer gets its own drag mode. As soon as a second joins, all selected layers
            // change to ldm_MultyTransform, the first one included, and DeSelectLayer reverses
            // this when one is left.
            if (mActiveLayers->Count() == 1)
                SetDragMode(Layer, SingleDragMode(Layer));
            else
                for (TPlxObject* item : mActiveLayers->Items())
                    SetDragMode(item, ldm_MultyTransform);
        }
        mActiveLayers->Sort();
        if (OnChangeActiveLayer)
            OnChangeActiveLayer(this);
        result = true;
    });
    return result;
}

void TPlxView::DeSelectLayer(TPlxObject* Layer, bool Signal)
{
    if (mDestroying || !Layer || mActiveLayers->IndexOf(Layer) < 0)
        return;
    Bracket(1, [&] {
        mActiveLayers->Remove(Layer);
        SetDragMode(Layer, ldm_None);
        // Going from two layers to one ends the group, so the remaining layer returns to the mode
        // it has when selected alone. From three to two nothing changes.
        if (mActiveLayers->Count() == 1)
            SetDragMode(mActiveLayers->Item(0), SingleDragMode(mActiveLayers->Item(0)));
        mActiveLayers->Sort();
        if (Signal && OnChangeActiveLayer)
            OnChangeActiveLayer(this);
    });
}

void TPlxView::UnSelectLayer(bool Signal)
{
    // More than a shortcut: DeSelectLayer removes nothing while the view is being destroyed, so
    // the loop below would never end with layers still in the list.
    if (mDestroying)
        return;
    const bool had = mActiveLayers->Count() > 0;
    while (mActiveLayers->Count() > 0)
        DeSelectLayer(mActiveLayers->Item(mActiveLayers->Count() - 1), false);
    if (Signal && had && OnChangeActiveLayer)
        OnChangeActiveLayer(this);
}

template <class F> void TPlxView::ForEachActiveLayer(F&& Body)
{
    // A copy, so that Body may change the selection while the loop runs.
    const QList<TPlxObject*> items = mActiveLayers->Items();
    for (TPlxObject* item : items)
        if (auto* layer = dynamic_cast<TPlxLayer*>(item))
            Body(layer);
}

void TPlxView::LayerCenter(const TFloatRect& Rect, TPlxViewLayerCenter Mode)
{
    bool first = true;
    TFloatRect u{};
    ForEachActiveLayer([&](TPlxLayer* layer) {
        // The first layer starts the union; a zero rectangle would draw the origin into it and
        // shift the centre.
        u = first ? layer->BoundPosition() : Union(u, layer->BoundPosition());
        first = false;
    });
    // Written as "not greater than 0" so that a NaN extent is refused along with an empty one.
    if (first || !(u.Width() > 0) || !(u.Height() > 0))
        return;
    // One offset for the whole group, so the layers keep their distances. With a target from 0 to
    // 800 and a group from 100 to 300, dx = 400 - 200 = 200.
    const float dx = (Rect.Left + Rect.Right) / 2 - (u.Left + u.Right) / 2;
    const float dy = (Rect.Top + Rect.Bottom) / 2 - (u.Top + u.Bottom) / 2;
    Bracket(0, [&] {
        PlxInOneChange(*this, [&](bool) {
            ForEachActiveLayer([&](TPlxLayer* layer) {
                const float mx = Mode == vlc_Vertical ? 0 : dx;
                const float my = Mode == vlc_Horizontal ? 0 : dy;
                layer->SetPosition(Moved(layer->Position(), mx, my));
            });
        });
    });
}

void TPlxView::LayerAlign(const TFloatRect& Rect, TPlxViewLayerAlign Mode)
{
    bool first = true;
    TFloatRect u{};
    float minW = 0, maxW = 0, minH = 0, maxH = 0;
    // All extents are measured before any layer is moved, so the result does not depend on the
    // order of the layers.
    ForEachActiveLayer([&](TPlxLayer* layer) {
        const TFloatRect b = layer->BoundPosition();
        if (first) {
            u = b;
            minW = maxW = b.Width();
            minH = maxH = b.Height();
        } else {
            u = Union(u, b);
            minW = std::min(minW, b.Width());
            maxW = std::max(maxW, b.Width());
            minH = std::min(minH, b.Height());
            maxH = std::max(maxH, b.Height());
        }
        first = false;
    });
    if (first || !(u.Width() > 0) || !(u.Height() > 0))
        return;
    Bracket(0, [&] {
        PlxInOneChange(*this, [&](bool) {
            ForEachActiveLayer([&](TPlxLayer* layer) {
                TFloatRect p = layer->Position();
                // The edge modes move a layer without resizing it: with lefts of 10 and 50,
                // vla_Left puts both at 10. The size modes keep the left or top edge and move the
                // opposite one: a layer at left 50 with minW 40 ends at right 90.
                switch (Mode) {
                case vla_Left:
                    p = Moved(p, u.Left - p.Left, 0);
                    break;
                case vla_Top:
                    p = Moved(p, 0, u.Top - p.Top);
                    break;
                case vla_Right:
                    p = Moved(p, u.Right - p.Right, 0);
                    break;
                case vla_Bottom:
                    p = Moved(p, 0, u.Bottom - p.Bottom);
                    break;
                case vla_MinWidth:
                    p.Right = p.Left + minW;
                    break;
                case vla_MaxWidth:
                    p.Right = p.Left + maxW;
                    break;
                case vla_MinHeight:
                    p.Bottom = p.Top + minH;
                    break;
                case vla_MaxHeight:
                    p.Bottom = p.Top + maxH;
                    break;
                }
                layer->SetPosition(p);
            });
        });
    });
}

// --- clipboard --------------------------------------------------------------

bool TPlxView::Copy(TPlxViewClipboardMode Mode)
{
    TPlxObjectList2* list = Mode == vcm_ActivePage ? mActivePages : mActiveLayers;
    if (list->Count() == 0)
        return false;
    QClipboard* clipboard = Clipboard();
    if (!clipboard)
        return false;
    try {
        TPlxXml xml;
        // The selection is saved as an XML document, and its bytes are stored under a format that
        // tells pages from layers. IsPaste looks for the same formats.
        if (!list->Save(&xml, nullptr))
            return false;
        const QByteArray bytes = xml.SaveToBytes();
        if (bytes.isEmpty())
            return false;
        auto* data = new QMimeData;
        data->setData(Mode == vcm_ActivePage ? PlxClipboard::PageCollection : PlxClipboard::LayerCollection, bytes);
        // The clipboard takes ownership of data here; it must not be deleted or used afterwards.
        clipboard->setMimeData(data);
        return true;
    } catch (...) {
        LogSwallowed("TPlxView.Copy");
        return false;
    }
}

bool TPlxView::Cut(TPlxViewClipboardMode Mode)
{
    bool result = false;
    Bracket(0, [&] {
        // Nothing is deleted unless the copy has reached the clipboard.
        result = Copy(Mode);
        if (!result)
            return;
        const QList<TPlxObject*> items = (Mode == vcm_ActivePage ? mActivePages : mActiveLayers)->Items();
        // Deleting one item may take others with it, so handles are kept instead of pointers. One
        // that no longer resolves gives null, fails the cast and is skipped.
        std::vector<TPlxObjectHandle> handles;
        for (TPlxObject* item : items)
            handles.push_back(item->Handle());
        PlxInOneChange(*this, [&](bool) {
            for (const TPlxObjectHandle& handle : handles) {
                TPlxObject* item = handle.Get();
                if (Mode == vcm_ActivePage ? dynamic_cast<TPlxPage*>(item) != nullptr
                                           : dynamic_cast<TPlxLayer*>(item) != nullptr)
                    item->SetDelete(true);
            }
        });
    });
    return result;
}

// Mode is a set of flags: the result is True when the clipboard holds at least one of the
// requested formats.
bool TPlxView::IsPaste(TPlxViewClipboardModes Mode) const
{
    QClipboard* clipboard = Clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return false;
    return ((Mode & vcm_ActivePage) && data->hasFormat(PlxClipboard::PageCollection)) ||
           ((Mode & vcm_ActiveLayer) && data->hasFormat(PlxClipboard::LayerCollection));
}

// Pages take precedence when both formats are present. Offset affects layers only.
bool TPlxView::Paste(float Offset)
{
    if (IsPaste(vcm_ActivePage))
        return PasteItems(PlxClipboard::PageCollection, Offset);
    if (IsPaste(vcm_ActiveLayer))
        return PasteItems(PlxClipboard::LayerCollection, Offset);
    return false;
}

bool TPlxView::PasteItems(const QString& Format, float Offset)
{
    const bool pages = Format == PlxClipboard::PageCollection;
    TPlxPage* target = nullptr;
    if (!pages) {
        // Layers need a page to live in; without an active one the paste is refused before the
        // clipboard is read.
        target = dynamic_cast<TPlxPage*>(GetActivePage());
        if (!target)
            return false;
    }
    QClipboard* clipboard = Clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return false;
    const QByteArray bytes = data->data(Format);
    if (bytes.isEmpty() || bytes.size() > MaxClipboardBytes)
        return false;
    bool result = false;
    try {
        TPlxXml xml;
        if (!xml.LoadFromBytes(bytes) || !xml.Root())
            return false;
        auto loaded = PlxCreate<TPlxObjectList2>();
        if (!loaded->LoadNote(xml.Root(), nullptr))
            return false;
        // Only what the format promises: a page or a view pasted as a layer
        // (or anything else) would land where nothing expects it.
        QList<TPlxObject*> items;
        for (TPlxObject* item : loaded->Items())
            if (pages ? dynamic_cast<TPlxPage*>(item) != nullptr : dynamic_cast<TPlxLayer*>(item) != nullptr)
                items.append(item);
        if (items.isEmpty())
            return false;
        Bracket(0, [&] {
            PlxInOneChange(*this, [&](bool) {
                // The old selection is given up only after the data has been read and filtered, so
                // unreadable clipboard content leaves it as it was.
                if (pages)
                    UnSelectPage(false);
                else
                    UnSelectLayer(false);
                for (qsizetype i = items.size() - 1; i >= 0; --i) {
                    TPlxObject* source = items.at(i);
                    // What enters the document is a copy made from the loaded object: a page is
                    // created under the view, a layer under the active page. The loaded objects
                    // stay with the temporary list.
                    TPlxObject* copy = source->NewInstance(pages ? static_cast<TPlxObject*>(this) : target);
                    copy->Assign(source);
                    if (!pages) {
                        auto* layer = static_cast<TPlxLayer*>(copy);
                        // Keeps a pasted layer from covering its source: with Offset 10, {0, 0,
                        // 50, 50} becomes {10, 10, 60, 60}.
                        layer->SetLocation(Moved(layer->Location(), Offset, Offset));
                        // MultyMode adds to the selection emptied above, so all pasted layers end
                        // up selected together.
                        SelectLayer(layer, true);
                    }
                }
            });
        });
        result = true;
    } catch (...) {
        LogSwallowed("TPlxView.PasteItems");
        return false;
    }
    return result;
}

// --- database ---------------------------------------------------------------

void TPlxView::DatabaseChanging()
{
    // Closed by the EndUpdate in DatabaseChanged, so the two handlers must be called in pairs.
    BeginUpdate();
    mDatabaseRecording = false;
    TPlxHistory* history = History();
    // The history may refuse a change; the flag then stays False, and DatabaseChanged neither
    // writes a note nor calls EndChange.
    if (history && history->BeginChange(this)) {
        mDatabaseRecording = true;
        // The new text is not known yet, so the old one stands in both places. DatabaseChanged
        // reads it back and replaces only the value for redo.
        history->ActiveNote()->SetValue(this, DatabaseName, QVariant(mDatabase.Text()), QVariant(mDatabase.Text()),
                                        false);
    }
}

void TPlxView::DatabaseChanged()
{
    try {
        RefreshDatabaseTexts();
        if (mDatabaseRecording) {
            TPlxHistory* history = History();
            QVariant undo, redo;
            history->ActiveNote()->GetValue(this, DatabaseName, undo, redo);
            history->ActiveNote()->SetValue(this, DatabaseName, QVariant(mDatabase.Text()), undo, true);
            mDatabaseRecording = false;
            history->EndChange();
        }
    } catch (...) {
        // The update opened in DatabaseChanging has to be closed on this way out too.
        EndUpdate(2);
        throw;
    }
    EndUpdate(2);
}

// Used for loading and undo. With the handlers taken away no update is opened and no note is
// written, so the text layers have to be refreshed explicitly at the end.
void TPlxView::SetDatabaseQuietly(const QString& Text)
{
    // The lines themselves, without a new record.
    auto changing = std::move(mDatabase.OnChanging);
    auto change = std::move(mDatabase.OnChange);
    try {
        mDatabase.SetText(Text);
    } catch (...) {
        // The handlers are put back below all the same.
        LogSwallowed("TPlxView.SetDatabaseQuietly");
    }
    mDatabase.OnChanging = std::move(changing);
    mDatabase.OnChange = std::move(change);
    RefreshDatabaseTexts();
}

// Covers all pages, not just the selected ones, so that a page shown later already has the current
// values.
void TPlxView::RefreshDatabaseTexts()
{
    for (TPlxObject* item : mPages->Items())
        if (auto* page = dynamic_cast<TPlxPage*>(item))
            for (TPlxObject* layerItem : page->Layers()->Items())
                if (auto* text = dynamic_cast<TPlxLayerText*>(layerItem))
                    text->RefreshFromDatabase();
}

// --- persistence ------------------------------------------------------------

bool TPlxView::Load(const QString& FileName, TPlxPacked* Pack)
{
    // The recorded steps belong to the document being replaced. They are gone even if loading
    // fails, and loading itself is not recorded.
    mOwnHistory->Clear();
    bool result = false;
    try {
        PlxHistoryOff(mOwnHistory.get(), [&] { Bracket(1, [&] { result = TPlxGraphic::Load(FileName, Pack); }); });
    } catch (...) {
        LogSwallowed("TPlxView.Load");
        result = false;
    }
    return result;
}

void TPlxView::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (PlxUndoing(Action, Note)) {
        QVariant value;
        // Action picks the undo or the redo text. A note without a database value is left to the
        // base class; a found text is put in quietly, since a recorded change would add a new step
        // during undo.
        if (Note->GetValue(this, DatabaseName, Action, value)) {
            Bracket(2, [&] { SetDatabaseQuietly(value.toString()); });
        }
    }
    TPlxGraphic::HistoryApply(Action, Note);
}

void TPlxView::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    // The selection must be empty before the pages it points at are cleared.
    UnSelectLayer(false);
    UnSelectPage(false);
    TPlxGraphic::LoadNoteProp(Note, Pack);
    mPages->Clear(true);
    mPages->LoadNoteChild(Note, Pack);
    PlxKeepOnly<TPlxPage>(*mPages);
    // Only selected pages are visible: the pages a document shows are the
    // selection it opens with.
    for (TPlxObject* item : mPages->Items())
        if (auto* page = dynamic_cast<TPlxPage*>(item); page && page->Visible())
            mActivePages->Add(page);
    mActivePages->Sort();
    // Set after the pages are loaded, so that the refresh inside reaches their text layers. A
    // document without the property gets an empty database rather than keeping the previous one.
    SetDatabaseQuietly(Note->GetProperty(DatabaseName, QString()));
    mFormat->LoadNoteChild(Note, Pack);
}

void TPlxView::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxGraphic::SaveNoteProp(Note, Pack);
    if (mPages->ValidCount() > 0)
        mPages->SaveNoteChild(Note, Pack);
    // An empty text is the default here as in LoadNoteProp; the two defaults must stay equal for a
    // document to read back as it was saved.
    Note->SetProperty(DatabaseName, mDatabase.Text(), QString());
    mFormat->SaveNoteChild(Note, Pack);
}
