// The DVD builder: button and title commands, menus made from designed pages,
// highlight pictures, and whole builds on the Encoder program, spumux and
// dvdauthor, read back with dvdunauthor, libdvdread and ffprobe.
#include "av/DvdSource.h"
#include "av/tests/ShapeFixtures.h"
#include "media/DvdMenuSource.h"
#include "media/ZelDvdBuilder.h"
#include "media/tests/DvdFixtures.h"
#include "media/tests/EncodeRunTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <set>

#include <signal.h>

using namespace ZelDvdBuilder;
using dvd_fixtures::DvdPreset;
using dvd_fixtures::FakeMenuSource;
using dvd_fixtures::Probe;
using dvd_fixtures::ReadAuthored;
using dvd_fixtures::StreamValue;
using dvd_fixtures::Unauthor;
using testing_support::TempFolder;

namespace {

// Not the DVD title source's record of that name.
using TDVDTitle = ZelDvdBuilder::TDVDTitle;

// Builds a button without a page. The command tests leave Rect empty, since ActionString depends
// on Action and JumpValue and not on the geometry.
std::unique_ptr<TDVDButton> MakeButton(TDVDButtonAction Action, int Value, TRect Rect = {}, bool Underline = false)
{
    auto b = std::make_unique<TDVDButton>();
    b->Action = Action;
    b->JumpValue = Value;
    b->BoundRect = Rect;
    // The corners run clockwise from the top left, four pixels inside the box. {96, 96, 304, 184}
    // gives an outline from 100,100 to 300,180, and the pixel checks of the highlight pictures
    // rely on these numbers.
    b->Corners = {{Rect.Left + 4, Rect.Top + 4},
                  {Rect.Right - 4, Rect.Top + 4},
                  {Rect.Right - 4, Rect.Bottom - 4},
                  {Rect.Left + 4, Rect.Bottom - 4}};
    b->Underline = Underline;
    return b;
}

TEST(DvdCommands, ButtonActions)
{
    TDVDButton fresh;
    EXPECT_EQ(fresh.Action, dbaJumpTitle);
    EXPECT_EQ(fresh.JumpValue, 1);
    EXPECT_EQ(fresh.ActionString(), "g0=0;jump title 1;");
    EXPECT_EQ(MakeButton(dbaJumpTitle, 12)->ActionString(), "g0=0;jump title 12;");
    EXPECT_EQ(MakeButton(dbaJumpMenu, 3)->ActionString(), "g0=0;jump menu 3;");
    // Play all ignores its value: it sets g0 to 1 and starts at title 1. The other actions clear
    // g0, so a title picked on its own doesn't run on into the next.
    EXPECT_EQ(MakeButton(dbaPlayAll, -1)->ActionString(), "g0=1;jump title 1;");
}

TEST(DvdCommands, TitleEndCommands)
{
    // The commands of the first and the last of three titles are compared, since the last has no
    // next title to jump to. With dtaAuto that end is the menu if there is one, else "exit;"; with
    // dtaNextTitle it is "call menu;" either way.
    struct Case {
        TDVDTitleAction action;
        bool menu;
        const char* first; // of three titles
        const char* last;
    } cases[] = {
        {dtaAuto, true, "if (g0==1) jump title 2;call menu;", "call menu;"},
        {dtaAuto, false, "jump title 2;", "exit;"},
        {dtaCallMenu, true, "call menu;", "call menu;"},
        {dtaCallMenu, false, "call menu;", "call menu;"},
        {dtaNextTitle, true, "jump title 2;", "call menu;"},
        {dtaNextTitle, false, "jump title 2;", "call menu;"},
    };
    for (const Case& c : cases) {
        TDVDBuilder builder;
        // The builder owns the menu; this plain pointer only serves to make it the parent of the
        // titles, and stays null for a disc without menus.
        TDVDMenu* menu = nullptr;
        if (c.menu)
            menu = builder.GetMenu(builder.AddMenu(std::make_unique<TDVDMenu>()));
        for (int i = 0; i < 3; ++i) {
            auto t = std::make_unique<TDVDTitle>();
            t->ActionInEnd = c.action;
            t->ParentMenu = menu;
            EXPECT_EQ(builder.AddTitle(std::move(t)), i);
        }
        // Doubling the action and adding the menu flag gives each row a number of its own in a
        // failure message.
        SCOPED_TRACE(int(c.action) * 2 + c.menu);
        // Indexes count from 0 but DVD titles from 1, so the title at index 0 goes on to "title
        // 2".
        EXPECT_EQ(builder.GetTitle(0)->ActionInEndString(), c.first);
        EXPECT_EQ(builder.GetTitle(2)->ActionInEndString(), c.last);
        // The middle title shows that the jump follows the title's own place: index 1 is title 2
        // and goes on to title 3.
        if (c.action == dtaAuto && c.menu) {
            EXPECT_EQ(builder.GetTitle(1)->ActionInEndString(), "if (g0==1) jump title 3;call menu;");
        }
    }
    // A title that belongs to no builder has neither a next title nor a menu, so it ends the disc.
    TDVDTitle alone;
    EXPECT_EQ(alone.ActionInEndString(), "exit;");
    EXPECT_EQ(alone.IdTitle, -1);
}

TEST(DvdCommands, ListsOfTheBuilder)
{
    TDVDBuilder builder;
    // Null is refused with -1 and not stored, which is why the menu added below gets index 0.
    EXPECT_EQ(builder.AddMenu(nullptr), -1);
    EXPECT_EQ(builder.AddTitle(nullptr), -1);
    builder.AddMenu(std::make_unique<TDVDMenu>());
    EXPECT_EQ(builder.GetMenu(0)->Builder(), &builder);
    EXPECT_EQ(builder.GetMenu(1), nullptr);
    EXPECT_FALSE(builder.DelMenu(1));
    EXPECT_TRUE(builder.DelMenu(0));
    EXPECT_EQ(builder.CountMenus(), 0);

    TDVDTitleDynArray titles;
    // The id 4 appears twice on purpose: the search must give the first match, index 0, and -1 for
    // an id that isn't there.
    for (int id : {4, 7, 4}) {
        titles.push_back(std::make_unique<TDVDTitle>());
        titles.back()->IdTitle = id;
    }
    EXPECT_EQ(IndexOfTitleId(4, titles), 0);
    EXPECT_EQ(IndexOfTitleId(7, titles), 1);
    EXPECT_EQ(IndexOfTitleId(5, titles), -1);

    TDVDMenu menu;
    // Durations are in milliseconds, so a new menu lasts ten seconds.
    EXPECT_EQ(menu.Duration(), 10000);
    EXPECT_EQ(menu.AddButton(nullptr), -1);
    EXPECT_EQ(menu.AddButton(MakeButton(dbaJumpTitle, 1)), 0);
    EXPECT_FALSE(menu.DelButton(1));
    EXPECT_TRUE(menu.DelButton(0));
}

// --- menus from designed pages

TEST(MenuFromPage, ButtonGeometryInTheFrame)
{
    // A 16:9 page of 408 lines is stretched over the whole picture. A 4:3 page is first centred in
    // 540 lines, with (540 - 408) / 2 = 66 empty lines above and below, and then scaled to 480 or
    // 576.
    struct Case {
        const char* name;
        bool ntsc, aspect43;
        // The box is the layer widened by four page pixels, x 46 to 254 and y 96 to 204, and then
        // scaled. 16:9 PAL: 96 * 576 / 408 is about 136 and 204 * 576 / 408 is 288. 4:3 NTSC: (96
        // + 66) * 480 / 540 is 144 and (204 + 66) * 480 / 540 is 240.
        TRect rect; // the layer at x 50..250, y 100..200 of a 720 x 408 page
        int pictureHeight;
    } cases[] = {
        {"4:3 NTSC", true, true, {46, 144, 254, 240}, 480},
        {"4:3 PAL", false, true, {46, 173, 254, 288}, 576},
        {"16:9 PAL", false, false, {46, 136, 254, 288}, 576},
        {"16:9 NTSC", true, false, {46, 113, 254, 240}, 480},
    };
    TempFolder dir;
    FakeMenuSource source;
    source.pages.push_back({});
    source.pages[0].layers.push_back(FakeMenuSource::Layer(50, 100, 200, 100, "1x1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto menu = MenuFromPage(source, 0, {c.ntsc, c.aspect43}, dir.Path());
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->ButtonCount(), 1);
        EXPECT_EQ(menu->GetButton(0)->BoundRect, c.rect);
        const TCorners& k = menu->GetButton(0)->Corners;
        // The corners follow the layer itself, without the widening of the box: x stays at 50 and
        // 250, because page and picture are both 720 wide.
        EXPECT_EQ(k.P1.X, 50);
        EXPECT_EQ(k.P2.X, 250);
        EXPECT_EQ(k.P1.Y, k.P2.Y);
        EXPECT_EQ(k.P3.Y, k.P4.Y);
        // The outline must lie strictly inside the box, or part of the drawn highlight would fall
        // outside the button's area.
        EXPECT_GT(k.P1.Y, c.rect.Top);
        EXPECT_LT(k.P3.Y, c.rect.Bottom);
        QImage picture(menu->BackgroundImage());
        ASSERT_FALSE(picture.isNull()) << menu->BackgroundImage().toStdString();
        EXPECT_EQ(picture.size(), QSize(720, c.pictureHeight));
        // Column 10 lies left of the button, and at half height there is page in both shapes, so
        // the page's own colour is expected here.
        EXPECT_EQ(picture.pixelColor(10, c.pictureHeight / 2), QColor(40, 60, 120));
        // A 4:3 page lies in 540 lines: black above and below.
        EXPECT_EQ(picture.pixelColor(10, 2) == QColor(Qt::black), c.aspect43);
    }
    // A page number past the end or below zero gives no menu at all, not an empty one.
    EXPECT_FALSE(MenuFromPage(source, 1, {}, dir.Path()));
    EXPECT_FALSE(MenuFromPage(source, -1, {}, dir.Path()));
    // Each menu gets a picture of its own.
    auto a = MenuFromPage(source, 0, {}, dir.Path()), b = MenuFromPage(source, 0, {}, dir.Path());
    // Both menus come from the same page and go into the same folder, so the names must differ or
    // the second picture would replace the first.
    EXPECT_NE(a->BackgroundImage(), b->BackgroundImage());
}

TEST(MenuFromPage, ActionsMusicAndLength)
{
    TempFolder dir;
    FakeMenuSource source;
    // The page under test is the middle one of three, so it has a menu on either side: actions 3
    // and 6 lead to menu 3, and 4 and 5 to menu 1.
    source.pages.resize(3);
    auto& layers = source.pages[1].layers;
    // Each text is an action, an "x" and a value; what follows the first line is ignored, so
    // "1x4\r\n12345" is a jump to title 4. The last entries try an action outside the known ones,
    // action 0, no text and a missing value.
    const char* data[] = {"1x4\r\n12345", "2x1", "3x1", "4x1", "5x1", "6x1", "7x2", "0x1", "", "1x"};
    // Only the layer at index 1 is a text layer. The two layers that give no button come later, so
    // that button keeps index 1 in the menu too.
    for (int i = 0; i < int(std::size(data)); ++i)
        layers.push_back(FakeMenuSource::Layer(10 + 60 * i, 10, 50, 20, data[i], i == 1));
    auto menu = MenuFromPage(source, 1, {}, dir.Path());
    // The unknown action 7 falls back to title 1 and drops its value of 2, and "1x" yields the
    // value 0. Ten layers less the two without a button leave these eight.
    struct Want {
        TDVDButtonAction action;
        int value;
    } want[] = {{dbaJumpTitle, 4}, {dbaPlayAll, -1}, {dbaJumpMenu, 3},  {dbaJumpMenu, 1},
                {dbaJumpMenu, 1},  {dbaJumpMenu, 3}, {dbaJumpTitle, 1}, {dbaJumpTitle, 0}};
    ASSERT_EQ(menu->ButtonCount(), int(std::size(want))) << "no button for action 0 and an empty Data";
    for (int i = 0; i < menu->ButtonCount(); ++i) {
        EXPECT_EQ(menu->GetButton(i)->Action, want[i].action) << i;
        EXPECT_EQ(menu->GetButton(i)->JumpValue, want[i].value) << i;
        EXPECT_EQ(menu->GetButton(i)->Underline, i == 1) << i;
    }
    // Text without a first line reads as action 0, and action 0 is what makes no button. A number
    // on the second line doesn't change that.
    EXPECT_EQ(ParseLayerAction(""), (TPoint{0, 1}));
    EXPECT_EQ(ParseLayerAction("\r\n77"), (TPoint{0, 1}));
    EXPECT_EQ(ParseLayerAction("3x2\r\n77"), (TPoint{3, 2}));

    // The first line of a page's data is the music, the second an index into a list of lengths: 1
    // is 30 seconds, 3 is a minute, 5 is four minutes. With no data the length is 30 seconds, but
    // an index past the list or one that is no number gives ten.
    struct Page {
        const char* data;
        const char* music;
        int duration;
    } pages[] = {
        {"", "", 30000},
        {"(Нет музыки)\r\n1", "(Нет музыки)", 30000},
        {"/m/song.mp3\r\n3\r\n", "/m/song.mp3", 60000},
        {"/m/a.mp3\r\n5", "/m/a.mp3", 240000},
        {"x\r\n0", "x", 10000},
        {"x\r\n6", "x", 10000},
        {"x\r\nlong", "x", 10000},
    };
    for (const Page& p : pages) {
        source.pages[0].data = p.data;
        auto m = MenuFromPage(source, 0, {}, dir.Path());
        // The text for "no music" is kept as it stands, so whoever renders the menu has to tell it
        // from the name of a file.
        EXPECT_EQ(m->BackgroundMusic(), p.music) << p.data;
        EXPECT_EQ(m->Duration(), p.duration) << p.data;
    }
}

// --- highlight pictures

std::set<QRgb> Colours(const QImage& Picture)
{
    // The alpha byte is forced to opaque, so pixels differing only in alpha count as one colour
    // and compare equal to the qRgb values used below.
    std::set<QRgb> colours;
    for (int y = 0; y < Picture.height(); ++y)
        for (int x = 0; x < Picture.width(); ++x)
            colours.insert(Picture.pixel(x, y) | 0xFF000000u);
    return colours;
}

TEST(DvdMenuSaving, HighlightPicturesOfTwoColoursAtMost)
{
    encode_run::TestPlaces places;
    TempFolder dir;
    QImage page(720, 576, QImage::Format_RGB32);
    page.fill(QColor(10, 80, 40));
    QString picture = dir.File("Menu.png");
    page.save(picture);
    auto preset = DvdPreset();

    TDVDMenu menu;
    menu.SetBackgroundImage(picture);
    menu.SetDuration(1000);
    menu.AddButton(MakeButton(dbaJumpTitle, 1, {96, 96, 304, 184}));
    menu.AddButton(MakeButton(dbaJumpTitle, 2, {96, 300, 304, 340}, true));
    // Reaches past the right and bottom edges of a 720 by 576 frame, while the next button starts
    // at x 800 and lies wholly outside.
    menu.AddButton(MakeButton(dbaJumpMenu, 2, {600, 500, 800, 600}));
    menu.AddButton(MakeButton(dbaJumpMenu, 3, {800, 100, 900, 200}));
    int progress = -1;
    bool rising = true;
    TDVDBuilder builder;
    builder.OnProgress = [&](TDVDBuilder*) {
        // One step backwards makes the flag false for good. Starting from -1 lets a first report
        // of 0 pass, and equal values are allowed.
        rising = rising && menu.Progress() >= progress;
        progress = menu.Progress();
    };
    // The menu isn't added to the builder and stays the test's own; it is only told whose
    // OnProgress to call. The handler therefore reads the progress from the menu itself.
    menu.SetBuilder(&builder);
    // An empty result means that there was no error; otherwise the string is the message.
    QString result = menu.SaveToFile(dir.File("DVD_MENU_1.dvd"), preset.get());
    ASSERT_TRUE(result.isEmpty()) << result.toStdString();
    EXPECT_EQ(menu.Progress(), 100);
    EXPECT_TRUE(rising);
    // 1000 ms at PAL's 25 frames per second.
    EXPECT_EQ(menu.CountFrameInMenu(), 25);
    EXPECT_EQ(menu.OutputFileName(), dir.File("DVD_MENU_1.dvd"));
    EXPECT_TRUE(QFileInfo(menu.OutputFileName()).size() > 0);

    // The button wholly outside is gone, the one partly outside clipped.
    ASSERT_EQ(menu.ButtonCount(), 3);
    // Saving changes the menu's own button list: 800 is cut to 720 and 600 to 576. Code that looks
    // at the buttons afterwards sees the cut ones.
    EXPECT_EQ(menu.GetButton(2)->BoundRect, (TRect{600, 500, 720, 576}));

    struct Pass {
        QString file;
        QRgb pen;
    } passes[] = {{menu.ImageButtonsNormal(), qRgb(0, 0, 0)},
                  {menu.ImageButtonsMove(), qRgb(255, 255, 255)},
                  {menu.ImageButtonsDown(), qRgb(255, 0, 0)}};
    for (const Pass& p : passes) {
        SCOPED_TRACE(p.file.toStdString());
        // The highlight pictures are written beside the menu's output file.
        EXPECT_EQ(QFileInfo(p.file).absolutePath(), dir.Path());
        QImage h(p.file);
        ASSERT_EQ(h.size(), QSize(720, 576));
        // For the normal state the pen is black on black, so the set shrinks to one colour; the
        // other two states have exactly two. The comparison is for equality, so even one blended
        // pixel along an outline would fail it.
        std::set<QRgb> want{qRgb(0, 0, 0), p.pen};
        EXPECT_EQ(Colours(h), want);
        EXPECT_EQ(h.pixel(200, 100), p.pen) << "the outline's top edge";
        EXPECT_EQ(h.pixel(100, 140), p.pen) << "its left edge";
        EXPECT_EQ(h.pixel(200, 140), qRgb(0, 0, 0)) << "not filled";
        EXPECT_EQ(h.pixel(200, 336), p.pen) << "the text button's underline";
        EXPECT_EQ(h.pixel(200, 304), qRgb(0, 0, 0)) << "a text button has no top edge";
        EXPECT_EQ(h.pixel(100, 320), qRgb(0, 0, 0)) << "nor sides";
    }
    EXPECT_TRUE(QFileInfo(passes[0].file).fileName().startsWith("Normal"));
    EXPECT_TRUE(QFileInfo(passes[1].file).fileName().startsWith("Move"));
    EXPECT_TRUE(QFileInfo(passes[2].file).fileName().startsWith("Down"));
}

TEST(DvdMenuSaving, NoPagePictureMakesNoMenu)
{
    encode_run::TestPlaces places;
    TempFolder dir;
    auto preset = DvdPreset();
    TDVDMenu menu;
    menu.SetBackgroundImage(dir.File("gone.png"));
    menu.AddButton(MakeButton(dbaJumpTitle, 1, {96, 96, 304, 184}));
    // A page picture that doesn't exist is no error: the result is empty, but no highlight
    // pictures and no files are made. A caller can't tell from the result alone that there is a
    // menu.
    EXPECT_TRUE(menu.SaveToFile(dir.File("DVD_MENU_1.dvd"), preset.get()).isEmpty());
    EXPECT_TRUE(menu.ImageButtonsNormal().isEmpty());
    EXPECT_TRUE(QDir(dir.Path()).entryList(QDir::Files).isEmpty());

    // A picture that is no picture is an error, not a silent menu.
    QString broken = dir.Write("broken.png", "not a png");
    menu.SetBackgroundImage(broken);
    QString result = menu.SaveToFile(dir.File("DVD_MENU_1.dvd"), preset.get());
    EXPECT_TRUE(result.startsWith("Menu not create: EInvalidGraphic")) << result.toStdString();
    // The missing preset is reported as text too, so callers need to check only the returned
    // string.
    EXPECT_EQ(menu.SaveToFile(dir.File("x.dvd"), nullptr), "Preset is nil");
}

// --- whole builds

class DvdBuild : public ::testing::Test {
protected:
    // Encoding is slow, so the sources are made once for the suite and the tests only read them.
    // Their sizes, frame rates and sound formats differ, so the titles need real conversion to
    // become DVD streams.
    static void SetUpTestSuite()
    {
        clips = new TempFolder;
        // One 4:3 clip, one NTSC clip, one without sound, and one long enough
        // to be caught in the middle of its conversion whatever the machine.
        wide = new QString(media_fixtures::MakeClip(clips->File("wide.mp4"), 2, "640x360", 25,
                                                    {"-c:v", "mpeg4", "-q:v", "5", "-aspect", "16:9", "-c:a", "mp2"}));
        square = new QString(media_fixtures::MakeClip(clips->File("square.avi"), 2, "320x240"));
        ntsc = new QString(media_fixtures::MakeClip(clips->File("ntsc.mkv"), 2, "720x480", 30,
                                                    {"-r", "30000/1001", "-c:v", "mpeg2video", "-c:a", "ac3"}));
        silent = new QString(clips->File("silent.mp4"));
        media_fixtures::Run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc=size=320x240:rate=25:duration=2", "-c:v", "mpeg4", *silent});
        longClip = new QString(media_fixtures::MakeClip(clips->File("long.avi"), 60, "640x480"));
    }
    static void TearDownTestSuite()
    {
        for (QString* s : {wide, square, ntsc, silent, longClip})
            delete s;
        delete clips;
    }
    static inline TempFolder* clips = nullptr;
    static inline QString *wide = nullptr, *square = nullptr, *ntsc = nullptr, *silent = nullptr, *longClip = nullptr;

