#pragma once

// The quality page of the conversion: edits a private copy of one device of
// the presets database. Its default preset is the one edited, and its output
// options are what every job of the run receives. Codec (or preset) buttons,
// a frame-size slider with a size field, a quality slider with a bitrate
// field, the file size in megabytes, and behind "Дополнительно" frame rate
// and sound settings. Bitrate, quality and file size are three views of one
// value.

#include "media/qx_Codecs.h"
#include "media/qx_Presets.h"
#include "media/widgets/ImagePanel.h"
#include "media/widgets/PosBar.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QSpacerItem;

// One codec button: a codec of the container (FromFormat its index) or a
// codec descriptor taken from a preset (FromFormat -1).
struct TCodecInfo {
    int FromFormat = -1;
    QString CodecName;
    QString CodecTag;
    QString CodecPreset;
    TOptionNormType NormType = ntAuto;
    TOptionTargetType TargetType = ttIgnore;
    bool SameDescriptor(const TCodecInfo& Other) const;
};

class TFrameQuality : public QWidget {
public:
    // Where a new frame size or bitrate comes from.
    enum TSource { srcSlider, srcText, srcFileSize };

    explicit TFrameQuality(QWidget* AOwner = nullptr);
    ~TFrameQuality() override;

    // --- controls
    QWidget* PanelHint;
    QLabel* ImageInfo;
    QLabel* LabelHint;
    QWidget* PanelDevice;
    QLabel* ImageDevice;
    TImagePanel* ImagePanelCodecs;
    QWidget* PanelCodecs;
    std::array<QToolButton*, 6> ButtonCodec;
    QWidget* PanelMainParams;
    TImagePanel* ImageBaloon1;
    TImagePanel* ImageBaloon2;
    QLabel* ImageArrow;
    QWidget* PanelQuality;
    QLabel* LabelFrameSize;
    TImagePanel* ImagePanelFrameSize;
    TPosbar* PosBarFrameSize;
    QLineEdit* EditFrameSize;
    QLabel* LabelBitrate;
    TPosbar* PosBarBitrate;
    QLineEdit* EditBitrate;
    QLabel* LabelFileSize;
    QSpinBox* EditFileSize;
    QLabel* LabelMB;
    QToolButton* ButtonSettings;
    QWidget* PanelOtherParams;
    QLabel* LabelOther;
    QLabel* LabelFPS;
    TImagePanel* ImagePanelFPS;
    QComboBox* ComboBoxFPS;
    QLabel* LabelAudio;
    QComboBox* ComboBoxAudio;
    QLabel* LabelModes;
    QComboBox* ComboBoxModes;
    QLabel* LabelSamples;
    QComboBox* ComboBoxSamples;
    QLabel* LabelBitrates;
    QComboBox* ComboBoxBitrates;

    // --- state
    std::unique_ptr<qx_Codecs::TFormatManager> Formats;
    bool PresetsMode = false;
    std::unique_ptr<TDevicePresets> EditDevice;
    std::unique_ptr<TDevicePresets> OriginalDevice;
    TDatabasePresets* DatabasePresets = nullptr;
    QStringList HintsForButtons;
    QStringList CaptionsForButtons;

    qint64 Duration() const { return FDuration; }
    int VideoBitrate() const { return FVideoBitrate; }
    int AudioBitrate() const { return FAudioBitrate; }
    float FrameRate() const { return FFrameRate; }
    TPoint FrameSize() const { return FFrameSize; }
    const std::vector<TCodecInfo>& Codecs() const { return FCodecs; }
    const std::vector<TPoint>& FrameSizes() const { return FFrameSizes; }
    // The preset being edited: the edited device's default preset.
    TPreset* Preset() const;
    // The section of the edited device's group; -1 without group.
    int Section() const;
    // How many codec buttons show.
    int VisibleButtons() const;

    void FrameOnCreate() {}
    // Loads a copy of Device for editing; nothing without one.
    void LoadPresets(const TDevicePresets* Device, TPoint OriginalSize, qint64 Duration, TDatabasePresets* Database,
                     bool PresetMode);
    void UpdateOtherParams();
    void SaveFromOtherParams();

    void FillCodecButtons();
    QString GetCodecCaption(const TCodecInfo& Entry) const;
    void FillFrameSizes();
    TPoint NormalizeFrameSize(int W, int H) const;
    void ApplyFrameSize(TSource Source);
    void ApplyBitrate(TSource Source);
    void UpdateFileSize();
    void StoreFrameSizeAndBitrate();
    void LoadBitrateFromPreset();
    void UpdateCodecSelection();
    // The chosen codec button (0-based); -1 for none.
    int ChosenButton() const;

    // --- handlers
    void ButtonCodec1Click(int Tag);
    void PosBarFrameSizeChangePosBegin();
    void PosBarBitrateChangePosBegin();
    void EditFrameSizeChange();
    void EditBitrateChange();
    void EditFileSizeChange();
    // Enter in one of the three fields.
    void EditFrameSizeKeyDown(QWidget* Field);
    void EditFrameSizeEnter(QLineEdit* Field);
    void EditFrameSizeExit(QLineEdit* Field);
    void EditFileSizeExit(QWidget* Field);
    void ComboBoxAudioChange(QComboBox* Sender);
    void ButtonSettingsClick();

    // What a key typed into the size field becomes: null when dropped.
    static QChar FrameSizeKey(QChar Key);
    // Likewise for the frame-rate and sound-bitrate boxes.
    static QChar NumberKey(QChar Key);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    qx_Codecs::TMediaFormat* Container() const;
    qx_Codecs::TVideoCodec* ChosenVideoCodec() const;
    qx_Codecs::TAudioCodec* ChosenAudioCodec() const;
    // Writes a field's text without running its change handler.
    void SetTextQuietly(QLineEdit* Field, const QString& Text);
    void SetFileSizeQuietly(qint64 Megabytes);
    void LayoutPanels();
    void SetBitrateText(int Kbit);

    qint64 FDuration = 0;
    int FVideoBitrate = 0;
    int FAudioBitrate = 0;
    float FFrameRate = 25;
    float FCodecQualityIndex = 1;
    float FFrameSizeQualityIndex = 1;
    QString FCodecVideo;
    TPoint FOriginalSize;
    TPoint FFrameSize;
    std::vector<TCodecInfo> FCodecs;
    std::vector<TPoint> FFrameSizes;
    // Margins of the panels, as the settings toggle sets them.
    int FHintTop = 64, FHintBottom = 12, FMainTop = 4;
    bool FFilling = false;
};
