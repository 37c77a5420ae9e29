#pragma once

#include "platform/Application.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include <array>
#include <functional>
#include <map>

class QAction;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class TFormUpdate;

// The wizard frame's side of the main window. The frame docks itself into
// PanelDock and takes over the tasks; until one is put in place, no task has
// a page, so every task button and item stays disabled and a document handed
// over is kept in PathLoad without being opened.
class IWizardFrame {
public:
    virtual ~IWizardFrame() = default;
    // Whether the task of this mode has a page to dock.
    virtual bool ModeHasPage(int Mode) const = 0;
    // Opens the task of the pressed task button or menu item.
    virtual void ShowWizard(QObject* Sender) = 0;
    // The open timers' work: PathLoad as a project, or as a backup to restore.
    virtual void OpenProject(const QString& Path) = 0;
    virtual void OpenBackupArchive(const QString& Path) = 0;
    // The deferred closer: frees a wizard that was closed.
    virtual void WizardCloser() = 0;
    // Whether a task is open, and whether the window may close with it.
    virtual bool WizardOpen() const = 0;
    virtual bool CanCloseWithTask() = 0;
    // The window goes: the wizard and its task are freed.
    virtual void FreeWizard() = 0;
    // Asked before a task item of the menus "Запись", "Образы" and "Риппинг"
    // opens its task: false keeps the open one.
    virtual bool SaveProjectRequest() = 0;
    // The menu's "Открыть проект".
    virtual void OpenProjectClick() = 0;
    // Whether files dropped on the window now go to the open task, and the
    // dropped files and folders (local paths) when they do.
    virtual bool TakesDrops() const { return false; }
    virtual void DropFiles(const QStringList& Paths) {}
};

// The dialogs the main window opens itself but other parts of the program
// build; each is offered through an opener registered at start.
enum class TMainDialog { EraseDisc, CopyDisc, BackupSettings };

