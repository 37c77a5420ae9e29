/*
 * Puts one object in front of the engine: it holds the compilation tables, the drive and the state
 * of the run, and many methods just forward to the engine's free functions with these. Long
 * operations run on threads of their own and report their end as a message to the hidden window,
 * or straight to the handler when there is no owner and so no window. Burning, erasing, verifying
 * and the duplicate search exclude one another through Busy, because they share the tables, the
 * abort flag and the error number. Progress getters read shared fields, so they can be polled
 * during a run.
 */
#include "engine/dbeDiscBurner.h"

#include "engine/EngineMessages.h"
#include "engine/IsoLayout.h"
#include "foundation/AnsiCodePage.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

using EngineMessages::TEngineMessage;

// The hidden window: it lives on the thread that made the component and hands
// every engine message to the component's window procedure there.
class TDiscBurner::TWindow final : public QObject {
public:
    explicit TWindow(TDiscBurner& Owner) : FOwner(Owner) {}

    bool event(QEvent* e) override
    {
        const TEngineMessage* message = EngineMessages::Received(e);
        // Anything but an engine message, such as a timer or deferred-delete event, must still
        // reach QObject.
        if (!message)
            return QObject::event(e);
        FOwner.WindowProc(*message);
        return true;
    }

private:
    TDiscBurner& FOwner;
};

TDiscBurner::TDiscBurner(QObject* AOwner) : QObject(AOwner)
{
    Device.BurnProof = true;
    Device.TestWrite = false;
    Device.FinalizeDisc = false;
    CDFiles.ReplaceFile = false;
    SetCacheSize(32);
    CDFiles.JolietFS = true;
    CDFiles.UDFBridge = false;
    if (AOwner) {
        FWindow = std::make_unique<TWindow>(*this);
        Device.hWNDFE = FWindow.get();
    }
    FRun.Window = FWindow.get();
    FRun.Sender = this;
    Device.CloseFH = true;
}

TDiscBurner::~TDiscBurner()
{
    // A run that goes on is stopped and its threads joined before the tables
    // and the window they use go away.
    FRun.ShuttingDown = true;
    // Asked first, since AbortOperation marks the component as aborted even when nothing runs.
    if (Busy())
        AbortOperation();
    FRun.StopAndJoin();
    // Their destructors stop the runs and wait for them.
    FErase.reset();
    FVerify.reset();
    FSmartRefs.reset();
    // The workers were given the device and the tables, so both are released after them.
    CloseDevice(Device);
    CDFiles.ClearAll();
}

QObject* TDiscBurner::Window() const
{
    return FWindow.get();
}

void TDiscBurner::WindowProc(const TEngineMessage& Message)
{
    // The handler is copied first: it may assign another one to the property.
    switch (Message.Msg) {
    case EngineMessages::WM_SMARTREFS_DONE:
        // Set before the handler runs: Busy then no longer counts this worker, though its thread
        // may still be ending, and the handler can start the next operation.
        FSmartRefsReported = true;
        if (const TSmartRefGenDoneEvent handler = OnGenerateSmartReferencesDone)
            handler(this, Message.WParam != 0, int(Message.LParam));
        break;
    case EngineMessages::WM_WRITE_DONE:
        if (const TWriteDoneEvent handler = OnWriteDone)
            handler(this, 0, Message.LParam != 0);
        break;
    case EngineMessages::WM_ERASE_DONE:
        FEraseReported = true;
        if (const TEraseDoneEvent handler = OnEraseDone)
            handler(this, 0, Message.LParam != 0);
        break;
    case EngineMessages::WM_VERIFY_DONE:
        // WParam FFFFFFFFh is the final report, file id -1.
        if (qint32(Message.WParam) == -1)
            FVerifyReported = true;
        if (const TVerifyDoneEvent handler = OnVerifyDone)
            handler(this, 0, int(qint32(Message.WParam)), Message.LParam != 0);
        break;
    default:
        break;
    }
}

// ---- properties ------------------------------------------------------------------

