// The news check: schedule, the news file's rules, and what the site may send.
#include "ShellTestSupport.h"

#include "foundation/AppRegistry.h"
#include "foundation/ZelLocalization.h"
#include "platform/Bitmap32.h"
#include "platform/Registry.h"
#include "platform/testing/TestSupport.h"
#include "shell/DlgZelNews.h"
#include "shell/WebGet.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <optional>

using namespace shell_testing;

namespace {

// A fixed moment passed to NewsCheckDue and StartNewsCheck, so schedule results don't depend on
// the real date and the stored ZelNewsLast can be compared for equality.
const QDateTime kNow(QDate(2026, 6, 15), QTime(10, 30));

// Builds a complete item that passes FillNews when the stored id is 6: active, id 7, with title,
// button caption and text. Extra holds further name=value lines separated by \n. Text stays one
// list element even if it contains line breaks.
QStringList NewsLines(const QString& extra = {}, const QString& text = QStringLiteral("Скидка на все программы."))
{
    QStringList lines = {QStringLiteral("Active=1"), QStringLiteral("NewsID=7"),
                         QStringLiteral("Title=Новая программа"), QStringLiteral("ButtonCaption=Узнать больше")};
    if (!extra.isEmpty())
        lines += extra.split(QLatin1Char('\n'));
    // The extra settings have to go in before this, because the news text is what stands between
    // the two markers.
    lines += {QStringLiteral(">> BEGIN_NEWS_BLOCK"), text, QStringLiteral(">> END_NEWS_BLOCK")};
    return lines;
}

// Replaces the line starting with name= (or adds it).
QStringList With(QStringList lines, const QString& name, const QString& value)
{
    // Only the first match is replaced, and the comparison is case-sensitive. An empty value
    // leaves a line such as "Title=", which tests an empty setting rather than a missing one.
    for (QString& line : lines)
        if (line.startsWith(name + QLatin1Char('='))) {
            line = name + QLatin1Char('=') + value;
            return lines;
        }
    // Added at the front so that the setting can't land inside or after the text block.
    lines.prepend(name + QLatin1Char('=') + value);
    return lines;
}

// Wipes the application settings before storing the id, so nothing carries over from an earlier
// case. With no id the value stays absent, which stands for a program that has not shown any news
// yet.
void StoreLastId(std::optional<int> id)
{
    ClearAppSettings();
    if (!id)
        return;
    TRegistry registry;
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but goes
    // on.
    ASSERT_TRUE(OpenAppRegistryKey(&registry));
    registry.WriteInteger(QStringLiteral("ZelNewsLastId"), *id);
}

int StoredLastId()
{
    TRegistry registry;
    // EXPECT rather than ASSERT, since ASSERT's bare return does not compile in a function that
    // returns a value.
    EXPECT_TRUE(OpenAppRegistryKey(&registry));
    return registry.ReadInteger(QStringLiteral("ZelNewsLastId"));
}

TEST(News, TheCheckIsDueEveryTwoDaysWhileSwitchedOn)
{
    // An empty optional means the registry value is not written at all. The cases pin the defaults
    // and the boundary: a missing switch counts as on, a missing date counts as due, and exactly
    // two days is already enough. A switch set to false wins over any date.
    const struct {
        const char* what;
        std::optional<bool> check;
        std::optional<int> lastDaysAgo;
        bool due;
    } cases[] = {
        {"never checked", {}, {}, true},    {"one day ago", {}, 1, false},
        {"two days ago", {}, 2, true},      {"switched on", true, 3, true},
        {"switched off", false, {}, false}, {"switched off, long ago", false, 30, false},
    };
    for (const auto& c : cases) {
        ClearAppSettings();
        TRegistry registry;
        ASSERT_TRUE(OpenAppRegistryKey(&registry));
        if (c.check)
            registry.WriteBool(QStringLiteral("ZelNewsCheck"), *c.check);
        if (c.lastDaysAgo)
            registry.WriteDateTime(QStringLiteral("ZelNewsLast"), kNow.addDays(-*c.lastDaysAgo));
        EXPECT_EQ(NewsCheckDue(registry, kNow), c.due) << c.what;
    }
}

TEST(News, FillNewsShowsOnlyANewActiveItemMeantForThisProgram)
{
    const QStringList base = NewsLines();
    // Each case departs from the valid base item in one respect, so a wrong result points to a
    // single rule. Most store 6, below the item's 7, so that the id itself is no reason to refuse.
    const struct {
        const char* what;
        QStringList lines;
        std::optional<int> stored;
        bool shown;
    } cases[] = {
        {"new item", base, 6, true},
        {"nothing stored yet", base, {}, true},
        {"already shown", base, 7, false},
        {"inactive", With(base, "Active", "0"), 6, false},
        {"names in any case", With(QStringList(base).replaceInStrings("Active=", "aCTIVE="), "Title", "T"), 6, true},
        {"id not decimal", With(base, "NewsID", "0x10"), 6, false},
        {"id with sign", With(base, "NewsID", "+9"), 6, true},
        {"no title", With(base, "Title", ""), 6, false},
        {"no button caption", With(base, "ButtonCaption", ""), 6, false},
        {"excluded for this program", NewsLines("IgnoreApp1=VelMora,FULL"), 6, false},
        {"excluded for another variant", NewsLines("IgnoreApp1=velmora,lite"), 6, true},
        {"the second exclusion counts", NewsLines("IgnoreApp1=other,full\nIgnoreApp2=velmora,full"), 6, false},
        {"no first exclusion, no list", NewsLines("IgnoreApp2=velmora,full"), 6, true},
        {"empty text", NewsLines({}, QStringLiteral("  \t ")), 6, false},
        {"markers reversed",
         {"Active=1", "NewsID=7", "Title=T", "ButtonCaption=B", ">> END_NEWS_BLOCK", "x", ">> BEGIN_NEWS_BLOCK"},
         6,
         false},
        {"no end marker", {"Active=1", "NewsID=7", "Title=T", "ButtonCaption=B", ">> BEGIN_NEWS_BLOCK", "x"}, 6, false},
    };
    for (const auto& c : cases) {
        StoreLastId(c.stored);
        {
            // The form lives in its own block because the id is expected in the registry only once
            // the form is gone; reading it inside the block would be too early. For "+9" the
            // expected stored id is 9, and for a refused item it is still 6.
            TFormNews form(nullptr);
            EXPECT_EQ(form.FillNews(&c.lines, nullptr), c.shown) << c.what;
        }
        // Closing the window stores the id shown, or keeps the old one.
        EXPECT_EQ(StoredLastId(), c.shown ? NewsValue(c.lines, "NewsID").toInt() : c.stored.value_or(-1)) << c.what;
    }
    // A missing list of lines has to be refused, not dereferenced.
    TFormNews form(nullptr);
    EXPECT_FALSE(form.FillNews(nullptr, nullptr));
}

TEST(News, TheWindowShowsTheItemAsPlainText)
{
    StoreLastId(6);
    // The text has blanks and line breaks at both ends plus a tag. The expectations below want the
    // ends trimmed, the inner \r\n kept and the tag shown literally.
    const QStringList lines =
        NewsLines("FormAddW=100\nFormAddH=abc", QStringLiteral("  \r\n<b>Первая</b> строка\r\nВторая строка \r\n"));
    TFormNews form(nullptr);
    EXPECT_EQ(form.ButtonURL->text(), QStringLiteral("Подробнее..."));
    ASSERT_TRUE(form.FillNews(&lines, nullptr));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Новости Zel Software"));
    EXPECT_EQ(form.LabelTitle->text(), QStringLiteral("Новая программа"));
    EXPECT_EQ(form.LabelTitle->textFormat(), Qt::PlainText);
    EXPECT_EQ(form.LabelTextNews->text(), QStringLiteral("<b>Первая</b> строка\r\nВторая строка"));
    EXPECT_EQ(form.LabelTextNews->textFormat(), Qt::PlainText);
    EXPECT_EQ(form.ButtonURL->text(), QStringLiteral("Узнать больше"));
    // Measured with the button's own font, so the check holds whichever font the machine supplies.
    EXPECT_EQ(form.ButtonURL->width(),
              form.ButtonURL->fontMetrics().horizontalAdvance(QStringLiteral("Узнать больше")) + 72);
    EXPECT_EQ(form.ButtonClose->text(), QStringLiteral("Закрыть"));
    EXPECT_EQ(form.CheckBox->text(), QStringLiteral("Следить за новыми продуктами и акциями"));
    EXPECT_TRUE(form.CheckBox->isChecked());
    // FormAddW=100 widens the base 641 to 741, while "abc" is not a number and leaves the height
    // at 394.
    EXPECT_EQ(form.size(), QSize(641 + 100, 394)) << "a height that is no number adds nothing";

    // Has to exist before the click, so that the opened address is recorded here.
    testing_support::RecordingLauncher launcher;
    form.ButtonURL->click();
    // ASSERT, because first() on an empty list is not allowed. The address checked next carries
    // the item's id, 7, as its page name.
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_EQ(launcher.opened.first().toString(),
              sNewsSite + QStringLiteral("/news/7.php?utm_source=softnews&utm_medium=velmora&utm_campaign=full"));
}

TEST(News, TheWindowNeverOutgrowsTheScreen)
{
    StoreLastId(6);
    // Both numbers are valid 32-bit integers, so they get past number parsing and only the size
    // limits can stop them: 641 + 2000000000 must end at the available screen width, and 394 -
    // 2000000000 at no less than 240.
    const QStringList lines = NewsLines("FormAddW=2000000000\nFormAddH=-2000000000");
    TFormNews form(nullptr);
    ASSERT_TRUE(form.FillNews(&lines, nullptr));
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_EQ(form.width(), screen.width());
    EXPECT_GE(form.height(), 240);
}

TEST(News, UntickingTheBoxSwitchesTheChecksOff)
{
    StoreLastId(6);
    {
        // The form is never filled, so the box has to work without any news. The block ends its
        // life before the registry is read.
        TFormNews form(nullptr);
        form.CheckBox->setChecked(false);
    }
    TRegistry registry;
    ASSERT_TRUE(OpenAppRegistryKey(&registry));
    EXPECT_FALSE(registry.ReadBool(QStringLiteral("ZelNewsCheck")));
    // StoreLastId cleared the date of the last check, so without the switch this would be due.
    EXPECT_FALSE(NewsCheckDue(registry, kNow));
}

TEST(News, ThePictureIsFittedIntoItsBox)
{
    StoreLastId(6);
    const QStringList lines = NewsLines();
    // Exactly twice the box's 641 in width, so the height halves as well, from 100 to 50.
    TBitmap32 wide(1282, 100);
    TFormNews form(nullptr);
    ASSERT_TRUE(form.FillNews(&lines, &wide));
    EXPECT_EQ(form.Image32->height(), 50) << "641 wide keeps the picture's 1282:100";
}

TEST(News, HelpersFollowTheNewsFileRules)
{
    // An exclusion matches only with exactly two comma-separated parts, program and variant,
    // compared without regard to case. A missing or a third part makes it match nothing.
    const struct {
        const char* value;
        bool ignored;
    } ignores[] = {{"velmora,full", true}, {"VELMORA,Full", true}, {"velmora,lite", false},
                   {"other,full", false},  {"velmora", false},     {"velmora,full,x", false}};
    for (const auto& c : ignores)
        EXPECT_EQ(IsNewsIgnored(QString::fromLatin1(c.value)), c.ignored) << c.value;

    // Rectangles are left, top, right, bottom. 1282x100 halves to 641x50, leaving 194 - 50 = 144
    // rows, so 72 go above and the bottom is 122. 100x100 grows to 194x194, and the side gap of
    // 223.5 becomes 224. A zero or negative picture size returns the box unchanged.
    const struct {
        TRect rect;
        int w, h;
        TRect fitted;
    } fits[] = {
        {{0, 0, 641, 194}, 1282, 100, {0, 72, 641, 122}},
        {{0, 0, 641, 194}, 100, 100, {224, 0, 418, 194}},
        {{10, 10, 110, 60}, 0, 5, {10, 10, 110, 60}},
        {{0, 0, 100, 50}, 3, -1, {0, 0, 100, 50}},
    };
    for (const auto& c : fits)
        EXPECT_EQ(FitRectKeepAspect(c.rect, c.w, c.h), c.fitted) << c.w << "x" << c.h;

    EXPECT_EQ(PlainDecimal(QStringLiteral("-12")), -12);
    // Blanks, prefixes, exponents, a lone sign and a number too large for 32 bits give no value at
    // all, rather than zero or a partly read number.
    for (const char* bad : {"", "1e3", "$10", " 7", "7 ", "99999999999", "+"})
        EXPECT_FALSE(PlainDecimal(QString::fromLatin1(bad)).has_value()) << bad;
    // Names match in any case and the first match wins, so "a" gives 1 and not 2. The next check
    // shows that the value starts after the first equals sign and keeps its trailing blank.
    EXPECT_EQ(NewsValue({QStringLiteral("a=1"), QStringLiteral("A=2"), QStringLiteral("b==x ")}, QStringLiteral("a")),
              QStringLiteral("1"));
    EXPECT_EQ(NewsValue({QStringLiteral("b==x ")}, QStringLiteral("B")), QStringLiteral("=x "));
}

// --- Downloads ---

struct NewsSite {
    // Downloads point at this server for as long as the object lives. The destructor body runs
    // before the member is destroyed, so the override is dropped while the server still exists.
    TestHttpServer server;
    NewsSite() { EXPECT_TRUE(SetDownloadSite(server.Base())); }
    ~NewsSite() { SetDownloadSite(QString()); }
};

// When a test moves the clock past the downloads' time limit, so that a
// silent site is given up.
enum class TTimeOut { Never, AtOnce, AfterText };

// Runs a due check against the site and answers a news window with answer;
// the forms shown.
QStringList RunCheck(const std::function<int(QDialog&)>& answer = {}, TTimeOut timeOut = TTimeOut::Never)
{
    // With no settings left, the check counts as never made and no id as shown, so the check must
    // start.
    ClearAppSettings();
    testing_support::ScriptedModals modals;
    if (answer)
        modals.Add(answer);
    std::optional<testing_support::ManualClock> clock;
    // Put in place before the check starts, and only for cases that need a time-out; the others
    // run on real time.
    if (timeOut != TTimeOut::Never)
        clock.emplace();
    // A QPointer turns null when its object is deleted, which is how the waits below notice that
    // the check has finished.
    QPointer<TThreadCheckNews> check = StartNewsCheck(kNow);
    EXPECT_FALSE(check.isNull());
    if (timeOut == TTimeOut::AfterText) {
        // Waiting until the text has arrived makes the time-out hit the picture instead. Null is
        // tested first, because the check may already be deleted.
        EXPECT_TRUE(WaitFor([&] { return check.isNull() || check->TextStream.has_value(); }));
    }
    if (clock)
        clock->Advance(60000);
    EXPECT_TRUE(WaitFor([&] { return check.isNull(); }));
    TRegistry registry;
    EXPECT_TRUE(OpenAppRegistryKey(&registry));
    EXPECT_EQ(registry.ReadDateTime(QStringLiteral("ZelNewsLast")), kNow) << "marked before the download";
    return modals.shown;
}

TEST(NewsDownload, ANewItemIsShownWithItsPicture)
{
    NewsSite site;
    site.server.Set(QStringLiteral("/news/news.dat"), Utf16File(NewsLines().join(QStringLiteral("\r\n"))));
    site.server.Set(QStringLiteral("/news/news.png"), PngBytes(300, 150, 0xFF2080C0));
    // Stays -1 if the window never opens, which keeps that apart from a window without a picture,
    // whose height is 0.
    int pictureHeight = -1;
    const QStringList shown = RunCheck([&](QDialog& dialog) {
        auto& news = dynamic_cast<TFormNews&>(dialog);
        pictureHeight = news.Image32->height();
        news.show();
        SaveScreenshot(news, QStringLiteral("news"));
        return int(ModalResult::mrCancel);
    });
    EXPECT_EQ(shown, QStringList{"FormNews"});
    // The 300x150 picture is limited by the box height: scaled to 194 rows it is 388 wide, within
    // 641.
    EXPECT_EQ(pictureHeight, 194);
    EXPECT_EQ(StoredLastId(), 7);
    // Not due again the next day.
    TRegistry registry;
    ASSERT_TRUE(OpenAppRegistryKey(&registry));
    // One day is short of the two-day interval, so no check object is created.
    EXPECT_EQ(StartNewsCheck(kNow.addDays(1)), nullptr);
}

TEST(NewsDownload, HostileAnswersShowNothingOrAPlainWindow)
{
    const QByteArray good = Utf16File(NewsLines().join(QStringLiteral("\r\n")));
    TestHttpServer::Route silent;
    silent.Silent = true;
    TestHttpServer::Route huge;
    huge.StreamBytes = 50 * 1024 * 1024;
    TestHttpServer::Route announcedHuge;
    // One byte of body with a Content-Length of 50 * 1024 * 1024: this tests the announced size,
    // where the previous route really streams that much.
    announcedHuge.Body = "x";
    announcedHuge.Headers = {{"Content-Length", "52428800"}};
    TestHttpServer::Route toHttp;
    toHttp.Status = 302;
    // An empty optional leaves that address without a route. Trouble with the text must show no
    // window; trouble with the picture alone must still show the news.
    const struct {
        const char* what;
        std::optional<TestHttpServer::Route> text;
        std::optional<TestHttpServer::Route> picture;
        bool shown;
        TTimeOut timeOut = TTimeOut::Never;
    } cases[] = {
        {"no news file", {}, {}, false},
        {"50 MB of news", huge, {}, false},
        {"50 MB announced", announcedHuge, {}, false},
        {"silence", silent, silent, false, TTimeOut::AtOnce},
        {"a redirect to http", toHttp, {}, false},
        {"an absurd picture", TestHttpServer::Route{200, good, {}},
         TestHttpServer::Route{200, testing_support::HugePng(), {}}, true},
        {"a picture of 50 MB", TestHttpServer::Route{200, good, {}}, huge, true},
        {"a silent picture", TestHttpServer::Route{200, good, {}}, silent, true, TTimeOut::AfterText},
    };
    for (const auto& c : cases) {
        NewsSite site;
        TestHttpServer::Route redirect = toHttp;
        // The target can be filled in only here, since each case starts its own server with its
        // own address.
        redirect.Headers = {{"Location", (site.server.Base() + QStringLiteral("/news/other.dat")).toLatin1()}};
        // A valid item waits behind the redirect, so following it would open a window and count a
        // hit. Both are checked below.
        site.server.Set(QStringLiteral("/news/other.dat"), good);
        if (c.text)
            site.server.Set(QStringLiteral("/news/news.dat"), c.text->Status == 302 ? redirect : *c.text);
        if (c.picture)
            site.server.Set(QStringLiteral("/news/news.png"), *c.picture);
        int pictureHeight = -1;
        const QStringList shown = RunCheck(
            [&](QDialog& dialog) {
                pictureHeight = dynamic_cast<TFormNews&>(dialog).Image32->height();
                return int(ModalResult::mrCancel);
            },
            c.timeOut);
        EXPECT_EQ(shown.size(), c.shown ? 1 : 0) << c.what;
        if (c.shown) {
            EXPECT_EQ(pictureHeight, 0) << c.what << ": shown without its picture";
        }
        EXPECT_EQ(site.server.Hits(QStringLiteral("/news/other.dat")), 0) << c.what;
    }
}

TEST(NewsDownload, OnlyHttpsOrThisMachineIsASite)
{
    const struct {
        const char* site;
        bool taken;
    } cases[] = {
        {"https://news.example", true}, {"http://127.0.0.1:8080", true}, {"http://localhost:1", true},
        {"http://[::1]:80", true},      {"http://news.example", false},  {"ftp://127.0.0.1", false},
        {"file:///etc", false},         {"http://10.0.0.1", false},      {"not an address", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SetDownloadSite(QString::fromLatin1(c.site)), c.taken) << c.site;
        // A refused address must leave the built-in site in force, while an accepted one is
        // returned exactly as given.
        EXPECT_EQ(NewsDownloadSite(), c.taken ? QString::fromLatin1(c.site) : sNewsSite) << c.site;
        // Clears the override, so the next refused case is compared with the default and later
        // tests don't inherit an address.
        SetDownloadSite(QString());
    }
    EXPECT_TRUE(sNewsSite.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(sProductSite.startsWith(QStringLiteral("https://")));
}

} // namespace
