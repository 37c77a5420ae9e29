// The update check: the note's format, version order, schedule, the dialog's
// views and what the site may send.
#include "ShellTestSupport.h"

#include "foundation/AppRegistry.h"
#include "foundation/ZelLocalization.h"
#include "platform/Registry.h"
#include "platform/testing/TestSupport.h"
#include "shell/DlgUpdates.h"
#include "shell/WebGet.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

using namespace shell_testing;

namespace {

// A fixed moment for the schedule rows. Their stored dates are counted back from it, so a row's
// result does not depend on the day the tests run.
const QDateTime kNow(QDate(2026, 6, 15), QTime(10, 30));

// Builds a note of exactly `lines` lines joined by CRLF. Note("2.1", 3) gives "2.1", "unused",
// "Новое 3", and Note("2.1", 2) stops after "unused". The number in each news line is its place in
// the note, counted from 1.
QString Note(const QString& version, int lines)
{
    QStringList all = {version, QStringLiteral("unused")};
    for (int i = 3; i <= lines; ++i)
        all << QStringLiteral("Новое %1").arg(i);
    return all.mid(0, lines).join(QStringLiteral("\r\n"));
}

// Looks only at whether the value exists, not at its date. The key is opened anew on each call, so
// the answer shows what the check has stored by then.
bool CheckUpdatesWritten()
{
    TRegistry registry;
    EXPECT_TRUE(OpenAppRegistryKey(&registry));
    return registry.ValueExists(QStringLiteral("CheckUpdates"));
}

// Points the update check at a local server for the life of the object. The destructor's body runs
// before the member `server` is destroyed, so the address is withdrawn while the server still
// stands.
struct UpdateSite {
    TestHttpServer server;
    UpdateSite()
    {
        // A mark left by an earlier case would make CheckUpdatesWritten() true before this check
        // has run.
        ClearAppSettings();
        EXPECT_TRUE(SetDownloadSite(server.Base()));
    }
    ~UpdateSite() { SetDownloadSite(QString()); }
    void Answer(const QString& note) { server.Set(QStringLiteral("/updates.txt"), Utf16File(note)); }
};

// Runs an on-demand check to its end and hands the form to look; with
// timeOut the clock is moved past the check's time limit.
void CheckOnDemand(const std::function<void(TFormUpdate&)>& look, bool timeOut = false)
{
    // Declared before the form, so the moved clock is in place when the check starts and is still
    // there when the form is destroyed.
    std::optional<testing_support::ManualClock> clock;
    if (timeOut)
        clock.emplace();
    TFormUpdate form(nullptr);
    form.FormActivate();
    EXPECT_EQ(form.View(), TFormUpdate::TView::Checking);
    // The time is moved only after FormActivate() has started the check, so the whole 60000 ms
    // count against its limit.
    if (clock)
        clock->Advance(60000);
    // A check that never ends is reported here, but `look` still runs and then sees the form in
    // the Checking view. The form lives only until this function returns, so `look` must not keep
    // it.
    EXPECT_TRUE(WaitFor([&] { return form.View() != TFormUpdate::TView::Checking; }));
    look(form);
}

TEST(Updates, TheNoteIsUtf16AfterItsMark)
{
    EXPECT_EQ(DecodeUpdatesText(Utf16File(QStringLiteral("2.1\r\nх"))), QStringLiteral("2.1\r\nх"));
    // Seven bytes: two for the mark, two each for "2" and ".", and one left over. The length is
    // given because the text holds zero bytes. The literal is split so that \xFE does not swallow
    // the "2" as a hex digit, nor \0 the "1" as an octal one.
    EXPECT_EQ(DecodeUpdatesText(QByteArray("\xFF\xFE"
                                           "2\0.\0"
                                           "1",
                                           7)),
              QStringLiteral("2."))
        << "an odd byte goes";
    // "AB" is no mark, yet it is skipped like one and the pair after it gives "2". The decoder
    // does not refuse a file for its first two bytes.
    EXPECT_EQ(DecodeUpdatesText(QByteArray("AB2\0", 4)), QStringLiteral("2")) << "the first two bytes go unread";
    EXPECT_EQ(DecodeUpdatesText(QByteArray("\xFF\xFE", 2)), QString());
    EXPECT_EQ(DecodeUpdatesText(QByteArray()), QString());
}

TEST(Updates, VersionsCompareNumberByNumber)
{
    // 10 beats 9 as a number, though not as text, and a missing part counts as zero, so "2" equals
    // "2.0". The long run of nines does not fit 64 bits and must still win over 1. An invalid
    // version gives order 0, the same as equality, so a caller has to look at the flag too.
    const struct {
        const char* a;
        const char* b;
        int order;
        bool valid;
    } cases[] = {
        {"2.10", "2.9", 1, true},  {"2.1", "2.0", 1, true},   {"1.9", "2.0", -1, true},
        {"2", "2.0", 0, true},     {"2.0.1", "2.0", 1, true}, {"02.01", "2.1", 0, true},
        {" 2.1 ", "2.0", 1, true}, {"10.0", "9.99", 1, true}, {"2.99999999999999999999", "2.1", 1, true},
        {"2,1", "2.0", 0, false},  {"2.x", "2.0", 0, false},  {"", "2.0", 0, false},
        {"2..1", "2.0", 0, false}, {"-3", "2.0", 0, false},   {"<b>9</b>", "2.0", 0, false},
    };
    for (const auto& c : cases) {
        // Starts as true, so the false expected for an invalid row can only come from the
        // function.
        bool ok = true;
        EXPECT_EQ(CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b), &ok), c.order) << c.a;
        EXPECT_EQ(ok, c.valid) << c.a;
    }
}

