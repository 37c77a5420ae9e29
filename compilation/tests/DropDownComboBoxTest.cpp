// A drop-down list that is refilled as it opens: what the handler puts in is
// what the opened list shows.

#include "compilation/widgets/DropDownComboBox.h"
#include "compilation/WizardBurnState.h"
#include "compilation/widgets/WizardBurnStateView.h"

#include <QAbstractItemView>

#include <gtest/gtest.h>

namespace {

TEST(DropDownComboBox, TheListIsRefilledBeforeItOpens)
{
    TComboState state;
    TDropDownComboBox box;
    BindComboBox(&box, &state);
    box.show();
    int drops = 0;
    bool openWhileRefilling = true;
    QObject::connect(&box, &TDropDownComboBox::DropDown, [&] {
        ++drops;
        openWhileRefilling = box.view()->isVisible();
        state.SetItems({QStringLiteral("Max"), QStringLiteral("8x (11,080 KB/s)")});
        state.SetItemIndex(0);
    });
    ASSERT_EQ(box.count(), 0);

    box.showPopup();
    EXPECT_EQ(drops, 1);
    EXPECT_FALSE(openWhileRefilling);
    EXPECT_TRUE(box.view()->isVisible());
    EXPECT_EQ(box.view()->model()->rowCount(), 2);
    EXPECT_EQ(box.currentText(), QStringLiteral("Max"));
    box.hidePopup();
}

} // namespace
