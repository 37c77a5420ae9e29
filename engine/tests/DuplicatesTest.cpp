// Duplicate-file detection over compilations of source and memory files:
// which files end up sharing one extent, what the run reports, and what an
// abort leaves.

#include "engine/IsoLayout.h"
#include "engine/dbeSmartReferences.h"
#include "engine/tests/ImageTestSupport.h"
#include "engine/tests/WorkerTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>

using namespace workertest;
using testing_support::PatternBytes;

namespace {

// A compilation with real source files and a window that collects the run's report. A test adds
// its files, calls Run and then looks at the entries. The temporary folder is declared first and
// so outlives the compilation whose entries name files in it.
struct DuplicatesRig {
    testing_support::TempFolder tmp;
    TCDFiles files;
    MessageWindow window;

    DuplicatesRig() { imagetest::ResetTree(files); }

    // Inserts into the root folder. The order of calls matters to the tests, since the first
    // readable file of an identical group becomes the one the others refer to. The check is an
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    pFileEntry Add(const QString& name, const QByteArray& bytes)
    {
        const pFileEntry e = files.InsertFileW(QStringLiteral("\\"), tmp.Write(QStringLiteral("src/") + name, bytes));
        EXPECT_TRUE(e && !::IsSkipped(e)) << name.toStdString();
        return e;
    }

    // Adds a file whose bytes come from a callback. The content is captured by value, so the
    // callback stays usable after this call returns. onRead runs after each buffer is filled,
    // which lets a test step in during a read.
    pFileEntry AddMemory(const QString& name, const QByteArray& bytes, std::function<void()> onRead = {})
    {
        WIN32_FIND_DATAW fd;
        fd.cFileName = name;
        fd.nFileSizeLow = quint32(bytes.size());
        const pFileEntry e = files.InsertMemoryFileW(
            QStringLiteral("\\"), fd, [bytes, onRead](QObject*, pFileEntry, qint64 at, void* buffer, quint32& size) {
                // The buffer is cleared first because the last read may reach past the content.
                // With 100000 bytes, a read of 2048 at 98304 copies 1696 and leaves 352 zeros. The
                // offset must not lie beyond the content, as the remaining count is cast to an
                // unsigned size.
                std::memset(buffer, 0, size);
                std::memcpy(buffer, bytes.constData() + at, size_t(std::min<qint64>(size, bytes.size() - at)));
                if (onRead)
                    onRead();
            });
        EXPECT_TRUE(e && !::IsSkipped(e)) << name.toStdString();
        return e;
    }

    // Runs a detection to its end; returns (ErrorNumber, bytes saved) of its one report.
    std::pair<qint64, qint64> Run()
    {
        // A rig may run more than once, and each run must be judged by its own single report.
        window.got.clear();
        auto run = SmartReferencesStart(files, &window, [](QObject*, bool, int) {});
        window.WaitFor(*run);
        EXPECT_EQ(window.got.size(), 1u);
        // The EXPECT above does not stop the function, so this keeps got[0] from being read when
        // it may not exist. The pair of -1 equals no expected result.
        if (window.got.size() != 1)
            return {-1, -1};
        EXPECT_EQ(window.got[0].msg, EngineMessages::WM_SMARTREFS_DONE);
        EXPECT_EQ(files.ComponentStatus, csIdle);
        // This holds for an aborted run too: progress ends at the full size and the status returns
        // to idle.
        EXPECT_EQ(files.SmartReferencesProgress, files.SmartReferencesSize);
        return {window.got[0].w, window.got[0].l};
    }
};

using Result = std::pair<qint64, qint64>;

} // namespace

