#pragma once

// The wizard's page of the video tasks: 6 author a video DVD (videos, menu
// template and its editor, DVD parameters, build), 7 burn a ready DVD folder,
// 8 burn a ready Blu-ray folder. The decisions live in plain methods that
// tests call; the widgets only show them.

#include "compilation/PreInterfaceUnit.h"
#include "compilation/PreInterfaceUnitVideo.h"
#include "media/ZelDvdBuilder.h"
#include "media/videodvd/DvdMenuDocument.h"
#include "media/videodvd/MenuEditorSettings.h"
#include "media/videodvd/VideoDvdPlan.h"
#include "platform/Bitmap32.h"
#include "shell/WizardPage.h"

#include <QImage>
#include <QStringList>

#include <memory>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QRadioButton;
class QStackedWidget;
class QTabBar;
class QTabWidget;
class QToolButton;
class TQxShape;
class TDiskProgressView;
class TEncodeManager;
class TFFDecoder;
class TPlxProjectView;
class TPlxView;

class TFormSelectVideos : public TWizardPage, public IVideoBuildPage, public IVideoPage {
    Q_OBJECT
public:
    enum TSheet {
        PageSelectVideos,
        TabSheetMenu,
        TabSheetEditor,
        PageSelectDVDParams,
        TabSheetBurn,
        PageSelectDVDFolders,
        PageSelectBlueRayFolders,
        SheetCount
    };

    TFormSelectVideos(TFormWizard& Wizard, QWidget* Parent = nullptr);
    ~TFormSelectVideos() override;

    // ---- Wizard page protocol ----
    void SetDockMode(int Mode) override;
    void SetStartParametrs() override;
    bool NextPage() override;
    bool BackPage() override;
    int BackPage_Int() override;
    int GetCurrentStep() const override;
    int InnerIndex() const override;
    void SetInnerIndex(int Index) override;
    int InnerCount() const override { return SheetCount; }
    void StopEncoding() override;
    QString TempFolder() const override;
    void FilesOnDEL(const QStringList& Folders) override;
    bool HasMenuTemplate() const override { return !TemplateName.isEmpty(); }
    // Files dropped on the window are videos for the list while it shows.
    bool TakesDropsNow() const override;
    // The menu's "Открыть проект" is the page's own button in every video task.
    bool OpenProjectClick() override;

    // ---- What the controller uses (IVideoPage) ----
    QStringList BrowserVideos() const override;
    void ClearBrowserVideos() override;
    void ClearEncodeTasks() override;
    QString AddVideos(const QString& VideoFN, bool DontCareFileExist) override;
    void SetDVDCreatorProjEdited(bool Value) override { DVDCreatorProjEdited = Value; }
    void UpdateComponents() override;
    void RefreshDiscBar() override;

    // ---- What the video bridge uses (IVideoBuildPage) ----
    QString FinishVideoTSPath() const override { return FFinishVideoTSPath; }
    QString FinishAudioTSPath() const override { return FFinishAudioTSPath; }
    double ProgressTempFiles() const override { return FProgressTempFiles; }
    double ProgressPrepareFiles() const override { return FProgressPrepareFiles; }
    void SetProgress(double TempFiles, double PrepareFiles) override;
    QString Errors() const override { return FErrors; }
    void ShowReadyPreview() override;
    void ShowPreviewProgress() override;
    bool StartBurn() override;
    void StopDVDBuild() override;

