// A whole menu page built in code (gradient ground; picture, shape, text and
// curve layers; shadow, glow and reflection) rendered through the page's
// print against a golden picture, packed as a template and back, and undo
// and redo of every layer operation giving back each step's document.

#include "PlxDocumentTestSupport.h"
#include "graphics/PlxEffect.h"
#include "graphics/PlxManagerFolder.h"
#include "graphics/PlxPacked.h"
#include "graphics/PlxStartup.h"
#include "platform/testing/TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using testing_support::TempFolder;

namespace {

// VELMORA_TEST_DATA comes from the build and has to be a string literal, since the slash is joined
// to it at compile time.
QString GoldenPath(const QString& Name)
{
    return QStringLiteral(VELMORA_TEST_DATA "/") + Name;
}

// The picture is drawn in code, so the tests need no picture file beside the golden one. The two
// blocks differ in colour and meet at one corner, so a flip either way changes the picture.
QString DrawnPicture(TempFolder& Dir)
{
    QImage picture(64, 48, QImage::Format_ARGB32);
    picture.fill(0xFF2060C0u);
    QPainter p(&picture);
    p.fillRect(8, 8, 24, 16, QColor(0xFF, 0xD0, 0x20));
    p.fillRect(32, 24, 24, 16, QColor(0xE0, 0x30, 0x30));
    // The painter has to let go of the image before it is saved.
    p.end();
    const QString file = Dir.File(QStringLiteral("logo.png"));
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
    // result does not allow.
    EXPECT_TRUE(picture.save(file));
    return file;
}

// The menu: 720 x 576, a blue gradient, a picture with a shadow, a grown
// and dashed star-like shape with a glow, the title text with a reflection,
// and a curve.
TPlxOwned<TPlxView> Menu(const QString& PictureFile)
{
    auto view = MakeView(720, 576, 720, 576, true);
    TPlxPage* page = ActivePage(*view);
    page->Fill()->SetMode(fm_Gradient);
    page->Fill()->Gradient()->SetColors({0xFF102040u, 0xFF3060A0u});
    page->Fill()->Gradient()->SetAngle(90);

    auto* picture = AddLayer<TPlxLayerPicture>(*view, {60, 60, 220, 180});
    picture->Image()->SetAutoProp(false);
    picture->Image()->SetFileName(PictureFile);
    // A new layer already carries its effects, switched off; each is found by its type and
    // enabled, not added.
    auto* shadow = picture->Effects()->FindIs<TPlxEffectShadow>();
    shadow->SetEnable(true);
    shadow->SetOffset({6, 6});

    // The ten points are percentages of the 220 x 180 rectangle, outer and inner corners in turn:
    // (100, 38) lands at x 640 and y 60 + 0.38 * 180 = 128.4.
    auto* shape = AddLayer<TPlxLayerPolygon>(*view, {420, 60, 640, 240});
    for (auto [x, y] :
         {std::pair{50, 0}, {61, 35}, {100, 38}, {69, 60}, {80, 100}, {50, 78}, {20, 100}, {31, 60}, {0, 38}, {39, 35}})
        shape->Polygon().Add(FixedPoint(x, y));
    shape->Fill()->SetSolid(0xFFF0C020u);
    shape->Fill()->SetGrowEnable(true);
    shape->Fill()->SetGrowWidth(6);
    shape->Stroke()->SetEnable(true);
    shape->Stroke()->SetStyle(ss_Dash);
    shape->Stroke()->SetWidth(3);
    shape->Stroke()->SetSolid(0xFFFFFFFFu);
    auto* glow = shape->Effects()->FindIs<TPlxEffectGlow>();
    glow->SetEnable(true);

    auto* title = AddLayer<TPlxLayerText>(*view, {120, 300, 600, 400});
    title->Text()->SetText(QStringLiteral("Главное меню"));
    title->Fill()->SetSolid(0xFFFFFFFFu);
    // Set again after the text, so the layer ends at this rectangle whatever the new text did to
    // it.
    title->SetLocation({120, 300, 600, 400});
    title->Effects()->FindIs<TPlxEffectReflect>()->SetEnable(true);

    // Curve points are page positions, unlike the percentages of the shape. Four of them make one
    // cubic piece: the first and last are anchors, the two between are handles, and one handle
    // lies at y 600, below the page.
    auto* curve = AddLayer<TPlxLayerCurve>(*view, {0, 0, 10, 10});
    for (auto [x, y] : {std::pair{80, 520}, {240, 440}, {480, 600}, {640, 500}})
        curve->Polygon().Add(FixedPoint(x, y));
    curve->SetMode(lcm_CubicBezier);
    curve->Fill()->SetWidth(4);
    curve->Fill()->SetSolid(0xFF80E0FFu);
    // Moving all points makes the curve take its rectangle from them in place of the 10 x 10 one;
    // they end one pixel lower, the first at (80, 521).
    curve->MovePoints(-1, {0, 1});
    return view;
}

TEST(PlxMenuDocument, PrintMatchesTheGoldenPicture)
{
    TempFolder dir;
    auto view = Menu(DrawnPicture(dir));
    TBitmap32 printed;
    ActivePage(*view)->Print(&printed);
    ASSERT_EQ(printed.Width(), 722) << "the page with its border";
    ASSERT_EQ(printed.Height(), 578);
    const QImage got = printed.ToImage();
    const QString golden = GoldenPath(QStringLiteral("menu-page-720x576.png"));
    // With the variable set, the golden picture is overwritten before it is read, so such a run
    // compares the print with itself and proves nothing about the drawing.
    if (qEnvironmentVariableIsSet("VELMORA_WRITE_GOLDEN"))
        got.save(golden);
    // A missing file gives an empty image, which the size check below reports before any pixel is
    // read.
    const QImage want = QImage(golden).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(want.size(), got.size()) << golden.toStdString();
    qint64 beyond = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
            // A pixel counts as different by its worst channel, alpha included, so small errors in
            // several channels do not add up.
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            beyond += d > 2;
        }
    // One pixel in 200 may be off: 722 * 578 / 200 allows 2086. This leaves room for small
    // differences at edges but not for a layer that is missing.
    EXPECT_LE(beyond, qint64(got.width()) * got.height() / 200) << "pixels beyond +-2";
}

