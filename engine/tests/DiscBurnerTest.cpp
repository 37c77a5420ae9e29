// The burner component's own behaviour: its hidden window and events, its
// properties, and its error texts.

#include "engine/EngineMessages.h"
#include "engine/dbeDiscBurner.h"
#include "engine/tests/ImageTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace EngineMessages;
using testing_support::PatternBytes;
using testing_support::TempFolder;

namespace {

// One raised event, flattened so that four handlers with different signatures can append to a
// single list that is then compared in order.
struct Raised {
    QString Event;
    QObject* Sender = nullptr;
    // No handler below stores -2: three store the device number, and smartrefs, which names no
    // device, stores -1.
    int DeviceId = -2;
    qint64 Value = 0; // FileId or CanSaveBytes
    bool Failed = false;
};

// The burner gets an owner and so has a window, through which posted messages come back as events.
// The handlers append to raised without a lock, which holds only while events are delivered on the
// thread that runs the test. The owner is declared before the burner, so it is built first and
// destroyed last.
class BurnerWindow : public ::testing::Test {
protected:
    BurnerWindow() : burner(&owner)
    {
        burner.OnEraseDone = [&](QObject* s, uint8_t d, bool f) { raised.push_back({"erase", s, d, 0, f}); };
        burner.OnWriteDone = [&](QObject* s, uint8_t d, bool f) { raised.push_back({"write", s, d, 0, f}); };
        burner.OnVerifyDone = [&](QObject* s, uint8_t d, int id, bool f) { raised.push_back({"verify", s, d, id, f}); };
        // The arguments come in another order than for verify: the failure flag first, then the
        // number.
        burner.OnGenerateSmartReferencesDone = [&](QObject* s, bool f, int bytes) {
            raised.push_back({"smartrefs", s, -1, bytes, f});
        };
    }

