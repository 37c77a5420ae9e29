/*
 * Exercises the preset database on catalogues the tests write themselves, so that gaps, wrong
 * counts, repeated names and cut files can be made at will. WriteCatalogue turns a list of
 * GroupSpec into a Presets.dat and returns its folder; Fill loads a fixed set that the tests of
 * searching, saving and moving share. Groups are numbered from 1 within their section, with 0 for
 * the group of search results, while sections and devices count from 0. The order of loading
 * matters: the catalogue comes first, then the per-user files that refer to it by name.
 */
#include "media/qx_Presets.h"

#include "foundation/AnsiCodePage.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace qx_Presets;
using testing_support::TempFolder;
using ZelProjectFile::TProjectFile;

namespace {

// Writes a catalogue by hand: groups as (element number, section, name,
// devices), so gaps and bad sections can be made.
struct GroupSpec {
    // Becomes part of the element name, so a gap in the numbers is a gap in the file.
    int number;
    // Wider than 32 bits, so that a section that would wrap into range can be written.
    qint64 section;
    QString name;
    QStringList devices;
    // Any other value lets the file claim more devices than it holds.
    qint64 dcount = -1; // -1: the real count
};

// Writes the groups in list order, each with its devices, and returns the folder with a closing
// slash, the form in which the tests pass it to LoadFromPath.
QString WriteCatalogue(const TempFolder& dir, const QList<GroupSpec>& groups)
{
    QDir().mkpath(dir.File("Presets"));
    QString path = dir.File("Presets/Presets.dat");
    TProjectFile f;
    f.SetFileName(path);
    f.OpenFile(false, 0, false);
    TElementDocXML* root = f.AddElementXML("Presets", nullptr);
    for (const GroupSpec& g : groups) {
        TElementDocXML* e = f.AddElementXML(QStringLiteral("Group%1").arg(g.number), root);
        f.WriteString(e, "Name", g.name);
        f.WriteInteger(e, "Section", g.section);
        f.WriteInteger(e, "DCount", g.dcount >= 0 ? g.dcount : g.devices.size());
        for (int i = 0; i < g.devices.size(); ++i) {
            TElementDocXML* d = f.AddElementXML(QStringLiteral("Device%1").arg(i), e);
            // An empty name leaves the FullName entry out altogether, so a test can see what
            // loading puts in its place.
            if (!g.devices[i].isEmpty())
                f.WriteString(d, "FullName", g.devices[i]);
            f.WriteString(d, "ShortName", g.devices[i].left(3));
            // Every device gets one preset with default values; later checks for a preset count of
            // 1 rest on this.
            TPreset p(nullptr);
            p.SaveToXML(&f, d, "Preset0");
        }
    }
    f.FlushXML();
    f.CloseFile();
    return dir.File("Presets/");
}

// A database of sections 0..2 with a few groups and devices, built in code.
void Fill(TDatabasePresets& db, const TempFolder& dir)
{
    // Element numbers run on across the sections, but groups are looked up by their place within
    // one: YouTube is element 3 and is reached as GetGroup(2, 1).
    QString folder = WriteCatalogue(dir, {{0, 0, "Форматы", {"MP4", "AVI", "MKV"}},
                                          {1, 1, "Apple", {"iPhone", "iPad"}},
                                          {2, 1, "Android", {"Phone", "Tablet"}},
                                          {3, 2, "YouTube", {"YouTube HD", "YouTube SD"}},
                                          {4, 2, "Свой сайт", {"Flash"}}});
    db.LoadFromPath(folder, QString());
}

} // namespace

TEST(PresetsDatabase, SkipsGapsAndBadSections)
{
    TempFolder dir;
    // Numbers 1, 3 and 4 are missing and section 7 does not exist. The gap at 1 must not end the
    // loading, and C must not land in section 0 or 1.
    QString folder = WriteCatalogue(dir, {{0, 0, "A", {"a1"}}, {2, 1, "B", {"b1", ""}}, {5, 7, "C", {"c1"}}});
    TDatabasePresets db;
    db.LoadFromPath(folder, QString());
    EXPECT_EQ(db.CountSections(), 6);
    EXPECT_EQ(db.CountGroups(0) + db.CountGroups(1), 2);
    // A device without a FullName entry still counts and gets this name.
    EXPECT_EQ(db.GetGroup(1, 1)->GetDevice(1)->FullName, "???");
    // Number 0 gives the search group whatever the section, even one without groups of its own.
    EXPECT_EQ(db.GetGroup(3, 0), db.GroupForFind.get());
    EXPECT_EQ(db.GetGroup(0, 1)->Name, "A");
    EXPECT_EQ(db.GetGroup(1, 1)->GetDevice(0)->GetDefaultPreset(), 0);
}

