/*
 * Drives the preset chooser page through its public methods and widgets and checks what it then
 * shows, remembers or reports. A page needs LoadDataBase first and FrameOnCreate after it; the
 * usual path is then SelectCategory, SelectGroup and SelectDevice. Row 0 of the group list holds
 * the search results, so catalogue groups start at row 1. The last choice outlives a page through
 * a file in the application data folder, which the next page's LoadDataBase reads.
 */
#include "media/widgets/FramePresets.h"
#include "media/widgets/tests/WidgetTestSupport.h"

#include <QFileInfo>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A visible page on its own data folder. The places are declared before the frame because members
// are built in that order and destroyed in reverse: the data folder exists when the page loads and
// outlasts it.
struct Chooser {
    widget_test::Places places;
    std::unique_ptr<TFramePagePresets> frame = std::make_unique<TFramePagePresets>();

    Chooser()
    {
        // The fixed size and the call to show give the lists a real layout, which the tests that
        // ask for item and cell rectangles depend on.
        frame->resize(860, 460);
        frame->LoadDataBase(*places.AppData);
        frame->FrameOnCreate();
        frame->show();
    }
    int GroupIndex(int Section, const QString& Name) const
    {
        // FindGroup counts catalogue groups from 0, while row 0 of the list is the search results,
        // so group 0 is row 1.
        return frame->DatabasePresets->FindGroup(Section, Name) + 1;
    }
};

} // namespace

TEST(PresetChooser, SearchResultsShowTheHintThenNotFound)
{
    Chooser c;
    const QString hints[] = {QStringLiteral("(Для поиска введите в нижнем поле формат видео)"),
                             QStringLiteral("(Для поиска введите в нижнем поле название телефона)"),
                             QStringLiteral("(Для поиска введите в нижнем поле название сайта)")};
    for (int category = 0; category < 3; ++category) {
        c.frame->SelectCategory(category);
        // The search box holds the prompt at this point, and the results page treats that as no
        // search yet: it shows the category's hint, not the "not found" text.
        EXPECT_EQ(c.frame->FindEdit->text(), TFramePagePresets::PromptText(category));
        c.frame->SelectGroup(0);
        EXPECT_EQ(c.frame->LabelNoPresets->text(), hints[category]) << category;
        EXPECT_FALSE(c.frame->PanelNoPresets->isHidden());
    }
    // Typing jumps to the results even while another group shows.
    c.frame->SelectCategory(1);
    // If the results were already showing, the jump checked next would prove nothing.
    ASSERT_NE(c.frame->SelectGroupIndex, 0);
    c.frame->FindEdit->setText(QStringLiteral("galaxy"));
    EXPECT_EQ(c.frame->SelectGroupIndex, 0);
    EXPECT_EQ(c.frame->GroupsList->currentRow(), 0);
    EXPECT_TRUE(c.frame->PanelNoPresets->isHidden());
    EXPECT_EQ(c.frame->DevicesList->Cells(0, 0), QStringLiteral("Samsung Galaxy S"));
    // A search without hits uses the same panel as the hint, with a different text.
    c.frame->FindEdit->setText(QStringLiteral("zzz"));
    EXPECT_EQ(c.frame->LabelNoPresets->text(), QStringLiteral("(Не найдено)"));
    EXPECT_FALSE(c.frame->PanelNoPresets->isHidden());
}

TEST(PresetChooser, FourDevicesFillTwoRows)
{
    Chooser c;
    c.frame->SelectCategory(1);
    c.frame->SelectGroup(c.GroupIndex(1, QStringLiteral("Apple")));
    // The grid is three cells wide and fills row by row, so four devices take two rows. Cells
    // takes the column first: (2, 0) is the third device and (0, 1) the fourth, leaving two empty
    // cells.
    EXPECT_EQ(c.frame->DevicesList->RowCount(), 2);
    EXPECT_EQ(c.frame->DevicesList->Cells(2, 0), QStringLiteral("iPod"));
    EXPECT_EQ(c.frame->DevicesList->Cells(0, 1), QStringLiteral("Apple TV"));
    EXPECT_TRUE(c.frame->DevicesList->Cells(1, 1).isEmpty());
    EXPECT_TRUE(c.frame->DevicesList->Cells(2, 1).isEmpty());
    EXPECT_TRUE(c.frame->PanelNoPresets->isHidden());
}

