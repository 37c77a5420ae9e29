// A layer-like object carrying every paint and effect: documents that come
// back byte for byte, undo and redo of every recorded property, and hostile
// documents drawn to the end.

#include "PlxPaintTestSupport.h"
#include "graphics/PlxCollection.h"
#include "graphics/PlxFill.h"
#include "graphics/PlxStroke.h"
#include "graphics/PlxXml.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using testing_support::TempFolder;

namespace {

// What a layer owns of the paint: a fill and an outline for its shape, a
// filter collection with a mask, and an effect collection in the layer's
// order with a bleed after it. It draws itself as a layer does.
class TTestPainted : public TPlxGraphic {
    PLX_OBJECT(TTestPainted)

public:
    // These pointers are borrowed: the object owns the paints from Construct until Destruct, and
    // callers must not delete them.
    TPlxFillPolygon* Fill() const { return mFill.get(); }
    TPlxStrokePolygon* Stroke() const { return mStroke.get(); }
    TPlxFilterCollection* Filters() const { return mFilters.get(); }
    TPlxEffectCollection* Effects() const { return mEffects.get(); }
    // Finds a member by its type. Construct puts one object of each type in a list, so the type
    // alone is enough to name it.
    template <class T> T* Item(TPlxObjectList* List) const { return List->FindIs<T>(); }

    // The whole drawing road: border, content, pre filters, effects, post
    // filters.
    TBitmap32 Render() const
    {
        const TFloatRect border = mEffects->CalcBorder(const_cast<TTestPainted*>(this));
        // The content is 40 by 30, and the border is the extra room the effects ask for on each
        // side. With a left border of 10 and a right one of 5 the width is 55.
        const float w = 40 + border.Left + border.Right, h = 30 + border.Top + border.Bottom;
        TBitmap32 b(std::clamp(int(w), 1, 400), std::clamp(int(h), 1, 400));
        // The content is moved in by the left and top border, so effects can draw on all four
        // sides of it. With a left border of 10 it spans 10 to 50 across.
        const TFloatRect client{border.Left, border.Top, border.Left + 40, border.Top + 30};
        TPolygon32 shape;
        shape.Add(FixedPoint(client.Left, client.Top));
        shape.Add(FixedPoint(client.Right, client.Top));
        shape.Add(FixedPoint(client.Right, client.Bottom));
        shape.Add(FixedPoint(client.Left, client.Bottom));
        // The copy is taken before the fill draws, so the stroke starts from the plain rectangle
        // whatever the fill does with the polygon it is handed.
        TPolygon32 outline = shape;
        mFill->DrawPolygon(&b, shape);
        mStroke->DrawPolygon(&b, outline);
        // Pre filters run on the content rectangle before the effects, so the effects work from
        // the filtered content. The post pass below takes the whole bitmap, because by then the
        // effects may have drawn in the border as well.
        mFilters->Apply(&b, client, ft_Pre);
        mEffects->Apply(const_cast<TTestPainted*>(this), &b, client);
        mFilters->Apply(&b, {0, 0, float(b.Width()), float(b.Height())}, ft_Post);
        return b;
    }

    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override
    {
        TPlxGraphic::LoadNoteProp(Note, Pack);
        // The fill and the outline are given the parent element and look for their own child in
        // it. The collections below need their element found first.
        mFill->LoadNoteChild(Note, Pack);
        mStroke->LoadNoteChild(Note, Pack);
        // The collections keep their members; each member reads its own
        // element inside the collection's.
        LoadMembers(mFilters.get(), Note->FindNote(mFilters->ClassName()), Pack);
        // The element name is the collection's class name. If the document has no such element,
        // LoadMembers gets null and leaves the effects as they were.
        LoadMembers(mEffects.get(), Note->FindNote(mEffects->ClassName()), Pack);
    }
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override
    {
        // The order of these calls settles the order of elements in the saved bytes, which the
        // tests compare whole.
        TPlxGraphic::SaveNoteProp(Note, Pack);
        mFill->SaveNoteChild(Note, Pack);
        mStroke->SaveNoteChild(Note, Pack);
        mFilters->SaveNoteChild(Note, Pack);
        mEffects->SaveNoteChild(Note, Pack);
    }

protected:
    void Construct() override
    {
        TPlxGraphic::Construct();
        mFill = PlxCreate<TPlxFillPolygon>(this);
        mStroke = PlxCreate<TPlxStrokePolygon>(this);
        mFilters = PlxCreate<TPlxFilterCollection>(this);
        // The result is dropped because the list holds the new object; Item finds it there later.
        TPlxObject::Create<TPlxFilterMask>(mFilters.get());
        mEffects = PlxCreate<TPlxEffectCollection>(this);
        // The order of creation is the order in the list, so a new effect belongs before the
        // bleed, which stays last.
        TPlxObject::Create<TPlxEffectConture>(mEffects.get());
        TPlxObject::Create<TPlxEffectFrame>(mEffects.get());
        TPlxObject::Create<TPlxEffectGlow>(mEffects.get());
        TPlxObject::Create<TPlxEffectShadow>(mEffects.get());
        TPlxObject::Create<TPlxEffectReflect>(mEffects.get());
        TPlxObject::Create<TPlxEffectBleed>(mEffects.get());
    }
    void Destruct() override
    {
        // Members go in the reverse order of Construct and before the base class is torn down,
        // while the object they were created with is still whole.
        mEffects.reset();
        mFilters.reset();
        mStroke.reset();
        mFill.reset();
        TPlxGraphic::Destruct();
    }

private:
    static void LoadMembers(TPlxObjectList2* List, TPlxXmlNote* Note, TPlxPacked* Pack)
    {
        if (!Note)
            return;
        // Only the members already in the list are loaded; nothing is added or removed. An element
        // for an effect that is not in the list is passed over, and a list entry that is not a
        // TPlxObject4 is skipped.
        for (TPlxObject* item : List->Items())
            if (auto* member = dynamic_cast<TPlxObject4*>(item))
                member->LoadNoteChild(Note, Pack);
    }

