// The document view and its pages: fitting the viewport, selection and its
// events, the clipboard (including what other programs may put there),
// pages scaled with their layers, the database bound to text layers, and
// the view's paint onto a canvas.

#include "PlxDocumentTestSupport.h"
#include "graphics/PlxStartup.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Drives the document view through its public calls and checks the result on three surfaces:
// object state, the saved XML text and painted pixels. Most tests build a view, take its active
// page, add layers and then act on that same view, so within a test each step starts from what the
// earlier ones left. Comparing two saved documents stands for "nothing changed" or "fully
// restored". The clipboard is shared by the whole process, which is why the tests that read it
// first put their own content there. The later tests paint: onto an image, into the view's buffer
// and through a small hosting widget that turns Qt events into calls on the view.
void PutOnClipboard(const QString& Format, const QByteArray& Bytes, const QString& Other = {},
                    const QByteArray& OtherBytes = {})
{
    auto* data = new QMimeData;
    data->setData(Format, Bytes);
    // The second format is optional; with it, one clipboard content offers two formats at once, as
    // the test of pages against layers needs.
    if (!Other.isEmpty())
        data->setData(Other, OtherBytes);
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

// Gives an empty array both when the clipboard has no data object and when the format is absent,
// so a caller can't tell these from a format present with no bytes. The data object stays the
// clipboard's.
QByteArray OnClipboard(const QString& Format)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data ? data->data(Format) : QByteArray();
}

// One row of the fitting table: bw and bh are the size given to Resize, pw and ph the page size,
// scale and shift what the view must then report.
struct FitCase {
    const char* name;
    TPlxViewMode mode;
    int bw, bh;
    float pw, ph;
    TFloatPoint scale, shift;
};

