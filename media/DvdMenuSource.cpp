/*
 * Builds a TDVDMenu from one page of a menu source. MenuFromPage works out one scale and offset
 * for the page and uses them for every button, so that the highlights lie on the stretched
 * picture. The action in a layer's Data then decides what its button does, and the page's own Data
 * supplies music and length.
 */
#include "media/DvdMenuSource.h"

#include "foundation/VLTypes.h"
#include "graphics/PlxUtils.h"

#include <QRegularExpression>

#include <cmath>

using namespace ZelDvdBuilder;

namespace {

QStringList DataLines(const QString& Data)
{
    return Data.split(QRegularExpression(QStringLiteral("\r\n|\n")));
}

int Rounded(double Value)
{
    // Under the default rounding mode ties go to the even number: 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(Value));
}

} // namespace

TPoint ParseLayerAction(const QString& Data)
{
    QString line = DataLines(Data).value(0);
    return ParseSizeStr(line.trimmed().isEmpty() ? QStringLiteral("0x1") : line);
}

int MenuDurationMs(int Index)
{
    static const int table[] = {10000, 30000, 40000, 60000, 120000, 240000};
    return Index >= 0 && Index < int(std::size(table)) ? table[Index] : 10000;
}

std::unique_ptr<TDVDMenu> MenuFromPage(const IDVDMenuSource& Source, int PageIndex, const TMenuFrame& Frame,
                                       const QString& Folder)
{
    if (PageIndex < 0 || PageIndex >= Source.PageCount())
        return nullptr;
    auto menu = std::make_unique<TDVDMenu>();
    const QSizeF page = Source.PageSize(PageIndex);
    const int h = Rounded(page.height());
    const int frameHeight = Frame.Ntsc ? 480 : 576;
    // A 4:3 page is laid into 540 lines (720 x 540 is 4:3 in square
    // pixels), then stretched like a 16:9 page to the frame's lines.
    const int r = Frame.Aspect43 ? 540 : h;
    // The offset centres a lower page: one of 405 lines gives 67.5, rounded to 68.
    const int t = Frame.Aspect43 ? Rounded((540 - h) / 2.0) : 0;
    // A 4:3 page in a 576-line frame is stretched by 576 / 540, about 1.067. Empty sizes fall back
    // to 1 to avoid dividing by zero.
    const double sy = r > 0 ? double(frameHeight) / r : 1;
    const double sx = page.width() > 0 ? 720.0 / page.width() : 1;

    QString picture = PlxUtils::UniqueFileName(Folder, QStringLiteral("Menu"), QStringLiteral(".png"));
    QImage printed = Source.PagePicture(PageIndex, r);
    if (!printed.isNull())
        printed.scaled(720, frameHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(picture, "PNG");
    menu->SetBackgroundImage(picture);

    const int pages = Source.PageCount();
    for (const TMenuPageLayer& layer : Source.PageLayers(PageIndex)) {
        TPoint action = ParseLayerAction(layer.Data);
        if (action.X <= 0)
            continue;
        auto button = std::make_unique<TDVDButton>();
        button->Underline = layer.Text;
        auto x = [&](double X) { return Rounded(Rounded(X) * sx); };
        auto y = [&](double Y) { return Rounded((Rounded(Y) + t) * sy); };
        const QRectF& b = layer.Bound;
        // The margin of 4 is added in page pixels, before scaling. On a 4:3 page of 540 lines in a
        // 576-line frame, a top of 100 becomes 96 * 1.067 = 102. The corners get no margin.
        button->BoundRect = {Rounded(Rounded(b.left() - 4) * sx), Rounded((Rounded(b.top()) - 4 + t) * sy),
                             Rounded(Rounded(b.right() + 4) * sx), Rounded((Rounded(b.bottom()) + 4 + t) * sy)};
        const auto& c = layer.Corners;
        button->Corners = {{x(c[0].x()), y(c[0].y())},
                           {x(c[1].x()), y(c[1].y())},
                           {x(c[2].x()), y(c[2].y())},
                           {x(c[3].x()), y(c[3].y())}};
        switch (action.X) {
        case 1:
            button->Action = dbaJumpTitle;
            button->JumpValue = action.Y;
            break;
        case 2:
            button->Action = dbaPlayAll;
            button->JumpValue = -1;
            break;
        case 3:
            button->Action = dbaJumpMenu;
            // Menus are numbered from 1 while PageIndex counts from 0, so the next menu is
            // PageIndex + 2 and the previous one PageIndex. From index 1 these are menus 3 and 1.
            button->JumpValue = PageIndex + 2;
            break;
        case 4:
            button->Action = dbaJumpMenu;
            button->JumpValue = PageIndex;
            break;
        case 5:
            button->Action = dbaJumpMenu;
            button->JumpValue = 1;
            break;
        case 6:
            button->Action = dbaJumpMenu;
            button->JumpValue = pages;
            break;
        default:
            break; // the builder's defaults
        }
        menu->AddButton(std::move(button));
    }

    QStringList data = DataLines(Source.PageData(PageIndex));
    menu->SetBackgroundMusic(data.value(0));
    QString line = data.value(1).trimmed();
    bool number = false;
    // An empty line counts as index 1, which is 30 seconds. Text that is no number leaves the
    // builder's own duration.
    int index = (line.isEmpty() ? QStringLiteral("1") : line).toInt(&number);
    if (number)
        menu->SetDuration(MenuDurationMs(index));
    return menu;
}
