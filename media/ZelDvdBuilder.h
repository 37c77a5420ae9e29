#pragma once

// Makes a DVD-video folder from menus and titles. Every menu (a rendered page
// picture with buttons and optional music) becomes a short menu video with
// three button-highlight pictures while the encode manager's Encoder
// processes convert every title; when both have ended the authoring driver puts the buttons into the menu videos and
// writes the VIDEO_TS structure. All on the main thread: the waits serve the event loop, so StopDVDBuild and the page's
// handlers run in the middle of a build.

#include "media/ZelDvdUtils.h"
#include "media/ZelManager.h"
#include "media/qx_Presets.h"
#include "platform/Bitmap32.h"
#include "platform/Geometry.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class TImage2Avi;

// The DVD title source names a record TDVDTitle too: the builder's types
// live in a namespace of their own.
namespace ZelDvdBuilder {

enum TDVDButtonAction : int { dbaJumpTitle = 0, dbaJumpMenu = 1, dbaPlayAll = 2 };
enum TDVDTitleAction : int { dtaAuto = 0, dtaCallMenu = 1, dtaNextTitle = 2 };

// The corners of a button: top-left, top-right, bottom-right, bottom-left.
struct TCorners {
    TPoint P1, P2, P3, P4;
    friend bool operator==(const TCorners&, const TCorners&) = default;
};

class TDVDBuilder;

class TDVDButton {
public:
    QString Name;
    TDVDButtonAction Action = dbaJumpTitle;
    // In pixels of the DVD frame.
    TRect BoundRect;
    TCorners Corners;
    // The highlight is only the bottom edge (text buttons).
    bool Underline = false;
    int JumpValue = 1;

    // The DVD command of the button; g0 is 1 while "play all" runs.
    QString ActionString() const;
};

class TDVDMenu {
public:
    TDVDMenu();
    ~TDVDMenu();
    TDVDMenu(const TDVDMenu&) = delete;
    TDVDMenu& operator=(const TDVDMenu&) = delete;

    const QString& OutputFileName() const { return FOutputFileName; }
    int Progress() const { return FProgress; }
    TDVDBuilder* Builder() const { return FBuilder; }
    void SetBuilder(TDVDBuilder* Value) { FBuilder = Value; }
    // Milliseconds.
    int Duration() const { return FDuration; }
    void SetDuration(int Value) { FDuration = Value; }
    // The page picture.
    const QString& BackgroundImage() const { return FBackgroundImage; }
    void SetBackgroundImage(const QString& Value) { FBackgroundImage = Value; }
    // The music, one file name per line.
    const QString& BackgroundMusic() const { return FBackgroundMusic; }
    void SetBackgroundMusic(const QString& Value) { FBackgroundMusic = Value; }
    const QString& ImageButtonsNormal() const { return FImageButtonsNormal; }
    const QString& ImageButtonsMove() const { return FImageButtonsMove; }
    const QString& ImageButtonsDown() const { return FImageButtonsDown; }
    int CountFrameInMenu() const { return FCountFrameInMenu; }

    int ButtonCount() const { return int(FDVDButtons.size()); }
    TDVDButton* GetButton(int Index) const;
    // The button's index; -1 for none.
    int AddButton(std::unique_ptr<TDVDButton> Button);
    bool DelButton(int Index);
    void Clear() { FDVDButtons.clear(); }

    // Renders the menu video of the page picture (with its music faded in and
    // out over 2 s) into FileName, and the three highlight pictures beside
    // it. An error text, empty on success.
    QString SaveToFile(const QString& FileName, const TPreset* Preset);
    void StopSaving();

private:
    void DrawHighlights(const TOutputOptions& OO);
    void VideoProgress(TImage2Avi* Sender);

    bool FStop = false;
    QString FOutputFileName;
    int FCountFrameInMenu = 0;
    int FProgress = 0;
    TDVDBuilder* FBuilder = nullptr;
    int FDuration = 10000;
    QString FBackgroundImage;
    QString FBackgroundMusic;
    QString FImageButtonsNormal;
    QString FImageButtonsMove;
    QString FImageButtonsDown;
    std::vector<std::unique_ptr<TDVDButton>> FDVDButtons;
    TImage2Avi* FSaving = nullptr;
};

class TDVDTitle {
public:
    int IdTitle = -1;
    // The conversion job of the video; not owned.
    TTask* Task = nullptr;
    // The menu that leads to the title.
    TDVDMenu* ParentMenu = nullptr;
    TDVDBuilder* Builder = nullptr;
    // The converted video.
    QString MpegFile;
    TDVDTitleAction ActionInEnd = dtaAuto;
    int Progress = 0;

