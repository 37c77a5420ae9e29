// The burn road's routines of the compilation controller: the disc's
// capacity and the disc-fill bar, the drive and speed lists, the medium
// tests, the burn start that hands the compilation to the engine, the burn
// checks, the save prompts and the controller's setters.

#include "compilation/PreInterfaceUnit.h"

#include "compilation/DiscUse.h"
#include "engine/dbeDiscBurner.h"
#include "foundation/AnsiCodePage.h"
#include "foundation/AppRegistry.h"
#include "foundation/OtherBuns.h"
#include "foundation/UserFolders.h"
#include "foundation/ZelAppUtils.h"
#include "foundation/ZelLocalization.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace MessageBoxFlags;

namespace {

const QString kLastActiveDevice = QStringLiteral("LastActiveDevice");
const QString kDiskTypeAsIndex = QStringLiteral("DiskTypeAsIndex");
const QString kFirstDVDQuality = QStringLiteral("FirstDVDQuality");

// Followed by the reason on the next line.
const QString sStartCheckFailed = QStringLiteral("Не удалось начать задание:");
const QString sDiscTooSmallForFiles =
    QStringLiteral("Размер выбранных файлов больше размера диска. Удалите часть файлов.");
const QString sImageNeedsBlankDisc =
    QStringLiteral("На диске уже есть данные, а образ диска записывается только на чистый диск. Вставьте чистый или "
                   "перезаписываемый диск.");

// Message boxes of the burn road: caption "Внимание!", the error icon, OK.
void ShowError(const QString& Text)
{
    Prompt().MessageBox(Text, sAttention, MB_OK | MB_ICONERROR);
}

// The medium names without their leading "mt".
QString MediumName(TMedium Medium)
{
    static const char* const names[] = {"UNKNOWN",    "CDROM",    "CDR",     "CDRW",    "DVDROM",    "DVDR",
                                        "DVDRAM",     "DVDRW",    "DVDRWRO", "DVDRWSR", "DVDPLUSRW", "DVDPLUSR",
                                        "DVDPLUSRDL", "BDROM",    "BDRSR",   "BDRRR",   "BDRE",      "HDDVDROM",
                                        "HDDVDR",     "HDDVDRAM", "DDCDROM", "DDCDR",   "DDCDRW"};
    const int i = int(Medium);
    return i >= 0 && i < int(std::size(names)) ? QLatin1String(names[i]) : QString();
}

// Discs written in place rather than in sessions: whether they hold data is
// told by the volume on them.
bool IsOverwritable(TMedium Medium)
{
    return Medium == mtDVDPLUSRW || Medium == mtDVDRAM || Medium == mtDVDRWRO || Medium == mtBDRE;
}

// An index into a table of settings; none outside it.
template <typename T, std::size_t N> std::optional<T> Pick(const T (&Table)[N], int Index)
{
    if (Index < 0 || Index >= int(N))
        return std::nullopt;
    return Table[Index];
}

qint64 RootSize(const TTreeFSCDManager* Tree)
{
    const TF_Element* root = Tree ? Tree->Root() : nullptr;
    return root ? root->Size : 0;
}

} // namespace

TDiscBurner* TCompilationController::BurnRoadBurner() const
{
    if (WizardState && WizardState->Burner)
        return WizardState->Burner;
    return Wizard ? Wizard->Burner() : nullptr;
}

void TCompilationController::PublishWizard(TWizardBurnState* State)
{
    WizardState = State;
    DriveBox = State ? &State->DeviceCB : nullptr;
    SpeedBox = State ? &State->SpeedCB : nullptr;
    PreBurner.Wizard = State;
    PreBurner.ProjectType = ProjectType;
    AddFileToBurnerHook = [this](const QString& DestPath, const QString& FileName, const QString& NameOnDisc) {
        PreBurner.AddFileToBurner(DestPath, FileName, NameOnDisc);
    };
    AutorunInfPathHook = [this](const QString& Path) { PreBurner.AutorunInfPath = Path; };
}

// ---- Capacity and the disc-fill bar ----------------------------------------------

qint64 TCompilationController::GetDiscCapacity()
{
    if (!DiscTypeBox || !DiscFillBar)
        return 0;
    const int index = DiscTypeBox->ItemIndex();
    TDiskTypes type = dtOther;
    if (index >= 0 && index <= 3) {
        type = TDiskTypes(index);
    } else if (index == 4) {
        const qint64 size = RootSize(CompilationTree.get());
        type = size < kCapacityCD ? dtCD_700 : size < kCapacityDVD5 ? dtDVD4 : size < kCapacityDVD9 ? dtDVD9 : dtBR;
    } else {
        return 0;
    }
    const qint64 capacity = DiskTypeCapacity(type);
    DiscFillBar->SetDiskType(type);
    // A bar that still has the type but not its capacity (a new bar holds
    // none) is given the capacity as well.
    if (DiscFillBar->DiskMax() != capacity)
        DiscFillBar->SetDiskSize(capacity);
    DiscFillBar->AutoChangeDiskType = index == 4;
    return capacity;
}

void TCompilationController::ShowCompilationSize()
{
    if (ProjectType == 6 || !CompilationTree || !CompilationTree->Root())
        return;
    TF_Element* root = CompilationTree->Root();
    if (DiscFillBar) {
        DiscFillBar->SetProgress(GetDiscCapacity() != 0 ? root->Size : 0);
        DiscFillBar->Repaint();
    }
    if (View && Controls.UsedSizeLabel) {
        if (ProjectType == 14 && root->ChildElements().empty())
            View->SetUsedSizeText(QStringLiteral("Выберите файлы и папки") + QLatin1Char(' ') +
                                  QStringLiteral("для резервного копирования"));
        else
            View->SetUsedSizeText(QStringLiteral("Занимаемый объем на диске: ") +
                                  CompilationTree->GetCorrectSize(root, false));
    }
}

