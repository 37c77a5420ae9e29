#pragma once

// The disc-fill bar under the file lists: a scale in MB or GB for the chosen
// disc type, a green part for the used space up to 90 % of the capacity, an
// orange part from 90 % to 100 % and a red part for what does not fit.
//
// TDiskProgress holds the bar's values and draws it into a picture; it has no
// window, so the compilation controller sets it without any widget. The
// widget that shows it is TDiskProgressView (UDiskProgressView.h).

#include "platform/Bitmap32.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

// The disc size classes of the whole program.
enum TDiskTypes { dtCD_700, dtDVD4, dtDVD9, dtBR, dtOther };

// Bytes of each standard disc.
constexpr qint64 kCapacityCD = 737280000;
constexpr qint64 kCapacityDVD5 = 4700307456;
constexpr qint64 kCapacityDVD9 = 8543666176;
constexpr qint64 kCapacityBluRay = 25025314816;

// The capacity of a type; 0 for dtOther.
qint64 DiskTypeCapacity(TDiskTypes Type);
// The type whose capacity is Bytes exactly; dtOther when none is.
TDiskTypes DiskTypeOfCapacity(qint64 Bytes);

// A colour as the bar's properties hold it: $00BBGGRR.
using TColor = quint32;
TColor32 Color32OfTColor(TColor Color);

// What the bar draws, in the picture's pixels.
struct TDiskProgressBand {
    int Left = 0, Right = 0; // Right excluded
    TColor Top = 0, Bottom = 0;
    bool operator==(const TDiskProgressBand&) const = default;
};
struct TDiskProgressTick {
    int X = 0;
    int Top = 0, Bottom = 0; // Bottom excluded
    bool operator==(const TDiskProgressTick&) const = default;
};
struct TDiskProgressLabel {
    int X = 0, Y = 0;
    QString Text;
    bool operator==(const TDiskProgressLabel&) const = default;
};
struct TDiskProgressLayout {
    int BandTop = 0, BandBottom = 0;      // Bottom excluded
    std::vector<TDiskProgressBand> Bands; // used, warning, over, as far as they reach
    std::vector<TDiskProgressTick> Ticks;
    std::vector<TDiskProgressLabel> Labels;
};

class TDiskProgress : public QObject {
    Q_OBJECT
public:
    explicit TDiskProgress(QObject* Parent = nullptr);

    // The control's size; the picture is drawn at this size.
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetSize(int Width, int Height);

    TColor ProgressColor_Normal1 = 0x11DF49;
    TColor ProgressColor_Limit1 = 0x56A3EF;
    TColor ProgressColor_AfterMax1 = 0x4242FF;
    TColor ProgressColor_Normal2 = 0x00B000;
    TColor ProgressColor_Limit2 = 0x308DEB;
    TColor ProgressColor_AfterMax2 = 0x0000FF;
    TColor BG_Color1 = 0xBFB6B2;
    TColor BG_Color2 = 0x625E59;
    // The disc type follows Progress.
    bool AutoChangeDiskType = false;

    TDiskTypes DiskType() const { return FDiskType; }
    // Ignored for the current type; dtOther keeps DiskMax.
    void SetDiskType(TDiskTypes NewType);
    qint64 DiskMax() const { return FDiskMax; }
    // Ignored for sizes of 0 and below; the type becomes the one of that capacity.
    void SetDiskSize(qint64 NewSize);
    qint64 Progress() const { return FProgress; }
    void SetProgress(qint64 NewSize);
    int TopPadding() const { return FTopPadding; }
    // Taken only when less than the height.
    void SetTopPadding(int NewSize);
    int BottomProgZise() const { return FBottomProgZise; }
    // Taken only when not more than the height.
    void SetBottomProgSize(int NewSize);
    int LimitPercent() const { return FLimitPercent; }

    // With AutoChangeDiskType: the smallest standard disc that holds
    // Progress, or exactly Progress beyond the largest.
    void AdjustDiskTypeToProgress();

    // Where the bands, ticks and labels of Type go at the current size.
    // TextWidth measures a label (default: the default font's width).
    TDiskProgressLayout Layout(TDiskTypes Type, const std::function<int(const QString&)>& TextWidth = {}) const;
    // Draws the whole bar into Buffer, which takes the control's size.
    void PaintDiskProgress(TBitmap32& Buffer, TDiskTypes Type) const;
    void PaintDiskProgress(TBitmap32& Buffer) const { PaintDiskProgress(Buffer, FDiskType); }

    // The setters draw nothing; the caller asks for a repaint after them.
    void Repaint() { emit Changed(); }

signals:
    void Changed();

private:
    int FWidth = 300;
    int FHeight = 80;
    int FLimitPercent = 10;
    qint64 FDiskMax = 0;
    qint64 FProgress = 0;
    int FTopPadding = 0;
    int FBottomProgZise = 30;
    TDiskTypes FDiskType = dtCD_700;
    bool FChanging = false;
};
