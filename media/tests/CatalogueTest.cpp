/*
 * Checks the preset catalogue in the program's own Presets folder, not one made by a test. One
 * test loads it and pins order, counts, defaults and icons; the other saves it to a temporary
 * folder and compares the result with the source.
 */
#include "media/qx_Presets.h"

#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using testing_support::TempFolder;

namespace {

// The folder comes from a compile-time macro, and the closing slash lets a file name be appended
// directly.
const QString kPresets = QStringLiteral(VELMORA_PROGRAM_DIR "/Presets/");

} // namespace

TEST(ShippedCatalogue, HasTheOrderThePagesCountOn)
{
    TDatabasePresets db;
    db.LoadFromPath(kPresets, QString());
    // An ASSERT, because the lines below index sections up to 5.
    ASSERT_EQ(db.CountSections(), 6);
    EXPECT_EQ(db.CountGroups(0), 11);
    EXPECT_GE(db.CountGroups(1), 4);
    EXPECT_GE(db.CountGroups(2), 3);
    for (int s = 3; s < 6; ++s)
        EXPECT_EQ(db.CountGroups(s), 0);
    // The AVI device: sixth of the second group of section 0, three presets.
    TDevicePresets* avi = db.GetGroup(0, 2)->GetDevice(5);
    ASSERT_NE(avi, nullptr);
    EXPECT_EQ(avi->FullName, "AVI");
    ASSERT_EQ(avi->CountPresets(), 3);
    EXPECT_EQ(avi->GetPreset(0)->OO.VideoCodec, "libxvid");
    EXPECT_EQ(avi->GetPreset(1)->OO.VideoCodec, "divx");
    EXPECT_EQ(avi->GetPreset(2)->OO.VideoCodec, "libx264");
    QStringList sites;
    db.GetGroups(sites, 2, false);
    // Only the first three names are pinned, so further sites may follow them.
    EXPECT_EQ(sites.mid(0, 3), (QStringList{"YouTube", "ВКонтакте", "Facebook"}));
    for (int s = 0; s < 3; ++s) {
        ASSERT_NE(db.SectionAt(s)->GetDefaultDevice(), nullptr) << s;
        // Groups are numbered from 1 and devices from 0, hence the different loop ends.
        for (int g = 1; g <= db.CountGroups(s); ++g) {
            TGroupDevices* group = db.GetGroup(s, g);
            EXPECT_FALSE(group->IconImage.isNull()) << group->Name.toStdString();
            for (int d = 0; d < group->CountDevices(); ++d) {
                TDevicePresets* device = group->GetDevice(d);
                EXPECT_FALSE(device->IconImage.isNull()) << device->FullName.toStdString();
                EXPECT_GE(device->GetDefaultPreset(), 0);
                // The index and the mark must agree: the preset at the default index carries the
                // Default flag itself.
                EXPECT_TRUE(device->GetPreset(device->GetDefaultPreset())->Default) << device->FullName.toStdString();
            }
        }
    }
    EXPECT_EQ(db.DefaultSection(), 0);
    EXPECT_FALSE(db.LastDevice->FullName.isEmpty());
    EXPECT_FALSE(db.GroupRecent->IconImage.isNull());
}

TEST(ShippedCatalogue, SavesBackByteForByte)
{
    TDatabasePresets db;
    db.LoadFromPath(kPresets, QString());
    TempFolder dir;
    db.SaveToPath(dir.Path() + "/", QString());
    // Equal bytes also pin element order, encoding and line ends. Three pictures in the shipped
    // folder are not written on saving, hence the 3 added below.
    EXPECT_EQ(testing_support::ReadAll(dir.File("Presets.dat")), testing_support::ReadAll(kPresets + "Presets.dat"));
    // Every icon the catalogue names is written beside it.
    EXPECT_EQ(QDir(dir.Path()).entryList({"*.png"}).size() + 3, QDir(kPresets).entryList({"*.png"}).size());
}
