// The authoring driver on the real spumux and dvdauthor, read back with
// dvdunauthor, and on stand-in tools that fail in the ways real ones do.
#include "media/ZelDvdUtils.h"
#include "media/tests/DvdFixtures.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

using dvd_fixtures::ReadAuthored;
using dvd_fixtures::Unauthor;

namespace {

// A DVD-ready 16:9 PAL clip.
QString Clip(const QString& Path, double Seconds, const QString& Source = "testsrc")
{
    // The size follows "=" when Source is a bare filter name and ":" when options have already
    // begun: "testsrc" becomes "testsrc=size=720x576:...", while "color=c=navy" becomes
    // "color=c=navy:size=720x576:...".
    media_fixtures::Run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   QStringLiteral("%1%2size=720x576:rate=25:duration=%3")
                                       .arg(Source, Source.contains(u'=') ? ":" : "=")
                                       .arg(Seconds),
                                   "-f", "lavfi", "-i",
                                   QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(Seconds),
                                   "-target", "pal-dvd", "-aspect", "16:9", "-b:v", "2000k", Path});
    return Path;
}

// A highlight picture: black with the buttons' outlines in one colour.
QString Highlight(const QString& Path, QColor Pen, const std::vector<QRect>& Buttons)
{
    QImage picture(720, 576, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter p(&picture);
    p.setPen(QPen(Pen, 2));
    // QRect takes a width and height. The four-pixel inset keeps the two-pixel pen inside the
    // button's area: {96, 97, 208, 83} is drawn from 100,101 with a size of 200 by 75.
    for (const QRect& r : Buttons)
        p.drawRect(r.adjusted(4, 4, -4, -4));
    p.end();
    picture.save(Path);
    return Path;
}

// Rect holds edges, not a size: {96, 97, 304, 180} covers the same area as the QRect {96, 97, 208,
// 83}.
std::unique_ptr<TDvdAuthorButton> Button(const QString& Name, const QString& Command, TRect Rect)
{
    auto b = std::make_unique<TDvdAuthorButton>();
    b->Name = Name;
    b->Command = Command;
    b->Rect = Rect;
    return b;
}

std::unique_ptr<TDvdAuthorTitle> Title(const QString& File, const QString& Command)
{
    auto t = std::make_unique<TDvdAuthorTitle>();
    t->TitleFile = File;
    t->TitleCommand = Command;
    return t;
}

// A stand-in for a tool: a shell script.
QString Script(const testing_support::TempFolder& Dir, const QString& Name, const QString& Body)
{
    // The tools are started as programs, so the script needs its "#!/bin/sh" line and, from the
    // next call, the owner's execute bit.
    QString path = Dir.Write(Name, ("#!/bin/sh\n" + Body + "\n").toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The two source clips are encoded once for the whole suite and only read by the tests. Each test
// has its own folder and its own driver, so logs, errors and authored discs don't mix.
class DvdAuthorRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        clips = new testing_support::TempFolder;
        first = new QString(Clip(clips->File("first.mpg"), 2));
        second = new QString(Clip(clips->File("second.mpg"), 1, "smptebars"));
    }
    static void TearDownTestSuite()
    {
        delete first;
        delete second;
        delete clips;
    }
    static inline testing_support::TempFolder* clips = nullptr;
    static inline QString* first = nullptr;
    static inline QString* second = nullptr;

    // Declared before the driver, so it is destroyed after it and the driver's paths stay valid
    // for the driver's whole life.
    testing_support::TempFolder dir;
    TDvdAuthor author;

    void SetUp() override
    {
        author.TempPath = dir.Path();
        author.DvdPath = dir.File("DVD");
    }
};

TEST_F(DvdAuthorRun, TitlesOnlyAreChained)
{
    EXPECT_EQ(TDvdAuthorTitle().TitleCommand, "call menu;");
    author.AddTitle(Title(*first, "jump title 2;"));
    author.AddTitle(Title(*second, "exit;"));
    // A null title is ignored: the count stays at 2 and the numbers used in the jump commands
    // don't shift.
    author.AddTitle(nullptr);
    EXPECT_EQ(author.GetCountTitles(), 2);
    // The call returns only when the tools are through, so Errors, Log and the DVD folder can be
    // read right after it.
    author.GenerateDVD();
    ASSERT_TRUE(author.Errors.isEmpty()) << author.Errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.File("DVD/VIDEO_TS/VIDEO_TS.IFO")));
    EXPECT_TRUE(QFileInfo(dir.File("DVD/AUDIO_TS")).isDir());
    EXPECT_FALSE(author.Log().filter("PNG had").size()) << "no spumux step without menus";
    auto a = ReadAuthored(Unauthor(dir.File("DVD"), dir.File("un")));
    EXPECT_TRUE(a.menus.empty());
    ASSERT_EQ(a.titlePosts.size(), 2u);
    EXPECT_EQ(a.titlePosts[0], "jump title 2;");
    EXPECT_EQ(a.titlePosts[1], "exit;");
}

