/*
 * Passes the Qt events of one widget on to the view it owns, translating modifiers, buttons and
 * cursor values on the way. The press and release handlers hand the point to the view, ask for a
 * repaint with update() and call the form's handler last. Drawing on the widget happens in
 * paintEvent, which lends the view a painter between BeginUpdate and EndUpdate. mOptions steers
 * both the focus policy and the path of the arrow keys, which either go out through OnArrowKey or
 * move the focus.
 */
#include "graphics/PlxProject.h"
#include "foundation/AppRegistry.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The cursor values of the document's handles, as the designer names them.
constexpr TCursor crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8,
                  crSizeWE = -9, crUpArrow = -10, crHourGlass = -11, crDrag = -12, crNoDrop = -13, crHSplit = -14,
                  crVSplit = -15, crNo = -18, crHandPoint = -21, crSizeAll = -22;

// Joins keys and buttons into one set, since Qt reports them separately: Ctrl held during a left
// drag gives ssCtrl | ssLeft.
TShiftState ShiftOf(Qt::KeyboardModifiers Keys, Qt::MouseButtons Buttons)
{
    TShiftState s = 0;
    if (Keys & Qt::ShiftModifier)
        s |= ssShift;
    if (Keys & Qt::ControlModifier)
        s |= ssCtrl;
    if (Keys & Qt::AltModifier)
        s |= ssAlt;
    if (Buttons & Qt::LeftButton)
        s |= ssLeft;
    if (Buttons & Qt::RightButton)
        s |= ssRight;
    if (Buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

TMouseButton ButtonOf(Qt::MouseButton Button)
{
    // Whatever is neither right nor middle counts as left, extra side buttons included.
    return Button == Qt::RightButton ? mbRight : Button == Qt::MiddleButton ? mbMiddle : mbLeft;
}

bool IsArrow(int Key)
{
    return Key == Qt::Key_Left || Key == Qt::Key_Right || Key == Qt::Key_Up || Key == Qt::Key_Down;
}

} // namespace

Qt::CursorShape PlxCursorShape(TCursor Cursor)
{
    switch (Cursor) {
    case crCross:
        return Qt::CrossCursor;
    case crIBeam:
        return Qt::IBeamCursor;
    // Qt names the diagonals by slope: BDiag rises to the right (NE-SW), FDiag falls to the right
    // (NW-SE).
    case crSizeNESW:
        return Qt::SizeBDiagCursor;
    case crSizeNS:
        return Qt::SizeVerCursor;
    case crSizeNWSE:
        return Qt::SizeFDiagCursor;
    case crSizeWE:
        return Qt::SizeHorCursor;
    case crUpArrow:
        return Qt::UpArrowCursor;
    case crHourGlass:
        return Qt::WaitCursor;
    case crDrag:
        return Qt::DragMoveCursor;
    // Both values share one shape, as Qt has a single "forbidden" cursor for them here.
    case crNoDrop:
    case crNo:
        return Qt::ForbiddenCursor;
    case crHSplit:
        return Qt::SplitHCursor;
    case crVSplit:
        return Qt::SplitVCursor;
    case crHandPoint:
        return Qt::PointingHandCursor;
    case crSizeAll:
        return Qt::SizeAllCursor;
    case crArrow:
    default:
        return Qt::ArrowCursor;
    }
}

TPlxProjectView::TPlxProjectView(QWidget* Parent) : QWidget(Parent), mView(PlxCreate<TPlxView>())
{
    // The view paints every pixel: no background is erased under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is down, and the cursor would not
    // change when the pointer merely hovers over a handle.
    setMouseTracking(true);
    // Runs the setter on the default options so that the focus policy agrees with mOptions from
    // the start.
    SetOptions(mOptions);
    // Indexed by corner number, so the order must follow the view's corners. An entry left out
    // would be 0, which PlxCursorShape shows as the arrow.
    static constexpr TCursor cursors[TPlxView::CornerCount] = {crCross,  crSizeNWSE, crSizeNS,    crSizeNESW,
                                                               crSizeWE, crSizeAll,  crSizeWE,    crSizeNESW,
                                                               crSizeNS, crSizeNWSE, crHandPoint, crHandPoint};
    for (int i = 0; i < TPlxView::CornerCount; ++i)
        mView->GetCorner(i)->Cursor = cursors[i];
}

TPlxProjectView::~TPlxProjectView()
{
    // The view's events may reach the form that owns this control: none
    // fires while the view goes.
    mView->OnChangeActivePage = nullptr;
    mView->OnChangeActiveLayer = nullptr;
    mView->OnHistoryAction = nullptr;
    mView.reset();
}

void TPlxProjectView::SetOptions(TPlxProjectViewOptions Value)
{
    mOptions = Value;
    // Qt gives a clicked widget the focus by its policy: without auto focus
    // the control is reached by Tab only.
    setFocusPolicy((mOptions & pvo_AutoFocus) ? Qt::StrongFocus : Qt::TabFocus);
}

void TPlxProjectView::ApplyCursor(int X, int Y)
{
    const TCursor c = mView->HitTest(TFloatPoint{float(X), float(Y)}, 0);
    setCursor(c == crNone ? Qt::ArrowCursor : PlxCursorShape(c));
}

void TPlxProjectView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    mView->BeginUpdate();
    // An exception here is logged and goes no further, so EndUpdate below still runs and closes
    // the BeginUpdate above.
    try {
        mView->Canvas = &painter;
        const QColor back = palette().color(backgroundRole());
        // Keeps the red, green and blue bits and forces full alpha: F0F0F0 becomes 0xFFF0F0F0.
        mView->SetColor(0xFF000000u | (back.rgb() & 0xFFFFFFu));
    } catch (...) {
        // Painting shows what it can rather than fail.
        LogSwallowed("TPlxProjectView.paintEvent");
    }
    // Closing the bracket refits the viewport, repaints the buffer and copies
    // it with the handles onto the canvas.
    try {
        mView->EndUpdate(0);
    } catch (...) {
        // The painter is a local of this function, so the view must drop its pointer on the
        // failing path as well.
        mView->Canvas = nullptr;
        throw;
    }
    mView->Canvas = nullptr;
}

