#include "engine/dbeSmartReferences.h"

#include "engine/EngineMessages.h"
#include "engine/Sectors.h"
#include "engine/dbeHash.h"
#include "foundation/AppRegistry.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 kChunk = 65536;
constexpr qint64 kBlock = 2048;

using disc::SectorsOf;

// Reads an entry's bytes front to back: a source file to its end, a memory
// file through its data callback up to its size.
class TEntryReader {
public:
    explicit TEntryReader(pFileEntry Entry) : FEntry(Entry)
    {
        if (!Entry->Path.isEmpty()) {
            FFile.setFileName(Entry->Path);
            FOk = FFile.open(QIODevice::ReadOnly);
        } else {
            FOk = bool(Entry->mfcbFunction);
        }
    }

    bool Ok() const { return FOk; }

    // Fills Buffer with up to Max bytes, fewer only at the end; -1 when the
    // bytes cannot be read.
    qint64 Read(uint8_t* Buffer, qint64 Max)
    {
        if (!FOk)
            return -1;
        qint64 done = 0;
        while (done < Max) {
            const qint64 got = FFile.isOpen() ? FFile.read(reinterpret_cast<char*>(Buffer) + done, Max - done)
                                              : ReadMemory(Buffer + done, Max - done);
            if (got < 0) {
                FOk = false;
                return -1;
            }
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }

private:
    qint64 ReadMemory(uint8_t* Buffer, qint64 Max)
    {
        const qint64 left = FEntry->FileSize - FPosition;
        if (left <= 0)
            return 0;
        // The handler is asked for whole sectors, as the cache asks it.
        const qint64 wanted = std::min({Max, left, kChunk});
        quint32 size = quint32(std::min<qint64>(kChunk, qint64(SectorsOf(wanted)) * kBlock));
        FPiece.resize(size);
        try {
            FEntry->mfcbFunction(nullptr, FEntry, FPosition, FPiece.data(), size);
        } catch (...) {
            // The read counts as failed.
            LogSwallowed("TEntryReader.ReadMemory");
            return -1;
        }
        std::memcpy(Buffer, FPiece.data(), size_t(wanted));
        FPosition += wanted;
        return wanted;
    }

    pFileEntry FEntry;
    QFile FFile;
    bool FOk = false;
    qint64 FPosition = 0;
    std::vector<uint8_t> FPiece;
};

} // namespace

std::vector<pFileEntry> SmartReferenceCandidates(const TCDFiles& CDFiles)
{
    std::vector<pFileEntry> list;
    for (pFileEntry e : CDFiles.Files)
        if ((!e->Path.isEmpty() || e->mfcbFunction) && e->FileSize > 0 && !e->DirRecord)
            list.push_back(e);
    return list;
}

TSmartReferenceThread::TSmartReferenceThread(TCDFiles& CDFiles_, QObject* Window)
    : CDFiles(CDFiles_), FWindow(Window), tmpBuffer1(kChunk), FOther(kChunk)
{
    CDFiles.NoOfFiles = CDFiles.FileCounter();
}

TSmartReferenceThread::~TSmartReferenceThread()
{
    Abort();
    FThread.Join();
}

void TSmartReferenceThread::Start()
{
    FThread.Start([this] { Run(); }, TWorkerThread::TPriority::Low);
}

void TSmartReferenceThread::Abort()
{
    FAbort = true;
}

bool TSmartReferenceThread::AbortRequested() const
{
    return FAbort || LoadShared(CDFiles.Aborted);
}

void TSmartReferenceThread::AddProgress(quint32 Blocks)
{
    // This thread alone writes it; the owner only reads.
    StoreShared(CDFiles.SmartReferencesProgress, LoadShared(CDFiles.SmartReferencesProgress) + Blocks);
}

void TSmartReferenceThread::Stopped()
{
    StoreShared(CDFiles.ComponentStatus, csAborted);
    StoreShared(CDFiles.ErrorNumber, eeAborted);
}