    encode_run::TestPlaces places;
    // The target of the build. ExpectLeft compares everything in it with an exact list, so a
    // test's own pictures, clips and unpacked discs go into the second folder.
    TempFolder dir;
    TempFolder work;
    // Owns the tasks to which the titles hold plain pointers. Being declared before the builder,
    // it outlives it.
    std::vector<std::unique_ptr<TTask>> jobs;
    TDVDBuilder builder;
    // Counts the reports of OnFinish. A build must report its end exactly once, whether it
    // succeeds, fails or is stopped.
    int finishes = 0;

    void SetUp() override
    {
        // Building is already false when the end is reported, so a handler sees the builder as
        // idle.
        builder.OnFinish = [this](TDVDBuilder* Sender) {
            EXPECT_EQ(Sender, &builder);
            EXPECT_FALSE(builder.Building());
            ++finishes;
        };
    }

    TTask* Job(const QString& Clip)
    {
        jobs.push_back(encode_run::Job(Clip, QString(), 0, TOutputOptions()));
        // The pointer stays good when the vector grows, because only the owning pointers move, not
        // the tasks. It ends when the list is cleared.
        return jobs.back().get();
    }

    TDVDTitle* AddTitle(const QString& Clip, TDVDMenu* Menu = nullptr)
    {
        auto t = std::make_unique<TDVDTitle>();
        t->Task = Job(Clip);
        t->ParentMenu = Menu;
        // Taken before the title is added, so the ids run 1, 2, 3 in step with the DVD's title
        // numbers.
        t->IdTitle = builder.CountTitles() + 1;
        return builder.GetTitle(builder.AddTitle(std::move(t)));
    }