void TDiscBurner::SetCacheSize(quint32 Value)
{
    // Value is in MiB. It is widened before the shift, as 5000 MiB would overflow 32 bits; that is
    // then cut to 655360000 bytes, and 0 is raised to 2 MiB.
    const quint64 bytes = quint64(Value) << 20;
    CDFiles.CacheSize = quint32(std::clamp<quint64>(bytes, kMinCacheSize, kMaxCacheSize));
}

// For options that change the layout: a real change makes the prepared layout stale, so the image
// has to be laid out again, while setting the same value keeps it.
void TDiscBurner::SetLayoutSwitch(bool& Switch, bool Value)
{
    if (Switch == Value)
        return;
    Switch = Value;
    CDFiles.Prepared = false;
}

QByteArray TDiscBurner::Version() const
{
    return QByteArrayLiteral("1.25 (20121203)");
}

void TDiscBurner::SetBootImage(const QByteArray& Value)
{
    SetBootImageW(AnsiToUnicode(Value));
}

// A name that is empty, unreadable or of a size not listed below is ignored without an error, and
// the boot image set before stays.
void TDiscBurner::SetBootImageW(const QString& Value)
{
    if (Value.isEmpty())
        return;
    const QFileInfo info(Value);
    if (!info.isFile() || !info.isReadable())
        return;
    switch (info.size()) {
    case 2048:
    case 1228800:
    case 1474560:
    case 2949120:
        CDFiles.SetBootImageFileW(Value);
        break;
    default:
        break;
    }
}

quint16 TDiscBurner::DeviceMaxReadSpeed()
{
    return ::DeviceMaxReadSpeed(Device);
}

quint16 TDiscBurner::DeviceMaxWriteSpeed()
{
    return ::DeviceMaxWriteSpeed(Device);
}

quint16 TDiscBurner::ReadSpeed()
{
    return ::ReadSpeed(Device);
}

quint16 TDiscBurner::WriteSpeed()
{
    return ::WriteSpeed(Device);
}

quint16 TDiscBurner::MaxWriteSpeed()
{
    return ::MaxWriteSpeed(Device);
}

quint32 TDiscBurner::DeviceBufferPosition() const
{
    // The two fields are loaded one after the other and may change in between, so the difference
    // is signed and anything below zero becomes 0. Size 2000 and position 500 give 1500.
    const qint64 used = qint64(LoadShared(Device.DeviceBufferSize)) - qint64(LoadShared(Device.DeviceBufferPosition));
    return used > 0 ? quint32(used) : 0;
}

quint32 TDiscBurner::FreeBlocksOnDisc()
{
    return ::FreeBlocksOnDisc(Device);
}

quint32 TDiscBurner::TotalBlocksOnDisc()
{
    return ::TotalBlocksOnDisc(Device);
}

// Counts packets, not bytes held: 512 queued packets give 33554432, and a queued run counts as if
// its data were in memory. The ring's limit of 10000 packets keeps the product within 32 bits.
quint32 TDiscBurner::CachePosition() const
{
    return quint32(FRun.Ring.PacketCount()) * kPacketBytes;
}

// Reading an error clears it. An engine error is returned first and leaves a hardware error in
// place for the next call, so a caller that wants both asks twice.
quint32 TDiscBurner::ErrorNumber()
{
    const quint32 engine = LoadShared(CDFiles.ErrorNumber);
    if (engine != 0) {
        StoreShared(CDFiles.ErrorNumber, eeNone);
        return engine;
    }
    // Held over both the read and the clearing, so a request that takes the same lock cannot set
    // an error in between that would be lost.
    auto lock = LockRequests(Device);
    const quint32 hardware = Device.DeviceError;
    Device.DeviceError = 0;
    return hardware;
}

// Takes the number through ErrorNumber and so clears it: a second call, or ErrorStringW after this
// one, describes the next pending error or none.
QByteArray TDiscBurner::ErrorString()
{
    const quint32 n = ErrorNumber();
    const QByteArray file = UnicodeToAnsi(CDFiles.FileName);
    QByteArray text;
    switch (n) {
    case eeNone:
        text = "Unknown/No Error!";
        break;
    case eeDataNotPrepared:
        text = "Data not prepared ";
        break;
    case eeOpeningFile:
        text = file.isEmpty() ? QByteArray("Error opening file") : "Error opening file \\" + file + "\\";
        break;
    case eeCreatingFile:
        text = file.isEmpty() ? QByteArray("Error creating file") : "Error creating file \\" + file + "\\";
        break;
    case eeAborted:
        text = "Aborted by user";
        break;
    default:
        text = "Hardware Error " + QByteArray::number(n);
        break;
    }
    Device.ErrStr = text.left(256);
    return Device.ErrStr;
}

