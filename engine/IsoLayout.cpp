#include "engine/IsoLayout.h"

#include "engine/Sectors.h"
#include "engine/UdfBridge.h"
#include "foundation/AnsiCodePage.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cstring>

using namespace isolayout;

namespace {

constexpr quint32 kSector = 2048;
constexpr int kMaxSortRounds = 1000;
// The parent number of a path-table record has 16 bits.
constexpr quint32 kMaxPathTableParent = 0xFFFF;

using disc::SectorsOf;

// ---- byte order --------------------------------------------------------

// ISO 9660 records most numbers twice: little-endian, then big-endian.
void Both16(quint8* p, quint32 v)
{
    qToLittleEndian<quint16>(v, p);
    qToBigEndian<quint16>(v, p + 2);
}
void Both32(quint8* p, quint32 v)
{
    qToLittleEndian<quint32>(v, p);
    qToBigEndian<quint32>(v, p + 4);
}

// A cut that never parts a surrogate pair.
QString SafeLeft(const QString& s, qsizetype n)
{
    if (n <= 0)
        return QString();
    if (n < s.size() && s[n - 1].isHighSurrogate())
        --n;
    return s.left(n);
}

QString ExtractFileExt(const QString& Name)
{
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : Name.mid(dot);
}

// Name of at most MaxLength characters ending in "~N" before the extension.
QString NameWithTilde(const QString& Name, int MaxLength, int N)
{
    const QString tilde = QStringLiteral("~%1").arg(N);
    QString ext = ExtractFileExt(Name);
    QString stem = Name.left(Name.size() - ext.size());
    if (ext.size() + tilde.size() >= MaxLength || stem.isEmpty()) {
        ext.clear();
        stem = Name;
    }
    return SafeLeft(stem, MaxLength - tilde.size() - ext.size()) + tilde + ext;
}

// The characters Joliet and ISO 9660:1999 names may not hold (control
// characters and the separators of Windows paths and ISO versions) made "_":
// readers would cut "a;b" to "a" or split "a\\b" into a folder and a file.
QString WithoutForbiddenChars(const QString& Name)
{
    QString out = Name;
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c == QLatin1Char('*') || c == QLatin1Char('/') || c == QLatin1Char(':') ||
            c == QLatin1Char(';') || c == QLatin1Char('?') || c == QLatin1Char('\\'))
            c = QLatin1Char('_');
    return out;
}

void UpperAscii(QByteArray& b)
{
    for (char& c : b)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
}

// The key under which readers tell ISO names apart: case ignored, and the
// dot a name without extension ends in dropped.
QString AnsiFold(const QByteArray& b)
{
    return cdfiles::FoldName(AnsiToUnicode(b.endsWith('.') ? b.chopped(1) : b));
}

// A short name of at most 13 characters: the stem cut to make room for "~N"
// in front of the extension (the extension at most a dot and three).
QByteArray ShortNameWithTilde(const QByteArray& Name, int N)
{
    const QByteArray tilde = "~" + QByteArray::number(N);
    const qsizetype dot = Name.lastIndexOf('.');
    QByteArray stem = dot < 0 ? Name : Name.left(dot);
    QByteArray ext = dot < 0 ? QByteArray() : Name.mid(dot).left(4);
    const qsizetype room = std::max<qsizetype>(1, 13 - ext.size() - tilde.size());
    return stem.left(room) + tilde + ext;
}

void SetShortName(pFileEntry e, const QByteArray& Name)
{
    const int n = std::min<int>(Name.size(), 15);
    std::memcpy(e->ShortName, Name.constData(), n);
    std::fill(e->ShortName + n, e->ShortName + 16, '\0');
    e->FileNameLength = quint8(n);
    if (pDirEntry d = e->DirRecord) {
        std::memcpy(d->ShortName, e->ShortName, 16);
        QByteArray upper(d->ShortName);
        UpperAscii(upper);
        std::memcpy(d->ShortName, upper.constData(), upper.size());
        d->DirNameLength = quint8(n);
    }
}

// What NameWithTilde(Name, MaxLength, N) keeps of Name, the same for every N:
// names with one family get the same numbered names. "~" and ten digits are
// the longest "~N"; a numbered name keeps at most MaxLength - 2 characters
// of the stem, and one more tells whether the stem was cut there.
QString TildeFamily(const QString& Name, int MaxLength)
{
    const QString ext = ExtractFileExt(Name);
    const qsizetype stem = Name.size() - ext.size();
    if (stem == 0 || ext.size() + 11 >= MaxLength)
        return QChar(0xFFFF) + Name;
    return QChar(ushort(ext.size())) + ext + Name.left(std::min<qsizetype>(stem, MaxLength - 1 - ext.size()));
}

// The same for ShortNameWithTilde: the extension it keeps and the eleven
// characters of the stem it may keep.
QByteArray ShortTildeFamily(const QByteArray& Name)
{
    const qsizetype dot = Name.lastIndexOf('.');
    if (dot < 0)
        return '\xFF' + Name.left(11);
    const QByteArray ext = Name.mid(dot).left(4);
    return char(ext.size()) + ext + Name.left(std::min<qsizetype>(dot, 11));
}

// The first "~N" that makes a free name, for the names of one folder. Names
// taken are never given back while a folder is named, so every N below the
// one a family found last is still taken: the search goes on from there, and
// a folder of thousands of names alike is named in time linear in their
// count. Candidate(N) makes the numbered name and returns its key, which the
// caller's set of names taken is asked about.
template <class Family, class Candidate, class Taken>
void FirstFreeTilde(QHash<Family, int>& Next, const Family& Of, Taken& taken, Candidate candidate)
{
    int& next = Next[Of];
    int n = std::max(next, 1);
    while (taken.contains(candidate(n)))
        ++n;
    next = n + 1;
}

