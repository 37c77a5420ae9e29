#include "compilation/DlgCloneData.h"

#include "compilation/PreBurnerUnit.h"
#include "engine/Sectors.h"
#include "engine/UdfBridge.h"
#include "engine/dbeCDReader.h"
#include "engine/dbeDiscBurner.h"
#include "foundation/AppRegistry.h"
#include "foundation/UserFolders.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

using namespace MessageBoxFlags;
using namespace PreBurnerUnit;

namespace {

constexpr uint32_t kRunBlocks = 32;

// The blocks a copy takes. A disc of one session gives its volume, as its
// descriptors state it. A disc of several sessions gives at least its whole
// written extent: the last session's descriptors may state only that
// session's own size, which would leave the earlier sessions, and that
// session's own directories, out of the copy.
using TExtents = std::vector<std::pair<uint32_t, uint32_t>>;

uint32_t VolumeBlocksOf(TCdReader& Reader, const TExtents& Extents)
{
    uint32_t lastStart = 0;
    uint32_t written = 0;
    for (const auto& [start, size] : Extents) {
        lastStart = std::max(lastStart, start);
        written = std::max(written, uint32_t(std::min<uint64_t>(uint64_t(start) + size, 0xFFFFFFFEu)));
    }
    const uint32_t volume = Reader.LastSessionVolumeSize();
    if (lastStart > 0)
        return std::max(volume, written);
    if (volume != 0)
        return volume;
    uint32_t blocks = 0;
    return Reader.ReadCapacity(blocks) && blocks != 0xFFFFFFFF ? blocks : 0;
}

// ---- The copy of a disc of several sessions ------------------------------------
//
// The copy keeps every session at its own blocks, and the last session's
// directories give absolute blocks; but a reader of an image file starts at
// sector 16 (a UDF reader at 256), where the first session's descriptors
// stand, and would show the first session alone. So the copy is grown the way
// a writer grows an overwritable disc: the last session's recognition sequence
// (its ISO 9660 descriptors to the terminator, and its UDF extended area when
// it has UDF) goes over the copy's at 16, and that session's UDF anchor to 256.
// A sector the last session still uses (its descriptors, path tables,
// directories and files, the old sessions' files among them) is never written
// over, nor is anything at or behind the session's start: a part that would
// have to be is left out, and the copy then shows what it showed before.

constexpr quint32 kSector = 2048;
// Sectors 16..31 hold a session's recognition sequence.
constexpr quint32 kRecognitionStart = 16;
constexpr quint32 kRecognitionEnd = 32;
constexpr quint32 kAnchorSector = 256;
// Limits of what the walk accepts from the last session's directories.
constexpr quint32 kMaxDirectorySectors = 32768;
constexpr int kMaxDirectories = 65000;

using TSector = std::array<quint8, kSector>;

class TImageSectors {
public:
    TImageSectors(QFile& File, quint32 Blocks) : FFile(File), FBlocks(Blocks) {}
    quint32 Blocks() const { return FBlocks; }
    bool Read(quint32 Lba, TSector& Sector)
    {
        return Lba < FBlocks && FFile.seek(qint64(Lba) * kSector) &&
               FFile.read(reinterpret_cast<char*>(Sector.data()), kSector) == kSector;
    }
    void Write(quint32 Lba, const TSector& Sector)
    {
        if (!FFile.seek(qint64(Lba) * kSector) ||
            FFile.write(reinterpret_cast<const char*>(Sector.data()), kSector) != kSector)
            throw std::runtime_error("image write");
    }

private:
    QFile& FFile;
    quint32 FBlocks;
};

bool HasIdentifier(const TSector& S, const char* Id)
{
    return std::memcmp(S.data() + 1, Id, 5) == 0;
}

bool IsVolumeStructure(const TSector& S)
{
    for (const char* id : {"CD001", "BEA01", "NSR02", "NSR03", "TEA01", "BOOT2", "CDW02"})
        if (HasIdentifier(S, id))
            return true;
    return false;
}

// A session's recognition sequence from its sector 16.
struct TRecognition {
    std::vector<TSector> Sectors; // every volume structure descriptor in a row
    int Iso = 0;                  // sectors through the ISO 9660 terminator; 0: no ISO 9660 volume
    int Udf = 0;                  // with the UDF extended area after it; 0: no UDF volume
};

TRecognition RecognitionOf(TImageSectors& Image, quint32 Session)
{
    TRecognition r;
    TSector s;
    for (quint32 i = kRecognitionStart; i < kRecognitionEnd && Image.Read(Session + i, s) && IsVolumeStructure(s); ++i)
        r.Sectors.push_back(s);
    bool primary = false;
    for (size_t i = 0; i < r.Sectors.size() && r.Iso == 0; ++i) {
        const TSector& d = r.Sectors[i];
        if (!HasIdentifier(d, "CD001"))
            break;
        primary |= d[0] == 1;
        if (d[0] == 255 && primary)
            r.Iso = int(i) + 1;
    }
    bool nsr = false;
    for (size_t i = r.Iso; r.Iso != 0 && i < r.Sectors.size(); ++i) {
        const TSector& d = r.Sectors[i];
        if (i == size_t(r.Iso) && !HasIdentifier(d, "BEA01"))
            break;
        nsr |= HasIdentifier(d, "NSR02") || HasIdentifier(d, "NSR03");
        if (HasIdentifier(d, "TEA01")) {
            r.Udf = nsr ? int(i) + 1 : 0;
            break;
        }
    }
    return r;
}

// The sectors a volume uses, as ranges [from, to).
class TUsedSectors {
public:
    void Add(quint64 From, quint64 Count)
    {
        if (Count != 0)
            FRanges.emplace_back(From, From + Count);
    }
    bool Uses(quint32 Sector) const
    {
        return std::any_of(FRanges.begin(), FRanges.end(),
                           [&](const auto& R) { return Sector >= R.first && Sector < R.second; });
    }

private:
    std::vector<std::pair<quint64, quint64>> FRanges;
};

// What the ISO 9660 view of a volume descriptor (primary, Joliet or enhanced)
// uses: its path tables, every directory and every file. False when the view
// cannot be followed: a record or an extent out of bounds, too many folders.
bool AddIsoView(TImageSectors& Image, const TSector& Descriptor, TUsedSectors& Used, std::set<quint32>& Visited)
{
    const quint8* d = Descriptor.data();
    const quint32 tableSectors = disc::SectorsOf(qFromLittleEndian<quint32>(d + 132));
    for (const quint32 table : {qFromLittleEndian<quint32>(d + 140), qFromLittleEndian<quint32>(d + 144),
                                qFromBigEndian<quint32>(d + 148), qFromBigEndian<quint32>(d + 152)})
        if (table != 0)
            Used.Add(table, tableSectors);
    if (d[156] < 34)
        return false;
    std::vector<std::pair<quint32, quint32>> pending{
        {qFromLittleEndian<quint32>(d + 158) + d[157], qFromLittleEndian<quint32>(d + 166)}};
    int directories = 0;
    TSector s;
    while (!pending.empty()) {
        const auto [extent, length] = pending.back();
        pending.pop_back();
        if (!Visited.insert(extent).second)
            continue; // shared with another view, or listed twice
        const quint32 sectors = std::max<quint32>(1, disc::SectorsOf(length));
        if (++directories > kMaxDirectories || sectors > kMaxDirectorySectors ||
            quint64(extent) + sectors > Image.Blocks())
            return false;
        Used.Add(extent, sectors);
        for (quint32 k = 0; k < sectors; ++k) {
            if (!Image.Read(extent + k, s))
                return false;
            for (size_t pos = 0; pos + 34 <= kSector && s[pos] != 0;) {
                const quint8* r = s.data() + pos;
                const int nameLength = r[32];
                if (r[0] < 34 || pos + r[0] > kSector || 33 + nameLength > r[0])
                    return false;
                pos += r[0];
                if (nameLength == 1 && (r[33] == 0 || r[33] == 1))
                    continue; // the folder itself and its parent
                const quint32 at = qFromLittleEndian<quint32>(r + 2);
                const quint32 size = qFromLittleEndian<quint32>(r + 10);
                if (r[25] & 0x02) {
                    pending.emplace_back(at + r[1], size);
                    continue;
                }
                const quint64 blocks = quint64(r[1]) + disc::SectorsOf(size);
                if (blocks != 0 && quint64(at) + blocks > Image.Blocks())
                    return false;
                Used.Add(at, blocks);
            }
        }
    }
    return true;
}

// A UDF anchor volume descriptor pointer, wherever its tag says it stands.
bool IsAnchor(const TSector& S)
{
    return IsAnchorAt(S.data(), qFromLittleEndian<quint32>(S.data() + 12));
}

// The anchor as it stands at Sector: its own location in its tag. The CRC
// covers only what follows the tag, so it stays.
TSector AnchorAt(TSector Anchor, quint32 Sector)
{
    qToLittleEndian<quint32>(Sector, Anchor.data() + 12);
    Anchor[4] = udf::TagChecksum(Anchor.data());
    return Anchor;
}

// Grows the copy from the last session, which starts at LastSession. Returns
// why it was left as it was, or an empty text.
QString GrowFromLastSession(TImageSectors& Image, quint32 LastSession)
{
    if (LastSession == 0 || LastSession >= Image.Blocks())
        return {};
    const TRecognition last = RecognitionOf(Image, LastSession);
    if (last.Iso == 0)
        return QStringLiteral("the last session at %1 has no ISO 9660 volume").arg(LastSession);
    TUsedSectors used;
    std::set<quint32> visited;
    for (int i = 0; i < last.Iso; ++i) {
        const TSector& d = last.Sectors[size_t(i)];
        if ((d[0] == 1 || d[0] == 2) && !AddIsoView(Image, d, used, visited))
            return QStringLiteral("the directories of the last session at %1 cannot be followed").arg(LastSession);
    }
    const auto free = [&](quint32 Sector) { return Sector < LastSession && !used.Uses(Sector); };
    const auto allFree = [&](int Count) {
        for (quint32 i = 0; i < quint32(Count); ++i)
            if (!free(kRecognitionStart + i))
                return false;
        return true;
    };
    if (!allFree(last.Iso))
        return QStringLiteral("sectors 16-%1 are used by the last session at %2")
            .arg(kRecognitionStart + last.Iso - 1)
            .arg(LastSession);

    TSector anchor{};
    const bool udf = last.Udf != 0 && Image.Read(LastSession + kAnchorSector, anchor) && IsAnchor(anchor) &&
                     allFree(last.Udf) && free(kAnchorSector);
    const int count = udf ? last.Udf : last.Iso;
    // The first session's sequence behind the new one goes: a UDF reader
    // would otherwise still find its extended area.
    const size_t before = RecognitionOf(Image, 0).Sectors.size();
    for (int i = 0; i < count; ++i) {
        TSector d = last.Sectors[size_t(i)];
        // A session that states only its own size would have readers refuse
        // the earlier sessions' files, which lie outside it.
        if (i < last.Iso && (d[0] == 1 || d[0] == 2) && qFromLittleEndian<quint32>(d.data() + 80) < Image.Blocks()) {
            qToLittleEndian<quint32>(Image.Blocks(), d.data() + 80);
            qToBigEndian<quint32>(Image.Blocks(), d.data() + 84);
        }
        Image.Write(kRecognitionStart + quint32(i), d);
    }
    const TSector zeros{};
    for (quint32 i = quint32(count); i < before; ++i)
        if (free(kRecognitionStart + i))
            Image.Write(kRecognitionStart + i, zeros);
    if (udf) {
        Image.Write(kAnchorSector, AnchorAt(anchor, kAnchorSector));
    } else {
        // An anchor of the first session would show its files alone.
        TSector old{};
        if (Image.Read(kAnchorSector, old) && IsAnchorAt(old.data(), kAnchorSector) && free(kAnchorSector))
            Image.Write(kAnchorSector, zeros);
    }
    if (last.Udf != 0 && !udf)
        return QStringLiteral("the UDF volume of the last session at %1 cannot be placed").arg(LastSession);
    return {};
}

} // namespace

