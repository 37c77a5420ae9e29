/*
 * Lets the user pick a preset in two steps, a group in the left list and then a device in a
 * three-column grid, with search results under row 0 of the list. Hovering, clicking and searching
 * lead to SelectGroup, which refills the grid and sets SelectGroupIndex; painting and SelectDevice
 * use Category and that index to turn a cell into a device. LoadDataBase has to come first, as
 * SelectCategory and FrameOnCreate fill the list from DatabasePresets. The chosen device is copied
 * into one object per category, which the destructor saves and LoadLastPresets reads back.
 */
#include "media/widgets/FramePresets.h"

#include "foundation/AppRegistry.h"
#include "foundation/ProgramFolder.h"
#include "foundation/VLTypes.h"
#include "foundation/ZelAppDataUtils.h"
#include "media/widgets/DrawAligned.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kGridColor(198, 220, 231);
const QColor kSelectedTop(144, 232, 255);
const QColor kSelectedBottom(80, 160, 245);
const QColor kLastTop(214, 255, 255);
const QColor kLastBottom(140, 221, 255);
const QColor kLastFrame(0, 101, 202);
const QColor kSeparatorTop(198, 220, 231);
const QColor kSeparatorBottom(128, 128, 128);
constexpr int kGroupItemHeight = 25;
// Cells and devices convert both ways with this number, as index = row * 3 + column, so the grid's
// column count and the index arithmetic must change together.
constexpr int kColumns = 3;

void VerticalGradient(QPainter& P, const QRect& R, const QColor& Top, const QColor& Bottom)
{
    // Gradient points are in painter coordinates, not relative to the filled area, so the gradient
    // is built anew for each rectangle.
    QLinearGradient g(R.topLeft(), R.bottomLeft());
    g.setColorAt(0, Top);
    g.setColorAt(1, Bottom);
    P.fillRect(R, g);
}

// Draws the group list's items through the frame.
class TGroupPainter : public QStyledItemDelegate {
public:
    explicit TGroupPainter(TFramePagePresets* Frame) : QStyledItemDelegate(Frame), FFrame(Frame) {}
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        // GroupsListDrawItem changes the font and pen, so the painter's state is restored before
        // the view paints the next row.
        Painter->save();
        // The highlight follows the current row rather than the view's selection state, so moving
        // the current row on hover is enough to move it.
        FFrame->GroupsListDrawItem(*Painter, Index.row(), Option.rect, FFrame->GroupsList->currentRow() == Index.row());
        Painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        return QSize(Option.rect.width(), FFrame->GroupsListMeasureItem(Index.row()));
    }

private:
    TFramePagePresets* FFrame;
};

QImage MagnifierPicture()
{
    QImage picture(28, 28, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it has to be filled before anything is drawn on
    // it.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 110, 125), 2.5));
    p.drawEllipse(QRectF(5, 5, 12, 12));
    p.setPen(QPen(QColor(90, 110, 125), 3.5, Qt::SolidLine, Qt::RoundCap));
    // The circle's centre is (11, 11) and the handle starts about 7.1 away, just inside the rim's
    // outer edge at 6 + 1.25 = 7.25, so the two strokes join.
    p.drawLine(QPointF(16, 16), QPointF(23, 23));
    return picture;
}

} // namespace

