#pragma once

// The bytes of a laid-out image, in layout order: the header WriteHeader
// built, the El Torito boot image, the UDF file structures, every file's data
// from its own sector, zeros between, and the last UDF anchor in the image's
// last sector. A run reads it front to back in pieces of any size, so the
// packet cache and the image-file writer share one producer of image bytes.

#include "engine/CDFiles.h"

#include <QFile>
#include <QString>

#include <memory>
#include <vector>

class TFileReplacement;
class TUDFGenerator;

// A source file open for reading; closed when the last holder lets it go.
struct TSourceFile {
    TSourceFile(int Descriptor, const QString& FilePath) : Fd(Descriptor), Path(FilePath) {}
    ~TSourceFile();
    TSourceFile(const TSourceFile&) = delete;
    TSourceFile& operator=(const TSourceFile&) = delete;
    const int Fd;
    const QString Path;
};

// Sectors of the image that are a stretch of one source file: Bytes bytes
// from Offset of File, then zeros to the end of Sectors sectors. An image
// file takes them straight from the source file, without a packet between.
struct TFileRun {
    std::shared_ptr<TSourceFile> File;
    qint64 Offset = 0;
    qint64 Bytes = 0;
    quint32 Sectors = 0;
};

// How copying a run into an image file ended.
enum class TRunCopy { Copied, SourceFailed, TargetFailed };

// Appends Run to Target at its position: inside the system
// where it can copy between the two files, else through Buffer (which it
// then keeps doing: KernelCopy goes false). A source that ends early or
// cannot be read is SourceFailed, a target that cannot take the bytes
// TargetFailed (errno tells why).
TRunCopy CopyFileRun(const TFileRun& Run, TFileReplacement& Target, std::vector<quint8>& Buffer, bool& KernelCopy);

class TImageSource {
public:
    // CDFiles must be laid out and its header written (WriteHeader); the tree
    // must not change while the source is read.
    explicit TImageSource(TCDFiles& CDFiles);
    ~TImageSource();
    TImageSource(const TImageSource&) = delete;
    TImageSource& operator=(const TImageSource&) = delete;

    quint32 TotalSectors() const { return FTotal; }
    quint32 Position() const { return FPosition; }

    // Fills the next Count sectors (fewer at the end of the image) and returns
    // how many it filled. A source file that cannot be opened raises
    // EFOpenError, one that ends early or fails to read EReadError; both name
    // the file, which is also left in CDFiles.FileName.
    quint32 Read(quint8* Buffer, quint32 Count);
    // When the next sectors are a file's data (with the zeros to the end of
    // its last sector), at least MinSectors of them, takes up to MaxSectors
    // of them as Run and returns true. The file is opened and checked as Read
    // does; the data are not read: whoever copies the run reads them.
    bool NextRun(quint32 MinSectors, quint32 MaxSectors, TFileRun& Run);

private:
    enum class Kind { Header, BootImage, UDF, File, Anchor };
    struct Segment {
        quint32 Start;
        quint32 Count;
        Kind What;
        pFileEntry File;
    };

    // Fills Count whole sectors of S from its sector From.
    void FillSegment(const Segment& S, quint32 From, quint32 Count, quint8* Buffer);
    void FillFromFile(const QString& Path, qint64 FileSize, qint64 Offset, qint64 Bytes, quint8* Buffer);
    void OpenSourceFile(const QString& Path, qint64 FileSize);
    void CloseSourceFile();
    template <class E> [[noreturn]] void Fail(const QString& Message, const QString& Path);
    void FillFromMemoryFile(pFileEntry File, qint64 Offset, qint64 Bytes, quint8* Buffer);

    TCDFiles& F;
    quint32 FTotal = 0;
    quint32 FPosition = 0;
    std::vector<Segment> FSegments;
    size_t FNext = 0; // first segment not yet fully read
    std::unique_ptr<TUDFGenerator> FUDF;
    // The source file being read, straight into the caller's buffer; runs
    // handed on share it.
    std::shared_ptr<TSourceFile> FOpen;
};

// Writes the whole image of a laid-out tree to FileName (WriteHeader, then
// the stream). False on failure, with CDFiles.ErrorNumber 1 (no layout),
// 2 (a source file failed) or 3 (the image file could not be created or
// written) and CDFiles.FileName naming the file.
bool WriteImageFile(TCDFiles& CDFiles, const QString& FileName);