    // Empty until Construct fills them. Render, loading and saving use them without a check, so
    // these must run between Construct and Destruct.
    TPlxOwned<TPlxFillPolygon> mFill;
    TPlxOwned<TPlxStrokePolygon> mStroke;
    TPlxOwned<TPlxFilterCollection> mFilters;
    TPlxOwned<TPlxEffectCollection> mEffects;
};

QString SavedPicture(const TempFolder& Dir, const QString& Name, QRgb Color)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Color);
    const QString path = Dir.File(Name);
    // The file type follows from the extension in Name. A failed save marks the test as failed but
    // the path is still returned, so the caller carries on.
    EXPECT_TRUE(image.save(path));
    return path;
}

// Every paint and effect away from its defaults, every effect enabled.
void PaintEverything(TTestPainted& P, const TempFolder& Dir)
{
    const QString picture = SavedPicture(Dir, QStringLiteral("picture.png"), qRgb(10, 200, 30));
    const QString mask = SavedPicture(Dir, QStringLiteral("mask.png"), qRgb(255, 255, 255));
    const QString gradientFile = Dir.File(QStringLiteral("gradient.xml"));
    auto source = PlxCreate<TPlxGradient>();
    source->SetColors({0xFF112233u, 0x80445566u, 0xFF778899u});
    source->SetStyle(gsButterfly);
    source->SetAngle(33);
    source->SetShift(1.5f);
    source->SetReverse(true);
    // A failed ASSERT leaves only this helper, which is why it returns void. The calling test is
    // marked as failed but goes on with the paints still at their defaults.
    ASSERT_TRUE(source->Save(gradientFile, nullptr));

    TPlxFillPolygon& fill = *P.Fill();
    fill.SetMode(fm_Gradient);
    fill.SetSolid(0xFF102030u);
    fill.SetTransparent(0.25f);
    // A gradient kept in its own file takes its values from it.
    fill.Gradient()->SetFileName(gradientFile);
    // The fill mode is fm_Gradient, yet the texture and picture are set too, so that the saved
    // document carries all three kinds of paint.
    fill.Texture()->SetFileName(picture);
    fill.Texture()->SetScale(0.5f);
    fill.Picture()->SetFileName(picture);
    fill.Picture()->SetMode(pm_Fit);
    fill.SetGrowEnable(true);
    fill.SetGrowWidth(3);
    fill.SetJoinStyle(fjs_Mitered);
    fill.SetEndStyle(fes_Rounded);

    TPlxStrokePolygon& stroke = *P.Stroke();
    stroke.SetEnable(true);
    stroke.SetMode(fm_Solid);
    stroke.SetSolid(0xFFFF8000u);
    stroke.SetWidth(2);
    stroke.SetStyle(ss_Dash);
    stroke.SetDashStyle(sds_Squared);
    stroke.SetDashLength({2.5f, 1});

    auto* maskFilter = P.Item<TPlxFilterMask>(P.Filters());
    maskFilter->SetEnable(true);
    // With ft_Post the mask acts in the last step of Render, over the effects as well as the
    // content.
    maskFilter->SetTypes(ft_Post);
    maskFilter->SetInverse(true);
    maskFilter->Image()->SetFileName(mask);

    auto* contour = P.Item<TPlxEffectConture>(P.Effects());
    contour->SetColor(0xFF00FFFFu);
    contour->SetSize({1, 2, 3, 4});
    auto* frame = P.Item<TPlxEffectFrame>(P.Effects());
    frame->SetMode(efm_Segment);
    frame->SetArtRect({5, 6, 7, 8});
    frame->Image()->SetFileName(picture);
    auto* glow = P.Item<TPlxEffectGlow>(P.Effects());
    glow->SetColor(0xFFFFEE00u);
    glow->SetSmooth(3);
    glow->SetTransparent(0.5f);
    auto* shadow = P.Item<TPlxEffectShadow>(P.Effects());
    shadow->SetColor(0xFF202020u);
    shadow->SetSmooth(4);
    shadow->SetOffset({-2, 3});
    // Fractions such as 0.125, 0.25 and 0.5 are exact in binary.
    shadow->SetTransparent(0.125f);
    auto* reflect = P.Item<TPlxEffectReflect>(P.Effects());
    reflect->SetOffset(2);
    reflect->SetDepth(6);
    // This loop is the only place that touches the bleed. The cast is used unchecked, so each item
    // in this collection has to be a TPlxEffect.
    for (TPlxObject* item : P.Effects()->Items())
        dynamic_cast<TPlxEffect*>(item)->SetEnable(true);
}

} // namespace

