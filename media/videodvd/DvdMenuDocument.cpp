/*
 * Works on a disc menu held in a TPlxView: loads and saves it as a packed template, ties its title
 * buttons to videos and reads the pages back as pictures, layer outlines and titles. The link
 * between these steps is each layer's data text, whose first line is the action and whose second
 * is a video id. LoadMenuTemplate fills the view, BindTemplate writes the ids and adds pages while
 * videos lack buttons, and only then can TitlesOfPage match a page's buttons to videos. Functions
 * that return a QString give an empty one on success and a message for the user otherwise.
 */
#include "media/videodvd/DvdMenuDocument.h"

#include "foundation/AppRegistry.h"
#include "graphics/PlxImage.h"
#include "graphics/PlxLayer.h"
#include "graphics/PlxPacked.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxView.h"
#include "media/ZelManager.h"
#include "media/videodvd/MenuEditorSettings.h"
#include "media/videodvd/VideoDvdPlan.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace videodvd {

namespace {

QString JoinLines(const QStringList& Lines)
{
    return Lines.join(QStringLiteral("\r\n"));
}

// The largest side of a menu page a template may bring, in page pixels.
constexpr float kMaxPageSide = 2048;

// Builds a new list on each call. After a page is freed or added an older list is stale, so
// BindTemplate asks again instead of keeping one.
QList<TPlxPage*> Pages(TPlxView& View)
{
    QList<TPlxPage*> out;
    for (TPlxObject* o : View.Pages()->Items())
        if (auto* p = dynamic_cast<TPlxPage*>(o))
            out.append(p);
    return out;
}

// The list is a snapshot, which lets BindTemplate free a layer while it walks the page's layers.
QList<TPlxLayer*> Layers(const TPlxPage& Page)
{
    QList<TPlxLayer*> out;
    for (TPlxObject* o : Page.Layers()->Items())
        if (auto* l = dynamic_cast<TPlxLayer*>(o))
            out.append(l);
    return out;
}

// X is the kind of action and Y its number: "1x3" is kind 1, the button of title 3.
TPoint Action(const TPlxLayer& Layer)
{
    return ParseLayerAction(Layer.Data());
}

// Finds a video by the id in a layer's second data line. The result points into Videos, so it
// lasts only while that vector is unchanged; an empty or non-numeric line gives null.
const TMenuVideo* VideoById(const std::vector<TMenuVideo>& Videos, const QString& Line)
{
    bool ok = false;
    const int id = Line.trimmed().toInt(&ok);
    if (!ok)
        return nullptr;
    for (const TMenuVideo& v : Videos)
        if (v.Id == id)
            return &v;
    return nullptr;
}

// A new file name in Folder: Base, then "_0", "_1" ... before Ext.
QString UniqueFile(const QString& Folder, const QString& Base, const QString& Ext)
{
    // The name is only tested, not reserved: the caller has to write the file before asking for
    // another, or it gets the same name again.
    QString name = QDir(Folder).filePath(Base + Ext);
    for (int i = 0; QFileInfo::exists(name); ++i)
        name = QDir(Folder).filePath(Base + QStringLiteral("_%1").arg(i) + Ext);
    return name;
}

// Makes the layer the button of title N. N is the one-based place in the list while Video.Id is
// the video's own number, and the two may differ, so both are stored. A text layer then shows the
// video's caption and an image layer its preview frame.
void BindLayer(TPlxLayer& Layer, int N, const TMenuVideo& Video, const QString& FrameFolder)
{
    QStringList lines = DataLines(Layer.Data());
    // Both lines must exist before they are assigned; lines after the second are kept as they
    // were.
    while (lines.size() < 2)
        lines.append(QString());
    lines[0] = QStringLiteral("1x%1").arg(N);
    lines[1] = QString::number(Video.Id);
    Layer.SetData(JoinLines(lines));
    if (auto* text = dynamic_cast<TPlxLayerText*>(&Layer)) {
        text->Text()->SetText(VideoCaption(Video.Task->InputFileName, true));
    } else if (auto* image = dynamic_cast<TPlxLayerImage*>(&Layer)) {
        // The data is already written here, so a video without a preview still gets a working
        // button with the template's picture.
        if (!Video.Task->PreviewBitmap || Video.Task->PreviewBitmap->Empty())
            return;
        try {
            QDir().mkpath(FrameFolder);
            const QString file = UniqueFile(FrameFolder, QStringLiteral("Frame"), QStringLiteral(".bmp"));
            if (!Video.Task->PreviewBitmap->AsImage().save(file, "BMP"))
                return; // the layer keeps its picture
            image->Bracket(0, [&] {
                image->Image()->SetAutoCrop(true);
                image->Image()->SetFileName(file);
            });
        } catch (...) {
            // The layer keeps its picture.
            LogSwallowed("BindLayer");
        }
    }
}

} // namespace

