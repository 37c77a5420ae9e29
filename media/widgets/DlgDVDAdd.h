#pragma once

// The DVD rip page of the task wizard: the user picks films, episodes and
// bonus titles of a DVD while watching a preview, chooses the sound language,
// what to make (AVI, HD, video for devices, for web sites, other formats) and
// the quality; each chosen title or chapter then becomes one conversion job,
// run one after the other in one Encoder process.

#include "media/ZelManager.h"
#include "media/qx_Presets.h"

#include <QCommandLinkButton>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class TAppDataManager;
class TCompilationController;
class TDVDRipper;
class TDlgDVDAddThread;
class TFFDecoder;
class TFramePagePresets;
class TFrameQuality;
class TImageButton;
class TMyFFPlayer;
class TPosbar;
class TVideoPanel;

// What the rip page needs of the wizard it is docked in: the output folder,
// the step labels and caption, the progress page's gauge and picture, the
// end of the run. The wizard frame implements it; tests use a recording
// stand-in.
class IDVDRipWizard {
public:
    virtual ~IDVDRipWizard() = default;
    // The output folder field ("Выберите папку:").
    virtual QString RipFolder() const = 0;
    // The step labels, then the wizard's caption refreshed for the mode.
    virtual void SetSteps(const QString& Current, const QString& Count) = 0;
    // The progress page's gauge, 0..100.
    virtual void SetTempFilesProgress(int Percent) = 0;
    // The progress page's picture: the frame the Encoder converts now.
    virtual void ShowEncoderPreview(const QImage& Frame) = 0;
    // The run ended: the last page shows, Back and Cancel are off, Next says
    // "Готово" and the current step is the last. Failure, when not empty,
    // says on the last page why the conversion did not succeed.
    virtual void ShowRunEnd(bool Succeeded, const QString& Failure) = 0;
};

// One sound language of the disc.
struct TRecLangDVD {
    quint32 ID = 0;
    int Channels = 0;
    QString LangISO;
    QString LangStr;
};

class TFormDVDAdd : public QWidget {
public:
    // Ripper: the title source (the program's one when none is given).
    explicit TFormDVDAdd(IDVDRipWizard* Wizard = nullptr, TDVDRipper* Ripper = nullptr, QWidget* AOwner = nullptr);
    ~TFormDVDAdd() override;

    // --- controls
    QStackedWidget* PageControlSteps = nullptr;
    QWidget* PageSelectDVD = nullptr;
    QWidget* PageSelectFormat = nullptr;
    QWidget* PagePresets = nullptr;
    QWidget* PageQuality = nullptr;
    QTabWidget* PageControl = nullptr;
    QListWidget* ListBoxTitles = nullptr;
    QListWidget* ListBoxChapters = nullptr;
    QListWidget* ListBoxBonus = nullptr;
    QPushButton* ButtonLangDVD = nullptr;
    QWidget* PlayerPanel = nullptr;
    TVideoPanel* PreviewPanel = nullptr;
    QLabel* CheckImage1 = nullptr;
    QLabel* CheckImage2 = nullptr;
    TPosbar* ProgressBar = nullptr;
    QLabel* TimeLabel1 = nullptr;
    QLabel* TimeLabel2 = nullptr;
    TImageButton* BackButton = nullptr;
    TImageButton* PlayButton = nullptr;
    TImageButton* NextButton = nullptr;
    TImageButton* SoundButton = nullptr;
    TPosbar* VolumeBar = nullptr;
    QWidget* PanelButtonsFormats = nullptr;
    QCommandLinkButton* ButtonAVIVideo = nullptr;
    QCommandLinkButton* ButtonHDVideo = nullptr;
    QCommandLinkButton* ButtonVideoDevices = nullptr;
    QCommandLinkButton* ButtonSitesVideo = nullptr;
    QCommandLinkButton* ButtonOtherFormats = nullptr;
    QMenu* PopupMenuLanguage = nullptr;
    QTimer ProgressTimer;
    QTimer SeekTimer;

    // --- state
    std::unique_ptr<TMyFFPlayer> Player;
    QString LastDVDParams;
    std::unique_ptr<TInputInfo> LastInputInfo;
    std::unique_ptr<TDlgDVDAddThread> ThreadLoadPreview;
    int LagnDVDIdx = -1;
    std::vector<TRecLangDVD> ArrLangDVD;
    int DockMode = 0;
    std::vector<int> ProgressArray;
    std::unique_ptr<TEncodeManager> EncodeManager;
    int LastCategory = 0;
    int LastVideoType = 0;
    std::unique_ptr<TFFDecoder> FFDecoder;