TEST(PlxPaintDocument, EverythingSavedReloadedAndSavedAgainGivesTheSameBytes)
{
    PlxObject::RegisterClass<TTestPainted>();
    // Declared before the painted objects and so destroyed after them: they hold paths into this
    // folder, and the copy needs the gradient file while it loads.
    TempFolder dir;
    auto painted = PlxCreate<TTestPainted>();
    PaintEverything(*painted, dir);
    const QByteArray first = Saved(*painted);
    auto copy = PlxCreate<TTestPainted>();
    ASSERT_TRUE(LoadInto(*copy, first));
    // Comparing whole documents covers each saved property without listing it. A property that
    // saving leaves out would still give equal bytes, so a few values are also read back directly
    // below.
    EXPECT_EQ(Saved(*copy), first);
    EXPECT_EQ(copy->Fill()->Gradient()->Style(), gsButterfly);
    EXPECT_TRUE(copy->Fill()->Gradient()->Reverse());
    EXPECT_EQ(copy->Item<TPlxEffectShadow>(copy->Effects())->Offset(), (TFloatPoint{-2, 3}));
    // Both draw the same.
    const TBitmap32 a = painted->Render(), b = copy->Render();
    // The sizes are asserted first because the loop uses the bounds of one bitmap to read both.
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            ASSERT_EQ(a.Pixel(x, y), b.Pixel(x, y)) << x << "," << y;
}