int TDvdMenuDocument::PageCount() const
{
    return int(Pages(FView).size());
}

// Null for an index outside the pages; the other methods rely on this to return an empty result.
TPlxPage* TDvdMenuDocument::Page(int PageIndex) const
{
    const QList<TPlxPage*> pages = Pages(FView);
    return PageIndex >= 0 && PageIndex < pages.size() ? pages[PageIndex] : nullptr;
}

QSizeF TDvdMenuDocument::PageSize(int PageIndex) const
{
    const TPlxPage* p = Page(PageIndex);
    if (!p)
        return {};
    const TFloatRect r = p->Location();
    return {r.Width(), r.Height()};
}

// Prints the page, cuts off what surrounds it and centres it on black. With a page of 720x408 and
// FrameHeight 540 the bars are (540 - 408) / 2 = 66 pixels above and below; FrameHeight 0 adds
// none.
QImage TDvdMenuDocument::PagePicture(int PageIndex, int FrameHeight) const
{
    TPlxPage* p = Page(PageIndex);
    if (!p)
        return {};
    TBitmap32 printed;
    // The border is switched off only for the print, and both the normal and the failing path must
    // put it back, as this is the live page of the editor.
    const bool border = p->BorderEnable();
    p->SetBorderEnable(false);
    try {
        p->Print(&printed);
    } catch (...) {
        // The caller gets no picture and shows none.
        LogSwallowed("TDvdMenuDocument.PagePicture");
        p->SetBorderEnable(border);
        return {};
    }
    p->SetBorderEnable(border);
    if (printed.Empty())
        return {};
    // The print may carry a frame around the page (border, effects' margin):
    // the page's own pixels are its centre.
    QImage page = printed.AsImage().copy();
    const QSizeF size = PageSize(PageIndex);
    const int w = int(std::lround(size.width())), h = int(std::lround(size.height()));
    // A print of 740x428 for a 720x408 page is cut from (10, 10). A print smaller than the page is
    // used whole.
    if (w > 0 && h > 0 && w <= page.width() && h <= page.height())
        page = page.copy((page.width() - w) / 2, (page.height() - h) / 2, w, h);
    QImage frame(page.width(), std::max(FrameHeight, page.height()), QImage::Format_RGB32);
    frame.fill(Qt::black);
    QPainter painter(&frame);
    painter.drawImage(0, (frame.height() - page.height()) / 2, page);
    return frame;
}

// Positions are made relative to the page's top left corner, since layers are placed in the same
// coordinates as the page itself.
std::vector<TMenuPageLayer> TDvdMenuDocument::PageLayers(int PageIndex) const
{
    std::vector<TMenuPageLayer> out;
    const TPlxPage* p = Page(PageIndex);
    if (!p)
        return out;
    const TFloatRect page = p->Location();
    for (TPlxLayer* l : Layers(*p)) {
        TMenuPageLayer m;
        const TFloatRect b = l->BoundLocation();
        m.Bound = QRectF(b.Left - page.Left, b.Top - page.Top, b.Width(), b.Height());
        const TPlxGraphicCorner& c = l->CornerLocation();
        // In a three by three grid numbered row by row these are the outer corners, taken around
        // the outline so that they form a polygon that does not cross itself.
        const int order[4] = {0, 2, 8, 6};
        for (int i = 0; i < 4; ++i)
            m.Corners[size_t(i)] = QPointF(c[size_t(order[i])].X - page.Left, c[size_t(order[i])].Y - page.Top);
        m.Text = dynamic_cast<TPlxLayerText*>(l) != nullptr;
        m.Data = l->Data();
        out.push_back(m);
    }
    return out;
}

QString TDvdMenuDocument::PageData(int PageIndex) const
{
    const TPlxPage* p = Page(PageIndex);
    return p ? p->Data() : QString();
}