TEST(Duplicates, IdenticalFilesShareOneExtentAndDifferentOnesOfEqualSizeDoNot)
{
    DuplicatesRig rig;
    const QByteArray content = PatternBytes(10000, 1);
    const pFileEntry first = rig.Add(QStringLiteral("first.bin"), content);
    const pFileEntry other = rig.Add(QStringLiteral("other.bin"), PatternBytes(10000, 2));
    const pFileEntry copy = rig.Add(QStringLiteral("copy.bin"), content);

    // Savings count whole sectors: 10000 bytes need 5 sectors, as 4 hold only 8192, so one copy
    // saves 5 * 2048 = 10240.
    EXPECT_EQ(rig.Run(), Result(0, 10240));
    EXPECT_EQ(copy->ReferenceEntry, first);
    // A linked entry gives up its source path, as its data now comes from the entry it refers to.
    EXPECT_TRUE(copy->Path.isEmpty());
    EXPECT_EQ(other->ReferenceEntry, nullptr);
    EXPECT_EQ(first->ReferenceEntry, nullptr);
    // The work is measured in sectors: three files of 5 each.
    EXPECT_EQ(rig.files.SmartReferencesSize, 15u);
    EXPECT_EQ(rig.files.NoOfFiles, 3);

    // The layout gives the copy the first one's extent and stores the bytes once.
    ASSERT_GT(LayoutImage(rig.files), 0u);
    EXPECT_EQ(copy->Address, first->Address);
    EXPECT_NE(other->Address, first->Address);
    // Only first and other are stored, 5 sectors each.
    EXPECT_EQ(rig.files.FilesSize, 10u);

    // A second run keeps the link and finds nothing more to save.
    EXPECT_EQ(rig.Run(), Result(0, 0));
    EXPECT_EQ(copy->ReferenceEntry, first);
}

TEST(Duplicates, ThreeIdenticalFilesReferToTheFirst)
{
    DuplicatesRig rig;
    const QByteArray content = PatternBytes(70000, 3);
    // Comes first in the compilation but matches nothing, so the shared entry is the first of its
    // group and not simply the first file.
    rig.Add(QStringLiteral("small.bin"), PatternBytes(10, 4));
    const pFileEntry a = rig.Add(QStringLiteral("a.bin"), content);
    const pFileEntry b = rig.Add(QStringLiteral("b.bin"), content);
    const pFileEntry c = rig.Add(QStringLiteral("c.bin"), content);
    // 70000 bytes need 35 sectors, as 34 hold 69632, and two copies are saved. Both refer straight
    // to the first file, so links do not form a chain.
    EXPECT_EQ(rig.Run(), Result(0, 2 * 35 * 2048));
    EXPECT_EQ(b->ReferenceEntry, a);
    EXPECT_EQ(c->ReferenceEntry, a);
}

