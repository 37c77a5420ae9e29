// The editor control over the document view: paint, size, mouse, cursors,
// focus and arrow keys, offscreen.
#include "graphics/PlxProject.h"
#include "PlxDocumentTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Drives the editor control with real Qt events and compares its cursor, focus, selection, layer
// position and painted pixels with fixed expectations. The struct puts the editor between two line
// edits on a form, so that focus has a place to come from and a place to go. Tests send hover,
// press and key events to the editor, then read the result from the editor, its view or the one
// layer. Event points are control pixels, while layer rectangles are page units, twice as large
// here.
struct EditorOnForm {
    QWidget form;
    // The form is the Qt parent of all three controls and deletes them, so the plain pointers are
    // valid only while form lives. It must stay declared before them, as their initialisers use
    // its address.
    QLineEdit* before = new QLineEdit(&form);
    TPlxProjectView* editor = new TPlxProjectView(&form);
    QLineEdit* after = new QLineEdit(&form);
    TPlxLayerImage* layer = nullptr;

    EditorOnForm()
    {
        auto* box = new QVBoxLayout(&form);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        box->addWidget(before);
        box->addWidget(editor);
        box->addWidget(after);
        TPlxView& view = *editor->View();
        view.Empty();
        ActivePage(view)->SetBorderEnable(false);
        // At half size this layer covers control pixels (50, 50) to (150, 100). The clicks at
        // (100, 75) therefore hit its middle, and those at (20, 250) miss it.
        layer = AddLayer<TPlxLayerImage>(view, {100, 100, 300, 200});
        layer->HitAlpha = false;
        editor->setFixedSize(400, 300); // the 800 x 600 page at half size
        form.show();
        // EXPECT and not ASSERT, because the ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        // repaint() paints at once, where update() would only queue it, so the first paint is over
        // before a test sends an event.
        editor->repaint();
    }
};

// The pointer comes to a place before it presses there, as a hand moves it.
void ClickAt(QWidget& W, QPoint At)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(At), W.mapToGlobal(QPointF(At)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent delivers before it returns and does not take ownership, so an event on the stack
    // is right here; postEvent would need one from the heap.
    QApplication::sendEvent(&W, &move);
    QTest::mouseClick(&W, Qt::LeftButton, {}, At);
}

} // namespace

TEST(PlxProjectView, HandlesGetTheirCursorsAndTheViewFollowsTheControlsSize)
{
    TPlxProjectView editor;
    // One shape for each handle, in handle order. The loop runs to CornerCount, so a new handle
    // needs its entry here too.
    const Qt::CursorShape expected[] = {Qt::CrossCursor,     Qt::SizeFDiagCursor,    Qt::SizeVerCursor,
                                        Qt::SizeBDiagCursor, Qt::SizeHorCursor,      Qt::SizeAllCursor,
                                        Qt::SizeHorCursor,   Qt::SizeBDiagCursor,    Qt::SizeVerCursor,
                                        Qt::SizeFDiagCursor, Qt::PointingHandCursor, Qt::PointingHandCursor};
    for (int i = 0; i < TPlxView::CornerCount; ++i)
        EXPECT_EQ(PlxCursorShape(editor.View()->GetCorner(i)->Cursor), expected[i]) << "handle " << i;
    EXPECT_EQ(editor.Options(), unsigned(pvo_WantArrowKeys | pvo_AutoFocus));
    EXPECT_EQ(editor.DialogCode(), 1);
    editor.SetOptions(pvo_AutoFocus);
    EXPECT_EQ(editor.DialogCode(), 0);

    // Values live in the view only.
    editor.SetViewMode(vm_Stretch);
    EXPECT_EQ(editor.View()->ViewMode(), vm_Stretch);
    bool called = false;
    // The handler is set on the view but fetched and called through the editor, which shows that
    // the editor passes on the view's own handler.
    editor.View()->OnHistoryAction = [&](void*, TPlxHistoryAction) { called = true; };
    ASSERT_TRUE(bool(editor.OnHistoryAction()));
    editor.OnHistoryAction()(nullptr, fha_Undo);
    EXPECT_TRUE(called);

    editor.View()->Empty();
    ActivePage(*editor.View())->SetBorderEnable(false);
    editor.resize(0, 0);
    editor.show();
    EXPECT_TRUE(editor.View()->Buffer()->Empty()) << "a control of no size gives the view no buffer";
    editor.resize(200, 150);
    QApplication::processEvents();
    EXPECT_EQ(editor.View()->Buffer()->Width(), 200);
    EXPECT_EQ(editor.View()->Buffer()->Height(), 150);
    editor.repaint();
    // 200 / 800 and 150 / 600 are both 0.25, so the page fills the new size in both directions.
    EXPECT_FLOAT_EQ(editor.ViewScale().X, 200.f / 800.f) << "the next real size refits the page";
}