TFramePagePresets::TFramePagePresets(QWidget* AOwner)
    : QWidget(AOwner), DatabasePresets(std::make_unique<TDatabasePresets>()),
      LastFormatPresets(std::make_unique<TDevicePresets>(nullptr)),
      LastDevicePresets(std::make_unique<TDevicePresets>(nullptr)),
      LastSitePresets(std::make_unique<TDevicePresets>(nullptr))
{
    setObjectName(QStringLiteral("FramePagePresets"));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(13);

    GroupsList = new QListWidget(this);
    GroupsList->setObjectName(QStringLiteral("GroupsList"));
    GroupsList->setFixedWidth(214);
    GroupsList->setFont(tahoma);
    // Rows are 25 or 29 pixels high, so the view must ask for each size instead of reusing the
    // first one.
    GroupsList->setUniformItemSizes(false);
    GroupsList->setMouseTracking(true);
    // The viewport is the widget that receives the mouse events, so both the tracking and the
    // event filter are set on it. Without tracking, moves would arrive only while a button is
    // held.
    GroupsList->viewport()->setMouseTracking(true);
    GroupsList->setItemDelegate(new TGroupPainter(this));
    GroupsList->setFrameShape(QFrame::NoFrame);
    GroupsList->viewport()->installEventFilter(this);
    GroupsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    PanelClient = new QWidget(this);
    PanelClient->setObjectName(QStringLiteral("PanelClient"));
    DevicesList = new TQxStringGrid(PanelClient);
    DevicesList->setObjectName(QStringLiteral("DevicesList"));
    DevicesList->SetColCount(kColumns);
    DevicesList->SetRowCount(1);
    DevicesList->SetDefaultColWidth(130);
    DevicesList->SetDefaultRowHeight(124);
    DevicesList->SetColor(kGridColor);
    DevicesList->setFont(tahoma);
    DevicesList->setFrameShape(QFrame::NoFrame);

    // A child of the grid and in no layout, so it floats over the cells; FrameResize keeps it
    // centred.
    PanelNoPresets = new QWidget(DevicesList);
    PanelNoPresets->setObjectName(QStringLiteral("PanelNoPresets"));
    PanelNoPresets->resize(407, 57);
    PanelNoPresets->setAutoFillBackground(true);
    QPalette np = PanelNoPresets->palette();
    np.setColor(QPalette::Window, kGridColor);
    PanelNoPresets->setPalette(np);
    LabelNoPresets = new QLabel(QStringLiteral("(Пусто)"), PanelNoPresets);
    LabelNoPresets->setObjectName(QStringLiteral("LabelNoPresets"));
    LabelNoPresets->setAlignment(Qt::AlignCenter);
    LabelNoPresets->setWordWrap(true);
    LabelNoPresets->setStyleSheet(QStringLiteral("color: rgb(78, 78, 78);"));
    auto* noLayout = new QVBoxLayout(PanelNoPresets);
    noLayout->addWidget(LabelNoPresets);
    PanelNoPresets->hide();

    PanelFind = new QWidget(PanelClient);
    PanelFind->setObjectName(QStringLiteral("PanelFind"));
    PanelFind->setFixedHeight(32);
    PanelFind->setAutoFillBackground(true);
    QPalette fp = PanelFind->palette();
    fp.setColor(QPalette::Window, Qt::white);
    PanelFind->setPalette(fp);
    ImageSearch = new QLabel(PanelFind);
    ImageSearch->setObjectName(QStringLiteral("ImageSearch"));
    ImageSearch->setFixedSize(28, 28);
    ImageSearch->setPixmap(QPixmap::fromImage(MagnifierPicture()));
    FindEdit = new QLineEdit(PanelFind);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setFrame(false);
    QFont findFont(QStringLiteral("Tahoma"));
    findFont.setPixelSize(16);
    FindEdit->setFont(findFont);
    FindEdit->setToolTip(QStringLiteral("Поиск формата..."));
    FindEdit->installEventFilter(this);
    auto* findLayout = new QHBoxLayout(PanelFind);
    findLayout->setContentsMargins(2, 2, 2, 2);
    findLayout->setSpacing(4);
    findLayout->addWidget(ImageSearch);
    findLayout->addWidget(FindEdit);

    auto* clientLayout = new QVBoxLayout(PanelClient);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    clientLayout->addWidget(DevicesList, 1);
    clientLayout->addWidget(PanelFind);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(GroupsList);
    layout->addWidget(PanelClient, 1);

    // Each start() begins the half second again, so a group is loaded only once the pointer has
    // stopped changing rows. The timer repeats, which is why its handler stops it.
    UpdateDevicesTimer.setInterval(500);
    UpdateDevicesTimer.setSingleShot(false);
    QObject::connect(&UpdateDevicesTimer, &QTimer::timeout, this, [this] { UpdateDevicesTimerTimer(); });
    // textChanged also fires for setText and clear from code, so FindEditChange has to tell
    // prompts and empty text from a real query.
    QObject::connect(FindEdit, &QLineEdit::textChanged, this, [this] { FindEditChange(); });

    DevicesList->OnDrawCell = [this](QPainter& C, int Col, int Row, const QRect& R, bool Sel) {
        DevicesListDrawCell(C, Col, Row, R, Sel);
    };
    DevicesList->OnMouseMove = [this](QPoint At) { DevicesListMouseMove(At); };
    DevicesList->OnMouseLeave = [this] { DevicesListMouseLeave(); };
    DevicesList->OnMouseEnter = [this] { DevicesListMouseEnter(); };
    DevicesList->OnMouseUp = [this](Qt::MouseButton, QPoint At) { DevicesListMouseUp(At); };
    // OnDblClick brings no position, so the press position is kept as a property of the grid for
    // DevicesListDblClick to read.
    DevicesList->OnMouseDown = [this](Qt::MouseButton, QPoint At) { DevicesList->setProperty("DownAt", At); };
    DevicesList->OnKeyDown = [this](int Key) { DevicesListKeyDown(Key); };
    DevicesList->OnDblClick = [this] { DevicesListDblClick(); };
}

