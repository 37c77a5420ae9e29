// The wizard's widgets tied to its burn state: what the burn road sets shows,
// what the user picks reaches the state.

#include "compilation/widgets/WizardBurnStateView.h"
#include "compilation/WizardBurnState.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(WizardBurnStateView, DriveListShowsTheStateAndTheUsersPickGoesBack)
{
    TComboState state;
    state.SetItems({"Drive virtual:writer0: A ", "Drive virtual:writer1: B "});
    state.SetItemIndex(1);
    state.SetEnabled(false);
    QComboBox box;
    BindComboBox(&box, &state);
    EXPECT_EQ(box.count(), 2);
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_FALSE(box.isEnabled());

    // Refilling the list (a new speed list) shows at once, the selection too.
    int indexSignals = 0;
    QObject::connect(&state, &TComboState::ItemIndexChanged, [&] { ++indexSignals; });
    state.SetItems({"Max", "16x (22,160 KB/s)", "8x (11,080 KB/s)"});
    state.SetItemIndex(2);
    state.SetEnabled(true);
    EXPECT_EQ(box.count(), 3);
    EXPECT_EQ(box.currentText(), QStringLiteral("8x (11,080 KB/s)"));
    EXPECT_TRUE(box.isEnabled());
    const int afterProgram = indexSignals;

    box.setCurrentIndex(0);
    EXPECT_EQ(state.ItemIndex(), 0);
    EXPECT_EQ(state.SelectedText(), QStringLiteral("Max"));
    EXPECT_EQ(indexSignals, afterProgram + 1) << "the pick reaches the state once, without echo";
}

TEST(WizardBurnStateView, ProgressBarNeverRunsBusyAndStaysWithinItsRange)
{
    const struct {
        int max, position;
        int barMax, barValue;
    } cases[] = {
        {100, 0, 100, 0},                 // a fresh gauge
        {100, 37, 100, 37},               // preparing files
        {409600, 204800, 409600, 204800}, // a 800 MB image half written, in blocks
        {0, 0, 1, 0},                     // no total yet: an empty bar, not the busy animation
        {100, 250, 100, 100},             // beyond the total: full
        {100, -5, 100, 0},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        TGaugeState gauge;
        QProgressBar bar;
        BindProgressBar(&bar, &gauge);
        gauge.SetMax(c.max);
        gauge.SetPosition(c.position);
        EXPECT_EQ(bar.minimum(), 0) << c.max << " " << c.position;
        EXPECT_EQ(bar.maximum(), c.barMax) << c.max << " " << c.position;
        EXPECT_EQ(bar.value(), c.barValue) << c.max << " " << c.position;
    }

    // The order the burn sets them in: position first, then a larger total.
    TGaugeState gauge;
    QProgressBar bar;
    BindProgressBar(&bar, &gauge);
    gauge.SetPosition(5000);
    gauge.SetMax(10000);
    EXPECT_EQ(bar.value(), 5000);
}

TEST(WizardBurnStateView, ButtonsFollowTheBurnStateAndKeepTheirOwnCaptionUntilGivenOne)
{
    TButtonState state;
    QPushButton button(QStringLiteral("Далее"));
    BindButton(&button, &state);
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.text(), QStringLiteral("Далее"));
    state.SetEnabled(false);
    EXPECT_FALSE(button.isEnabled());
    state.SetCaption(QStringLiteral("Начать запись"));
    EXPECT_EQ(button.text(), QStringLiteral("Начать запись"));
    state.SetEnabled(true);
    EXPECT_TRUE(button.isEnabled());
}

} // namespace