    QObject owner;
    TDiscBurner burner;
    std::vector<Raised> raised;
};

// A posted message with its two parameters, and the event, value and failure flag that must come
// out of it.
struct MessageCase {
    int Msg;
    qint64 WParam, LParam;
    const char* Event;
    qint64 Value;
    bool Failed;
};

TEST_F(BurnerWindow, EachEngineMessageRaisesItsEventOnTheMainThread)
{
    // For erase and write any nonzero LParam means failure, -1 included. Verify carries the file
    // id in WParam, where 0xFFFFFFFF must arrive as the int -1. Smartrefs has the roles turned
    // round: WParam is the error number and LParam the bytes, so 4 with 2048 is a failed run that
    // still saved 2048 bytes.
    const MessageCase cases[] = {
        {WM_ERASE_DONE, 0, 1, "erase", 0, true},
        {WM_ERASE_DONE, 0, 0, "erase", 0, false},
        {WM_ERASE_DONE, 0, -1, "erase", 0, true},
        {WM_WRITE_DONE, 0, 1, "write", 0, true},
        {WM_WRITE_DONE, 0, 0, "write", 0, false},
        {WM_VERIFY_DONE, 3, 0, "verify", 3, false},
        {WM_VERIFY_DONE, 0xFFFFFFFF, 1, "verify", -1, true},
        {WM_SMARTREFS_DONE, 0, 10240, "smartrefs", 10240, false},
        {WM_SMARTREFS_DONE, 4, 2048, "smartrefs", 2048, true},
    };
    ASSERT_NE(burner.Window(), nullptr);
    // All messages are posted before any wait, so comparing by index below also proves that their
    // order is kept.
    for (const MessageCase& c : cases)
        PostEngineMessage(burner.Window(), c.Msg, c.WParam, c.LParam);
    // This has to be an ASSERT, because the loop indexes raised up to the number of cases.
    ASSERT_TRUE(testing_support::WaitFor([&] { return raised.size() == std::size(cases); }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const MessageCase& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(raised[i].Event, QLatin1String(c.Event));
        EXPECT_EQ(raised[i].Sender, &burner);
        EXPECT_EQ(raised[i].Value, c.Value);
        EXPECT_EQ(raised[i].Failed, c.Failed);
        // The verify case with WParam 3 must still report device 0, which shows that the file id
        // does not leak into the device number.
        if (raised[i].Event != QLatin1String("smartrefs")) {
            EXPECT_EQ(raised[i].DeviceId, 0);
        }
    }
}

TEST_F(BurnerWindow, UnassignedEventsAreSkipped)
{
    burner.OnWriteDone = nullptr;
    PostEngineMessage(burner.Window(), WM_WRITE_DONE, 0, 1);
    // The erase serves as a marker. Messages are handled in order, so once it has arrived the
    // write before it has been passed over without stopping the delivery.
    PostEngineMessage(burner.Window(), WM_ERASE_DONE, 0, 0);
    ASSERT_TRUE(testing_support::WaitFor([&] { return raised.size() == 1; }));
    EXPECT_EQ(raised[0].Event, QLatin1String("erase"));
}

// With no owner there is no window to post to, so the handler runs on the writing thread and
// shares only atomics with the test.
TEST(DiscBurner, WithoutAnOwnerTheWriteThreadCallsTheHandlerItself)
{
    TempFolder tmp;
    TDiscBurner burner(nullptr);
    EXPECT_EQ(burner.Window(), nullptr);
    std::atomic<int> calls{0};
    // Starts as true so that the final check can pass only if the handler really stored false.
    std::atomic<bool> onMain{true};
    std::atomic<QObject*> sender{nullptr};
    burner.OnWriteDone = [&](QObject* s, uint8_t, bool failed) {
        EXPECT_FALSE(failed);
        sender = s;
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        // Counted last: once the waiting test sees 1, sender and onMain are already stored.
        ++calls;
    };
    // Clear, insert, prepare and build depend on one another in this order, so each step that can
    // fail is asserted before the next.
    burner.ClearAll();
    ASSERT_TRUE(burner.InsertFileW(QStringLiteral("\\"), tmp.Write(QStringLiteral("a.txt"), "abc")));
    ASSERT_GT(burner.Prepare(), 0u);
    ASSERT_TRUE(burner.BuildISOImageW(tmp.File(QStringLiteral("a.iso"))));
    ASSERT_TRUE(testing_support::WaitFor([&] { return calls.load() == 1; }));
    EXPECT_FALSE(onMain.load());
    EXPECT_NE(sender.load(), &burner);
    EXPECT_NE(sender.load(), nullptr) << "the write thread is the sender";
}

TEST(DiscBurner, CacheSizeIsKeptBetweenTwoMiBAndWhatTheRingHolds)
{
    // Pairs of the value set and the value read back, in MiB. 0 and 1 are raised to 2, 64 and 625
    // pass unchanged, and 626 and 4095 are lowered to 625.
    const std::pair<quint32, quint32> cases[] = {{0, 2}, {1, 2}, {2, 2}, {64, 64}, {625, 625}, {626, 625}, {4095, 625}};
    TDiscBurner burner;
    EXPECT_EQ(burner.CacheSize(), 32u);
    for (const auto& [set, read] : cases) {
        burner.SetCacheSize(set);
        EXPECT_EQ(burner.CacheSize(), read) << set;
        // The stored size divided by kPacketBytes is the number of ring packets, which must stay
        // within kMaxRingPackets even after a request for 4095.
        EXPECT_LE(burner.CDFiles.CacheSize / kPacketBytes, quint32(kMaxRingPackets));
    }
}

TEST(DiscBurner, ConstructorDefaults)
{
    TDiscBurner burner;
    EXPECT_TRUE(burner.BurnProof());
    EXPECT_FALSE(burner.TestWrite());
    EXPECT_FALSE(burner.FinalizeDisc());
    EXPECT_FALSE(burner.ReplaceFile());
    EXPECT_TRUE(burner.JolietFileSystem());
    EXPECT_FALSE(burner.UDFBridge());
    EXPECT_FALSE(burner.ISO9660v1999FS());
    EXPECT_EQ(burner.ComponentStatus(), csIdle);
    // Only parts of the version text are looked for, so the wording around them may change.
    EXPECT_TRUE(burner.Version().contains("1.25"));
    EXPECT_TRUE(burner.Version().contains("20121203"));
}

struct ErrorCase {
    quint32 Number;
    QString File;
    QByteArray Ansi;
    QString Wide;
};

TEST(DiscBurner, ErrorTextsForEachErrorNumber)
{
    // The texts are pinned character for character, and the two forms differ. Only the ANSI text
    // of error 1 ends in a space, and without a file name error 2 keeps its empty quotes only in
    // the wide form. The five Cyrillic letters become one byte each in ANSI. A number with no text
    // of its own, such as 3072, is shown as a hardware error.
    const ErrorCase cases[] = {
        {0, {}, "Unknown/No Error!", QStringLiteral("Unknown/No Error!")},
        {1, {}, "Data not prepared ", QStringLiteral("Data not prepared")},
        {2, QStringLiteral("/a/Отчёт.txt"), "Error opening file \\/a/\xCE\xF2\xF7\xB8\xF2.txt\\",
         QStringLiteral("Error opening file \\'/a/Отчёт.txt\\'")},
        {2, {}, "Error opening file", QStringLiteral("Error opening file \\'\\'")},
        {3, QStringLiteral("/x.iso"), "Error creating file \\/x.iso\\",
         QStringLiteral("Error creating file \\'/x.iso\\'")},
        {3, {}, "Error creating file", QStringLiteral("Error creating file")},
        {4, {}, "Aborted by user", QStringLiteral("Aborted by user")},
        {3072, {}, "Hardware Error 3072", QStringLiteral("Hardware Error \\'3072")},
    };
    TDiscBurner burner;
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.Number);
        burner.CDFiles.FileName = c.File;
        burner.CDFiles.ErrorNumber = c.Number;
        EXPECT_EQ(burner.ErrorString(), c.Ansi);
        // Reading the ANSI text has used up the number, so it is set again for the wide one.
        burner.CDFiles.ErrorNumber = c.Number;
        EXPECT_EQ(burner.ErrorStringW(), c.Wide);
        EXPECT_EQ(burner.ErrorNumber(), eeNone) << "reading consumed it";
    }
}