void TCompilationController::ShowFreeSpace()
{
    if (ProjectType == 6 || !View || !Controls.FreeSizeLabel)
        return;
    const qint64 capacity = GetDiscCapacity();
    const qint64 size = RootSize(CompilationTree.get());
    if (capacity > size)
        View->SetFreeSize(QStringLiteral("Свободного места на диске: ") + FormatSizeText(capacity - size), 0xADADAD);
    else
        View->SetFreeSize(QStringLiteral("Не осталось свободного места на диске"), 0x4242FF);
}

void TCompilationController::UpdateDiskProgress()
{
    ShowCompilationSize();
    if (ProjectType != 14 && ProjectType != 15)
        ShowFreeSpace();
}

// ---- Drives and speeds ------------------------------------------------------------

void TCompilationController::FillDeviceList()
{
    TDiscBurner* burner = BurnRoadBurner();
    if (!DriveBox || !WizardState || !burner)
        return;
    const int index = DriveBox->ItemIndex();
    QStringList names;
    for (int i = 0; i < burner->DeviceCount(); ++i)
        names << PreBurner.GetDeviceDisplayName(i);
    DriveBox->SetItems(names);
    if (index >= 0 && index < DriveBox->Count())
        DriveBox->SetItemIndex(index);
    ApplySelectedDevice();
}

void TCompilationController::ApplySelectedDevice()
{
    if (!DriveBox)
        return;
    if ((DriveBox->ItemIndex() < 0 || DriveBox->ItemIndex() >= DriveBox->Count()) && DriveBox->Count() > 0)
        DriveBox->SetItemIndex(0);
    if (DriveBox->ItemIndex() >= 0) {
        PreBurner.SelectDeviceAndRemember(DriveBox->ItemIndex());
        FillSpeedList();
    }
}

QString TCompilationController::DriveRootFromDisplayName(const QString& Text)
{
    return PreBurnerUnit::RootOfDevice(PreBurnerUnit::DevicePathFromDisplayName(Text));
}

QString TCompilationController::GetSelectedDriveRoot(int Index)
{
    if (!DriveBox)
        return {};
    if (Index < 0 && DriveBox->ItemIndex() < 0 && DriveBox->Count() > 0)
        DriveBox->SetItemIndex(0);
    if (DriveBox->ItemIndex() < 0)
        return {};
    return DriveRootFromDisplayName(DriveBox->SelectedText());
}

void TCompilationController::FillSpeedList()
{
    if (!SpeedBox)
        return;
    const int index = SpeedBox->ItemIndex();
    SpeedBox->SetItems(PreBurnerUnit::SpeedBoxItems(PreBurner.GetWriteSpeedList(true)));
    SpeedBox->SetItemIndex(index != -1 && index < SpeedBox->Count() ? index : 0);
    if (!WizardState || WizardState->DiskInfoTag() != 1)
        SpeedBox->SetEnabled(true);
}

TComboState* TCompilationController::FillDialogDriveBox(TComboState& DialogBox)
{
    // The drive remembered last is read before the dialog's own list, whose
    // filling makes its first drive the remembered one.
    QString remembered;
    {
        TRegistry registry;
        if (registry.OpenKey(AppRegistryKeyPath(), false))
            remembered = registry.ReadString(kLastActiveDevice);
    }
    TComboState* wizardBox = DriveBox;
    DriveBox = &DialogBox;
    FillDeviceList();
    if (const int at = DialogBox.IndexOf(remembered); !remembered.isEmpty() && at >= 0)
        DialogBox.SetItemIndex(at);
    return wizardBox;
}

bool TCompilationController::SelectBurnDevice()
{
    if (!DriveBox)
        return false;
    if (DriveBox->Count() == 0)
        FillDeviceList();
    if (DriveBox->Count() == 0)
        return false;
    if (DriveBox->Count() == 1) {
        DriveBox->SetItemIndex(0);
        ApplySelectedDevice();
        return true;
    }
    TComboState dialogBox;
    TComboState* wizardBox = FillDialogDriveBox(dialogBox);
    const int result = BurnDialogs ? BurnDialogs->SelectDevice(dialogBox) : ModalResult::mrCancel;
    DriveBox = wizardBox;
    DriveBox->SetItemIndex(dialogBox.ItemIndex());
    ApplySelectedDevice();
    return result == ModalResult::mrOk;
}

bool TCompilationController::SelectRipSource(bool& FromFolder)
{
    FromFolder = true;
    if (!DriveBox)
        return false;
    TComboState dialogBox;
    TComboState* wizardBox = FillDialogDriveBox(dialogBox);
    QString folder;
    const int result = BurnDialogs ? BurnDialogs->SelectRipSource(dialogBox, folder) : ModalResult::mrCancel;
    DriveBox = wizardBox;
    if (result == ModalResult::mrYes) {
        DriveBox->SetItemIndex(dialogBox.ItemIndex());
        ApplySelectedDevice();
        if (WizardState)
            WizardState->RipFolderInput = PreBurner.GetDeviceRootPath(DriveBox->ItemIndex());
        FromFolder = false;
        return true;
    }
    if (result == ModalResult::mrAll) {
        if (WizardState)
            WizardState->RipFolderInput = folder;
        return true;
    }
    return false;
}

// ---- The medium -------------------------------------------------------------------

bool TCompilationController::IsWriteOnceDisc()
{
    TDiscBurner* burner = BurnRoadBurner();
    if (!burner)
        return false;
    switch (burner->DiscIs()) {
    case mtCDR:
    case mtDVDR:
    case mtDVDPLUSR:
    case mtDVDPLUSRDL:
    case mtBDRSR:
    case mtDDCDR:
        return true;
    default:
        return false;
    }
}

