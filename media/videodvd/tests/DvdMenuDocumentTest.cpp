// Menu templates bound to the video list: copies of the template's pages
// until every video has a button, surplus buttons and pages and dead
// navigation removed, the builder's menus and titles read back, and a
// template saved and opened again.
#include "media/videodvd/DvdMenuDocument.h"
#include "graphics/PlxLayer.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxStartup.h"
#include "graphics/PlxView.h"
#include "media/ZelManager.h"
#include "platform/testing/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace videodvd;

namespace {

// A template page: one text button per Data line, in a row.
TPlxOwned<TPlxView> Template(const std::vector<std::vector<QString>>& Pages)
{
    // Startup runs on each call, and the table test calls this helper once per case, so it has to
    // stand being repeated; it must come before the first engine object is created.
    PlxEngineStartup();
    auto view = PlxCreate<TPlxView>();
    EmptyMenuDocument(*view);
    for (size_t p = 0; p < Pages.size(); ++p) {
        // An emptied document already has one active page, so the first entry of Pages reuses it
        // and only later entries create pages. Creating one for every entry would leave a blank
        // page in front and shift all page numbers.
        TPlxPage* page =
            p == 0 ? static_cast<TPlxPage*>(view->GetActivePage()) : TPlxObject::Create<TPlxPage>(view->Pages());
        page->SetLocation({0, 0, 720, 408});
        page->SetBorderEnable(false);
        // Music and duration are filled in so that the binding test can tell that BindTemplate
        // cleared them.
        page->SetData(QStringLiteral("music.mp3\r\n3"));
        // Buttons are 60 wide and start 80 apart: the first spans 20 to 80, the second 100 to 160.
        // Nine buttons, the longest row used here, end at 720, exactly the page's right edge.
        float x = 20;
        for (const QString& data : Pages[p]) {
            auto* layer = TPlxObject::Create<TPlxLayerText>(page);
            layer->SetLocation({x, 100, x + 60, 140});
            layer->Text()->SetText(QStringLiteral("btn"));
            layer->SetData(data);
            x += 80;
        }
    }
    return view;
}

// The list holds plain pointers into tasks, so a Videos object must outlive every use of its list.
// Tasks sit behind unique_ptr, which keeps their addresses fixed while the vector grows.
struct Videos {
    std::vector<std::unique_ptr<TTask>> tasks;
    std::vector<TMenuVideo> list;
    explicit Videos(int Count)
    {
        for (int i = 0; i < Count; ++i) {
            auto t = std::make_unique<TTask>();
            t->InputFileName = QStringLiteral("/videos/clip%1 long name.avi").arg(i + 1);
            // The pointer is taken before t is moved into tasks; afterwards t would be null. Ids
            // start at 100, so an id cannot be mistaken for a title number, which starts at 1:
            // title 2 has id 101.
            list.push_back({100 + i, t.get()});
            tasks.push_back(std::move(t));
        }
    }
};

// Per page, the Data line 0 of its layers.
std::vector<std::vector<QString>> Actions(TPlxView& View)
{
    // A layer with empty Data still yields one entry, an empty string, so the inner lists keep one
    // element per layer and positions stay comparable.
    std::vector<std::vector<QString>> out;
    for (TPlxObject* p : View.Pages()->Items()) {
        out.emplace_back();
        for (TPlxObject* l : static_cast<TPlxPage*>(p)->Layers()->Items())
            out.back().push_back(static_cast<TPlxLayer*>(l)->Data().split(QStringLiteral("\r\n")).value(0));
    }
    return out;
}

} // namespace