TEST(PlxPaintDocument, UndoAndRedoOfEveryRecordedPropertyGiveBackEachStep)
{
    TempFolder dir;
    const QString gradientFile = dir.File(QStringLiteral("g.xml"));
    auto source = PlxCreate<TPlxGradient>();
    source->SetColors({0xFF0000FFu, 0xFFFFFF00u});
    source->SetStyle(gsArrowD);
    ASSERT_TRUE(source->Save(gradientFile, nullptr));

    // Declared before the document that points to it, so it outlives that document.
    TPlxHistory history;
    auto document = PlxCreate<TPlxObjectList2>();
    document->SetHistory(&history);
    auto* p = TPlxObject::Create<TTestPainted>(document.get());
    // Switched on only once the object and its children exist. Building them must add no steps,
    // since the count is compared with the number of changes below.
    history.SetEnable(true);
    TPlxFillPolygon& fill = *p->Fill();
    TPlxStrokePolygon& stroke = *p->Stroke();
    auto* mask = p->Item<TPlxFilterMask>(p->Filters());
    auto* contour = p->Item<TPlxEffectConture>(p->Effects());
    // The state function reads frame and reflect again after each undo and redo, so these pointers
    // must stay valid; the steps change properties and do not replace objects.
    auto* frame = p->Item<TPlxEffectFrame>(p->Effects());
    auto* glow = p->Item<TPlxEffectGlow>(p->Effects());
    auto* shadow = p->Item<TPlxEffectShadow>(p->Effects());
    auto* reflect = p->Item<TPlxEffectReflect>(p->Effects());

    // The saved document and the recorded values that are not saved.
    auto state = [&] {
        // Four values follow the document after a bar. Without them a change such as
        // SetSegmentWidth(4) would leave the state equal to the one before and fail the check in
        // the loop below.
        return Saved(*p) + QStringLiteral("|%1 %2 %3 %4")
                               .arg(frame->SegmentWidth())
                               .arg(frame->Transparent())
                               .arg(reflect->Smooth())
                               .arg(reflect->Transparent())
                               .toUtf8();
    };
    // steps[0] is the untouched object and steps[i] the state after i changes; the undo and redo
    // loops rely on this numbering.
    std::vector<QByteArray> steps{state()};
    // Each entry must record exactly one step and must visibly change the state. Order matters
    // too: Empty comes after the gradient has been given colors and a file, so undoing it has
    // something to bring back.
    const std::function<void()> changes[] = {
        [&] { fill.SetMode(fm_Texture); },
        [&] { fill.SetSolid(0xFF445566u); },
        [&] { fill.SetTransparent(0.5f); },
        [&] { fill.SetGrowEnable(true); },
        [&] { fill.SetGrowWidth(7); },
        [&] { fill.SetJoinStyle(fjs_Bevelled); },
        [&] { fill.SetEndStyle(fes_Butt); },
        [&] {
            // Two colors set in one call must count as one step. The same holds for the dash
            // lengths, sizes, rectangle and offset below.
            fill.Gradient()->SetColors({0xFF010203u, 0xFF040506u});
        },
        [&] { fill.Gradient()->SetStyle(gsRadialTR); },
        [&] { fill.Gradient()->SetShift(0.75f); },
        [&] { fill.Gradient()->SetAngle(15); },
        [&] { fill.Gradient()->SetReverse(true); },
        [&] { fill.Gradient()->SetFileName(gradientFile); },
        [&] { fill.Gradient()->Empty(); },
        [&] { stroke.SetWidth(3); },
        [&] { stroke.SetStyle(ss_Dash); },
        [&] { stroke.SetDashStyle(sds_Butt); },
        [&] {
            stroke.SetDashLength({2, 3});
        },
        [&] { mask->SetTypes(ft_Post); },
        [&] { mask->SetInverse(true); },
        [&] { contour->SetColor(0xFF00FF00u); },
        [&] {
            contour->SetSize({3, 3, 3, 3});
        },
        [&] {
            frame->SetArtRect({1, 1, 2, 2});
        },
        [&] { frame->SetSegmentWidth(4); },
        [&] { frame->SetTransparent(0.5f); },
        [&] { glow->SetColor(0xFF0000FFu); },
        [&] { glow->SetSmooth(5); },
        [&] { glow->SetTransparent(0.75f); },
        [&] { shadow->SetMode(esm_Inner); },
        [&] { shadow->SetColor(0xFF333333u); },
        [&] { shadow->SetSmooth(2); },
        [&] {
            shadow->SetOffset({-4, 5});
        },
        [&] { shadow->SetTransparent(0.25f); },
        [&] { reflect->SetOffset(3); },
        [&] { reflect->SetDepth(9); },
        [&] { reflect->SetSmooth(1); },
        [&] { reflect->SetTransparent(0.5f); },
        [&] { glow->SetEnable(true); },
    };
    for (const auto& change : changes) {
        change();
        steps.push_back(state());
        // A change that did nothing would make its undo pass without proving anything, so each
        // state must differ from the one before. The number printed counts changes from 1: after
        // the first, steps holds two states and 1 is shown.
        ASSERT_NE(steps.back(), steps[steps.size() - 2]) << steps.size() - 1;
    }
    // The 38 changes must leave the history at 38, so none was merged, split or left unrecorded.
    ASSERT_EQ(history.Current(), int(std::size(changes)));
    // Undoing step i must give steps[i - 1]. The loop stops after i = 1, so the unsigned index
    // never goes below zero and the object ends in its first state, from which the redo loop
    // starts.
    for (size_t i = steps.size() - 1; i > 0; --i) {
        history.Undo();
        EXPECT_EQ(state(), steps[i - 1]) << "undo of step " << i;
    }
    for (size_t i = 1; i < steps.size(); ++i) {
        history.Redo();
        EXPECT_EQ(state(), steps[i]) << "redo of step " << i;
    }
}