void TPlxProjectView::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    // Qt has already given the widget its new size here and repaints it afterwards, so no update()
    // is needed.
    mView->Resize(width(), height());
}

void TPlxProjectView::mousePressEvent(QMouseEvent* Event)
{
    if (mOptions & pvo_AutoFocus)
        setFocus(Qt::MouseFocusReason);
    const QPoint at = Event->position().toPoint();
    const TShiftState shift = ShiftOf(Event->modifiers(), Event->buttons());
    mView->MouseDown(ButtonOf(Event->button()), shift, TFloatPoint{float(at.x()), float(at.y())});
    // The hit test follows the press, so the cursor reflects what the press changed in the view.
    ApplyCursor(at.x(), at.y());
    update();
    if (OnMouseDown)
        OnMouseDown(ButtonOf(Event->button()), shift, at.x(), at.y());
}

void TPlxProjectView::mouseReleaseEvent(QMouseEvent* Event)
{
    const QPoint at = Event->position().toPoint();
    // On a release, Qt's buttons() no longer contains the button that went up. The set holds those
    // still down; the released one travels through ButtonOf.
    const TShiftState shift = ShiftOf(Event->modifiers(), Event->buttons());
    ApplyCursor(at.x(), at.y());
    mView->MouseUp(ButtonOf(Event->button()), shift, TFloatPoint{float(at.x()), float(at.y())});
    update();
    if (OnMouseUp)
        OnMouseUp(ButtonOf(Event->button()), shift, at.x(), at.y());
}

void TPlxProjectView::mouseMoveEvent(QMouseEvent* Event)
{
    const QPoint at = Event->position().toPoint();
    ApplyCursor(at.x(), at.y());
    mView->MouseMove(ShiftOf(Event->modifiers(), Event->buttons()), TFloatPoint{float(at.x()), float(at.y())});
    // A move without a button changes just the cursor; the repaint is kept for drags.
    if (Event->buttons() != Qt::NoButton)
        update();
}

bool TPlxProjectView::event(QEvent* Event)
{
    // Arrow keys the control wants are not taken by shortcuts of the form.
    if (Event->type() == QEvent::ShortcutOverride && DialogCode() != 0) {
        auto* key = static_cast<QKeyEvent*>(Event);
        if (IsArrow(key->key())) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which then
            // arrives in keyPressEvent.
            Event->accept();
            return true;
        }
    }
    return QWidget::event(Event);
}

void TPlxProjectView::keyPressEvent(QKeyEvent* Event)
{
    if (!IsArrow(Event->key())) {
        QWidget::keyPressEvent(Event);
        return;
    }
    // Right and Down step to the next control, Left and Up to the previous one.
    if (DialogCode() == 0) {
        // Without the arrows the keys walk the form's focus, as in a dialog.
        focusNextPrevChild(Event->key() == Qt::Key_Right || Event->key() == Qt::Key_Down);
        return;
    }
    // A key event carries no mouse buttons, so the set passed on holds key flags alone.
    if (OnArrowKey)
        OnArrowKey(Event->key(), ShiftOf(Event->modifiers(), Qt::NoButton));
    Event->accept();
}