TEST(PresetsDatabase, HostileFilesGiveAnEmptierDatabase)
{
    TempFolder dir;
    // A claims 4000000000000 devices but has one. 4294967296 is 2 to the power of 32, so B's
    // section would read as 1 if it were cut to 32 bits.
    QString folder = WriteCatalogue(dir, {{0, 0, "A", {"a1"}, 4000000000000LL}, {1, 4294967296LL + 1, "B", {"b"}}});
    TDatabasePresets db;
    db.LoadFromPath(folder, QString());
    ASSERT_EQ(db.CountGroups(0), 1);
    EXPECT_EQ(db.GetGroup(0, 1)->CountDevices(), 1); // a count beyond the elements present
    EXPECT_EQ(db.CountGroups(1), 0);                 // a section that only wraps into range

    QByteArray whole = testing_support::ReadAll(folder + "Presets.dat");
    // The cuts leave nothing, 7 bytes, half the file, and all but the last 3 bytes. Even the
    // nearly whole file must give no sections at all, not a part of them.
    for (int cut : {0, 7, int(whole.size() / 2), int(whole.size() - 3)}) {
        TempFolder broken;
        QDir().mkpath(broken.File("Presets"));
        broken.Write("Presets/Presets.dat", whole.left(cut));
        TDatabasePresets damaged;
        damaged.LoadFromPath(broken.File("Presets/"), QString());
        EXPECT_EQ(damaged.CountSections(), 0) << cut;
    }
}

TEST(PresetsDatabase, NamesAreFoundExactlyAndTheFirstOfNamesakesCounts)
{
    // Groups, devices and presets are found by their exact names; of two
    // elements of one name the first is read, and a number without its
    // element gives what a missing element always gave.
    TempFolder dir;
    QDir().mkpath(dir.File("Presets"));
    TProjectFile f;
    f.SetFileName(dir.File("Presets/Presets.dat"));
    f.OpenFile(false, 0, false);
    TElementDocXML* root = f.AddElementXML("Presets", nullptr);
    // Takes element names as they stand, unlike WriteCatalogue, so they can be repeated or differ
    // in case only.
    const auto group = [&](const QString& element, const QString& name, const QStringList& devices) {
        TElementDocXML* g = f.AddElementXML(element, root);
        f.WriteString(g, "Name", name);
        f.WriteInteger(g, "Section", 1);
        f.WriteInteger(g, "DCount", devices.size());
        for (const QString& d : devices) {
            const QStringList parts = d.split(u':'); // element name : full name
            TElementDocXML* e = f.AddElementXML(parts[0], g);
            f.WriteString(e, "FullName", parts[1]);
            // Both presets go under the name Preset0 and differ in their extension, which shows
            // which of the two was read.
            for (const char* ext : {"mp4", "mkv"}) {
                TPreset p(nullptr);
                p.OO.FileExt = QString::fromUtf8(ext);
                p.SaveToXML(&f, e, "Preset0");
            }
        }
    };
    group("Group0", "First", {"Device0:x", "Device0:y", "device1:lower", "Device2:z"});
    group("Group0", "Second", {"Device0:w"});
    group("group1", "Lower", {"Device0:v"});
    f.FlushXML();
    f.CloseFile();

    TDatabasePresets db;
    db.LoadFromPath(dir.File("Presets/"), QString());
    // The second Group0 is hidden by the first, and group1 does not match because of its small
    // letter, so one group is left.
    ASSERT_EQ(db.CountGroups(1), 1);
    TGroupDevices* g = db.GetGroup(1, 1);
    EXPECT_EQ(g->Name, "First");
    QStringList devices;
    for (int i = 0; i < g->CountDevices(); ++i)
        devices << g->GetDevice(i)->FullName;
    // The first Device0 gives x. Number 1 finds nothing, as device1 differs in case, and stands as
    // a device with an empty name; z keeps its place at number 2.
    EXPECT_EQ(devices, (QStringList{"x", "", "z"}));
    TDevicePresets* x = g->GetDevice(0);
    // Two elements give two presets, though they share a name; neither shows mkv, the extension of
    // the second element.
    ASSERT_EQ(x->CountPresets(), 2);
    EXPECT_EQ(x->GetPreset(0)->OO.FileExt, "mp4");
    EXPECT_EQ(x->GetPreset(1)->OO.FileExt, "mp4");
}

