#pragma once

// The compilation controller: the shared state that every compilation page of
// the task wizard works through, and its routines (projects, the file list
// and navigation, adding, editing, autorun files). A docked page publishes its
// list model, its view state and which controls it has; from then on the
// routines fill that page's list, path box, labels and buttons, and skip what
// the page does not have.
//
// The program has one controller (PreInterface()); tests make their own.
// Everything runs on the main thread. The modal questions and dialogs go
// through the prompt and the dialog interface below, so that tests answer
// them; nothing here pumps the event loop while it holds elements.
//
// The routines of the burn road (capacity, drives, speeds, burn start, burn
// checks and setters) are members of the same class, declared in the marked
// block below and defined in PreInterfaceUnitBurn.cpp.

#include "compilation/CompilationView.h"
#include "compilation/FileListModel.h"
#include "compilation/PreInterfaceUnitBurn.h"
#include "compilation/TreeFileCDManagerUnit.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class TDiscBurner;

// What the controller asks of the task wizard and the main window.
class IWizardHost {
public:
    virtual ~IWizardHost() = default;
    // Docks the page of that task (the wizard's SetWizardMode).
    virtual void SetWizardMode(int Mode) = 0;
    virtual void ButtonNextClick() = 0;
    virtual void ButtonCancelClick() = 0;
    // The wizard's window held from repainting while a project switches task.
    virtual void LockWindowUpdate(bool Lock) = 0;
    // The main window's task list and docking panel (TMainForm.MainItemRENABLE).
    virtual void MainItemRENABLE(bool Enabled) = 0;
    // The wizard's burner component; nullptr when it has none.
    virtual TDiscBurner* Burner() = 0;
    // The wizard's Back button pressed (from the progress page: back to the burn parameters).
    virtual void ButtonBackClick() {}
    // The wizard's caption, hint and step captions for the task.
    virtual void UpdateCaption(int Mode) {}
    // The engine refused to start the run, for Reason (its error text): no
    // end of the run will come from it, so the wizard ends the task as a
    // failed write.
    virtual void BurnDidNotStart(const QString& Reason) {}
};

// What the controller uses of the video-DVD page.
class IVideoPage {
public:
    virtual ~IVideoPage() = default;
    // The paths of the videos in the page's browser, in order.
    virtual QStringList BrowserVideos() const = 0;
    virtual void ClearBrowserVideos() = 0;
    // The page's encode manager drops its tasks (TEncodeManager.ClearTasks).
    virtual void ClearEncodeTasks() = 0;
    // Empty when the video was added; otherwise the name and CR LF.
    virtual QString AddVideos(const QString& VideoFN, bool DontCareFileExist) = 0;
    virtual void SetDVDCreatorProjEdited(bool Value) = 0;
    virtual void UpdateComponents() = 0;
    // The page's disc-fill bar repainted after a video was added.
    virtual void RefreshDiscBar() = 0;
};

// What the controller uses of the backup page.
class IHolvanePage {
public:
    virtual ~IHolvanePage() = default;
    virtual void UpdateControlStatus() = 0;
};

// The answer of the name-clash dialog: its modal result (6 replace, 7 skip,
// 10 keep both, 2 the window closed) and its check box.
struct TReplaceAnswer {
    int Result = 2;
    bool ForAll = false;
};

// The modal dialogs the controller opens.
class ICompilationDialogs {
public:
    virtual ~ICompilationDialogs() = default;
    // TFormReplaceFile for an item whose name is taken. With ExistingOnDisc
    // its ReplaceBtn reads sCannotReplaceDiscElement and is disabled.
    virtual TReplaceAnswer AskReplaceFile(const QString& Name, bool ExistingOnDisc) = 0;
    // TFormSelectAutorunCD over the compilation: True with the chosen file's
    // disc path and id. It publishes its own list while open and the caller
    // publishes the page's list again afterwards.
    virtual bool SelectAutorunElement(int DockMode, QString& AutorunTXT, int& AutorunID) = 0;
    // TFormAddFolderFiles, modal; it stays open for many adds.
    virtual void ShowAddFolderFiles() = 0;
};

// Which of the controller's controls the docked page has.
struct TPageControls {
    bool WaitPanel = false;
    bool PathBox = false;
    bool OpenProjectDialog = false;
    bool SaveProjectDialog = false;
    bool UsedSizeLabel = false;
    bool FreeSizeLabel = false;
    bool BackButton = false;
    bool ForwardButton = false;
    bool AutorunDialogs = false;
    bool AutorunEdits = false;
    bool ListPopup = false;
};

