// The verify run against discs written in the virtual writer: one report per
// file and a final one, mismatches and read errors of exactly the file they
// touch, sources that went missing, and the digests md5sum gives.

#include "engine/IsoLayout.h"
#include "engine/dbeVerify.h"
#include "engine/tests/DriveFixture.h"
#include "engine/tests/ImageTestSupport.h"
#include "engine/tests/WorkerTestSupport.h"
#include "platform/MmcOpcodes.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace drivetest;
using namespace workertest;
using testing_support::PatternBytes;
using vdrive::Fault;
using vdrive::MediumKind;

namespace {

// Stands where a file report has an index into files.Files; those start at 0, so -1 cannot be
// mistaken for a file.
constexpr qint64 kFinal = -1;

// Source files, a tree of them burned as one session on a CD-R, and a drive
// record whose window collects the run's messages.
struct VerifyRig {
    testing_support::TempFolder tmp;
    // Declared before v, because members are built in declaration order and the constructor takes
    // v from drives.
    VirtualDrives drives;
    vdrive::VirtualDrive v;
    std::unique_ptr<TSCSIDevice> device;
    TCDFiles files;
    MessageWindow window;

    VerifyRig() : v(drives.Add(QStringLiteral("v"))) { imagetest::ResetTree(files); }

    // Writes the source below src/ in the temporary folder and puts it into the tree. The check is
    // an EXPECT because gtest's ASSERT macros need a function that returns void.
    pFileEntry Add(const QString& name, const QByteArray& bytes, const QString& folder = QStringLiteral("\\"))
    {
        const pFileEntry e = files.InsertFileW(folder, tmp.Write(QStringLiteral("src/") + name, bytes));
        EXPECT_TRUE(e && !::IsSkipped(e)) << name.toStdString();
        return e;
    }

    // Lays the tree out for the next session of the disc and writes it there.
    void Burn(bool firstSessionOfJunk = false)
    {
        // Sources have to be added before this point. An ASSERT that fails in here leaves only
        // Burn, not the test that called it.
        v.InsertBlank(MediumKind::CdR);
        if (firstSessionOfJunk) {
            ASSERT_EQ(v.AppendSession(PatternBytes(500 * 2048, 99), false), std::nullopt);
        }
        // Read after the optional first session, so that the layout and Lba() both use the address
        // at which the image really lands.
        files.FirstWritableSector = v.LoadMedium()->NextTrackStart();
        const QByteArray image = imagetest::BuildImage(files, tmp.File(QStringLiteral("image.iso")));
        ASSERT_FALSE(image.isEmpty());
        ASSERT_EQ(v.AppendSession(image, false), std::nullopt);
        device = Selected();
        // Sends the reports of later runs to the window; tests that want the callback set this
        // back to null.
        device->hWNDFE = &window;
    }

    // The first block of a file on the disc.
    quint32 Lba(pFileEntry e) const { return e->Address + files.FirstDataSector + files.FirstWritableSector; }

    // Rewrites one block of the burned file with one byte altered, leaving the source alone.
    // Offset 199999 is block 97 of the file, byte 1343 in it.
    void ChangeByteOnDisc(pFileEntry e, qint64 offset)
    {
        const auto m = v.LoadMedium();
        const quint32 lba = Lba(e) + quint32(offset / 2048);
        QByteArray block(2048, '\0');
        ASSERT_TRUE(v.ReadBlocks(*m, lba, reinterpret_cast<uint8_t*>(block.data()), 1));
        // XOR with a value other than zero changes the byte whatever it was, so the mismatch does
        // not depend on the pattern.
        block[int(offset % 2048)] = char(block[int(offset % 2048)] ^ 0x5A);
        ASSERT_TRUE(v.WriteBlocks(*m, lba, reinterpret_cast<const uint8_t*>(block.constData()), 1));
    }

    // Runs one whole verification. The callback does nothing because the reports are taken from
    // the window, and WaitFor has delivered the posted ones before this returns.
    std::unique_ptr<TVerifyDiscThread> Verify()
    {
        auto run = VerifyStart(
            files, *device, false, [](QObject*, uint8_t, int, bool) {}, false);
        window.WaitFor(*run);
        return run;
    }