    // ---- Plain decisions ----
    videodvd::TDvdChoices Choices() const;
    std::unique_ptr<TPreset> GetPreset() const { return videodvd::MakeDvdPreset(Choices()); }
    void UpdateDiscEstimate();
    void DeleteSelectedVideo();
    void ClearVideos();
    void LoadSettings();
    void SaveSettings();
    // The menu side.
    void UpdateTemplatesList();
    QString LoadTemplate(const QString& FileName);
    QString SaveTemplate(const QString& Name);
    // Renders page Page of View into FileName: a thumbnail 320 pixels wide,
    // or the picture of the DVD frame the quality sheet chose.
    bool SavePageAsImage(TPlxView& View, int Page, const QString& FileName, bool Thumbnail);
    std::unique_ptr<ZelDvdBuilder::TDVDMenu> GetMenu(int PageIndex);
    std::vector<std::unique_ptr<ZelDvdBuilder::TDVDTitle>> GetTitles(int PageIndex);
    // Editor actions.
    void AddText();
    void AddImages(const QStringList& Files);
    void DeleteSelectedLayers();
    void CutLayers();
    void CopyLayers();
    void PasteLayers();
    void ToggleGrid();
    void SettingsTextToPanel();
    void SettingsPanelToText();
    void SettingsBkgndToPanel();
    void SettingsPanelToBkgnd();
    void SettingsImageToPanel();
    void SettingsPanelToImage();
    void SelectMenuPage(int Index);
    // The colour buttons and swatches: each asks through the colour dialog.
    void ShapeBgMouseDown(TQxShape* Shape);
    void ButtonBgSelectPictureClick();
    void ButtonBgSelectTextureClick();
    void EditMusicFileDblClick();
    void ButtonFontColorClick();
    void ButtonTextContureClick();
    void ButtonImageContureClick();
    // Asks for a name and keeps the menu as a template of the user.
    void SaveTemplateClick();

    // The folders templates are read from and unpacked into.
    QStringList TemplateFoldersBase() const { return FFoldersBase; }
    QStringList TemplateFoldersAdvance() const { return FFoldersAdvance; }
    QString TemplateTempFolder() const { return FTemplateTemp; }
    TEncodeManager& Jobs() { return *EncodeManager; }
    ZelDvdBuilder::TDVDBuilder& Builder() { return *DVDBuilder; }
    TVideoCreater& Creater() { return *FCreater; }
    int DockMode() const { return FDockMode; }
    bool WarningShown() const { return FWarningShown; }
    const QImage& PreviewProgress() const { return FPreviewProgress; }

    // ---- Children named as the users' guide names them ----
    QStackedWidget* PageControl;
    QListWidget* BrowserVideos_;
    QLabel* LabelEmptyVideos;
    QPushButton* ButtonAddVideos;
    QPushButton* ButtonDelVideos;
    QPushButton* ButtonClearVideos;
    QPushButton* ButtonSaveProject;
    QPushButton* ButtonOpenProject;
    QComboBox* ComboBoxFirstQualitySelect;
    QComboBox* ComboBoxDiscType1;
    TDiskProgressView* DiscBarVideo1;
    QLabel* LabelCurrSize1;
    QLabel* LabelFreeSize;
    QListWidget* ViewerMenu;
    QTabBar* TabControlPages;
    TPlxProjectView* ProjectViewMenu;
    QTabWidget* PageControlEditor;
    // Background.
    QRadioButton* ButtonBgSolid;
    QRadioButton* ButtonBgGradient;
    QRadioButton* ButtonBgTexture;
    QRadioButton* ButtonBgPicture;
    TQxShape* ShapeBgSolid;
    TQxShape* ShapeBgGradient1;
    TQxShape* ShapeBgGradient2;
    QLabel* LabelGradientStyle;
    QComboBox* ComboBoxGradientStyle;
    QPushButton* ButtonBgSelectTexture;
    QPushButton* ButtonBgSelectPicture;
    QLabel* LabelPictureMode;
    QComboBox* ComboBoxPictureMode;
    QLineEdit* EditMusicFile;
    QComboBox* ComboBoxDuration;
    // Text.
    QPlainTextEdit* MemoText;
    QComboBox* ComboBoxFonts;
    QToolButton* ButtonBold;
    QToolButton* ButtonItalic;
    QToolButton* ButtonAlignLeft;
    QToolButton* ButtonAlignCenter;
    QToolButton* ButtonAlignRight;
    QPushButton* ButtonFontColor;
    QCheckBox* CheckBoxTextShadow;
    QCheckBox* CheckBoxTextConture;
    QPushButton* ButtonTextConture;
    QCheckBox* CheckBoxTextProp;
    QPushButton* ButtonAddText;
    QPushButton* ButtonDeleteText;
    QLabel* LabelActions1;
    QComboBox* ComboBoxActions1;
    QSpinBox* EditTitle1;
    // Picture.
    QSlider* TrackBarImageAlpha;
    QCheckBox* CheckBoxImageShadow;
    QCheckBox* CheckBoxImageConture;
    QPushButton* ButtonImageConture;
    QCheckBox* CheckBoxImageProp;
    QPushButton* ButtonAddImage;
    QPushButton* ButtonDeleteImage;
    QLabel* LabelActions2;
    QComboBox* ComboBoxActions2;
    QSpinBox* EditTitle2;
    QMenu* MenuProjectView;
    QAction* ItemGrid;
    QComboBox* ComboBoxDVDType;
    QComboBox* ComboBoxDVDQuality;
    QComboBox* ComboBoxAspectRatio;
    QComboBox* ComboBoxDiscType2;
    TDiskProgressView* DiscBarVideo2;
    QLabel* LabelCurrSize2;
    QLineEdit* EditTempFolder;
    QPushButton* ButtonBrowserTempFolder;
    QProgressBar* GaugeTempFiles;
    QProgressBar* GaugePrepare;
    QLabel* Image32;
    QLineEdit* EditVideoTS;
    QLineEdit* EditAudioTS;
    QLineEdit* EditBDMV;

