// The engine wrapper: drive names, speed lists, names handed to the burner
// component, progress texts and the image fit test.

#include "compilation/PreBurnerUnit.h"
#include "compilation/tests/CompilationTestSupport.h"
#include "foundation/AppRegistry.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace PreBurnerUnit;
using compilationtest::DefaultLocale;
using compilationtest::OwnSettings;
using compilationtest::WizardOnDrives;
using testing_support::TempFolder;

namespace {

// The display name is "Drive " and what follows the first comma of the description, trailing
// blanks included. The device path can be read back from either form.
TEST(PreBurnerNames, DrivesAreNamedAfterTheirDescription)
{
    struct Case {
        QString Description, Display, Device;
    } cases[] = {
        {"0:0:0,/dev/sr0: HL-DT-ST DVDRAM GH24 1.00 ", "Drive /dev/sr0: HL-DT-ST DVDRAM GH24 1.00 ", "/dev/sr0"},
        {"3:0:0,virtual:writer0: VELMORA VIRTUAL WRITER 1.00 ", "Drive virtual:writer0: VELMORA VIRTUAL WRITER 1.00 ",
         "virtual:writer0"},
        {"1:0:0,?:    ", "Drive ?:    ", "?"},
    };
    // The device path ends at a colon followed by a blank, not at the first colon:
    // "virtual:writer0: VELMORA" has to give "virtual:writer0". A drive known only as "?" still
    // gives "?".
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayNameFromDescription(c.Description), c.Display);
        EXPECT_EQ(DevicePathFromDisplayName(c.Display), c.Device) << c.Display.toStdString();
        EXPECT_EQ(DevicePathFromDisplayName(c.Description), c.Device) << c.Description.toStdString();
    }
    // A drive that is not mounted has its device path as root.
    EXPECT_EQ(RootOfDevice(QStringLiteral("virtual:writer0")), QStringLiteral("virtual:writer0"));
}

TEST(PreBurnerNames, LongNamesAreCutToSixtyFourCharactersKeepingTheExtension)
{
    // 59 is 64 less the five characters of ".mpeg", so the cut name keeps these letters and the
    // extension and nothing between them.
    const QString a59(59, QLatin1Char('a'));
    struct Case {
        QString Name, Expected;
    } cases[] = {
        {a59 + "bcdefghijk.mpeg", a59 + ".mpeg"}, // 70 characters
        {QString(64, 'x'), QString(64, 'x')},     // exactly 64: unchanged
        {QString(65, 'x'), QString(64, 'x')},     // no extension
        {QString(63, 'y') + ".txt", QString(60, 'y') + ".txt"},
        {"short.txt", "short.txt"},
        {QString(80, QChar(0x0416)) + ".док", QString(60, QChar(0x0416)) + ".док"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortenNameKeepExt(c.Name), c.Expected) << c.Name.toStdString();
        // The limit counts characters, not bytes: 80 Cyrillic letters with a four-character
        // extension are cut to 60 letters, just as Latin ones would be.
        EXPECT_LE(ShortenNameKeepExt(c.Name).size(), 64);
    }
}

// The function numbers the name it gets without asking whether the plain name is free, so the
// decision to number lies with its caller. "a.txt" is not in the taken list here and still comes
// back numbered.
TEST(PreBurnerNames, NumberedNamesSkipTakenOnesAndStayWithinSixtyFour)
{
    const QStringList taken{"a (2).txt", "A (3).TXT"};
    const auto isTaken = [&](const QString& n) { return taken.contains(n, Qt::CaseInsensitive); };
    // Counting starts at 2. The names with 2 and 3 are taken, the latter in another case, so 4 is
    // the first free one.
    EXPECT_EQ(NumberedName("a.txt", isTaken), "a (4).txt");
    EXPECT_EQ(NumberedName("noext", isTaken), "noext (2)");
    const QString cut = NumberedName(QString(59, 'n') + ".mpeg", [](const QString&) { return false; });
    // The number is paid for by the stem: 55 letters, four characters for " (2)" and five for the
    // extension make 64.
    EXPECT_EQ(cut, QString(55, 'n') + " (2).mpeg");
    EXPECT_EQ(cut.size(), 64);
}

