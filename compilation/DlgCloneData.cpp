#include "compilation/DlgCloneData.h"

#include "compilation/PreBurnerUnit.h"
#include "engine/dbeCDReader.h"
#include "engine/dbeDiscBurner.h"
#include "foundation/AppRegistry.h"
#include "foundation/UserFolders.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cmath>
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
            } else if (!image.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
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
        // A copy is whole or it failed: an image that is not the size of the
        // disc it was meant to hold (the disc changed under the reader) is no copy.
        if (CreateImage->Status == TCreateImage::stDone &&
            QFileInfo(tmpFN).size() != qint64(TempFilesProgress.Max()) * 2048) {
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
