#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QWidget>

#include <functional>

// The pictures of the main window and its small dialogs, drawn for this
// program at the size asked, so that they stay sharp at every size the
// windows use.
namespace ShellPictures {

// What a task button, a category or a header shows.
enum class TGlyph {
    BurnData,
    BurnAuto,
    ReburnData,
    BurnMP3,
    BurnMusicFiles,
    BurnDVD,
    BurnDVDFolders,
    BurnBR,
    ClearCD,
    DiscCopy,
    BurnISO,
    CreateISO,
    RippingDVD,
    RippingAudio,
    StartHolvane,
    StartDataRestore,
    // The categories of the main page.
    CategoryData,
    CategoryMusic,
    CategoryVideo,
    CategoryCopy,
    CategoryImages,
    CategoryRipping,
    CategoryBackup,
};

QPixmap Glyph(TGlyph glyph, int size);

// The category of the main page's list item index (0-6).
TGlyph CategoryGlyph(int index);

// The arrow at the right end of the selected category.
QPixmap CategoryArrow(int height);

// The main page's banner: the product's mark and name on the program's blue.
QPixmap Banner(const QSize& size);

// Small dialogs.
QPixmap ErrorIcon(int size);
QPixmap WebIcon(int size);
QPixmap DvdNotice(int size);
QPixmap NewsBanner(const QSize& size);
QPixmap UpdateBanner(const QSize& size);
QPixmap AboutBanner(const QSize& size);
QPixmap ReviewPicture(int size);

// The program's colours.
inline const QColor kBlue(27, 161, 226);
inline const QColor kDarkBlue(16, 92, 150);

// A strip of the window (a header, a banner) painted with a picture drawn at
// whatever size the strip takes.
class TPictureStrip : public QWidget {
public:
    TPictureStrip(std::function<QPixmap(const QSize&)> Picture, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QPixmap(const QSize&)> FPicture;
};

} // namespace ShellPictures