TEST(PreBurnerSpeeds, FactorIsTheNumberBeforeTheX)
{
    // The digits must stand right before the x, so "Max", a lone "x" and "ax" give 0, which stands
    // for no factor. The figure in brackets does not matter, nor how it is grouped.
    struct Case {
        const char* Text;
        int Factor;
    } cases[] = {{"16x (22,160 KB/s)", 16}, {"8x (1 411 KB/s)", 8}, {"Max", 0}, {"", 0}, {"x", 0}, {"ax (1 KB/s)", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SpeedFactorFromText(QString::fromUtf8(c.Text)), c.Factor) << c.Text;
}

TEST(PreBurnerSpeeds, RequestsStayWithinSixteenBits)
{
    EXPECT_EQ(SpeedRequest(16, 1385), 22160);
    // 8 * 176.46 is 1411.68, so the request is rounded and not cut off.
    EXPECT_EQ(SpeedRequest(8, 176.46), 1412);
    // Blu-ray 15x is 67,432 KB/s: it must not wrap to 1,896.
    EXPECT_EQ(SpeedRequest(15, 4495.5), 65535);
    EXPECT_EQ(SpeedUnitOfMedium(mtCDRW), 176.46);
    // An unknown medium is reckoned with the CD unit.
    EXPECT_EQ(SpeedUnitOfMedium(mtUNKNOWN), 176.46);
    EXPECT_EQ(SpeedUnitOfMedium(mtDVDPLUSRDL), 1385);
    EXPECT_EQ(SpeedUnitOfMedium(mtBDRE), 4495.5);
}

TEST(PreBurnerSpeeds, TextsGroupDigitsAsTheLocaleDoes)
{
    {
        // The braces end the English locale object before the Russian one is made.
        const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
        // The factor is rounded to the nearest whole number: 1411 / 176.46 is a little under 8,
        // and cutting it off would show 7x.
        EXPECT_EQ(SpeedText(1411, 176.46), "8x (1,411 KB/s)");
        EXPECT_EQ(SpeedText(22160, 1385), "16x (22,160 KB/s)");
    }
    const DefaultLocale russian(QLocale(QLocale::Russian, QLocale::Russia));
    // Russian groups digits with a no-break space, so a comparison with a plain blank would fail.
    EXPECT_EQ(SpeedText(1411, 176.46), QStringLiteral("8x (1\u00A0411 KB/s)"));
}

TEST(PreBurnerSpeeds, BoxOffersMaxOnlyWhenThereIsAChoiceAndNeverTheZeroAnswer)
{
    // Made by the same function that writes the list's texts, so it equals the entry a drive's
    // answer of zero produces.
    const QString zero = SpeedText(0, 1);
    struct Case {
        QStringList speeds, items;
    };
    // Whether there is a choice is judged before the zero answers and repeats are taken out: two
    // zeros still give "Max", while a single real speed is offered without it.
    const Case cases[] = {
        {{}, {}},
        {{"8x (1,411 KB/s)"}, {"8x (1,411 KB/s)"}},
        {{"16x", "8x", "4x"}, {"Max", "16x", "8x", "4x"}},
        // A drive that reports no speed for some requests: the list keeps the real ones.
        {{"16x", zero, "8x", zero}, {"Max", "16x", "8x"}},
        {{zero, zero}, {"Max"}},
        {{"8x", "8x", "4x"}, {"Max", "8x", "4x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpeedBoxItems(c.speeds), c.items) << c.speeds.join('|').toStdString();
}

TEST(PreBurnerProgress, TextsShowShareAndSpeedOnlyOnceThereIsSomething)
{
    const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        quint32 Done, Total;
        double Speed;
        const char* Text;
    } cases[] = {
        {0, 358400, 0, "0.00/700.00 MB"},
        {179200, 358400, 7056, "350.00/700.00 MB (50.00%) @ 7056.00 KB/s"},
        {2295072, 2295072, 22160, "4,482.56/4,482.56 MB (100.00%) @ 22160.00 KB/s"},
        // No total yet: no share to divide out.
        {512, 0, 100, "1.00/0.00 MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressText(c.Done, c.Total, c.Speed), QString::fromUtf8(c.Text));
}

TEST(PreBurnerImageFit, FitsWhenNotEmptyAndNotLargerThanTheDisc)
{
    TempFolder tmp;
    const QString four = tmp.Write("four.iso", "1234");
    const QString empty = tmp.Write("empty.iso", "");
    const QString unreadable = tmp.Write("locked.iso", "1234");
    // Leaves the owner the right to write but not to read, so the file has a size and still cannot
    // be opened for burning.
    QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
    struct Case {
        QString File;
        double Capacity;
        // A file of exactly the capacity fits. An empty file, a missing one and a folder do not,
        // however much room there is.
        bool Fits;
    } cases[] = {
        {four, 4, true},
        {four, 5, true},
        {four, 3, false},
        {empty, 100, false},
        {tmp.File("missing.iso"), 100, false},
        {tmp.Path(), 1e12, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileFitsOnDisc(c.File, c.Capacity), c.Fits) << c.File.toStdString() << " " << c.Capacity;
    if (::geteuid() != 0) { // root reads anything
        EXPECT_FALSE(FileFitsOnDisc(unreadable, 100));
    }
    // A missing file gives -1, so a caller has to test the result before it reckons with it as a
    // size.
    EXPECT_EQ(GetFileSize64(tmp.File("missing.iso")), -1);
}

// ---- on a virtual writer ----

class PreBurnerOnDrive : public ::testing::Test {
protected:
    // Each test calls this after it has added its drives. The wrapper gets its wizard here, so it
    // must not be used before.
    void Start()
    {
        env.Start();
        wrapper.Wizard = &env.wizard;
    }
    TDiscBurner& Burner() { return *env.burner; }
    // The names of the component's folder at Path, mapped to their source files.
    QMap<QString, QString> Folder(const QString& Path)
    {
        QMap<QString, QString> names;
        // An unknown path gives an empty map, just as an empty folder does. Names are compared
        // exactly, so two that differ in case stay two entries.
        const pDirEntry dir = Burner().CDFiles.FindDirByPath(Path);
        for (pFileEntry e = dir ? dir->Files : nullptr; e; e = e->NextFile)
            names.insert(e->LongName, e->IsFolder() ? QStringLiteral("<dir>") : e->Path);
        return names;
    }

    // The order of these members matters: the wrapper points into env, so it is declared after it
    // and destroyed before it. The settings come first and outlast both.
    OwnSettings settings;
    WizardOnDrives env;
    TPreBurner wrapper;
};

TEST_F(PreBurnerOnDrive, SpeedListHoldsWhatTheDriveAcceptsFastestFirst)
{
    const DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    vdrive::DriveConfig config = vdrive::DriveConfig::Writer();
    config.dvdWriteSpeeds = {2770, 5540, 11080, 16620, 22160};
    config.bdWriteSpeeds = {4496, 8991, 65534};
    const vdrive::VirtualDrive drive = env.AddDrive("writer0", config);
    ASSERT_TRUE(drive.InsertBlank(vdrive::MediumKind::DvdPlusR));
    Start();

    // With true, equal answers are merged, which leaves the five speeds of the drive.
    EXPECT_EQ(wrapper.GetWriteSpeedList(true), QStringList({"16x (22,160 KB/s)", "12x (16,620 KB/s)",
                                                            "8x (11,080 KB/s)", "4x (5,540 KB/s)", "2x (2,770 KB/s)"}));
    // Each requested multiple gets its entry: 16x down to 1x.
    const QStringList all = wrapper.GetWriteSpeedList(false);
    ASSERT_EQ(all.size(), 16);
    // Requests for 12x to 15x are all met with 16,620 KB/s, as 15 * 1385 = 20,775 still falls
    // short of 22,160. That makes four equal entries.
    EXPECT_EQ(all.count("12x (16,620 KB/s)"), 4);
    // Even the 1x request, 1,385 KB/s, is answered with the slowest speed the drive has.
    EXPECT_EQ(all.last(), "2x (2,770 KB/s)");

    ASSERT_TRUE(drive.InsertBlank(vdrive::MediumKind::BdRe));
    // Blu-ray 15x is asked for as the fastest a speed command can carry, not as a wrapped crawl.
    EXPECT_EQ(wrapper.GetWriteSpeedList(true).value(0), "15x (65,534 KB/s)");
}

TEST_F(PreBurnerOnDrive, ChosenDriveIsRememberedUnderItsDisplayName)
{
    env.AddDrive("writer0");
    env.AddDrive("writer1");
    Start();
    wrapper.SelectDeviceAndRemember(1);
    const QString name = wrapper.GetDeviceDisplayName(1);
    EXPECT_TRUE(name.startsWith("Drive virtual:writer1: ")) << name.toStdString();
    TRegistry registry;
    ASSERT_TRUE(OpenAppRegistryKey(&registry));
    // What is stored is the display name, not the index, so the entry still tells which drive was
    // meant if the drives are numbered differently.
    EXPECT_EQ(registry.ReadString("LastActiveDevice"), name);
    EXPECT_EQ(wrapper.GetDeviceRootPath(1), "virtual:writer1");
}

TEST_F(PreBurnerOnDrive, FilesGoOverUnderTheirDiscNamesWithPathsUnchanged)
{
    env.AddDrive("writer0");
    Start();
    TempFolder src;
    const QString plain = src.Write("a.txt", "a");
    const QString accented = src.Write(QStringLiteral("é 日/Résumé 日本.txt"), "b");
    const QString renamed = src.Write("source.bin", "c");
    const QString a59(59, 'a');
    // This name and the next differ just after their 59th letter, so both are cut to the same 64
    // characters and the second needs a number.
    const QString longA = src.Write(a59 + "1-long-tail.mpeg", "d");
    const QString longB = src.Write(a59 + "2-long-tail.mpeg", "e");
    const QString upper = src.Write("upper/Case.txt", "f");
    const QString lower = src.Write("lower/case.txt", "g");
    QFile::link(plain, src.File("link.txt"));

    // Starts the burn. Names handed over from here on are kept apart from each other.
    wrapper.PrepareBurnCompilation(false, "Label", QString());
    // An assertion, because a file is put into this folder below and a missing folder is not
    // created on the way.
    ASSERT_TRUE(wrapper.AddDirToBurner("\\", QStringLiteral("Папка")));
    EXPECT_TRUE(wrapper.AddFileToBurner("\\", plain, "a.txt"));
    EXPECT_TRUE(wrapper.AddFileToBurner("\\", accented, QStringLiteral("Résumé 日本.txt")));
    EXPECT_TRUE(wrapper.AddFileToBurner(QStringLiteral("\\Папка\\"), renamed, QStringLiteral("Отчёт.bin")));
    EXPECT_TRUE(wrapper.AddFileToBurner("\\", longA, a59 + "1-long-tail.mpeg"));
    EXPECT_TRUE(wrapper.AddFileToBurner("\\", longB, a59 + "2-long-tail.mpeg"));
    EXPECT_TRUE(wrapper.AddFileToBurner("\\", upper, "Case.txt"));
    EXPECT_TRUE(wrapper.AddFileToBurner("\\", lower, "case.txt"));

    const QMap<QString, QString> root = Folder("\\");
    EXPECT_EQ(root.value("a.txt"), plain);
    EXPECT_EQ(root.value(QStringLiteral("Résumé 日本.txt")), accented);
    // Two names that meet once cut, or that differ only in case, are both kept.
    EXPECT_EQ(root.value(a59 + ".mpeg"), longA);
    // The first file keeps the cut name; the second gives up four more letters to make room for "
    // (2)".
    EXPECT_EQ(root.value(QString(55, 'a') + " (2).mpeg"), longB);
    EXPECT_EQ(root.value("Case.txt"), upper);
    EXPECT_EQ(root.value("case.txt"), lower);
    EXPECT_EQ(Folder(QStringLiteral("\\Папка\\")).value(QStringLiteral("Отчёт.bin")), renamed);
    EXPECT_EQ(Burner().SkippedNames().size(), 0u);

    // A folder that meets one of this burn is kept apart too.
    ASSERT_TRUE(wrapper.AddDirToBurner("\\", QStringLiteral("папка")));
    EXPECT_EQ(Folder("\\").value(QStringLiteral("папка")), "<dir>");
    // The exact name is taken by the folder added first, so this one is numbered, whereas the name
    // that differed in case went in as it was.
    ASSERT_TRUE(wrapper.AddDirToBurner("\\", QStringLiteral("Папка")));
    EXPECT_EQ(Folder("\\").value(QStringLiteral("Папка (2)")), "<dir>");

    // What the component refuses is reported, not dropped silently.
    EXPECT_FALSE(wrapper.AddFileToBurner("\\", src.File("missing.txt"), "missing.txt"));
    // A symbolic link is refused although the file it leads to was accepted above.
    EXPECT_FALSE(wrapper.AddFileToBurner("\\", src.File("link.txt"), "link.txt"));
    EXPECT_FALSE(wrapper.AddFileToBurner(QStringLiteral("\\Нет\\"), plain, "a.txt"));
    EXPECT_FALSE(wrapper.AddDirToBurner(QStringLiteral("\\Нет\\"), "x"));
}

// The counterpart to the numbering above: names are kept apart among the files the wrapper handed
// over in this burn, but a file that stands in the tree from elsewhere gives way to the new one.
TEST_F(PreBurnerOnDrive, ANameNotHandedOverInThisBurnIsReplaced)
{
    env.AddDrive("writer0");
    Start();
    TempFolder src;
    const QString older = src.Write("old/x.txt", "old");
    const QString newer = src.Write("new/x.txt", "new");
    wrapper.PrepareBurnCompilation(false, "Label", QString());
    // As the old session's files stand in the tree: not handed over by the wrapper.
    ASSERT_TRUE(Burner().InsertFileW("\\", older));
    ASSERT_TRUE(wrapper.AddFileToBurner("\\", newer, "x.txt"));
    const QMap<QString, QString> root = Folder("\\");
    // One entry, so the newer file did not become "x (2).txt" beside the older.
    EXPECT_EQ(root.size(), 1);
    EXPECT_EQ(root.first(), newer);
}

TEST_F(PreBurnerOnDrive, AnAppendThatCannotReadTheOldSessionStops)
{
    const vdrive::VirtualDrive drive = env.AddDrive("writer0");
    ASSERT_TRUE(drive.InsertBlank(vdrive::MediumKind::CdR));
    Start();
    // Type 2 makes the preparation import the old session, so it has to be set before the call.
    wrapper.ProjectType = 2;
    try {
        wrapper.PrepareBurnCompilation(false, "Label", QString());
        FAIL() << "a blank disc has no session to append to";
    } catch (const Exception& e) {
        // Caught as the base class, so the exact kind is checked by its class name.
        EXPECT_EQ(e.ClassName(), "EImportSession");
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Не удалось прочитать файлы, уже записанные на диск: ")));
        // The opening text alone has 52 characters, so a longer message shows that a reason
        // follows it.
        EXPECT_GT(e.Message().size(), 55);
    }
}

TEST_F(PreBurnerOnDrive, AutorunProgramGoesInOnlyWhenItIsAFile)
{
    env.AddDrive("writer0");
    Start();
    TempFolder src;
    wrapper.ProjectType = 1;
    wrapper.AutorunInfPath = src.Write("Autorun.inf", "[autorun]");
    const QString program = src.Write("setup.exe", "MZ");
    // A path on the disc, a folder and an empty text: each is passed over without an error. The
    // root stays empty, so the preparation does not put Autorun.inf in by itself either.
    for (const QString& box : {QStringLiteral("\\Папка\\setup.exe"), src.Path(), QString()}) {
        wrapper.PrepareBurnCompilation(false, "Label", box);
        EXPECT_TRUE(Folder("\\").isEmpty()) << box.toStdString();
    }
    // Prepares again on the same wrapper, now with a real file, which lands in the root under its
    // own name.
    wrapper.PrepareBurnCompilation(true, "Label", program);
    EXPECT_EQ(Folder("\\").value("setup.exe"), program);
    EXPECT_TRUE(Burner().FinalizeDisc());
    EXPECT_TRUE(Burner().ReplaceFile());
    EXPECT_EQ(Burner().VolumeIDW(), "Label");
    // The autorun files written later replace the entry, not sit beside it.
    const QString again = src.Write("new/setup.exe", "MZ2");
    // The program put in by the preparation does not count as handed over in this burn. If it did,
    // this file would become "setup (2).exe" and the old entry would stay.
    EXPECT_TRUE(wrapper.AddFileToBurner("\\", again, "setup.exe"));
    EXPECT_EQ(Folder("\\").value("setup.exe"), again);
}

TEST_F(PreBurnerOnDrive, RipTasksStartWithoutTheEngine)
{
    env.AddDrive("writer0");
    Start();
    wrapper.PrepareBurnCompilation(false, "Label", QString());
    // The mode is read when the run starts, so it can be switched after the preparation.
    env.wizard.BurnMode = bumRip;
    EXPECT_TRUE(wrapper.RunBurner());
    env.wizard.BurnMode = bumBurnISO;
    env.wizard.ISOFileName = env.tmp.File("missing.iso");
    // Burning an image does need its file, and a missing one makes the run report failure instead
    // of starting.
    EXPECT_FALSE(wrapper.RunBurner());
}

} // namespace
