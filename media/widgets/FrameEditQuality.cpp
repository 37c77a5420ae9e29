/*
 * Edits the video and sound settings of a device's presets: codec, frame size, bitrate or target
 * file size, frame rate and sound. LoadPresets copies the device in, and the handlers write
 * changes into the current preset of that copy. Frame size, bitrate, quality slider and file size
 * depend on one another, so a change to one goes through ApplyFrameSize or ApplyBitrate with its
 * source named, and that pass leaves the source's own control alone. FVideoBitrate at 0 means no
 * bitrate has been worked out yet, and FFilling keeps boxes being refilled from saving themselves.
 */
#include "media/widgets/FrameEditQuality.h"

#include "foundation/VLTypes.h"
#include "foundation/ZelAppUtils.h"
#include "media/widgets/UpdatesFrozen.h"
#include "platform/Prompt.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStyle>

#include <cmath>

using namespace qx_Codecs;

namespace {

constexpr int kFrameWidth = 680;

// Halves go to the even multiple under the default rounding mode: 484 is 60.5 eights and becomes
// 480, while 853 is 106.625 eights and becomes 856.
int RoundTo8(double V)
{
    return int(std::nearbyint(V / 8)) * 8;
}

// The three pieces of a rounded background of height H.
void RoundedPieces(TImagePanel* Panel, int H, QColor Top, QColor Bottom, QColor Border)
{
    // The radius is held to half the height so that both corners fit. For H 84 it is 10 and the
    // picture 22 wide: columns 0 to 9 are the left cap, 10 and 11 the middle, 12 to 21 the right
    // cap.
    const int r = std::min(10, H / 2);
    QImage whole(2 * r + 2, H, QImage::Format_ARGB32);
    whole.fill(Qt::transparent);
    QPainter p(&whole);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, H);
    g.setColorAt(0, Top);
    g.setColorAt(1, Bottom);
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, 0.5, whole.width() - 1, H - 1), r, r);
    p.fillPath(path, g);
    p.setPen(QPen(Border, 1));
    p.drawPath(path);
    p.end();
    Panel->SetBackgroundL(whole.copy(0, 0, r, H));
    Panel->SetBackgroundC(whole.copy(r, 0, 2, H));
    Panel->SetBackgroundR(whole.copy(r + 2, 0, r, H));
    Panel->SetStretch(true);
}

QImage InfoPicture()
{
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 120, 210));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(Qt::white);
    QFont f(QStringLiteral("DejaVu Serif"));
    f.setPixelSize(20);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("i"));
    return picture;
}

QImage ArrowPicture()
{
    QImage picture(24, 12, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(233, 243, 250));
    p.setPen(QPen(QColor(150, 180, 200), 1));
    QPolygonF tri;
    tri << QPointF(0.5, 12) << QPointF(12, 0.5) << QPointF(23.5, 12);
    p.drawPolygon(tri);
    return picture;
}

QLabel* Caption(const QString& Text, QWidget* Parent, const QString& Name)
{
    auto* label = new QLabel(Text, Parent);
    label->setObjectName(Name);
    return label;
}

QComboBox* Combo(QWidget* Parent, const QString& Name, bool Editable)
{
    auto* box = new QComboBox(Parent);
    box->setObjectName(Name);
    box->setEditable(Editable);
    return box;
}

// The number at the start of a text ("4784 Кбит" gives 4784); false when there is none.
bool LeadingNumber(const QString& Text, int Before, double& Value)
{
    bool ok = false;
    Value = Text.left(Before).trimmed().toDouble(&ok);
    return ok;
}

} // namespace

// FromFormat is left out of the comparison: FillCodecButtons uses this to fold presets with the
// same codec into one button, and UpdateCodecSelection to find the current preset's button.
bool TCodecInfo::SameDescriptor(const TCodecInfo& Other) const
{
    return CodecName == Other.CodecName && CodecTag == Other.CodecTag && CodecPreset == Other.CodecPreset &&
           NormType == Other.NormType && TargetType == Other.TargetType;
}