TEST(PresetsDatabase, FindsDevicesInAnyCase)
{
    TempFolder dir;
    TDatabasePresets db;
    Fill(db, dir);
    db.FindDevices("TABLET", 1);
    ASSERT_EQ(db.GroupForFind->CountDevices(), 1);
    EXPECT_EQ(db.GroupForFind->GetDevice(0)->FullName, "Tablet");
    db.FindDevices("IP", 1); // full names iPhone, iPad; short name "iPh", "iPa"
    EXPECT_EQ(db.GroupForFind->CountDevices(), 2);
    // With -1 the search is not tied to one section given by the caller; both hits lie in section
    // 2.
    db.FindDevices("youtube", -1);
    EXPECT_EQ(db.GroupForFind->CountDevices(), 2);
    // An empty text matches nothing, not everything, and the two devices found before are cleared.
    db.FindDevices("", -1);
    EXPECT_EQ(db.GroupForFind->CountDevices(), 0);
}

TEST(PresetsDatabase, RecentChoicesKeepNineNewestFirst)
{
    TempFolder dir;
    QList<GroupSpec> groups;
    QStringList names;
    // Ten names, one more than the list of recent choices keeps.
    for (int i = 0; i < 10; ++i)
        names << QStringLiteral("D%1").arg(i);
    WriteCatalogue(dir, {{0, 1, "G", names}});
    TDatabasePresets db;
    db.LoadFromPath(dir.File("Presets/"), QString());
    TGroupDevices* g = db.GetGroup(1, 1);
    for (int i = 0; i < 10; ++i)
        db.SetLastDevice(g->GetDevice(i));
    // D0 was chosen first and falls out when the tenth arrives, which leaves D9 at the front and
    // D1 at the end.
    ASSERT_EQ(db.GroupRecent->CountDevices(), 9);
    EXPECT_EQ(db.GroupRecent->GetDevice(0)->FullName, "D9");
    EXPECT_EQ(db.GroupRecent->GetDevice(8)->FullName, "D1");
    // D5 is already in the list, so it moves to the front and the count stays at 9.
    db.SetLastDevice(1, "G", "D5");
    EXPECT_EQ(db.GroupRecent->CountDevices(), 9);
    EXPECT_EQ(db.GroupRecent->GetDevice(0)->FullName, "D5");
    EXPECT_EQ(db.GroupRecent->FindDevice(g->GetDevice(5)), 0);
    EXPECT_EQ(db.LastDevice->FullName, "D5");
    EXPECT_EQ(db.LastDevice->CountPresets(), 1);
    // The pointers differ: LastDevice has a preset object of its own, so changing its settings
    // leaves the catalogue's preset alone.
    EXPECT_NE(db.LastDevice->GetPreset(0), g->GetDevice(5)->GetPreset(0));
}

TEST(PresetsDatabase, PerUserFilesRoundTrip)
{
    TempFolder dir;
    QDir().mkpath(dir.File("User"));
    QString user = dir.File("User/");
    {
        // This database goes out of scope before the files are read, so the second one can take
        // its state only from disk.
        TDatabasePresets db;
        Fill(db, dir);
        db.SetLastDevice(1, "Android", "Phone");
        db.SetLastDevice(2, "YouTube", "YouTube SD");
        db.GroupUser->AddDevice("Мой телефон");
        db.SaveRecentAndUserGroups(user);
    }
    QByteArray recent = testing_support::ReadAll(user + "Recent.lst");
    // Three lines for each device, section, group and name, with the newest first, CR LF line ends
    // and text in the ANSI code page.
    EXPECT_EQ(recent, UnicodeToAnsi("2\r\nYouTube\r\nYouTube SD\r\n1\r\nAndroid\r\nPhone\r\n"));
    TDatabasePresets db;
    Fill(db, dir);
    // Comes after Fill, because Recent.lst holds names only; the parent checked below must be a
    // group of the loaded catalogue.
    db.LoadRecentAndUserGroups(user);
    ASSERT_EQ(db.GroupRecent->CountDevices(), 2);
    EXPECT_EQ(db.GroupRecent->GetDevice(0)->FullName, "YouTube SD");
    EXPECT_EQ(db.GroupUser->GetDevice(0)->FullName, "Мой телефон");
    EXPECT_EQ(db.LastDevice->FullName, "YouTube SD");
    EXPECT_EQ(db.LastDevice->Parent, db.GetGroup(2, 1));

    // Seven lines: two triples and a seventh line that is ignored.
    testing_support::TempFolder seven;
    // The second triple has x for a section and is dropped, so only the iPad remains. The two
    // choices loaded before are replaced, not added to.
    seven.Write("Recent.lst", UnicodeToAnsi("1\r\nApple\r\niPad\r\nx\r\nApple\r\niPhone\r\n2\r\n"));
    db.LoadRecentAndUserGroups(seven.Path() + "/");
    ASSERT_EQ(db.GroupRecent->CountDevices(), 1);
    EXPECT_EQ(db.GroupRecent->GetDevice(0)->FullName, "iPad");
}

