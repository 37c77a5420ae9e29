/*
 * Checks the settings store: values written with a type come back with it, missing or mistyped
 * ones raise, and keys stay apart. Most tests write through one TRegistry and look at the result
 * through the same or a second one. Sharing between programs is tested for real: RunOtherProgram
 * starts this executable again on the same settings folder, and the disabled test at the end plays
 * the other side.
 */
#include "platform/Registry.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

const QString kKey = QStringLiteral("\\Software\\Zel Software\\Velmora");
// Carries the parent's settings folder to the child, which makes it its own before opening the
// registry.
const char* kParentConfigVar = "VELMORA_REGISTRY_PARENT_CONFIG";

// Runs this test program again as "the other program" of the product, on this
// process's settings folder, and returns its exit code (0: its test passed).
int RunOtherProgram(const char* test)
{
    // The child inherits the whole environment plus one variable, and its output goes straight to
    // this process's, so a failure there can be read in the parent's log.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kParentConfigVar),
               QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=RegistryOtherProgram.") + QString::fromLatin1(test)});
    // A child that never started ends up here too, as does one still running after two minutes; -1
    // keeps both apart from a pass.
    if (!child.waitForFinished(120000))
        return -1;
    // The exit code means something only after a normal exit, so a crash also counts as -1.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

} // namespace

TEST(Registry, TypedValuesRoundTripAndAreStoredReadably)
{
    const QDateTime when(QDate(2015, 3, 5), QTime(9, 7, 0));
    {
        // The writer is gone before the reader below opens the key, so the values have to come
        // back from the store.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        reg.WriteString(QStringLiteral("DlgAdd_Path"), QStringLiteral("/home/u/Видео, мои"));
        reg.WriteInteger(QStringLiteral("FirstDVDQuality"), -1);
        reg.WriteBool(QStringLiteral("ReviewNoShow"), true);
        reg.WriteBool(QStringLiteral("CheckOff"), false);
        // Five thousand million does not fit in 32 bits, so a narrowed value would show.
        reg.WriteInt64(QStringLiteral("Big"), 5'000'000'000LL);
        reg.WriteDateTime(QStringLiteral("LastReviewDate"), when);
        reg.WriteDate(QStringLiteral("Day"), QDate(2024, 2, 29));
    }
    TRegistry reg;
    // The same key as kKey: slashes work like backslashes, and a leading or trailing separator
    // makes no difference.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software/Zel Software/Velmora/"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("DlgAdd_Path")), QStringLiteral("/home/u/Видео, мои"));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("FirstDVDQuality")), -1);
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("ReviewNoShow")));
    EXPECT_FALSE(reg.ReadBool(QStringLiteral("CheckOff")));
    EXPECT_EQ(reg.ReadInt64(QStringLiteral("Big")), 5'000'000'000LL);
    EXPECT_EQ(reg.ReadDateTime(QStringLiteral("LastReviewDate")), when);
    EXPECT_EQ(reg.ReadDate(QStringLiteral("Day")), QDate(2024, 2, 29));
    // The date part of a stored date-time reads as a date.
    EXPECT_EQ(reg.ReadDate(QStringLiteral("LastReviewDate")), QDate(2015, 3, 5));

    const QString ini = QString::fromUtf8(testing_support::ReadAll(TRegistry::StoreFileName()));
    EXPECT_TRUE(ini.contains(QStringLiteral("ReviewNoShow=1"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("CheckOff=0")));
    EXPECT_TRUE(ini.contains(QStringLiteral("LastReviewDate=2015-03-05T09:07:00")));
    EXPECT_TRUE(ini.contains(QStringLiteral("Day=2024-02-29")));
}

TEST(Registry, MissingOrMistypedValuesGiveAnEmptyTextOrRaise)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("abc"));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Nothing")));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Nothing")), QString());
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("Nothing")), ERegistryException);
    EXPECT_THROW(reg.ReadBool(QStringLiteral("Text")), ERegistryException);
    EXPECT_THROW(reg.ReadDateTime(QStringLiteral("Text")), ERegistryException);
    EXPECT_THROW(reg.ReadDate(QStringLiteral("Nothing")), ERegistryException);
    reg.WriteInt64(QStringLiteral("TooBig"), 1LL << 40);
    // 1 << 40 is beyond 32 bits; cut down to its low half it would read as 0, so an error is
    // wanted instead.
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("TooBig")), ERegistryException);

    EXPECT_TRUE(reg.DeleteValue(QStringLiteral("Text")));
    EXPECT_FALSE(reg.DeleteValue(QStringLiteral("Text")));
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("Text")));

    // With no key open, reading and writing both raise, even for a value that kKey does hold.
    TRegistry closed;
    EXPECT_THROW(closed.ReadInteger(QStringLiteral("TooBig")), ERegistryException);
    EXPECT_THROW(closed.WriteInteger(QStringLiteral("X"), 1), ERegistryException);
}

TEST(Registry, KeysAreSeparateAndOpenedWithoutCreationOnlyWhenPresent)
{
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software\\Nobody\\Here"), false));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software"), true));
    reg.WriteString(QStringLiteral("LastActiveDevice"), QStringLiteral("/dev/sr0"));
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString(QStringLiteral("LastActiveDevice"), QStringLiteral("/dev/sr1"));
    EXPECT_TRUE(reg.GetValueNames().contains(QStringLiteral("LastActiveDevice")));

    // Names count from the root, not from the key open at the time: kKey is open here, yet this
    // reaches the top-level key and its own value.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("LastActiveDevice")), QStringLiteral("/dev/sr0"));
    EXPECT_TRUE(reg.KeyExists(kKey));
    EXPECT_FALSE(reg.KeyExists(QStringLiteral("Software/Nobody")));
}

// Velmora and HLV share the store: what one writes the other reads, and
// neither loses the other's values when both keep writing.
TEST(Registry, SecondProgramReadsAndWritesTheSameValues)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteBool(QStringLiteral("BackDate"), true);
    reg.WriteDateTime(QStringLiteral("LastBackDate"), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)));

    ASSERT_EQ(RunOtherProgram("DISABLED_ReadsAndAnswers"), 0);

    // This process's open key writes on; the other program's value must survive.
    reg.WriteInteger(QStringLiteral("AfterChild"), 7);
    TRegistry fresh;
    ASSERT_TRUE(fresh.OpenKey(kKey, false));
    // Had the write above put back the file as this process last knew it, the child's value would
    // be gone.
    EXPECT_EQ(fresh.ReadDateTime(QStringLiteral("LastBackDateRequest")), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(fresh.ReadInteger(QStringLiteral("AfterChild")), 7);
    EXPECT_TRUE(fresh.ReadBool(QStringLiteral("BackDate")));
}

// Run only by the test above, in a second process.
TEST(RegistryOtherProgram, DISABLED_ReadsAndAnswers)
{
    const QByteArray config = qgetenv(kParentConfigVar);
    // Without the variable nobody started this as the second program, and the test stops before it
    // touches any settings.
    ASSERT_FALSE(config.isEmpty());
    // This has to come before the registry is opened, since Qt takes the settings folder from this
    // variable on Linux.
    qputenv("XDG_CONFIG_HOME", config);
    TRegistry reg;
    // Opened without creating: the key must already be there from the parent, so a wrong folder
    // fails at once.
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("BackDate")));
    EXPECT_EQ(reg.ReadDateTime(QStringLiteral("LastBackDate")), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)));
    reg.WriteDateTime(QStringLiteral("LastBackDateRequest"), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
}
