#include "engine/ImageSource.h"

#include "engine/IsoLayout.h"
#include "engine/Sectors.h"
#include "engine/UdfBridge.h"
#include "foundation/AnsiCodePage.h"
#include "platform/Exceptions.h"
#include "platform/FileReplace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kSector = 2048;

using disc::SectorsOf;

} // namespace

TSourceFile::~TSourceFile()
{
    ::close(Fd);
}

TRunCopy CopyFileRun(const TFileRun& Run, TFileReplacement& Target, std::vector<quint8>& Buffer, bool& KernelCopy)
{
    qint64 done = 0;
    while (done < Run.Bytes) {
        if (KernelCopy) {
            loff_t from = Run.Offset + done;
            const ssize_t n = ::copy_file_range(Run.File->Fd, &from, Target.Fd(), nullptr, size_t(Run.Bytes - done), 0);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                return TRunCopy::SourceFailed; // the file ended early
            // Files the system cannot copy between (another kind of file
            // system, a device, a pipe) go through the buffer from now on. Any
            // other error is met again there, where it is clear which side
            // failed.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
                KernelCopy = false;
        }
        const ssize_t got =
            ::pread(Run.File->Fd, Buffer.data(), size_t(std::min<qint64>(qint64(Buffer.size()), Run.Bytes - done)),
                    Run.Offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return TRunCopy::SourceFailed;
        if (!Target.Write(Buffer.data(), got))
            return TRunCopy::TargetFailed;
        done += got;
    }
    // Zeros to the end of the last sector.
    static const quint8 zeros[kSector] = {};
    const qint64 tail = qint64(Run.Sectors) * kSector - Run.Bytes;
    if (tail > 0 && !Target.Write(zeros, tail))
        return TRunCopy::TargetFailed;
    return TRunCopy::Copied;
}

TImageSource::TImageSource(TCDFiles& CDFiles) : F(CDFiles)
{
    if (!F.Prepared || F.IsoHeaderSize != qint64(HeaderSectors(F)) * kSector)
        throw Exception(QStringLiteral("Data not prepared"));
    FTotal = F.TotalImageSize;

    FSegments.push_back({0, HeaderSectors(F), Kind::Header, nullptr});
    if (!F.BootImage.isEmpty())
        FSegments.push_back({F.BootImageLocation, SectorsOf(F.BootImageSize), Kind::BootImage, nullptr});
    if (F.UDFBridge) {
        const UDFBridgeInformation& u = F.UDFBridgeInfo;
        FSegments.push_back(
            {u.RootDirectoryICB_LSAWRTSession, u.NumberOfBlocksRequiredForFileDirStructures, Kind::UDF, nullptr});
        FUDF = std::make_unique<TUDFGenerator>(F);
    }
    // Files with data of their own, in the order the layout placed them.
    for (pFileEntry e : F.Files) {
        if (e->DirRecord || e->FileSize <= 0 || e->ReferenceEntry || e->Imported)
            continue;
        FSegments.push_back({F.FirstDataSector + e->Address, SectorsOf(e->FileSize), Kind::File, e});
    }
    if (F.UDFBridge)
        FSegments.push_back({FTotal - 1, 1, Kind::Anchor, nullptr});
    std::stable_sort(FSegments.begin(), FSegments.end(),
                     [](const Segment& a, const Segment& b) { return a.Start < b.Start; });
}

TImageSource::~TImageSource()
{
    CloseSourceFile();
}

quint32 TImageSource::Read(quint8* Buffer, quint32 Count)
{
    const quint32 start = FPosition;
    const quint32 end = FPosition + std::min(Count, FTotal - FPosition);
    const quint32 produced = end - start;
    // Every sector is written once: data where an item lies, zeros between.
    auto zeros = [&](quint32 From, quint32 To) {
        std::memset(Buffer + qint64(From - start) * kSector, 0, size_t(To - From) * kSector);
    };
    while (FPosition < end) {
        while (FNext < FSegments.size() && FSegments[FNext].Start + FSegments[FNext].Count <= FPosition)
            ++FNext;
        if (FNext == FSegments.size() || FSegments[FNext].Start >= end) {
            zeros(FPosition, end); // up to the next item
            FPosition = end;
            break;
        }
        const Segment& s = FSegments[FNext];
        if (s.Start > FPosition) {
            zeros(FPosition, s.Start);
            FPosition = s.Start;
            continue;
        }
        const quint32 n = std::min(end, s.Start + s.Count) - FPosition;
        FillSegment(s, FPosition - s.Start, n, Buffer + qint64(FPosition - start) * kSector);
        FPosition += n;
    }
    return produced;
}

void TImageSource::FillSegment(const Segment& S, quint32 From, quint32 Count, quint8* Buffer)
{
    const qint64 sectorBytes = qint64(Count) * kSector;
    // Bytes of a file or boot image, then zeros to the end of its last sector.
    auto filled = [&](qint64 Bytes) { std::memset(Buffer + Bytes, 0, size_t(sectorBytes - Bytes)); };
    switch (S.What) {
    case Kind::Header:
        std::memcpy(Buffer, F.isom.constData() + qint64(From) * kSector, size_t(sectorBytes));
        break;
    case Kind::BootImage: {
        const qint64 bytes = std::min<qint64>(sectorBytes, F.BootImageSize - qint64(From) * kSector);
        FillFromFile(F.BootImageW, F.BootImageSize, qint64(From) * kSector, bytes, Buffer);
        filled(bytes);
        break;
    }
    case Kind::UDF:
        std::memset(Buffer, 0, size_t(sectorBytes));
        FUDF->GenerateUDFSectors(Buffer, Count);
        break;
    case Kind::File: {
        const qint64 offset = qint64(From) * kSector;
        const qint64 bytes = std::min<qint64>(sectorBytes, S.File->FileSize - offset);
        if (S.File->Path.isEmpty())
            FillFromMemoryFile(S.File, offset, bytes, Buffer);
        else
            FillFromFile(S.File->Path, S.File->FileSize, offset, bytes, Buffer);
        filled(bytes);
        break;
    }
    case Kind::Anchor:
        std::memset(Buffer, 0, size_t(sectorBytes));
        WriteAVDP(F, Buffer, S.Start);
        break;
    }
}

// The run's record names only a file that failed: while a run goes on, the
// writer's thread may name the image file there.
template <class E> void TImageSource::Fail(const QString& Message, const QString& Path)
{
    F.FileName = Path;
    throw E(Message);
}

void TImageSource::CloseSourceFile()
{
    FOpen.reset();
}

void TImageSource::OpenSourceFile(const QString& Path, qint64 FileSize)
{
    if (FOpen && FOpen->Path == Path)
        return;
    CloseSourceFile();
    const int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail<EFOpenError>(QStringLiteral("Error opening file '%1'").arg(Path), Path);
    FOpen = std::make_shared<TSourceFile>(fd, Path);
    // A file that shrank since it was laid out fails before any of its
    // data is handed on: the writer may already be burning the packets
    // ahead of it, and a part of the file must not reach the disc.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < FileSize)
        Fail<EReadError>(QStringLiteral("File '%1' ended before its %2 bytes were read").arg(Path).arg(FileSize), Path);
    // Read once, front to back: the system may read ahead far and drop
    // what was read.
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void TImageSource::FillFromFile(const QString& Path, qint64 FileSize, qint64 Offset, qint64 Bytes, quint8* Buffer)
{
    OpenSourceFile(Path, FileSize);
    qint64 done = 0;
    while (done < Bytes) {
        const ssize_t got = ::pread(FOpen->Fd, Buffer + done, size_t(Bytes - done), Offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            Fail<EReadError>(QStringLiteral("File '%1' ended before its %2 bytes were read").arg(Path).arg(FileSize),
                             Path);
        done += got;
    }
    if (Offset + Bytes >= FileSize)
        CloseSourceFile();
}

bool TImageSource::NextRun(quint32 MinSectors, quint32 MaxSectors, TFileRun& Run)
{
    while (FNext < FSegments.size() && FSegments[FNext].Start + FSegments[FNext].Count <= FPosition)
        ++FNext;
    if (FNext == FSegments.size())
        return false;
    const Segment& s = FSegments[FNext];
    if (s.What != Kind::File || s.File->Path.isEmpty() || s.Start > FPosition)
        return false;
    const quint32 from = FPosition - s.Start;
    if (s.Count - from < std::max<quint32>(MinSectors, 1))
        return false;
    const quint32 sectors = std::min(s.Count - from, MaxSectors);
    const qint64 offset = qint64(from) * kSector;
    const qint64 bytes = std::min<qint64>(qint64(sectors) * kSector, s.File->FileSize - offset);
    OpenSourceFile(s.File->Path, s.File->FileSize);
    Run = TFileRun{FOpen, offset, bytes, sectors};
    FPosition += sectors;
    if (offset + bytes >= s.File->FileSize)
        CloseSourceFile();
    return true;
}

void TImageSource::FillFromMemoryFile(pFileEntry File, qint64 Offset, qint64 Bytes, quint8* Buffer)
{
    if (!File->mfcbFunction) {
        F.FileName = File->LongName;
        throw EReadError(QStringLiteral("No data source for '%1'").arg(File->LongName));
    }
    // The handler is asked for whole sectors, as the cache asks it.
    constexpr qint64 kChunk = 65536;
    qint64 done = 0;
    while (done < Bytes) {
        quint32 size = quint32(std::min<qint64>(kChunk, qint64(SectorsOf(Bytes - done)) * kSector));
        const qint64 wanted = std::min<qint64>(size, Bytes - done);
        if (size > wanted) {
            // The last piece: let the handler fill a private buffer, keep the file's bytes.
            QByteArray tail(size, '\0');
            File->mfcbFunction(nullptr, File, Offset + done, tail.data(), size);
            std::memcpy(Buffer + done, tail.constData(), size_t(wanted));
        } else {
            File->mfcbFunction(nullptr, File, Offset + done, Buffer + done, size);
        }
        done += wanted;
    }
}

bool WriteImageFile(TCDFiles& CDFiles, const QString& FileName)
{
    if (!WriteHeader(CDFiles))
        return false;
    const int fd = ::open(QFile::encodeName(FileName).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        StoreShared(CDFiles.ErrorNumber, eeCreatingFile);
        CDFiles.FileName = FileName;
        return false;
    }
    bool ok = true;
    try {
        TImageSource source(CDFiles);
        constexpr quint32 kPacket = 32;
        std::vector<quint8> buffer(kPacket * kSector);
        static const std::vector<quint8> zeros(kPacket * kSector, 0);
        qint64 offset = 0;
        while (quint32 n = source.Read(buffer.data(), kPacket)) {
            const size_t bytes = size_t(n) * kSector;
            // Runs of zeros are left as holes: large test images stay small on disk.
            if (std::memcmp(buffer.data(), zeros.data(), bytes) != 0) {
                if (::pwrite(fd, buffer.data(), bytes, offset) != ssize_t(bytes)) {
                    StoreShared(CDFiles.ErrorNumber, eeCreatingFile);
                    CDFiles.FileName = FileName;
                    ok = false;
                    break;
                }
            }
            offset += qint64(bytes);
        }
        if (ok && ::ftruncate(fd, offset) != 0) {
            StoreShared(CDFiles.ErrorNumber, eeCreatingFile);
            CDFiles.FileName = FileName;
            ok = false;
        }
    } catch (const EStreamError&) {
        StoreShared(CDFiles.ErrorNumber, eeOpeningFile);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        StoreShared(CDFiles.ErrorNumber, eeCreatingFile);
        CDFiles.FileName = FileName;
        ok = false;
    }
    return ok;
}