QString TDiscBurner::ErrorStringW()
{
    const quint32 n = ErrorNumber();
    const QString& file = CDFiles.FileName;
    QString text;
    switch (n) {
    case eeNone:
        text = QStringLiteral("Unknown/No Error!");
        break;
    case eeDataNotPrepared:
        text = QStringLiteral("Data not prepared");
        break;
    case eeOpeningFile:
        text = QStringLiteral("Error opening file \\'") + file + QStringLiteral("\\'");
        break;
    case eeCreatingFile:
        text = file.isEmpty() ? QStringLiteral("Error creating file")
                              : QStringLiteral("Error creating file \\'") + file + QStringLiteral("\\'");
        break;
    case eeAborted:
        text = QStringLiteral("Aborted by user");
        break;
    default:
        text = QStringLiteral("Hardware Error \\'") + QString::number(n);
        break;
    }
    Device.ErrStrW = text.left(258);
    return Device.ErrStrW;
}

quint16 TDiscBurner::ComponentStatus() const
{
    return LoadShared(CDFiles.ComponentStatus);
}

quint32 TDiscBurner::ImageSize() const
{
    return CDFiles.TotalImageSize;
}

quint32 TDiscBurner::BlocksWritten() const
{
    return LoadShared(CDFiles.BlocksWritten);
}

// ---- drives ------------------------------------------------------------------------

bool TDiscBurner::InitializeASPI(bool NoInternalASPI, const QString& ASPIDLLPath, const QString& Reserved1)
{
    return ::InitializeASPI(Device, NoInternalASPI, ASPIDLLPath, Reserved1);
}

// ---- compilation ------------------------------------------------------------------

void TDiscBurner::ClearAll()
{
    // The owners clear the tables right after an abort, while the run's
    // threads may still be under way: the run is stopped and its readers gone
    // before the entries they read are freed.
    if (FRun.IsActive()) {
        AbortOperation();
        FRun.StopReadingTheTree();
    }
    StopWorkersReadingTheTree();
    CDFiles.ClearAll();
    // A failed import stops blocking Burn and BuildISOImageW once the tables it worked on have
    // been cleared.
    FImportFailed = false;
    FImportError = 0;
    FImportPlace.clear();
}

pDirEntry TDiscBurner::CreateDir(const QByteArray& DestPath, const QByteArray& DirName)
{
    // Copied before each insertion, so a handler assigned since the last call takes effect; the
    // other Create and Insert methods do the same.
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.CreateDir(DestPath, DirName);
}

pDirEntry TDiscBurner::CreateDirW(const QString& DestPath, const QString& DirName)
{
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.CreateDirW(DestPath, DirName);
}

pFileEntry TDiscBurner::InsertFile(const QByteArray& DestPath, const QByteArray& FileName)
{
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertFile(DestPath, FileName);
}

pFileEntry TDiscBurner::InsertFileW(const QString& DestPath, const QString& FileName)
{
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertFileW(DestPath, FileName);
}

pFileEntry TDiscBurner::InsertFileWithName(const QByteArray& DestPath, const QByteArray& FileName,
                                           const QByteArray& LongNameOnDisc, const QByteArray& ShortNameOnDisc)
{
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertFileWithName(DestPath, FileName, LongNameOnDisc, ShortNameOnDisc);
}

pFileEntry TDiscBurner::InsertFileWithNameW(const QString& DestPath, const QString& FileName,
                                            const QString& LongNameOnDisc, const QString& ShortNameOnDisc)
{
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertFileWithNameW(DestPath, FileName, LongNameOnDisc, ShortNameOnDisc);
}