TEST(PlxPaintDocument, HostileDocumentsLoadAndDrawToTheEnd)
{
    PlxObject::RegisterClass<TTestPainted>();
    TempFolder dir;
    // A gradient file that names itself.
    const QString loop = dir.File(QStringLiteral("loop.xml"));
    QFile file(loop);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"(<TPlxGradient Style="4" FileName="%1">$FF000000;$FFFFFFFF;</TPlxGradient>)")
                   .arg(loop)
                   .toUtf8());
    // Closed before loading, so that the buffered text is in the file when the gradient reads it.
    file.close();

    // The document mixes nan, huge and negative numbers, enumeration values out of range and a
    // color that is no number. Its file names lead to a gradient that names itself, an endless
    // device, a missing picture and a folder in place of an image.
    const QByteArray hostile = QStringLiteral(R"(<TTestPainted>
  <TPlxFillPolygon Mode="3" Transparent="nan" GrowEnable="-1" GrowWidth="1e38" JoinStyle="99" EndStyle="-5">
    <TPlxGradient Style="99" Shift="-1e38" Angle="1e30" FileName="%1">$FF000000;zz;$FFFFFFFF;</TPlxGradient>
    <TPlxTexture FileName="/dev/zero" Scale="1e30"/>
    <TPlxPicture FileName="%2" Mode="-3"/>
  </TPlxFillPolygon>
  <TPlxStrokePolygon Enable="-1" Width="1e38" Style="1" DashStyle="77" DashLength.X="-1" DashLength.Y="1e9"/>
  <TPlxFilterCollection><TPlxFilterMask Enable="-1" Types="55"><TPlxImage FileName="%3"/></TPlxFilterMask></TPlxFilterCollection>
  <TPlxEffectCollection>
    <TPlxEffectConture Enable="-1" Size.X1="1e38" Size.Y1="-1e38" Size.X2="nan"/>
    <TPlxEffectFrame Enable="-1" Mode="9" ArtRect.X1="1e38"/>
    <TPlxEffectGlow Enable="-1" Smooth="1e38" Transparent="-9"/>
    <TPlxEffectShadow Enable="-1" Mode="-1" Smooth="1e38" Offset.X="1e38" Offset.Y="-1e38"/>
    <TPlxEffectReflect Enable="-1" Persent="-1" Offset="1e38" Depth="1e38"/>
  </TPlxEffectCollection>
</TTestPainted>)")
                                   .arg(loop, dir.File(QStringLiteral("nothing.png")), dir.Path())
                                   .toUtf8();
    auto painted = PlxCreate<TTestPainted>();
    // Loading must succeed: a bad value is replaced or limited on its own and does not cause the
    // whole document to be refused.
    ASSERT_TRUE(LoadInto(*painted, hostile));
    EXPECT_EQ(painted->Fill()->Gradient()->FileName(), loop);
    EXPECT_EQ(painted->Fill()->Gradient()->Style(), gsRadialR);
    EXPECT_EQ(painted->Fill()->JoinStyle(), fjs_Bevelled);
    // The document asks for a width of 1e38 and the stroke holds 10000. Likewise, JoinStyle 99
    // reads back as fjs_Bevelled and Types 55 as ft_Pre.
    EXPECT_EQ(painted->Stroke()->Width(), 10000);
    EXPECT_EQ(painted->Item<TPlxFilterMask>(painted->Filters())->Types(), ft_Pre);
    // The border is checked directly because Render limits the bitmap size, which would hide a
    // border that is not finite.
    const TFloatRect border = painted->Effects()->CalcBorder(painted.get());
    EXPECT_TRUE(std::isfinite(border.Left) && std::isfinite(border.Right));
    // The borders are huge; the test's own drawing caps the bitmap, and every
    // paint draws into it without reaching outside.
    const TBitmap32 b = painted->Render();
    EXPECT_FALSE(b.Empty());
    // Saving must not change the object, so two saves in a row agree. The hostile text itself is
    // no use for comparison, since loading has altered its values.
    EXPECT_EQ(Saved(*painted), Saved(*painted));
}