    // Starts the build and waits for its end.
    QString Build(const TPreset* Preset)
    {
        QString result = builder.StartDVDBuild(dir.Path() + "/", Preset, false);
        // The build goes on after StartDVDBuild has returned, and the wait lets its events be
        // handled. As it ends at any count above zero, a test that builds twice must set the
        // counter back to 0 first.
        EXPECT_TRUE(testing_support::WaitFor([this] { return finishes > 0; }));
        return result;
    }

    // Only the DVD folder is left of a good build, nothing of a failed one.
    void ExpectLeft(bool Dvd)
    {
        // The whole list is compared, so a leftover temporary folder or converted title fails the
        // test just as a missing DVD does.
        QStringList left = QDir(dir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        EXPECT_EQ(left, Dvd ? QStringList{"DVD"} : QStringList{}) << left.join(", ").toStdString();
    }
};

TEST_F(DvdBuild, TitlesOnlyDiscPlaysTheTitlesInTurn)
{
    for (const QString* clip : {wide, ntsc, silent})
        AddTitle(*clip);
    // With this preset all titles must come out with 576 lines in 16:9, the 480-line clip
    // included.
    auto preset = DvdPreset(false, false, 1);
    // Set well above the 1835008 that the task is expected to end up with, to show that the
    // builder lowers it.
    preset->OO.VideoBufSize = 4000000;
    EXPECT_TRUE(Build(preset.get()).isEmpty());
    ASSERT_TRUE(builder.Errors().isEmpty()) << builder.Errors().toStdString();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(builder.ProgressDVD(), 100);
    EXPECT_EQ(builder.FolderTarget(), dir.File("DVD"));
    ExpectLeft(true);
    EXPECT_TRUE(QFileInfo(dir.File("DVD/AUDIO_TS")).isDir());
    EXPECT_EQ(builder.Manager().GetTask(0)->OO.VideoBufSize, 1835008) << "a DVD player's buffer at most";

    // The folder is unpacked outside the build's target, so the check adds nothing to the disc.
    auto a = ReadAuthored(Unauthor(builder.FolderTarget(), work.Path()));
    EXPECT_TRUE(a.menus.empty());
    EXPECT_EQ(a.titlePosts, (std::vector<QString>{"jump title 2;", "jump title 3;", "exit;"}));

    // A second reader besides dvdunauthor: it opens the disc as a player would and reports each
    // title's length and picture.
    QVector<TDVDTitleRead> titles = DVDReadTitles(builder.FolderTarget());
    ASSERT_EQ(titles.size(), 3);
    for (const TDVDTitleRead& t : titles) {
        EXPECT_TRUE(t.Ok);
        EXPECT_NEAR(t.Title.Length, 2.0, 0.3);
        EXPECT_EQ(t.Title.Video.Height, 576);
        EXPECT_EQ(t.Title.Video.Aspect, daHDTV);
    }
    // In a DVD title set the VOB numbered 0 holds the menus and those from 1 on hold the titles,
    // so this is the first title's video.
    auto p = Probe(dir.File("DVD/VIDEO_TS/VTS_01_1.VOB"));
    EXPECT_EQ(StreamValue(p, "video", "codec_name"), "mpeg2video");
    EXPECT_EQ(StreamValue(p, "video", "width"), "720");
    EXPECT_EQ(StreamValue(p, "video", "height"), "576");
    EXPECT_EQ(StreamValue(p, "video", "r_frame_rate"), "25/1");
    EXPECT_EQ(StreamValue(p, "audio", "codec_name"), "ac3");
    EXPECT_EQ(StreamValue(p, "audio", "sample_rate"), "48000");
}

TEST_F(DvdBuild, MenuDiscWithButtonsOnTwoPages)
{
    FakeMenuSource source;
    source.pages.resize(2);
    auto& one = source.pages[0].layers;
    one.push_back(FakeMenuSource::Layer(60, 80, 200, 120, "1x1"));
    one.push_back(FakeMenuSource::Layer(400, 80, 200, 120, "1x2"));
    one.push_back(FakeMenuSource::Layer(60, 300, 200, 40, "2x1", true));
    // The odd top line and odd height are chosen on purpose: the builder has to pass on even
    // lines, or the check for warnings in the author's log would fail.
    one.push_back(FakeMenuSource::Layer(500, 301, 160, 41, "3x1", true));
    auto& two = source.pages[1].layers;
    two.push_back(FakeMenuSource::Layer(60, 80, 200, 120, "1x3"));
    two.push_back(FakeMenuSource::Layer(60, 300, 200, 40, "4x1", true));
    // A video file serves as the music here; it was made with an mp2 sound track.
    QString music = clips->File("wide.mp4");
    source.pages[0].data = music + "\r\n0";
    source.pages[1].data = "(Нет музыки)\r\n0";

    std::vector<TDVDMenu*> menus;
    for (int i = 0; i < 2; ++i) {
        auto menu = MenuFromPage(source, i, {false, true}, work.Path());
        // The index 0 in the page's data would give ten seconds; two are enough here and keep the
        // encoding short.
        menu->SetDuration(2000);
        // The menus now belong to the builder, and these plain pointers are kept to name each
        // title's parent menu.
        menus.push_back(builder.GetMenu(builder.AddMenu(std::move(menu))));
    }
    AddTitle(*square, menus[0]);
    AddTitle(*wide, menus[0]);
    AddTitle(*silent, menus[1]);
    int menuPreviews = 0, encoderPreviews = 0;
    // A report carries a menu while menus are rendered and none for a conversion, so the two kinds
    // are counted apart. CurrentPreview must already hold a picture when the handler is called.
    builder.OnPreview = [&](TDVDBuilder*, TDVDMenu* Menu, TEncoder* Encoder) {
        (Menu ? menuPreviews : encoderPreviews) += 1;
        EXPECT_FALSE(builder.CurrentPreview().Empty());
    };
    auto preset = DvdPreset(false, true, 2);
    EXPECT_TRUE(Build(preset.get()).isEmpty());
    ASSERT_TRUE(builder.Errors().isEmpty()) << builder.Errors().toStdString() << "\n"
                                            << builder.AuthorLog().join("\n").toStdString();
    EXPECT_EQ(finishes, 1);
    // One report for each of the two menus.
    EXPECT_EQ(menuPreviews, 2);
    EXPECT_TRUE(builder.AuthorLog().filter("WARN").isEmpty()) << builder.AuthorLog().join("\n").toStdString();
    // spumux itself confirms the colour count of the highlight pictures, and the next check rules
    // out pictures with three to nine colours.
    EXPECT_FALSE(builder.AuthorLog().filter("PNG had 2 colors").isEmpty());
    EXPECT_TRUE(builder.AuthorLog().filter(QRegularExpression("PNG had [3-9]")).isEmpty());
    ExpectLeft(true);

    auto a = ReadAuthored(Unauthor(builder.FolderTarget(), work.File("un")));
    ASSERT_EQ(a.menus.size(), 2u);
    EXPECT_EQ(a.menus[0].buttons, 4);
    EXPECT_EQ(a.menus[1].buttons, 2);
    // These come from the layers "1x1", "1x2" and "2x1"; the last one, play all, is the one that
    // sets g0 to 1.
    for (const char* command : {"jump title 1", "jump title 2", "g0 = 1"})
        EXPECT_TRUE(a.menus[0].commands.contains(command)) << command << ": " << a.menus[0].commands.toStdString();
    EXPECT_TRUE(a.menus[1].commands.contains("jump title 3")) << a.menus[1].commands.toStdString();
    ASSERT_EQ(a.titlePosts.size(), 3u);
    // The titles keep the automatic end action, so title 1 has both ways out: on to title 2 if g0
    // is 1, else back to the menu. The third and last title can only call the menu.
    EXPECT_TRUE(a.titlePosts[0].contains("jump title 2")) << a.titlePosts[0].toStdString();
    EXPECT_TRUE(a.titlePosts[0].contains("call menu")) << a.titlePosts[0].toStdString();
    EXPECT_TRUE(a.titlePosts[2].contains("call menu")) << a.titlePosts[2].toStdString();

    auto menuVob = Probe(dir.File("DVD/VIDEO_TS/VTS_01_0.VOB"));
    EXPECT_EQ(StreamValue(menuVob, "video", "codec_name"), "mpeg2video");
    EXPECT_EQ(StreamValue(menuVob, "video", "display_aspect_ratio"), "4:3");
    QVector<TDVDTitleRead> titles = DVDReadTitles(builder.FolderTarget());
    ASSERT_EQ(titles.size(), 3);
    // The preset's 4:3 shape must reach the titles as well as the menus, whose shape was checked
    // in the menu VOB above.
    EXPECT_EQ(titles[0].Title.Video.Aspect, daTV);
}

// A phone clip stored lying with the mark of a quarter turn: its title
// stands as players show the clip, bordered at the sides of the 16:9 frame.
TEST_F(DvdBuild, APhoneClipsTitleStandsUpright)
{
    // The stored picture is 192 by 108; after the quarter turn it stands 108 by 192, which is the
    // 9:16 shape expected below.
    const QString phone = shape_fixtures::MakeShapeClip(work.File("phone.mp4"), 192, 108, 1, 1, 90, true, 15);
    AddTitle(phone);
    auto preset = DvdPreset(false, false, 4);
    EXPECT_TRUE(Build(preset.get()).isEmpty());
    ASSERT_TRUE(builder.Errors().isEmpty()) << builder.Errors().toStdString();
    const QString vob = dir.File("DVD/VIDEO_TS/VTS_01_1.VOB");
    // The file's pixel shape has to go into the measurement, because a 720 by 576 frame shown as
    // 16:9 has pixels that aren't square.
    const shape_fixtures::Seen title =
        shape_fixtures::Look(shape_fixtures::FfmpegPicture(vob), shape_fixtures::FileSar(vob));
    EXPECT_NEAR(title.PictureShape() / (9.0 / 16), 1.0, 0.03)
        << title.picture.width() << "x" << title.picture.height() << " at " << title.sar;
    // The drawn disc must still be round, which shows that the picture was bordered and not
    // stretched.
    EXPECT_NEAR(title.DiscShape(), 1.0, 0.05);
    EXPECT_TRUE(title.DiscInside());
    // The mark is compared with the one in the source clip, so a title turned the wrong way fails
    // even though its shape would be right.
    EXPECT_EQ(title.mark, shape_fixtures::Look(shape_fixtures::FfmpegPicture(phone)).mark);
}

TEST_F(DvdBuild, StopInTheMenusEndsOnceAndLeavesNothing)
{
    for (int i = 0; i < 2; ++i) {
        auto menu = std::make_unique<TDVDMenu>();
        QImage page(720, 576, QImage::Format_RGB32);
        page.fill(Qt::darkBlue);
        QString picture = work.File(QStringLiteral("page%1.png").arg(i));
        page.save(picture);
        menu->SetBackgroundImage(picture);
        // Twenty seconds of menu leave enough rendering to do for the stop to come in the middle
        // of it.
        menu->SetDuration(20000);
        builder.AddMenu(std::move(menu));
    }
    AddTitle(*longClip, builder.GetMenu(0));
    builder.OnProgress = [&](TDVDBuilder*) {
        // Progress is reported again and again, so Stoped guards against a second stop. The
        // threshold makes sure that the first menu is well under way, while the second must still
        // be at 0 afterwards.
        if (builder.GetMenu(0)->Progress() > 40 && !builder.Stoped())
            builder.StopDVDBuild();
    };
    auto preset = DvdPreset();
    // The result tells only whether the build could start; a later stop doesn't show in it.
    EXPECT_TRUE(Build(preset.get()).isEmpty());
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(builder.Stoped());
    // A stop by the user is not an error, so callers tell the two apart by Stoped and Errors.
    EXPECT_TRUE(builder.Errors().isEmpty()) << builder.Errors().toStdString();
    EXPECT_EQ(builder.GetMenu(1)->Progress(), 0) << "the second menu was not started";
    EXPECT_TRUE(builder.Manager().RunEnded()) << "the conversion beside the menus ended before the build did";
    EXPECT_LT(builder.GetTitle(0)->Progress, 100);
    ExpectLeft(false);
}

TEST_F(DvdBuild, AMenuThatCannotBeRenderedFailsTheBuildOnce)
{
    auto menu = std::make_unique<TDVDMenu>();
    // The file exists but can't be read as a picture, so this is the failing case and not the one
    // where a menu is skipped for want of a picture.
    menu->SetBackgroundImage(work.Write("page.png", "not a png"));
    menu->AddButton(MakeButton(dbaJumpTitle, 1, {96, 96, 304, 184}));
    TDVDMenu* broken = builder.GetMenu(builder.AddMenu(std::move(menu)));
    // The long clip is still being converted when the menu fails, so the test also covers the
    // stopping of that work.
    AddTitle(*longClip, broken);
    auto preset = DvdPreset();
    EXPECT_TRUE(Build(preset.get()).isEmpty()) << "the build had started: its end tells the error";
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(builder.Stoped());
    EXPECT_TRUE(builder.Errors().startsWith("Menu not create: ")) << builder.Errors().toStdString();
    EXPECT_TRUE(builder.Manager().RunEnded()) << "its conversion was stopped";
    ExpectLeft(false);
}

TEST_F(DvdBuild, StopInTheConversionsEndsOnceAndLeavesNothing)
{
    AddTitle(*longClip);
    AddTitle(*longClip);
    builder.OnProgress = [&](TDVDBuilder*) {
        // There are no menus here, so progress above zero means that a conversion is running. The
        // guard keeps later reports from stopping the build twice.
        if (builder.ProgressTitles() > 0 && !builder.Stoped())
            builder.StopDVDBuild();
    };
    auto preset = DvdPreset();
    EXPECT_TRUE(Build(preset.get()).isEmpty());
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(builder.Stoped());
    ExpectLeft(false);
    // Late reports of the stopped Encoders end nothing a second time.
    EXPECT_TRUE(testing_support::WaitFor([&] { return builder.Manager().RunEnded(); }));
    // The count is read again once the manager's run is over, as the build's end may be reported
    // before the last Encoder has gone.
    EXPECT_EQ(finishes, 1);
}

TEST_F(DvdBuild, KilledEncoderFailsTheBuildNamingTheTitle)
{
    AddTitle(*square);
    AddTitle(*longClip);
    // With one Encoder the titles are converted in turn, so EncoderExe1 is surely the process at
    // work on the second title when it is killed.
    builder.Manager().SetOneEncoderMode(true);
    bool killed = false;
    builder.OnProgress = [&](TDVDBuilder*) {
        TDVDTitle* second = builder.GetTitle(1);
        // Progress on the second title means that the first one is through, so the failure can
        // belong to the long clip only. The flag makes sure that just one process is killed.
        if (!killed && second->Progress > 0) {
            killed = true;
            ::kill(pid_t(builder.Manager().EncoderExe1()->EncoderHandle()), SIGKILL);
        }
    };
    auto preset = DvdPreset();
    EXPECT_TRUE(Build(preset.get()).isEmpty());
    // Had the conversion ended before the kill, the checks below would say nothing about a lost
    // Encoder.
    ASSERT_TRUE(killed);
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(builder.Errors().contains("long.avi")) << builder.Errors().toStdString();
    EXPECT_FALSE(builder.Errors().contains("square.avi")) << builder.Errors().toStdString();
    ExpectLeft(false);
}

TEST_F(DvdBuild, TitleEmptiedBeforeAuthoringIsAnError)
{
    AddTitle(*square);
    AddTitle(*silent);
    builder.OnProgress = [&](TDVDBuilder*) {
        // At this value the converted files exist but the disc isn't written yet. Opening with
        // Truncate is enough to empty the file, and the QFile closes it at the end of the block.
        if (builder.ProgressDVD() == 1) {
            QFile f(builder.GetTitle(1)->MpegFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
    };
    auto preset = DvdPreset();
    EXPECT_TRUE(Build(preset.get()).isEmpty());
    EXPECT_EQ(finishes, 1);
    // The error may name the program or be a line of its output, depending on how dvdauthor gives
    // up on the empty title.
    EXPECT_TRUE(builder.Errors().contains("dvdauthor") || builder.Errors().startsWith("ERR"))
        << builder.Errors().toStdString();
    ExpectLeft(false);
}

TEST_F(DvdBuild, BuildsThatCannotStartEndAtOnce)
{
    auto preset = DvdPreset();
    // Here the count is checked without waiting: a build that can't start reports its end before
    // StartDVDBuild returns, and the returned text is the error.
    EXPECT_EQ(builder.StartDVDBuild(dir.Path(), nullptr, false), "Preset is nil");
    EXPECT_EQ(finishes, 1);

    // Titles without jobs would wait for a conversion that never comes.
    builder.AddTitle(std::make_unique<TDVDTitle>());
    // The one title has no Task, so it counts for nothing and the answer is the same as for an
    // empty list, which is tried next.
    EXPECT_EQ(builder.StartDVDBuild(dir.Path(), preset.get(), false), "Файлы для создания DVD не указаны.");
    EXPECT_EQ(builder.Errors(), "Файлы для создания DVD не указаны.");
    EXPECT_EQ(finishes, 2);
    builder.ClearTitles();
    EXPECT_EQ(builder.StartDVDBuild(dir.Path(), preset.get(), false), "Файлы для создания DVD не указаны.");
    EXPECT_EQ(finishes, 3);
    ExpectLeft(false);

    // No Encoder program.
    encode_run::TestPlaces nowhere(work.Path() + "/");
    AddTitle(*square);
    QString result = builder.StartDVDBuild(dir.Path(), preset.get(), false);
    EXPECT_TRUE(result.startsWith("Encoder not exists")) << result.toStdString();
    EXPECT_EQ(finishes, 4);
    // The missing program must leave no temporary folder behind either.
    ExpectLeft(false);

    // A folder the build cannot write into.
    QFile::setPermissions(dir.Path(), QFile::ReadOwner | QFile::ExeOwner);
    // The Encoder is still missing here, yet the error expected is the one about the folder: the
    // folder is created before the program is looked for.
    result = builder.StartDVDBuild(dir.Path(), preset.get(), false);
    // Write permission is given back before any check, so the temporary folder can be removed
    // whatever the outcome.
    QFile::setPermissions(dir.Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // For root the permission bits don't stop writing, so the folder error can be expected of
    // ordinary users only.
    if (::geteuid() != 0) {
        EXPECT_TRUE(result.startsWith("Не удалось создать папку для временных файлов: ")) << result.toStdString();
        EXPECT_EQ(finishes, 5);
    }
}

} // namespace

// Titles made from the common kinds of files, with and without sound, read
// by ffmpeg without a single error: no audio packet repeats or goes back in
// time. The long one runs past the point where the muxer's fixed-size audio
// packets first cut an AC-3 frame header (15.6 s at 224 kbit/s).
TEST_F(DvdBuild, TitlesOfCommonSourcesReadWithoutErrors)
{
    // Each row is a container with a sound codec or none. At 17 seconds the last one passes the
    // 15.6 second mark, and its small picture keeps the encoding quick.
    struct Case {
        const char* file;
        double seconds;
        QStringList codecs;
    } cases[] = {
        {"vorbis.mkv", 1.5, {"-c:v", "mpeg4", "-q:v", "5", "-c:a", "libvorbis"}},
        {"aac.mp4", 1.5, {"-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac"}},
        {"mp3.avi", 1.5, {"-c:v", "mpeg4", "-q:v", "5", "-c:a", "libmp3lame"}},
        {"mute.mkv", 1.5, {"-c:v", "mpeg4", "-q:v", "5", "-an"}},
        {"mute.mp4", 1.5, {"-c:v", "mpeg4", "-q:v", "5", "-an"}},
        {"mute.avi", 1.5, {"-c:v", "mpeg4", "-q:v", "5", "-an"}},
        {"long vorbis.mkv", 17, {"-s", "160x120", "-c:v", "mpeg4", "-q:v", "10", "-ar", "44100", "-c:a", "libvorbis"}},
    };
    auto preset = DvdPreset(false, false, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString clip = media_fixtures::MakeClip(work.File(c.file), c.seconds, "320x240", 25, c.codecs);
        // The titles go before the jobs, since they hold plain pointers to the tasks that the next
        // line destroys.
        builder.ClearTitles();
        jobs.clear();
        // Without this, Build would see the end of the previous round and return before the new
        // disc is written.
        finishes = 0;
        AddTitle(clip);
        ASSERT_TRUE(Build(preset.get()).isEmpty());
        ASSERT_TRUE(builder.Errors().isEmpty()) << builder.Errors().toStdString();
        const QString vob = builder.FolderTarget() + "/VIDEO_TS/VTS_01_1.VOB";
        QString said;
        EXPECT_TRUE(
            media_fixtures::Run("ffmpeg", {"-hide_banner", "-v", "error", "-i", vob, "-f", "null", "-"}, &said));
        // ffmpeg can print decoding errors and still exit with 0, so its success alone isn't
        // enough. At this log level it prints errors only, and the output has to be empty.
        EXPECT_EQ(said.toStdString(), "");
        // A title cut short could still be read without errors, so its length is compared with
        // that of the source as well.
        EXPECT_NEAR(encode_run::Duration(vob), c.seconds, 0.2);
    }
}