// Key codes the list's key handlers take.
namespace ListKeys {
constexpr int Backspace = 8;
constexpr int Enter = 13;
constexpr int Escape = 27;
constexpr int Delete = 46;
} // namespace ListKeys

class TCompilationController {
public:
    TCompilationController();
    ~TCompilationController();
    TCompilationController(const TCompilationController&) = delete;
    TCompilationController& operator=(const TCompilationController&) = delete;

    // ---- Task, tree and working values ----
    std::unique_ptr<TTreeFSCDManager> CompilationTree;
    // The wizard mode of the docked page; -1 while no task is open.
    int ProjectType = -1;
    // The remembered clash answer: 0 ask, 2 cancel the rest, 6 replace, 7 skip, 10 keep both.
    std::uint8_t ClashDecision = 0;
    // AudioOutputFormat, AudioBitRate, AudioSampleRate.
    TAudioSettings AudioSettings;
    int SortColumn = 0;
    int SortDirection = 1;
    bool SortByKindPass = false;
    bool ListEditMode = false;
    bool NewFolderPending = false;
    QString EditedName;
    // Ticks of Clock::NowMs(); 0: never.
    qint64 LastEditEnd = 0;
    qint64 LastDeleteTick = 0;
    bool NavigatorBusy = false;
    qint64 PathKeyTick = 0;
    qint64 PathEnterTick = 0;
    // Keys (extension or full path) of the icons after the list's two fixed ones.
    QStringList IconCacheKeys;
    bool ListChangeBusy = false;
    // The autorun program and icon: a file on disk (path, id -1) or an
    // element of the compilation (id above 0, path empty).
    QString AutorunProgramPath;
    int AutorunProgramId = -1;
    QString AutorunIconPath;
    int AutorunIconId = -1;
    // The ENC_ values last read from a project file.
    TTreeFSCDManager::TKeptEncoding KeptEncoding;

    // ---- Published by the docked page (nullptr / false: the page has none) ----
    TFileListModel* FileListView = nullptr;
    TCompilationView* View = nullptr;
    TPageControls Controls;
    // The list's image list (SetFileIconList); the list's own by default.
    TFileIconList* FileIconList = nullptr;
    IWizardHost* Wizard = nullptr;
    IVideoPage* VideoPage = nullptr;
    IHolvanePage* HolvanePage = nullptr;
    ICompilationDialogs* Dialogs = nullptr;
    // Publishes a page's list and view with the controls it has.
    void Publish(TFileListModel* List, TCompilationView* PageView, const TPageControls& PageControls);

    // ---- Tree lifetime and projects ----
    void CreateTreeManager();
    bool CloseProjectQuery(bool Ask);
    void OpenProjectWithDialog(int& Type);
    bool SaveProjectWithDialog(int& Type);
    bool SaveProjectToFile(const QString& Path, int& Type);
    bool LoadProjectIntoPage(const QString& Path, int& Type, bool AskTypeChange);
    // Switches the wizard to the task of Type and loads the project there;
    // False when the user declined or no wizard is there.
    bool ReloadProject(const QString& Path, int& Type, bool AskTypeChange);

    // ---- Backup project and list ----
    bool SaveBackupProject(const QString& Path, int DVal1, const QString& DVal2, int DiskType, bool Once);
    bool LoadBackupProject(const QString& Path, int& DVal1, QString& DVal2, int& DiskType, bool& Once);
    void LoadBackupList();
    // "FILE:::S:::<source>:::S:::<parent folders>\" or "NONE", for every
    // element whose source still exists.
    void ExportBackupList(QStringList* Lines) const;
    // How many discs of a type (0 CD, 1 DVD, 2 DVD DL, 3 Blu-ray) the compilation needs.
    int GetDiscFillPercent(int DiskType) const;

    // ---- File list and navigation ----
    // The row added for the element, -1 when it is not shown.
    int AddElementListItem(TF_Element* Element);
    bool CanShowInList(const TF_Element* Element) const;
    int GetFileIconIndex(const QString& Path);
    int GetIconIndex(const QString& Path, bool OwnIcon);
    int FindCachedIconIndex(const QString& Ext) const;
    int AddFileIcon(const QString& Path, bool ByPath);
    int AddShellIcon(const QString& Path);
    // 255 back, 1 forward, anything else: the shown folder again.
    void NavigatorStep(std::uint8_t Direction);
    void ShowFolderContent(int id);
    void ElementDblClick();
    bool GoToTypedPath(const QString& Path);
    void ShowWaitPanel();
    void HideWaitPanel();
    void FileListKeyUp(int& Key);
    // The folder the list shows (the current point of the history).
    TF_Element* ShownFolder() const;