// Gives every name of a folder the names the layout writes: no two alike
// (a reader would show only one of them) and each within its record.
void AssignFolderNames(const TCDFiles& f, pDirEntry dir)
{
    QSet<QString> shortTaken, isoTaken, jolietTaken, udfTaken;
    QHash<QByteArray, int> shortNext;
    QHash<QString, int> isoNext, jolietNext, udfNext;
    for (pFileEntry e = dir->Files; e; e = e->NextFile) {
        // ISO 9660 short name.
        const QByteArray shortName(e->ShortName);
        QString key = AnsiFold(shortName);
        if (shortTaken.contains(key)) {
            QByteArray candidate;
            FirstFreeTilde(shortNext, ShortTildeFamily(shortName), shortTaken, [&](int n) {
                candidate = ShortNameWithTilde(shortName, n);
                return key = AnsiFold(candidate);
            });
            SetShortName(e, candidate);
        }
        shortTaken.insert(key);
    }

    // A name that needs no mapping keeps itself: the mapped and cut names
    // give way to it and take "~N" when they meet it.
    std::vector<pFileEntry> order;
    for (pFileEntry e = dir->Files; e; e = e->NextFile)
        if (WithoutForbiddenChars(e->LongName) == e->LongName && e->LongName.size() <= kMaxJolietName)
            order.push_back(e);
    for (pFileEntry e = dir->Files; e; e = e->NextFile)
        if (WithoutForbiddenChars(e->LongName) != e->LongName || e->LongName.size() > kMaxJolietName)
            order.push_back(e);
    for (pFileEntry e : order) {
        // Joliet and ISO 9660:1999 readers on Windows ignore case, so names
        // that differ only in case are told apart there by "~N".
        const QString mapped = WithoutForbiddenChars(e->LongName);
        if (f.ISO9660v1999FS) {
            QByteArray iso = UnicodeToAnsi(mapped);
            QString isoKey = AnsiFold(iso);
            if (isoTaken.contains(isoKey))
                FirstFreeTilde(isoNext, TildeFamily(mapped, 217), isoTaken, [&](int n) {
                    iso = UnicodeToAnsi(NameWithTilde(mapped, 217, n));
                    return isoKey = AnsiFold(iso);
                });
            isoTaken.insert(isoKey);
            e->IsoName = iso;
        } else {
            e->IsoName = QByteArray(e->ShortName);
            UpperAscii(e->IsoName);
        }

        QString joliet = ShortenNameKeepExt(mapped, kMaxJolietName);
        QString jKey = cdfiles::FoldName(joliet);
        if (jolietTaken.contains(jKey))
            FirstFreeTilde(jolietNext, TildeFamily(mapped, kMaxJolietName), jolietTaken, [&](int n) {
                joliet = NameWithTilde(mapped, kMaxJolietName, n);
                return jKey = cdfiles::FoldName(joliet);
            });
        jolietTaken.insert(jKey);
        e->JolietName = joliet;

        // UDF names are the source's own, compared exactly as it compares them.
        const QString& udfSource = e->DirRecord ? e->DirRecord->LongName : e->LongNameWIN32;
        QString udfName = ShortenNameKeepExt(udfSource, udf::kMaxNameChars);
        if (udfTaken.contains(udfName))
            FirstFreeTilde(udfNext, TildeFamily(udfSource, udf::kMaxNameChars), udfTaken,
                           [&](int n) { return udfName = NameWithTilde(udfSource, udf::kMaxNameChars, n); });
        udfTaken.insert(udfName);
        e->UDFName = udfName;
    }
}

// ---- sorting -----------------------------------------------------------

// The fixed collation of long names: case folded first, then code units, so
// that the order is the same on every machine whatever its locale.
int CompareLongNames(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c : QString::compare(a, b, Qt::CaseSensitive);
}

void SortFolderList(pDirEntry dir)
{
    if (!dir->Files || !dir->Files->NextFile)
        return;
    struct Item {
        QString key;
        pFileEntry e;
    };
    std::vector<Item> items;
    for (pFileEntry e = dir->Files; e; e = e->NextFile)
        items.push_back({AnsiToUnicode(QByteArray(e->ShortName)), e});
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return QString::compare(a.key, b.key, Qt::CaseInsensitive) < 0;
    });
    dir->Files = items.front().e;
    for (size_t i = 0; i + 1 < items.size(); ++i)
        items[i].e->NextFile = items[i + 1].e;
    items.back().e->NextFile = nullptr;
    dir->LastFile = items.back().e;
}

// ---- record sizes ------------------------------------------------------

int IsoRecordLength(const pFileEntry e)
{
    const int n = int(e->IsoName.size());
    return 33 + n + (n % 2 == 0 ? 1 : 0);
}

int JolietRecordLength(const pFileEntry e)
{
    return 34 + 2 * int(e->JolietName.size());
}

int RecordCount(const pFileEntry e)
{
    return e->DirRecord ? 1 : SectionCount(e->FileSize);
}

// Bytes of a directory whose records never cross a sector boundary.
template <typename LengthOf> qint64 DirectoryBytes(pDirEntry dir, LengthOf lengthOf)
{
    qint64 pos = 68; // "." and ".."
    for (pFileEntry e = dir->Files; e; e = e->NextFile) {
        const int len = lengthOf(e);
        for (int k = RecordCount(e); k > 0; --k) {
            if (pos % kSector + len > kSector)
                pos = (pos / kSector + 1) * kSector;
            pos += len;
        }
    }
    return qint64(SectorsOf(pos)) * kSector;
}