    QString TemplateName;
    QString MenuLoadedFileName;
    int MenuLastSelectedIdx = 1;
    bool DVDCreatorProjEdited = false;

protected:
    // A double click on the empty part of the video list adds videos.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void AddVideosClick();
    void BuildVideosSheet(QWidget* Sheet);
    void BuildMenuSheet(QWidget* Sheet);
    void BuildEditorSheet(QWidget* Sheet);
    void BuildParamsSheet(QWidget* Sheet);
    void BuildBurnSheet(QWidget* Sheet);
    void BuildFoldersSheet(QWidget* Sheet, bool BluRay);
    void SetSheet(int Index);
    void ResetQualityToFirst();
    void FirstQualityChanged();
    void DiscTypeChanged(QComboBox* Changed);
    void BrowseFolder(QLineEdit* Edit, const QString& Caption);
    // Saves the video list as a project through the save dialog; false when
    // nothing was saved.
    bool SaveProjectClick();
    // Whether to save the edited video list before it is left: 7 (mrNo)
    // unedited or not wanted, 6 (mrYes) saved, 2 (mrCancel) the user stays
    // (Cancel, or a save that did not happen).
    int AskSaveVideoProject();
    // Before another project replaces a video list that holds videos.
    bool MayReplaceProject();
    void OpenProjectClicked();
    void BuildOnProgress();
    void BuildOnPreview();
    // A frame of the build at the picture shape the disc shows.
    QImage DisplayFrame(const QImage& Frame) const;
    void BuildOnFinish();
    void RefreshEditor();
    void RefreshPageTabs();
    QWidget* BuildBackgroundTab();
    QWidget* BuildTextTab();
    QWidget* BuildImageTab();
    void ShowSwatch(QPushButton* Button, TColor32 Colour, int Side);
    void UpdateEditorComponents();
    videodvd::TTextPanel TextPanel() const;
    videodvd::TImagePanel ImagePanel() const;
    std::vector<videodvd::TMenuVideo> MenuVideos() const;
    void Message(const QString& Text);

    TCompilationController& FC;
    int FDockMode = -1;
    bool FUpdatingComponents = false;
    // What the hidden action boxes stand for when they cannot show it (an
    // action past the list): the layer keeps its own.
    videodvd::TLayerAction FTextAction;
    videodvd::TLayerAction FImageAction;
    QList<QLabel*> FTextLabels;
    QList<QLabel*> FImageLabels;
    bool FDeletingLayer = false;
    bool FWarningShown = false;
    QString FErrors;
    QString FFinishVideoTSPath;
    QString FFinishAudioTSPath;
    QImage FPreviewProgress;
    QImage FReadyPicture;
    double FProgressTempFiles = 0;
    double FProgressPrepareFiles = 0;
    QStringList FFilesOnDEL;
    QStringList FBuildFolders;
    QStringList FFoldersBase;
    QStringList FFoldersAdvance;
    QString FTemplateTemp;
    int FNextVideoId = 1;
    std::unique_ptr<TFFDecoder> FDecoder;
    std::unique_ptr<TEncodeManager> EncodeManager;
    std::unique_ptr<ZelDvdBuilder::TDVDBuilder> DVDBuilder;
    std::unique_ptr<TVideoCreater> FCreater;
    std::unique_ptr<videodvd::TDvdMenuDocument> FMenuDocument;
};

// Offers the page to the wizard for the video tasks 6, 7 and 8.
void RegisterVideoDvdPage();
