// The recorder of drive commands that the burn tests read: it must see each
// command as the drive got it and change nothing on the way.

#include "platform/testing/CommandRecorder.h"
#include "platform/tests/MmcProbe.h"

using namespace mmcprobe;
using testing_support::TCommandRecorder;

TEST(CommandRecorder, RecordsEachCommandAsTheDriveGotItAndPassesItsAnswerOn)
{
    Probe p;
    testing_support::TempFolder other;
    TCommandRecorder everyDrive;
    TCommandRecorder thisDrive(p.folder.Path());
    TCommandRecorder otherDrives(other.Path());
    p.Reopen(); // drives opened from now on are recorded
    ASSERT_TRUE(p.drive.InsertBlank(vdrive::MediumKind::DvdPlusR));

    Bytes data(2 * 2048);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 3);
    ASSERT_TRUE(p.Out(Write10(0, 2), data).Ok());
    p.drive.RemoveMedium();
    EXPECT_EQ(SenseOf(p.Run(TestUnitReady())), "02/3A/00");
    Bytes inquiry;
    ASSERT_TRUE(p.In(Inquiry(), &inquiry, 96).Ok());

    const auto seen = thisDrive.Commands();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Op, MmcOp::Write10);
    EXPECT_EQ(seen[0].CdbLength, 10);
    EXPECT_EQ(seen[0].Blocks(), 2);
    EXPECT_EQ(seen[0].Direction, ScsiDirection::Out);
    EXPECT_EQ(seen[0].Length, 4096u);
    EXPECT_EQ(seen[0].Data, Bytes(data.begin(), data.begin() + 256)) << "the head of the data sent";
    EXPECT_TRUE(seen[0].Ok());
    EXPECT_FALSE(seen[1].Ok());
    EXPECT_EQ(seen[1].Sense, (SenseCode{0x02, 0x3A, 0x00}));
    EXPECT_EQ(seen[2].Data, inquiry) << "the data read, as the caller got it";
    EXPECT_EQ(thisDrive.CommandsFrom(1).size(), 2u);
    EXPECT_EQ(testing_support::Only(seen, MmcOp::TestUnitReady).size(), 1u);

    EXPECT_EQ(everyDrive.Count(), 3u);
    EXPECT_EQ(otherDrives.Count(), 0u) << "a drive outside the folder is not recorded";
}