TEST_F(DvdAuthorRun, MenusGetTheirButtonsWithoutWarnings)
{
    QString menuSrc = Clip(dir.File("menu.mpg"), 1, "color=c=navy");
    std::vector<QRect> rects{{96, 97, 208, 83}, {400, 300, 200, 101}};
    auto menu = std::make_unique<TDVDAuthorMenu>();
    menu->MenuSrc = menuSrc;
    menu->MenuDst = menuSrc + ".dst.mpg";
    menu->MenuImagesNormal = Highlight(dir.File("Normal.png"), Qt::black, rects);
    menu->MenuImagesMove = Highlight(dir.File("Move.png"), Qt::white, rects);
    menu->MenuImagesDown = Highlight(dir.File("Down.png"), Qt::red, rects);
    // Odd lines would make spumux warn; the driver evens them outward.
    menu->AddButton(Button("button1", "g0=0;jump title 2;", {96, 97, 304, 180}));
    // Top 301 must go down to 300 and bottom 401 up to 402, so the area only grows. The first
    // button's 97 becomes 96 and its even 180 stays, as the XML checks at the end show.
    menu->AddButton(Button("button2", "g0=1;jump title 1;", {400, 301, 600, 401}));
    // A null button is dropped, so the count stays at 2 and index 2 is out of range, for which
    // GetButton gives null.
    menu->AddButton(nullptr);
    EXPECT_EQ(menu->GetCountButtons(), 2);
    EXPECT_EQ(menu->GetButton(2), nullptr);
    // The driver owns the menu from here on; the test reaches it again through GetMenu(0).
    author.AddMenu(std::move(menu));
    // A menu without buttons still gets its spumux run and its menu.
    auto plain = std::make_unique<TDVDAuthorMenu>();
    plain->MenuSrc = menuSrc;
    plain->MenuDst = dir.File("plain.dst.mpg");
    // One all-black picture serves for all three button states, as there is nothing to highlight.
    plain->MenuImagesNormal = plain->MenuImagesMove = plain->MenuImagesDown =
        Highlight(dir.File("Blank.png"), Qt::black, {});
    author.AddMenu(std::move(plain));
    // g0 carries the choice made in the menu. button2 sets it to 1 and starts title 1, whose end
    // then goes on to title 2; after button1 has set it to 0, the end of title 1 returns to the
    // menu.
    author.AddTitle(Title(*first, "if (g0==1) jump title 2;call menu;"));
    author.AddTitle(Title(*second, "call menu;"));

    author.GenerateDVD();
    ASSERT_TRUE(author.Errors.isEmpty()) << author.Errors.toStdString() << "\n"
                                         << author.Log().join("\n").toStdString();
    // Checked apart from Errors, which tells of failures: a warning about a button's lines would
    // show up only in the log.
    EXPECT_TRUE(author.Log().filter("WARN").isEmpty()) << author.Log().join("\n").toStdString();
    EXPECT_TRUE(QFileInfo(dir.File("plain.dst.mpg")).size() > 0);
    auto a = ReadAuthored(Unauthor(dir.File("DVD"), dir.File("un")));
    ASSERT_EQ(a.menus.size(), 2u);
    EXPECT_EQ(a.menus[0].buttons, 2);
    EXPECT_EQ(a.menus[1].buttons, 0);
    EXPECT_TRUE(a.menus[0].commands.contains("jump title 2")) << a.menus[0].commands.toStdString();
    // dvdunauthor writes commands in its own spelling, so "g0=1" comes back as "g0 = 1". That is
    // why the menu checks look for parts and not for the whole command.
    EXPECT_TRUE(a.menus[0].commands.contains("g0 = 1")) << a.menus[0].commands.toStdString();
    ASSERT_EQ(a.titlePosts.size(), 2u);
    EXPECT_TRUE(a.titlePosts[0].contains("jump title 2")) << a.titlePosts[0].toStdString();
    EXPECT_TRUE(a.titlePosts[1].contains("call menu")) << a.titlePosts[1].toStdString();

    // The spumux control file as the menu's buttons were given.
    QString spu = QString::fromUtf8(author.SpumuxXml(*author.GetMenu(0)));
    EXPECT_TRUE(spu.contains(R"(name="button1" x0="96" y0="96" x1="304" y1="180")")) << spu.toStdString();
    EXPECT_TRUE(spu.contains(R"(name="button2" x0="400" y0="300" x1="600" y1="402")")) << spu.toStdString();
}