    // (file id, failed) of every report, in order.
    std::vector<std::pair<qint64, bool>> Reports() const
    {
        std::vector<std::pair<qint64, bool>> out;
        for (const auto& m : window.got) {
            // A message of another kind fails the test here instead of passing for a report.
            EXPECT_EQ(m.msg, EngineMessages::WM_VERIFY_DONE);
            out.push_back({m.w, m.l != 0});
        }
        return out;
    }

    // The id a report carries for this entry. An entry that is not in the tree gives the list's
    // size, which matches no report.
    int IndexOf(pFileEntry e) const
    {
        return int(std::find(files.Files.begin(), files.Files.end(), e) - files.Files.begin());
    }
};

using Reports = std::vector<std::pair<qint64, bool>>;

} // namespace

TEST(Verify, AnEmptyAndAFullFileMatchWithOneReportEachAndAFinalOne)
{
    VerifyRig rig;
    rig.Add(QStringLiteral("empty.dat"), {});
    rig.Add(QStringLiteral("data.bin"), PatternBytes(100000, 1));
    rig.Burn();
    rig.Verify();
    EXPECT_EQ(rig.Reports(), (Reports{{0, false}, {1, false}, {kFinal, false}}));
    // 100000 bytes fill 48 blocks of 2048 and part of a 49th; the empty file adds none.
    EXPECT_EQ(rig.files.VerifyProgress, 49u);
    EXPECT_EQ(rig.files.ComponentStatus, csIdle);
    EXPECT_EQ(rig.files.NoOfFiles, 2);
    // An empty file gets "-" as its digest, which keeps it apart from a source that could not be
    // read, whose Hash stays empty.
    EXPECT_EQ(rig.files.Files[0]->Hash, QByteArray("-"));
}

TEST(Verify, SourceDigestsAreThoseOfMd5sumInUpperCase)
{
    VerifyRig rig;
    // A single byte, one full block, exactly 64 KiB, one byte more, and three times 64 KiB with a
    // short rest: sizes on and just past the borders where a digest built in pieces could go
    // wrong.
    const qint64 sizes[] = {1, 2048, 65536, 65537, 3 * 65536 + 100};
    std::vector<pFileEntry> entries;
    for (qint64 size : sizes)
        entries.push_back(rig.Add(QStringLiteral("f%1").arg(size), PatternBytes(size, quint32(size))));
    rig.Burn();
    rig.Verify();
    // One report per file and the final one; this has to hold before back() is used.
    ASSERT_EQ(rig.Reports().size(), std::size(sizes) + 1);
    EXPECT_EQ(rig.Reports().back(), std::make_pair(kFinal, false));
    for (pFileEntry e : entries) {
        const auto r = imagetest::RunTool(QStringLiteral("md5sum"), {e->Path});
        ASSERT_EQ(r.exitCode, 0);
        // md5sum prints 32 hexadecimal digits in lower case and then the file name, so only the
        // first 32 characters are compared, in upper case.
        EXPECT_EQ(e->Hash, r.out.left(32).toUpper()) << e->Path.toStdString();
    }
}