TFramePagePresets::~TFramePagePresets()
{
    // SaveLastPresets catches everything itself; an exception leaving a destructor would end the
    // program.
    SaveLastPresets();
}

QString TFramePagePresets::PromptText(int ACategory)
{
    switch (ACategory) {
    case 0:
        return QStringLiteral("Введите название формата...");
    case 1:
        return QStringLiteral("Введите модель телефона...");
    case 2:
        return QStringLiteral("Введите название сайта...");
    default:
        return {};
    }
}

// Compares with the prompts of all three categories, since the field can still show the prompt of
// the category just left. An empty text is not a prompt, so callers test for it separately.
bool TFramePagePresets::IsPromptText(const QString& Text)
{
    for (int c = 0; c < 3; ++c)
        if (Text == PromptText(c))
            return true;
    return false;
}

TDevicePresets* TFramePagePresets::LastPresets(int ACategory) const
{
    switch (ACategory) {
    case 0:
        return LastFormatPresets.get();
    case 1:
        return LastDevicePresets.get();
    case 2:
        return LastSitePresets.get();
    default:
        return nullptr;
    }
}

void TFramePagePresets::LoadDataBase(TAppDataManager& AppDataManager)
{
    try {
        // Set before LoadLastPresets, which builds its path from it. While it is empty,
        // SaveLastPresets writes nothing.
        DatabaseFolder = AppDataManager.AppDirectory() + QStringLiteral("Presets/");
        QString userPath = AppDataManager.AddPath(QStringLiteral("Presets/"));
        if (!userPath.endsWith(u'/'))
            userPath += u'/';
        DatabasePresets->LoadFromPath(ProgramPath + QStringLiteral("Presets/"), userPath);
        // Without any format groups the last choices are not read, and SaveLastPresets makes the
        // same test, so a failed load does not overwrite the saved files with blank choices.
        if (DatabasePresets->CountGroups(0) > 0)
            LoadLastPresets();
    } catch (...) {
        // A damaged catalogue leaves what could be read.
        LogSwallowed("TFramePagePresets.LoadDataBase");
    }
}

// Also works with no category chosen: with Category at -1 the list stays empty, and SelectGroup(0)
// shows one blank row and the hint for formats.
void TFramePagePresets::FrameOnCreate()
{
    FindEdit->setText(PromptText(0));
    SelectGroupIndex = -1;
    QStringList names;
    if (Category >= 0)
        DatabasePresets->GetGroups(names, Category, false);
    // Row 0 stands for the search results, so the section's own groups start at row 1.
    if (Category >= 0)
        names.prepend(QStringLiteral("Результаты поиска"));
    FillGroupsList(names);
    SelectGroup(0);
    // Replaces the width that FrameResize has just set inside SelectGroup, until the next resize
    // or group change. A grid 650 wide gives 650 / 1.083 / 3, rounded to 200.
    DevicesList->SetDefaultColWidth(int(std::nearbyint(DevicesList->width() / 1.083 / 3)));
    FindEditExit();
}

// Row numbers change their meaning here, so both callers first set SelectGroupIndex to -1 and
// afterwards choose a row through SelectGroup.
void TFramePagePresets::FillGroupsList(const QStringList& Names)
{
    FFilling = true;
    GroupsList->clear();
    GroupsList->addItems(Names);
    FFilling = false;
}

