/*
 * Reads the directory tree of an ISO 9660 or Joliet session, from a disc or an image file, into
 * the file tables. The two import functions mark the component as busy, wrap their source in a
 * sector reader and hand it to ImportTree, which picks a volume descriptor and lets TImporter walk
 * the folders depth first. Entries go into the tables as they are met, so an import that fails
 * midway leaves those already inserted. Failure travels up as false, with the place in FileName
 * and the reason in ErrorNumber, both written before the status returns to idle.
 */
#include "engine/SessionImport.h"

#include "engine/Sectors.h"

#include "foundation/AnsiCodePage.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint32 kSector = 2048;

// Limits of what an import accepts from an old session.
constexpr int kMaxImportedNames = 200000;
constexpr int kMaxImportedFolders = 65000;
// The root is depth 0, so folders nest at most 255 levels below it.
constexpr int kMaxImportDepth = 255;
// Per folder: 32768 sectors of 2048 bytes are 64 MiB of directory records.
constexpr quint32 kMaxDirectorySectors = 32768;

using disc::SectorsOf;

// Where an import reads its sectors: the disc in the drive, or an image file.
class TSectorReader {
public:
    virtual ~TSectorReader() = default;
    virtual bool Read(quint32 Lba, quint8* Buffer) = 0;
};

class TDiscSectors final : public TSectorReader {
public:
    explicit TDiscSectors(TSCSIDevice& Device) : FDevice(Device) {}
    bool Read(quint32 Lba, quint8* Buffer) override { return Read10(FDevice, Lba, 1, Buffer).Ok; }

private:
    TSCSIDevice& FDevice;
};

class TFileSectors final : public TSectorReader {
public:
    explicit TFileSectors(int Fd) : FFd(Fd) {}
    bool Read(quint32 Lba, quint8* Buffer) override
    {
        // The cast comes before the multiplication, since a 32-bit product wraps at 4 GiB: sector
        // 2097152 times 2048 would give offset 0.
        const ssize_t n = ::pread(FFd, Buffer, kSector, off_t(Lba) * kSector);
        return n == ssize_t(kSector);
    }

private:
    int FFd;
};

enum class TNames { Joliet, CodePage };

// The volume descriptor an import reads: Joliet when the session has one
// (its names are the long names), else ISO 9660:1999, else the primary one.
struct TChosenDescriptor {
    bool Found = false;
    TNames Names = TNames::CodePage;
    quint8 Sector[kSector] = {};
};

// A type 2 descriptor is Joliet when its escape sequence field at byte 88 holds %/@, %/C or %/E,
// the marks of UCS-2 levels 1 to 3.
bool IsJolietDescriptor(const quint8* p)
{
    return p[0] == 2 && std::memcmp(p + 1, "CD001", 5) == 0 && p[88] == 0x25 && p[89] == 0x2F &&
           (p[90] == 0x40 || p[90] == 0x43 || p[90] == 0x45);
}

// Scans sectors 16 to 31 from Base and keeps the first of each kind, because the preferred one may
// follow the primary. With none found the result is the primary slot, its Found still false.
TChosenDescriptor ChooseDescriptor(TSectorReader& Reader, quint32 Base)
{
    TChosenDescriptor joliet, enhanced, primary;
    quint8 s[kSector];
    for (quint32 i = 16; i <= 31; ++i) {
        if (!Reader.Read(Base + i, s))
            continue;
        if (std::memcmp(s + 1, "CD001", 5) != 0)
            continue;
        if (s[0] == 255)
            break; // the set ends
        TChosenDescriptor* slot = nullptr;
        // Joliet is tested first because it is of type 2 as well; without its escape sequence,
        // type 2 counts as ISO 9660:1999 when the version byte is 2.
        if (IsJolietDescriptor(s))
            slot = &joliet;
        else if (s[0] == 2 && s[6] == 2)
            slot = &enhanced;
        else if (s[0] == 1)
            slot = &primary;
        if (slot && !slot->Found) {
            slot->Found = true;
            std::memcpy(slot->Sector, s, kSector);
        }
    }
    joliet.Names = TNames::Joliet;
    if (joliet.Found)
        return joliet;
    return enhanced.Found ? enhanced : primary;
}

// The tree of an old session, read into the file tables. Everything the
// disc says is checked before it is used: record and name lengths, extents
// inside the session, directory sizes, depth and counts; a folder met twice
// (a cycle) ends the import.
class TImporter {
public:
    TImporter(TCDFiles& CDFiles, TSectorReader& Reader, quint32 Limit, TNames Names)
        : FCDFiles(CDFiles), FReader(Reader), FLimit(Limit), FNames(Names)
    {
    }