pFileEntry TDiscBurner::InsertMemoryFile(const QByteArray& DestPath, const WIN32_FIND_DATAA& FindFileData,
                                         const TGetDataEvent& OnGetData)
{
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertMemoryFile(DestPath, FindFileData, OnGetData);
}

pFileEntry TDiscBurner::InsertMemoryFileW(const QString& DestPath, const WIN32_FIND_DATAW& FindFileData,
                                          const TGetDataEvent& OnGetData)
{
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertMemoryFileW(DestPath, FindFileData, OnGetData);
}

pDirEntry TDiscBurner::InsertDir(const QByteArray& DestPath, const QByteArray& DirPath, const QByteArray& FileSpecs,
                                 bool Recursive, bool SavePath)
{
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertDir(DestPath, DirPath, FileSpecs, Recursive, SavePath);
}

pDirEntry TDiscBurner::InsertDirW(const QString& DestPath, const QString& DirPath, const QString& FileSpecs,
                                  bool Recursive, bool SavePath)
{
    CDFiles.cbAddFileEvent = OnAddFile;
    return CDFiles.InsertDirW(DestPath, DirPath, FileSpecs, Recursive, SavePath);
}

qint64 TDiscBurner::FindFile(const QByteArray& Directory, const QByteArray& FileToFind) const
{
    return CDFiles.FindFile(Directory, FileToFind);
}

// FileId is an index into CDFiles.Files. The getters below rely on this check and answer an id out
// of range with an empty text, false or -1.
pFileEntry TDiscBurner::FileAt(int FileId) const
{
    if (FileId < 0 || FileId >= CDFiles.FileCounter())
        return nullptr;
    return CDFiles.Files[size_t(FileId)];
}

QString TDiscBurner::SourcePath(int FileId) const
{
    const pFileEntry e = FileAt(FileId);
    return e ? e->Path : QString();
}

QString TDiscBurner::DestinationPath(int FileId) const
{
    return SourcePath(FileId);
}

QString TDiscBurner::FileName(int FileId) const
{
    const pFileEntry e = FileAt(FileId);
    return e ? e->LongName : QString();
}

QByteArray TDiscBurner::ShortFileName(int FileId) const
{
    const pFileEntry e = FileAt(FileId);
    // The name may fill the whole array without a terminating zero, so the length is bounded by
    // the array's size.
    return e ? QByteArray(e->ShortName, int(strnlen(e->ShortName, sizeof e->ShortName))) : QByteArray();
}

qint64 TDiscBurner::FileSize(int FileId) const
{
    const pFileEntry e = FileAt(FileId);
    return e ? e->FileSize : -1;
}

bool TDiscBurner::IsDirectory(int FileId) const
{
    const pFileEntry e = FileAt(FileId);
    return e && e->DirRecord;
}

// Address counts 2048-byte blocks from the first data sector, so the result is a byte offset from
// there. It is widened before the product: block 3000000 gives 6144000000.
qint64 TDiscBurner::FileAddress(int FileId) const
{
    const pFileEntry e = FileAt(FileId);
    return e ? qint64(e->Address) * 2048 : -1;
}

QString TDiscBurner::DirName(int DirId) const
{
    if (DirId < 0 || DirId >= CDFiles.DirCounter())
        return {};
    return CDFiles.Dirs[size_t(DirId)]->LongName;
}

int TDiscBurner::ReadingFile() const
{
    return LoadShared(CDFiles.ReadingFile);
}

int TDiscBurner::WritingFile() const
{
    return LoadShared(CDFiles.WritingFile);
}

// ---- layout, burning and images ----------------------------------------------------------

quint32 TDiscBurner::Prepare()
{
    return LayoutImage(CDFiles);
}

void TDiscBurner::StartRun()
{
    FRun.cbWriteDone = OnWriteDone;
}

