#pragma once

// The menu designer's editor control: a widget that owns one document view
// (TPlxView) and makes it usable on a form. The view's buffer always has the
// widget's size, so a widget pixel is a buffer pixel; every paint runs the
// view's update onto the widget; the mouse goes to the view in widget pixels
// and the widget shows the cursor the view's hit test reports. Editing,
// selection, undo and the clipboard all live in the view.

#include "graphics/PlxView.h"

#include <QWidget>

enum TPlxProjectViewOption : unsigned { pvo_WantArrowKeys = 1, pvo_AutoFocus = 2 };
// A set of TPlxProjectViewOption.
using TPlxProjectViewOptions = unsigned;

// The widget cursor for a cursor value of the document (handles, layers).
Qt::CursorShape PlxCursorShape(TCursor Cursor);

class TPlxProjectView : public QWidget {
    Q_OBJECT
public:
    explicit TPlxProjectView(QWidget* Parent = nullptr);
    ~TPlxProjectView() override;

    TPlxView* View() const { return mView.get(); }
    TPlxViewMode ViewMode() const { return mView->ViewMode(); }
    void SetViewMode(TPlxViewMode Value) { mView->SetViewMode(Value); }
    TFloatPoint ViewShift() const { return mView->ViewShift(); }
    void SetViewShift(const TFloatPoint& Value) { mView->SetViewShift(Value); }
    TFloatPoint ViewScale() const { return mView->ViewScale(); }
    void SetViewScale(const TFloatPoint& Value) { mView->SetViewScale(Value); }
    TPlxProjectViewOptions Options() const { return mOptions; }
    void SetOptions(TPlxProjectViewOptions Value);

    // The view's own events (the sender is the one the view passes).
    TNotifyEvent& OnChangeActivePage() { return mView->OnChangeActivePage; }
    TNotifyEvent& OnChangeActiveLayer() { return mView->OnChangeActiveLayer; }
    TPlxHistoryActionEvent& OnHistoryAction() { return mView->OnHistoryAction; }

    int GetActivePageCount() const { return mView->GetActivePageCount(); }
    int GetActiveLayerCount() const { return mView->GetActiveLayerCount(); }
    TPlxObject* GetActivePage() const { return mView->GetActivePage(); }
    TPlxObject* GetActiveLayer() const { return mView->GetActiveLayer(); }

    // The cursor the view reports at (X, Y); nothing hit: the default one.
    void ApplyCursor(int X, int Y);
    // 1 when the arrow keys reach the view, 0 when they move the focus.
    int DialogCode() const { return (mOptions & pvo_WantArrowKeys) ? 1 : 0; }

    // Mouse events after the view has had them (the form's handlers).
    std::function<void(TMouseButton, TShiftState, int X, int Y)> OnMouseDown;
    std::function<void(TMouseButton, TShiftState, int X, int Y)> OnMouseUp;
    // An arrow key that reached the control (Qt::Key_Left..Key_Down).
    std::function<void(int Key, TShiftState)> OnArrowKey;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool event(QEvent* Event) override;

private:
    TPlxOwned<TPlxView> mView;
    TPlxProjectViewOptions mOptions = pvo_WantArrowKeys | pvo_AutoFocus;
};