    bool Directory(quint32 Extent, quint32 Length, pDirEntry Dest, int Depth, const QString& Where);

    QString FailedAt; // the folder on the disc where the import stopped
    // Tells a sector that could not be read from contents that were refused; ImportTree takes over
    // the drive's error just for the former.
    bool ReadFailed = false;

private:
    // Returns false so that a check can record the place and leave in one statement. The levels
    // above pass the false on without touching FailedAt.
    bool Fail(const QString& Where)
    {
        FailedAt = Where;
        return false;
    }
    QString Name(const quint8* Id, int Length, bool Folder) const;
    // FLimit is the first sector past the session. The sum is made in 64 bits so that a huge
    // extent cannot wrap round to a small one: extent 100 with 5000 bytes takes 3 sectors and
    // needs a limit of at least 103. Extents before the session's start are accepted, as an
    // appended session lists files of earlier ones.
    bool InsideSession(quint32 Extent, qint64 Bytes) const
    {
        return Extent != 0 && quint64(Extent) + SectorsOf(Bytes) <= FLimit;
    }

    TCDFiles& FCDFiles;
    TSectorReader& FReader;
    quint32 FLimit;
    TNames FNames;
    int FNamesSeen = 0;
    int FFolders = 0;
    std::set<quint32> FVisited;
};

