/*
 * Runs the archiver against fake pages and also builds and parses volume bytes without it. Backup
 * drives the writing TArchiver, whose volumes PartBurner copies into numbered disc folders and
 * lists in burned. VolumesByNumber then keys those copies by the number in their headers, and the
 * restore page hands them out when the second TArchiver asks for a part. Restore therefore needs
 * an earlier Backup or volumes set by the test, while BurnedIndex looks only at what the page
 * burned.
 */
#include "backup/tests/ArchiveTestSupport.h"

#include "backup/VolumeFile.h"
#include "foundation/ProgramFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>

namespace archive_test {

bool TestBackupPage::PartBurner(const QString& fileName)
{
    // Refused burns count too, so refuseBurn, failBurn and the disc folder number all mean the nth
    // attempt on this page, even when several archivers use it in turn.
    const int n = ++FBurns;
    if (refuseBurn == n || !QFileInfo::exists(fileName))
        return false;
    const QString disc = FDiscs + QStringLiteral("/%1").arg(n);
    QDir().mkpath(disc);
    const QString copy = disc + u'/' + QFileInfo(fileName).fileName();
    // QFile::copy does not overwrite, so a copy that another page left in the same discs folder
    // must go first.
    QFile::remove(copy);
    const bool copied = QFile::copy(fileName, copy);
    if (copied)
        burned << copy;
    // A burn failed by failBurn has still made its copy and is listed in burned; only the reported
    // result differs.
    const bool fails = failBurn == n || !copied;
    // The write-done event arrives later, on the event loop.
    QTimer::singleShot(0, [this, fails] {
        // The result is set before the pause drops, so code waiting on PauseByWrite finds
        // LastBurnSucceeded ready. The page must still exist when the event loop runs this.
        FSucceeded = !fails;
        FPause = false;
    });
    if (onBurnStarted)
        onBurnStarted(n);
    return true;
}

bool TestRestorePage::SelectVolumeFile(const QString& message, QString& fileName)
{
    requests << message;
    // Scripted answers come before the volumes and are used up one per request; nullopt acts as
    // Cancel and leaves fileName untouched.
    if (!script.empty()) {
        const auto answer = script.front();
        script.pop_front();
        if (!answer)
            return false;
        fileName = *answer;
        return true;
    }
    if (volumes.empty())
        return false;
    // A request ending in "номер 2" captures 2 and is answered with volumes[2]; a number not in
    // the map counts as Cancel. Other wording gets the highest volume.
    static const QRegularExpression part(QStringLiteral("номер (\\d+)$"));
    const auto m = part.match(message);
    if (m.hasMatch()) {
        const auto it = volumes.find(m.captured(1).toInt());
        if (it == volumes.end())
            return false;
        fileName = it->second;
        return true;
    }
    fileName = volumes.rbegin()->second;
    return true;
}

// The old ProgramPath is saved in the initializer, before the body overwrites this global, so the
// destructor can put it back.
AgentLauncher::AgentLauncher(const QString& programFolder) : FPreviousProgramPath(ProgramPath)
{
    ProgramPath = programFolder + u'/';
    QDir().mkpath(ProgramPath + "Data");
    QFile agent(ProgramPath + "Data/HLV");
    if (!agent.open(QIODevice::WriteOnly) || agent.write("#!/bin/sh\n") <= 0)
        qFatal("cannot write the agent program");
    agent.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    DesktopShell::SetLauncher(this);
}

AgentLauncher::~AgentLauncher()
{
    DesktopShell::SetLauncher(nullptr);
    ProgramPath = FPreviousProgramPath;
}

bool AgentLauncher::StartDetached(const QString& program, const QStringList& args, const QString& folder)
{
    started.emplace_back(program, args, folder);
    return true;
}

void ClearVolumeFolder()
{
    const QDir folder(TArchiver::VolumeFolder());
    for (const QString& name : folder.entryList({QStringLiteral("*.Holvane")}, QDir::Files))
        QFile::remove(folder.filePath(name));
}

// Files that do not open or have no readable header are left out. When two files carry the same
// number, the later one in the list wins.
std::map<int, QString> VolumesByNumber(const QStringList& files)
{
    std::map<int, QString> out;
    for (const QString& f : files) {
        HolvaneFormat::TVolumeReader r;
        HolvaneFormat::THeader h;
        if (r.Open(f) && r.ReadHeader(h))
            out[h.Volume] = f;
    }
    return out;
}

VolumeBytes& VolumeBytes::Header(qint32 id, qint32 volume, bool compressed)
{
    HolvaneFormat::THeader h;
    h.ArchiveId = id;
    h.Volume = volume;
    h.Compressed = compressed;
    bytes += HolvaneFormat::EncodeHeader(h);
    return *this;
}

VolumeBytes& VolumeBytes::I32(qint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    bytes.append(b, 4);
    return *this;
}

VolumeBytes& VolumeBytes::I64(qint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    bytes.append(b, 8);
    return *this;
}

VolumeBytes& VolumeBytes::Byte(quint8 v)
{
    bytes.append(char(v));
    return *this;
}

VolumeBytes& VolumeBytes::Double(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    char b[8];
    qToLittleEndian(bits, b);
    bytes.append(b, 8);
    return *this;
}

// The length prefix counts bytes, not characters, and the text follows as UTF-16 with the low byte
// first: "a" gives an eight-byte 2, then 61 00.
VolumeBytes& VolumeBytes::Text(const QString& s)
{
    I64(qint64(s.size()) * 2);
    for (QChar c : s) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return *this;
}

VolumeBytes& VolumeBytes::Raw(const QByteArray& b)
{
    bytes += b;
    return *this;
}

VolumeBytes& VolumeBytes::Piece(const QByteArray& raw, bool compressed)
{
    QByteArray stored = raw;
    if (compressed)
        TCompressor::CompressStreamToStream_M(raw, stored);
    I32(HolvaneFormat::TagPiece);
    // The size is that of the stored bytes, after compression, since a reader needs it to find the
    // next tag.
    I32(qint32(stored.size()));
    return Raw(stored);
}

VolumeBytes& VolumeBytes::IndexEntry(const TFileBack& e)
{
    // The format has no field markers, so this order is the layout. The CRC takes eight bytes,
    // which keeps 0xFFFFFFFF positive.
    Text(e.FilePath).I32(e.FilePartS).I32(e.FilePartE).Byte(e.IsFile ? 1 : 0).I64(e.SPos).I64(e.Size);
    return I64(e.CRC32).Double(e.DT).Text(e.ParentPath);
}

VolumeBytes& VolumeBytes::Trailer(qint64 indexOffset, qint64 count)
{
    return I64(indexOffset).I64(count).I32(HolvaneFormat::TagTrailer);
}

quint32 Crc(const QByteArray& bytes)
{
    // The running value starts at all ones and is inverted at the end, so empty input gives 0, the
    // same value WriteArchive gives folders.
    quint32 crc = 0xFFFFFFFFu;
    UpdateCrc32(bytes.constData(), bytes.size(), crc);
    return ~crc;
}

std::vector<TFileBack> WriteArchive(const QString& path, const std::vector<ItemSpec>& items, qint32 id)
{
    VolumeBytes v;
    v.Header(id, 1);
    std::vector<TFileBack> index;
    for (const ItemSpec& item : items) {
        TFileBack e;
        e.FilePath = item.storedPath;
        e.FilePartS = e.FilePartE = 1;
        e.IsFile = item.isFile;
        // Taken before the item record is written, so SPos points at the record's tag; for the
        // first item that is the end of the header.
        e.SPos = v.Size();
        e.Size = item.content.size();
        e.DT = item.dt;
        e.ParentPath = QStringLiteral("NONE");
        e.CRC32 = item.isFile ? Crc(item.content) : 0;
        v.I32(item.isFile ? 1 : 0).Text(item.storedPath);
        for (qint64 at = 0; at < item.content.size(); at += HolvaneFormat::PieceSize)
            v.Piece(item.content.mid(at, HolvaneFormat::PieceSize));
        index.push_back(e);
    }
    v.I32(HolvaneFormat::TagEndOfItems);
    // The trailer needs the place where the index starts, so it is noted after the end tag and
    // before the first entry.
    const qint64 offset = v.Size();
    for (const TFileBack& e : index)
        v.IndexEntry(e);
    v.Trailer(offset, qint64(index.size()));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(v.bytes) != v.bytes.size())
        qFatal("cannot write archive %s", qPrintable(path));
    return index;
}