quint32 PathTableSize(const TCDFiles& f, bool joliet)
{
    quint32 size = 10;
    for (size_t i = 1; i < f.PathTableEntries.size(); ++i) {
        const pFileEntry name = f.PathTableEntries[i]->NameEntry;
        const int n = joliet ? 2 * int(name->JolietName.size()) : int(name->IsoName.size());
        size += 8 + n + (n % 2);
    }
    return size;
}

void SetDepth(TCDFiles& f)
{
    // A folder is always made after its parent, so one pass in creation
    // order sees every parent's depth first.
    for (pDirEntry d : f.Dirs)
        d->depth = d == f.RootDir ? 0 : quint16(d->Parent->depth + 1);
}

// ---- header writing ----------------------------------------------------

class HeaderWriter {
public:
    explicit HeaderWriter(TCDFiles& f) : FCDFiles(f) {}

    quint8* Sector(quint32 n) { return reinterpret_cast<quint8*>(FCDFiles.isom.data()) + qint64(n) * kSector; }

    void WriteDate(quint8* p, const SYSTEMTIME& t) const
    {
        p[0] = quint8(t.wYear - 1900);
        p[1] = quint8(t.wMonth);
        p[2] = quint8(t.wDay);
        p[3] = quint8(t.wHour);
        p[4] = quint8(t.wMinute);
        p[5] = quint8(t.wSecond);
        p[6] = quint8(qint8(FCDFiles.TimeZoneDifference));
    }

    // One directory record; returns its length.
    int Record(quint8* p, int length, quint32 extent, quint32 dataLength, const SYSTEMTIME* time, quint8 flags,
               const quint8* name, int nameLength) const
    {
        std::memset(p, 0, length);
        p[0] = quint8(length);
        Both32(p + 2, extent);
        Both32(p + 10, dataLength);
        if (time)
            WriteDate(p + 18, *time);
        p[25] = flags;
        Both16(p + 28, 1);
        p[32] = quint8(nameLength);
        std::memcpy(p + 33, name, nameLength);
        return length;
    }

    void WriteDirectory(quint8* base, pDirEntry dir, bool joliet)
    {
        const quint32 area = (joliet ? FCDFiles.file_and_dir_descriptor_extent_j : FCDFiles.FileDirDescriptorExtent) +
                             FCDFiles.FirstWritableSector;
        auto dirExtent = [&](pDirEntry d) { return area + (joliet ? d->AddressJ : d->Address); };
        auto dirSize = [&](pDirEntry d) { return quint32(joliet ? d->DirSizeJ : d->DirSize); };
        const quint8 dot = 0, dotdot = 1;
        qint64 pos = 0;
        pos += Record(base + pos, 34, dirExtent(dir), dirSize(dir), nullptr, 2, &dot, 1);
        pos += Record(base + pos, 34, dirExtent(dir->Parent), dirSize(dir->Parent), nullptr, 2, &dotdot, 1);

        quint8 name[256];
        for (pFileEntry e = dir->Files; e; e = e->NextFile) {
            int nameLength;
            if (joliet) {
                const QString& j = e->JolietName;
                for (qsizetype i = 0; i < j.size(); ++i)
                    qToBigEndian<quint16>(j[i].unicode(), name + 2 * i);
                nameLength = int(2 * j.size());
            } else {
                nameLength = int(e->IsoName.size());
                std::memcpy(name, e->IsoName.constData(), nameLength);
            }
            const int length = joliet ? JolietRecordLength(e) : IsoRecordLength(e);
            quint8 flags = (e->attributes & FILE_ATTRIBUTE_HIDDEN) ? 1 : 0;

            if (e->DirRecord) {
                if (pos % kSector + length > kSector)
                    pos = (pos / kSector + 1) * kSector;
                pos += Record(base + pos, length, dirExtent(e->DirRecord), dirSize(e->DirRecord), &e->Time, flags | 2,
                              name, nameLength);
                continue;
            }
            quint32 extent = 0;
            if (e->FileSize > 0)
                extent =
                    e->Imported ? e->Address : FCDFiles.FirstDataSector + e->Address + FCDFiles.FirstWritableSector;
            // Files of 4 GiB and more are written as consecutive sections of
            // one file, all but the last flagged "multi-extent".
            const int sections = SectionCount(e->FileSize);
            qint64 remaining = e->FileSize;
            for (int k = 0; k < sections; ++k) {
                const bool last = k == sections - 1;
                const quint32 length32 = last ? quint32(remaining) : quint32(kMaxSectionBytes);
                if (pos % kSector + length > kSector)
                    pos = (pos / kSector + 1) * kSector;
                pos += Record(base + pos, length, extent, length32, &e->Time, quint8(flags | (last ? 0 : 0x80)), name,
                              nameLength);
                extent += quint32(kMaxSectionBytes / kSector);
                remaining -= kMaxSectionBytes;
            }
        }
    }

    void WritePathTable(quint8* base, bool joliet, bool bigEndian)
    {
        const quint32 area = (joliet ? FCDFiles.file_and_dir_descriptor_extent_j : FCDFiles.FileDirDescriptorExtent) +
                             FCDFiles.FirstWritableSector;
        auto put32 = [bigEndian](quint8* at, quint32 v) {
            bigEndian ? qToBigEndian<quint32>(v, at) : qToLittleEndian<quint32>(v, at);
        };
        auto put16 = [bigEndian](quint8* at, quint32 v) {
            bigEndian ? qToBigEndian<quint16>(v, at) : qToLittleEndian<quint16>(v, at);
        };
        quint8* p = base;
        // The root.
        p[0] = 1;
        put32(p + 2, area + (joliet ? FCDFiles.RootDir->AddressJ : FCDFiles.RootDir->Address));
        put16(p + 6, 1);
        p += 10;
        for (size_t i = 1; i < FCDFiles.PathTableEntries.size(); ++i) {
            const pDirEntry d = FCDFiles.PathTableEntries[i];
            const pFileEntry e = d->NameEntry;
            int n;
            if (joliet) {
                n = int(2 * e->JolietName.size());
                for (qsizetype k = 0; k < e->JolietName.size(); ++k)
                    qToBigEndian<quint16>(e->JolietName[k].unicode(), p + 8 + 2 * k);
            } else {
                n = int(e->IsoName.size());
                std::memcpy(p + 8, e->IsoName.constData(), n);
            }
            p[0] = quint8(n);
            put32(p + 2, area + (joliet ? d->AddressJ : d->Address));
            put16(p + 6, d->Parent->number);
            p += 8 + n + (n % 2);
        }
    }