// Burn and BuildISOImageW refuse once an import has failed, until ClearAll. The stored error and
// place are put back each time, since reading ErrorNumber clears the shared one.
bool TDiscBurner::RefuseAfterFailedImport()
{
    if (!FImportFailed)
        return false;
    StoreShared(CDFiles.ErrorNumber, FImportError);
    CDFiles.FileName = FImportPlace;
    // The owner waits for the end of the run it asked for.
    if (const TWriteDoneEvent handler = OnWriteDone) {
        // Takes the same way as the end of a real run: WM_WRITE_DONE with LParam 1 reaches
        // OnWriteDone as failed.
        if (FWindow)
            EngineMessages::PostEngineMessage(FWindow.get(), EngineMessages::WM_WRITE_DONE, 0, 1);
        else
            handler(this, 0, true);
    }
    return true;
}

bool TDiscBurner::Burn()
{
    if (Busy())
        return false;
    if (RefuseAfterFailedImport())
        return false;
    if (!FRun.IsActive())
        StartRun();
    return ::Burn(CDFiles, Device, FRun);
}

bool TDiscBurner::BurnISOImage(const QByteArray& FileName)
{
    return BurnISOImageW(AnsiToUnicode(FileName));
}

// An earlier failed import does not matter here, as the data come from the image file and not from
// the tree.
bool TDiscBurner::BurnISOImageW(const QString& FileName)
{
    if (Busy())
        return false;
    if (!FRun.IsActive())
        StartRun();
    return ::BurnISOImageW(CDFiles, Device, FRun, FileName);
}

bool TDiscBurner::BuildISOImage(const QByteArray& FileName)
{
    return BuildISOImageW(AnsiToUnicode(FileName));
}

bool TDiscBurner::BuildISOImageW(const QString& FileName)
{
    if (Busy())
        return false;
    if (RefuseAfterFailedImport())
        return false;
    if (!FRun.IsActive())
        StartRun();
    return ::BuildISOImageW(CDFiles, FRun, FileName);
}

int TDiscBurner::ImportSession(uint8_t SessionNo, const QByteArray& DestPath)
{
    return ImportSessionW(SessionNo, AnsiToUnicode(DestPath));
}

// Returns 0 on failure. While busy it returns 0 as well, but nothing was attempted then, so no
// failure is remembered.
int TDiscBurner::ImportSessionW(uint8_t SessionNo, const QString& DestPath)
{
    if (Busy())
        return 0;
    CDFiles.cbAddFileEvent = OnAddFile;
    const int session = ::ImportSessionW(CDFiles, Device, SessionNo, DestPath);
    if (session == 0) {
        FImportFailed = true;
        // Copied now, because the next call of ErrorNumber clears the shared field, while a later
        // Burn must still report it.
        FImportError = LoadShared(CDFiles.ErrorNumber);
        FImportPlace = CDFiles.FileName;
    }
    return session;
}

// Shares the failure record with session imports, so an image that could not be mounted blocks
// Burn and BuildISOImageW as well. A success does not lift an earlier failure.
bool TDiscBurner::MountISOImage(const QByteArray& ISOFileName)
{
    if (Busy())
        return false;
    CDFiles.cbAddFileEvent = OnAddFile;
    const bool ok = ::MountISOImage(CDFiles, AnsiToUnicode(ISOFileName));
    if (!ok) {
        FImportFailed = true;
        FImportError = LoadShared(CDFiles.ErrorNumber);
        FImportPlace = CDFiles.FileName;
    }
    return ok;
}

// ---- erase, verify, duplicates ------------------------------------------------------

namespace {

// A worker counts as running until its end is reported or its thread has finished, whichever comes
// first. Inside its own final done handler it therefore no longer counts.
template <class TThread> bool Running(const std::unique_ptr<TThread>& Thread, const std::atomic<bool>& Reported)
{
    return Thread && !Reported && !Thread->Finished();
}

} // namespace

bool TDiscBurner::Busy() const
{
    return FRun.IsActive() || Running(FErase, FEraseReported) || Running(FVerify, FVerifyReported) ||
           Running(FSmartRefs, FSmartRefsReported);
}

// The abort is raised just for a running worker, so that clearing the tables after a finished one
// leaves no abort error behind. The resets then wait for a thread that has reported but not yet
// ended.
void TDiscBurner::StopWorkersReadingTheTree()
{
    if (Running(FVerify, FVerifyReported) || Running(FSmartRefs, FSmartRefsReported))
        AbortOperation();
    FVerify.reset();
    FSmartRefs.reset();
}