QString DiscTypeText(TMedium Medium)
{
    return Medium == mtUNKNOWN ? QStringLiteral("неизвестен.") : MediumName(Medium);
}

QString TCompilationController::GetDiscTypeText()
{
    TDiscBurner* burner = BurnRoadBurner();
    return DiscTypeText(burner ? burner->DiscIs() : mtUNKNOWN);
}

int TCompilationController::SelectDiskTypeByMedia()
{
    TDiscBurner* burner = BurnRoadBurner();
    int index = 0;
    switch (burner ? burner->DiscIs() : mtUNKNOWN) {
    case mtCDROM:
    case mtCDR:
    case mtCDRW:
        index = 0;
        break;
    case mtDVDR:
    case mtDVDRAM:
    case mtDVDRW:
    case mtDVDRWRO:
    case mtDVDRWSR:
    case mtDVDPLUSRW:
    case mtDVDPLUSR:
        index = 1;
        break;
    case mtDVDPLUSRDL:
        index = 2; // a double-layer disc holds DVD-9
        break;
    case mtBDROM:
    case mtBDRSR:
    case mtBDRRR:
    case mtBDRE:
        index = 3;
        break;
    default:
        index = LoadDiskTypeIndex();
        break;
    }
    if (DiscTypeBox) {
        if (index >= DiscTypeBox->Count())
            index = DiscTypeBox->Count() - 1;
        DiscTypeBox->SetItemIndex(index);
        SaveDiskTypeIndex(index);
    }
    return index;
}

void TCompilationController::SaveDiskTypeIndex(int Index)
{
    TRegistry registry;
    if (OpenAppRegistryKey(&registry))
        registry.WriteInteger(kDiskTypeAsIndex, Index);
}

int TCompilationController::LoadDiskTypeIndex()
{
    TRegistry registry;
    if (!DiscTypeBox || !registry.OpenKey(AppRegistryKeyPath(), false) || !registry.ValueExists(kDiskTypeAsIndex))
        return 1;
    try {
        const int index = registry.ReadInteger(kDiskTypeAsIndex);
        return index >= 0 && index < DiscTypeBox->Count() ? index : 1;
    } catch (const ERegistryException&) {
        // A value of another type counts as absent: the default disc type.
        return 1;
    }
}

void TCompilationController::SaveFirstDVDQuality(int Value)
{
    TRegistry registry;
    if (OpenAppRegistryKey(&registry))
        registry.WriteInteger(kFirstDVDQuality, Value);
}

int TCompilationController::LoadFirstDVDQuality()
{
    TRegistry registry;
    if (!registry.OpenKey(AppRegistryKeyPath(), false) || !registry.ValueExists(kFirstDVDQuality))
        return -1;
    try {
        return registry.ReadInteger(kFirstDVDQuality);
    } catch (const ERegistryException&) {
        // A value of another type counts as absent.
        return -1;
    }
}

bool TCompilationController::UpdateDiscInfo()
{
    TDiscBurner* burner = BurnRoadBurner();
    if (!WizardState || !burner)
        return false;
    const TMedium medium = burner->DiscIs();
    const TDiscUse use = DiscUse(*burner, medium, ProjectType);
    QString text;
    bool ready = false;
    if (medium == mtUNKNOWN || !burner->DeviceIsBurner() || use == TDiscUse::None) {
        text = QStringLiteral("Диск не готов к записи.");
        WizardState->SetDiskInfo(text, 1);
        if (SpeedBox) {
            SpeedBox->SetEnabled(false);
            SpeedBox->Clear();
        }
    } else {
        if (WizardState->DiskInfoTag() != 2) {
            WizardState->SetDiskInfo(WizardState->DiskInfoText(), 2);
            FillSpeedList();
        }
        if (SpeedBox)
            SpeedBox->SetEnabled(true);
        text = DiscUseLine(use) + QLatin1Char('\n') + QStringLiteral("Тип диска: ") + GetDiscTypeText() +
               QLatin1Char('\n') + sDiscTotalSize + FormatSizeText(qint64(DiscBlocks(*burner, use)) * 2048);
        WizardState->SetDiskInfo(text, 2);
        ready = true;
    }
    WriteDebugLog(text);
    return ready;
}

// ---- Burn start --------------------------------------------------------------------

void TCompilationController::EnableWizardButtons(bool On)
{
    if (!WizardState)
        return;
    WizardState->ButtonBack.SetEnabled(On);
    WizardState->ButtonNext.SetEnabled(On);
    WizardState->BlockBtn = !On;
}

void TCompilationController::UpdateBurnProgress(QString& Text)
{
    PreBurner.UpdateProgress(Text);
}

void TCompilationController::StepBackFromBurn()
{
    if (TDiscBurner* burner = BurnRoadBurner()) {
        burner->AbortOperation();
        burner->ClearAll();
    }
    EnableWizardButtons(true);
    if (Wizard) {
        Wizard->MainItemRENABLE(true);
        Wizard->ButtonBackClick();
    }
}

int TCompilationController::CheckFilesToBurn(bool Ask)
{
    if ((WizardState && WizardState->BurnMode == bumRip) || !CompilationTree)
        return ModalResult::mrNo;
    // The video tasks make their compilation when their folders are ready
    // (the video bridge): an empty one now is no reason to offer an erase.
    if (ProjectType == 6 || ProjectType == 7 || ProjectType == 8)
        return ModalResult::mrNo;
    const auto& elements = CompilationTree->ElementMass();
    for (std::size_t i = 1; i < elements.size(); ++i)
        if (elements[i])
            return ModalResult::mrNo;
    if (!Ask)
        return ModalResult::mrYes;
    const int answer = Prompt().MessageBox(QStringLiteral("Не обнаружено файлов для записи. Хотите стереть диск?"),
                                           sAttention, MB_OKCANCEL | MB_ICONQUESTION);
    return answer == ModalResult::mrOk ? ModalResult::mrOk : ModalResult::mrCancel;
}