// Builds the controls and the wiring; LoadPresets brings the values. Later siblings lie above
// earlier ones, so the background panels are made before what is shown on them.
TFrameQuality::TFrameQuality(QWidget* AOwner)
    : QWidget(AOwner), Formats(std::make_unique<TFormatManager>()),
      EditDevice(std::make_unique<TDevicePresets>(nullptr)), OriginalDevice(std::make_unique<TDevicePresets>(nullptr))
{
    setObjectName(QStringLiteral("FrameQuality"));
    resize(kFrameWidth, 484);
    const QColor panelTop(246, 250, 253), panelBottom(226, 238, 246), border(168, 196, 214);

    PanelHint = new QWidget(this);
    PanelHint->setObjectName(QStringLiteral("PanelHint"));
    auto* hintBack = new TImagePanel(PanelHint);
    hintBack->setObjectName(QStringLiteral("ImagePanelHint"));
    RoundedPieces(hintBack, 44, panelTop, panelBottom, border);
    ImageInfo = new QLabel(PanelHint);
    ImageInfo->setObjectName(QStringLiteral("ImageInfo"));
    ImageInfo->setPixmap(QPixmap::fromImage(InfoPicture()));
    LabelHint = Caption(QString(), PanelHint, QStringLiteral("LabelHint"));
    LabelHint->setWordWrap(true);

    PanelDevice = new QWidget(this);
    PanelDevice->setObjectName(QStringLiteral("PanelDevice"));
    ImageDevice = new QLabel(PanelDevice);
    ImageDevice->setObjectName(QStringLiteral("ImageDevice"));
    ImageDevice->setAlignment(Qt::AlignCenter);
    ImagePanelCodecs = new TImagePanel(PanelDevice);
    ImagePanelCodecs->setObjectName(QStringLiteral("ImagePanelCodecs"));
    RoundedPieces(ImagePanelCodecs, 84, panelTop, panelBottom, border);
    PanelCodecs = new QWidget(PanelDevice);
    PanelCodecs->setObjectName(QStringLiteral("PanelCodecs"));
    // Six is the most buttons shown at once. They start hidden, and FillCodecButtons sizes, labels
    // and shows those it needs. setChecked does not send clicked, so UpdateCodecSelection can mark
    // a button without starting a codec change.
    for (int i = 0; i < 6; ++i) {
        auto* b = new QToolButton(PanelCodecs);
        b->setObjectName(QStringLiteral("ButtonCodec%1").arg(i + 1));
        b->setProperty("Tag", i);
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setStyleSheet(QStringLiteral(
            "QToolButton { border: 1px solid rgb(160,190,210); border-radius: 6px; background: qlineargradient("
            "x1:0, y1:0, x2:0, y2:1, stop:0 white, stop:1 rgb(214,230,242)); font-weight: bold; }"
            "QToolButton[wide=\"true\"] { font-weight: normal; }"
            "QToolButton:checked { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(144,232,255),"
            " stop:1 rgb(80,160,245)); border-color: rgb(0,101,202); }"));
        b->resize(68, 68);
        b->hide();
        QObject::connect(b, &QToolButton::clicked, this, [this, i] { ButtonCodec1Click(i); });
        ButtonCodec[size_t(i)] = b;
    }

    PanelMainParams = new QWidget(this);
    PanelMainParams->setObjectName(QStringLiteral("PanelMainParams"));
    ImageBaloon1 = new TImagePanel(PanelMainParams);
    ImageBaloon1->setObjectName(QStringLiteral("ImageBaloon1"));
    RoundedPieces(ImageBaloon1, 156, QColor(233, 243, 250), QColor(214, 232, 244), border);
    ImageBaloon2 = new TImagePanel(PanelMainParams);
    ImageBaloon2->setObjectName(QStringLiteral("ImageBaloon2"));
    RoundedPieces(ImageBaloon2, 116, QColor(233, 243, 250), QColor(214, 232, 244), border);
    ImageArrow = new QLabel(PanelMainParams);
    ImageArrow->setObjectName(QStringLiteral("ImageArrow"));
    ImageArrow->setPixmap(QPixmap::fromImage(ArrowPicture()));
    ImageArrow->resize(24, 12);
    PanelQuality = new QWidget(PanelMainParams);
    PanelQuality->setObjectName(QStringLiteral("PanelQuality"));

    LabelFrameSize = Caption(QStringLiteral("Размер кадра:"), PanelQuality, QStringLiteral("LabelFrameSize"));
    ImagePanelFrameSize = new TImagePanel(PanelQuality);
    ImagePanelFrameSize->setObjectName(QStringLiteral("ImagePanelFrameSize"));
    RoundedPieces(ImagePanelFrameSize, 28, Qt::white, QColor(238, 244, 248), border);
    PosBarFrameSize = new TPosbar(PanelQuality);
    PosBarFrameSize->setObjectName(QStringLiteral("PosBarFrameSize"));
    EditFrameSize = new QLineEdit(PanelQuality);
    EditFrameSize->setObjectName(QStringLiteral("EditFrameSize"));
    EditFrameSize->setMaxLength(9);
    // Its rounded background is its frame: a second one inside looked doubled.
    EditFrameSize->setFrame(false);
    LabelBitrate = Caption(QStringLiteral("Качество:"), PanelQuality, QStringLiteral("LabelBitrate"));
    PosBarBitrate = new TPosbar(PanelQuality);
    PosBarBitrate->setObjectName(QStringLiteral("PosBarBitrate"));
    // Positions are not bitrates: ApplyBitrate reads one as (position + 1111) / 10000, so the ends
    // 40 and 3200 mean factors of 0.1151 and 0.4311.
    PosBarBitrate->SetMin(40);
    PosBarBitrate->SetMax(3200);
    EditBitrate = new QLineEdit(PanelQuality);
    EditBitrate->setObjectName(QStringLiteral("EditBitrate"));
    EditBitrate->setMaxLength(10);
    LabelFileSize = Caption(QStringLiteral("Размер файла:"), PanelQuality, QStringLiteral("LabelFileSize"));
    EditFileSize = new QSpinBox(PanelQuality);
    EditFileSize->setObjectName(QStringLiteral("EditFileSize"));
    EditFileSize->setRange(1, 9999);
    LabelMB = Caption(QStringLiteral("МБ"), PanelQuality, QStringLiteral("LabelMB"));
    ButtonSettings = new QToolButton(PanelQuality);
    ButtonSettings->setObjectName(QStringLiteral("ButtonSettings"));
    ButtonSettings->setText(QStringLiteral("Дополнительно"));
    ButtonSettings->setCheckable(true);
    // Starts checked with Tag 0, so that the first LoadPresets, calling ButtonSettingsClick, flips
    // it to closed and sets Tag to 1. Later loads see 1 and keep the panel as the user left it.
    ButtonSettings->setChecked(true);
    ButtonSettings->setProperty("Tag", 0);
    for (TPosbar* bar : {PosBarFrameSize, PosBarBitrate}) {
        bar->SetStyle(pbsGauge);
        bar->SetSize(8);
        bar->SetBackColor(Qt::white);
        bar->SetForeColor(QColor(80, 160, 245));
        bar->SetBorderColor(QColor(150, 180, 200));
        QImage thumb(12, 20, QImage::Format_ARGB32);
        thumb.fill(Qt::transparent);
        QPainter p(&thumb);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(40, 120, 210));
        p.setPen(QPen(QColor(20, 70, 140), 1));
        p.drawRoundedRect(QRectF(1.5, 1.5, 9, 17), 3, 3);
        p.end();
        bar->SetThumbImage(thumb);
    }

    PanelOtherParams = new QWidget(this);
    PanelOtherParams->setObjectName(QStringLiteral("PanelOtherParams"));
    auto* otherBack = new TImagePanel(PanelOtherParams);
    otherBack->setObjectName(QStringLiteral("ImagePanelOther"));
    RoundedPieces(otherBack, 132, panelTop, panelBottom, border);
    LabelOther = Caption(QStringLiteral("Дополнительно:"), PanelOtherParams, QStringLiteral("LabelOther"));
    QFont bold = LabelOther->font();
    bold.setBold(true);
    LabelOther->setFont(bold);
    LabelFPS = Caption(QStringLiteral("Частота кадров:"), PanelOtherParams, QStringLiteral("LabelFPS"));
    ImagePanelFPS = new TImagePanel(PanelOtherParams);
    ImagePanelFPS->setObjectName(QStringLiteral("ImagePanelFPS"));
    RoundedPieces(ImagePanelFPS, 30, Qt::white, QColor(238, 244, 248), border);
    ComboBoxFPS = Combo(PanelOtherParams, QStringLiteral("ComboBoxFPS"), true);
    LabelAudio = Caption(QStringLiteral("Кодек аудио:"), PanelOtherParams, QStringLiteral("LabelAudio"));
    ComboBoxAudio = Combo(PanelOtherParams, QStringLiteral("ComboBoxAudio"), false);
    LabelModes = Caption(QStringLiteral("Режим:"), PanelOtherParams, QStringLiteral("LabelModes"));
    ComboBoxModes = Combo(PanelOtherParams, QStringLiteral("ComboBoxModes"), false);
    ComboBoxModes->addItems({QStringLiteral("Моно"), QStringLiteral("Стерео")});
    LabelSamples = Caption(QStringLiteral("Дискретизация:"), PanelOtherParams, QStringLiteral("LabelSamples"));
    ComboBoxSamples = Combo(PanelOtherParams, QStringLiteral("ComboBoxSamples"), false);
    LabelBitrates = Caption(QStringLiteral("Битрейт аудио:"), PanelOtherParams, QStringLiteral("LabelBitrates"));
    ComboBoxBitrates = Combo(PanelOtherParams, QStringLiteral("ComboBoxBitrates"), true);
    PanelOtherParams->hide();

    // The wiring.
    QObject::connect(EditFrameSize, &QLineEdit::textChanged, this, [this] { EditFrameSizeChange(); });
    QObject::connect(EditBitrate, &QLineEdit::textChanged, this, [this] { EditBitrateChange(); });
    QObject::connect(EditFileSize, &QSpinBox::textChanged, this, [this] { EditFileSizeChange(); });
    QObject::connect(ButtonSettings, &QToolButton::clicked, this, [this] {
        // The button's own toggle is undone: the handler flips it.
        QSignalBlocker b(ButtonSettings);
        ButtonSettings->setChecked(!ButtonSettings->isChecked());
        ButtonSettingsClick();
    });
    PosBarFrameSize->OnChangePosBegin = PosBarFrameSize->OnChangePosMoving =
        PosBarFrameSize->OnChangePosEnd = [this](TPosbar*, TMovingState, qint64) { PosBarFrameSizeChangePosBegin(); };
    PosBarBitrate->OnChangePosBegin = PosBarBitrate->OnChangePosMoving =
        PosBarBitrate->OnChangePosEnd = [this](TPosbar*, TMovingState, qint64) { PosBarBitrateChangePosBegin(); };
    for (QComboBox* box : {ComboBoxFPS, ComboBoxAudio, ComboBoxModes, ComboBoxSamples, ComboBoxBitrates}) {
        QObject::connect(box, &QComboBox::currentIndexChanged, this, [this, box] { ComboBoxAudioChange(box); });
        if (box->isEditable()) {
            QObject::connect(box->lineEdit(), &QLineEdit::editingFinished, this,
                             [this, box] { ComboBoxAudioChange(box); });
            box->lineEdit()->installEventFilter(this);
        }
    }
    for (QWidget* field : std::initializer_list<QWidget*>{EditFrameSize, EditBitrate, EditFileSize})
        field->installEventFilter(this);
    LayoutPanels();
}