void TFramePagePresets::SelectCategory(int CategoryIndex)
{
    // Category is set before the prompt text, because setText runs FindEditChange at once and that
    // reads Category.
    Category = CategoryIndex;
    FindEdit->setText(PromptText(Category));
    SelectGroupIndex = -1;
    QStringList names;
    DatabasePresets->GetGroups(names, Category, false);
    names.prepend(QStringLiteral("Результаты поиска"));
    FillGroupsList(names);
    // Opens on a real group instead of the search row. With two groups the list has three rows, so
    // the wanted row 3 becomes row 2; with no groups it falls back to row 0.
    int highlighted = Category == 2 ? 1 : 3;
    if (highlighted >= GroupsList->count())
        highlighted = GroupsList->count() - 1;
    GroupsList->setCurrentRow(highlighted);
    if (parentWidget() && parentWidget()->isVisible())
        GroupsList->setFocus();
    SelectGroup(highlighted);
}

// Index is a row of GroupsList, and the same number is passed to the database. An index outside
// the list is accepted and gives one blank row of cells with the empty notice over it.
void TFramePagePresets::SelectGroup(int Index)
{
    DevicesList->SetTopRow(0);
    DevicesList->horizontalScrollBar()->setValue(0);
    QStringList names;
    if (Index >= 0 && Index < GroupsList->count())
        DatabasePresets->GetDevices(names, Category, Index, false);
    // Rounds up to whole rows and keeps at least one: 7 devices give (7 + 2) / 3 = 3 rows, and
    // none give 1.
    int rows = std::max(1, int((names.size() + kColumns - 1) / kColumns));
    DevicesList->clearContents();
    DevicesList->SetRowCount(rows);
    // Runs over every cell, not just the names, so that the cells after the last device hold an
    // empty string. DevicesListDrawCell relies on this to leave them without a highlight.
    for (int i = 0; i < rows * kColumns; ++i)
        DevicesList->SetCells(i % kColumns, i / kColumns, i < names.size() ? names[i] : QString());
    // Set before the repaint requested below, since DeviceAtCell looks up icons by this index.
    SelectGroupIndex = Index;
    SetDeviceItemIndex(-1, -1, true);
    if (Index >= 0 && Index < GroupsList->count())
        GroupsList->setCurrentRow(Index);
    if (Index != 0) {
        LabelNoPresets->setText(QStringLiteral("Пусто"));
    } else {
        // On the search row, an empty grid means either a search without a match or no search yet;
        // only the field's text tells them apart.
        QString typed = FindEdit->text().trimmed();
        if (!typed.isEmpty() && !IsPromptText(typed))
            LabelNoPresets->setText(QStringLiteral("(Не найдено)"));
        else if (Category == 1)
            LabelNoPresets->setText(QStringLiteral("(Для поиска введите в нижнем поле название телефона)"));
        else if (Category == 2)
            LabelNoPresets->setText(QStringLiteral("(Для поиска введите в нижнем поле название сайта)"));
        else
            LabelNoPresets->setText(QStringLiteral("(Для поиска введите в нижнем поле формат видео)"));
    }
    PanelNoPresets->setVisible(names.isEmpty());
    FrameResize();
}

// Index counts devices within the group at SelectGroupIndex, so SelectGroup must have shown that
// group before. Callers may pass the index of a blank cell, as the range check turns it away.
bool TFramePagePresets::SelectDevice(int Index)
{
    TGroupDevices* group = DatabasePresets->GetGroup(Category, SelectGroupIndex);
    if (!group || Index < 0 || Index >= group->CountDevices())
        return false;
    TDevicePresets* device = group->GetDevice(Index);
    // The choice is kept as a copy in the object of this category, so choosing a format leaves the
    // last telephone and site as they were.
    if (TDevicePresets* last = LastPresets(Category))
        last->CopyFrom(device);
    if (device->Parent) {
        // These two names are what DevicesListDrawCell compares to mark the last choice, hence the
        // repaint at the end.
        LastGroup = device->Parent->Name;
        LastDevice = device->FullName;
    }
    DatabasePresets->SetLastDevice(device);
    DevicesList->viewport()->update();
    return false;
}

// Scrolls only downwards, which is enough because SelectLastPresets, the one caller that asks for
// a real cell, has just had SelectGroup return the grid to row 0.
void TFramePagePresets::ScrollCellIntoView(int X, int Y)
{
    // Down one row at a time until the cell's bottom shows, never past the end.
    for (int guard = 0; guard < DevicesList->RowCount(); ++guard) {
        QRect r = DevicesList->CellRect(X, Y);
        if (!r.isNull() && r.bottom() < DevicesList->ClientHeight())
            break;
        // Once the cell's own row is at the top, further steps would push it out of view, even if
        // the cell is taller than the grid.
        int top = DevicesList->TopRow();
        if (top >= DevicesList->verticalScrollBar()->maximum() || top >= Y)
            break;
        DevicesList->SetTopRow(top + 1);
    }
}