// Hands the videos out to the title buttons, repeating the template's pages when they run out.
// With one page of buttons 1 to 4 and six videos, the first page takes videos 1 to 4, a copy with
// offset 4 takes 5 and 6, and its last two buttons are freed. Without videos the title buttons go,
// but the pages stay and nothing is copied.
void BindTemplate(TPlxView& View, const std::vector<TMenuVideo>& Videos, const QString& FrameFolder)
{
    View.Bracket(0, [&] {
        const int templatePages = int(Pages(View).size());
        const int jobs = int(Videos.size());
        int highest = -1; // the highest video index bound so far
        int offset = 0;   // the title offset of the current copy
        int highestAtCopy = -1;
        int copyStart = -1; // the first page of the last copy
        for (int i = 0; i < int(Pages(View).size()); ++i) {
            TPlxPage* page = Pages(View)[i];
            page->GridRect()->SetEnable(false);
            page->SetData(QString());
            for (TPlxLayer* layer : Layers(*page)) {
                const TPoint a = Action(*layer);
                if (a.X != 1)
                    continue;
                const int n = a.Y + offset;
                // A title button with no video behind it is removed, so none is left pointing past
                // the list.
                if (n >= 1 && n <= jobs) {
                    BindLayer(*layer, n, Videos[size_t(n - 1)], FrameFolder);
                    highest = std::max(highest, n - 1);
                } else {
                    layer->Free();
                }
            }
            if (highest >= 0 && highest + 1 == jobs) {
                // Every video has its button: later pages are not needed.
                while (int(Pages(View).size()) > i + 1)
                    Pages(View).last()->Free();
                break;
            }
            if (i != int(Pages(View).size()) - 1 || highest < 0 || highest + 1 >= jobs)
                continue;
            // This also ends the loop. If the only button is 1x2 and there are three videos, the
            // first pass binds video 2, and the copy with offset 2 asks for number 4, which does
            // not exist.
            if (highest == highestAtCopy) {
                // This copy bound no video (its buttons name none beyond the
                // template's first ones): another would not either.
                while (copyStart > 0 && int(Pages(View).size()) > copyStart)
                    Pages(View).last()->Free();
                break;
            }
            // Taken before the copies are added, so it is the index of the first of them.
            copyStart = int(Pages(View).size());
            for (int k = 0; k < templatePages; ++k) {
                auto* copy = TPlxObject::Create<TPlxPage>(View.Pages());
                // The first pages are already bound, but with offset 0, so their buttons still
                // carry the template's own numbers and can be copied again and again.
                copy->Assign(Pages(View)[k]);
            }
            offset = highest + 1;
            highestAtCopy = highest;
        }
        // Navigation that leads nowhere goes.
        const QList<TPlxPage*> pages = Pages(View);
        // Has to follow the copying: only now is the last page known, and a button freed earlier
        // would be missing from the copies. Actions 3 and 6 go from the last page, 4 and 5 from
        // the first; a single page loses all four.
        for (int i = 0; i < pages.size(); ++i)
            for (TPlxLayer* layer : Layers(*pages[i])) {
                const int a = Action(*layer).X;
                if ((i == pages.size() - 1 && (a == 3 || a == 6)) || (i == 0 && (a == 4 || a == 5)))
                    layer->Free();
            }
        if (!pages.isEmpty())
            View.SelectPage(pages.first(), false);
    });
}

// Lists the titles that a page's buttons start, in layer order; PageIndex -1 gives every video,
// numbered from 1. A layer with the lines "1x3" and "12" yields title 3 with the task of the video
// whose id is 12.
std::vector<std::unique_ptr<ZelDvdBuilder::TDVDTitle>> TitlesOfPage(TPlxView& View, int PageIndex,
                                                                    const std::vector<TMenuVideo>& Videos)
{
    std::vector<std::unique_ptr<ZelDvdBuilder::TDVDTitle>> out;
    if (PageIndex == -1) {
        for (size_t i = 0; i < Videos.size(); ++i) {
            auto t = std::make_unique<ZelDvdBuilder::TDVDTitle>();
            t->IdTitle = int(i) + 1;
            t->Task = Videos[i].Task;
            out.push_back(std::move(t));
        }
        return out;
    }
    const QList<TPlxPage*> pages = Pages(View);
    if (PageIndex < 0 || PageIndex >= pages.size())
        return out;
    for (TPlxLayer* layer : Layers(*pages[PageIndex])) {
        const QStringList lines = DataLines(layer->Data());
        const TPoint a = Action(*layer);
        if (lines.size() < 2 || a.X != 1 || a.Y <= 0)
            continue;
        // A title may have several layers, such as a picture and a caption; the first one that
        // finds its video counts.
        if (std::any_of(out.begin(), out.end(), [&](const auto& t) { return t->IdTitle == a.Y; }))
            continue;
        const TMenuVideo* v = VideoById(Videos, lines[1]);
        if (!v)
            continue;
        auto t = std::make_unique<ZelDvdBuilder::TDVDTitle>();
        t->IdTitle = a.Y;
        t->Task = v->Task;
        out.push_back(std::move(t));
    }
    return out;
}