TEST(Updates, AnUpdateNeedsThreeLinesAndANewerFirstLine)
{
    // The locale has no say: "2.1" is two point one with a decimal comma too.
    const QLocale saved;
    // The default locale belongs to the whole process, so the one kept in `saved` is put back at
    // the end of the test.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The rows hold only while sVersionText is at least 2.0 and below 2.1. The pair with two and
    // three lines marks the edge: a newer version alone is not enough.
    const struct {
        QString note;
        bool update;
    } cases[] = {
        {Note("2.0", 9), false}, {Note("2.1", 9), true}, {Note("1.9", 9), false},
        {Note("2.1", 2), false}, {Note("2.1", 3), true}, {Note("новая", 9), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateAvailable(c.note.split(QStringLiteral("\r\n")), sVersionText), c.update)
            << c.note.toStdString();
    QLocale::setDefault(saved);
}

TEST(Updates, TheAutomaticCheckRunsEveryFiveDays)
{
    // No stored date means due, and the fifth day itself already counts. The row with -7 stores a
    // date seven days ahead of kNow, as after a system clock was set back; such a mark must not
    // hold the check off.
    const struct {
        std::optional<int> daysAgo;
        bool due;
    } cases[] = {{{}, true}, {4, false}, {5, true}, {-7, true}};
    for (const auto& c : cases) {
        // Without this the first row could find a date left by another test, and it needs the
        // value to be absent.
        ClearAppSettings();
        TRegistry registry;
        ASSERT_TRUE(OpenAppRegistryKey(&registry));
        if (c.daysAgo)
            registry.WriteDateTime(QStringLiteral("CheckUpdates"), kNow.addDays(-*c.daysAgo));
        EXPECT_EQ(UpdateCheckDue(registry, kNow), c.due) << c.daysAgo.value_or(-1);
    }
}

TEST(UpdateDialog, ShowsItsThreeAnswers)
{
    // An unset note leaves the server without a route, while the empty QString serves a file
    // without text; both end in Failed. A readable note that is too short counts as Latest
    // instead, even with version 2.1 in it.
    const struct {
        const char* what;
        std::optional<QString> note;
        TFormUpdate::TView view;
        const char* text;
    } cases[] = {
        {"latest", Note("2.0", 9), TFormUpdate::TView::Latest, "Вы используете самую последнюю версию."},
        {"older", Note("1.9", 9), TFormUpdate::TView::Latest, "Вы используете самую последнюю версию."},
        {"two lines", Note("2.1", 2), TFormUpdate::TView::Latest, "Вы используете самую последнюю версию."},
        {"no note", {}, TFormUpdate::TView::Failed, "Не удалось проверить обновления..."},
        {"empty note", QString(), TFormUpdate::TView::Failed, "Не удалось проверить обновления..."},
    };
    for (const auto& c : cases) {
        UpdateSite site;
        if (c.note)
            site.Answer(*c.note);
        CheckOnDemand([&](TFormUpdate& form) {
            EXPECT_EQ(form.View(), c.view) << c.what;
            EXPECT_EQ(form.LabelCheck->text(), QString::fromUtf8(c.text)) << c.what;
            EXPECT_EQ(form.ButtonCancel->text(), QStringLiteral("Закрыть")) << c.what;
            // isHidden() tells about the panel's own state, so it works although the form has not
            // been shown yet. isVisible() would be false here for either panel.
            EXPECT_TRUE(form.PanelClient->isHidden());
            // One picture for each of the two views is enough. The space in the case's name
            // becomes a dash, as in "update-no-note".
            if (QString::fromLatin1(c.what) == QStringLiteral("latest") ||
                QString::fromLatin1(c.what) == QStringLiteral("no note")) {
                form.show();
                SaveScreenshot(form, QStringLiteral("update-") + QString::fromLatin1(c.what).replace(' ', '-'));
            }
        });
        // Only an answer that was read marks the check.
        EXPECT_EQ(CheckUpdatesWritten(), c.view == TFormUpdate::TView::Latest) << c.what;
    }

    UpdateSite site;
    site.Answer(Note("2.1", 9));
    // An ASSERT in this lambda leaves only the lambda, so the check of the mark after it still
    // runs.
    CheckOnDemand([](TFormUpdate& form) {
        ASSERT_EQ(form.View(), TFormUpdate::TView::Update);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Обновление"));
        EXPECT_EQ(form.LabelTitle->text(), QStringLiteral("Велмора"));
        EXPECT_EQ(form.LabelVersion->text(), QStringLiteral("2.1"));
        EXPECT_EQ(form.LabelText->text(), QStringLiteral("Доступна новая версия для скачивания..."));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(form.Labels[i]->text(), QStringLiteral("• Новое %1").arg(i + 3));
        EXPECT_EQ(form.ButtonMiddle->text(), QStringLiteral("Скачать обновление"));
        EXPECT_EQ(form.ButtonClose->text(), QStringLiteral("Напомнить позже"));
        EXPECT_TRUE(form.PanelCheck->isHidden());
        form.show();
        SaveScreenshot(form, QStringLiteral("update-available"));

        // The recorder has to exist before the click, which hands it the address to open.
        testing_support::RecordingLauncher launcher;
        form.ButtonMiddle->click();
        ASSERT_EQ(launcher.opened.size(), 1);
        EXPECT_EQ(launcher.opened.first().toString(), sProductSite + QStringLiteral("/download.html"));
        EXPECT_TRUE(form.isVisible()) << "the dialog stays open";
    });
    EXPECT_TRUE(CheckUpdatesWritten());
}

TEST(UpdateDialog, HostileAnswersGiveTheFailureOrAPlainView)
{
    TestHttpServer::Route silent;
    silent.Silent = true;
    TestHttpServer::Route huge;
    huge.StreamBytes = 50 * 1024 * 1024;
    // The redirect and the server error both have a valid, newer note behind them. Following the
    // one or reading the body of the other would show the Update view and fail the row. Only
    // silence needs the clock moved, as nothing else ends that wait.
    const struct {
        const char* what;
        TestHttpServer::Route route;
        bool timeOut;
    } failures[] = {
        {"50 MB", huge, false},
        {"silence", silent, true},
        {"a redirect", TestHttpServer::Route{302, {}, {{"Location", "/moved.txt"}}}, false},
        {"a server error", TestHttpServer::Route{500, Utf16File(Note("2.1", 9)), {}}, false},
    };
    for (const auto& c : failures) {
        UpdateSite site;
        site.server.Set(QStringLiteral("/updates.txt"), c.route);
        site.server.Set(QStringLiteral("/moved.txt"), Utf16File(Note("2.1", 9)));
        CheckOnDemand([&](TFormUpdate& form) { EXPECT_EQ(form.View(), TFormUpdate::TView::Failed) << c.what; },
                      c.timeOut);
        EXPECT_EQ(site.server.Hits(QStringLiteral("/moved.txt")), 0) << c.what << ": redirects are not followed";
        EXPECT_FALSE(CheckUpdatesWritten()) << c.what;
    }

    // Markup from the site is shown as it stands.
    UpdateSite site;
    // Three lines, the fewest that make an update, so only label 0 has text and label 1 must be
    // empty.
    site.Answer(QStringLiteral("2.5\r\nx\r\n<b>жирно</b><img src=\"http://x/y.png\">"));
    CheckOnDemand([](TFormUpdate& form) {
        ASSERT_EQ(form.View(), TFormUpdate::TView::Update);
        // QLabel guesses the format by default and would render these tags as rich text, so the
        // plain format has to be set on the label itself.
        EXPECT_EQ(form.Labels[0]->textFormat(), Qt::PlainText);
        EXPECT_EQ(form.Labels[0]->text(), QStringLiteral("• <b>жирно</b><img src=\"http://x/y.png\">"));
        EXPECT_EQ(form.Labels[1]->text(), QString());
        EXPECT_EQ(form.LabelVersion->textFormat(), Qt::PlainText);
    });
}

TEST(UpdateDialog, CancellingEndsTheCheckAndMarksNothing)
{
    UpdateSite site;
    TestHttpServer::Route silent;
    silent.Silent = true;
    // A route that does not answer keeps the form in its Checking view, so the cancel comes in the
    // middle of a request.
    site.server.Set(QStringLiteral("/updates.txt"), silent);

    // Another form asks later and gets its own answer.
    auto first = std::make_unique<TFormUpdate>(nullptr);
    first->FormActivate();
    first->show();
    SaveScreenshot(*first, QStringLiteral("update-checking"));
    // The request must have reached the server before the cancel; otherwise the test could cancel
    // a check that had not yet been sent.
    ASSERT_TRUE(WaitFor([&] { return site.server.Hits(QStringLiteral("/updates.txt")) == 1; }));
    EXPECT_EQ(first->LabelCheck->text(), QStringLiteral("Проверка наличия обновлений..."));
    EXPECT_EQ(first->ButtonCancel->text(), QStringLiteral("Отмена"));
    first->ButtonCancel->click();
    EXPECT_FALSE(first->isVisible());

    // The new route serves requests made from now on, so the second form can get an answer the
    // first one was not given.
    site.Answer(Note("2.1", 9));
    TFormUpdate second(nullptr);
    second.FormActivate();
    ASSERT_TRUE(WaitFor([&] { return second.View() != TFormUpdate::TView::Checking; }));
    EXPECT_EQ(second.View(), TFormUpdate::TView::Update);
    // The first form is kept alive after its cancel for this line: its view can be read once the
    // other form has its answer.
    EXPECT_EQ(first->View(), TFormUpdate::TView::Checking) << "the cancelled form takes no answer";
    first.reset();

    // A cancel before any answer leaves the mark unwritten.
    ClearAppSettings();
    // The second form's answer wrote the mark, hence the clearing just above. The route goes back
    // to silence so that this form too is cancelled while it waits.
    site.server.Set(QStringLiteral("/updates.txt"), silent);
    {
        TFormUpdate form(nullptr);
        form.FormActivate();
        // Hits add up over the life of the server: one from each of the two forms above, and the
        // third from this one.
        ASSERT_TRUE(WaitFor([&] { return site.server.Hits(QStringLiteral("/updates.txt")) == 3; }));
        form.ButtonCancel->click();
    }
    // Lets events still queued after the form's end run, so that a late write of the mark would be
    // seen.
    QCoreApplication::processEvents();
    EXPECT_FALSE(CheckUpdatesWritten());
}

TEST(UpdateDialog, TheAutomaticCheckShowsItselfOnlyForAnUpdate)
{
    for (const bool update : {false, true}) {
        UpdateSite site;
        site.Answer(Note(update ? "2.1" : "2.0", 9));
        // In place before the check starts, so that the update dialog is recorded by name and does
        // not wait for a user.
        testing_support::ScriptedModals modals;
        // The form deletes itself once it has answered, so the test does not own it and must watch
        // it through a QPointer.
        QPointer<TFormUpdate> form = StartUpdateCheck(nullptr, kNow);
        ASSERT_FALSE(form.isNull());
        EXPECT_FALSE(form->isVisible());
        EXPECT_TRUE(WaitFor([&] { return form.isNull(); })) << "the form goes once it has answered";
        EXPECT_EQ(modals.shown, update ? QStringList{"FormUpdate"} : QStringList{});
        EXPECT_TRUE(CheckUpdatesWritten());
        // Checked now: not due again for five days.
        EXPECT_EQ(StartUpdateCheck(nullptr, QDateTime::currentDateTime().addDays(4)), nullptr);
    }
}

} // namespace