TFrameQuality::~TFrameQuality() = default;

// The default preset of the working copy serves as the one being edited, so SetDefaultPreset on
// EditDevice switches what the frame works on. Callers test the result for null.
TPreset* TFrameQuality::Preset() const
{
    return EditDevice->GetPreset(EditDevice->GetDefaultPreset());
}

int TFrameQuality::Section() const
{
    return EditDevice->Parent ? EditDevice->Parent->Section : -1;
}

TMediaFormat* TFrameQuality::Container() const
{
    return Formats->FormatAt(Formats->IndexFormat());
}

TVideoCodec* TFrameQuality::ChosenVideoCodec() const
{
    TMediaFormat* f = Container();
    return f ? f->VideoCodecAt(f->IndexVideoCodec()) : nullptr;
}

TAudioCodec* TFrameQuality::ChosenAudioCodec() const
{
    TMediaFormat* f = Container();
    return f ? f->AudioCodecAt(f->IndexAudioCodec()) : nullptr;
}

// Without the blocker textChanged would run the field's change handler, and so a second
// calculation in the middle of the first.
void TFrameQuality::SetTextQuietly(QLineEdit* Field, const QString& Text)
{
    QSignalBlocker quiet(Field);
    Field->setText(Text);
}

// Clamps to the spin box's range while still 64 bits wide, before narrowing to int. A size of 0,
// as for a source with no length, shows as 1.
void TFrameQuality::SetFileSizeQuietly(qint64 Megabytes)
{
    QSignalBlocker quiet(EditFileSize);
    EditFileSize->setValue(int(std::clamp<qint64>(Megabytes, 1, 9999)));
}

// The space before the unit matters: ApplyBitrate(srcText) reads the number up to the first space
// and does nothing without one.
void TFrameQuality::SetBitrateText(int Kbit)
{
    SetTextQuietly(EditBitrate, QStringLiteral("%1 Кбит").arg(Kbit));
}

int TFrameQuality::VisibleButtons() const
{
    int n = 0;
    for (QToolButton* b : ButtonCodec)
        n += !b->isHidden();
    return n;
}

int TFrameQuality::ChosenButton() const
{
    for (int i = 0; i < 6; ++i)
        if (ButtonCodec[size_t(i)]->isChecked())
            return i;
    return -1;
}