void TCompilationController::GetFolderSize(const QString& Folder, qint64& Size)
{
    // Folders reached twice (through links) count once: a link that leads
    // back up the tree would otherwise never end.
    QSet<QPair<quint64, quint64>> seen;
    std::vector<QString> pending{Folder};
    while (!pending.empty()) {
        const QString dir = pending.back();
        pending.pop_back();
        struct stat st {};
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            Size = -1;
            return;
        }
        if (seen.contains({quint64(st.st_dev), quint64(st.st_ino)}))
            continue;
        seen.insert({quint64(st.st_dev), quint64(st.st_ino)});
        QDir d(dir);
        if (!d.isReadable()) {
            Size = -1;
            return;
        }
        const QFileInfoList entries =
            d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& e : entries) {
            if (e.isDir())
                pending.push_back(e.filePath());
            else
                Size += e.size();
        }
    }
}

bool TCompilationController::BurnStart()
{
    WriteDebugLog(QStringLiteral("Burn Start"));
    BurnAborted = false;
    bool result = true;
    TDiscBurner* burner = BurnRoadBurner();
    if (!WizardState || !burner)
        return false;

    FillDeviceList();
    const TMedium medium = burner->DiscIs();
    const TDiscUse use = DiscUse(*burner, medium, ProjectType);
    const double capacity = double(DiscBlocks(*burner, use)) * 2048;

    if (ProjectType == 7) {
        qint64 size = 0;
        for (const auto& box : {Preparation.VideoTSFolder, Preparation.AudioTSFolder}) {
            const QString folder = box ? box().trimmed() : QString();
            if (folder.isEmpty())
                continue;
            qint64 part = 0;
            GetFolderSize(folder, part);
            size += std::max<qint64>(part, 0);
        }
        if (double(size) > capacity) {
            ShowError(QStringLiteral("Размер выбранных файлов больше размера диска.\n\rВставьте другой диск."));
            return false;
        }
    }

    WizardState->SetWriteProgressPage(TWizardBurnState::PageProgressWrite);
    // The disc tests of the disc-writing modes: a disc, one that can be
    // written, as it is or after the quick erase of the burn.
    const auto discWritable = [&] {
        if (medium == mtUNKNOWN) {
            ShowError(sNoDiscInDrive);
            return false;
        }
        if (use == TDiscUse::None) {
            ShowError(sDiscNotWritable);
            return false;
        }
        return true;
    };
    try {
        switch (WizardState->BurnMode) {
        case bumBurnDisc:
            if (!discWritable()) {
                result = false;
                break;
            }
            if (CompilationTree && CompilationTree->Root() && double(CompilationTree->Root()->Size) >= capacity) {
                ShowError(sDiscTooSmallForFiles);
                result = false;
                break;
            }
            if (AskEraseNonEmptyDisc())
                result = false;
            break;
        case bumCreateISO:
            if (WizardState->ISOFileName.isEmpty()) {
                const int answer = Prompt().MessageBox(
                    QStringLiteral("ISO-файл для сохранения не указан. Хотите указать файл для сохранения?"),
                    sAttention, MB_YESNO | MB_ICONQUESTION);
                if (answer != ModalResult::mrYes) {
                    result = false;
                    break;
                }
                const QString chosen = Prompt().ChooseSaveFile(QString(), WizardState->ISPEdit(),
                                                               QStringLiteral("ISO9660 Image Files (*.iso)"));
                if (!chosen.isEmpty()) {
                    WizardState->SetISPEdit(chosen);
                    WizardState->ISOFileName = chosen;
                }
            }
            if (WizardState->ISOFileName.isEmpty())
                result = false;
            break;
        case bumBurnISO:
            if (WizardState->ISOFileName.isEmpty() || !QFileInfo(WizardState->ISOFileName).isFile()) {
                ShowError(sNoIsoFileChosen);
                result = false;
                break;
            }
            // An image goes onto a disc like a compilation: one must be there and writable.
            if (!discWritable()) {
                result = false;
                break;
            }
            // An image is a whole disc from its first sector on: a write-once
            // disc that holds a session already cannot take it, and offering
            // to overwrite it would only end in the drive's refusal.
            if (!burner->Erasable() && burner->SessionsOnDisc() > 0) {
                ShowError(sImageNeedsBlankDisc);
                result = false;
                break;
            }
            if (!PreBurnerUnit::FileFitsOnDisc(WizardState->ISOFileName, capacity)) {
                ShowError(
                    QStringLiteral("Размер ISO-файла больше размера диска. Выберите другой файл или смените диск."));
                result = false;
                break;
            }
            if (AskEraseNonEmptyDisc())
                result = false;
            break;
        case bumRip:
            if (ProjectType == 11 && (Preparation.CountCheckedTracks ? Preparation.CountCheckedTracks() : 0) < 1) {
                ShowError(sSelectAtLeastOneTrack);
                result = false;
                break;
            }
            if (ProjectType == 12 && (Preparation.ChosenDVDTitleCount ? Preparation.ChosenDVDTitleCount() : 0) < 1) {
                ShowError(QStringLiteral("Чтобы продолжить, нужно выделить хотя бы один фильм или эпизод."));
                result = false;
                break;
            }
            if (WizardState->RipSelectEdit().isEmpty()) {
                ShowError(QStringLiteral("Укажите папку для сохранения файлов с диска."));
                result = false;
            }
            break;
        }
    } catch (...) {
        // A check that fails outright stops the start like any refused check, and says why.
        result = false;
        ShowError(sStartCheckFailed + u'\n' + DescribeCurrentException());
    }

    WriteDebugLog(QStringLiteral("Burn final first test"));
    if (result) {
        WizardState->SetStepCurrent(WizardState->StepCurrent() + 1);
        WizardState->SetWizardPage(WizardState->WizardPage() + 1);
        if (Wizard)
            Wizard->UpdateCaption(ProjectType);
    }
    Clock::ProcessMessages();
    if (!result)
        return false;

    if (Wizard)
        Wizard->MainItemRENABLE(false);
    WriteDebugLog(QStringLiteral("Burn Part II"));
    try {
        PreBurner.ProjectType = ProjectType;
        PreBurner.PrepareBurnCompilation(WizardState->FinalCB, WizardState->EditDiskLabel(),
                                         View ? View->AutorunProgramText() : QString());
        PreBurner.BindProgress();
        for (TGaugeState* gauge : {&WizardState->PrepareProgress, &WizardState->TempFilesProgress,
                                   &WizardState->BurnProgress, &WizardState->VerifyProgress})
            gauge->SetPosition(0);
        if (DriveBox && DriveBox->ItemIndex() >= 0)
            (void)burner->SelectDevice(uint8_t(DriveBox->ItemIndex())); // the drive box holds only drives found
        (void)burner->UnlockDrive(); // a drive that cannot be unlocked is written all the same
        EnableWizardButtons(false);
        if (CompilationTree)
            CompilationTree->SetAddedToCDProperty(false);
        switch (CheckFilesToBurn(true)) {
        case ModalResult::mrOk:
            if (ShowEraseDiscDialog())
                WizardState->WriteTimer.start();
            break;
        case ModalResult::mrCancel:
            EnableWizardButtons(true);
            return false;
        default:
            WriteDebugLog(QStringLiteral("PrepareFiles - S"));
            if (!PrepareFiles(false))
                return false;
            WriteDebugLog(QStringLiteral("PrepareFiles - E"));
            break;
        }
    } catch (const Exception& e) {
        WriteDebugLog(QStringLiteral("EXCEPTION BURN:") + e.ClassName() + QLatin1Char(' ') + e.Message());
        // Nothing runs now: say why, and give the user the burn parameters back.
        ShowError(e.ClassName() + QLatin1Char(' ') + e.Message());
        StepBackFromBurn();
        result = false;
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("Exception ") + QString::fromLocal8Bit(e.what());
        WriteDebugLog(QStringLiteral("EXCEPTION BURN:") + text);
        ShowError(text);
        StepBackFromBurn();
        result = false;
    }
    WriteDebugLog(QStringLiteral("Burn End"));
    return result;
}