TEST(DiscBurner, WithoutAnEngineErrorTheDrivesLastErrorIsReadOnce)
{
    TDiscBurner burner;
    // 0x0408 is 4 * 256 + 8 = 1032, and the text shows it in decimal. The second read finds
    // nothing left and gives the text for no error.
    burner.Device.DeviceError = 0x0408;
    EXPECT_EQ(burner.ErrorString(), QByteArray("Hardware Error 1032"));
    EXPECT_EQ(burner.ErrorString(), QByteArray("Unknown/No Error!"));
}

TEST(DiscBurner, AbortWhileIdleLeavesStatus7AndError4UntilRead)
{
    TDiscBurner burner;
    // Nothing is running, yet the abort is recorded. The status stays csAborted, while the error
    // number is handed out once and then reads eeNone.
    burner.AbortOperation();
    EXPECT_EQ(burner.ComponentStatus(), csAborted);
    EXPECT_EQ(burner.ErrorNumber(), eeAborted);
    EXPECT_EQ(burner.ErrorNumber(), eeNone);
}

TEST(DiscBurner, FileAccessorsGiveEmptyValuesOutsideTheTable)
{
    TempFolder tmp;
    TDiscBurner burner;
    burner.ClearAll();
    ASSERT_TRUE(burner.CreateDirW(QStringLiteral("\\"), QStringLiteral("Папка")));
    const QString source = tmp.Write(QStringLiteral("readme"), "x");
    ASSERT_TRUE(burner.InsertFileW(QStringLiteral("\\Папка"), source));
    ASSERT_GT(burner.Prepare(), 0u);
    // The folder counts as a file entry too and takes index 0, which puts readme at index 1.
    EXPECT_EQ(burner.FileCount(), 2u);
    EXPECT_EQ(burner.DirCount(), 2u);
    EXPECT_TRUE(burner.IsDirectory(0));
    EXPECT_EQ(burner.FileName(1), QStringLiteral("readme"));
    // The short name keeps its dot even when there is no extension.
    EXPECT_EQ(burner.ShortFileName(1), QByteArray("readme."));
    EXPECT_EQ(burner.SourcePath(1), source);
    EXPECT_EQ(burner.DestinationPath(1), source);
    EXPECT_EQ(burner.FileSize(1), 1);
    // The address is in bytes, while the entry holds a sector number.
    EXPECT_EQ(burner.FileAddress(1), qint64(burner.CDFiles.Files[1]->Address) * 2048);
    EXPECT_EQ(burner.DirName(1), QStringLiteral("Папка"));
    // The table has entries 0 and 1, so -1 and 2 are the nearest indexes outside it on either
    // side.
    for (int bad : {-1, 2}) {
        EXPECT_EQ(burner.FileName(bad), QString());
        EXPECT_EQ(burner.ShortFileName(bad), QByteArray());
        EXPECT_EQ(burner.FileSize(bad), -1);
        EXPECT_EQ(burner.FileAddress(bad), -1);
        EXPECT_FALSE(burner.IsDirectory(bad));
    }
    EXPECT_EQ(burner.DirName(2), QString());
}

TEST(DiscBurner, BootImageTakesOnlyTheSizesOfBootImages)
{
    TempFolder tmp;
    TDiscBurner burner;
    burner.ClearAll();
    // 1474560 bytes is a 1.44 MB floppy, 2880 sectors of 512 bytes. It is set first so that the
    // two refusals below have a value to leave in place.
    const QByteArray floppy = QFile::encodeName(tmp.Write(QStringLiteral("floppy.img"), PatternBytes(1474560)));
    const QByteArray odd = QFile::encodeName(tmp.Write(QStringLiteral("odd.img"), PatternBytes(1000000)));
    burner.SetBootImage(floppy);
    EXPECT_EQ(burner.BootImage(), floppy);
    burner.SetBootImage(odd);
    EXPECT_EQ(burner.BootImage(), floppy) << "another size leaves the boot image";
    burner.SetBootImage(QByteArray());
    EXPECT_EQ(burner.BootImage(), floppy) << "the property cannot clear it";
}

} // namespace