qint64 DiskSize(const QString& DevicePath)
{
    auto reader = TCdReader::Open(DevicePath);
    if (!reader || !reader->TestUnitReady())
        return 0;
    return qint64(VolumeBlocksOf(*reader, reader->TrackExtents())) * 2048;
}

TCreateImage::~TCreateImage()
{
    FThread.Join();
}

void TCreateImage::Start()
{
    Done = false;
    Status = stReading;
    FThread.Start([this] { Execute(); });
}

void TCreateImage::Execute()
{
    // Own copies: nothing of the form is touched from this thread.
    const QString drive = Drive;
    const QString outFile = OutFile;
    const int tries = std::max(1, TryReadBadCount);
    const uint32_t blockSize = uint32_t(Speed) * 1024;
    Speed = int(blockSize);
    QFile log(LogFile);
    const auto logLine = [&](const QString& Line) {
        if (LogFile.isEmpty())
            return;
        if (!log.isOpen() && !log.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        log.write((Line + QLatin1Char('\n')).toUtf8());
        log.flush();
    };

    QFile image(outFile);
    bool created = false;
    try {
        auto reader = TCdReader::Open(drive);
        if (!reader || !reader->TestUnitReady() || blockSize != 2048) {
            Status = stNotReady;
        } else {
            // The tracks tell which blocks hold anything; without them every block does.
            const TExtents extents = reader->TrackExtents();
            const uint32_t blocks = VolumeBlocksOf(*reader, extents);
            VolumeBlocks = int(blocks);
            const auto inTrack = [&](uint32_t Block, uint32_t* Until) {
                if (extents.empty()) {
                    *Until = blocks;
                    return true;
                }
                uint32_t next = blocks;
                for (const auto& [start, size] : extents) {
                    if (Block >= start && Block - start < size) {
                        *Until = std::min<uint64_t>(blocks, uint64_t(start) + size);
                        return true;
                    }
                    if (start > Block)
                        next = std::min(next, start);
                }
                *Until = next;
                return false;
            };
            if (blocks == 0) {
                Status = stNotReady;
            } else if (!image.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
                Status = stFailed;
            } else {
                created = true;
                std::vector<uint8_t> buffer(size_t(kRunBlocks) * blockSize);
                const std::vector<uint8_t> zeros(blockSize, 0);
                const auto write = [&](const uint8_t* Data, qint64 Size) {
                    if (image.write(reinterpret_cast<const char*>(Data), Size) != Size)
                        throw std::runtime_error("image write");
                };
                int bad = 0;
                uint32_t i = 0;
                while (i < blocks && Status == stReading) {
                    if (Stopper) {
                        Status = stStopped;
                        break;
                    }
                    uint32_t until = blocks;
                    if (!inTrack(i, &until)) {
                        for (; i < until; ++i)
                            write(zeros.data(), blockSize);
                        Position = int(i);
                        continue;
                    }
                    const uint32_t n = std::min<uint32_t>(kRunBlocks, until - i);
                    if (reader->Read10(i, uint16_t(n), buffer.data())) {
                        write(buffer.data(), qint64(n) * blockSize);
                        i += n;
                        Position = int(i);
                        continue;
                    }
                    // A failing run: block by block, each failing block read again.
                    for (uint32_t j = i; j < i + n; ++j) {
                        if (Stopper) {
                            Status = stStopped;
                            break;
                        }
                        bool read = false;
                        for (int t = 0; t < tries && !read; ++t) {
                            read = reader->Read10(j, 1, buffer.data());
                            if (!read)
                                logLine(
                                    QStringLiteral("READ (10) LBA %1: %2").arg(j).arg(reader->LastSense().ToString()));
                        }
                        if (read) {
                            write(buffer.data(), blockSize);
                        } else {
                            BadSectors = ++bad;
                            if (BadCount != 0 && bad > BadCount) {
                                Status = stTooManyBad;
                                break;
                            }
                            if (!ReadBad) {
                                Status = stReadError;
                                break;
                            }
                            write(zeros.data(), blockSize);
                        }
                        Position = int(j + 1);
                    }
                    i += n;
                }
                if (Status == stReading) {
                    TImageSectors sectors(image, blocks);
                    const QString kept = GrowFromLastSession(sectors, reader->LastSessionStart());
                    if (!kept.isEmpty())
                        logLine(QStringLiteral("Copy of a disc of several sessions: ") + kept);
                }
                if (Status == stReading && !image.flush())
                    Status = stFailed;
            }
        }
    } catch (const std::exception&) {
        // The copy ends as failed.
        LogSwallowed("TCreateImage.Execute");
        int reading = stReading;
        Status.compare_exchange_strong(reading, stFailed);
    }
    int reading = stReading;
    Status.compare_exchange_strong(reading, stDone);
    image.close();
    // An image that is not whole is not left behind looking like one.
    if (created && Status != stDone)
        image.remove();
    Done = true;
}

// ---- TCloneData ---------------------------------------------------------------

namespace {

const QString kImageFileEntry = QStringLiteral("Копировать диск в ISO-файл");
const QString kDefaultErrText = QStringLiteral("Во время копирования диска произошла ошибка");
const QString kAbortQuestion = QStringLiteral("Копирование диска не завершено. Хотите прервать процесс?");
const QString kUnknownError =
    QStringLiteral("При создании образа диска произошла неизвестная ошибка. Обратитесь в службу поддержки.");
// The program time the copy waits for the target drive in one tick.
constexpr qint64 kTargetWaitMs = 30000;

bool IsAudioCd(const QString& DevicePath)
{
    auto reader = TCdReader::Open(DevicePath);
    TCdToc toc;
    return reader && reader->ReadToc(toc) && !toc.Tracks.empty() && toc.Tracks.front().IsAudio();
}

} // namespace

TCloneData::TCloneData(QObject* Owner)
    : LabelErrText(kDefaultErrText), BtnCancelCaption(QStringLiteral("Отмена")), FOwner(Owner)
{
}

TCloneData::~TCloneData()
{
    VBurner.reset();
    if (CreateImage)
        CreateImage->Stopper = true;
    CreateImage.reset();
    if (!ImageFileTarget() && !tmpFN.isEmpty())
        QFile::remove(tmpFN);
}

QString TCloneData::StatusText(int Status)
{
    switch (Status) {
    case TCreateImage::stReadError:
        return QStringLiteral("Произошла ошибка чтения диска. Копирование остановлено.");
    case TCreateImage::stTooManyBad:
        return QStringLiteral("Превышено допустимое количество ошибок чтения.");
    case TCreateImage::stDriveBusy:
        return QStringLiteral("Привод для чтения используется другой программой. Закройте другие программы и "
                              "попробуйте еще раз.");
    case TCreateImage::stNotReady:
        return QStringLiteral("Привод для чтения не готов или пуст");
    case TCreateImage::stStopped:
        return QStringLiteral("Копирование диска прервано пользователем.");
    default:
        return kUnknownError;
    }
}

void TCloneData::FormCreate()
{
    Page = pgSelectDevice;
    PostWriteMode = 0;
    AbortedByUser = false;
    CreateBurner();
    SelectStartDevice(DeviceCB);
    GetSpeedsClick();
    // The first activation.
    SelectStartDevice(ComboBoxDataTo);
}

void TCloneData::CreateBurner()
{
    VBurner = std::make_unique<TDiscBurner>(FOwner);
    VBurner->SetBurnProof(true);
    VBurner->SetCacheSize(64);
    VBurner->SetFinalizeDisc(false);
    VBurner->SetISO9660v1999FS(false);
    VBurner->SetJolietFileSystem(true);
    VBurner->SetReplaceFile(true);
    VBurner->SetTestWrite(false);
    VBurner->SetUDFBridge(false);
    VBurner->OnWriteDone = [this](QObject*, uint8_t, bool WriteFailed) { VBurnerWriteDone(WriteFailed); };
    VBurner->InitializeASPI(false, QString(), GetAppDataSubFolder(QStringLiteral("BURNER_LOG/voduz_clone.log")));
}

QString TCloneData::GetCorrectDeviceName(const QString& IncorrectName)
{
    return DisplayNameFromDescription(IncorrectName);
}

QString TCloneData::GetShortDeviceName(const QString& IncorrectName)
{
    return GetCorrectDeviceName(IncorrectName).mid(6);
}

QString TCloneData::GetDeviceName(int NumDevice) const
{
    if (!VBurner || NumDevice < 0 || NumDevice > 255)
        return {};
    return GetCorrectDeviceName(VBurner->GetDeviceName(uint8_t(NumDevice)));
}

QString TCloneData::GetDeviceLetter(int NumDevice) const
{
    if (!VBurner || NumDevice < 0 || NumDevice > 255)
        return {};
    return DevicePathFromDisplayName(VBurner->GetDeviceName(uint8_t(NumDevice)));
}

void TCloneData::GetDevicesNames(TComboState& FillCB)
{
    const int index = FillCB.ItemIndex();
    QStringList names;
    for (int i = 0; VBurner && i < VBurner->DeviceCount(); ++i)
        names << GetDeviceName(i);
    if (&FillCB == &ComboBoxDataTo)
        names << kImageFileEntry;
    FillCB.SetItems(names);
    if (index >= 0 && index < FillCB.Count())
        FillCB.SetItemIndex(index);
    SetActiveDeviceClick(FillCB);
}

bool TCloneData::SelectStartDevice(TComboState& FillCB)
{
    // Read before filling: filling stores the first drive over it.
    QString remembered;
    TRegistry registry;
    if (OpenAppRegistryKey(&registry))
        remembered = registry.ReadString(QStringLiteral("LastActiveDevice"));
    GetDevicesNames(FillCB);
    if (FillCB.Count() == 1) {
        FillCB.SetItemIndex(0);
        return true;
    }
    if (FillCB.Count() == 0)
        return false;
    if (const int at = FillCB.IndexOf(remembered); at >= 0)
        FillCB.SetItemIndex(at);
    SetActiveDeviceClick(FillCB);
    return false;
}

void TCloneData::SetActiveDeviceClick(TComboState& FillCB)
{
    if ((FillCB.ItemIndex() < 0 || FillCB.ItemIndex() >= FillCB.Count()) && FillCB.Count() > 0)
        FillCB.SetItemIndex(0);
    const int index = FillCB.ItemIndex();
    if (index < 0 || index >= FillCB.Count())
        return;
    if (&FillCB == &ComboBoxDataTo && index == FillCB.Count() - 1)
        return; // the image-file entry is no drive
    SetActiveDevice(index);
}

void TCloneData::SetActiveDevice(int NumDevice)
{
    if (!VBurner || NumDevice < 0 || NumDevice > 255)
        return;
    (void)VBurner->SelectDevice(uint8_t(NumDevice));
    TRegistry registry;
    if (OpenAppRegistryKey(&registry))
        registry.WriteString(QStringLiteral("LastActiveDevice"), GetDeviceName(NumDevice));
}

bool TCloneData::ImageFileTarget() const
{
    return ComboBoxDataTo.Count() > 0 && ComboBoxDataTo.ItemIndex() == ComboBoxDataTo.Count() - 1;
}

void TCloneData::ComboBoxDataToChange()
{
    SpeedRowVisible = !ImageFileTarget();
    if (SpeedRowVisible) {
        SetActiveDeviceClick(ComboBoxDataTo);
        GetSpeedsClick();
    }
}

double TCloneData::SpeedUnit()
{
    return SpeedUnitOfMedium(VBurner ? VBurner->DiscIs() : mtUNKNOWN);
}

QStringList TCloneData::GetSpeedsMass(bool OnlyIdentValues)
{
    return VBurner ? ProbeWriteSpeeds(*VBurner, OnlyIdentValues) : QStringList();
}

void TCloneData::GetSpeedsClick()
{
    const int index = SpeedCB.ItemIndex();
    const QStringList items = SpeedBoxItems(GetSpeedsMass(true));
    SpeedCB.SetItems(items);
    SpeedCB.SetItemIndex(index >= 0 && index < items.size() ? index : (items.isEmpty() ? -1 : 0));
}

void TCloneData::SpeedCBDropDown()
{
    if (ImageFileTarget())
        return;
    SetActiveDeviceClick(ComboBoxDataTo);
    GetSpeedsClick();
}

void TCloneData::SetSpeed()
{
    SetSelectedWriteSpeed(SpeedFactorFromText(SpeedCB.SelectedText()), ComboBoxDataTo.ItemIndex());
}

void TCloneData::SetSelectedWriteSpeed(int SpeedValue, int NumDevice)
{
    if (!VBurner)
        return;
    const quint16 v = SpeedValue > 0 ? SpeedRequest(SpeedValue, SpeedUnit()) : 0;
    VBurner->SetDeviceSpeed(v, v);
}

bool TCloneData::CheckDiskUse()
{
    if (VBurner && VBurner->LoadedDiscIs() != mtUNKNOWN)
        return true;
    Prompt().MessageBox(QStringLiteral("Диск отсутствует в приводе. Пожалуйста, вставьте диск и через несколько "
                                       "секунд нажмите кнопку снова."),
                        QStringLiteral("Внимание!"), MB_OK | MB_ICONINFORMATION);
    return false;
}

bool TCloneData::BtnNextClick()
{
    if (Page != pgSelectDevice) {
        // From the progress page: the success page.
        BtnCancelCaption = QStringLiteral("Закрыть");
        Page = pgOk;
        return false;
    }
    if (DeviceCB.ItemIndex() < 0 || !VBurner)
        return false;
    SetActiveDevice(DeviceCB.ItemIndex());
    VBurner->UnlockDrive();
    if (!CheckDiskUse())
        return false;
    if (IsAudioCd(GetDeviceLetter(DeviceCB.ItemIndex()))) {
        Prompt().MessageBox(QStringLiteral("В выбранном приводе находится Audio CD. Формат ISO не поддерживает "
                                           "аудио диски. Вы можете воспользоваться риппингом Audio CD, выбрав "
                                           "соответствующий пункт в главном окне программы."),
                            QStringLiteral("Велмора"), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    LabelP1 = LabelP2 = QStringLiteral("0%");
    PostWriteMode = 0;
    CompliteFirst = true;
    if (!StartClone())
        return false;
    Page = pgProcess;
    BtnNextVisible = false;
    BtnDriveOpenCloseVisible = false;
    // The progress page is on screen before the drive's moment to settle.
    if (Changed)
        Changed();
    // The reader has the source drive to itself: the component lets it go,
    // and the drive gets a moment to settle.
    VBurner->ClearAll();
    VBurner.reset();
    Clock::SleepPumping(10000);
    CreateImage->Start();
    TimerStartRec = true;
    return true;
}

bool TCloneData::StartClone()
{
    try {
        if (ImageFileTarget()) {
            tmpFN = Prompt().ChooseSaveFile(QStringLiteral("Сохранить образ диска"), QString(),
                                            QStringLiteral("ISO образ (*.iso)"));
            if (tmpFN.isEmpty())
                return false;
        } else {
            tmpFN = GetAppDataSubFolder(QStringLiteral("template_ISO_clone"));
        }
        QFile::remove(tmpFN);
        const QString source = GetDeviceLetter(DeviceCB.ItemIndex());
        CreateImage = std::make_unique<TCreateImage>();
        CreateImage->Drive = source;
        CreateImage->ReadBad = CheckBoxIgnoreReadErr;
        CreateImage->BadCount = 0;
        CreateImage->TryReadBadCount = 3;
        CreateImage->Speed = 2;
        CreateImage->OutFile = tmpFN;
        CreateImage->LogFile = GetAppDataSubFolder(QStringLiteral("BURNER_LOG/voduz_clone.log"));
        TempFilesProgress.SetMax(int(DiskSize(source) / 2048));
        TempFilesProgress.SetPosition(0);
        return true;
    } catch (const std::exception&) {
        LogSwallowed("TCloneData.StartClone");
        return false;
    }
}

void TCloneData::TimerStartRecTick()
{
    if (!CreateImage)
        return;
    // The bar counts the blocks the reader set out to read, once it knows them.
    if (const int blocks = CreateImage->VolumeBlocks; blocks > 0)
        TempFilesProgress.SetMax(blocks);
    if (!CreateImage->Done) {
        const int position = CreateImage->Position;
        TempFilesProgress.SetPosition(position);
        LabelP1 = QString::number(position / (TempFilesProgress.Max() / 100 + 1)) + QLatin1Char('%');
        return;
    }
    TimerStartRec = false;
    if (CompliteFirst) {
        if (!VBurner)
            CreateBurner();
        SetActiveDevice(DeviceCB.ItemIndex());
        VBurner->EjectMedium(true);
        TempFilesProgress.SetPosition(TempFilesProgress.Max());
        LabelP1 = QStringLiteral("100%");
        CompliteFirst = false;
        // A copy is whole or it failed, judged by the blocks the reader itself
        // set out to read: a size measured at the start, while the drive may
        // not have been ready, says nothing about the copy.
        if (CreateImage->Status == TCreateImage::stDone &&
            QFileInfo(tmpFN).size() != qint64(CreateImage->VolumeBlocks) * 2048) {
            CreateImage->Status = TCreateImage::stFailed;
            QFile::remove(tmpFN);
        }
        // The full bar and its label show while the prompts and waits below run.
        if (Changed)
            Changed();
    }
    TimerChangePage = true;
    if (CreateImage->Status != TCreateImage::stDone) {
        PostWriteMode = 2;
        return;
    }
    if (ImageFileTarget()) {
        PostWriteMode = 1;
        return;
    }
    if (DeviceCB.ItemIndex() == ComboBoxDataTo.ItemIndex()) {
        bool shown = false;
        while (!shown || VBurner->DiscIs() == mtUNKNOWN || !VBurner->Writable()) {
            const bool blankNeeded = VBurner->DiscIs() != mtUNKNOWN && !VBurner->Writable();
            const int result =
                InsertDisc ? InsertDisc(blankNeeded ? QStringLiteral("Для продолжения записи вставьте чистый или "
                                                                     "перезаписываемый диск в привод")
                                                    : QStringLiteral("Для продолжения записи вставьте диск в дисковод"))
                           : ModalResult::mrCancel;
            shown = true;
            // The user put the disc into the open tray: it closes, as a user
            // with a tray-loading drive would push it in.
            if (result == 1)
                (void)VBurner->LoadMedium(false);
            if (result != 1 && Prompt().MessageBox(kAbortQuestion, QStringLiteral("Велмора"),
                                                   MB_YESNO | MB_ICONQUESTION) == ModalResult::mrYes) {
                CreateImage->Status = TCreateImage::stStopped;
                TimerStartRec = true;
                return;
            }
        }
    } else {
        SetActiveDevice(ComboBoxDataTo.ItemIndex());
        // A tray left open (by the last burn) closes; one that cannot stays as it is.
        (void)VBurner->LoadMedium(false);
        const qint64 until = Clock::NowMs() + kTargetWaitMs;
        while (!VBurner->TestUnitReady()) {
            if (AbortedByUser || Clock::NowMs() >= until) {
                TimerStartRec = !AbortedByUser;
                return;
            }
            Clock::SleepPumping(100);
        }
    }
    if (!CheckDiskUse() || NeedRewrite()) {
        TimerStartRec = true;
        return;
    }
    // The component was made anew after reading: the speed chosen reaches
    // the drive now, before the first write, as measured on the target disc.
    SetSpeed();
    TimerWrite = true;
    if (!VBurner->BurnISOImageW(tmpFN))
        VBurnerWriteDone(true);
}

bool TCloneData::NeedRewrite()
{
    // "Used" is what the medium says, never a listing of some folder.
    auto reader = TCdReader::Open(GetDeviceLetter(ComboBoxDataTo.ItemIndex()));
    if (!reader || !reader->DiscUsed())
        return false;
    const int answer = AskRewrite ? AskRewrite() : ModalResult::mrCancel;
    if (answer == ModalResult::mrYes)
        return false;
    if (answer == ModalResult::mrAll) {
        if (EraseDisc && EraseDisc(GetDeviceLetter(ComboBoxDataTo.ItemIndex())))
            return false;
        CreateImage->Status = TCreateImage::stFailed;
        return true;
    }
    CreateImage->Status = TCreateImage::stStopped;
    return true;
}

void TCloneData::UpdateProgress()
{
    if (!VBurner)
        return;
    const quint16 status = VBurner->ComponentStatus();
    if (status != kStatusWriting && status != kStatusClosing)
        return;
    const quint32 size = VBurner->ImageSize();
    const quint32 written = VBurner->BlocksWritten();
    ProgressWrite.SetMax(int(std::min<quint32>(size, INT_MAX)));
    ProgressWrite.SetPosition(int(std::min<quint32>(written, INT_MAX)));
    const double percent = size ? double(written) / size * 100 : 0;
    LabelP2 = QString::number(qint64(std::nearbyint(percent))) + QLatin1Char('%');
}

void TCloneData::VBurnerWriteDone(bool WriteFailed)
{
    TimerWrite = false;
    if (!WriteFailed) {
        PostWriteMode = 1;
    } else if (AbortedByUser) {
        Prompt().MessageBox(QStringLiteral("Операция прервана пользователем."), QStringLiteral("Внимание!"),
                            MB_OK | MB_ICONERROR);
    } else {
        // A failure is never shown as success, whatever its text.
        const QString error = VBurner ? VBurner->ErrorStringW() : QString();
        PostWriteMode = 2;
        if (!error.isEmpty() && error != QStringLiteral("Unknown/No Error!"))
            LabelErrText += QStringLiteral("\n\r") + error;
    }
    if (!ImageFileTarget())
        QFile::remove(tmpFN);
}

void TCloneData::TimerChangePageTick()
{
    if (PostWriteMode == 1) {
        TimerChangePage = false;
        PostWriteMode = 0;
        BtnNextClick();
    } else if (PostWriteMode == 2) {
        TimerChangePage = false;
        PostWriteMode = 0;
        BtnCancelCaption = QStringLiteral("Закрыть");
        BtnNextVisible = false;
        if (CreateImage && CreateImage->Status != TCreateImage::stDone)
            LabelErrText = StatusText(CreateImage->Status);
        Page = pgError;
        // The temporary image of a copy to a drive goes with the copy.
        if (!ImageFileTarget() && !tmpFN.isEmpty())
            QFile::remove(tmpFN);
    } else {
        return;
    }
    if (VBurner)
        VBurner->EjectMedium(true);
}

bool TCloneData::CloseQuery()
{
    if (AbortedByUser)
        return true;
    const bool reading = CreateImage && !CreateImage->Done;
    const quint16 status = VBurner ? VBurner->ComponentStatus() : 0;
    if (!reading && status != 1 && status != 2)
        return true;
    if (Prompt().MessageBox(kAbortQuestion, QStringLiteral("Велмора"), MB_YESNO | MB_ICONQUESTION) !=
        ModalResult::mrYes)
        return false;
    AbortedByUser = true;
    if (CreateImage)
        CreateImage->Stopper = true;
    if (VBurner)
        VBurner->ClearAll();
    return true;
}

void TCloneData::BtnDriveOpenCloseClick()
{
    if (VBurner)
        VBurner->EjectMedium(true);
}