bool TCompilationController::PrepareFiles(bool SkipMissing)
{
    WriteDebugLog(QStringLiteral("PrepareFiles Start"));
    if (!WizardState)
        return false;
    WizardState->SetTempFilesImg(TStepPicture::Running);
    double steps = 1;
    double done = 1;
    bool result = true;
    bool plainBurn = true;
    SetPreparingFiles(true);
    const auto showDone = [&] {
        WizardState->TempFilesProgress.SetPosition(int(std::nearbyint(done / (steps / 100))));
    };
    try {
        if (ProjectType == 1) {
            steps = 2;
            WriteAutorunFiles();
            done = 2;
            showDone();
        } else if (ProjectType == 4 && CompilationTree) {
            DeleteFolderTree(GetAppDataSubFolder(QStringLiteral("TempAudio/")));
            std::vector<TAudioF_Element*> files;
            const auto& elements = CompilationTree->ElementMass();
            for (std::size_t i = 1; i < elements.size(); ++i)
                if (auto* audio = dynamic_cast<TAudioF_Element*>(elements[i].get());
                    audio && !audio->IsFolder && !audio->IsSpecialOriginalFullName())
                    files.push_back(audio);
            steps += double(files.size());
            if (Preparation.ResetConversion)
                Preparation.ResetConversion();
            for (TAudioF_Element* file : files) {
                Clock::ProcessMessages();
                if (!PreparingFiles) {
                    result = false;
                    break;
                }
                QString target;
                try {
                    target =
                        CompilationTree->GetElementFullPath(CompilationTree->GetParent(file->id())) + QLatin1Char('\\');
                } catch (const std::exception&) {
                    LogSwallowed("TCompilationController.PrepareFiles");
                }
                try {
                    if (Preparation.ConvertFile)
                        file->OutputFileName = Preparation.ConvertFile(
                            file->OriginalFullName(), target, file->UsersName(), AudioSettings.AudioOutputFormat);
                } catch (const std::exception&) {
                    // The file stays unconverted; the missing-file question lists it.
                    LogSwallowed("TCompilationController.PrepareFiles");
                }
                done += 1;
                showDone();
                Clock::ProcessMessages();
                if (!PreparingFiles) {
                    result = false;
                    break;
                }
            }
        } else if (ProjectType == 6 || ProjectType == 7 || ProjectType == 8) {
            plainBurn = false;
            if (Preparation.StartVideoPreparation)
                Preparation.StartVideoPreparation();
            SetPreparingFiles(false);
        } else if (ProjectType == 11) {
            plainBurn = false;
            result = Preparation.RipTickedTracks ? Preparation.RipTickedTracks() : false;
            SetPreparingFiles(false);
            WizardState->PrepareProgress.SetPosition(WizardState->PrepareProgress.Max());
            WizardState->BurnProgress.SetPosition(WizardState->BurnProgress.Max());
        } else if (ProjectType == 12) {
            plainBurn = false;
            if (Preparation.StartDVDEncoding)
                Preparation.StartDVDEncoding();
            SetPreparingFiles(false);
        }
    } catch (...) {
        // The closing step below still runs; the burn start reports the exception.
        WriteDebugLog(QStringLiteral("PrepareFiles final"));
        WriteDebugLog(QStringLiteral("PrepareFiles final end"));
        throw;
    }
    WriteDebugLog(QStringLiteral("PrepareFiles final"));
    if (result && plainBurn) {
        WizardState->TempFilesProgress.SetPosition(100);
        SetPreparingFiles(false);
        WizardState->SetTempFilesImg(TStepPicture::Done);
        // A burn that went back to the parameters (a missing file the user
        // would not skip, a disc too small) has not started.
        if (!AddElementToCD_Burning(SkipMissing))
            result = false;
    }
    WriteDebugLog(QStringLiteral("PrepareFiles final end"));
    WriteDebugLog(QStringLiteral("PrepareFiles End"));
    return result;
}