TEST(PlxView, FitsTheViewportToTheActivePages)
{
    // Fit takes the smaller of the two ratios and centres what is left over. For 800 x 600 in 400
    // x 400 these are 0.5 and 0.67, so the page becomes 400 x 300 and the spare 100 rows give a
    // shift of 50. The tall page becomes 100 x 400, which leaves 150 on each side. Stretch takes
    // each ratio on its own, as in 800 / 400 = 2 and 300 / 600 = 0.5.
    const FitCase cases[] = {
        {"fit keeps proportions, centred", vm_Fit, 400, 400, 800, 600, {0.5f, 0.5f}, {0, 50}},
        {"fit of a tall page", vm_Fit, 400, 400, 200, 800, {0.5f, 0.5f}, {150, 0}},
        {"stretch fills both ways", vm_Stretch, 400, 300, 800, 600, {0.5f, 0.5f}, {0, 0}},
        {"stretch keeps the shift", vm_Stretch, 800, 300, 400, 600, {2, 0.5f}, {0, 0}},
        {"custom touches nothing", vm_Custom, 400, 400, 800, 600, {1, 1}, {0, 0}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = PlxCreate<TPlxView>();
        view->SetViewMode(c.mode);
        view->Empty();
        // The border is off so that the expected numbers follow from the page size alone. Mode and
        // page are set before Resize, whose result is what the checks read.
        ActivePage(*view)->SetBorderEnable(false);
        ActivePage(*view)->SetLocation({0, 0, c.pw, c.ph});
        view->Resize(c.bw, c.bh);
        EXPECT_FLOAT_EQ(view->ViewScale().X, c.scale.X);
        EXPECT_FLOAT_EQ(view->ViewScale().Y, c.scale.Y);
        EXPECT_FLOAT_EQ(view->ViewShift().X, c.shift.X);
        EXPECT_FLOAT_EQ(view->ViewShift().Y, c.shift.Y);
    }
}

TEST(PlxView, WithoutAnActivePageOrABufferTheViewportStays)
{
    // A ratio needs both a page and a buffer size, so each half of the loop takes one of them
    // away. The scale must then stay at 1 instead of becoming zero or infinite.
    for (TPlxViewMode mode : {vm_Fit, vm_Stretch}) {
        auto view = PlxCreate<TPlxView>();
        view->SetViewMode(mode);
        view->Resize(400, 400); // no page at all
        EXPECT_EQ(view->ViewScale(), (TFloatPoint{1, 1}));
        // Takes the buffer away before the page is added; otherwise Empty would find the 400 x 400
        // of the first half and could fit to it.
        view->Resize(0, 0);
        view->Empty(); // a page, but no buffer
        EXPECT_EQ(view->ViewScale(), (TFloatPoint{1, 1}));
        EXPECT_EQ(view->ViewShift(), (TFloatPoint{0, 0}));
    }
}

TEST(PlxView, ScalesOfZeroOrNotFiniteAreRefusedEverywhere)
{
    auto view = MakeView(400, 300, 800, 600);
    // In custom mode the view does not work out a scale of its own, so the value compared at the
    // end is not one that a fit has just put back.
    view->SetViewMode(vm_Custom);
    const TFloatPoint before = view->ViewScale();
    // NAN needs its own case because it compares unequal to everything, itself included: a plain
    // test against zero lets it through.
    for (float bad : {0.0f, NAN, INFINITY}) {
        view->SetViewScale({bad, 1});
        view->SetDesignScale(bad);
        ActivePage(*view)->SetViewport({0, 0}, {1, bad});
        ActivePage(*view)->SetDesign(bad);
    }
    EXPECT_EQ(view->ViewScale(), before);
    EXPECT_EQ(view->DesignScale(), 1.0f);
}

TEST(PlxView, PageSelectionFollowsVisibilityAndSignals)
{
    auto view = MakeView(400, 300, 800, 600);
    auto* first = ActivePage(*view);
    // Creating the page with the view as its owner is enough to put it among the view's pages; the
    // count of 2 at the end relies on this.
    auto* second = TPlxObject::Create<TPlxPage>(view.get());
    int pageEvents = 0;
    view->OnChangeActivePage = [&](TPlxObject*) { ++pageEvents; };

    EXPECT_FALSE(second->Visible()) << "a new page is neither shown nor selected";
    // SelectPage returns true when the page has become selected by this call. Here it is false
    // because the page was active already, and in multi mode further down it is false because the
    // call switched the page off.
    EXPECT_FALSE(view->SelectPage(first, false)) << "selecting the active page again";
    EXPECT_EQ(pageEvents, 1) << "still signals";

    pageEvents = 0;
    EXPECT_TRUE(view->SelectPage(second, false));
    // A lower bound, not an exact count: changing over involves both the page that goes and the
    // page that comes, and the test leaves open how many signals that makes.
    EXPECT_GE(pageEvents, 1);
    EXPECT_EQ(view->GetActivePageCount(), 1);
    EXPECT_EQ(view->GetActivePage(), second);
    EXPECT_FALSE(first->Visible()) << "only selected pages are visible";

    EXPECT_TRUE(view->SelectPage(first, true));
    EXPECT_EQ(view->GetActivePageCount(), 2);
    EXPECT_FALSE(view->SelectPage(first, true)) << "multi mode toggles an active page off";
    EXPECT_EQ(view->GetActivePageCount(), 1);

    // Selection and visibility are kept equal in both directions: above, selecting changed what is
    // visible, and here changing what is visible alters the selection. At this point second is the
    // one page still selected, so hiding it leaves none.
    second->SetVisible(false);
    EXPECT_EQ(view->GetActivePageCount(), 0) << "hiding deselects";
    first->SetVisible(true);
    EXPECT_EQ(view->GetActivePage(), first) << "showing selects";
    EXPECT_EQ(view->Pages()->Count(), 2);
}

// The drag mode of a layer depends on its kind and on how many layers are selected with it: alone,
// a polygon or image gets ldm_Transform and a curve ldm_Polygon, while two together get
// ldm_MultyTransform. The mode therefore has to be updated on the layers that stay selected too,
// not just on the one passed in.
TEST(PlxView, LayerSelectionSetsDragModesAndSignals)
{
    auto view = MakeView(400, 300, 800, 600);
    auto* a = AddLayer<TPlxLayerPolygon>(*view, {10, 10, 100, 100});
    auto* b = AddLayer<TPlxLayerImage>(*view, {200, 10, 300, 100});
    auto* curve = AddLayer<TPlxLayerCurve>(*view, {10, 200, 100, 300});
    int layerEvents = 0;
    view->OnChangeActiveLayer = [&](TPlxObject*) { ++layerEvents; };

    EXPECT_TRUE(view->SelectLayer(a, false));
    EXPECT_EQ(a->DragMode, ldm_Transform);
    EXPECT_EQ(layerEvents, 1);
    EXPECT_FALSE(view->SelectLayer(a, false)) << "selecting the active layer again";
    EXPECT_EQ(layerEvents, 1) << "fires nothing";

    EXPECT_TRUE(view->SelectLayer(b, true));
    EXPECT_EQ(a->DragMode, ldm_MultyTransform);
    EXPECT_EQ(b->DragMode, ldm_MultyTransform);
    view->DeSelectLayer(a, true);
    EXPECT_EQ(a->DragMode, ldm_None);
    EXPECT_EQ(b->DragMode, ldm_Transform) << "the one left gets its single mode back";

    // Without multi mode the new layer replaces the selection, so b has to lose its drag mode in
    // the same call.
    EXPECT_TRUE(view->SelectLayer(curve, false));
    EXPECT_EQ(curve->DragMode, ldm_Polygon);
    EXPECT_EQ(b->DragMode, ldm_None);

    layerEvents = 0;
    curve->SetVisible(false);
    EXPECT_EQ(view->GetActiveLayerCount(), 0) << "hiding a selected layer deselects it";
    EXPECT_EQ(layerEvents, 1);

    view->SelectLayer(a, false);
    layerEvents = 0;
    // The page passed in is a new one that was not selected. The layer selection is cleared all
    // the same, and with one signal.
    view->DeSelectPage(TPlxObject::Create<TPlxPage>(view.get()), false);
    EXPECT_EQ(view->GetActiveLayerCount(), 0) << "deselecting any page clears the layers";
    EXPECT_EQ(layerEvents, 1);

    view->SelectLayer(b, false);
    // From here on b points to a destroyed object. The view must have dropped its own pointer by
    // then, and the test asks for the count without touching b again.
    b->Free();
    EXPECT_EQ(view->GetActiveLayerCount(), 0) << "a freed layer leaves the selection";
}

TEST(PlxView, ClipboardCopiesCutsAndPastesPagesAndLayers)
{
    auto view = MakeView(400, 300, 800, 600);
    view->OwnHistory()->SetEnable(true);
    auto* layer = AddLayer<TPlxLayerPolygon>(*view, {10, 20, 110, 70});
    layer->SetData(QStringLiteral("кнопка"));
    view->SelectLayer(layer, false);

    ASSERT_TRUE(view->Copy(vcm_ActiveLayer));
    // Saves the selection a second time, independently of Copy, to have something to compare the
    // clipboard with. Equal bytes mean that Copy adds no header, terminator or re-encoding, which
    // the Cyrillic text would help to show.
    TPlxXml xml;
    ASSERT_TRUE(view->ActiveLayers()->Save(&xml, nullptr));
    EXPECT_EQ(OnClipboard(PlxClipboard::LayerCollection), xml.SaveToBytes()) << "exactly the XML bytes";
    EXPECT_TRUE(view->IsPaste(vcm_ActiveLayer));
    EXPECT_FALSE(view->IsPaste(vcm_ActivePage));

    // The offset is added to all four edges: {10, 20, 110, 70} with 15 gives {25, 35, 125, 85}.
    // The pasted layer goes after the existing one, so it is item 1.
    ASSERT_TRUE(view->Paste(15));
    auto* page = ActivePage(*view);
    ASSERT_EQ(page->Layers()->Count(), 2);
    auto* copy = static_cast<TPlxLayerPolygon*>(page->Layers()->Item(1));
    EXPECT_EQ(copy->Location(), (TFloatRect{25, 35, 125, 85})) << "moved by the offset";
    EXPECT_EQ(copy->Data(), QStringLiteral("кнопка"));
    EXPECT_EQ(view->GetActiveLayer(), copy) << "the pasted layers are selected";

    // A cut marks the layer as deleted and leaves the object alive. That is why copy can still be
    // read after it, and why Undo can bring back the same object by clearing the mark.
    ASSERT_TRUE(view->Cut(vcm_ActiveLayer));
    EXPECT_TRUE(copy->Delete());
    EXPECT_EQ(view->GetActiveLayerCount(), 0);
    view->OwnHistory()->Undo();
    EXPECT_FALSE(copy->Delete()) << "a cut is undone";

    ASSERT_TRUE(view->Copy(vcm_ActivePage));
    ASSERT_TRUE(view->Paste(0));
    ASSERT_EQ(view->Pages()->Count(), 2);
    auto* pasted = static_cast<TPlxPage*>(view->Pages()->Item(1));
    EXPECT_EQ(pasted->Layers()->Count(), 2);
    EXPECT_FALSE(pasted->Visible()) << "pasted pages are not selected";
}

// The format name on the clipboard is a claim by whichever program put it there. Paste has to
// check the content against that claim and refuse it as a whole, with the document unchanged.
TEST(PlxView, PasteTakesOnlyWhatItsFormatPromises)
{
    auto view = MakeView(400, 300, 800, 600);
    auto* layer = AddLayer<TPlxLayerPolygon>(*view, {10, 20, 110, 70});
    view->SelectLayer(layer, false);
    ASSERT_TRUE(view->Copy(vcm_ActiveLayer));
    // Real payloads are taken from Copy itself, so that the swapped cases below differ from valid
    // input in nothing but the format name they are offered under.
    const QByteArray layers = OnClipboard(PlxClipboard::LayerCollection);
    view->SelectPage(ActivePage(*view), false);
    ASSERT_TRUE(view->Copy(vcm_ActivePage));
    const QByteArray pages = OnClipboard(PlxClipboard::PageCollection);

    PutOnClipboard(PlxClipboard::LayerCollection, layers, PlxClipboard::PageCollection, pages);
    ASSERT_TRUE(view->Paste(10));
    EXPECT_EQ(view->Pages()->Count(), 2) << "with both formats only pages are pasted";
    EXPECT_EQ(view->GetActivePageCount(), 0) << "pasted pages are not selected, the selection is cleared";
    auto* first = static_cast<TPlxPage*>(view->Pages()->Item(0));
    EXPECT_EQ(first->Layers()->Count(), 1);
    view->SelectPage(first, false); // so that layers could be pasted

    // Cutting from the view's own tag drops whatever the saved text has before it, so that the
    // element can be wrapped in the list root a layer paste expects.
    const QByteArray viewXml = QByteArray::fromStdString(SavedDocument(*view));
    struct Hostile {
        const char* name;
        QString format;
        QByteArray bytes;
    };
    // The rows fail at different depths: a well-formed list with the wrong classes, a wrong root,
    // XML that breaks off, no bytes at all, and bytes that are not XML. The last one is
    // well-formed but holds 70 << 20 = 73,400,320 spaces and no layer.
    const Hostile hostile[] = {
        {"pages offered as layers", PlxClipboard::LayerCollection, pages},
        {"layers offered as pages", PlxClipboard::PageCollection, layers},
        {"a view as a layer", PlxClipboard::LayerCollection,
         "<TPlxObjectList2>" + viewXml.mid(viewXml.indexOf("<TPlxView")) + "</TPlxObjectList2>"},
        {"unknown classes", PlxClipboard::LayerCollection, "<TPlxObjectList2><TNothing/><QWidget/></TPlxObjectList2>"},
        {"another root", PlxClipboard::LayerCollection, "<TPlxLayerCollection><TPlxLayer/></TPlxLayerCollection>"},
        {"malformed", PlxClipboard::LayerCollection, "<TPlxObjectList2><TPlxLayerText"},
        {"empty", PlxClipboard::PageCollection, ""},
        {"binary", PlxClipboard::PageCollection, QByteArray(300, '\xff')},
        {"very large", PlxClipboard::LayerCollection,
         "<TPlxObjectList2>" + QByteArray(70 << 20, ' ') + "</TPlxObjectList2>"},
    };
    // Taken once, after the page has been selected again, and compared after every row. A row that
    // left something behind would therefore make the following rows fail as well.
    const std::string before = SavedDocument(*view);
    for (const Hostile& h : hostile) {
        SCOPED_TRACE(h.name);
        PutOnClipboard(h.format, h.bytes);
        EXPECT_FALSE(view->Paste(10));
        EXPECT_EQ(SavedDocument(*view), before) << "nothing changed";
    }
}

// A copy that has nothing to offer must return false before it touches the clipboard, or the user
// would lose what was there. The view is made without Empty and so has no page, which also makes
// it the target without an active page for the paste below.
TEST(PlxView, CopyWithNothingSelectedAndPasteWithoutAPageFail)
{
    auto view = PlxCreate<TPlxView>();
    PutOnClipboard(QStringLiteral("text/plain"), "kept");
    EXPECT_FALSE(view->Copy(vcm_ActivePage));
    EXPECT_FALSE(view->Copy(vcm_ActiveLayer));
    EXPECT_EQ(OnClipboard(QStringLiteral("text/plain")), QByteArray("kept"));

    auto other = MakeView(100, 100, 800, 600);
    auto* layer = AddLayer<TPlxLayerPolygon>(*other, {0, 0, 10, 10});
    other->SelectLayer(layer, false);
    ASSERT_TRUE(other->Copy(vcm_ActiveLayer));
    EXPECT_FALSE(view->Paste(0)) << "layers need an active page";
}

// Layers follow the page by the ratio of new size to old. From 800 x 600 to 400 x 300 both ratios
// are 0.5, so {100, 60, 300, 260} becomes {50, 30, 150, 130}. One Undo has to restore page and
// layers together, as the comparison of whole documents checks.
TEST(PlxPage, ResizingThePageScalesItsLayersAndUndoRestoresThem)
{
    auto view = MakeView(400, 300, 800, 600);
    view->OwnHistory()->SetEnable(true);
    auto* page = ActivePage(*view);
    auto* layer = AddLayer<TPlxLayerImage>(*view, {100, 60, 300, 260});
    const std::string before = SavedDocument(*view);

    page->SetLocation({0, 0, 400, 300});
    EXPECT_EQ(layer->Location(), (TFloatRect{50, 30, 150, 130}));
    const std::string after = SavedDocument(*view);
    view->OwnHistory()->Undo();
    EXPECT_EQ(layer->Location(), (TFloatRect{100, 60, 300, 260}));
    EXPECT_EQ(SavedDocument(*view), before);
    view->OwnHistory()->Redo();
    EXPECT_EQ(SavedDocument(*view), after);

    // A page taken to no width keeps its layers where they can come back from.
    page->SetLocation({0, 0, 0, 300});
    // Coming back from width 0 there is no ratio to scale by, since 400 / 0 is not finite. The
    // layer must stand where it was when the page last had this width.
    page->SetLocation({0, 0, 400, 300});
    EXPECT_EQ(layer->Location(), (TFloatRect{50, 30, 150, 130}));
}

// The size is set on the view's format and passed on to the pages, two of them here. The history
// must record this as a single step, so one Undo is enough to return the active page to 800 x 600.
TEST(PlxPage, TheFormatSizeResizesEveryPageInOneStep)
{
    auto view = MakeView(400, 300, 800, 600);
    view->OwnHistory()->SetEnable(true);
    TPlxObject::Create<TPlxPage>(view.get());
    view->Format()->SetSize({720, 576});
    for (TPlxObject* item : view->Pages()->Items())
        EXPECT_EQ(static_cast<TPlxPage*>(item)->LocationSize(), (TFloatPoint{720, 576}));
    view->OwnHistory()->Undo();
    EXPECT_EQ(ActivePage(*view)->LocationSize(), (TFloatPoint{800, 600}));
}

TEST(PlxPage, NewAndLoadedPagesAndTheirEffects)
{
    auto page = PlxCreate<TPlxPage>();
    EXPECT_EQ(page->LocationSize(), (TFloatPoint{800, 600}));
    EXPECT_EQ(page->Border(), (TFloatRect{1, 1, 1, 1}));
    ASSERT_EQ(page->Effects()->Count(), 2);
    EXPECT_NE(dynamic_cast<TPlxEffectConture*>(page->Effects()->Item(0)), nullptr);
    EXPECT_NE(dynamic_cast<TPlxEffectBleed*>(page->Effects()->Item(1)), nullptr);

    // Loading replaces the state a new page starts with. The two default effects must go because
    // the document names none, and of the three children in the layer collection the page and the
    // view are skipped without making Load fail.
    TPlxXml xml;
    ASSERT_TRUE(xml.LoadFromBytes("<TPlxPage Location.X2=\"640\" Location.Y2=\"480\">"
                                  "<TPlxLayerCollection><TPlxPage/><TPlxView/><TPlxLayerText/></TPlxLayerCollection>"
                                  "</TPlxPage>"));
    ASSERT_TRUE(page->Load(&xml, nullptr));
    EXPECT_EQ(page->Effects()->Count(), 0) << "a document without effects has none";
    ASSERT_EQ(page->Layers()->Count(), 1) << "only layers stay among the layers";
    EXPECT_NE(dynamic_cast<TPlxLayerText*>(page->Layers()->Item(0)), nullptr);
}

TEST(PlxPage, ADisabledPageIsNoTargetAndAClickBesideTheLayersDeselects)
{
    // Buffer and page have the same size, so the points below can be read as page coordinates:
    // {700, 500} is on the page but clear of the layer, {150, 150} is inside it.
    auto view = MakeView(800, 600, 800, 600);
    auto* page = ActivePage(*view);
    auto* layer = AddLayer<TPlxLayerImage>(*view, {100, 100, 200, 200});
    layer->HitAlpha = false;
    view->SelectLayer(layer, false);
    // The hit test comes before the press, the same order TViewHost keeps, since MouseDown is
    // given no hit flags of its own.
    EXPECT_EQ(view->HitTest({700, 500}, htf_Bitmap), crDefault) << "an enabled page is hit anywhere";
    view->MouseDown(mbLeft, ssLeft, {700, 500});
    view->MouseUp(mbLeft, 0, {700, 500});
    EXPECT_EQ(view->GetActiveLayerCount(), 0);

    page->SetEnable(false);
    view->Pages()->ResetHitTest();
    // The point lies within the layer, so this shows that disabling the page takes its layers out
    // of the hit test as well.
    EXPECT_EQ(view->HitTest({150, 150}, htf_Bitmap), crNone);
}

// Each database line has the form name=value, and a text layer is bound by setting its tag to a
// name. The value is written into the text both when the tag is set and when the lines change, so
// either order of the two calls works.
TEST(PlxView, DatabaseLinesReachBoundTextsAndUndoRestoresThem)
{
    auto view = MakeView(400, 300, 800, 600);
    view->OwnHistory()->SetEnable(true);
    auto* text = AddLayer<TPlxLayerText>(*view, {10, 10, 300, 100});
    auto* free = AddLayer<TPlxLayerText>(*view, {10, 200, 300, 300});
    text->Text()->SetText(QStringLiteral("до"));
    free->Text()->SetText(QStringLiteral("свой"));

    view->Database().SetLines({QStringLiteral("Title=Главное меню"), QStringLiteral("Other=x")});
    text->SetDatabaseTag(QStringLiteral("Title"));
    EXPECT_EQ(text->Text()->Text(), QStringLiteral("Главное меню"));
    view->Database().SetLines({QStringLiteral("Title=Фильм")});
    EXPECT_EQ(text->Text()->Text(), QStringLiteral("Фильм"));
    EXPECT_EQ(free->Text()->Text(), QStringLiteral("свой")) << "an unbound text keeps its own";

    // The lines no longer contain Title, so the bound text becomes empty instead of keeping an old
    // value. Undo then has to bring back the lines and the text derived from them in one step.
    view->Database().SetLines({QStringLiteral("Other=y")});
    EXPECT_EQ(text->Text()->Text(), QString()) << "a name without a line empties the text";
    view->OwnHistory()->Undo();
    EXPECT_EQ(view->Database().Lines(), QStringList{QStringLiteral("Title=Фильм")});
    EXPECT_EQ(text->Text()->Text(), QStringLiteral("Фильм"));

    text->SetDatabaseTag(QString());
    EXPECT_EQ(text->Text()->Text(), QStringLiteral("Фильм")) << "unbinding leaves the text";

    auto copy = PlxCreate<TPlxLayerText>();
    copy->Assign(text);
    EXPECT_EQ(copy->Text()->Text(), QStringLiteral("Фильм"));
    // Bound again on purpose: the first Assign was made from an unbound layer and could not show
    // whether the tag is copied.
    text->SetDatabaseTag(QStringLiteral("Title"));
    copy->Assign(text);
    EXPECT_TRUE(copy->DatabaseTag().isEmpty()) << "a copy keeps the text, not the binding";
}

TEST(PlxView, CentresAndAlignsTheSelectedLayers)
{
    auto view = MakeView(800, 600, 800, 600);
    auto* a = AddLayer<TPlxLayerImage>(*view, {0, 0, 100, 50});
    auto* b = AddLayer<TPlxLayerImage>(*view, {300, 100, 500, 200});
    view->SelectLayer(a, true);
    view->SelectLayer(b, true);

    // The selection is centred as one group, with the distances inside it kept. Together the
    // layers span 0 to 500, so centring within 800 moves both by (800 - 500) / 2 = 150; vertical
    // positions stay.
    view->LayerCenter({0, 0, 800, 600}, vlc_Horizontal);
    EXPECT_EQ(a->Location(), (TFloatRect{150, 0, 250, 50}));
    EXPECT_EQ(b->Location(), (TFloatRect{450, 100, 650, 200}));

    // With an empty rectangle the measure comes from the selected layers themselves: the wider one
    // is 200, and the topmost edge below is 0.
    view->LayerAlign({}, vla_MaxWidth);
    EXPECT_FLOAT_EQ(a->LocationWidth(), 200);
    view->LayerAlign({}, vla_Top);
    EXPECT_FLOAT_EQ(b->Location().Top, 0);
    b->SetAngle(90);
    // Matching heights has to resize the layers while one is turned by 90 degrees, and that must
    // not reset the angle.
    view->LayerAlign({}, vla_MinHeight);
    EXPECT_EQ(b->Angle(), 90) << "a turned layer keeps its angle";
}

TEST(PlxView, FlushDrawsTheHandlesOnlyOntoTheCanvas)
{
    auto view = MakeView(200, 150, 800, 600);
    auto* layer = AddLayer<TPlxLayerImage>(*view, {0, 0, 400, 300});
    view->SelectLayer(layer, false);
    QImage canvas(200, 150, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // The canvas is lent for the length of one Resize, which paints onto it. It is set back to
    // null before the painter ends, because the view would otherwise keep a pointer to a finished
    // painter.
    view->Canvas = &painter;
    view->Resize(200, 150);
    view->Canvas = nullptr;
    painter.end();
    // The top-left handle of the layer sits at the page's corner: red on the
    // canvas, never in the buffer.
    EXPECT_EQ(canvas.pixel(2, 2), 0xFFFF0000u);
    EXPECT_NE(view->Buffer()->Pixel(2, 2), 0xFFFF0000u);
}

// Saving, loading and saving again must give the same text. This covers values that are written
// but not read back, or read back differently, without listing the properties.
TEST(PlxView, DocumentsComeBackByteForByte)
{
    auto view = MakeView(400, 300, 720, 576);
    AddLayer<TPlxLayerText>(*view, {10, 10, 300, 100});
    view->Database().SetLines({QStringLiteral("A=1")});
    const std::string saved = SavedDocument(*view);
    auto loaded = PlxCreate<TPlxView>();
    TPlxXml xml;
    ASSERT_TRUE(xml.LoadFromBytes(QByteArray::fromStdString(saved)));
    ASSERT_TRUE(loaded->Load(&xml, nullptr));
    EXPECT_EQ(SavedDocument(*loaded), saved);
    EXPECT_EQ(loaded->GetActivePageCount(), 1) << "the shown page is the selection";
}

// The view keeps each picture as last rendered and stretched while only other
// layers change; after every kind of change its buffer must still be what a
// view showing the same document afresh paints.
TEST(PlxView, AfterEachChangeTheBufferIsWhatAFreshViewPaints)
{
    QTemporaryDir dir;
    QImage photo(64, 48, QImage::Format_RGB32);
    // Each pixel differs from its neighbours, so a picture stretched from a slightly different
    // position shows up in the comparison. The factors keep the channels within a byte: at most 63
    // * 4 = 252 and 47 * 5 = 235.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 4, y * 5, (x ^ y) * 4));
    const QString picture = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(photo.save(picture));

    auto view = MakeView(401, 299, 720, 576); // not 1:1, so pictures are stretched
    ActivePage(*view)->Fill()->SetMode(fm_Gradient);
    ActivePage(*view)->Fill()->Gradient()->SetColors({0xFF102040u, 0xFF3060A0u});
    auto add = [&](const TFloatRect& At) {
        auto* layer = AddLayer<TPlxLayerPicture>(*view, At);
        layer->Image()->SetAutoProp(false);
        layer->Image()->SetFileName(picture);
        layer->Effects()->FindIs<TPlxEffectShadow>()->SetEnable(true);
        return layer;
    };
    // The first two layers overlap, from 150 to 200 across and from 100 to 160 down, so a change
    // to one has to be composed again with the other. The third lies apart from them.
    auto* a = add({40, 40, 200, 160});
    auto* b = add({150, 100, 330, 250});
    auto* c = add({300, 300, 500, 420});

    // The steps run in this order on the same view and add up: the glow, the transparency and the
    // turn are still in force when the page is recoloured. A kept picture that went stale in one
    // step can therefore also show in a later one.
    const struct {
        const char* change;
        std::function<void()> apply;
    } steps[] = {
        {"nothing yet", [] {}},
        {"a layer moved by a fraction",
         [&] {
             a->SetLocation({43.4f, 41.7f, 203.4f, 161.7f});
         }},
        {"the layer under it given a glow", [&] { b->Effects()->FindIs<TPlxEffectGlow>()->SetEnable(true); }},
        {"made half transparent", [&] { b->SetTransparent(0.5f); }},
        {"its shadow recoloured", [&] { b->Effects()->FindIs<TPlxEffectShadow>()->SetColor(0xFF00FF00u); }},
        {"resized",
         [&] {
             c->SetLocation({300, 300, 560, 470});
         }},
        {"turned", [&] { c->SetAngle(30); }},
        {"printed, then moved",
         [&] {
             TBitmap32 printed;
             // Printing renders the same layers into a separate bitmap between two paints of the
             // view. The move that follows would show whether pictures rendered for the print were
             // taken for the view's own.
             ActivePage(*view)->Print(&printed);
             a->SetLocation({60, 50, 220, 170});
         }},
        {"the page recoloured",
         [&] {
             ActivePage(*view)->Fill()->Gradient()->SetColors({0xFF402010u, 0xFFA06030u});
         }},
        {"the view resized", [&] { view->Resize(350, 260); }},
    };
    for (const auto& step : steps) {
        step.apply();
        const QString file = dir.filePath(QStringLiteral("menu.xml"));
        ASSERT_TRUE(view->Save(file));
        auto fresh = PlxCreate<TPlxView>();
        ASSERT_TRUE(fresh->Load(file));
        // The size is read from the view's buffer each time because the last step changes it. The
        // fresh view has nothing kept from earlier paints, so it renders the whole document.
        fresh->Resize(view->Buffer()->Width(), view->Buffer()->Height());
        const TBitmap32& shown = *view->Buffer();
        const TBitmap32& expected = *fresh->Buffer();
        // An assertion, so that a wrong width ends the test before the loops compare pixels by the
        // shown size.
        ASSERT_EQ(shown.Width(), expected.Width()) << step.change;
        // Mismatches are counted and reported once per step; a check on each pixel could print
        // more than a hundred thousand failures.
        int differing = 0;
        for (int y = 0; y < shown.Height(); ++y)
            for (int x = 0; x < shown.Width(); ++x)
                differing += shown.Pixel(x, y) != expected.Pixel(x, y);
        EXPECT_EQ(differing, 0) << step.change;
    }
}

// The editor control's part, as small as a test needs: paint, resize and
// the mouse handed to the view in widget pixels.
class TViewHost : public QWidget {
public:
    // The attribute tells Qt that the widget paints all of its pixels itself, so no background is
    // filled in before paintEvent. The view is held by reference and must outlive the host.
    explicit TViewHost(TPlxView& View) : view(View) { setAttribute(Qt::WA_OpaquePaintEvent); }

    TPlxView& view;

protected:
    // The painter lives only inside this call, so the view's Canvas is set just around Flush and
    // cleared before the painter is destroyed.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        view.Canvas = &painter;
        view.Flush();
        view.Canvas = nullptr;
    }
    // Outside paintEvent the Canvas is null, so this resizes the view without drawing on the
    // widget; Qt repaints afterwards.
    void resizeEvent(QResizeEvent*) override { view.Resize(width(), height()); }
    // Joins the modifier keys and the buttons held into one set of flags. Qt leaves the released
    // button out of buttons(), so on a release of the left button ssLeft is missing, in line with
    // the 0 passed to MouseUp in the page test above.
    static TShiftState Keys(const QMouseEvent* Event)
    {
        TShiftState keys = 0;
        if (Event->modifiers() & Qt::ShiftModifier)
            keys |= ssShift;
        if (Event->modifiers() & Qt::ControlModifier)
            keys |= ssCtrl;
        if (Event->modifiers() & Qt::AltModifier)
            keys |= ssAlt;
        if (Event->buttons() & Qt::LeftButton)
            keys |= ssLeft;
        if (Event->buttons() & Qt::RightButton)
            keys |= ssRight;
        if (Event->buttons() & Qt::MiddleButton)
            keys |= ssMiddle;
        return keys;
    }
    // Any button other than right and middle is passed on as left.
    static TMouseButton Button(const QMouseEvent* Event)
    {
        return Event->button() == Qt::RightButton ? mbRight : Event->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
    }
    // Passes widget pixels on unscaled; turning them into page coordinates is left to the view.
    static TFloatPoint At(const QMouseEvent* Event)
    {
        return {float(Event->position().x()), float(Event->position().y())};
    }
    // The hit test must run first, for the press acts on what lies under the point. update()
    // merely queues a repaint, so paintEvent is not entered from within the handler.
    void mousePressEvent(QMouseEvent* Event) override
    {
        view.HitTest(At(Event), htf_Bitmap | htf_Corner);
        view.MouseDown(Button(Event), Keys(Event), At(Event));
        update();
    }
    // Mouse tracking is not switched on, so Qt sends moves from the user only while a button is
    // held.
    void mouseMoveEvent(QMouseEvent* Event) override
    {
        view.HitTest(At(Event), htf_Bitmap | htf_Corner);
        view.MouseMove(Keys(Event), At(Event));
        update();
    }
    void mouseReleaseEvent(QMouseEvent* Event) override
    {
        view.MouseUp(Button(Event), Keys(Event), At(Event));
        update();
    }
};

TEST(PlxView, AWidgetHostingTheViewPaintsItAndPassesTheMouse)
{
    auto view = PlxCreate<TPlxView>();
    NumberCorners(*view);
    view->Empty();
    ActivePage(*view)->SetBorderEnable(false);
    auto* layer = AddLayer<TPlxLayerImage>(*view, {100, 100, 300, 200});
    layer->HitAlpha = false;
    TViewHost host(*view);
    host.resize(400, 300); // the 800 x 600 page at half size
    host.show();
    // Qt delivers the pending resize when the widget is shown, so the scale below can be relied on
    // only after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_FLOAT_EQ(view->ViewScale().X, 0.5f);

    // On the outline's diagonal: inside.
    EXPECT_EQ(view->HitTest({100, 75}, htf_Bitmap), 100);
    // At half size the widget point {100, 75} is {200, 150} on the page, the middle of the layer.
    // The click selects it; the separate press that follows starts the drag.
    QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(100, 75));
    EXPECT_EQ(view->GetActiveLayer(), layer);
    QTest::mousePress(&host, Qt::LeftButton, {}, QPoint(100, 75));
    // A move has no button that caused it, hence NoButton, while LeftButton is what is still held;
    // Keys reads the latter and without it the view would get no ssLeft. sendEvent delivers at
    // once, so the move is handled before the release.
    QMouseEvent move(QEvent::MouseMove, QPointF(120, 85), host.mapToGlobal(QPointF(120, 85)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&host, &move);
    QTest::mouseRelease(&host, Qt::LeftButton, {}, QPoint(120, 85));
    EXPECT_EQ(layer->Location(), (TFloatRect{140, 120, 340, 220})) << "20 and 10 widget pixels at half size";

    // grab() renders the widget through paintEvent, so the handles drawn onto the canvas are in
    // the picture. The layer's corner at {140, 120} falls on {70, 60} at half size, and the pixel
    // checked is one further in.
    const QImage shot = host.grab().toImage();
    // The top-left handle of the selected layer: red, at the layer's corner.
    EXPECT_EQ(shot.pixel(71, 61), 0xFFFF0000u);
}

} // namespace