// Starts the frame on a device; a null device leaves everything as it was. The device is copied
// twice: EditDevice takes the edits, while OriginalDevice gives the number of buttons in presets
// mode. Duration is in milliseconds: the formulas divide it by 1000 to get seconds.
void TFrameQuality::LoadPresets(const TDevicePresets* Device, TPoint OriginalSize, qint64 Duration,
                                TDatabasePresets* Database, bool PresetMode)
{
    if (!Device)
        return;
    TUpdatesFrozen frozen(this);
    PresetsMode = PresetMode;
    // Zero keeps ApplyFrameSize, which FillFrameSizes calls, from storing a recalculated bitrate
    // before LoadBitrateFromPreset has read the preset's own.
    FVideoBitrate = 0;
    FDuration = Duration;
    FOriginalSize = OriginalSize;
    EditDevice->CopyFrom(Device);
    OriginalDevice->CopyFrom(Device);
    DatabasePresets = Database;
    if (TPreset* preset = Preset()) {
        // The formulas need a size in numbers, so "original" becomes the source's size with its
        // width rounded to 8: 853x480 gives 856x480. The height is written as it is and rounded
        // later by NormalizeFrameSize.
        if (preset->FrameSizeMode == qx_Presets::fsmOriginalSize) {
            preset->FrameSizeMode = qx_Presets::fsmSize;
            preset->OO.FrameSize = QStringLiteral("%1x%2").arg(RoundTo8(FOriginalSize.X)).arg(FOriginalSize.Y);
        }
        if (preset->FrameRateMode == qx_Presets::frmOriginalRate) {
            preset->FrameRateMode = qx_Presets::frmRate;
            preset->OO.FrameRate = QStringLiteral("29.97");
        }
        if (preset->VideoBitrateMode == qx_Presets::vbmAuto)
            preset->SetFrameSize(ParseSizeStr(preset->OO.FrameSize),
                                 float(StrToFloatAnySep(preset->OO.FrameRate, 29.97)));
    }
    // The order matters: FillCodecButtons loads the container that the next steps ask for codecs
    // and sizes, FillFrameSizes sets FFrameSize, and LoadBitrateFromPreset needs that size to turn
    // the bitrate into a slider position.
    FillCodecButtons();
    FillFrameSizes();
    LoadBitrateFromPreset();
    UpdateCodecSelection();
    QImage icon = EditDevice->IconImage;
    ImageDevice->setPixmap(
        icon.isNull() ? QPixmap()
                      : QPixmap::fromImage(icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    if (ButtonSettings->property("Tag").toInt() == 0)
        ButtonSettingsClick();
    // FillFrameSizes has moved the slider to the step nearest the preset's size; taking the size
    // back from the slider replaces a size missing from the list with that step.
    if (Section() == 2)
        ApplyFrameSize(srcSlider);
    LayoutPanels();
}

// An entry with FromFormat -1 came from a preset and carries a descriptor, matched against the
// container's codecs in order; other entries hold the codec's index. The caption is empty when the
// container has no such codec.
QString TFrameQuality::GetCodecCaption(const TCodecInfo& Entry) const
{
    TMediaFormat* f = Container();
    if (!f)
        return {};
    if (Entry.FromFormat == -1) {
        TOutputOptions oo;
        oo.VideoCodec = Entry.CodecName;
        oo.VideoTag = Entry.CodecTag;
        oo.VideoPreset = Entry.CodecPreset;
        oo.NormType = Entry.NormType;
        oo.TargetType = Entry.TargetType;
        for (int i = 0; i < f->CountVideoCodecs(); ++i)
            if (f->VideoCodecAt(i)->IsThisCodec(oo))
                return f->VideoCodecAt(i)->GetUserName();
        return {};
    }
    if (Entry.FromFormat >= 0 && Entry.FromFormat < f->CountVideoCodecs())
        return f->VideoCodecAt(Entry.FromFormat)->GetUserName();
    return {};
}

// Rebuilds FCodecs and the buttons. With Section above 0 the entries are the distinct codecs of
// the device's presets, else the codecs of the container. In presets mode a button stands for a
// preset, not for a codec, and takes its caption from CaptionsForButtons.
void TFrameQuality::FillCodecButtons()
{
    TPreset* preset = Preset();
    if (!preset)
        return;
    Formats->LoadParams(preset->OO);
    FCodecs.clear();
    TMediaFormat* f = Container();
    if (Section() > 0) {
        for (int i = 0; i < EditDevice->CountPresets(); ++i) {
            const TOutputOptions& oo = EditDevice->GetPreset(i)->OO;
            TCodecInfo entry{-1, oo.VideoCodec, oo.VideoTag, oo.VideoPreset, oo.NormType, oo.TargetType};
            bool known = false;
            for (const TCodecInfo& e : FCodecs)
                known = known || e.SameDescriptor(entry);
            if (!known)
                FCodecs.push_back(entry);
        }
    } else if (f) {
        for (int i = 0; i < f->CountVideoCodecs(); ++i)
            FCodecs.push_back(TCodecInfo{i, f->VideoCodecAt(i)->Name, {}, {}, ntAuto, ttIgnore});
    }
    const int count = PresetsMode ? OriginalDevice->CountPresets() : int(FCodecs.size());
    const int width = PresetsMode ? 105 : 68;
    int left = 0;
    for (int i = 0; i < 6; ++i) {
        QToolButton* b = ButtonCodec[size_t(i)];
        b->resize(width, 68);
        b->move(left, 0);
        // Preset captions are longer than codec names.
        b->setProperty("wide", PresetsMode);
        b->style()->unpolish(b);
        b->style()->polish(b);
        left += width + 6;
        if (PresetsMode)
            b->setText(i < CaptionsForButtons.size() ? CaptionsForButtons[i] : QString());
        else
            b->setText(i < int(FCodecs.size()) ? GetCodecCaption(FCodecs[size_t(i)]) : QString());
        b->setVisible(i < std::min(count, 6));
    }
    UpdateCodecSelection();
}

// Builds the slider's steps from one of two sources: the sizes the chosen codec lists, or for
// sections 1 and -1 the sizes of the device's presets. Very small sizes are dropped first, then
// near duplicates.
void TFrameQuality::FillFrameSizes()
{
    TPreset* preset = Preset();
    if (!preset)
        return;
    std::vector<TPoint> candidates;
    const int section = Section();
    if (section != 1 && section != -1) {
        QStringList values;
        if (TVideoCodec* codec = ChosenVideoCodec())
            codec->GetFrameSizeValues(values);
        for (const QString& text : values) {
            TPoint size = ParseSizeStr(text);
            if (size.X < 32 || size.Y < 32)
                continue;
            // With a choice of sizes the picture keeps the source's shape.
            if (values.size() > 3 && FOriginalSize.X > 0 && FOriginalSize.Y > 0) {
                // For a 1920x1080 source a listed 640x480 keeps its height, and the width becomes
                // 1920 / 1080 x 480 = 853.3, rounded to 856. The height is rounded first because
                // the width is worked out from it.
                size.Y = RoundTo8(size.Y);
                size.X = RoundTo8(double(FOriginalSize.X) / FOriginalSize.Y * size.Y);
            }
            candidates.push_back(size);
        }
    } else {
        for (int i = 0; i < EditDevice->CountPresets(); ++i) {
            TPoint size = ParseSizeStr(EditDevice->GetPreset(i)->OO.FrameSize);
            if (size.X > 32 && size.Y > 32)
                candidates.push_back(size);
        }
    }
    FFrameSizes.clear();
    for (const TPoint& size : candidates) {
        // Sizes less than 8 apart both ways count as one step and the first stays. Reshaping makes
        // such twins: with a 1920x1080 source, 640x480 and 720x480 both turn into 856x480.
        bool near = false;
        for (const TPoint& known : FFrameSizes)
            near = near || (std::abs(known.X - size.X) < 8 && std::abs(known.Y - size.Y) < 8);
        if (!near)
            FFrameSizes.push_back(size);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{LabelFrameSize, PosBarFrameSize, ImagePanelFrameSize,
                                                      EditFrameSize, ImageBaloon1})
        w->setVisible(!PresetsMode);
    ImageBaloon2->setVisible(PresetsMode);
    PanelMainParams->setFixedHeight(PresetsMode ? 128 : 168);
    PosBarFrameSize->SetMin(0);
    PosBarFrameSize->SetMax(std::max<qint64>(qint64(FFrameSizes.size()) - 1, 0));
    // The preset's own size goes into the field quietly, then the srcText pass moves the slider to
    // its step. After a codec change, with a bitrate already known, the same pass also
    // recalculates it.
    SetTextQuietly(EditFrameSize, preset->OO.FrameSize);
    ApplyFrameSize(srcText);
    LayoutPanels();
}

// Rounds both sides to 8 with a floor of 32: 853x481 gives 856x480, and 0x0 gives 32x32. For h263
// a width other than 128 or 176, or a height other than 96 or 144, turns the whole size into
// 176x144, as happens to 320x240.
TPoint TFrameQuality::NormalizeFrameSize(int W, int H) const
{
    TPoint size{std::max(RoundTo8(W), 32), std::max(RoundTo8(H), 32)};
    if (size.X <= 32)
        size.X = 32;
    if (size.Y <= 32)
        size.Y = 32;
    TPreset* preset = Preset();
    if (preset && preset->OO.VideoCodec == QLatin1String("h263")) {
        bool widthOk = size.X == 128 || size.X == 176;
        bool heightOk = size.Y == 96 || size.Y == 144;
        if (!widthOk || !heightOk)
            size = {176, 144};
    }
    return size;
}

// Sets FFrameSize from the slider's step or from the text, then brings the other control in line.
// A typed size missing from the list is kept, after rounding, and the slider moves to the nearest
// step. The text is rewritten for srcSlider alone, so typing is not disturbed.
void TFrameQuality::ApplyFrameSize(TSource Source)
{
    TPoint size;
    if (Source == srcSlider) {
        qint64 step = PosBarFrameSize->Position();
        if (step < 0 || step >= qint64(FFrameSizes.size()))
            return;
        size = FFrameSizes[size_t(step)];
    } else {
        size = ParseSizeStr(EditFrameSize->text());
    }
    FFrameSize = NormalizeFrameSize(size.X, size.Y);
    if (Source != srcSlider && !FFrameSizes.empty()) {
        // The step of this size, else the one nearest in area.
        int best = -1;
        for (size_t i = 0; i < FFrameSizes.size() && best < 0; ++i)
            if (FFrameSizes[i] == FFrameSize)
                best = int(i);
        if (best < 0) {
            // With steps 640x480 and 1024x576, a typed 800x600 has 480000 pixels, 172800 from the
            // first and 109824 from the second, so the second is taken; on a tie the earlier step
            // stays.
            qint64 area = qint64(FFrameSize.X) * FFrameSize.Y, least = -1;
            for (size_t i = 0; i < FFrameSizes.size(); ++i) {
                qint64 d = std::llabs(qint64(FFrameSizes[i].X) * FFrameSizes[i].Y - area);
                if (least < 0 || d < least) {
                    least = d;
                    best = int(i);
                }
            }
        }
        PosBarFrameSize->SetPosition(best);
    }
    if (Source == srcSlider)
        SetTextQuietly(EditFrameSize, QStringLiteral("%1x%2").arg(FFrameSize.X).arg(FFrameSize.Y));
    // The size is stored first because ApplyBitrate takes the area factor from the preset's
    // FrameSize. srcSlider then keeps the quality position and lets the bitrate follow the new
    // area.
    if (FVideoBitrate > 0) {
        StoreFrameSizeAndBitrate();
        ApplyBitrate(srcSlider);
    }
}

// Keeps bitrate, slider, file size and preset in step. The link is q, the bits per pixel and frame
// scaled by the codec and area factors: Kbit = w x h x fps x q / (codec x area) / 1000. Source
// names the value that is given; the others are derived from it and the preset is updated last.
void TFrameQuality::ApplyBitrate(TSource Source)
{
    TPreset* preset = Preset();
    if (!preset)
        return;
    FFrameSizeQualityIndex =
        float(qx_Presets::FrameAreaFactor(ParseSizeStr(preset->OO.FrameSize).X, ParseSizeStr(preset->OO.FrameSize).Y));
    const double w = FFrameSize.X, h = FFrameSize.Y, fps = FFrameRate;
    const double cq = FCodecQualityIndex, fa = FFrameSizeQualityIndex;
    // No picture, no rate or no length gives nothing to compute: the values stay.
    if (w * h <= 0 || fps <= 0 || cq <= 0 || fa <= 0)
        return;
    double q = 0, b = 0;
    switch (Source) {
    case srcSlider:
        // Position 889 gives q 0.2; at 640x480, 25 frames a second and both factors 1 that is 1536
        // Kbit. The srcText branch inverts it: 1536000 / 307200 / 25 = 0.2, and 0.2 x 10000 - 1111
        // is 889 again.
        q = (PosBarBitrate->Position() + 1111) / 10000.0;
        b = std::nearbyint(w * q * h * fps / cq / fa / 1000);
        break;
    case srcText: {
        const QString text = EditBitrate->text();
        int space = text.indexOf(u' ');
        if (space < 0 || !LeadingNumber(text, space, b))
            return;
        q = b * 1000 / (w * h) / fps * cq * fa;
        break;
    }
    case srcFileSize: {
        if (FDuration <= 0)
            return;
        bool ok = false;
        double mb = EditFileSize->text().trimmed().toDouble(&ok);
        if (!ok)
            mb = 1;
        // The file's Kbit per second, less the sound. 700 MB over 5400 seconds is 1087, leaving
        // 959 for video beside 128 of sound. A small target can go below zero, as 10 MB does with
        // 16 - 128 = -112; the limit further down raises it to 32.
        b = std::nearbyint(mb * 1024 * 1024 * 8 / (FDuration / 1000.0) / 1000) - FAudioBitrate;
        q = b * 1000 / (w * h) / fps * cq * fa;
        break;
    }
    }
    FVideoBitrate = b <= 32 ? 32 : b >= 50000 ? 50000 : int(b);
    // Rewriting the control the value came from would disturb typing or dragging, and rounding
    // could shift what the user has just given.
    if (Source != srcText)
        SetBitrateText(FVideoBitrate);
    if (Source != srcSlider)
        PosBarBitrate->SetPosition(qint64(std::nearbyint(q * 10000 - 1111)));
    if (Source != srcFileSize)
        UpdateFileSize();
    StoreFrameSizeAndBitrate();
}

void TFrameQuality::UpdateFileSize()
{
    // The reverse of the srcFileSize branch: 959 + 128 Kbit over 5400 seconds is 699.7 MB, shown
    // as 700. FVideoBitrate has to be set before this runs.
    double mb = (double(FVideoBitrate) + FAudioBitrate) * 1000 * (FDuration / 1000.0) / 8 / 1024 / 1024;
    SetFileSizeQuietly(qint64(std::nearbyint(mb)));
}

void TFrameQuality::StoreFrameSizeAndBitrate()
{
    if (TPreset* preset = Preset()) {
        preset->OO.FrameSize = QStringLiteral("%1x%2").arg(FFrameSize.X).arg(FFrameSize.Y);
        preset->OO.VideoBitrate = FVideoBitrate * 1000;
    }
}

// Reloads the figures the formulas use from the current preset, then runs the srcText pass. That
// pass parses the bitrate field, so SetBitrateText comes before it, and it uses FFrameSize, so
// FillFrameSizes must have run or an old picture size would count.
void TFrameQuality::LoadBitrateFromPreset()
{
    TPreset* preset = Preset();
    if (!preset)
        return;
    FAudioBitrate = preset->OO.AudioBitrate / 1000;
    FFrameRate = float(StrToFloatAnySep(preset->OO.FrameRate, 25));
    FCodecVideo = preset->OO.VideoCodec;
    FCodecQualityIndex = VideoQualityCoefficient(FCodecVideo.toLower());
    FFrameSizeQualityIndex =
        float(qx_Presets::FrameAreaFactor(ParseSizeStr(preset->OO.FrameSize).X, ParseSizeStr(preset->OO.FrameSize).Y));
    SetBitrateText(preset->OO.VideoBitrate / 1000);
    ApplyBitrate(srcText);
}

// Marks the button of the current preset, puts the arrow under it and shows its hint. In presets
// mode the index is that of the preset; otherwise the first matching codec entry wins. With no
// match the marks, hint and combo boxes stay as they are.
void TFrameQuality::UpdateCodecSelection()
{
    TPreset* preset = Preset();
    if (!preset)
        return;
    int k = -1;
    if (PresetsMode) {
        k = EditDevice->GetDefaultPreset();
    } else {
        TMediaFormat* f = Container();
        const TOutputOptions& oo = preset->OO;
        TCodecInfo mine{-1, oo.VideoCodec, oo.VideoTag, oo.VideoPreset, oo.NormType, oo.TargetType};
        for (size_t i = 0; i < FCodecs.size() && k < 0; ++i) {
            const TCodecInfo& e = FCodecs[i];
            if (e.FromFormat == -1
                    ? e.SameDescriptor(mine)
                    : f && e.FromFormat < f->CountVideoCodecs() && f->VideoCodecAt(e.FromFormat)->IsThisCodec(oo))
                k = int(i);
        }
    }
    if (k < 0)
        return;
    for (int i = 0; i < 6; ++i)
        ButtonCodec[size_t(i)]->setChecked(i == k);
    ImageArrow->setVisible(k < 6);
    if (k < 6) {
        QToolButton* b = ButtonCodec[size_t(k)];
        // PanelCodecs and the arrow have different parents, but LayoutPanels puts both parents at
        // x 0, so the sum holds. For the third codec button: 86 + 148 + (68 - 24) / 2 = 256.
        int x = PanelCodecs->x() + b->x() + (b->width() - ImageArrow->width()) / 2;
        ImageArrow->move(x, 0);
    }
    if (HintsForButtons.size() == 1)
        LabelHint->setText(HintsForButtons[0]);
    else if (HintsForButtons.isEmpty())
        LabelHint->clear();
    else
        LabelHint->setText(k < HintsForButtons.size() ? HintsForButtons[k] : QString());
    UpdateOtherParams();
}

// Refills the sound and frame rate boxes from the container's codecs, then selects the values held
// by the chosen ones. The frame rate row is hidden when the codec lists no rates.
void TFrameQuality::UpdateOtherParams()
{
    // The blockers silence the boxes, but the line edits inside the editable ones send
    // editingFinished themselves; FFilling makes ComboBoxAudioChange ignore that.
    FFilling = true;
    QSignalBlocker b1(ComboBoxFPS), b2(ComboBoxAudio), b3(ComboBoxModes), b4(ComboBoxSamples), b5(ComboBoxBitrates);
    TMediaFormat* f = Container();
    QStringList audioNames;
    if (f)
        f->GetAudioCodecs(audioNames);
    ComboBoxAudio->clear();
    ComboBoxAudio->addItems(audioNames);
    const bool anyAudio = !audioNames.isEmpty();
    for (QComboBox* box : {ComboBoxAudio, ComboBoxModes, ComboBoxSamples, ComboBoxBitrates})
        box->setEnabled(anyAudio);

    QStringList rates;
    TVideoCodec* video = ChosenVideoCodec();
    if (video)
        video->GetFrameRateValues(rates);
    ComboBoxFPS->clear();
    ComboBoxFPS->addItems(rates);
    ComboBoxFPS->setEnabled(!rates.isEmpty());
    LabelFPS->setVisible(ComboBoxFPS->isEnabled());
    ImagePanelFPS->setVisible(ComboBoxFPS->isEnabled());
    ComboBoxFPS->setVisible(ComboBoxFPS->isEnabled());

    TAudioCodec* audio = ChosenAudioCodec();
    if (audio) {
        QStringList channels, samples, bitrates;
        ComboBoxModes->setEnabled(audio->GetChannelsValues(channels) && !channels.isEmpty());
        ComboBoxModes->clear();
        ComboBoxModes->addItems(channels);
        bool haveBitrates = audio->GetBitrateValues(bitrates) && !bitrates.isEmpty();
        bool haveSamples = audio->GetSampleValues(samples) && !samples.isEmpty();
        ComboBoxBitrates->clear();
        ComboBoxBitrates->addItems(bitrates);
        ComboBoxSamples->clear();
        ComboBoxSamples->addItems(samples);
        ComboBoxBitrates->setEnabled(haveBitrates && ComboBoxModes->isEnabled());
        ComboBoxSamples->setEnabled(haveSamples && ComboBoxModes->isEnabled());
    }
    if (!ComboBoxAudio->isEnabled())
        ComboBoxAudio->setCurrentIndex(-1);
    if (!ComboBoxFPS->isEnabled())
        ComboBoxFPS->setCurrentIndex(-1);

    if (f)
        ComboBoxAudio->setCurrentIndex(f->IndexAudioCodec() < ComboBoxAudio->count() ? f->IndexAudioCodec() : -1);
    if (audio) {
        ComboBoxModes->setCurrentIndex(audio->ChannelsIndex() < ComboBoxModes->count() ? audio->ChannelsIndex() : -1);
        ComboBoxSamples->setCurrentIndex(ComboBoxSamples->findText(QString::number(audio->SampleRate())));
        // The codec's bits per second are shown in Kbit: 128000 as 128, 1411200 as 1411.2.
        if (ComboBoxBitrates->isEnabled())
            ComboBoxBitrates->setEditText(QString::number(audio->Bitrate() / 1000.0, 'g', 10));
        else
            ComboBoxBitrates->setEditText(QString());
    } else {
        for (QComboBox* box : {ComboBoxModes, ComboBoxSamples, ComboBoxBitrates})
            box->setEnabled(false);
    }
    if (video) {
        QString rate = video->FrameRate();
        // The locale's decimal comma becomes a dot, 29,97 to 29.97, before the list is searched; a
        // rate the list lacks goes into the edit field instead.
        rate.replace(QLocale().decimalPoint(), QStringLiteral("."));
        ComboBoxFPS->setCurrentIndex(ComboBoxFPS->findText(rate));
        if (ComboBoxFPS->currentIndex() < 0 && ComboBoxFPS->isEnabled())
            ComboBoxFPS->setEditText(rate);
    } else {
        ComboBoxFPS->setEnabled(false);
    }
    FFilling = false;
}

// Carries the boxes into the chosen codecs, has the container write them into the preset with
// SaveParams, adjusts the result and recalculates through ApplyFrameSize. The codecs must be set
// before SaveParams, or the preset would get their old values.
void TFrameQuality::SaveFromOtherParams()
{
    TPreset* preset = Preset();
    TMediaFormat* f = Container();
    if (!preset || !f)
        return;
    if (TVideoCodec* video = ChosenVideoCodec())
        video->SetFrameRate(ComboBoxFPS->currentText());
    if (TAudioCodec* audio = ChosenAudioCodec()) {
        audio->SetChannelsIndex(ComboBoxModes->currentIndex());
        bool ok = false;
        int rate = ComboBoxSamples->currentText().toInt(&ok);
        audio->SetSampleRate(ok ? rate : 32000);
        audio->SetBitrate(int(std::nearbyint(StrToFloatAnySep(ComboBoxBitrates->currentText(), 128) * 1000)));
    }
    f->SaveParams(preset->OO);
    TOutputOptions& oo = preset->OO;
    if (oo.VideoCodec == QLatin1String("h263") && oo.FrameSize != QLatin1String("128x96") &&
        oo.FrameSize != QLatin1String("176x144") && oo.FrameSize != QLatin1String("352x288"))
        oo.FrameSize = QStringLiteral("176x144");
    // For flv the sample rate is brought to one of three values: 8000 becomes 11025, 32000 becomes
    // 22050 and 48000 becomes 44100.
    if (oo.FileExt == QLatin1String("flv"))
        oo.AudioSampleRate = oo.AudioSampleRate <= 20000 ? 11025 : oo.AudioSampleRate <= 35000 ? 22050 : 44100;
    FAudioBitrate = oo.AudioBitrate / 1000;
    FFrameRate = float(StrToFloatAnySep(oo.FrameRate, 25));
    // Sound bitrate and frame rate may have changed, so once a bitrate is known this pass works
    // out video bitrate and file size anew at the same slider position.
    ApplyFrameSize(srcText);
}

// --- handlers

void TFrameQuality::ButtonCodec1Click(int Tag)
{
    if (Tag < 0 || Tag >= int(FCodecs.size()))
        return;
    TUpdatesFrozen frozen(this);
    if (PresetsMode) {
        // A preset switch is a fresh load: zero keeps FillFrameSizes from writing the old quality
        // into the newly chosen preset, and the steps follow the order of LoadPresets.
        FVideoBitrate = 0;
        EditDevice->SetDefaultPreset(Tag);
        FillCodecButtons();
        FillFrameSizes();
        LoadBitrateFromPreset();
        UpdateCodecSelection();
        return;
    }
    TMediaFormat* f = Container();
    TPreset* preset = Preset();
    if (!f || !preset)
        return;
    const TCodecInfo& entry = FCodecs[size_t(Tag)];
    if (entry.FromFormat == -1) {
        TOutputOptions oo;
        oo.VideoCodec = entry.CodecName;
        oo.VideoTag = entry.CodecTag;
        oo.VideoPreset = entry.CodecPreset;
        oo.NormType = entry.NormType;
        oo.TargetType = entry.TargetType;
        for (int i = 0; i < f->CountVideoCodecs(); ++i)
            if (f->VideoCodecAt(i)->IsThisCodec(oo)) {
                f->SetIndexVideoCodec(i);
                break;
            }
    } else if (entry.FromFormat < f->CountVideoCodecs()) {
        f->SetIndexVideoCodec(entry.FromFormat);
    }
    // The new codec has to be in the preset before UpdateCodecSelection, which finds the button
    // from those parameters. FillFrameSizes comes last so that its pass uses the new quality
    // factor and gives the bitrate for the unchanged slider position.
    f->SaveParams(preset->OO);
    FCodecVideo = entry.CodecName;
    FCodecQualityIndex = VideoQualityCoefficient(FCodecVideo.toLower());
    UpdateCodecSelection();
    FillFrameSizes();
}

void TFrameQuality::PosBarFrameSizeChangePosBegin()
{
    ApplyFrameSize(srcSlider);
}

void TFrameQuality::PosBarBitrateChangePosBegin()
{
    ApplyBitrate(srcSlider);
}

void TFrameQuality::EditFrameSizeChange()
{
    TPoint size = ParseSizeStr(EditFrameSize->text());
    // A size is applied during typing as soon as it has two numbers: on the way to 640x480, 640x4
    // counts as 640x32 for a moment. Unfinished texts wait for Enter or the loss of focus.
    if (size.X > 0 && size.Y > 0)
        ApplyFrameSize(srcText);
}

// Rewrites the field as number and unit after an edit, then applies it. SetBitrateText blocks the
// signal, so the rewriting does not call this handler again. An empty field is left empty so that
// a new number can be typed.
void TFrameQuality::EditBitrateChange()
{
    QString text = EditBitrate->text();
    text.remove(QStringLiteral("Кбит"));
    text.remove(u' ');
    if (text.isEmpty())
        return;
    bool ok = false;
    qint64 number = text.toLongLong(&ok);
    // A text that is not a number becomes the sound bitrate plus 200: with 128 Kbit of sound the
    // field shows 328.
    if (!ok)
        number = FAudioBitrate + 200;
    int caret = EditBitrate->cursorPosition();
    SetBitrateText(int(std::clamp<qint64>(number, 0, 999999)));
    EditBitrate->setCursorPosition(std::min(caret, int(EditBitrate->text().size())));
    ApplyBitrate(srcText);
}

void TFrameQuality::EditFileSizeChange()
{
    ApplyBitrate(srcFileSize);
}

// Settles a field on Enter or when it loses focus, after the change handlers have dealt with the
// typing. The bitrate field needs nothing more and leaves at the second return.
void TFrameQuality::EditFrameSizeKeyDown(QWidget* Field)
{
    TPreset* preset = Preset();
    if (Field == EditFrameSize && preset && preset->OO.VideoCodec == QLatin1String("h263")) {
        TPoint typed = ParseSizeStr(EditFrameSize->text());
        bool fits = (typed.X == 128 || typed.X == 176) && (typed.Y == 96 || typed.Y == 144);
        if (!fits) {
            AppMessageBox(QStringLiteral("Данный размер кадра не поддерживается для выбранного кодека."),
                          MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONINFORMATION);
            EditFrameSize->setText(QStringLiteral("176x144"));
            return;
        }
    }
    if (Field == EditFileSize) {
        // Recalculates the size from the bitrate in force, so the box ends on what that bitrate
        // gives. 10 MB for 5400 seconds with 128 Kbit of sound runs into the lowest bitrate, 32,
        // and the box then shows 103.
        ApplyBitrate(srcText);
        return;
    }
    if (Field != EditFrameSize)
        return;
    TPoint typed = ParseSizeStr(EditFrameSize->text());
    if (typed.X > 0 && typed.Y > 0)
        return;
    if (typed.X > 0 && typed.Y == 0 && !FFrameSizes.empty()) {
        // A bare width: the step of the nearest width.
        size_t best = 0;
        // With steps 640x480 and 1024x576 a typed 900 is 260 from the first and 124 from the
        // second, so the field becomes 1024x576; setText is not blocked here, and its signal
        // applies the size.
        for (size_t i = 1; i < FFrameSizes.size(); ++i)
            if (std::abs(FFrameSizes[i].X - typed.X) < std::abs(FFrameSizes[best].X - typed.X))
                best = i;
        EditFrameSize->setText(QStringLiteral("%1x%2").arg(FFrameSizes[best].X).arg(FFrameSizes[best].Y));
    } else {
        ApplyFrameSize(srcSlider);
    }
}

void TFrameQuality::EditFrameSizeEnter(QLineEdit* Field)
{
    Field->setCursor(Qt::IBeamCursor);
    Field->selectAll();
}

void TFrameQuality::EditFrameSizeExit(QLineEdit* Field)
{
    Field->setCursor(Qt::PointingHandCursor);
    Field->setCursorPosition(0);
    EditFileSizeExit(Field);
}

void TFrameQuality::EditFileSizeExit(QWidget* Field)
{
    EditFrameSizeKeyDown(Field);
}

// For a new sound codec the boxes are refilled before saving: SaveFromOtherParams reads them, and
// would otherwise give the new codec the channels, sample rate and bitrate of the old one.
void TFrameQuality::ComboBoxAudioChange(QComboBox* Sender)
{
    if (FFilling)
        return;
    TUpdatesFrozen frozen(this);
    if (Sender == ComboBoxAudio) {
        if (TMediaFormat* f = Container())
            f->SetIndexAudioCodec(ComboBoxAudio->currentIndex());
        UpdateOtherParams();
    }
    SaveFromOtherParams();
}

// Opens or closes the extra panel and picks the spacing to go with it. Outside presets mode the
// tight margins end the open panel at 446 of the frame's starting 484 pixels; with the wide ones
// it would end at 520.
void TFrameQuality::ButtonSettingsClick()
{
    TUpdatesFrozen frozen(this);
    ButtonSettings->setProperty("Tag", 1);
    ButtonSettings->setChecked(!ButtonSettings->isChecked());
    const bool down = ButtonSettings->isChecked();
    PanelOtherParams->setVisible(down);
    if (down) {
        FHintTop = 4;
        FHintBottom = 0;
        FMainTop = 2;
    } else {
        FHintTop = 64;
        FHintBottom = 12;
        FMainTop = 4;
    }
    LayoutPanels();
}

// Returns the character to insert, which may differ from the one pressed, or a null one when
// eventFilter has to swallow the key. NumberKey follows the same rule and turns a comma into a
// dot.
QChar TFrameQuality::FrameSizeKey(QChar Key)
{
    if (Key == u'\b' || Key.isDigit() || Key == u'*' || Key == u'x' || Key == u'X')
        return Key;
    if (Key == QChar(0x0425) || Key == QChar(0x0427) || Key == QChar(0x0445) || Key == QChar(0x0447))
        return u'x'; // Х, Ч, х, ч: the keys under "x" on a Russian keyboard
    return {};
}

QChar TFrameQuality::NumberKey(QChar Key)
{
    if (Key == u'\b' || Key.isDigit())
        return Key;
    if (Key == u',' || Key == u'.')
        return u'.';
    return {};
}

// Returning true stops an event before the field sees it: that is how Enter, refused keys and
// replaced keys are handled, while focus events go on to the field. Pasted text does not pass the
// key rules, so the change handlers have to cope with whatever it holds.
bool TFrameQuality::eventFilter(QObject* Watched, QEvent* Event)
{
    auto* field = qobject_cast<QWidget*>(Watched);
    if (Event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(Event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (field == EditFrameSize || field == EditBitrate || field == EditFileSize)) {
            EditFrameSizeKeyDown(field);
            return true;
        }
        const bool sizeField = field == EditFrameSize;
        const bool numberBox = field == ComboBoxFPS->lineEdit() || field == ComboBoxBitrates->lineEdit();
        if ((sizeField || numberBox) && !key->text().isEmpty() && key->text()[0].isPrint()) {
            QChar c = sizeField ? FrameSizeKey(key->text()[0]) : NumberKey(key->text()[0]);
            if (c.isNull())
                return true;
            if (c != key->text()[0]) {
                if (auto* edit = qobject_cast<QLineEdit*>(field))
                    edit->insert(QString(c));
                return true;
            }
        }
    } else if (Event->type() == QEvent::FocusIn && (field == EditFrameSize || field == EditBitrate)) {
        EditFrameSizeEnter(static_cast<QLineEdit*>(field));
    } else if (Event->type() == QEvent::FocusOut && (field == EditFrameSize || field == EditBitrate)) {
        EditFrameSizeExit(static_cast<QLineEdit*>(field));
    } else if (Event->type() == QEvent::FocusOut && field == EditFileSize) {
        EditFileSizeExit(field);
    }
    return QWidget::eventFilter(Watched, Event);
}

void TFrameQuality::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    LayoutPanels();
}

// Places the panels from top to bottom, with y growing by their heights and the gaps
// ButtonSettingsClick chose. The constructor calls it too, before there are presets, so it must
// not rely on one.
void TFrameQuality::LayoutPanels()
{
    const int w = width();
    int y = FHintTop;
    PanelHint->setGeometry(0, y, w, 44);
    for (QObject* child : PanelHint->children())
        if (auto* back = dynamic_cast<TImagePanel*>(child))
            back->setGeometry(0, 0, w, 44);
    ImageInfo->setGeometry(8, 6, 32, 32);
    LabelHint->setGeometry(48, 2, w - 56, 40);
    y += 44 + FHintBottom + 6;

    PanelDevice->setGeometry(0, y, w, 84);
    ImageDevice->setGeometry(0, 10, 64, 64);
    ImagePanelCodecs->setGeometry(72, 0, w - 72, 84);
    PanelCodecs->setGeometry(86, 8, w - 96, 68);
    y += 84 + FMainTop;

    // FillFrameSizes fixes the panel's height at the same two numbers, so a change has to be made
    // in both places.
    const int mainHeight = PresetsMode ? 128 : 168;
    PanelMainParams->setGeometry(0, y, w, mainHeight);
    ImageBaloon1->setGeometry(0, 11, w, mainHeight - 11);
    ImageBaloon2->setGeometry(0, 11, w, mainHeight - 11);
    PanelQuality->setGeometry(16, 22, w - 32, mainHeight - 28);
    int row = 0;
    const int rowHeight = 38, labelW = 120, editW = 100, barLeft = labelW + 8;
    // At a frame width of 680 PanelQuality is 648 wide: 128 for label and gap, 404 for the bar, 12
    // of gap, 100 for the field and 4 left over.
    const int barW = PanelQuality->width() - barLeft - editW - 16;
    // The row counter is captured by reference and moves on with each call, so leaving out the
    // size row in presets mode brings the bitrate row up to its place.
    auto placeRow = [&](QLabel* label, QWidget* bar, QWidget* edit) {
        int top = row * rowHeight;
        label->setGeometry(0, top, labelW, 28);
        if (bar)
            bar->setGeometry(barLeft, top + 4, barW, 20);
        edit->setGeometry(barLeft + barW + 12, top + 2, editW, 24);
        ++row;
    };
    if (!PresetsMode) {
        placeRow(LabelFrameSize, PosBarFrameSize, EditFrameSize);
        ImagePanelFrameSize->setGeometry(EditFrameSize->geometry().adjusted(-3, -2, 3, 2));
        ImagePanelFrameSize->lower();
    }
    placeRow(LabelBitrate, PosBarBitrate, EditBitrate);
    int top = row * rowHeight;
    LabelFileSize->setGeometry(0, top, labelW, 28);
    EditFileSize->setGeometry(barLeft, top + 2, 80, 24);
    LabelMB->setGeometry(barLeft + 86, top, 30, 28);
    ButtonSettings->setGeometry(PanelQuality->width() - 140, top + 2, 140, 26);
    y += mainHeight + 6;

    PanelOtherParams->setGeometry(0, y, w, 132);
    for (QObject* child : PanelOtherParams->children())
        if (auto* back = dynamic_cast<TImagePanel*>(child); back && back != ImagePanelFPS)
            back->setGeometry(0, 0, w, 132);
    LabelOther->setGeometry(16, 6, 200, 22);
    // Margins and the gap between the columns are 16: at 680 wide a column is 316, starting at 16
    // and at 348.
    const int colW = (w - 48) / 2;
    auto pair = [&](QLabel* label, QComboBox* box, int col, int line) {
        int x = 16 + col * (colW + 16), yy = 34 + line * 32;
        label->setGeometry(x, yy, 120, 26);
        box->setGeometry(x + 124, yy, colW - 124, 26);
    };
    pair(LabelFPS, ComboBoxFPS, 0, 0);
    ImagePanelFPS->setGeometry(ComboBoxFPS->geometry().adjusted(-2, -2, 2, 2));
    ImagePanelFPS->lower();
    pair(LabelAudio, ComboBoxAudio, 1, 0);
    pair(LabelModes, ComboBoxModes, 0, 1);
    pair(LabelSamples, ComboBoxSamples, 1, 1);
    pair(LabelBitrates, ComboBoxBitrates, 0, 2);
    if (int k = ChosenButton(); k >= 0) {
        QToolButton* b = ButtonCodec[size_t(k)];
        ImageArrow->move(PanelCodecs->x() + b->x() + (b->width() - ImageArrow->width()) / 2, 0);
    }
    // The arrow is 12 high and the balloons begin at 11, so it has to lie on top to cover their
    // border where they meet.
    ImageArrow->raise();
}