bool TCompilationController::CompilationFitsOnDisc()
{
    TDiscBurner* burner = BurnRoadBurner();
    if (!burner || !WizardState)
        return true;
    quint64 needed = 0;
    if (WizardState->BurnMode == bumBurnDisc) {
        if (burner->Prepare() == 0)
            return true; // a tree the disc formats cannot hold: the run itself refuses it and says why
        needed = burner->ImageSize();
    } else if (WizardState->BurnMode == bumBurnISO) {
        const qint64 bytes = PreBurnerUnit::GetFileSize64(WizardState->ISOFileName);
        needed = bytes > 0 ? quint64(bytes + 2047) / 2048 : 0;
    } else {
        return true;
    }
    // What the burn can use: the whole disc once a rewritable disc is
    // quick-erased, else what is left after the sessions on it.
    const bool erased = ProjectType != 2 && burner->Erasable();
    const quint64 usable =
        erased ? DiscBlocks(*burner, DiscUse(*burner, burner->DiscIs(), ProjectType)) : burner->FreeBlocksOnDisc();
    WriteDebugLog(QStringLiteral("Blocks needed %1, usable %2").arg(needed).arg(usable));
    return needed <= usable;
}

bool TCompilationController::WaitForQuickErase()
{
    TDiscBurner* burner = BurnRoadBurner();
    // Only the wizard's erase-done handler ends the wait: a burner without
    // one would leave the program waiting for good, so no erase is started.
    if (burner && !burner->OnEraseDone) {
        WriteDebugLog(QStringLiteral("No erase-done handler: the quick erase is left out"));
        return false;
    }
    ErasePending = true;
    // An erase that does not start sends no end: there is nothing to wait for.
    if (!burner || !burner->EraseDisc(true)) {
        ErasePending = false;
        return false;
    }
    // The erase-done handler clears the flag on the main thread; the wait
    // has no limit of its own, as the erase reports its end in every case.
    while (ErasePending)
        Clock::SleepPumping(10);
    return true;
}

bool TCompilationController::AddElementToCD_Burning(bool SkipMissing)
{
    WriteDebugLog(QStringLiteral("AddElementToCD_Burning - Start"));
    TDiscBurner* burner = BurnRoadBurner();
    if (!WizardState || !burner)
        return false;
    if (CompilationTree)
        CompilationTree->GetRealCountElements();
    AddedElementCount = 0;
    if (CompilationTree && !AddElementToCD(CompilationTree->Root(), SkipMissing)) {
        WriteDebugLog(QStringLiteral("Not file yet..."));
        EnableWizardButtons(true);
        return false;
    }
    WizardState->PrepareProgress.SetPosition(100);
    if (!CompilationTree)
        WizardState->SetPrepareFilesImg(TStepPicture::Done);
    WizardState->SetBurnFilesImg(TStepPicture::Running);

    // The laid-out image, file systems and old sessions included, must fit in
    // what the burn can write; the check on the compilation's size alone lets
    // a burn run out of disc midway. Checked before anything is erased.
    if (!CompilationFitsOnDisc()) {
        ShowError(sDiscTooSmallForFiles);
        StepBackFromBurn();
        return false;
    }

    WriteDebugLog(QStringLiteral("Clearing..."));
    if (ProjectType != 2 && ProjectType != 10) {
        WizardState->ButtonCancel.SetEnabled(false);
        WaitForQuickErase();
    }
    WriteDebugLog(QStringLiteral("Clearing end..."));
    WizardState->ButtonCancel.SetEnabled(true);

    // The speed chosen in the speed box; the write run sends it to the drive again.
    if (WizardState->BurnMode == bumBurnDisc || WizardState->BurnMode == bumBurnISO)
        PreBurner.ApplyWriteSpeed(SpeedBox ? SpeedBox->SelectedText() : QString());

    if (PreBurner.RunBurner()) {
        WizardState->WriteTimer.start();
    } else {
        WriteDebugLog(QStringLiteral("Not RunBurner..."));
        // Read before the abort, which puts its own text in its place.
        const QString reason = AnsiToUnicode(burner->ErrorString());
        burner->AbortOperation();
        BurnAborted = true;
        if (Wizard)
            Wizard->BurnDidNotStart(reason);
    }
    WriteDebugLog(QStringLiteral("AddElementToCD_Burning - End"));
    return true;
}

