// The review prompt's schedule and its buttons.
#include "ShellTestSupport.h"

#include "foundation/AppRegistry.h"
#include "foundation/ZelLocalization.h"
#include "platform/Registry.h"
#include "platform/testing/TestSupport.h"
#include "shell/DlgReview.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

using namespace shell_testing;

namespace {

// A fixed moment is handed to the prompt as the current time, so day counts and the stored date
// can be compared exactly instead of within a tolerance.
const QDateTime kNow(QDate(2026, 6, 15), QTime(10, 30));

struct Settings {
    // Empty means that no LastReviewDate is stored at all, which is the state of a first start.
    std::optional<int> lastReviewDaysAgo;
    bool shown5Days = false;
    bool noShow = false;
};

// Wipes the settings first, so nothing a previous case or the prompt itself stored can leak in. A
// false flag is left out of the registry rather than written as false, which lets the tests check
// with ValueExists.
void Store(const Settings& s)
{
    ClearAppSettings();
    TRegistry registry;
    ASSERT_TRUE(OpenAppRegistryKey(&registry));
    if (s.lastReviewDaysAgo)
        registry.WriteDateTime(QStringLiteral("LastReviewDate"), kNow.addDays(-*s.lastReviewDaysAgo));
    if (s.shown5Days)
        registry.WriteBool(QStringLiteral("ReviewShow5Days"), true);
    if (s.noShow)
        registry.WriteBool(QStringLiteral("ReviewNoShow"), true);
}

TEST(ReviewPrompt, ComesAfterFiveDaysAndThenEveryFifteen)
{
    const struct {
        const char* what;
        Settings settings;
        bool shown;
    } cases[] = {
        {"first start", {}, false},
        {"4 days", {4}, false},
        {"5 days", {5}, true},
        {"after the first: 14 days", {14, true}, false},
        {"after the first: 15 days", {15, true}, true},
        {"never again", {40, true, true}, false},
    };
    for (const auto& c : cases) {
        Store(c.settings);
        testing_support::ScriptedModals modals;
        EXPECT_EQ(ShowReviewPrompt(kNow), c.shown) << c.what;
        EXPECT_EQ(modals.shown.size(), c.shown ? 1 : 0) << c.what;
        TRegistry registry;
        ASSERT_TRUE(OpenAppRegistryKey(&registry));
        // The clock starts at the first start and restarts whenever the prompt shows.
        const bool restarted = c.shown || !c.settings.lastReviewDaysAgo;
        // In "4 days" nothing is shown and a date exists, so the old date must survive; in "5
        // days" it must become kNow. The fallback 0 is never used, since a missing date always
        // counts as restarted.
        const QDateTime expected = restarted ? kNow : kNow.addDays(-c.settings.lastReviewDaysAgo.value_or(0));
        EXPECT_EQ(registry.ReadDateTime(QStringLiteral("LastReviewDate")), expected) << c.what;
        // Showing the prompt leaves this flag behind, and with it the wait grows: 14 days is then
        // too early, although 5 were enough before.
        EXPECT_EQ(registry.ValueExists(QStringLiteral("ReviewShow5Days")), c.settings.shown5Days || c.shown) << c.what;
        EXPECT_EQ(registry.ValueExists(QStringLiteral("ReviewNoShow")), c.settings.noShow) << c.what;
    }
}

TEST(ReviewPrompt, TickingNoShowEndsThePromptsForGood)
{
    Store({5});
    testing_support::ScriptedModals modals;
    modals.Add([](QDialog& dialog) {
        auto& review = dynamic_cast<TFormReview&>(dialog);
        EXPECT_EQ(review.windowTitle(), QStringLiteral("Оставьте ваш отзыв о программе"));
        EXPECT_EQ(review.LabelTitle->text(), QStringLiteral("Вам нравится Велмора?"));
        review.CheckBoxNoShow->setChecked(true);
        review.ButtonCancel->click();
        return ModalResultOf(review.result());
    });
    EXPECT_TRUE(ShowReviewPrompt(kNow));
    // 100 days is far beyond the 15-day wait, so only the ticked box can keep the prompt away.
    // Cancel closed the dialog, so the tick counts without either review button.
    EXPECT_FALSE(ShowReviewPrompt(kNow.addDays(100)));
    EXPECT_EQ(modals.shown.size(), 1);
}

TEST(ReviewPrompt, BothButtonsOpenTheSupportPage)
{
    for (const bool second : {false, true}) {
        // A new recorder in each round keeps the count at one page per button.
        testing_support::RecordingLauncher launcher;
        TFormReview review(nullptr);
        (second ? review.ButtonReview2 : review.ButtonReview1)->click();
        EXPECT_EQ(review.result(), ModalResult::mrOk);
        ASSERT_EQ(launcher.opened.size(), 1);
        EXPECT_EQ(launcher.opened.first().toString(), sProductSite + QStringLiteral("/support.html"));
    }
}

} // namespace