// The program's main window: seven task categories on the left, the chosen
// category's task buttons on the right, the menus, and the start-up services
// (review prompt, news, update check).
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // CommandLine: the program's arguments after its name; the first one is
    // the document to open.
    explicit TMainForm(const QStringList& CommandLine = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The smallest the window gets.
    static constexpr QSize MinimumWindowSize{972, 735};

    // Registers the opener of one of the main window's dialogs (before or
    // after the window is made); its button and item stay disabled without.
    static void SetDialogOpener(TMainDialog Dialog, std::function<void(QWidget* Owner)> Opener);
    void SetWizardFrame(IWizardFrame* Host);
    IWizardFrame* WizardFrame() const { return FWizardFrame; }

    // --- Start-up ---
    void FormActivate();
    void LoadREGSettings();
    // The kind of PathLoad: 0 a project, 1 a backup archive, -1 anything else.
    int LoadType() const;
    // The same for any path.
    static int PathKind(const QString& Path);
    // A message from a second start (tag and bytes): a document to open.
    void WMCopyData(quint32 Tag, const QByteArray& Data);
    // What the user is told of a document handed over while a task is open:
    // which kind was not opened, and its path; empty for a path that names no
    // document the window opens (nothing would have been opened anyway).
    static QString HandOverRefusedText(const QString& Path);
    // Brings the window back from the task bar and to the front.
    void RestoreAndRaise();
    void PositionPanelWait();

    // Switches the task items of the menus (a burn runs: False); items without
    // a page or dialog stay disabled either way.
    void MainItemRENABLE(bool Val);
    // Enables task buttons and items by what has a page or dialog now.
    void UpdateTaskAvailability();

    // The task mode a task button or item starts; -1 for other senders.
    int TaskMode(const QObject* Sender) const;

    // --- Category list ---
    void ListBoxCategoryClick();
    // The mouse rests over item Index (-1: it left the list).
    void ListBoxCategoryHover(int Index);

    // --- Menus and errors ---
    void ApplicationEventsException(const TApplication::TExceptionInfo& E);
    void MainMenuItemUpdatesClick();
    void AboutClick();
    void OpenDialog(TMainDialog Dialog);

    // The window's own decisions, readable by tests.
    QString PathLoad;
    bool FirstActivate = true;
    bool IsFirstRun = false;
    QPointer<TFormUpdate> AutomaticUpdateForm;

    // Controls, named as on the form.
    QWidget* PanelDock;
    QWidget* PanelMain;
    QWidget* PanelHeader;
    QListWidget* ListBoxCategory;
    QStackedWidget* PageControl;
    QPushButton* BtnNewApps;
    QMenu* PopupMenuNewApps;
    QFrame* PanelWait;

    QToolButton* ButtonBurnData;
    QToolButton* ButtonBurnAuto;
    QToolButton* ButtonReburnData;
    QToolButton* ButtonBurnMP3;
    QToolButton* ButtonBurnMusicFiles;
    QToolButton* ButtonBurnDVD;
    QToolButton* ButtonBurnDVDFolders;
    QToolButton* ButtonBurnBR;
    QToolButton* ButtonClearCD;
    QToolButton* BtnDiscCopy;
    QToolButton* ButtonBurnISO;
    QToolButton* ButtonCreateISO;
    QToolButton* ButtonRippingDVD;
    QToolButton* ButtonRippingAudio;
    QToolButton* BtnStartHolvane;
    QToolButton* BtnStartDataRestore;

    QTimer* TimerListLineChange;
    QTimer* TimerShowNews;
    QTimer* TimerCheckUpdates;
    QTimer* TimerOpenProject;
    QTimer* TimerOpenHolvane;
    QTimer* TimerWizardCloser;

    // Menu items, named as on the form (a submenu by its own item).
    QAction* MI_OpenProject;
    QAction* MI_CleanDisk;
    QAction* MI_CopyDisk;
    QAction* MI_Exit;
    QAction* MI_DISK_NEW_DATA;
    QAction* MI_WriteData;
    QAction* N27;
    QAction* N28;
    QAction* MI_WriteMusic;
    QAction* AudioCD1;
    QAction* Cj1;
    QAction* N29;
    QAction* MI_WriteVideo;
    QAction* DVD1;
    QAction* DVD2;
    QAction* Blueray1;
    QAction* MI_WriteISO;
    QAction* MI_CreateISODisk;
    QAction* MI_CreateISO_fromFiles;
    QAction* MI_RipDVD;
    QAction* MI_RipAudioCD;
    QAction* MI_BackData;
    QAction* MI_ReserveData;
    QAction* MI_BackData_Setting;
    QAction* N20;
    QAction* N17;
    QAction* N19;
    QAction* G1;
    QAction* MainMenuItemUpdates;
    QAction* N13;

    // The category pages' titles and hints, by category.
    std::array<QLabel*, 7> PageTitles{};
    std::array<QLabel*, 7> PageHints{};

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void BuildMainPage();
    void BuildMenus();
    void BuildTimers();
    QWidget* BuildCategoryPage(int Index);
    QToolButton* TaskButton(const QString& Name, const QString& Caption, int Glyph);
    void ButtonBurnDataClick(QObject* Sender);
    void TaskItemClick(QObject* Button, bool AskFirst);
    void TimerShowNewsTimer();
    void TimerCheckUpdatesTimer();
    void TimerOpenProjectTimer();
    void TimerOpenHolvaneTimer();
    void TimerWizardCloserTimer();
    void ArmOpenTimer();
    int CurrentMode() const;

    IWizardFrame* FWizardFrame = nullptr;
    QStringList FCommandLine;
    std::map<const QObject*, int> FTaskModes;
    std::map<const QObject*, TMainDialog> FDialogSenders;
    bool FDestroyed = false;
};

// The "Новые программы" entries of this build: lines "caption|https address",
// separated by ";". None: the button is hidden.
struct TNewAppEntry {
    QString Caption;
    QString Url;
};
QList<TNewAppEntry> ParseNewApps(const QString& Setting);
