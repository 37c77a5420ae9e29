#include "engine/dbeVerify.h"

#include "engine/EngineMessages.h"
#include "engine/MmcCommands.h"
#include "engine/Sectors.h"
#include "engine/dbeHash.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr qint64 kChunk = 65536;

// The digest text of an empty file, and of an extent that could not be read.
const QByteArray kNoDigest = QByteArrayLiteral("-");

using disc::SectorsOf;

} // namespace

TVerifyDiscThread::TVerifyDiscThread(TCDFiles& CDFiles_, TSCSIDevice& Device_)
    : CDFiles(CDFiles_), Device(Device_), FWindow(Device_.hWNDFE), tmpBuffer1(kChunk)
{
    ResetSpeedRing(Device);
    CDFiles.NoOfFiles = CDFiles.FileCounter();
    StoreShared(CDFiles.VerifyProgress, 0);
}

TVerifyDiscThread::~TVerifyDiscThread()
{
    Abort();
    FThread.Join();
}

void TVerifyDiscThread::Start()
{
    FThread.Start([this] { Run(); }, TWorkerThread::TPriority::Low);
}

void TVerifyDiscThread::Abort()
{
    FAbort = true;
}

bool TVerifyDiscThread::AbortRequested() const
{
    return FAbort || LoadShared(CDFiles.Aborted);
}

void TVerifyDiscThread::AddProgress(quint32 Blocks)
{
    // This thread alone writes it; the owner only reads.
    StoreShared(CDFiles.VerifyProgress, LoadShared(CDFiles.VerifyProgress) + Blocks);
}

void TVerifyDiscThread::Stopped()
{
    StoreShared(CDFiles.ComponentStatus, csAborted);
    StoreShared(CDFiles.ErrorNumber, eeAborted);
}

void TVerifyDiscThread::Run()
{
    StoreShared(CDFiles.VerifyProgress, 0);
    bool anyFailed = false;
    try {
        for (int i = 0; i < CDFiles.FileCounter(); ++i) {
            const pFileEntry e = CDFiles.Files[size_t(i)];
            // Folders, memory files, files that share another's extent and
            // files of an earlier session have no source of their own here.
            if (!e->DirRecord && !e->Path.isEmpty() && !e->Imported) {
                const bool failed = !VerifyFile(e);
                anyFailed = anyFailed || failed;
                Report(i, failed);
            }
            if (AbortRequested()) {
                Stopped();
                break;
            }
        }
    } catch (...) {
        // Whatever went wrong, the owner still learns that the run is over.
        anyFailed = true;
    }
    StoreShared(CDFiles.ComponentStatus, csIdle);
    Report(-1, anyFailed);
}

bool TVerifyDiscThread::VerifyFile(pFileEntry Entry)
{
    if (Entry->FileSize == 0) {
        Entry->Hash = kNoDigest;
        return true;
    }
    if (Entry->Hash.isEmpty())
        Entry->Hash = HashSourceFile(Entry->Path);
    if (Entry->Hash.isEmpty()) {
        // A source that is gone or unreadable cannot be vouched for.
        AddProgress(SectorsOf(Entry->FileSize));
        return false;
    }
    const QByteArray disc = HashDiscExtent(Entry);
    // An extent cut short by an abort is not verified either.
    return !disc.isEmpty() && disc == Entry->Hash;
}

QByteArray TVerifyDiscThread::HashSourceFile(const QString& Path)
{
    QFile source(Path);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    TMD5Stream md5;
    char* buffer = reinterpret_cast<char*>(tmpBuffer1.data());
    // To the end of the file: a read that returns less than asked is not
    // the end yet.
    for (;;) {
        const qint64 got = source.read(buffer, kChunk);
        if (got < 0)
            return {};
        if (got == 0)
            break;
        md5.Write(buffer, got);
        if (AbortRequested()) {
            Stopped();
            return {};
        }
    }
    return md5.DigestString();
}

QByteArray TVerifyDiscThread::HashDiscExtent(pFileEntry Entry)
{
    quint32 lba = Entry->Address + CDFiles.FirstDataSector + CDFiles.FirstWritableSector;
    qint64 remaining = Entry->FileSize;
    TMD5Stream md5;
    while (remaining > 0) {
        const qint64 chunk = std::min(remaining, kChunk);
        const quint32 blocks = SectorsOf(chunk);
        if (!Read10(Device, lba, uint16_t(blocks), tmpBuffer1.data())) {
            AddProgress(SectorsOf(remaining));
            return kNoDigest;
        }
        lba += blocks;
        md5.Write(tmpBuffer1.data(), chunk);
        AddProgress(blocks);
        remaining -= chunk;
        if (remaining > 0 && AbortRequested()) {
            Stopped();
            return {};
        }
    }
    return md5.DigestString();
}

void TVerifyDiscThread::Report(int FileId, bool Failed)
{
    if (!cbVerifyDone)
        return;
    if (FWindow)
        EngineMessages::PostEngineMessage(FWindow, EngineMessages::WM_VERIFY_DONE, FileId, Failed ? 1 : 0);
    else
        cbVerifyDone(this, Device.SelectedDevice, FileId, Failed);
}

std::unique_ptr<TVerifyDiscThread> VerifyStart(TCDFiles& CDFiles, TSCSIDevice& Device, bool StopOnMismatch,
                                               const TVerifyDoneEvent& OnVerifyDone, bool FireVerifyEventOnAllFiles)
{
    StoreShared(CDFiles.ComponentStatus, csVerifying);
    // A new run is not stopped by the abort of an earlier one.
    StoreShared(CDFiles.Aborted, false);
    auto thread = std::make_unique<TVerifyDiscThread>(CDFiles, Device);
    thread->StopOnMismatch = StopOnMismatch;
    thread->FireVerifyEventOnAllFiles = FireVerifyEventOnAllFiles;
    thread->cbVerifyDone = OnVerifyDone;
    thread->Start();
    return thread;
}
