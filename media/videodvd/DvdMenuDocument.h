#pragma once

// The menu document of the video-DVD page: a graphics document whose pages
// are menu screens and whose layers become buttons through their Data text
// (line 0 "<action>x<n>", line 1 the id of the video a title button plays).
// Loading a template binds its title buttons to the page's videos, copying
// the template's pages until every video has a button; the builder's menus
// and titles are read from the bound document.

#include "media/DvdMenuSource.h"
#include "media/ZelDvdBuilder.h"

#include <QString>

#include <vector>

class TPlxView;
class TPlxPage;
class TTask;

namespace videodvd {

// The page's document as the menu builder reads it. Page and layer
// coordinates are document pixels (96 dpi).
class TDvdMenuDocument final : public IDVDMenuSource {
public:
    explicit TDvdMenuDocument(TPlxView& View) : FView(View) {}

    int PageCount() const override;
    QSizeF PageSize(int PageIndex) const override;
    QImage PagePicture(int PageIndex, int FrameHeight) const override;
    std::vector<TMenuPageLayer> PageLayers(int PageIndex) const override;
    QString PageData(int PageIndex) const override;

    TPlxPage* Page(int PageIndex) const;

private:
    TPlxView& FView;
};

// A video of the page's list: its id (kept in a title button's Data) and job.
struct TMenuVideo {
    int Id = 0;
    TTask* Task = nullptr;
};

// Binds a freshly loaded template to the videos (in list order): title
// button n plays video n of the current copy of the template's pages; copies
// are appended while videos are left and a pass still binds one; buttons
// beyond the videos go, and so do pages after the last bound one and the
// navigation buttons that lead nowhere. Text buttons show the video's short
// name; picture buttons its preview, saved as a "Frame" picture in
// FrameFolder.
void BindTemplate(TPlxView& View, const std::vector<TMenuVideo>& Videos, const QString& FrameFolder);

// The titles the buttons of a page play, in layer order, each number once;
// a button whose id names no video of the list is left out. Page -1: one
// title per video in order.
std::vector<std::unique_ptr<ZelDvdBuilder::TDVDTitle>> TitlesOfPage(TPlxView& View, int PageIndex,
                                                                    const std::vector<TMenuVideo>& Videos);

// Empties the document to one 720 x 408 page without a border, the size a
// menu of the 16:9 DVD frame is designed at.
void EmptyMenuDocument(TPlxView& View);

// Renders page PageIndex into FileName (the format from its extension): a
// thumbnail 320 pixels wide, or the picture of the DVD frame (720 x 576, or
// 720 x 480 for NTSC), a 4:3 page first laid into 540 lines between black
// bars. False when there is no such page or the file cannot be written.
bool SavePageAsImage(const TDvdMenuDocument& Document, int PageIndex, const QString& FileName, bool Thumbnail,
                     const TMenuFrame& Frame = {});

// Packs the document as a template (the document as "Project.xml" with its
// pictures) into File, with the page's picture as File's ".jpg" preview;
// WorkFolder holds the document while it is packed. Empty on success, else
// the error text.
QString SaveMenuTemplate(TPlxView& View, const QString& File, const QString& WorkFolder);
// Unpacks and opens a template into View; empty on success, else the error.
// A template that cannot be unpacked or opened leaves View as it was.
QString LoadMenuTemplate(TPlxView& View, const QString& File, const QString& WorkFolder);

} // namespace videodvd