TEST(Verify, AChangedByteOrAReadErrorFailsExactlyThatFile)
{
    const struct {
        const char* name;
        bool readError; // otherwise one byte differs
        qint64 offset;  // into the middle file
    } cases[] = {
        {"first byte changed", false, 0},
        {"last byte changed", false, 200000 - 1},
        {"read error in the second chunk", true, 65536},
    };
    for (const auto& c : cases) {
        // A new rig for every case, so that a changed block or a fault does not reach the next
        // one.
        VerifyRig rig;
        rig.Add(QStringLiteral("a.bin"), PatternBytes(5000, 1));
        // Has a neighbour on both sides, which shows that the failure spreads neither backwards
        // nor forwards.
        const pFileEntry middle = rig.Add(QStringLiteral("b.bin"), PatternBytes(200000, 2));
        rig.Add(QStringLiteral("c.bin"), PatternBytes(70000, 3));
        rig.Burn();
        if (c.readError) {
            Fault f;
            f.opcode = MmcOp::Read10;
            f.sense = vdrive::Sense::UnrecoveredReadError;
            f.times = -1;
            // Limits the fault to a single block: offset 65536 is block 32 of the middle file.
            f.from = f.to = rig.Lba(middle) + quint32(c.offset / 2048);
            rig.v.AddFault(f);
        } else {
            rig.ChangeByteOnDisc(middle, c.offset);
        }
        rig.Verify();
        // The file after the failed one is still compared and matches; the final report is marked
        // failed because one file was.
        EXPECT_EQ(rig.Reports(), (Reports{{0, false}, {1, true}, {2, false}, {kFinal, true}})) << c.name;
        // Every block is counted, also those a read error kept from being read.
        EXPECT_EQ(rig.files.VerifyProgress, 3u + 98u + 35u) << c.name;
    }
}

TEST(Verify, ReadsTheExtentAtTheSessionsOwnAddress)
{
    VerifyRig rig;
    rig.Add(QStringLiteral("a.bin"), PatternBytes(10000, 7));
    // The junk session comes first and pushes the image away from the start of the disc.
    rig.Burn(true);
    // With a start of 0, an address that left out the session's start would still be right and the
    // test would prove nothing.
    ASSERT_GT(rig.files.FirstWritableSector, 0u);
    rig.Verify();
    EXPECT_EQ(rig.Reports(), (Reports{{0, false}, {kFinal, false}}));
}

TEST(Verify, ASourceThatIsGoneFailsAndTheRunGoesOnToItsFinalReport)
{
    VerifyRig rig;
    const pFileEntry gone = rig.Add(QStringLiteral("gone.bin"), PatternBytes(10000, 1));
    rig.Add(QStringLiteral("kept.bin"), PatternBytes(10000, 2));
    rig.Burn();
    // Removed only after the burn, since building the image needs the source.
    ASSERT_TRUE(QFile::remove(gone->Path));
    rig.Verify();
    EXPECT_EQ(rig.Reports(), (Reports{{0, true}, {1, false}, {kFinal, true}}));
    EXPECT_TRUE(gone->Hash.isEmpty());
    // Each file takes 5 blocks, so the blocks of the missing one are counted as well.
    EXPECT_EQ(rig.files.VerifyProgress, 10u);
}

TEST(Verify, EntriesWithoutASourceOfTheirOwnGetNoReport)
{
    VerifyRig rig;
    ASSERT_TRUE(rig.files.CreateDirW(QStringLiteral("\\"), QStringLiteral("Folder")));
    const pFileEntry inFolder =
        rig.Add(QStringLiteral("in folder.bin"), PatternBytes(3000, 1), QStringLiteral("\\Folder"));
    const pFileEntry original = rig.Add(QStringLiteral("original.bin"), PatternBytes(3000, 2));
    // Same length and pattern seed as original.bin, so the two have equal contents.
    const pFileEntry copy = rig.Add(QStringLiteral("copy.bin"), PatternBytes(3000, 2));
    const pFileEntry old = rig.Add(QStringLiteral("old.bin"), PatternBytes(3000, 3));
    WIN32_FIND_DATAW fd;
    fd.cFileName = QStringLiteral("memory.txt");
    fd.nFileSizeLow = 100;
    // Its contents come from the callback, which fills the buffer it is given with "m"; there is
    // no file on disk to compare with.
    const pFileEntry memory = rig.files.InsertMemoryFileW(
        QStringLiteral("\\"), fd, [](QObject*, pFileEntry, qint64, void* b, quint32& n) { std::memset(b, 'm', n); });
    ASSERT_TRUE(memory && !::IsSkipped(memory));
    // A duplicate shares the extent of the entry it copies and has no source of its own.
    copy->ReferenceEntry = original;
    copy->Path.clear();
    rig.Burn();
    // Set after the burn, so that the image is still built with this entry as an ordinary file.
    old->Imported = true; // as if it came from an earlier session

    rig.Verify();
    // Ids are looked up with IndexOf because entries without a report may take places in
    // files.Files too.
    EXPECT_EQ(rig.Reports(),
              (Reports{{rig.IndexOf(inFolder), false}, {rig.IndexOf(original), false}, {kFinal, false}}));
}