    void WriteVolumeDescriptor(quint8* p, int type, int version, bool joliet)
    {
        p[0] = quint8(type);
        std::memcpy(p + 1, "CD001", 5);
        p[6] = quint8(version);
        if (joliet) {
            const QString label = SafeLeft(FCDFiles.VolumeLabelW, 16);
            for (qsizetype i = 0; i < label.size(); ++i)
                qToBigEndian<quint16>(label[i].unicode(), p + 40 + 2 * i);
        } else {
            // The label as stored, upper-cased, padded with NULs.
            QString upper = AnsiToUnicode(FCDFiles.VolumeLabel.left(31));
            for (QChar& c : upper)
                c = c.toUpper();
            const QByteArray label = UnicodeToAnsi(upper);
            std::memcpy(p + 40, label.constData(), std::min<qsizetype>(label.size(), 32));
        }
        Both32(p + 80, FCDFiles.TotalImageSize + FCDFiles.VDImageSize);
        // Only the Joliet descriptor carries the UCS-2 escape sequence: in the
        // primary descriptor those bytes are reserved, and readers that check
        // them (libarchive) refuse the whole image when they are not zero.
        if (joliet) {
            p[88] = 0x25;
            p[89] = 0x2F;
            p[90] = 0x40;
        }
        Both16(p + 120, 1);
        Both16(p + 124, 1);
        Both16(p + 128, kSector);
        Both32(p + 132, joliet ? FCDFiles.PathTableWidthJ : FCDFiles.PathTableWidth);
        // The path tables of an appended session lie behind the old ones, as its directories do.
        qToLittleEndian<quint32>((joliet ? FCDFiles.path_table_extent_j_l : FCDFiles.PathTableExtentL) +
                                     FCDFiles.FirstWritableSector,
                                 p + 140);
        qToBigEndian<quint32>((joliet ? FCDFiles.path_table_extent_j_m : FCDFiles.path_table_extent_m) +
                                  FCDFiles.FirstWritableSector,
                              p + 148);
        const quint32 rootExtent = joliet ? FCDFiles.file_and_dir_descriptor_extent_j + FCDFiles.RootDir->AddressJ
                                          : FCDFiles.FileDirDescriptorExtent + FCDFiles.RootDir->Address;
        const quint8 zero = 0;
        Record(p + 156, 34, rootExtent + FCDFiles.FirstWritableSector,
               quint32(joliet ? FCDFiles.RootDir->DirSizeJ : FCDFiles.RootDir->DirSize), nullptr, 2, &zero, 1);
        p[881] = quint8(type == 2 && !joliet ? 2 : 1);
    }

    void WriteBootRecord(quint8* p)
    {
        p[0] = 0;
        std::memcpy(p + 1, "CD001", 5);
        p[6] = 1;
        std::memcpy(p + 7, "EL TORITO SPECIFICATION", 23);
        qToLittleEndian<quint32>(FCDFiles.BootCatalogLocation, p + 71);
    }

    void WriteBootCatalog(quint8* p)
    {
        p[0] = 1; // header ID
        p[1] = 0; // 80x86
        std::memcpy(p + 4, "Vexal CD/DVD Burner", 19);
        p[30] = 0x55;
        p[31] = 0xAA;
        quint32 sum = 0;
        for (int i = 0; i < 32; i += 2)
            sum += qFromLittleEndian<quint16>(p + i);
        qToLittleEndian<quint16>((0x10000 - (sum & 0xFFFF)) & 0xFFFF, p + 28);

        quint8* entry = p + 32;
        entry[0] = 0x88;
        quint16 sectorCount = 1;
        switch (FCDFiles.BootImageSize) {
        case 2048:
            entry[1] = 0;
            sectorCount = 4;
            break;
        case 1228800:
            entry[1] = 1;
            break;
        case 1474560:
            entry[1] = 2;
            break;
        case 2949120:
            entry[1] = 3;
            break;
        default:
            entry[1] = 4;
            break;
        }
        qToLittleEndian<quint16>(sectorCount, entry + 6);
        qToLittleEndian<quint32>(FCDFiles.BootImageLocation, entry + 8);
    }

private:
    TCDFiles& FCDFiles;
};

bool Refuse(TCDFiles& f, const QString& why)
{
    f.LayoutError = why;
    f.Prepared = false;
    StoreShared(f.ComponentStatus, csIdle);
    return false;
}

} // namespace

namespace isolayout {

QString ShortenNameKeepExt(const QString& Name, int MaxLength)
{
    if (Name.size() <= MaxLength)
        return Name;
    const QString ext = ExtractFileExt(Name);
    // An "extension" that leaves no room for the name is no extension to keep.
    if (ext.size() >= MaxLength || ext.size() == Name.size())
        return SafeLeft(Name, MaxLength);
    return SafeLeft(Name, MaxLength - ext.size()) + ext;
}

QString JolietForm(const QString& Name)
{
    return ShortenNameKeepExt(WithoutForbiddenChars(Name), kMaxJolietName);
}

int SectionCount(qint64 Size)
{
    if (Size <= 0xFFFFFFFFLL)
        return 1;
    return int((Size + kMaxSectionBytes - 1) / kMaxSectionBytes);
}

} // namespace isolayout