    // The DVD command run when the title ends.
    QString ActionInEndString() const;
};

using TDVDTitleDynArray = std::vector<std::unique_ptr<TDVDTitle>>;
// The position of the first title with that IdTitle, -1 when none.
int IndexOfTitleId(int Id, const TDVDTitleDynArray& Titles);

class TDVDBuilder {
public:
    TDVDBuilder();
    ~TDVDBuilder();
    TDVDBuilder(const TDVDBuilder&) = delete;
    TDVDBuilder& operator=(const TDVDBuilder&) = delete;

    bool Stoped() const { return FStop; }
    // The build's error text, empty for success.
    const QString& Errors() const { return FErrors; }
    float ProgressMenus() const { return FProgressMenus; }
    float ProgressTitles() const { return FProgressTitles; }
    float ProgressDVD() const { return FProgressDVD; }
    // The picture being worked on: a menu page or an Encoder's frame.
    const TBitmap32& CurrentPreview() const { return FCurrentPreview; }
    // The DVD folder of the last build.
    const QString& FolderTarget() const { return FFolderTarget; }
    // A build is under way (between StartDVDBuild and OnFinish).
    bool Building() const { return FBuilding; }
    // What the authoring tools printed in the last build.
    const QStringList& AuthorLog() const { return FAuthorLog; }
    TEncodeManager& Manager() { return *FManager; }

    std::function<void(TDVDBuilder* Sender)> OnProgress;
    // Menu is the menu whose page is shown, Encoder the process whose frame
    // is; one of them is set.
    std::function<void(TDVDBuilder* Sender, TDVDMenu* Menu, TEncoder* Encoder)> OnPreview;
    // Once at the end of every build: done, failed or stopped.
    std::function<void(TDVDBuilder* Sender)> OnFinish;

    // The authoring tools (tests put stand-ins here).
    QString SpumuxProgram = QStringLiteral("spumux");
    QString DvdauthorProgram = QStringLiteral("dvdauthor");

    int AddMenu(std::unique_ptr<TDVDMenu> Menu);
    int AddTitle(std::unique_ptr<TDVDTitle> Title);
    TDVDMenu* GetMenu(int Index) const;
    TDVDTitle* GetTitle(int Index) const;
    bool DelMenu(int Index);
    bool DelTitle(int Index);
    void ClearMenus() { FListMenus.clear(); }
    void ClearTitles() { FListTitles.clear(); }
    int CountMenus() const { return int(FListMenus.size()); }
    int CountTitles() const { return int(FListTitles.size()); }
    int IndexOfTitle(const TDVDTitle* Title) const;

    // Starts a build into the folder Path with the output options of the
    // DVD preset. An error text; empty when the build has started (or has
    // already ended: OnFinish tells).
    QString StartDVDBuild(const QString& Path, const TPreset* Preset, bool DeleteInFinish);
    void StopDVDBuild();

    // Called by the menus while they render.
    void UpdateProgress();

private:
    void ManagerProgress(int LinkObject, const TTaskInfo& Info);
    void ManagerPreview(TEncoder* Sender, const TBitmap32& Bitmap);
    void DoDvdAuthor();
    void Finish();

    bool FStop = false;
    QString FErrors;
    std::unique_ptr<TEncodeManager> FManager;
    float FProgressMenus = 0;
    float FProgressTitles = 0;
    float FProgressFolders = 0;
    float FProgressDVD = 0;
    TBitmap32 FCurrentPreview;
    std::vector<std::unique_ptr<TDVDMenu>> FListMenus;
    std::vector<std::unique_ptr<TDVDTitle>> FListTitles;
    TDvdAuthorAspectRatio FDvdAuthorAspect = daar16_9;
    TDvdAuthorVideoFormat FVideoFormat = davfPAL;
    bool FDeleteInFinish = false;
    QString FFolderTemp;
    QString FFolderTarget;

    bool FBuilding = false;
    // The menus are being rendered; the Encoders' run has ended.
    bool FMenusPending = false;
    bool FTitlesEnded = false;
    // Per title: its conversion ended with a file.
    std::vector<bool> FConverted;
    QStringList FEncoderErrors;
    QStringList FAuthorLog;
    TDvdAuthor* FAuthor = nullptr;
    // Receives the queued start of the authoring.
    std::unique_ptr<QObject> FContext;
};

} // namespace ZelDvdBuilder