    // ---- List sorting, columns, captions, icons, hint ----
    void SortFileList();
    void SortByColumn();
    // -1, 0 or 1 as the list's compare events answer.
    int CompareFileListItems(const TListItem& Item1, const TListItem& Item2) const;
    int CompareFileListItemsByKey(const TListItem& Item1, const TListItem& Item2) const;
    void MoveListItem(int FromIndex, int ToIndex);
    // Column widths for a list of that size: 0 and 1 at least 50, 2 130 (or
    // what a full date and time needs in the list's font, when that is more),
    // the keys 1, and 3 the rest (less the scroll bar's room when rows overflow).
    static std::array<int, 6> FileListColumnWidths(const std::array<int, 6>& Current, int ListWidth, int ListHeight,
                                                   int ItemCount, int DateWidth = 0);
    QString ShowElementCaption(const TListItem& Item) const;
    void SetFileIconList(TFileIconList* ImageList);
    void UpdateListHint(const QString& Text);
    // The captions of the list's columns for the current task.
    QStringList FileListHeaders() const;

    // ---- Adding ----
    bool AddItemToCompilation(const QString& Path, TF_Element* Parent, bool OldElement, bool FolderGiven,
                              bool IsFolder);
    bool AddPathToCompilation(const QString& Path, bool IsFolder);
    int AddDroppedFiles(const QString& Path);
    void AddFolderFromDialog();
    QString SelectFolder();
    void AddFolderContentToRoot(const QString& Folder);
    void RebuildVideoProjectTree();
    TF_Element* FindElementByID(int id) const;
    TF_Element* FindElementByOriginalFullName(const QString& Path) const;
    bool CollectElementsUnderPath(const QString& Path, QStringList& List) const;
    // Names left out of the current command's folder scans (special files,
    // folder links that loop), each with the reason; taken by whoever reports.
    QStringList TakeRefusedItems();
    // The disc name a source gets: its own name without the characters a
    // disc name may not hold.
    static QString DiscNameOf(const QString& Path);
    // Header, then the names: from five on only four, and "И еще: " with the count.
    static QString RefusedNamesText(const QString& Header, const QStringList& Names);

    // ---- New folders, renaming, deleting, clearing ----
    void CreateNewFolder();
    void RenameSelectedElement();
    bool CanRenameSelected() const;
    void FileListEditing(int Row, bool& AllowEdit);
    void FileListEdited(int Row, QString& S);
    void FileListChange(int Row);
    void FileListKeyPress(QChar& Key);
    bool IsListEditMode() const { return ListEditMode; }
    void SetListEditMode(bool On);
    bool ValidateNewName(const QString& S);
    void ApplyNewName(QString& S, QString& Shown);
    void RestoreEditedName(QString& S);
    // The edit ended without a new name (Esc).
    void CancelListEdit();
    void DeleteSelectedElements();
    void ClearCompilation(bool Ask);
    // The nine characters a name may not hold.
    static bool IsForbiddenNameChar(QChar C);
    static QString RemoveForbiddenNameChars(const QString& S);

    // ---- Autorun disc ----
    void SelectAutorunFile(bool Icon, bool FromDisk);
    void WriteAutorunFiles();
    bool MakeAutorunFileNameUnique(QString& Path, const QStringList& AlsoTaken = {});
    int RemoveAutorunInf();

    // ---- Seams of the engine wrapper, set by the burn road ----
    // Hands one file to the wizard's burner (PreBurnerUnit's AddFileToBurner).
    std::function<void(const QString& DestPath, const QString& FileName, const QString& NameOnDisc)>
        AddFileToBurnerHook;
    // Takes the path of the "Autorun.inf" written (PreBurnerUnit's AutorunInfPath).
    std::function<void(const QString& Path)> AutorunInfPathHook;

    // ==== Burn road (capacity, drives, speeds, burn start, checks): PreInterfaceUnitBurn.cpp ====
    // Published by the wizard frame: its burn state, whose drive and speed
    // lists become DriveBox and SpeedBox (a drive dialog's list stands in for
    // the drive box while the dialog is open).
    TWizardBurnState* WizardState = nullptr;
    TComboState* DriveBox = nullptr;
    TComboState* SpeedBox = nullptr;
    void PublishWizard(TWizardBurnState* State);
    // Published by the docked page: its disc-fill bar and its disc-type box
    // ("CD", "DVD5", "DVD9", "Blu-ray" and on the data page "Авто").
    TDiskProgress* DiscFillBar = nullptr;
    TComboState* DiscTypeBox = nullptr;
    // The shared list's popup menu opens by itself (SetListPopupMode).
    bool ListPopupAuto = false;
    IBurnDialogs* BurnDialogs = nullptr;
    TBurnPreparation Preparation;
    // The engine wrapper over the wizard's burner component.
    TPreBurner PreBurner;