void SortPathTable(TCDFiles& CDFiles)
{
    for (pDirEntry d : CDFiles.Dirs)
        SortFolderList(d);

    std::vector<pDirEntry>& table = CDFiles.PathTableEntries;
    for (int round = 0; round < kMaxSortRounds; ++round) {
        for (size_t i = 0; i < table.size(); ++i)
            table[i]->number = quint32(i + 1);
        std::sort(table.begin() + 1, table.end(), [](pDirEntry a, pDirEntry b) {
            if (a->Parent->number != b->Parent->number)
                return a->Parent->number < b->Parent->number;
            const int c = CompareLongNames(a->LongName, b->LongName);
            return c != 0 ? c < 0 : a->number < b->number;
        });
        bool stable = true;
        for (size_t i = 1; i < table.size() && stable; ++i)
            stable = table[i]->number > table[i - 1]->number;
        if (stable)
            return;
    }
    qWarning("SortPathTable: no stable path-table order after %d rounds", kMaxSortRounds);
}

quint32 HeaderSectors(const TCDFiles& CDFiles)
{
    if (!CDFiles.BootImage.isEmpty())
        return CDFiles.BootImageLocation;
    if (CDFiles.UDFBridge)
        return CDFiles.UDFBridgeInfo.RootDirectoryICB_LSAWRTSession;
    return CDFiles.FirstDataSector;
}