TEST(PresetChooser, LastChoicePerCategoryIsDrawnAndKeptForTheNextRun)
{
    widget_test::Places places;
    QString formatBefore;
    {
        // The first run lives in its own block, so this page is gone before the next one loads.
        // The places stay outside it because both pages must share one data folder.
        TFramePagePresets frame;
        frame.resize(860, 460);
        frame.LoadDataBase(*places.AppData);
        frame.FrameOnCreate();
        formatBefore = frame.LastFormatPresets->FullName;
        EXPECT_EQ(formatBefore, QStringLiteral("MP4")); // the catalogue's default of formats
        frame.SelectCategory(1);
        frame.SelectGroup(frame.DatabasePresets->FindGroup(1, QStringLiteral("Apple")) + 1);
        frame.SelectDevice(1);
        EXPECT_EQ(frame.LastDevicePresets->FullName, QStringLiteral("iPad"));
        // The last choice is kept per category, so picking a device leaves the format choice as it
        // was.
        EXPECT_EQ(frame.LastFormatPresets->FullName, formatBefore);

        // The chosen device has the light gradient and the dark-blue frame.
        QImage cell(130, 124, QImage::Format_ARGB32);
        QPainter p(&cell);
        // Column 1, row 0 is the iPad chosen above. Both draw calls pass false as the last
        // argument, so the different look comes from the page's remembered choice.
        frame.DevicesListDrawCell(p, 1, 0, cell.rect(), false);
        // Painting has to end before the pixels are read back.
        p.end();
        // Pixel (1, 60) lies on the left frame about halfway down: dark blue for the chosen
        // device, pale (198, 220, 231) for its neighbour.
        EXPECT_EQ(QColor(cell.pixel(1, 60)), QColor(0, 101, 202));
        EXPECT_EQ(QColor(cell.pixel(5, 3)).blue(), 255);
        QImage other(130, 124, QImage::Format_ARGB32);
        QPainter q(&other);
        frame.DevicesListDrawCell(q, 0, 0, other.rect(), false);
        q.end();
        EXPECT_EQ(QColor(other.pixel(1, 60)), QColor(198, 220, 231));
    }
    const QString lastPsk = places.AppData->AppDirectory() + QStringLiteral("Presets/LastPsk/");
    EXPECT_TRUE(QFileInfo::exists(lastPsk + QStringLiteral("LastDevice.dat")));

    TFramePagePresets next;
    next.LoadDataBase(*places.AppData);
    // LoadDataBase alone restores the choice, before FrameOnCreate has run.
    EXPECT_EQ(next.LastDevicePresets->FullName, QStringLiteral("iPad"));
    // The restored device hangs under its catalogue group, so the page can find its way back to
    // Apple.
    ASSERT_NE(next.LastDevicePresets->Parent, nullptr);
    EXPECT_EQ(next.LastDevicePresets->Parent->Name, QStringLiteral("Apple"));
    // Read once, then gone.
    EXPECT_FALSE(QFileInfo::exists(lastPsk + QStringLiteral("LastDevice.dat")));
    next.FrameOnCreate();
    next.SelectCategory(1);
    // Turns the restored choice into a visible selection: device 1 is column 1, row 0.
    next.SelectLastPresets();
    EXPECT_EQ(next.DevicesList->Selection(), QPoint(1, 0));
    EXPECT_EQ(next.LastDevice, QStringLiteral("iPad"));
}

TEST(PresetChooser, BuiltInTargets)
{
    Chooser c;
    TDevicePresets* hd = c.frame->GetHDPresets();
    ASSERT_EQ(hd->CountPresets(), 2);
    // The default is the smaller target, 1280x720 at half the bitrate of 1920x1080.
    EXPECT_EQ(hd->GetDefaultPreset(), 0);
    EXPECT_EQ(hd->GetPreset(0)->OO.FrameSize, QStringLiteral("1280x720"));
    EXPECT_EQ(hd->GetPreset(0)->OO.VideoBitrate, 4000000);
    EXPECT_EQ(hd->GetPreset(1)->OO.FrameSize, QStringLiteral("1920x1080"));
    EXPECT_EQ(hd->GetPreset(1)->OO.VideoBitrate, 8000000);
    EXPECT_EQ(hd->GetPreset(1)->OO.AudioSampleRate, 48000);
    EXPECT_FALSE(hd->IconImage.isNull());
    // Each call gives a fresh device: a change to the last one is gone.
    hd->GetPreset(0)->OO.FrameSize = QStringLiteral("1x1");
    TDevicePresets* again = c.frame->GetHDPresets();
    // Still two, so a second call does not add its presets to those of the first.
    EXPECT_EQ(again->CountPresets(), 2);
    EXPECT_EQ(again->GetPreset(0)->OO.FrameSize, QStringLiteral("1280x720"));

    TDevicePresets* avi = c.frame->GetAVIPresets();
    ASSERT_NE(avi, nullptr);
    EXPECT_EQ(avi->FullName, QStringLiteral("AVI"));
    ASSERT_EQ(avi->CountPresets(), 3);
    // The three AVI presets are told apart by codec, and their order is part of what is checked.
    EXPECT_EQ(avi->GetPreset(0)->OO.VideoCodec, QStringLiteral("libxvid"));
    EXPECT_EQ(avi->GetPreset(1)->OO.VideoCodec, QStringLiteral("divx"));
    EXPECT_EQ(avi->GetPreset(2)->OO.VideoCodec, QStringLiteral("libx264"));
}