// Templates keep their pictures in the temporary folder set while they are
// edited; the folder sets are put back afterwards.
struct TempFolderSet {
    // The comma runs the engine's startup before the list is read, so the saved folders are those
    // startup leaves behind.
    explicit TempFolderSet(const QString& Folder) : saved((PlxEngineStartup(), ManagerFolder().FolderTemp()))
    {
        ManagerFolder().FolderTemp() = {Folder};
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early.
    ~TempFolderSet() { ManagerFolder().FolderTemp() = saved; }
    QStringList saved;
};

TEST(PlxMenuDocument, APackedTemplateComesBackByteForByte)
{
    TempFolder dir;
    const QString work = dir.File(QStringLiteral("Temp/"));
    // Created before the views and packs, so it is destroyed after them and the work folder stays
    // the temporary set as long as they live.
    TempFolderSet folders(work);
    QDir().mkpath(work + QStringLiteral("Images"));
    const QString picture = work + QStringLiteral("Images/logo.png");
    ASSERT_TRUE(QFile::rename(DrawnPicture(dir), picture));
    auto view = Menu(picture);
    auto pack = PlxCreate<TPlxPacked>();
    // Saving with a pack hands it the document and its pictures; Pack then writes them as one
    // file. The folder names a and c differ on purpose of the comparison: neither may show in the
    // packed bytes.
    ASSERT_TRUE(view->Save(dir.File(QStringLiteral("a/Project.xml")), pack.get()));
    const QString first = dir.File(QStringLiteral("first.plxt"));
    ASSERT_TRUE(pack->Pack(first));

    // Opened as the designer opens a template: unpacked into the work folder.
    auto unpack = PlxCreate<TPlxPacked>();
    ASSERT_TRUE(unpack->UnPack(first, work));
    auto reopened = PlxCreate<TPlxView>();
    ASSERT_TRUE(reopened->Load(work + QStringLiteral("Project.xml"), unpack.get()));
    // The picture was added first and so is item 0. Its stored name has to resolve through the
    // temporary set to the same full path as before.
    EXPECT_EQ(static_cast<TPlxLayerImage*>(ActivePage(*reopened)->Layers()->Item(0))->Image()->FileName(), picture);
    auto again = PlxCreate<TPlxPacked>();
    ASSERT_TRUE(reopened->Save(dir.File(QStringLiteral("c/Project.xml")), again.get()));
    const QString second = dir.File(QStringLiteral("second.plxt"));
    ASSERT_TRUE(again->Pack(second));
    // Equal bytes mean that nothing varying, such as the order of entries or the time of packing,
    // gets into the file.
    EXPECT_EQ(testing_support::ReadAll(second), testing_support::ReadAll(first));
}

// A text layer fits its text to its rectangle whenever it is drawn and keeps
// a fit that is within a pixel: the fitted height and scale depend on the
// drawings before, not on the document's state. Undo compares without them.
std::string WithoutTextFit(const std::string& Document)
{
    static const QRegularExpression fit(QStringLiteral("(<TPlxText[^>]*?) (Height|Scale\\.X|Scale\\.Y)=\"[^\"]*\""));
    QString text = QString::fromStdString(Document);
    // A match begins at the tag's name and ends after one attribute, so one pass removes one
    // attribute from each tag. Three attributes take three passes.
    for (int i = 0; i < 3; ++i)
        text.replace(fit, QStringLiteral("\\1"));
    return text.toStdString();
}

TEST(PlxMenuDocument, UndoAndRedoOfEveryLayerOperationGiveBackEachStep)
{
    TempFolder dir;
    auto view = Menu(DrawnPicture(dir));
    TPlxPage* page = ActivePage(*view);
    auto layers = page->Layers();
    // The casts are unchecked and rest on the order in which Menu adds its layers.
    auto* picture = static_cast<TPlxLayerImage*>(layers->Item(0));
    auto* shape = static_cast<TPlxLayerPolygon*>(layers->Item(1));
    auto* title = static_cast<TPlxLayerText*>(layers->Item(2));
    auto* curve = static_cast<TPlxLayerCurve*>(layers->Item(3));
    view->Database().SetLines({QStringLiteral("Title=Фильмы")});
    // Cleared and then enabled after the database lines are set, so the building of the menu
    // cannot be undone and the count starts at zero.
    view->OwnHistory()->Clear();
    view->OwnHistory()->SetEnable(true);
    picture->HitAlpha = false;

    // The steps also change layers without the mouse, so the remembered hits are dropped before
    // each drag; otherwise the press could go by an outdated one.
    auto drag = [&](TFloatPoint from, TFloatPoint to) {
        view->Pages()->ResetHitTest();
        page->Layers()->ResetHitTest();
        view->HitTest(from, htf_Bitmap | htf_Corner);
        view->MouseDown(mbLeft, ssLeft, from);
        view->MouseMove(ssLeft, to);
        view->MouseUp(mbLeft, 0, to);
    };
    // Screen and page meet at scale 1 after the one-pixel border.
    auto screen = [&](TFloatPoint p) { return view->GetCorner(0) ? TFloatPoint{p.X + 1, p.Y + 1} : p; };
    // The order matters: the drags need the picture selected by the first step, handles are read
    // when their step runs because the earlier drags moved them, and Paste needs what Cut put
    // away. An ASSERT inside a step leaves that step only, not the test.
    const std::function<void()> steps[] = {
        [&] { view->SelectLayer(picture, false); },
        [&] {
            drag(screen({140, 120}), screen({150, 140}));
        },
        [&] {
            const TFloatPoint c = picture->CornerPosition()[8];
            drag(screen(c), screen({c.X + 30, c.Y + 10}));
        },
        [&] {
            const TFloatPoint c = picture->CornerPosition()[9];
            drag(screen(c), screen({c.X + 60, c.Y + 40}));
        },
        [&] { picture->SetTransparent(0.25f); },
        [&] { picture->SetProp(false); },
        [&] { picture->SetFlipX(true); },
        [&] { picture->SetFlipY(true); },
        [&] { curve->SetMode(lcm_QuadraticSpline); },
        [&] { title->SetDatabaseTag(QStringLiteral("Title")); },
        [&] { shape->SetDelete(true); },
        [&] {
            view->SelectLayer(title, false);
            ASSERT_TRUE(view->Cut(vcm_ActiveLayer));
        },
        [&] { ASSERT_TRUE(view->Paste(20)); },
        [&] {
            page->SetLocation({0, 0, 360, 288});
        },
    };
    // saved[0] is the document before any step and saved[i] the one after step i, so undoing step
    // i must give saved[i - 1].
    std::vector<std::string> saved{SavedDocument(*view)};
    for (const auto& step : steps) {
        const int before = view->OwnHistory()->Current();
        step();
        saved.push_back(SavedDocument(*view));
        EXPECT_LE(view->OwnHistory()->Current(), before + 1) << "one undo step at most, at step " << saved.size() - 1;
    }
    // Selection is no change of the document: undo walks the recorded steps.
    for (size_t i = saved.size() - 1; i > 0; --i) {
        // A step that left the document as it was is taken to have no undo step; calling Undo for
        // it would take back an earlier one and shift all later comparisons.
        if (saved[i] == saved[i - 1])
            continue;
        view->OwnHistory()->Undo();
        EXPECT_EQ(WithoutTextFit(SavedDocument(*view)), WithoutTextFit(saved[i - 1])) << "undo to step " << i - 1;
    }
    // By now everything is undone, so the same steps are walked forwards, with the same ones
    // skipped.
    for (size_t i = 1; i < saved.size(); ++i) {
        if (saved[i] == saved[i - 1])
            continue;
        view->OwnHistory()->Redo();
        EXPECT_EQ(WithoutTextFit(SavedDocument(*view)), WithoutTextFit(saved[i])) << "redo to step " << i;
    }
}

// The first document has numbers far out of range or not numbers at all, the second has objects
// nested where they do not belong. Loading must still succeed: bad values are brought into range
// and misplaced objects left out, so the lists below hold only pages and layers.
TEST(PlxMenuDocument, HostileDocumentsLoadAndDrawToTheEnd)
{
    const char* documents[] = {
        "<TPlxView><TPlxPageCollection><TPlxPage Location.X2=\"1e30\" Location.Y2=\"nan\">"
        "<TPlxLayerCollection><TPlxLayerImage Transparent=\"7\" HitAlphaSize=\"2147483647\"/>"
        "<TPlxLayerCurve Mode=\"-3\"><Cluster>1e30;-1e30;nan;inf;</Cluster></TPlxLayerCurve>"
        "<TPlxLayerText Location.X2=\"100000\"/></TPlxLayerCollection></TPlxPage></TPlxPageCollection></TPlxView>",
        "<TPlxView><TPlxPageCollection><TPlxView/><TPlxLayerText/><TPlxPage>"
        "<TPlxLayerCollection><TPlxPageCollection/><TPlxPage/></TPlxLayerCollection></TPlxPage>"
        "</TPlxPageCollection></TPlxView>",
    };
    for (const char* document : documents) {
        TPlxXml xml;
        ASSERT_TRUE(xml.LoadFromBytes(document));
        auto view = PlxCreate<TPlxView>();
        EXPECT_TRUE(view->Load(&xml, nullptr));
        view->Resize(320, 240);
        for (TPlxObject* item : view->Pages()->Items()) {
            auto* page = dynamic_cast<TPlxPage*>(item);
            ASSERT_NE(page, nullptr);
            for (TPlxObject* layer : page->Layers()->Items()) {
                ASSERT_NE(dynamic_cast<TPlxLayer*>(layer), nullptr);
                // The document asks for 7; a layer must not come out with more than 1.
                EXPECT_LE(static_cast<TPlxLayer*>(layer)->Transparent(), 1.0f);
                // The result does not matter. With HitAlphaSize at the largest int the call has to
                // come back without overflowing.
                static_cast<TPlxLayer*>(layer)->BufferHitTest(TFloatPoint{10, 10});
            }
            TBitmap32 printed;
            // Printing makes every loaded layer draw with its odd values; reaching the end is the
            // check.
            page->Print(&printed);
        }
    }
}

} // namespace