TEST(DvdMenuBinding, TemplatesAreCopiedUntilEveryVideoHasAButton)
{
    using Pages = std::vector<std::vector<QString>>;
    struct Case {
        const char* name;
        Pages templ;
        int videos;
        Pages expected;
    };
    const QStringList four{"1x1", "1x2", "1x3", "1x4"};
    // Ten videos at four a page need three pages: each copy adds four to its title numbers, and
    // 1x11 and 1x12 on the third are dropped. The first page loses 4x1 and 5x1, the last loses 3x1
    // and 6x1. With two videos the second page has no title left and goes, which in turn leaves
    // the 3x1 of the first page without a target.
    const Case cases[] = {
        {"ten videos on a page of four buttons with navigation",
         {{"1x1", "1x2", "1x3", "1x4", "3x1", "4x1", "5x1", "6x1", "0x1"}},
         10,
         {{"1x1", "1x2", "1x3", "1x4", "3x1", "6x1", "0x1"},
          {"1x5", "1x6", "1x7", "1x8", "3x1", "4x1", "5x1", "6x1", "0x1"},
          {"1x9", "1x10", "4x1", "5x1", "0x1"}}},
        {"two videos: surplus buttons and later pages go",
         {{"1x1", "1x2", "1x3", "1x4", "3x1"}, {"1x5", "4x1"}},
         2,
         {{"1x1", "1x2"}}},
        {"a button naming only the third video stops after one copy", {{"1x3", "2x1"}}, 4, {{"1x3", "2x1"}}},
        {"no title buttons: no copies, dead navigation goes", {{"2x1", "3x1", "4x1"}}, 3, {{"2x1"}}},
        {"empty Data is no button", {{"", "1x2"}}, 2, {{"", "1x2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder frames;
        auto view = Template(c.templ);
        Videos v(c.videos);
        BindTemplate(*view, v.list, frames.Path());
        EXPECT_EQ(Actions(*view), c.expected);
        for (TPlxObject* p : view->Pages()->Items()) {
            EXPECT_EQ(static_cast<TPlxPage*>(p)->Data(), QString()) << "the menu music starts empty";
            EXPECT_FALSE(static_cast<TPlxPage*>(p)->GridRect()->Enable());
        }
    }
}

TEST(DvdMenuBinding, ButtonsCarryTheirVideoAndTitlesAreReadBack)
{
    testing_support::TempFolder frames;
    // Title 2 has two buttons and 2x1 is no title button, so five layers must come down to three
    // titles.
    auto view = Template({{"1x1", "1x2", "1x2", "2x1", "1x3"}});
    Videos v(3);
    v.tasks[0]->InputFileName = QStringLiteral("/v/12345678.avi");
    BindTemplate(*view, v.list, frames.Path());
    auto* page = static_cast<TPlxPage*>(view->Pages()->Item(0));
    const auto text = [&](int i) { return static_cast<TPlxLayerText*>(page->Layers()->Item(i))->Text()->Text(); };
    EXPECT_EQ(text(0), QStringLiteral("12345678")) << "eight characters stay whole";
    // The base name "clip2 long name" is cut to its first eight characters, the space included,
    // and gets three dots.
    EXPECT_EQ(text(1), QStringLiteral("clip2 lo..."));
    // Binding appends the video's id as a second Data line, here 100 + 1 for the second video.
    EXPECT_EQ(static_cast<TPlxLayer*>(page->Layers()->Item(1))->Data(), QStringLiteral("1x2\r\n101"));

    auto titles = TitlesOfPage(*view, 0, v.list);
    ASSERT_EQ(titles.size(), 3u) << "title 2 once, in layer order";
    EXPECT_EQ(titles[0]->IdTitle, 1);
    EXPECT_EQ(titles[1]->IdTitle, 2);
    EXPECT_EQ(titles[2]->IdTitle, 3);
    EXPECT_EQ(titles[2]->Task, v.tasks[2].get());

    // A video deleted after the binding: its button plays nothing and is
    // left out rather than failing the build.
    std::vector<TMenuVideo> fewer{v.list[0], v.list[2]};
    titles = TitlesOfPage(*view, 0, fewer);
    // Video 102 is now second in the list, yet its button still finds it and keeps title number 3,
    // so the lookup cannot go by list position.
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[1]->IdTitle, 3);

    // An index of -1 names no page but still gives the titles with their tasks, whereas an index
    // past the last page gives an empty list.
    titles = TitlesOfPage(*view, -1, v.list);
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[1]->IdTitle, 2);
    EXPECT_EQ(titles[1]->Task, v.tasks[1].get());
    EXPECT_TRUE(TitlesOfPage(*view, 5, v.list).empty());
}

TEST(DvdMenuBinding, TheDocumentGivesTheBuilderItsMenu)
{
    // Pages count from 0 and menus from 1, so the jump values below are one higher than the index
    // of the page they lead to.
    auto view = Template({{"1x1", "3x1"}, {"4x1"}});
    auto* page0 = static_cast<TPlxPage*>(view->Pages()->Item(0));
    page0->SetData(QStringLiteral("(Нет музыки)\r\n4"));
    TDvdMenuDocument doc(*view);
    ASSERT_EQ(doc.PageCount(), 2);
    EXPECT_EQ(doc.PageSize(0), QSizeF(720, 408));
    // The 408 lines of the page stand in 540, which leaves 66 lines above and 66 below.
    const QImage picture = doc.PagePicture(0, 540);
    EXPECT_EQ(picture.size(), QSize(720, 540)) << "a 4:3 frame around the page";
    testing_support::TempFolder dir;
    auto menu = MenuFromPage(doc, 1, {false, false}, dir.Path());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->ButtonCount(), 1);
    EXPECT_EQ(menu->GetButton(0)->JumpValue, 1) << "previous page of menu 2 is menu 1";
    menu = MenuFromPage(doc, 0, {false, false}, dir.Path());
    EXPECT_EQ(menu->Duration(), 120000);
    EXPECT_EQ(menu->GetButton(1)->JumpValue, 2);
    EXPECT_TRUE(menu->GetButton(0)->Underline);
    // The sum is 96 x 576 / 408 = 135.5, so cutting off the fraction instead of rounding would
    // give 135.
    EXPECT_EQ(menu->GetButton(0)->BoundRect.Top, 136) << "(100 - 4) x 576 / 408, rounded";
}

TEST(DvdMenuTemplate, SavedAndOpenedAgainGivesTheSameDocument)
{
    testing_support::TempFolder dir;
    auto view = Template({{"1x1", "1x2", "3x1"}, {"4x1"}});
    const QString file = dir.File("user/Мой шаблон.plxt");
    // Saving and loading report through the returned string: empty means success, anything else is
    // the message.
    ASSERT_EQ(SaveMenuTemplate(*view, file, dir.File("work")), QString());
    EXPECT_TRUE(QFileInfo(dir.File("user/Мой шаблон.jpg")).size() > 0) << "a preview beside it";
    auto opened = PlxCreate<TPlxView>();
    ASSERT_EQ(LoadMenuTemplate(*opened, file, dir.File("open")), QString());
    // This compares the page split and the action lines only; positions, texts and fills could
    // differ unnoticed.
    EXPECT_EQ(Actions(*opened), Actions(*view));

    EXPECT_EQ(LoadMenuTemplate(*opened, dir.File("gone.plxt"), dir.File("open2")), QStringLiteral("Файл не найден"));
    // The view held the two pages loaded above, so a failed load does not leave the earlier
    // document in place.
    EXPECT_EQ(opened->Pages()->Count(), 1) << "reset to one empty page";
    dir.Write("bad.plxt", QByteArray(300, '\x7f'));
    // A file that exists but cannot be unpacked gets its own message, distinct from that of a
    // missing file.
    EXPECT_EQ(LoadMenuTemplate(*opened, dir.File("bad.plxt"), dir.File("open3")),
              QStringLiteral("Ошибка распаковки файла шаблона"));
}