TEST(PlxProjectView, PaintsTheDocumentAndDragsALayerInItsOwnPixels)
{
    EditorOnForm f;
    TPlxProjectView& editor = *f.editor;
    EXPECT_FLOAT_EQ(editor.ViewScale().X, 0.5f);

    int formDowns = 0;
    editor.OnMouseDown = [&](TMouseButton, TShiftState, int, int) { ++formDowns; };
    // A press on empty page space: nothing hit, the default cursor.
    ClickAt(editor, QPoint(20, 250));
    EXPECT_EQ(editor.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(editor.GetActiveLayerCount(), 0);
    EXPECT_TRUE(editor.hasFocus()) << "a click takes the focus";

    ClickAt(editor, QPoint(100, 75));
    EXPECT_EQ(editor.GetActiveLayer(), f.layer);
    EXPECT_EQ(editor.cursor().shape(), Qt::CrossCursor) << "a release shows the state before it: the body";
    QMouseEvent still(QEvent::MouseMove, QPointF(100, 75), editor.mapToGlobal(QPointF(100, 75)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&editor, &still);
    EXPECT_EQ(editor.cursor().shape(), Qt::SizeAllCursor) << "the next move: the selected layer moves";
    QTest::mousePress(&editor, Qt::LeftButton, {}, QPoint(100, 75));
    // For a move the single button is NoButton; the held LeftButton in the next argument is what
    // tells a drag from a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(120, 85), editor.mapToGlobal(QPointF(120, 85)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&editor, &move);
    QTest::mouseRelease(&editor, Qt::LeftButton, {}, QPoint(120, 85));
    // 20 / 0.5 = 40 and 10 / 0.5 = 20 page units, so Left goes from 100 to 140 and Top from 100 to
    // 120, with the size kept.
    EXPECT_EQ(f.layer->Location(), (TFloatRect{140, 120, 340, 220})) << "20 and 10 control pixels at half size";
    // Two clicks and the press that starts the drag; moves and releases add nothing.
    EXPECT_EQ(formDowns, 3);

    // The paint draws the selected layer's top-left handle (red) at its corner.
    const QImage shot = editor.grab().toImage();
    // The moved corner (140, 120) is control pixel (70, 60); the pixel read lies one further in on
    // both axes.
    EXPECT_EQ(shot.pixel(71, 61), 0xFFFF0000u);
}

TEST(PlxProjectView, FocusAndArrowKeysFollowTheOptions)
{
    EditorOnForm f;
    TPlxProjectView& editor = *f.editor;
    std::vector<int> arrows;
    editor.OnArrowKey = [&](int Key, TShiftState) { arrows.push_back(Key); };

    f.before->setFocus();
    editor.SetOptions(pvo_WantArrowKeys);
    int formDowns = 0;
    editor.OnMouseDown = [&](TMouseButton, TShiftState, int, int) { ++formDowns; };
    ClickAt(editor, QPoint(20, 250));
    EXPECT_TRUE(f.before->hasFocus()) << "without auto focus a click leaves the focus where it was";
    EXPECT_EQ(formDowns, 1);

    editor.setFocus();
    QTest::keyClick(&editor, Qt::Key_Right);
    QTest::keyClick(&editor, Qt::Key_Up);
    EXPECT_EQ(arrows, (std::vector<int>{Qt::Key_Right, Qt::Key_Up}));
    EXPECT_TRUE(editor.hasFocus());

    editor.SetOptions(0);
    QTest::keyClick(&editor, Qt::Key_Down);
    EXPECT_EQ(arrows.size(), 2u) << "arrows no longer reach the view";
    // The line edit created right after the editor is the next one in Qt's default tab order.
    EXPECT_TRUE(f.after->hasFocus()) << "they move the focus as in a dialog";
}