TEST(PresetsDatabase, DeviceFileKeepsItsGroup)
{
    TempFolder dir;
    TDatabasePresets db;
    Fill(db, dir);
    TDevicePresets* phone = db.GetGroup(1, 2)->GetDevice(0);
    phone->IconImage = QImage(8, 8, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is filled before it is saved.
    phone->IconImage.fill(Qt::red);
    QString file = dir.File("Last.dat");
    phone->SaveToFile(file);
    // The icon goes into a file of its own beside the device file, named after group and device.
    EXPECT_TRUE(QFile::exists(dir.File(DeviceIconName("Android", "Phone"))));
    // Made without a parent: LoadFromFile has to find the group by itself within the section it is
    // given.
    TDevicePresets back(nullptr);
    back.LoadFromFile(file, db.SectionAt(1));
    EXPECT_EQ(back.FullName, "Phone");
    EXPECT_EQ(back.Parent, db.GetGroup(1, 2));
    EXPECT_EQ(back.CountPresets(), 1);
    EXPECT_EQ(back.IconImage.size(), QSize(8, 8));
}

TEST(PresetsDatabase, PortraitSourceOnASiteIsLimitedTo1080Lines)
{
    TempFolder dir;
    TDatabasePresets db;
    Fill(db, dir);
    TDevicePresets* hd = db.GetGroup(2, 1)->GetDevice(0); // YouTube, not the section's last group
    hd->GetPreset(0)->FirstFrameSize = {1920, 1080};
    // The source is 1080 wide and 1920 high. Brought down to 1080 lines, its width is 1080 x 1080
    // / 1920 = 607.5, stored as 608.
    hd->SetFrameSize({1080, 1920}, 30, true);
    EXPECT_EQ(hd->GetPreset(0)->OO.FrameSize, "608x1080");

    TDevicePresets* own = db.GetGroup(2, 2)->GetDevice(0); // the last group keeps its sizes
    own->SetFrameSize({1080, 1920}, 30, true);
    EXPECT_EQ(own->GetPreset(0)->OO.FrameSize, "320x240");
}

TEST(PresetsDatabase, GroupIndexConventionAndDefaults)
{
    // Before anything is loaded the lookups answer with 0, -1, false or null and do not fail;
    // number 0 still gives the search group, even for section 5.
    TDatabasePresets empty;
    EXPECT_EQ(empty.CountGroups(0), 0);
    EXPECT_EQ(empty.FindGroup(0, "x"), -1);
    EXPECT_FALSE(empty.ClearGroups(0));
    EXPECT_EQ(empty.GetGroup(5, 0), empty.GroupForFind.get());
    EXPECT_EQ(empty.GetGroup(0, 1), nullptr);

    TempFolder dir;
    TDatabasePresets db;
    Fill(db, dir);
    QStringList names;
    EXPECT_TRUE(db.GetGroups(names, 1, false));
    EXPECT_EQ(names, (QStringList{"Apple", "Android"}));
    // The list still holds the group names from the call above; they are replaced, not added to.
    EXPECT_TRUE(db.GetDevices(names, 1, 2, false));
    EXPECT_EQ(names, (QStringList{"Phone", "Tablet"}));
    // Moves Apple from section 1 to 2. Two groups are there already, so it becomes number 3, and
    // its Section and Parent have to change with it.
    EXPECT_TRUE(db.MoveGroup(1, 2, "Apple"));
    EXPECT_EQ(db.GetGroup(2, 3)->Name, "Apple");
    EXPECT_EQ(db.GetGroup(2, 3)->Section, 2);
    EXPECT_EQ(db.GetGroup(2, 3)->Parent, db.SectionAt(2));
}