// X and Y of -1 clear the highlight and skip the scrolling. Hovering passes False for
// ChangeTopRow, so the grid does not move under the pointer.
void TFramePagePresets::SetDeviceItemIndex(int X, int Y, bool ChangeTopRow)
{
    DevicesList->SetSelection(X, Y);
    if (ChangeTopRow && X >= 0 && Y >= 0)
        ScrollCellIntoView(X, Y);
    DevicesList->viewport()->update();
}

// Shows and chooses again the stored device of the current category. It is found by group and
// device name, and the method stops early if there is no group to look in or the name is gone from
// it.
void TFramePagePresets::SelectLastPresets()
{
    TDevicePresets* last = LastPresets(Category);
    if (!last || !last->Parent)
        return;
    LastGroup = last->Parent->Name;
    LastDevice = last->FullName;
    // FindGroup counts without the search row, so 1 is added to get the list row.
    int index = DatabasePresets->FindGroup(Category, last->Parent->Name) + 1;
    SelectGroup(index);
    if (index >= 0 && index < GroupsList->count())
        GroupsList->setCurrentRow(index);
    TGroupDevices* group = DatabasePresets->GetGroup(Category, index);
    int a = group ? group->FindDevice(last->FullName) : -1;
    if (a < 0)
        return;
    // Device 7 sits in column 7 % 3 = 1 and row 7 / 3 = 2. Reading the selection back below gives
    // 2 * 3 + 1 = 7.
    SetDeviceItemIndex(a % kColumns, a / kColumns, true);
    QPoint cell = DevicesList->Selection();
    SelectDevice(cell.y() * kColumns + cell.x());
}

void TFramePagePresets::LoadLastPresets()
{
    try {
        // The section defaults are copied in first, so a category has a choice before its file is
        // tried.
        for (int c = 0; c < 3; ++c)
            if (TSectionGroups* section = DatabasePresets->SectionAt(c))
                if (TDevicePresets* def = section->GetDefaultDevice())
                    LastPresets(c)->CopyFrom(def);
        QString folder = DatabaseFolder + QStringLiteral("LastPsk/");
        if (QFileInfo(folder).isDir() || ForceAppPath(folder)) {
            LastFormatPresets->LoadFromFile(folder + QStringLiteral("LastFormat.dat"), DatabasePresets->SectionAt(0));
            LastDevicePresets->LoadFromFile(folder + QStringLiteral("LastDevice.dat"), DatabasePresets->SectionAt(1));
            LastSitePresets->LoadFromFile(folder + QStringLiteral("LastSite.dat"), DatabasePresets->SectionAt(2));
            // Has to follow the three reads, as it works on the folder they read from.
            DeleteFolderContents(folder, true, true, false);
        }
    } catch (...) {
        LogSwallowed("TFramePagePresets.LoadLastPresets");
    }
}

// The folder is created if needed. Leaves quietly when there is no catalogue, no known folder or
// the folder cannot be made.
void TFramePagePresets::SaveLastPresets()
{
    try {
        if (!DatabasePresets || DatabasePresets->CountGroups(0) < 1 || DatabaseFolder.isEmpty())
            return;
        QString folder = DatabaseFolder + QStringLiteral("LastPsk/");
        if (!QFileInfo(folder).isDir() && !ForceAppPath(folder))
            return;
        LastFormatPresets->SaveToFile(folder + QStringLiteral("LastFormat.dat"));
        LastDevicePresets->SaveToFile(folder + QStringLiteral("LastDevice.dat"));
        LastSitePresets->SaveToFile(folder + QStringLiteral("LastSite.dat"));
    } catch (...) {
        LogSwallowed("TFramePagePresets.SaveLastPresets");
    }
}

TDevicePresets* TFramePagePresets::GetAVIPresets() const
{
    TGroupDevices* group = DatabasePresets->GetGroup(0, 2);
    return group ? group->GetDevice(5) : nullptr;
}