// Turns the identifier of a directory record into a file name: "README.TXT;1" becomes
// "README.TXT", and under CodePage "README.;1" becomes "README". Joliet identifiers are big-endian
// 16-bit units, of which an odd last byte is ignored. The result can be empty, as for ";1", which
// Directory refuses.
QString TImporter::Name(const quint8* Id, int Length, bool Folder) const
{
    QString name;
    if (FNames == TNames::Joliet) {
        for (int i = 0; i + 1 < Length; i += 2)
            name += QChar(qFromBigEndian<quint16>(Id + i));
    } else {
        name = AnsiToUnicode(reinterpret_cast<const char*>(Id), Length);
    }
    // Only a version suffix (";" and digits at the end) is cut: ";" is an
    // ordinary character of a name otherwise.
    qsizetype digits = name.size();
    while (digits > 0 && name[digits - 1].isDigit() && name[digits - 1].unicode() < 0x80)
        --digits;
    if (digits > 0 && digits < name.size() && name[digits - 1] == QLatin1Char(';'))
        name.truncate(digits - 1);
    // ISO 9660 gives a file without an extension a final dot.
    if (FNames == TNames::CodePage && !Folder && name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name;
}

// Reads one folder sector by sector, inserts its files under Dest and calls itself for a subfolder
// as its record comes up. Where is the path so far, ending in a backslash, and serves the error
// reports.
bool TImporter::Directory(quint32 Extent, quint32 Length, pDirEntry Dest, int Depth, const QString& Where)
{
    const quint32 sectors = std::max<quint32>(1, SectorsOf(Length));
    if (Depth > kMaxImportDepth || sectors > kMaxDirectorySectors || !InsideSession(Extent, qint64(sectors) * kSector))
        return Fail(Where);
    if (!FVisited.insert(Extent).second)
        return Fail(Where); // a folder that contains itself, or one listed twice

    // A file of 4 GiB or more comes as consecutive sections of one name.
    struct Pending {
        QString Name;
        quint32 Extent = 0;
        qint64 Size = 0;
        WIN32_FIND_DATAW Data;
        bool Open = false;
    } pending;

    // Each level needs its own buffer, since the walk of a sector goes on after the recursion into
    // a subfolder. At 256 levels these take 512 KiB of stack.
    quint8 s[kSector];
    for (quint32 k = 0; k < sectors; ++k) {
        if (!FReader.Read(Extent + k, s)) {
            ReadFailed = true;
            return Fail(Where);
        }
        int pos = 0;
        int skip = k == 0 ? 2 : 0; // "." and ".." open the first sector
        // The smallest record is 34 bytes, 33 fixed ones and a name byte. Records do not cross a
        // sector boundary; a zero length byte ends the sector and the walk goes on with the next.
        while (pos + 34 <= int(kSector) && s[pos] != 0) {
            const quint8* r = s + pos;
            const int length = r[0];
            const int nameLength = r[32];
            // A 12-byte name needs a record of at least 45 bytes. The lengths must be checked
            // before the name is read, or it could run past the sector.
            if (length < 34 || pos + length > int(kSector) || nameLength == 0 || 33 + nameLength > length)
                return Fail(Where);
            pos += length;
            if (skip > 0) {
                --skip;
                continue;
            }
            const quint8 flags = r[25];
            const bool folder = flags & 0x02;
            const quint32 extent = qFromLittleEndian<quint32>(r + 2);
            const quint32 size = qFromLittleEndian<quint32>(r + 10);
            const QString name = Name(r + 33, nameLength, folder);
            if (name.isEmpty() || name.contains(QChar(0)) || name == QLatin1String(".") || name == QLatin1String(".."))
                return Fail(Where);
            if (++FNamesSeen > kMaxImportedNames)
                return Fail(Where);

            WIN32_FIND_DATAW fd;
            fd.cFileName = name;
            const QDate date(1900 + r[18], r[19], r[20]);
            const QTime time(r[21], r[22], r[23]);
            // A bad time of day becomes midnight and a bad date the Unix time 0, so a damaged
            // stamp does not stop the import.
            const QDateTime when(date, time.isValid() ? time : QTime(0, 0), Qt::UTC);
            fd.ftLastWriteTime = wintypes::FileTimeFromUnix(when.isValid() ? when.toSecsSinceEpoch() : 0, 0);

            if (pending.Open && (folder || name != pending.Name))
                return Fail(Where); // the sections of a file end with its last one
            if (folder) {
                if (++FFolders > kMaxImportedFolders)
                    return Fail(Where);
                fd.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | ((flags & 0x01) ? FILE_ATTRIBUTE_HIDDEN : 0);
                const pDirEntry sub = FCDFiles.CreateDirEntry(Dest, fd);
                if (!sub)
                    return Fail(Where + name + QLatin1Char('\\'));
                if (IsSkipped(sub))
                    continue; // left out by the add-file handler
                if (!Directory(extent, size, sub, Depth + 1, Where + name + QLatin1Char('\\')))
                    return false;
                continue;
            }
            if (pending.Open) {
                // InsertEntry is given a single start, so each section must begin where the
                // previous one ended: a first section of 4294965248 bytes at extent 1000 takes
                // 2097151 sectors, and the next must start at 2098151.
                if (extent != pending.Extent + SectorsOf(pending.Size))
                    return Fail(Where + name);
                pending.Size += size;
            } else {
                pending.Open = true;
                pending.Name = name;
                pending.Extent = extent;
                pending.Size = size;
                pending.Data = fd;
                pending.Data.dwFileAttributes = FILE_ATTRIBUTE_NORMAL | ((flags & 0x01) ? FILE_ATTRIBUTE_HIDDEN : 0);
            }
            if (flags & 0x80)
                continue; // more sections follow
            pending.Open = false;
            if (pending.Size > 0 && !InsideSession(pending.Extent, pending.Size))
                return Fail(Where + name);
            // A file of 5 GiB, 5368709120 bytes, splits into high 1 and low 1073741824.
            pending.Data.nFileSizeHigh = quint32(quint64(pending.Size) >> 32);
            pending.Data.nFileSizeLow = quint32(pending.Size);
            // An empty file has no extent to keep.
            const quint32 keep = pending.Size > 0 ? pending.Extent : 0;
            const pFileEntry e = FCDFiles.InsertEntry(Dest, pending.Data, true, keep, QString());
            if (!e)
                return Fail(Where + name);
        }
    }
    if (pending.Open)
        return Fail(Where + pending.Name);
    return true;
}

// Base is the sector the descriptors are counted from and Limit the first sector past the readable
// range. Device is null for an image, which has no drive error to pass on.
bool ImportTree(TCDFiles& CDFiles, TSectorReader& Reader, quint32 Base, quint32 Limit, const QString& DestPath,
                TSCSIDevice* Device)
{
    const TChosenDescriptor d = ChooseDescriptor(Reader, Base);
    // The root's directory record is embedded in the descriptor at byte 156, which puts its extent
    // at 158 and its size at 166.
    if (!d.Found || d.Sector[156] < 34) {
        CDFiles.FileName = QStringLiteral("\\");
        return false;
    }
    // A component nobody cleared yet has no tree: the import starts an empty one.
    if (!CDFiles.RootDir)
        CDFiles.ClearAll();
    pDirEntry dest = CDFiles.FindDirByPath(DestPath);
    if (!dest)
        dest = CDFiles.RootDir;
    TImporter importer(CDFiles, Reader, Limit, d.Names);
    if (importer.Directory(qFromLittleEndian<quint32>(d.Sector + 158), qFromLittleEndian<quint32>(d.Sector + 166), dest,
                           0, QStringLiteral("\\")))
        return true;
    CDFiles.FileName = importer.FailedAt;
    if (importer.ReadFailed && Device && Device->DeviceError != 0)
        StoreShared(CDFiles.ErrorNumber, Device->DeviceError);
    return false;
}

} // namespace