namespace {

// ---- layout steps ------------------------------------------------------
//
// LayoutImage calls these in disc order. Each placing step takes the first
// free sector and returns the one after what it placed; a step that finds a
// tree the disc formats cannot hold refuses it (Refuse) and returns false.

void StartLayout(TCDFiles& f)
{
    StoreShared(f.ComponentStatus, csPreparing);
    f.Prepared = false;
    f.LayoutError.clear();
    SetDepth(f);
    f.ISO9660FS = true;
    f.UDF12 = false;
}

// The boot image is read while the disc is written: one that went away or
// changed since it was chosen would leave a disc that does not start.
bool CheckBootImage(TCDFiles& f)
{
    if (f.BootImage.isEmpty())
        return true;
    const QFileInfo boot(f.BootImageW);
    if (!boot.isFile() || !boot.isReadable() || boot.size() != f.BootImageSize)
        return Refuse(f, QStringLiteral("The boot image cannot be read: %1").arg(f.BootImageW));
    return true;
}

// Short, Joliet and ISO 9660:1999 names of every folder's entries, then the
// folders in path-table order.
bool NameAndNumberFolders(TCDFiles& f)
{
    for (pDirEntry d : f.Dirs)
        AssignFolderNames(f, d);
    SortPathTable(f);
    for (size_t i = 1; i < f.PathTableEntries.size(); ++i)
        if (f.PathTableEntries[i]->Parent->number > kMaxPathTableParent)
            return Refuse(f, QStringLiteral("Too many folders: a path table can name at most 65,535 parent folders"));
    return true;
}

// The volume descriptor set from sector 16: primary, boot record, ISO
// 9660:1999, Joliet, terminator.
quint32 PlaceVolumeDescriptors(const TCDFiles& f)
{
    quint32 cursor = 16 + 1;
    if (f.ISO9660v1999FS)
        ++cursor;
    if (!f.BootImage.isEmpty())
        ++cursor;
    if (f.JolietFS)
        ++cursor;
    ++cursor; // terminator
    return cursor;
}

// The UDF bridge's recognition sequence, volume descriptor sequences,
// integrity descriptor, anchor and file set descriptor.
quint32 PlaceUdfVolumeStructures(TCDFiles& f, quint32 cursor)
{
    if (!f.UDFBridge)
        return cursor;
    InitUDFLayout(f, cursor);
    return f.UDFBridgeInfo.FileSetDescriptor_LSAWRTSession + 2;
}

// The ISO 9660 path tables (little-endian, then big-endian), then Joliet's.
quint32 PlacePathTables(TCDFiles& f, quint32 cursor)
{
    f.PathTableWidth = PathTableSize(f, false);
    f.PathTableExtentL = cursor;
    cursor += SectorsOf(f.PathTableWidth);
    f.path_table_extent_m = cursor;
    cursor += SectorsOf(f.PathTableWidth);
    if (f.JolietFS) {
        f.PathTableWidthJ = PathTableSize(f, true);
        f.path_table_extent_j_l = cursor;
        cursor += SectorsOf(f.PathTableWidthJ);
        f.path_table_extent_j_m = cursor;
        cursor += SectorsOf(f.PathTableWidthJ);
    }
    return cursor;
}

// Every folder's directory of one file system, in creation order, from the
// directory area's first sector on: a folder's Address field is relative to
// it, its DirSize field holds the directory's bytes. Returns the area's sectors.
template <typename LengthOf>
quint32 PlaceDirectoryArea(TCDFiles& f, quint32 TDirEntry::*address, qint32 TDirEntry::*dirSize, LengthOf lengthOf)
{
    quint32 running = 0;
    for (pDirEntry d : f.Dirs) {
        d->*address = running;
        d->*dirSize = qint32(DirectoryBytes(d, lengthOf));
        running += quint32(d->*dirSize / kSector);
    }
    return running;
}

quint32 PlaceIsoDirectories(TCDFiles& f, quint32 cursor)
{
    f.FileDirDescriptorExtent = cursor;
    f.FileDirDescriptorWidth = PlaceDirectoryArea(f, &TDirEntry::Address, &TDirEntry::DirSize, IsoRecordLength);
    return cursor + f.FileDirDescriptorWidth;
}

// The Joliet directories, behind the ISO 9660 ones.
quint32 PlaceJolietDirectories(TCDFiles& f, quint32 cursor)
{
    if (!f.JolietFS)
        return cursor;
    f.file_and_dir_descriptor_extent_j = cursor;
    f.file_and_dir_descriptor_width_j =
        PlaceDirectoryArea(f, &TDirEntry::AddressJ, &TDirEntry::DirSizeJ, JolietRecordLength);
    return cursor + f.file_and_dir_descriptor_width_j;
}

quint32 PlaceBootCatalog(TCDFiles& f, quint32 cursor)
{
    if (!f.BootImage.isEmpty())
        f.BootCatalogLocation = cursor++;
    return cursor;
}

// What follows the directories starts no earlier than sector 150; Blank
// records the gap (negative when the directories reach past it).
quint32 PadToSector150(TCDFiles& f, quint32 cursor)
{
    f.Blank = 150 - int(cursor);
    return std::max<quint32>(cursor, 150);
}

// ---- DVD-video order ----------------------------------------------------
//
// A DVD player finds the parts of a DVD-video by sector number, not by name:
// VIDEO_TS.IFO gives each title set's start counted from itself, and each
// title set's VTS_nn_0.IFO gives its menu, its titles and its backup counted
// from itself. Laid out by name, every backup would come before its IFO and
// the title sets would lie where no player looks; so the files go where their
// IFOs say, with zeros where the IFOs leave room (dvdauthor makes a video
// manager without a menu 32 sectors long, its backup in the last of them).

// Where the numbers are in an IFO's management table: big-endian sector
// counts from the IFO's start (the title set count is 16 bits).
constexpr int kIfoLastSectorOfSet = 0x0C;  // the whole set, backup included
constexpr int kIfoLastSectorOfInfo = 0x1C; // the IFO itself
constexpr int kIfoTitleSetCount = 0x3E;    // VIDEO_TS.IFO only
constexpr int kIfoMenuVobs = 0xC0;         // 0 when there is no menu
constexpr int kIfoSecondTable = 0xC4;      // VIDEO_TS.IFO: title table; a title set: title VOBs
constexpr qint64 kIfoTableBytes = 0xC8;
// The title table: a count, then 12-byte entries from byte 8 with the title
// set's number at 6 and its start at 8.
constexpr int kTitleEntries = 8;
constexpr int kTitleEntryBytes = 12;
constexpr int kMaxTitles = 99;
constexpr int kMaxTitleSets = 99;
constexpr int kMaxTitleVobs = 9;
// Zeros the IFOs may ask for between the files. Authoring programs leave a
// few sectors; IFOs that ask for more are damaged, and following them would
// fill the disc with zeros.
constexpr qint64 kMaxDvdPadding = 1024;

// Count bytes of a file's source from Offset on; empty when they cannot be
// read. Data sources of memory files are left alone: the layout must not
// pull bytes from a stream before the run does.
QByteArray ReadSource(pFileEntry e, qint64 Offset, qint64 Count)
{
    if (!e || e->DirRecord || e->Path.isEmpty() || Offset + Count > e->FileSize)
        return {};
    QFile file(e->Path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(Offset))
        return {};
    const QByteArray bytes = file.read(Count);
    return bytes.size() == Count ? bytes : QByteArray();
}

qint64 Be32At(const QByteArray& b, int Offset)
{
    return qFromBigEndian<quint32>(b.constData() + Offset);
}

// One file of a DVD-video and its first sector counted from VIDEO_TS.IFO's.
struct DvdPart {
    pFileEntry File;
    qint64 Offset;
};

// The files of the DVD-video in the root's VIDEO_TS folder where its IFOs
// put them, in that order. Empty when the root holds no such folder, when an
// IFO cannot be read, when the IFOs put a file over another or ask for too
// many zeros, or when one of the files cannot move (its data shared with
// another name or kept from an old session): that folder is laid out like
// any other.
std::vector<DvdPart> DvdVideoOrder(const TCDFiles& f)
{
    pFileEntry folder = f.FindName(f.RootDir, QStringLiteral("VIDEO_TS"));
    for (pFileEntry e = f.RootDir->Files; e && !(folder && folder->DirRecord); e = e->NextFile)
        if (e->DirRecord && e->LongName.compare(QLatin1String("VIDEO_TS"), Qt::CaseInsensitive) == 0)
            folder = e;
    if (!folder || !folder->DirRecord)
        return {};

    // Names as a player reads them: the ISO 9660 names are upper case. An
    // upper-case name wins over another spelling of it.
    QHash<QString, pFileEntry> byName;
    for (pFileEntry e = folder->DirRecord->Files; e; e = e->NextFile) {
        if (e->DirRecord)
            continue;
        const QString key = e->LongName.toUpper();
        if (!byName.contains(key) || e->LongName == key)
            byName.insert(key, e);
    }
    std::vector<DvdPart> parts;
    // A file at Offset, or behind the one before when no IFO names its place.
    auto take = [&](const QString& Name, qint64 Offset) {
        const pFileEntry e = byName.value(Name);
        if (e && e->FileSize > 0)
            parts.push_back({e, Offset});
    };
    constexpr qint64 kFollows = -1;

    const pFileEntry vmgFile = byName.value(QStringLiteral("VIDEO_TS.IFO"));
    const QByteArray vmg = ReadSource(vmgFile, 0, kIfoTableBytes);
    if (!vmg.startsWith("DVDVIDEO-VMG"))
        return {};
    const int titleSets = qFromBigEndian<quint16>(vmg.constData() + kIfoTitleSetCount);
    if (titleSets > kMaxTitleSets)
        return {};
    // Each title set's start, from the title table.
    const qint64 table = Be32At(vmg, kIfoSecondTable) * kSector;
    const QByteArray head = ReadSource(vmgFile, table, kTitleEntries);
    if (head.isEmpty())
        return {};
    const int titles = qFromBigEndian<quint16>(head.constData());
    if (titles > kMaxTitles)
        return {};
    const QByteArray entries = ReadSource(vmgFile, table + kTitleEntries, qint64(titles) * kTitleEntryBytes);
    if (entries.size() != titles * kTitleEntryBytes)
        return {};
    QHash<int, qint64> setStart;
    for (int i = 0; i < titles; ++i) {
        const int set = quint8(entries[i * kTitleEntryBytes + 6]);
        const qint64 start = Be32At(entries, i * kTitleEntryBytes + 8);
        if (setStart.value(set, start) != start)
            return {};
        setStart.insert(set, start);
    }

    take(QStringLiteral("VIDEO_TS.IFO"), 0);
    const qint64 vmgMenu = Be32At(vmg, kIfoMenuVobs);
    take(QStringLiteral("VIDEO_TS.VOB"), vmgMenu ? vmgMenu : kFollows);
    qint64 setEnd = Be32At(vmg, kIfoLastSectorOfSet) + 1;
    take(QStringLiteral("VIDEO_TS.BUP"), setEnd - 1 - Be32At(vmg, kIfoLastSectorOfInfo));
    for (int n = 1; n <= titleSets; ++n) {
        const QString set = QStringLiteral("VTS_%1_").arg(n, 2, 10, QLatin1Char('0'));
        const QByteArray vts = ReadSource(byName.value(set + QStringLiteral("0.IFO")), 0, kIfoTableBytes);
        if (!vts.startsWith("DVDVIDEO-VTS"))
            return {};
        const qint64 start = setStart.value(n, setEnd);
        take(set + QStringLiteral("0.IFO"), start);
        const qint64 menu = Be32At(vts, kIfoMenuVobs);
        take(set + QStringLiteral("0.VOB"), menu ? start + menu : kFollows);
        // The title VOBs are one stream cut into files, each behind the last.
        take(set + QStringLiteral("1.VOB"), start + Be32At(vts, kIfoSecondTable));
        for (int k = 2; k <= kMaxTitleVobs; ++k)
            take(set + QStringLiteral("%1.VOB").arg(k), kFollows);
        setEnd = start + Be32At(vts, kIfoLastSectorOfSet) + 1;
        take(set + QStringLiteral("0.BUP"), setEnd - 1 - Be32At(vts, kIfoLastSectorOfInfo));
    }

    qint64 cursor = 0;
    qint64 padding = 0;
    for (DvdPart& p : parts) {
        if (p.File->Imported || p.File->ReferenceEntry)
            return {};
        if (p.Offset == kFollows)
            p.Offset = cursor;
        if (p.Offset < cursor)
            return {};
        padding += p.Offset - cursor;
        if (padding > kMaxDvdPadding)
            return {};
        cursor = p.Offset + SectorsOf(p.File->FileSize);
    }
    return parts;
}

// File data, in file-table order, relative to the data area; blocks gets
// the data area's size. Empty files have no extent, old sessions' files keep
// theirs, and shared extents take their reference's. A DVD-video's files
// go together, in the order its IFOs count, where the first of them comes.
bool PlaceFileData(TCDFiles& f, qint64& blocks)
{
    blocks = 0;
    auto place = [&](pFileEntry e) {
        if (f.UDFBridge && qint64(udf::DataExtents(e->FileSize, 0).size()) > udf::kMaxAllocationDescriptors)
            return Refuse(f, QStringLiteral("File too large for the UDF bridge: %1").arg(e->LongName));
        e->Address = quint32(blocks);
        blocks += SectorsOf(e->FileSize);
        return true;
    };
    const std::vector<DvdPart> dvd = DvdVideoOrder(f);
    QSet<pFileEntry> inDvd;
    for (const DvdPart& p : dvd)
        inDvd.insert(p.File);
    bool dvdPlaced = false;
    for (pFileEntry e : f.Files) {
        if (e->DirRecord)
            continue;
        if (e->FileSize <= 0) {
            e->Address = 0;
            continue;
        }
        // An old session's file before the UDF partition would be missing from
        // the UDF view while the ISO view lists it; such an append is refused
        // before anything is written.
        if (e->Imported && f.UDFBridge && e->Address < udf::kPartitionStart)
            return Refuse(f, QStringLiteral("The UDF bridge cannot describe a file of the old session that lies "
                                            "before sector %1: %2; append without the UDF bridge")
                                 .arg(udf::kPartitionStart)
                                 .arg(e->LongName));
        if (e->ReferenceEntry || e->Imported)
            continue;
        if (!inDvd.isEmpty() && inDvd.contains(e)) {
            if (!dvdPlaced) {
                const qint64 start = blocks;
                for (const DvdPart& p : dvd) {
                    blocks = start + p.Offset; // the zeros the IFOs leave room for
                    if (!place(p.File))
                        return false;
                }
            }
            dvdPlaced = true;
            continue;
        }
        if (!place(e))
            return false;
    }
    for (pFileEntry e : f.Files)
        if (e->ReferenceEntry && !e->DirRecord)
            e->Address = e->ReferenceEntry->Address;
    return true;
}

quint32 PlaceBootImage(TCDFiles& f, quint32 cursor)
{
    if (f.BootImage.isEmpty())
        return cursor;
    f.BootImageLocation = cursor;
    return cursor + SectorsOf(f.BootImageSize);
}

// The UDF bridge's file entries and directories, which come before the data.
quint32 PlaceUdfFileStructures(TCDFiles& f, quint32 cursor)
{
    if (!f.UDFBridge)
        return cursor;
    PlaceUDFStructures(f, cursor);
    return cursor + f.UDFBridgeInfo.NumberOfBlocksRequiredForFileDirStructures;
}

// The data area from cursor on, blocks long; the image's size padded to 32
// sectors, with the UDF bridge's last anchor behind the data.
bool PlaceImageEnd(TCDFiles& f, quint32 cursor, qint64 blocks)
{
    // Sector numbers have 32 bits.
    if (qint64(cursor) + blocks + 64 > 0xFFFFFFFFLL)
        return Refuse(f, QStringLiteral("The image would exceed 2^32 sectors"));
    f.FilesSize = quint32(blocks);
    f.FirstDataSector = cursor;
    f.Cursor = cursor;
    f.TotalImageSize = cursor + f.FilesSize;
    if (f.UDFBridge) {
        f.UDFBridgeInfo.IsNewPacketRequiredForLastAVDP = f.TotalImageSize % 32 == 0;
        f.TotalImageSize += 1;
    }
    f.TotalImageSize = (f.TotalImageSize + 31) / 32 * 32;
    if (f.UDFBridge)
        FinishUDFLayout(f, f.FirstDataSector, f.TotalImageSize - 1);
    return true;
}

} // namespace