bool TCompilationController::AskSkipMissingFile()
{
    QString text;
    if (ProjectType == 4) {
        const QStringList failed = Preparation.FailedConversions ? Preparation.FailedConversions() : QStringList();
        text = QStringLiteral("Не удалось подготовить некоторые файлы для записи. Продолжить?");
        for (int i = 0; i < failed.size() && i < 8; ++i)
            text += QStringLiteral("\n\r") + failed[i];
        if (failed.size() > 8)
            text += QStringLiteral("\n\r") + QStringLiteral("И еще ") + QString::number(failed.size() - 8) +
                    QStringLiteral(" файлов");
    } else {
        text = QStringLiteral("Не найден файл для записи.\n\rХотите пропустить его и все последующие файлы?");
    }
    return Prompt().MessageBox(text, sProductName, MB_YESNO | MB_ICONQUESTION) == ModalResult::mrYes;
}

bool TCompilationController::AddElementToCD(TF_Element* Element, bool& SkipMissing)
{
    TDiscBurner* burner = BurnRoadBurner();
    if (!CompilationTree || !burner)
        return true;
    const int realCount = std::max(1, CompilationTree->RealCountElements);
    const auto countStep = [&] {
        ++AddedElementCount;
        if (WizardState)
            WizardState->PrepareProgress.SetPosition(int(std::nearbyint(AddedElementCount / (realCount / 100.0))));
    };

    // One folder being walked: its path in the burner's tree and the next child to visit.
    struct TFrame {
        const TF_Element* Folder;
        QString Path;
        std::size_t Next;
    };
    const auto pathBelow = [](const QString& Parent, const QString& Name) {
        return Parent.endsWith(QLatin1Char('\\')) ? Parent + Name : Parent + QLatin1Char('\\') + Name;
    };

    bool result = true;
    std::vector<TFrame> stack;
    // The element to start from is handed over like any other, then its children.
    const auto handle = [&](TF_Element* el, const QString& parentPath) -> bool {
        // Returns whether the walk goes on; pushes the folder's frame itself.
        if (el && el == CompilationTree->Root()) {
            stack.push_back({el, QStringLiteral("\\"), 0});
            return true;
        }
        if (!el || el->IsSpecialOriginalFullName())
            return true;
        bool ok = true;
        try {
            QString folderPath = pathBelow(parentPath, el->UsersName());
            if (el->IsFolder) {
                if (!el->AddedToCD) {
                    QString used;
                    ok = PreBurner.AddDirToBurner(parentPath, el->UsersName(), &used);
                    if (ok) {
                        folderPath = pathBelow(parentPath, used);
                        el->AddedToCD = true;
                        countStep();
                    }
                }
            } else if (!el->AddedToCD) {
                auto* audio = ProjectType == 4 ? dynamic_cast<TAudioF_Element*>(el) : nullptr;
                if (audio) {
                    ok = !audio->OutputFileName.isEmpty() && QFileInfo::exists(audio->OutputFileName);
                    if (ok) {
                        const QString ext =
                            AudioSettings.AudioOutputFormat == 1 ? QStringLiteral(".wma") : QStringLiteral(".mp3");
                        const QString name = QFileInfo(audio->UsersName()).completeBaseName() + ext;
                        if (name != audio->UsersName())
                            CompilationTree->SetUsersName(audio, name);
                        ok = PreBurner.AddFileToBurner(parentPath, audio->OutputFileName, audio->UsersName());
                    }
                } else {
                    // A source that is gone is refused by the component like any other it cannot take.
                    ok = PreBurner.AddFileToBurner(parentPath, el->OriginalFullName(), el->UsersName());
                }
                if (ok)
                    countStep();
            }
            if (!ok) {
                if (SkipMissing) {
                    ok = true;
                } else if (AskSkipMissingFile()) {
                    SkipMissing = true;
                    ok = true;
                } else {
                    SkipMissing = true;
                    burner->AbortOperation();
                    burner->ClearAll();
                    MissingFileCancel = true;
                    if (Wizard) {
                        Wizard->MainItemRENABLE(true);
                        Wizard->ButtonBackClick();
                    }
                    return false;
                }
            }
            result = result && ok;
            // Children are visited also when the folder itself failed.
            if (el->IsFolder)
                stack.push_back({el, folderPath, 0});
        } catch (const std::exception&) {
            Prompt().MessageBox(QStringLiteral("Ошибка добавления элемента. Элемент: ") + el->OriginalFullName(),
                                sAttention, MB_OK | MB_ICONERROR);
        }
        return true;
    };

    if (!Element)
        return true;
    const TF_Element* start = Element;
    QString startParent = QStringLiteral("\\");
    if (Element != CompilationTree->Root()) {
        const TF_Element* parent = CompilationTree->GetParent(Element->id());
        startParent = parent ? CompilationTree->GetElementFullPath(parent) : QStringLiteral("\\");
        if (startParent.isEmpty())
            startParent = QStringLiteral("\\");
    }
    if (!handle(Element, startParent))
        return false;
    while (!stack.empty()) {
        TFrame& top = stack.back();
        const std::vector<int>& children = top.Folder->ChildElements();
        if (top.Next >= children.size()) {
            stack.pop_back();
            continue;
        }
        const int childId = children[top.Next++];
        const QString parentPath = top.Path; // the frame may move when a child is pushed
        if (!handle(CompilationTree->GetElementByID(childId), parentPath))
            return false;
    }
    (void)start;
    if (!MissingFileCancel && WizardState)
        WizardState->SetPrepareFilesImg(result ? TStepPicture::Done : TStepPicture::Running);
    return result;
}

// ---- Burn checks and save prompts ---------------------------------------------------