int ImportSessionW(TCDFiles& CDFiles, TSCSIDevice& Device, uint8_t SessionNo, const QString& DestPath)
{
    StoreShared(CDFiles.ComponentStatus, csImporting);
    StoreShared(CDFiles.ErrorNumber, eeNone);
    const int session = SessionNo == 0 ? SessionsOnDisc(Device) : SessionNo;
    SetWriteParameters(Device, Device.TestWrite, Device.BurnProof, DiscIs(Device), false);
    bool ok = false;
    quint32 start = 0, limit = 0;
    {
        // TrackInformation is filled and copied out under one lock, so that no other request can
        // replace it in between; the long walk over the tree runs after this lock is released.
        auto lock = LockRequests(Device);
        if (session > 0 && session <= 255 && ReadTrackInformation(Device, uint8_t(session))) {
            start = Device.TrackInformation.TrackStartAddress;
            const quint64 end = quint64(start) + Device.TrackInformation.TrackSize;
            limit = quint32(std::min<quint64>(end, 0xFFFFFFFFu));
            ok = true;
        }
    }
    if (!ok) {
        CDFiles.FileName = QStringLiteral("\\");
    } else {
        TDiscSectors reader(Device);
        ok = ImportTree(CDFiles, reader, start, limit, DestPath, &Device);
    }
    if (!ok && LoadShared(CDFiles.ErrorNumber) == eeNone)
        StoreShared(CDFiles.ErrorNumber, eeOpeningFile);
    // The release store of csIdle comes last: a thread that loads it also sees FileName and
    // ErrorNumber as set above.
    StoreShared(CDFiles.ComponentStatus, csIdle);
    return ok ? session : 0;
}

bool MountISOImage(TCDFiles& CDFiles, const QString& ISOFileName)
{
    StoreShared(CDFiles.ComponentStatus, csImporting);
    StoreShared(CDFiles.ErrorNumber, eeNone);
    bool ok = false;
    const int fd = ::open(QFile::encodeName(ISOFileName).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        TFileSectors reader(fd);
        // An image starts at sector 0, and a partial sector at its end is not counted: 5000 bytes
        // give a limit of 2.
        ok = ImportTree(CDFiles, reader, 0, quint32(std::min<qint64>(st.st_size / kSector, 0xFFFFFFFFLL)), QString(),
                        nullptr);
        if (!ok)
            CDFiles.FileName = ISOFileName + QLatin1Char(' ') + CDFiles.FileName;
    } else {
        CDFiles.FileName = ISOFileName;
    }
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        StoreShared(CDFiles.ErrorNumber, eeOpeningFile);
    StoreShared(CDFiles.ComponentStatus, csIdle);
    return ok;
}

QString ReadVolumeLabelOfDisc(TSCSIDevice& Device, uint8_t SessionNo)
{
    const int session = SessionNo == 0 ? SessionsOnDisc(Device) : SessionNo;
    SetWriteParameters(Device, Device.TestWrite, Device.BurnProof, DiscIs(Device), false);
    quint32 start = 0;
    {
        auto lock = LockRequests(Device);
        if (session <= 0 || session > 255 || !ReadTrackInformation(Device, uint8_t(session)))
            return {};
        start = Device.TrackInformation.TrackStartAddress;
    }
    quint8 s[kSector];
    // The first Joliet descriptor wins. Unlike ChooseDescriptor, this scan does not stop at the
    // type 255 end mark.
    for (quint32 i = 16; i <= 31; ++i) {
        if (!Read10(Device, start + i, 1, s) || !IsJolietDescriptor(s))
            continue;
        QString label;
        // The label field is 32 bytes from byte 40, so 16 big-endian units, cut at the first null.
        for (int k = 0; k < 16; ++k) {
            const char16_t c = qFromBigEndian<quint16>(s + 40 + 2 * k);
            if (c == 0)
                break;
            label += QChar(c);
        }
        return label;
    }
    return {};
}