    // Values of one burn.
    bool ErasePending = false;
    bool BurnAborted = false;
    bool MissingFileCancel = false;
    int AddedElementCount = 0;
    bool PreparingFiles = false;

    // Capacity and the disc-fill bar.
    qint64 GetDiscCapacity();
    void ShowCompilationSize();
    void ShowFreeSpace();
    void UpdateDiskProgress();
    // Drives and speeds.
    void FillDeviceList();
    void ApplySelectedDevice();
    // The root of the drive a display name names: its mount point, or its device path.
    static QString DriveRootFromDisplayName(const QString& Text);
    QString GetSelectedDriveRoot(int Index);
    void FillSpeedList();
    bool SelectBurnDevice();
    bool SelectRipSource(bool& FromFolder);
    // The medium.
    int SelectDiskTypeByMedia();
    QString GetDiscTypeText();
    bool IsWriteOnceDisc();
    bool UpdateDiscInfo();
    void SaveDiskTypeIndex(int Index);
    int LoadDiskTypeIndex();
    void SaveFirstDVDQuality(int Value);
    int LoadFirstDVDQuality();

    // Burn start.
    bool BurnStart();
    int CheckFilesToBurn(bool Ask);
    bool PrepareFiles(bool SkipMissing);
    bool AddElementToCD_Burning(bool SkipMissing);
    // Hands Element and everything below it to the burner (depth first).
    bool AddElementToCD(TF_Element* Element, bool& SkipMissing);
    void UpdateBurnProgress(QString& Text);
    void EnableWizardButtons(bool On);
    // Adds the bytes of every file below Folder to Size; -1 when the folder cannot be read.
    static void GetFolderSize(const QString& Folder, qint64& Size);

    // Burn checks, save prompts and setters.
    bool AskEraseNonEmptyDisc();
    bool HasNewElements(int Mode) const;
    bool HasNewElementsOrWarn(int Mode, const QString& Text);
    bool HasFilesToBurn(int Mode, bool ShowMessage);
    bool AskSaveProjectOnBack(bool Force, bool Ask);
    int AskSaveProjectOnBackInt(bool Force, bool Ask);
    void SetProjectType(int Type);
    void SetElementAddMode(TElementAddMode Mode);
    void SetAudioBitRate(int Index);
    void SetConvertSampleRate(int Index);
    void SetRipSampleRate(int Index);
    void SetAudioFormat(int Index);
    void SetPreparingFiles(bool On);
    void RecalcFolderSizes();
    bool IsElementMissing(int Id) const;
    void ShowTutorial();
    void SetListPopupMode(int Type);
    void AudioConvertProgress() {}
    void AudioConvertTerminate() {}

    // The burner of the burn road: the wizard's.
    TDiscBurner* BurnRoadBurner() const;

private:
    // Puts DialogBox in the drive box's place, filled, on the drive used
    // last; returns the wizard's box, which the caller puts back.
    TComboState* FillDialogDriveBox(TComboState& DialogBox);
    // Stops a burn that could not go on and returns the wizard to its burn parameters.
    void StepBackFromBurn();
    bool CompilationFitsOnDisc();
    bool AskSkipMissingFile();
    bool WaitForQuickErase();

public:
    // ==== end of the burn road's block ====

private:
    struct TAddRun;
    TF_Element* AddOne(TAddRun& Run, const QString& Path, TF_Element* Parent, bool OldElement, bool FolderGiven,
                       bool IsFolder, const class QFileInfo* Info, bool& Descend);
    bool AddBackupItem(TAddRun& Run, const QString& Path, TF_Element* Parent, bool OldElement, bool FolderGiven,
                       bool IsFolder);
    void AddDiscContentFromBurner(const QString& Folder);
    bool ResolveClash(TF_Element* Parent, const QString& Name, QString& NewName);
    void RefillAfterEditAbandoned();
    void ShowContent(const TMass_F_Elements& Content);
    void ReportRefusedItems();
    TListItem MakeListItem(TF_Element* Element);
    qint64 Now() const;

    QStringList FRefusedItems;
    // The last add left its top folder out for holding no accepted file.
    bool FLastAddDroppedEmptyAudio = false;
    // Set while a command that changes the tree runs: a drop or a click that
    // arrives meanwhile (a modal dialog serves events) is refused.
    bool FCommandBusy = false;
    class TBusy {
    public:
        explicit TBusy(bool& Flag) : FFlag(Flag) { FFlag = true; }
        ~TBusy() { FFlag = false; }

    private:
        bool& FFlag;
    };
};

// The program's controller.
TCompilationController& PreInterface();
