#pragma once

// The restore task's page (wizard mode 15): choose the backup (the first
// volume on a disc, or a volume file), tick folders and files in a tree of
// the archived folders and a list of each folder's contents, choose the
// overwrite mode and the target, then watch the restore.

#include "backup/ArchiverPage.h"
#include "shell/WizardPage.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TArchiver;
class TCompilationController;

// One node of the folder tree: the root "Мой компьютер", a drive, a folder.
struct TMyFolders {
    bool Cheked = true;
    int Parent = -1;
    // Archive form: parts joined by "\", the drive part first.
    QString FullPath;
    qint64 Size = 0;
    QDateTime DT;
};

class TFormDataRestore final : public TWizardPage, public IRestorePage {
    Q_OBJECT
public:
    TFormDataRestore(TFormWizard& Wizard, QWidget* Parent = nullptr);
    ~TFormDataRestore() override;

    enum { TabSelectData = 0, TabFiles = 1, TabParams = 2, TabRestore = 3, TabDone = 4 };

    // ---- Wizard page protocol ----
    void SetDockMode(int Mode) override;
    void SetStartParametrs() override;
    bool NextPage() override;
    bool BackPage() override;
    int InnerIndex() const override;
    void SetInnerIndex(int Index) override;
    int InnerCount() const override { return 5; }
    void AbortRestore() override;
    bool ShowSteep2() const override { return FShowSteep2; }
    bool TakesDropsNow() const override { return false; }
    // A volume file opened from outside: into the path box, and on.
    void DropFiles(const QStringList& Paths) override;

    // ---- What the archiver asks of its page ----
    bool AbortedByUser() const override { return FAbortedByUser; }
    void SetArchivePath(const QString& Path) override { ArchivePath = Path; }
    bool SelectVolumeFile(const QString& Message, QString& FileName) override;
    void ShowRestoreBadList(const QStringList& Files) override;

    // ---- Tree and list ----
    void FillTreeFolders();
    // Shows the files of node Node's folder ticked as Val.
    void FillFiles(int Node, bool Val);
    void ReEnableFiles(int FolderIDx, bool NewState);
    // The tick of a node flipped by the user (its check mark or Space).
    void ToggleTreeViewCheckBoxes(int Node);
    bool GetCheckState() const;
    void SelectNode(int Node);
    // A double click on a folder row of the list.
    void OpenListFolder(int Row);

    void ISOSelectBtnClick();
    void NotOriginalPathBrowseClick();
    void BtnDriveOpenCloseClick();
    void TimerProgressTimer();
    void TimerCompliteTimer();

    // Copies the first "*Holvane*" file of the disc in drive Index into the
    // per-user data folder "Restore" and returns its path there: for a disc
    // that is not mounted, read through the drive itself. Empty when there is
    // none. The copy is the page's until the restore ends (DropDiscCopy).
    QString CopyVolumeFromDisc(int Index);
    // Deletes the volume copied from a disc, if any: once the restore ended,
    // however it ended, when the archive could not be read from it, when
    // another source is chosen, and with the page.
    void DropDiscCopy();

    QStackedWidget* PageControl;
    QRadioButton* RB_Drive;
    QRadioButton* RB_Path;
    QComboBox* DeviceCB;
    QLineEdit* EditHolvanePath;
    QPushButton* ISOSelectBtn;
    QPushButton* BtnDriveOpenClose;
    QTreeWidget* TreeViewFiles;
    QTreeWidget* FilesLV;
    QFrame* PanelWait;
    QRadioButton* RB_DT0;
    QRadioButton* RB_DT1;
    QRadioButton* RB_DT2;
    QRadioButton* RB_DT3;
    QRadioButton* RB_OriginalPath;
    QRadioButton* RB_NotOriginalPath;
    QLineEdit* EditNotOriginalPath;
    QPushButton* sBitBtn2;
    QProgressBar* BakcupProgress;
    QLabel* BackUpImageProgress;
    QLabel* LabelFinalSteep;
    QTimer* TimerProgress;
    QTimer* TimerComplite;

    std::unique_ptr<TArchiver> Archive;
    QString ArchivePath;
    std::vector<TMyFolders> FolderListEnables;
    int SelectedItemIdx = -1;

private:
    QWidget* BuildSelectSheet();
    QWidget* BuildFilesSheet();
    QWidget* BuildParamsSheet();
    QWidget* BuildRestoreSheet();
    QWidget* BuildDoneSheet();
    void GoTo(int Sheet);
    void ShowWait(bool On);
    void ListItemChanged(QTreeWidgetItem* Item);
    void TreeItemChanged(QTreeWidgetItem* Item);
    // The key a folder path is found by: as stored for this system's entries,
    // ignoring case for drive-letter entries.
    static QString FolderKey(const QString& Path);
    QString FindVolumeOnDrive();

    TCompilationController& FC;
    int FDockMode = 15;
    bool FAbortedByUser = false;
    bool FShowSteep2 = false;
    bool FUpdating = false;
    // The volume CopyVolumeFromDisc made (up to a disc's size), empty when none.
    QString FDiscCopy;
    // The node whose files the list shows.
    int FCurrentNode = -1;
    std::vector<QTreeWidgetItem*> FNodeItems;
    std::vector<std::vector<int>> FChildren;
    // RestoreList index -> the node of its folder (of itself for a folder).
    std::vector<int> FEntryNode;
    // Folder key -> node.
    QHash<QString, int> FNodeByPath;
    // List rows: node (>= 0) for a folder row, -1 - entry for a file row.
    std::vector<int> FRows;
};