// The frame owns the returned device, and the pointer is valid only until the next call, which
// frees it at the top.
TDevicePresets* TFramePagePresets::GetHDPresets()
{
    LastHDPresets.reset();
    auto device = std::make_unique<TDevicePresets>(DatabasePresets->GetGroup(0, 0));
    device->IconFile = ProgramPath + QStringLiteral("Data/MP4HD.png");
    device->LoadIcon();
    for (int i = 0; i < 2; ++i) {
        auto preset = std::make_unique<TPreset>(device.get());
        // Starts from default options, so whatever is not set below keeps its default value.
        preset->OO = TOutputOptions();
        preset->OO.FileExt = QStringLiteral("mp4");
        preset->OO.AudioCodec = QStringLiteral("libfaac");
        preset->OO.AudioChannels = 2;
        preset->OO.AudioSampleRate = 48000;
        preset->OO.AudioBitrate = 256000;
        preset->OO.VideoCodec = QStringLiteral("libx264");
        preset->OO.VideoPreset = QStringLiteral("mobile.ffpreset");
        preset->OO.FrameRate = QStringLiteral("30");
        preset->OO.FrameAspectRatio = QStringLiteral("16:9");
        // The first pass makes the 720p preset at 4000000 and marks it as default, the second
        // 1080p at twice that rate.
        preset->OO.FrameSize = i == 0 ? QStringLiteral("1280x720") : QStringLiteral("1920x1080");
        preset->OO.VideoBitrate = i == 0 ? 4000000 : 8000000;
        preset->Default = i == 0;
        device->AddPreset(std::move(preset));
    }
    device->SetDefaultPreset(0);
    LastHDPresets = std::move(device);
    return LastHDPresets.get();
}

// Rows counted from the end move with the number of groups. In category 2 with 12 rows, row 10
// gets the line, which sets the last row apart from the rest.
bool TFramePagePresets::IsSeparatorItem(int Index) const
{
    const int n = GroupsList->count();
    switch (Category) {
    case 0:
        return Index == 0 || Index == 1 || Index == n - 5;
    case 1:
        return Index == 0 || Index == 2 || Index == n - 2;
    case 2:
        return Index == 0 || Index == n - 2;
    default:
        return false;
    }
}

bool TFramePagePresets::IsTallItem(int Index) const
{
    const int n = GroupsList->count();
    switch (Category) {
    case 0:
        return Index == 0 || Index == 1 || Index == 7;
    case 1:
        return Index == 0 || Index == 2 || Index == n - 2;
    case 2:
        return Index == 0 || Index == n - 2;
    default:
        return false;
    }
}

int TFramePagePresets::GroupsListMeasureItem(int Index) const
{
    // The 4 extra pixels make up for those GroupsListDrawItem takes from the bottom of a row for
    // the separator, so the text area stays 25 high.
    return kGroupItemHeight + (IsTallItem(Index) ? 4 : 0);
}

void TFramePagePresets::GroupsListDrawItem(QPainter& Canvas, int Index, const QRect& Rect, bool Selected)
{
    if (Index < 0 || Index >= GroupsList->count())
        return;
    try {
        Canvas.fillRect(Rect, GroupsList->palette().color(QPalette::Base));
        QFont font = Canvas.font();
        font.setPointSize(9);
        Canvas.setFont(font);
        QRect content = Rect;
        if (IsSeparatorItem(Index)) {
            // In a 29 pixel row starting at 0, the content ends at 24 and the line fills 26 and
            // 27. The highlight is drawn on the content alone and so does not cover the line.
            content.setBottom(content.bottom() - 4);
            QRect line(Rect.left() + 16, content.bottom() + 2, Rect.width() - 16, 2);
            VerticalGradient(Canvas, line, kSeparatorTop, kSeparatorBottom);
        }
        Canvas.setPen(Qt::black);
        if (Selected)
            VerticalGradient(Canvas, content, kSelectedTop, kSelectedBottom);
        if (TGroupDevices* group = DatabasePresets->GetGroup(Category, Index)) {
            int textLeft = content.left() + 2;
            if (!group->IconImage.isNull()) {
                DrawGraphicAligned(Canvas, content, &group->IconImage, 2, 0);
                // Text starts 2 pixels after the icon, or 2 from the edge when the group has none.
                textLeft = content.left() + 2 + group->IconImage.width() + 2;
            }
            DrawTextAligned(Canvas, GroupsList->item(Index)->text(),
                            QRect(textLeft, content.top(), content.right() + 1 - textLeft, content.height()), false, 2,
                            0);
        }
    } catch (...) {
        // A row that cannot be painted stays blank rather than fail the list.
        LogSwallowed("TFramePagePresets.GroupsListDrawItem");
    }
}