bool TCompilationController::AskEraseNonEmptyDisc()
{
    if (ProjectType == 2)
        return false;
    TDiscBurner* burner = BurnRoadBurner();
    if (!burner)
        return false;
    // The disc itself tells whether it holds data; a mounted root would make
    // an unmounted disc look empty.
    const TMedium medium = burner->DiscIs();
    const bool holdsData = IsOverwritable(medium) ? ISOVolumeSize(burner->Device) > 0 : burner->SessionsOnDisc() > 0;
    if (!holdsData)
        return false;
    if (WizardState && WizardState->PostEraseMode != 0)
        return false;
    const int answer = BurnDialogs ? BurnDialogs->AskRewrite() : ModalResult::mrCancel;
    switch (answer) {
    case ModalResult::mrYes:
        return false;
    case ModalResult::mrNo:
        return true;
    case ModalResult::mrAll:
        return !ShowEraseDiscDialog();
    default:
        return true;
    }
}

bool TCompilationController::HasNewElements(int Mode) const
{
    if (!CompilationTree)
        return false;
    const auto& elements = CompilationTree->ElementMass();
    for (std::size_t i = 1; i < elements.size(); ++i) {
        const TF_Element* el = elements[i].get();
        if (el && !el->OldElement && !el->IsSpecialOriginalFullName())
            return true;
    }
    return Mode == 1 && ((!AutorunProgramPath.isEmpty() && QFileInfo(AutorunProgramPath).isFile()) ||
                         (!AutorunIconPath.isEmpty() && QFileInfo(AutorunIconPath).isFile()));
}

bool TCompilationController::HasNewElementsOrWarn(int Mode, const QString& Text)
{
    if (!CompilationTree)
        return true;
    if (HasNewElements(Mode))
        return true;
    Prompt().MessageBox(Text, sAttention, MB_OK | MB_ICONINFORMATION);
    return false;
}

bool TCompilationController::HasFilesToBurn(int Mode, bool ShowMessage)
{
    if (!CompilationTree)
        return true;
    if (HasNewElements(Mode))
        return true;
    if (ShowMessage)
        Prompt().MessageBox(QStringLiteral("Чтобы продолжить необходимо добавить файлы для записи."), sAttention,
                            MB_OK | MB_ICONINFORMATION);
    return false;
}

bool TCompilationController::AskSaveProjectOnBack(bool Force, bool Ask)
{
    if (!Force) {
        if (!CompilationTree)
            return Ask;
        if (!CompilationTree->PrjChanged || !FileListView || FileListView->rowCount() == 0)
            return false;
    } else if (!Ask) {
        return false;
    }
    const int answer =
        Prompt().MessageBox(sProjectChangedSaveQuestion, sAttention, MB_YESNOCANCEL | MB_ICONINFORMATION);
    if (answer == ModalResult::mrYes) {
        int type = ProjectType;
        return !SaveProjectWithDialog(type);
    }
    return answer != ModalResult::mrNo;
}

int TCompilationController::AskSaveProjectOnBackInt(bool Force, bool Ask)
{
    if (!Force) {
        if (!CompilationTree)
            return Ask ? ModalResult::mrYes : ModalResult::mrNo;
        if (!CompilationTree->PrjChanged || !FileListView || FileListView->rowCount() == 0)
            return ModalResult::mrNo;
    } else if (!Ask) {
        return ModalResult::mrNo;
    }
    const int answer =
        Prompt().MessageBox(sProjectChangedSaveQuestion, sAttention, MB_YESNOCANCEL | MB_ICONINFORMATION);
    if (answer == ModalResult::mrYes) {
        // A save that was cancelled or failed keeps the page: the task would
        // otherwise close with the compilation unsaved.
        int type = ProjectType;
        return SaveProjectWithDialog(type) ? ModalResult::mrYes : ModalResult::mrCancel;
    }
    return answer == ModalResult::mrNo ? ModalResult::mrNo : ModalResult::mrCancel;
}

// ---- Setters ---------------------------------------------------------------------------

void TCompilationController::SetProjectType(int Type)
{
    ProjectType = Type;
    PreBurner.ProjectType = Type;
}

void TCompilationController::SetElementAddMode(TElementAddMode Mode)
{
    if (CompilationTree)
        CompilationTree->ElementAddMode = Mode;
}

void TCompilationController::SetAudioBitRate(int Index)
{
    static const int rates[] = {32, 56, 64, 96, 112, 128, 160, 192, 224, 256, 320};
    if (const auto rate = Pick(rates, Index))
        AudioSettings.AudioBitRate = *rate;
}

void TCompilationController::SetConvertSampleRate(int Index)
{
    static const int rates[] = {11025, 16000, 24000, 32000, 44100, 48000};
    if (const auto rate = Pick(rates, Index))
        AudioSettings.AudioSampleRate = *rate;
}

void TCompilationController::SetRipSampleRate(int Index)
{
    static const int rates[] = {32000, 44100, 48000};
    if (const auto rate = Pick(rates, Index))
        AudioSettings.AudioSampleRate = *rate;
}

void TCompilationController::SetAudioFormat(int Index)
{
    if (Index >= 0 && Index <= 255)
        AudioSettings.AudioOutputFormat = std::uint8_t(Index);
}

void TCompilationController::SetPreparingFiles(bool On)
{
    PreparingFiles = On;
    if (Preparation.SetConversionPreparing)
        Preparation.SetConversionPreparing(On);
}

void TCompilationController::RecalcFolderSizes()
{
    if (!CompilationTree || !CompilationTree->Root())
        return;
    CompilationTree->SetReverseTrueSize(CompilationTree->Root());
    NavigatorStep(0);
}

bool TCompilationController::IsElementMissing(int Id) const
{
    return !CompilationTree || !CompilationTree->GetElementByID(Id);
}

void TCompilationController::ShowTutorial()
{
    ShellOpenQuoted(sUrlTutorial);
}

void TCompilationController::SetListPopupMode(int Type)
{
    if (Controls.ListPopup)
        ListPopupAuto = Type != 3 && Type != 7;
}