TEST(Verify, AnAbortEndsTheRunWithTheFinalReport)
{
    VerifyRig rig;
    for (int i = 0; i < 3; ++i)
        rig.Add(QStringLiteral("f%1").arg(i), PatternBytes(10000, quint32(i)));
    rig.Burn();
    // Without a window the reports go to the callback, which can then abort from inside the run.
    rig.device->hWNDFE = nullptr;
    std::vector<std::pair<qint64, bool>> reports;
    TVerifyDiscThread* running = nullptr;
    // The callback runs on the verify thread: the abort comes after the first file.
    auto run = VerifyStart(
        rig.files, *rig.device, false,
        [&](QObject* sender, uint8_t, int id, bool failed) {
            reports.push_back({id, failed});
            // The thread is inside this call, so the abort is set before it can go on to the
            // second file.
            if (id == 0)
                static_cast<TVerifyDiscThread*>(sender)->Abort();
            running = static_cast<TVerifyDiscThread*>(sender);
        },
        false);
    // The verify thread fills reports without a lock; they may be read only after the join.
    run->Join();
    // The final report is not marked failed, as nothing differed; the abort shows in ErrorNumber
    // instead.
    EXPECT_EQ(reports, (Reports{{0, false}, {kFinal, false}}));
    EXPECT_EQ(running, run.get());
    EXPECT_EQ(rig.files.ErrorNumber, eeAborted);
    EXPECT_EQ(rig.files.ComponentStatus, csIdle);

    // An abort of an earlier run does not stop the next one.
    rig.files.Aborted = true;
    reports.clear();
    run = VerifyStart(
        rig.files, *rig.device, false,
        [&](QObject*, uint8_t, int id, bool failed) {
            reports.push_back({id, failed});
        },
        false);
    run->Join();
    // Three files and the final report: the run went through to its end.
    EXPECT_EQ(reports.size(), 4u);
}

TEST(Verify, WithoutAWindowTheCallbackGetsTheSelectedDrive)
{
    VerifyRig rig;
    rig.drives.Add(QStringLiteral("a")); // listed first: the disc is in the second drive
    rig.Add(QStringLiteral("a.bin"), PatternBytes(1000, 1));
    rig.Burn();
    // Index 1 is the second drive, the one with the disc; the callback is expected to get this
    // number as its device id.
    ASSERT_TRUE(SelectDevice(*rig.device, 1));
    rig.device->hWNDFE = nullptr;
    struct Call {
        QObject* sender;
        uint8_t deviceId;
        int fileId;
        bool onMain;
    };
    std::vector<Call> calls;
    auto run = VerifyStart(
        rig.files, *rig.device, true,
        [&](QObject* sender, uint8_t id, int fileId, bool) {
            // Notes whether the call came on the application's thread.
            calls.push_back({sender, id, fileId, QThread::currentThread() == QCoreApplication::instance()->thread()});
        },
        true);
    run->Join();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].sender, run.get());
    EXPECT_EQ(calls[0].deviceId, 1);
    EXPECT_EQ(calls[0].fileId, 0);
    EXPECT_EQ(calls[1].fileId, -1);
    // The callback runs on the worker, so what it touches must be fit for use from there.
    EXPECT_FALSE(calls[0].onMain);
    // The two flags passed as true to VerifyStart above are kept on the run object.
    EXPECT_TRUE(run->StopOnMismatch && run->FireVerifyEventOnAllFiles);

    // No callback: no report.
    run = VerifyStart(rig.files, *rig.device, false, {}, false);
    run->Join();
    // Lets anything posted arrive first, so that the empty window really means that no message was
    // sent.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rig.window.got.empty());
}