// True means that the erase was started; its outcome comes through OnEraseDone.
bool TDiscBurner::EraseDisc(bool Quick)
{
    if (Busy())
        return false;
    // Waits for the thread of the previous erase, which may have reported but not yet ended. The
    // flag is cleared before the start, since a short run may report before EraseStart returns.
    FErase.reset();
    FEraseReported = false;
    // Without a window the run calls the handler on its thread; the end is noted first.
    TEraseDoneEvent handler = OnEraseDone;
    if (!FWindow && handler)
        handler = [this, handler](QObject* Sender, uint8_t DeviceId, bool Failed) {
            FEraseReported = true;
            handler(Sender, DeviceId, Failed);
        };
    FErase = EraseStart(CDFiles, Device, Quick, handler);
    return true;
}

bool TDiscBurner::VerifyDisc(bool StopOnMismatch, bool FireVerifyEventOnAllFiles)
{
    if (Busy())
        return false;
    FVerify.reset();
    FVerifyReported = false;
    TVerifyDoneEvent handler = OnVerifyDone;
    if (!FWindow && handler)
        handler = [this, handler](QObject* Sender, uint8_t DeviceId, int FileId, bool Failed) {
            // Reports for single files carry their id; the final one, with -1, ends the busy
            // state.
            if (FileId == -1)
                FVerifyReported = true;
            handler(Sender, DeviceId, FileId, Failed);
        };
    FVerify = VerifyStart(CDFiles, Device, StopOnMismatch, handler, FireVerifyEventOnAllFiles);
    return true;
}

bool TDiscBurner::GenerateSmartReferences()
{
    if (Busy())
        return false;
    FSmartRefs.reset();
    FSmartRefsReported = false;
    TSmartRefGenDoneEvent handler = OnGenerateSmartReferencesDone;
    // With a window, WindowProc sets the flag and reads the handler when the message arrives.
    // Without one, this copy of the handler serves the whole search, whatever is assigned
    // meanwhile.
    if (!FWindow && handler)
        handler = [this, handler](QObject* Sender, bool Failed, int CanSaveBytes) {
            FSmartRefsReported = true;
            handler(Sender, Failed, CanSaveBytes);
        };
    FSmartRefs = SmartReferencesStart(CDFiles, FWindow.get(), handler);
    return true;
}

// ---- progress and run control ----------------------------------------------------------

quint32 TDiscBurner::VerifyProgress() const
{
    return LoadShared(CDFiles.VerifyProgress);
}

quint32 TDiscBurner::VerifySize() const
{
    return LoadShared(CDFiles.VerifySize);
}

quint32 TDiscBurner::SmartReferencesProgress() const
{
    return LoadShared(CDFiles.SmartReferencesProgress);
}

quint32 TDiscBurner::SmartReferencesSize() const
{
    return LoadShared(CDFiles.SmartReferencesSize);
}

// Asks for the end and returns without waiting. The shared flag is for code that polls it, and
// stopping the ring wakes a producer or writer blocked there. The flags go first, so whoever wakes
// finds the reason set.
void TDiscBurner::AbortOperation()
{
    StoreShared(CDFiles.ErrorNumber, eeAborted);
    StoreShared(CDFiles.ComponentStatus, csAborted);
    StoreShared(CDFiles.Aborted, true);
    FRun.Ring.Stop();
}

// Returns the value stored by the call before and replaces it with a new one for the next. The
// RingSpeed result is divided by 1024 and rounded up, so 1500000 becomes 1465, and the cap of
// 65535 keeps it within 16 bits.
quint16 TDiscBurner::BMWriteSpeed()
{
    const quint16 previous = Device.bmWriteSpeed;
    Device.bmWriteSpeed = quint16(std::min<double>(65535, std::ceil(RingSpeed(Device) / 1024.0)));
    return previous;
}

quint16 TDiscBurner::BMReadSpeed()
{
    const quint16 previous = Device.bmReadSpeed;
    Device.bmReadSpeed = quint16(std::min<double>(65535, std::ceil(RingSpeed(Device) / 1024.0)));
    return previous;
}