// Gives nullptr for the cleared selection (-1, -1) and for the blank cells after the last device:
// with 7 devices, column 2 of row 2 is index 8 and has none.
TDevicePresets* TFramePagePresets::DeviceAtCell(int ACol, int ARow) const
{
    if (ACol < 0 || ARow < 0)
        return nullptr;
    TGroupDevices* group = DatabasePresets->GetGroup(Category, SelectGroupIndex);
    int index = ACol + ARow * kColumns;
    return group && SelectGroupIndex >= 0 && index < group->CountDevices() ? group->GetDevice(index) : nullptr;
}

void TFramePagePresets::DevicesListDrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& Rect, bool Selected)
{
    try {
        QFont font = Canvas.font();
        font.setPixelSize(13);
        Canvas.setFont(font);
        Canvas.setPen(Qt::black);
        // A blank cell can be the selected one while the pointer is over it, but it is not
        // highlighted.
        const bool named = !DevicesList->Cells(ACol, ARow).isEmpty();
        if (Selected && named)
            VerticalGradient(Canvas, Rect, kSelectedTop, kSelectedBottom);
        else
            Canvas.fillRect(Rect, kGridColor);
        // 2.5 * 13 is 32.5, which nearbyint rounds to the even 32 in the default rounding mode. A
        // cell 124 high then has 92 pixels for the icon and 32 for the name.
        const int band = int(std::nearbyint(2.5 * 13));
        QRect image(Rect.left(), Rect.top(), Rect.width(), Rect.height() - band);
        QRect text(Rect.left(), image.bottom() + 1, Rect.width(), band);
        if (TDevicePresets* device = DeviceAtCell(ACol, ARow)) {
            if (device->Parent && device->Parent->Name == LastGroup && device->FullName == LastDevice) {
                // Under the pointer the selection colours stay and only the frame marks the last
                // choice.
                if (!(Selected && named))
                    VerticalGradient(Canvas, Rect, kLastTop, kLastBottom);
                Canvas.setPen(QPen(kLastFrame, 1));
                Canvas.setBrush(Qt::NoBrush);
                // drawRect with a 1 pixel pen covers one pixel more than the rectangle's width and
                // height, so -2 at the far sides leaves the same 1 pixel margin as at the near
                // ones.
                Canvas.drawRect(Rect.adjusted(1, 1, -2, -2));
                Canvas.setPen(Qt::black);
            }
            if (!device->IconImage.isNull())
                DrawGraphicAligned(Canvas, image, &device->IconImage, 2, 2);
        }
        DrawTextAligned(Canvas, DevicesList->Cells(ACol, ARow), text, true, 2, 2);
    } catch (...) {
        // A cell that cannot be painted stays blank rather than fail the list.
        LogSwallowed("TFramePagePresets.DevicesListDrawCell");
    }
}

void TFramePagePresets::FindEditChange()
{
    QString typed = FindEdit->text().trimmed();
    // Clearing the field does not clear the results: the grid keeps the last ones until another
    // query or group.
    if (typed.isEmpty() || IsPromptText(typed))
        return;
    DatabasePresets->FindDevices(FindEdit->text(), Category);
    GroupsList->setCurrentRow(0);
    SelectGroup(0);
}

void TFramePagePresets::FindEditEnter()
{
    if (IsPromptText(FindEdit->text()))
        FindEdit->clear();
    FindEdit->setStyleSheet(QStringLiteral("QLineEdit { color: black; background: rgb(198, 220, 231); }"));
}

// A typed query stays in the field, only greyed; the prompt returns just when the field is blank.
// Before any category is chosen, the prompt for formats is used.
void TFramePagePresets::FindEditExit()
{
    if (FindEdit->text().trimmed().isEmpty())
        FindEdit->setText(PromptText(Category < 0 ? 0 : Category));
    FindEdit->setStyleSheet(QStringLiteral("QLineEdit { color: grey; background: rgb(198, 220, 231); }"));
}