TEST(PresetChooser, GroupListSeparatorsFollowTheCatalogueOrder)
{
    Chooser c;
    // The row numbers count the search results as row 0, which is a separator in all three
    // categories.
    struct Case {
        int category;
        QList<int> separators;
    } cases[] = {{0, {0, 1, 7}}, {1, {0, 2, 11}}, {2, {0, 8}}};
    for (const Case& k : cases) {
        c.frame->SelectCategory(k.category);
        const int n = c.frame->GroupsList->count();
        for (int i = 0; i < n; ++i) {
            // Every row is checked, not just the listed ones, so a separator in a wrong place
            // fails too. A separator row is 4 pixels taller, 29 against 25.
            EXPECT_EQ(c.frame->IsSeparatorItem(i), k.separators.contains(i)) << k.category << ":" << i;
            EXPECT_EQ(c.frame->GroupsListMeasureItem(i), k.separators.contains(i) ? 29 : 25) << k.category << ":" << i;
        }
    }
}

TEST(PresetChooser, Resting500MsShowsAGroupMovingOnDoesNot)
{
    Chooser c;
    c.frame->SelectCategory(1);
    const int shown = c.frame->SelectGroupIndex;
    // The row below the shown one, in the list's viewport coordinates, which the simulated mouse
    // position uses.
    QRect other = c.frame->GroupsList->visualItemRect(c.frame->GroupsList->item(shown + 1));
    c.frame->GroupsListMouseMove(other.center());
    // Hovering only starts the timer; the shown group does not change yet.
    EXPECT_TRUE(c.frame->UpdateDevicesTimer.isActive());
    EXPECT_EQ(c.frame->SelectGroupIndex, shown);
    // On to the grid before the timer fires: the shown group stays.
    c.frame->DevicesListMouseMove(QPoint(10, 10));
    EXPECT_FALSE(c.frame->UpdateDevicesTimer.isActive());
    EXPECT_EQ(c.frame->SelectGroupIndex, shown);
    // The highlighted row must match the shown group again after the pointer has left the list.
    EXPECT_EQ(c.frame->GroupsList->currentRow(), shown);
    // Resting: the timer shows it.
    c.frame->GroupsListMouseMove(other.center());
    // Calling the timer's handler directly replaces the wait and keeps the test independent of
    // timing.
    c.frame->UpdateDevicesTimerTimer();
    EXPECT_EQ(c.frame->SelectGroupIndex, shown + 1);
}

TEST(PresetChooser, DoubleClickOnADeviceReports)
{
    Chooser c;
    c.frame->SelectCategory(0);
    int reported = 0;
    c.frame->OnDblClickDevice = [&](TFramePagePresets*) { ++reported; };
    QRect first = c.frame->DevicesList->CellRect(0, 0);
    // A null rectangle would mean there is no first cell to click, and the count below would then
    // say nothing about the callback.
    ASSERT_FALSE(first.isNull());
    // The click goes to the viewport because a Qt scroll area receives its mouse events there, in
    // the same coordinates as the cell rectangle.
    QTest::mouseDClick(c.frame->DevicesList->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(reported, 1);
}

TEST(PresetChooser, ScreenshotsOfEachCategory)
{
    Chooser c;
    for (int category = 0; category < 3; ++category) {
        c.frame->SelectCategory(category);
        // Selects the remembered preset first, so that the picture shows a category with its
        // choice marked; the names run from presets-0 to presets-2.
        c.frame->SelectLastPresets();
        widget_test::Screenshot(*c.frame, QStringLiteral("presets-%1").arg(category));
    }
}