QString FolderItem(const QString& path, const QString& parent)
{
    return QStringLiteral("FOLDER:::S:::") + path + QStringLiteral(":::S:::") + parent;
}

QString FileItem(const QString& path, const QString& parent)
{
    return QStringLiteral("FILE:::S:::") + path + QStringLiteral(":::S:::") + parent;
}

// An unreadable header gives an empty list. An unknown tag is kept as the last record and ends the
// walk, because the length of what follows it is not known.
std::vector<Record> ReadRecords(const QString& volume)
{
    using namespace HolvaneFormat;
    std::vector<Record> out;
    TVolumeReader r;
    THeader h;
    if (!r.Open(volume) || !r.ReadHeader(h))
        return out;
    qint32 tag = 0;
    while (r.ReadInt32(tag)) {
        Record rec;
        rec.tag = tag;
        if (tag == TagFolder || tag == TagFile) {
            r.ReadText(rec.path);
        } else if (tag == TagPiece) {
            qint32 n = 0;
            QByteArray bytes, raw;
            r.ReadInt32(n);
            r.ReadBytes(bytes, n);
            rec.storedSize = n;
            // A piece that does not decompress gets rawSize -1; in an uncompressed volume both
            // sizes are equal.
            rec.rawSize = h.Compressed ? (TCompressor::DecompressStreamToStream(bytes, raw) ? raw.size() : -1) : n;
        }
        out.push_back(rec);
        if (tag == TagVolumeChange || tag == TagEndOfItems || (tag != TagFolder && tag != TagFile && tag != TagPiece))
            break;
    }
    return out;
}