void EmptyMenuDocument(TPlxView& View)
{
    View.Empty();
    if (auto* page = dynamic_cast<TPlxPage*>(View.GetActivePage())) {
        page->SetLocation({0, 0, 720, 408});
        page->SetBorderEnable(false);
    }
}

// Writes the project into WorkFolder, packs it into File and puts a JPEG preview of the active
// page beside it. The steps stop at the first failure, so a failed preview leaves the packed
// template in place.
QString SaveMenuTemplate(TPlxView& View, const QString& File, const QString& WorkFolder)
{
    auto pack = PlxCreate<TPlxPacked>();
    QDir().mkpath(WorkFolder);
    if (!View.Save(QDir(WorkFolder).filePath(QStringLiteral("Project.xml")), pack.get()))
        return QStringLiteral("Ошибка сохранения описания шаблона");
    QDir().mkpath(QFileInfo(File).absolutePath());
    if (!pack->Pack(File))
        return QStringLiteral("Ошибка упаковки файла");
    // indexOf gives -1 when there is no active page among the pages; the preview then shows the
    // first.
    const int active = std::max(0, int(Pages(View).indexOf(dynamic_cast<TPlxPage*>(View.GetActivePage()))));
    const QString preview =
        QFileInfo(File).path() + QLatin1Char('/') + QFileInfo(File).completeBaseName() + QStringLiteral(".jpg");
    if (!SavePageAsImage(TDvdMenuDocument(View), active, preview, true))
        return QStringLiteral("Ошибка сохранения превью шаблона");
    return {};
}

bool SavePageAsImage(const TDvdMenuDocument& Document, int PageIndex, const QString& FileName, bool Thumbnail,
                     const TMenuFrame& Frame)
{
    if (!Document.Page(PageIndex))
        return false;
    // A 720 pixel wide page padded to 540 lines has the 4:3 shape. The later scaling ignores
    // proportions on purpose, because DVD frames of 720x480 or 720x576 do not have square pixels.
    const QImage picture = Document.PagePicture(PageIndex, !Thumbnail && Frame.Aspect43 ? 540 : 0);
    if (picture.isNull())
        return false;
    const QImage saved =
        Thumbnail ? picture.scaledToWidth(320, Qt::SmoothTransformation)
                  : picture.scaled(720, Frame.Ntsc ? 480 : 576, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return saved.save(FileName);
}

// Replaces the menu in View by the template. A failed unpacking or trial load leaves the old menu
// alone, while a missing file or a page of unacceptable size leaves an empty one.
QString LoadMenuTemplate(TPlxView& View, const QString& File, const QString& WorkFolder)
{
    if (!QFileInfo(File).isFile()) {
        EmptyMenuDocument(View);
        return QStringLiteral("Файл не найден");
    }
    auto pack = PlxCreate<TPlxPacked>();
    QDir().mkpath(WorkFolder);
    QString folder = WorkFolder;
    // The project's path is made by plain joining below, so the slash must be there.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    try {
        if (!pack->UnPack(File, folder))
            return QStringLiteral("Ошибка распаковки файла шаблона");
        // A document that does not load leaves the editor's menu as it was:
        // it is tried in a view of its own first.
        auto probe = PlxCreate<TPlxView>();
        if (!probe->Load(folder + QStringLiteral("Project.xml"), pack.get()) || !probe->Pages() ||
            probe->Pages()->Count() == 0)
            return QStringLiteral("Ошибка открытия описания шаблона");
        probe.reset();
        if (!View.Load(folder + QStringLiteral("Project.xml"), pack.get()))
            return QStringLiteral("Ошибка открытия описания шаблона");
        // A menu page is a TV screen: 720 pixels wide. A page far larger
        // (a template is outside input) would be printed at its own size
        // for every preview and menu, a gigabyte at the limits of a page.
        for (const TPlxPage* p : Pages(View)) {
            const TFloatRect r = p->Location();
            // Written as a negated range so that a NaN size, for which every comparison is false,
            // is refused too. The old menu is already replaced at this point, hence the empty
            // document.
            if (!(r.Width() >= 1 && r.Width() <= kMaxPageSide && r.Height() >= 1 && r.Height() <= kMaxPageSide)) {
                EmptyMenuDocument(View);
                return QStringLiteral("Ошибка открытия описания шаблона");
            }
        }
    } catch (const std::exception&) {
        // The caller shows the message returned here.
        LogSwallowed("LoadMenuTemplate");
        return QStringLiteral("Ошибка открытия описания шаблона");
    }
    return {};
}

} // namespace videodvd