void TSmartReferenceThread::Run()
{
    FSaved = 0;
    std::vector<pFileEntry> list = SmartReferenceCandidates(CDFiles);
    // Smallest first; equal sizes keep their table order, so the first of
    // identical files in the table is the one the others refer to.
    std::stable_sort(list.begin(), list.end(), [](pFileEntry a, pFileEntry b) { return a->FileSize < b->FileSize; });
    StoreShared(CDFiles.SmartReferencesProgress, 0);

    const size_t n = list.size();
    for (size_t j = 0; j < n; ++j) {
        const pFileEntry r = list[j];
        if (r->ReferenceEntry)
            continue;
        for (size_t k = j + 1; k < n; ++k) {
            const pFileEntry s = list[k];
            if (s->ReferenceEntry)
                continue;
            if (s->FileSize != r->FileSize) {
                if (k == j + 1)
                    AddProgress(SectorsOf(s->FileSize));
                break; // sorted: no later file has r's size
            }
            const bool rReady = HasDigest(r);
            const bool sReady = HasDigest(s);
            // Equal digests make equal bytes likely, not certain (a digest
            // kept from before a file changed, or a collision): the bytes
            // decide before two files share one extent.
            if (rReady && sReady && r->Hash == s->Hash && SameContent(r, s)) {
                FSaved += qint64(SectorsOf(s->FileSize)) * kBlock;
                s->ReferenceEntry = r;
                s->Path = QString(); // s has no source of its own any more
            }
            AddProgress(SectorsOf(s->FileSize));
            if (AbortRequested()) {
                Stopped();
                break;
            }
        }
        if (AbortRequested()) {
            Stopped();
            break;
        }
    }
    StoreShared(CDFiles.SmartReferencesProgress, LoadShared(CDFiles.SmartReferencesSize));
    StoreShared(CDFiles.ComponentStatus, csIdle);
    Report();
}

bool TSmartReferenceThread::HasDigest(pFileEntry Entry)
{
    if (!Entry->Hash.isEmpty())
        return true;
    if (FUnreadable.count(Entry))
        return false;
    return HashEntrySource(Entry);
}

bool TSmartReferenceThread::HashEntrySource(pFileEntry Entry)
{
    TEntryReader reader(Entry);
    TMD5Stream md5;
    for (;;) {
        const qint64 got = reader.Read(tmpBuffer1.data(), kChunk);
        if (got < 0) {
            FUnreadable.insert(Entry);
            return false;
        }
        if (got == 0)
            break;
        md5.Write(tmpBuffer1.data(), got);
        AddProgress(SectorsOf(got));
        if (got < kChunk)
            break;
        if (AbortRequested()) {
            // An unfinished digest is never kept, so the file is never linked on it.
            Stopped();
            return false;
        }
    }
    Entry->Hash = md5.DigestString();
    return true;
}

bool TSmartReferenceThread::SameContent(pFileEntry First, pFileEntry Second)
{
    TEntryReader a(First);
    TEntryReader b(Second);
    for (;;) {
        const qint64 gotA = a.Read(tmpBuffer1.data(), kChunk);
        const qint64 gotB = b.Read(FOther.data(), kChunk);
        if (gotA < 0 || gotB < 0 || gotA != gotB)
            return false;
        if (gotA == 0)
            return true;
        if (std::memcmp(tmpBuffer1.data(), FOther.data(), size_t(gotA)) != 0)
            return false;
        if (AbortRequested())
            return false;
    }
}

void TSmartReferenceThread::Report()
{
    if (!cbGenSmRefEvent)
        return;
    const quint32 error = LoadShared(CDFiles.ErrorNumber);
    if (FWindow)
        EngineMessages::PostEngineMessage(FWindow, EngineMessages::WM_SMARTREFS_DONE, error, FSaved);
    else
        cbGenSmRefEvent(this, error != 0, int(quint32(FSaved)));
}

std::unique_ptr<TSmartReferenceThread> SmartReferencesStart(TCDFiles& CDFiles, QObject* Window,
                                                            const TSmartRefGenDoneEvent& OnDone)
{
    StoreShared(CDFiles.ComponentStatus, csFindingDuplicates);
    // The run starts without an error and without the abort of an earlier
    // run; an abort from now on stops it.
    StoreShared(CDFiles.ErrorNumber, eeNone);
    StoreShared(CDFiles.Aborted, false);
    quint32 size = 0;
    for (pFileEntry e : SmartReferenceCandidates(CDFiles))
        size += SectorsOf(e->FileSize);
    CDFiles.SmartReferencesSize = size;
    auto thread = std::make_unique<TSmartReferenceThread>(CDFiles, Window);
    thread->cbGenSmRefEvent = OnDone;
    thread->Start();
    return thread;
}