// Writer and reader are separate archivers, so what the reader reports comes from the volumes and
// not from state left by the backup. The default Yes lets a backup go on past skipped items.
ArchiveTest::ArchiveTest() : archiver(std::make_unique<TArchiver>()), reader(std::make_unique<TArchiver>())
{
    ClearVolumeFolder();
    archiver->SetBackupPage(&page);
    reader->SetRestorePage(&restorePage);
    prompt.defaultAnswer = ModalResult::mrYes;
}

ArchiveTest::~ArchiveTest() = default;

void ArchiveTest::Backup(const QStringList& items, qint64 maxSize)
{
    archiver->FItems = items;
    archiver->FMaxSize = maxSize;
    archiver->StartBackUpData();
    // Reads the fixture's own page, so a test that gives the archiver another page gets no volumes
    // from it here. After a second backup on the same page, its volumes replace earlier ones of
    // equal number.
    restorePage.volumes = VolumesByNumber(page.burned);
}

std::vector<TFileBack> ArchiveTest::BurnedIndex()
{
    if (page.burned.isEmpty() || !reader->FillRestoreList(page.burned.last()))
        return {};
    return reader->RestoreList;
}

TArchiver& ArchiveTest::Restore(const QString& target, int mode)
{
    // The restore starts from the highest volume, the one that holds the index; StartRestoreData
    // runs only if the list could be read from it.
    const QString start = restorePage.volumes.empty() ? QString() : restorePage.volumes.rbegin()->second;
    reader->RestorePathOriginal = target.isEmpty();
    reader->RestorePath = target;
    reader->RestoreDTType = mode;
    if (reader->RestoreListUpdate(start))
        reader->StartRestoreData(start);
    return *reader;
}

} // namespace archive_test