// Moves the highlight at once but leaves the grid to the timer, so sweeping over the list does not
// reload it at each row.
void TFramePagePresets::GroupsListMouseMove(QPoint At)
{
    if (GroupsList->count() == 0)
        return;
    int row = GroupsList->indexAt(At).row();
    if (row < 0)
        row = GroupsList->count() - 1; // below the items
    if (row != GroupsList->currentRow()) {
        GroupsList->setCurrentRow(row);
        UpdateDevicesTimer.start();
    }
}

void TFramePagePresets::UpdateDevicesTimerTimer()
{
    UpdateDevicesTimer.stop();
    SelectGroup(GroupsList->currentRow());
    if (parentWidget() && parentWidget()->isVisible())
        GroupsList->setFocus();
}

// A click does not wait for the half second; the handler also stops the timer, so the group is not
// loaded again.
void TFramePagePresets::GroupsListClick()
{
    UpdateDevicesTimerTimer();
}

void TFramePagePresets::DevicesListMouseMove(QPoint At)
{
    // On the way to the grid the pointer may cross other rows. If group 4 is shown and row 6 was
    // just touched, the pending load is dropped and the highlight goes back to 4.
    UpdateDevicesTimer.stop();
    if (SelectGroupIndex >= 0 && SelectGroupIndex < GroupsList->count())
        GroupsList->setCurrentRow(SelectGroupIndex);
    QPoint cell = DevicesList->MouseToCell(At);
    if (cell != DevicesList->Selection())
        SetDeviceItemIndex(cell.x(), cell.y(), false);
}

void TFramePagePresets::DevicesListMouseLeave()
{
    // With the selection cleared, the Enter key chooses nothing until the pointer is over a cell
    // again.
    SetDeviceItemIndex(-1, -1, true);
}

void TFramePagePresets::DevicesListMouseEnter()
{
    // The grid needs the focus for its keys, but taking it from the search field would interrupt
    // typing.
    if (!FindEdit->hasFocus())
        DevicesList->setFocus();
}

void TFramePagePresets::DevicesListMouseUp(QPoint At)
{
    if (GroupsList->currentRow() < 0)
        return;
    QPoint cell = DevicesList->MouseToCell(At);
    if (cell.x() >= 0)
        SelectDevice(cell.y() * kColumns + cell.x());
}

void TFramePagePresets::DevicesListKeyDown(int Key)
{
    if (Key != Qt::Key_Return && Key != Qt::Key_Enter)
        return;
    QPoint cell = DevicesList->Selection();
    if (cell.x() >= 0)
        SelectDevice(cell.y() * kColumns + cell.x());
}

// Only reports the double click; the choice itself is made by DevicesListMouseUp through
// SelectDevice. Double clicks on blank cells are not reported.
void TFramePagePresets::DevicesListDblClick()
{
    if (!OnDblClickDevice || Category < 0 || Category > 2 || SelectGroupIndex < 0)
        return;
    QPoint at = DevicesList->property("DownAt").toPoint();
    QPoint cell = DevicesList->MouseToCell(at);
    if (DeviceAtCell(cell.x(), cell.y()))
        OnDblClickDevice(this);
}

void TFramePagePresets::FrameResize()
{
    int scrollBar = DevicesList->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Room for the scroll bar is always kept, whether it shows or not. With a width of 500 and a
    // bar of 16, each column gets 480 / 3 = 160.
    DevicesList->SetDefaultColWidth((DevicesList->width() - scrollBar - 4) / kColumns);
    PanelNoPresets->move((DevicesList->width() - PanelNoPresets->width()) / 2,
                         (DevicesList->height() - PanelNoPresets->height()) / 2);
}

void TFramePagePresets::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    FrameResize();
}

bool TFramePagePresets::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == GroupsList->viewport()) {
        if (Event->type() == QEvent::MouseMove)
            GroupsListMouseMove(static_cast<QMouseEvent*>(Event)->position().toPoint());
        else if (Event->type() == QEvent::MouseButtonRelease) {
            // Makes the row under the pointer current first, since the click loads whatever row is
            // current. The timer this may start is stopped by GroupsListClick.
            GroupsListMouseMove(static_cast<QMouseEvent*>(Event)->position().toPoint());
            GroupsListClick();
        }
    } else if (Watched == FindEdit) {
        if (Event->type() == QEvent::FocusIn)
            FindEditEnter();
        else if (Event->type() == QEvent::FocusOut)
            FindEditExit();
    }
    // The base filter returns False, so the list and the field still handle these events
    // themselves.
    return QWidget::eventFilter(Watched, Event);
}