TEST_F(DvdAuthorRun, ButtonLinesAreEvenedInsideTheFrame)
{
    // Two rules meet here: odd lines move outward, and the result is cut to 720 by 576 for PAL or
    // 720 by 480 for NTSC. So {-3, 3, 730, 575} in PAL gives x 0 to 720 and y 2 to 576, and an
    // NTSC bottom of 577 ends at 480.
    struct Case {
        TDvdAuthorVideoFormat format;
        TRect rect;
        const char* xml;
    } cases[] = {
        {davfPAL, {0, 1, 720, 576}, R"(x0="0" y0="0" x1="720" y1="576")"},
        {davfPAL, {-3, 3, 730, 575}, R"(x0="0" y0="2" x1="720" y1="576")"},
        {davfPAL, {10, 0, 20, 601}, R"(x0="10" y0="0" x1="20" y1="576")"},
        {davfNTSC, {0, 1, 720, 479}, R"(x0="0" y0="0" x1="720" y1="480")"},
        {davfNTSC, {0, 101, 720, 577}, R"(x0="0" y0="100" x1="720" y1="480")"},
    };
    // SpumuxXml only builds the text, so no tool runs and one driver can serve all the cases with
    // its VideoFormat changed.
    for (const Case& c : cases) {
        TDVDAuthorMenu menu;
        menu.AddButton(Button("b", "exit;", c.rect));
        author.VideoFormat = c.format;
        QString spu = QString::fromUtf8(author.SpumuxXml(menu));
        EXPECT_TRUE(spu.contains(c.xml)) << spu.toStdString();
    }
}

// Every way a tool can fail ends in Errors, and a failed spumux step keeps
// dvdauthor from running.
TEST_F(DvdAuthorRun, FailingToolsAreErrors)
{
    QString ranMarker = dir.File("dvdauthor-ran");
    // This tool would succeed if it were called, so the marker file alone tells whether the driver
    // went on after spumux had failed.
    QString fakeDvdauthor = Script(dir, "fake-dvdauthor", "touch '" + ranMarker + "'; mkdir -p \"$2/VIDEO_TS\"");
    struct Case {
        const char* name;
        QString spumux;
        QString errors; // the start of the expected text
    } cases[] = {
        {"an error line in capitals, exit 0",
         Script(dir, "s1", "echo 'INFO: reading' >&2; echo 'ERR:  no picture' >&2"), "ERR:  no picture"},
        {"an error line in other case", Script(dir, "s2", "echo 'Err: Bad button' >&2; exit 1"), "Err: Bad button"},
        {"a failure without a line", Script(dir, "s3", "exit 3"), "Программа s3 завершилась с ошибкой (код 3)."},
        {"a crash", Script(dir, "s4", "echo 'STAT: 0:00:00' >&2; kill -SEGV $$"), "Программа s4 аварийно завершилась."},
        {"a missing tool", dir.File("no-such-spumux"), "Exception: PlxSpumux.PlxGenerate = false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder; a marker left by one of them would make the next look as if
        // dvdauthor had run.
        QFile::remove(ranMarker);
        TDvdAuthor a;
        a.TempPath = dir.Path();
        a.DvdPath = dir.File("DVD");
        a.SpumuxProgram = c.spumux;
        a.DvdauthorProgram = fakeDvdauthor;
        auto menu = std::make_unique<TDVDAuthorMenu>();
        // Without a menu there would be no spumux step, and so nothing to fail.
        menu->MenuSrc = *first;
        menu->MenuDst = dir.File("dst.mpg");
        a.AddMenu(std::move(menu));
        a.AddTitle(Title(*first, "call menu;"));
        a.GenerateDVD();
        // An error line decides even with exit code 0, while INFO and STAT lines don't count as
        // errors. With no such line, the text tells of the exit code or the crash.
        EXPECT_TRUE(a.Errors.startsWith(c.errors)) << a.Errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(ranMarker)) << "dvdauthor ran after a failed spumux step";
        EXPECT_FALSE(a.Working());
    }

    // dvdauthor itself, fed an empty title: it dies without an "ERR" line.
    QString empty = dir.Write("empty.mpg", {});
    // The fixture's driver still has its default programs, so this part runs the real dvdauthor.
    author.AddTitle(Title(*first, "jump title 2;"));
    author.AddTitle(Title(empty, "exit;"));
    author.GenerateDVD();
    EXPECT_FALSE(author.Errors.isEmpty());
    // Either form will do: a text that names the program, or an error line taken from its output.
    EXPECT_TRUE(author.Errors.contains("dvdauthor") || author.Errors.startsWith("ERR")) << author.Errors.toStdString();
}

TEST_F(DvdAuthorRun, StopEndsARunningTool)
{
    // exec puts sleep in the shell's place, so stopping the started process ends the sleep itself
    // and leaves no child running for ten minutes.
    author.SpumuxProgram = Script(dir, "slow", "echo 'waiting' >&2; exec sleep 600");
    auto menu = std::make_unique<TDVDAuthorMenu>();
    menu->MenuSrc = *first;
    menu->MenuDst = dir.File("dst.mpg");
    author.AddMenu(std::move(menu));
    author.AddTitle(Title(*first, "call menu;"));
    QTimer poll;
    // The timer can fire only because GenerateDVD handles events while it waits. Stop is held back
    // until the script's own line is in the log, which proves that the tool was running.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (author.Working() && author.Log().contains("waiting"))
            author.Stop();
    });
    // Started before GenerateDVD, as that call doesn't return until the tool has ended.
    poll.start(5);
    author.GenerateDVD();
    EXPECT_FALSE(author.Working());
    EXPECT_FALSE(author.Errors.isEmpty());
    // The run was stopped in the spumux step, so dvdauthor had no chance to write a disc.
    EXPECT_FALSE(QFileInfo::exists(dir.File("DVD/VIDEO_TS")));
}

} // namespace
