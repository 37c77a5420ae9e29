#pragma once

// How a designed menu page becomes a menu of the DVD builder. The menu
// designer answers IDVDMenuSource (its pages: size, printed picture, the
// layers that may be buttons, the page's music and length); MenuFromPage
// lays the page into the DVD frame (a 4:3 page into 720 x 540 first),
// turns the layers' actions into buttons and stretches the picture to the
// frame of the TV norm.

#include "media/ZelDvdBuilder.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <memory>
#include <vector>

// A layer of a menu page, in page pixels.
struct TMenuPageLayer {
    QRectF Bound;
    // The layer's corners as drawn (it may be turned): top-left, top-right,
    // bottom-right, bottom-left.
    std::array<QPointF, 4> Corners;
    // Text layers are highlighted by an underline, others by an outline.
    bool Text = false;
    // The layer's Data text: line 0 the action "<action>x<n>", line 1 the
    // job a title button plays.
    QString Data;
};

class IDVDMenuSource {
public:
    virtual ~IDVDMenuSource() = default;
    virtual int PageCount() const = 0;
    // Page pixels at 96 dpi.
    virtual QSizeF PageSize(int PageIndex) const = 0;
    // The page printed into a picture of its width and FrameHeight, the page
    // centred in it from top to bottom (FrameHeight is above the page's
    // height for a 4:3 menu).
    virtual QImage PagePicture(int PageIndex, int FrameHeight) const = 0;
    // The page's layers in order.
    virtual std::vector<TMenuPageLayer> PageLayers(int PageIndex) const = 0;
    // The page's Data text: line 0 the music file, line 1 the index of the
    // menu's length.
    virtual QString PageData(int PageIndex) const = 0;
};

// The frame a menu is made for.
struct TMenuFrame {
    bool Ntsc = false;     // 720 x 480, else 720 x 576
    bool Aspect43 = false; // the page is laid into a 720 x 540 picture
};

// The action and its number from line 0 of a layer's Data ("0x1" when the
// line is missing or empty).
TPoint ParseLayerAction(const QString& Data);
// A menu's length in milliseconds for the duration index of a page's Data
// (10 s for an index outside the table).
int MenuDurationMs(int Index);

// The builder's menu of page PageIndex: its picture saved as "Menu....png"
// in Folder, one button per layer whose action is above 0, music and length
// from the page's Data. Nothing for a page index out of range.
std::unique_ptr<ZelDvdBuilder::TDVDMenu> MenuFromPage(const IDVDMenuSource& Source, int PageIndex,
                                                      const TMenuFrame& Frame, const QString& Folder);