TEST(Duplicates, EqualDigestsOfDifferentBytesAreNotLinked)
{
    // Digests kept from before the files changed claim they are equal.
    DuplicatesRig rig;
    const pFileEntry a = rig.Add(QStringLiteral("a.bin"), PatternBytes(5000, 1));
    const pFileEntry b = rig.Add(QStringLiteral("b.bin"), PatternBytes(5000, 2));
    // Size and digest now agree, so only a comparison of the bytes themselves can keep the two
    // apart.
    a->Hash = b->Hash = QByteArrayLiteral("0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(rig.Run(), Result(0, 0));
    EXPECT_EQ(b->ReferenceEntry, nullptr);
    EXPECT_FALSE(b->Path.isEmpty());
}

TEST(Duplicates, FilesOfDifferentSizesAreNotEvenRead)
{
    DuplicatesRig rig;
    const QByteArray content = PatternBytes(3000, 1);
    const pFileEntry a = rig.Add(QStringLiteral("a.bin"), content);
    // 3001 bytes fill 2 sectors just as 3000 do, so files must be grouped by exact size and not by
    // sectors.
    const pFileEntry b = rig.Add(QStringLiteral("b.bin"), content + "x");
    ASSERT_TRUE(QFile::remove(a->Path)); // no read is tried
    EXPECT_EQ(rig.Run(), Result(0, 0));
    EXPECT_TRUE(a->Hash.isEmpty() && b->Hash.isEmpty());
    EXPECT_EQ(b->ReferenceEntry, nullptr);
}

TEST(Duplicates, EmptyFilesFoldersAndUnreadableSourcesAreLeftAlone)
{
    DuplicatesRig rig;
    ASSERT_TRUE(rig.files.CreateDirW(QStringLiteral("\\"), QStringLiteral("Folder")));
    const pFileEntry empty1 = rig.Add(QStringLiteral("empty1"), {});
    const pFileEntry empty2 = rig.Add(QStringLiteral("empty2"), {});
    const QByteArray content = PatternBytes(4000, 5);
    const pFileEntry gone = rig.Add(QStringLiteral("gone.bin"), content);
    const pFileEntry kept = rig.Add(QStringLiteral("kept.bin"), content);
    const pFileEntry also = rig.Add(QStringLiteral("also.bin"), content);
    ASSERT_TRUE(QFile::remove(gone->Path));

    // Listing candidates does not open the sources: the deleted file is still among them, while
    // the folder and both empty files are left out.
    const auto candidates = SmartReferenceCandidates(rig.files);
    EXPECT_EQ(candidates, (std::vector<pFileEntry>{gone, kept, also}));
    // The unreadable file is passed over without failing the run, and the next one takes its place
    // as the target. Only one copy of 2 sectors is saved.
    EXPECT_EQ(rig.Run(), Result(0, 2048 * 2));
    EXPECT_EQ(empty2->ReferenceEntry, nullptr);
    EXPECT_EQ(empty1->ReferenceEntry, nullptr);
    EXPECT_EQ(gone->ReferenceEntry, nullptr);
    EXPECT_EQ(kept->ReferenceEntry, nullptr);
    EXPECT_EQ(also->ReferenceEntry, kept);
}

TEST(Duplicates, MemoryFilesAreReadThroughTheirDataSource)
{
    DuplicatesRig rig;
    const QByteArray content = PatternBytes(100000, 6);
    const pFileEntry source = rig.Add(QStringLiteral("source.bin"), content);
    const pFileEntry same = rig.AddMemory(QStringLiteral("same.bin"), content);
    QByteArray changed = content;
    // Only the last byte differs, so the comparison has to reach the end of the partly filled last
    // sector.
    changed[99999] = char(changed[99999] ^ 1);
    const pFileEntry differs = rig.AddMemory(QStringLiteral("differs.bin"), changed);
    // 100000 bytes need 49 sectors, as 48 hold 98304. A memory file can be linked to a file on
    // disk.
    EXPECT_EQ(rig.Run(), Result(0, 49 * 2048));
    EXPECT_EQ(same->ReferenceEntry, source);
    EXPECT_EQ(differs->ReferenceEntry, nullptr);
}

TEST(Duplicates, AnAbortKeepsTheLinksSoFarAndReportsFailure)
{
    DuplicatesRig rig;
    const QByteArray small = PatternBytes(1000, 1);
    const pFileEntry a = rig.Add(QStringLiteral("a.bin"), small);
    const pFileEntry b = rig.Add(QStringLiteral("b.bin"), small);
    // The data source of the larger pair asks for the abort while it is read.
    const QByteArray large = PatternBytes(200000, 2);
    TCDFiles& files = rig.files;
    const pFileEntry c = rig.AddMemory(QStringLiteral("c.bin"), large, [&files] { StoreShared(files.Aborted, true); });
    const pFileEntry d = rig.Add(QStringLiteral("d.bin"), large);

    // The small pair was linked before the abort, saving one sector, and that link stays. The 4 is
    // the error number of an abort.
    EXPECT_EQ(rig.Run(), Result(4, 2048));
    EXPECT_EQ(b->ReferenceEntry, a);
    EXPECT_EQ(d->ReferenceEntry, nullptr);
    EXPECT_TRUE(c->Hash.isEmpty()) << "an unfinished digest is not kept";
    EXPECT_EQ(rig.files.ErrorNumber, eeAborted);
}

TEST(Duplicates, WithoutAWindowTheCallbackIsCalledOnTheRunsThread)
{
    DuplicatesRig rig;
    // Both leftovers must be reset by the start of the run. Otherwise it would stop at once or
    // report a failure that is not its own.
    rig.files.Aborted = true; // left over from an earlier run
    rig.files.ErrorNumber = 2;
    // One byte more than a sector, so each file takes 2 sectors and the copy saves 4096 bytes.
    const QByteArray content = PatternBytes(2049, 1);
    rig.Add(QStringLiteral("a.bin"), content);
    rig.Add(QStringLiteral("b.bin"), content);
    struct Call {
        QObject* sender;
        bool failed;
        int bytes;
        bool onMain;
    };
    std::vector<Call> calls;
    auto run = SmartReferencesStart(rig.files, nullptr, [&](QObject* sender, bool failed, int bytes) {
        calls.push_back({sender, failed, bytes, QThread::currentThread() == QCoreApplication::instance()->thread()});
    });
    // The callback fills the vector on the run's thread without a lock, so it may be read only
    // after the join.
    run->Join();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].sender, run.get());
    EXPECT_FALSE(calls[0].failed);
    EXPECT_EQ(calls[0].bytes, 4096);
    EXPECT_FALSE(calls[0].onMain);
    EXPECT_EQ(run->SavedBytes(), 4096);
}