quint32 LayoutImage(TCDFiles& CDFiles)
{
    StartLayout(CDFiles);
    if (!CheckBootImage(CDFiles) || !NameAndNumberFolders(CDFiles))
        return 0;
    quint32 cursor = PlaceVolumeDescriptors(CDFiles);
    cursor = PlaceUdfVolumeStructures(CDFiles, cursor);
    cursor = PlacePathTables(CDFiles, cursor);
    cursor = PlaceIsoDirectories(CDFiles, cursor);
    cursor = PlaceJolietDirectories(CDFiles, cursor);
    cursor = PlaceBootCatalog(CDFiles, cursor);
    cursor = PadToSector150(CDFiles, cursor);
    qint64 blocks = 0;
    if (!PlaceFileData(CDFiles, blocks))
        return 0;
    cursor = PlaceBootImage(CDFiles, cursor);
    cursor = PlaceUdfFileStructures(CDFiles, cursor);
    if (!PlaceImageEnd(CDFiles, cursor, blocks))
        return 0;
    CDFiles.Prepared = true;
    StoreShared(CDFiles.ComponentStatus, csIdle);
    return CDFiles.FirstDataSector + CDFiles.FilesSize + (CDFiles.UDFBridge ? 1 : 0);
}

void WriteHeaderBytes(TCDFiles& CDFiles, const void* Buffer, qint64 Count)
{
    if (CDFiles.isom.size() < CDFiles.IsoHeaderSize + Count)
        CDFiles.isom.resize(CDFiles.IsoHeaderSize + Count);
    std::memcpy(CDFiles.isom.data() + CDFiles.IsoHeaderSize, Buffer, size_t(Count));
    CDFiles.IsoHeaderSize += Count;
}