    // The two frames, made when their step is first shown.
    TFramePagePresets* FramePresets() const { return FFramePresets.get(); }
    TFrameQuality* FrameQuality() const { return FFrameQuality.get(); }
    TDVDRipper& Ripper() const { return *FRipper; }
    IDVDRipWizard* Wizard() const { return FWizard; }
    // The per-user folder the preset chooser keeps its files in.
    void SetAppData(TAppDataManager* Value) { FAppData = Value; }
    // The compilation controller the page is docked for (the program's one
    // unless set before SetDockMode).
    void SetController(TCompilationController* Value) { FController = Value; }

    // --- the wizard's calls
    void SetDockMode(int Mode);
    void SetStartParametrs();
    void ShowDVDTitles();
    // True when the page took the step itself.
    bool NextPage();
    bool BackPage();
    int BackPage_Int();
    void UpdateStepsOnWizard();
    QString CurrentStep() const { return FCurrentStep; }
    QString StepCount() const { return FStepCount; }
    void StartEncoding();
    void StopEncoding();

    // --- steps
    void ShowPagePresets(int CategoryIndex, bool OnlyCreate);
    void ShowPageQuality();
    // The source size and the length in milliseconds of the chosen names.
    static TPoint SourceSize(const TDVDItem& Last);
    static qint64 SourceDuration(const TDVDItems& Items, const QVector<int>& IsChapters);
    void FormatButtonClick(QCommandLinkButton* Sender);

    // --- preview and lists
    bool OpenFile(QListWidget* Sender);
    void ListClick(QListWidget* Sender);
    void PageControlChange();
    // A press on a row: a press in the check column flips its mark.
    void ListMouseDown(QListWidget* Sender, int Row, int X);
    QListWidget* ActiveList() const;
    // The title and chapter a row stands for, -1 where none.
    static void ParseItemText(const QString& Text, int& Title, int& Chapter);
    // Whether a row is chosen (its title's or chapter's mark).
    bool RowChosen(const QString& Text) const;
    static bool IsGroupRow(const QString& Text) { return Text.startsWith(QStringLiteral("!!!!")); }
    // The caption shown for a row (the text after its prefix).
    static QString RowCaption(const QString& Text);

    // --- languages
    void FillLanguageMenu();
    void UpdateLanguageButton(QListWidget* List);
    void PopupMenuLangClick(int Index);
    int FindLanguage(quint32 ID) const;
    int FindAudioInTitle(int Title, quint32 ID) const;
    // A language's name for the menu from its code.
    static QString LanguageName(const QString& Code, const QString& Name);
    static QString LanguageCaption(const TRecLangDVD& Lang);

    // --- player controls
    void PlayButtonClick();
    void BackButtonClick();
    void NextButtonClick();
    void SoundButtonClick();
    void VolumeBarChange();
    void ProgressBarChangePosBegin();
    void ProgressBarChangePosMoving();
    void ProgressBarChangePosEnd();
    void SeekTimerTimer();
    void ProgressTimerTimer();

    // --- the encode manager's events
    void EncodeOnProgress(int LinkObject, const TTaskInfo& Info);
    void EncodeOnPreview(TEncoder* Sender, int LinkObject, const TBitmap32& PreviewBitmap);
    void EncodeOnError(const QString& Msg);
    // The wizard's gauge for the slots: their sum over count x 100, in per cent.
    static int AverageProgress(const std::vector<int>& Slots);
    bool RunEnded() const { return FRunEnded; }
    // The jobs of the last run whose file was finished.
    int FilesMade() const { return FFilesMade; }

    void FormClose();

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildPageSelectDVD();
    void BuildPageSelectFormat();
    void FormResize();
    void SetTransportEnabled(bool Value);
    // The end of a run, once: the wizard's last page.
    void FinishRun(bool Succeeded, const QString& Failure);
    // Writes a title's chosen audio stream where the thumbnail thread reads it.
    void SetTitleAudio(int Title, quint32 ID);

    IDVDRipWizard* FWizard;
    TDVDRipper* FRipper;
    TAppDataManager* FAppData = nullptr;
    TCompilationController* FController = nullptr;
    std::unique_ptr<TFramePagePresets> FFramePresets;
    std::unique_ptr<TFrameQuality> FFrameQuality;
    QString FCurrentStep, FStepCount;
    bool FWasPlaying = false;
    bool FRunEnded = false;
    bool FRunFailed = false;
    int FFilesMade = 0;
};