bool WriteHeader(TCDFiles& CDFiles)
{
    if (!CDFiles.Prepared) {
        StoreShared(CDFiles.ErrorNumber, eeDataNotPrepared);
        return false;
    }
    const quint32 sectors = HeaderSectors(CDFiles);
    CDFiles.isom = QByteArray(qint64(sectors) * kSector, '\0');
    CDFiles.IsoHeaderSize = 0;
    HeaderWriter w(CDFiles);

    quint32 s = 16;
    w.WriteVolumeDescriptor(w.Sector(s++), 1, 1, false);
    if (!CDFiles.BootImage.isEmpty())
        w.WriteBootRecord(w.Sector(s++));
    if (CDFiles.ISO9660v1999FS)
        w.WriteVolumeDescriptor(w.Sector(s++), 2, 2, false);
    if (CDFiles.JolietFS)
        w.WriteVolumeDescriptor(w.Sector(s++), 2, 1, true);
    quint8* terminator = w.Sector(s++);
    terminator[0] = 255;
    std::memcpy(terminator + 1, "CD001", 5);
    terminator[6] = 1;

    if (CDFiles.UDFBridge) {
        const UDFBridgeInformation& u = CDFiles.UDFBridgeInfo;
        SetUDFVolumeIdentifier(CDFiles);
        WriteVRS(CDFiles, w.Sector(u.VolumeRecognitionSequence_LSAWRTSession));
        WriteVolumeDescriptorSequences(CDFiles, w.Sector(u.MainVolumeDescriptorSequenceExtent_LSAWRTSession));
        WriteLVID(CDFiles, w.Sector(u.LogicalVolumeIntegrityDescriptor_LSAWRTSession));
        WriteAVDP(CDFiles, w.Sector(u.AnchorVolumeDescriptorPointer_LSAWRTSession),
                  u.AnchorVolumeDescriptorPointer_LSAWRTSession);
        WriteFSD(CDFiles, w.Sector(u.FileSetDescriptor_LSAWRTSession));
    }

    w.WritePathTable(w.Sector(CDFiles.PathTableExtentL), false, false);
    w.WritePathTable(w.Sector(CDFiles.path_table_extent_m), false, true);
    if (CDFiles.JolietFS) {
        w.WritePathTable(w.Sector(CDFiles.path_table_extent_j_l), true, false);
        w.WritePathTable(w.Sector(CDFiles.path_table_extent_j_m), true, true);
    }
    for (pDirEntry d : CDFiles.Dirs)
        w.WriteDirectory(w.Sector(CDFiles.FileDirDescriptorExtent + d->Address), d, false);
    if (CDFiles.JolietFS)
        for (pDirEntry d : CDFiles.Dirs)
            w.WriteDirectory(w.Sector(CDFiles.file_and_dir_descriptor_extent_j + d->AddressJ), d, true);
    if (!CDFiles.BootImage.isEmpty())
        w.WriteBootCatalog(w.Sector(CDFiles.BootCatalogLocation));

    CDFiles.IsoHeaderSize = CDFiles.isom.size();
    return true;
}
