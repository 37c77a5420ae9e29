/*
 * Builds the main window, where a category list picks a page of task buttons, and passes the
 * chosen task on. Buttons and menu items are looked up in FTaskModes by their address and go to
 * the wizard host, while the disc and backup-settings dialogs go through openers registered from
 * outside. A document named on the command line or handed over by a message is kept in PathLoad
 * and opened by a short timer. Without a wizard host or an opener the matching tasks are greyed;
 * SetWizardFrame and SetDialogOpener work that out anew.
 */
#include "shell/Main.h"

#include "compilation/PreInterfaceUnit.h"
#include "compilation/widgets/PreInterfaceUnitWindows.h"
#include "foundation/AppRegistry.h"
#include "foundation/ZelAppUtils.h"
#include "foundation/ZelLocalization.h"
#include "platform/ModalForm.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "shell/About.h"
#include "shell/DlgException.h"
#include "shell/DlgReview.h"
#include "shell/DlgUpdates.h"
#include "shell/DlgZelNews.h"
#include "shell/ShellPictures.h"
#include "shell/SingleInstance.h"
#include "shell/Timers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#ifndef VELMORA_NEW_APPS
// A definition given by the build wins over this one. Its form is caption|address, with entries
// parted by semicolons, as ParseNewApps reads it.
#define VELMORA_NEW_APPS ""
#endif

namespace {

using ShellPictures::TGlyph;

constexpr int kCategoryItemHeight = 48;
constexpr int kCategoryListWidth = 270;
constexpr int kCategoryIconSize = 28;
// The task mode a backup project opens in.
constexpr std::uint8_t kBackupProjectType = 14;

// Item is the caption in the list, Title the heading of the page. They differ for the backup
// category, whose heading is longer than its list caption. The texts are UTF-8 and are read with
// fromUtf8.
struct TCategory {
    const char* Item;
    const char* Title;
    const char* Hint;
};

// The position here is the category's number everywhere: the list row, the page in PageControl,
// the entry in the button table of BuildCategoryPage and the argument of CategoryGlyph. A category
// that is moved or added must be changed in all of them together, and the count of seven is
// repeated there.
const TCategory kCategories[7] = {
    {"Записать данные на диск", "Записать данные на диск",
     "Вы можете записать любые файлы и папки на диск (документы, программы, архивы)"},
    {"Записать музыку на диск", "Записать музыку на диск",
     "Вы можете записать любую музыку на диск, например, для автомагнитолы"},
    {"Записать видео на диск", "Записать видео на диск",
     "Создание видео-дисков для просмотра на любых DVD и Blu-ray плеерах"},
    {"Копирование и очистка", "Копирование и очистка",
     "Полная очистка дисков (для CD-RW, DVD-RW) и копирование любых дисков"},
    {"Работать с образами", "Работать с образами", "Выберите, что Вы хотите сделать..."},
    {"Риппинг дисков", "Риппинг дисков", "Сохранение видео и музыки с дисков на компьютер"},
    {"Резервное копирование", "Резервное копирование данных",
     "Автоматическое резервное копирование Ваших данных на диски"},
};

// The category list: white text on black, the selected item on the program's
// blue with a notch pointing at its page.
class TCategoryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QPixmap arrow = ShellPictures::CategoryArrow(r.height());
        if (selected) {
            painter->fillRect(r, ShellPictures::kBlue);
            // QRect::right() is the last column inside the rectangle, hence the 1. In a row from 0
            // to 269 an arrow 12 wide is drawn at 269 + 1 - 12 = 258 and ends flush with the edge.
            painter->drawPixmap(r.right() + 1 - arrow.width(), r.top(), arrow);
        }
        const QPixmap icon = ShellPictures::Glyph(ShellPictures::CategoryGlyph(index.row()), kCategoryIconSize);
        painter->drawPixmap(r.left() + 8, r.top() + (r.height() - icon.height()) / 2, icon);
        // The icon starts 8 from the left and the text 8 after it, so an icon 28 wide puts the
        // text at 44. The arrow's width is kept free in unselected rows too, so a caption is not
        // cut differently once it is selected.
        QRect text = r.adjusted(icon.width() + 16, 0, -arrow.width(), 0);
        painter->setFont(option.font);
        painter->setPen(Qt::white);
        const QString caption = index.data(Qt::DisplayRole).toString();
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(caption, Qt::ElideMiddle, text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kCategoryItemHeight};
    }
};

// A static inside the function is built on first use, so an opener can be registered before any
// window exists. Looking up a dialog without an opener adds an empty function, which counts as
// unavailable.
std::map<TMainDialog, std::function<void(QWidget*)>>& DialogOpeners()
{
    static std::map<TMainDialog, std::function<void(QWidget*)>> openers;
    return openers;
}

// The windows are not owned here. The constructor adds its window and the destructor takes it out,
// so SetDialogOpener does not reach a window that is gone.
QList<TMainForm*>& LiveForms()
{
    static QList<TMainForm*> forms;
    return forms;
}

} // namespace

QList<TNewAppEntry> ParseNewApps(const QString& Setting)
{
    QList<TNewAppEntry> entries;
    for (const QString& item : Setting.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype bar = item.indexOf(QLatin1Char('|'));
        // Without a bar the index is -1, with nothing before the bar it is 0; both entries are
        // dropped. A caption made of blanks gets past this test and is dropped after trimming. The
        // first bar splits the entry, so a later one stays part of the address.
        if (bar <= 0)
            continue;
        const QString caption = item.left(bar).trimmed();
        const QString url = item.mid(bar + 1).trimmed();
        if (!caption.isEmpty() && url.startsWith(QStringLiteral("https://")))
            entries.append({caption, url});
    }
    return entries;
}

// A second call for the same dialog replaces its opener, and an empty function withdraws the
// dialog. Open windows are refreshed at once, so openers may be registered before or after the
// window is built.
void TMainForm::SetDialogOpener(TMainDialog Dialog, std::function<void(QWidget*)> Opener)
{
    DialogOpeners()[Dialog] = std::move(Opener);
    for (TMainForm* form : LiveForms())
        form->UpdateTaskAvailability();
}

TMainForm::TMainForm(const QStringList& CommandLine, QWidget* parent) : QMainWindow(parent), FCommandLine(CommandLine)
{
    LiveForms().append(this);
    FormCreate();
}

TMainForm::~TMainForm()
{
    FormDestroy();
    LiveForms().removeAll(this);
}

void TMainForm::FormCreate()
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(sProductName);
    setAcceptDrops(true);

    // The menus come first, as BuildMainPage ties their actions to the task buttons. The timers
    // must exist before setCurrentRow below, because the list's row handler asks
    // TimerListLineChange whether it is running.
    BuildMenus();
    BuildMainPage();
    BuildTimers();

    FirstActivate = true;
    IsFirstRun = false;
    LoadREGSettings();
    // At every start, so that a moved program takes its documents over.
    RegisterFileTypes();

    PageControl->setCurrentIndex(0);
    ListBoxCategory->setCurrentRow(0);
    ListBoxCategoryClick();
    QGuiApplication::setApplicationDisplayName(windowTitle());

    // The window starts at the size its pages are laid out for (the client
    // area below the menu) and never gets smaller than its minimum, below
    // which the task captions run into each other.
    const QSize client(956, 697);
    // The wanted size leaves out the menu, so its height is added: a menu 22 high gives 956 by
    // 719. expandedTo then raises whichever side is still below the minimum.
    const int menuHeight = menuBar()->sizeHint().height();
    setMinimumSize(MinimumWindowSize);
    resize(QSize(client.width(), client.height() + menuHeight).expandedTo(MinimumWindowSize));
    UpdateTaskAvailability();
    // Comes after the default size, so that a placement it sets is not overwritten by it.
    LoadFormPosition(*this);
}

// Only the items that need no task button are connected here. The task items get their handlers in
// BuildMainPage, once the buttons they stand for exist. MI_OpenProject is connected there as well.
void TMainForm::BuildMenus()
{
    const auto item = [this](QMenu* menu, const char* name, const char* caption) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    // The plain name goes to the submenu's action and the name with "Menu" to the submenu itself.
    // The members keep the action, since disabling it greys the whole submenu in its parent.
    const auto submenu = [](QMenu* menu, const char* name, const char* caption) {
        QMenu* sub = menu->addMenu(QString::fromUtf8(caption));
        sub->setObjectName(QString::fromLatin1(name) + QStringLiteral("Menu"));
        sub->menuAction()->setObjectName(QString::fromLatin1(name));
        return sub;
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    file->setObjectName(QStringLiteral("MenuFile"));
    MI_OpenProject = item(file, "MI_OpenProject", "Открыть проект");
    MI_OpenProject->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    file->addSeparator();
    MI_CleanDisk = item(file, "MI_CleanDisk", "Стереть диск");
    MI_CopyDisk = item(file, "MI_CopyDisk", "Копировать диск");
    file->addSeparator();
    MI_Exit = item(file, "MI_Exit", "Выход");

    QMenu* write = menuBar()->addMenu(QStringLiteral("Запись"));
    write->setObjectName(QStringLiteral("MenuWrite"));
    QMenu* data = submenu(write, "MI_DISK_NEW_DATA", "Новый диск с данными");
    MI_DISK_NEW_DATA = data->menuAction();
    MI_WriteData = item(data, "MI_WriteData", "Записать данные на диск");
    N27 = item(data, "N27", "Диск с автозапуском");
    N28 = item(data, "N28", "Дозаписать диск");
    write->addSeparator();
    QMenu* music = submenu(write, "MI_WriteMusic", "Записать музыку на диск");
    MI_WriteMusic = music->menuAction();
    AudioCD1 = item(music, "AudioCD1", "Создать AudioCD");
    Cj1 = item(music, "Cj1", "Создать MP3/WMA диск");
    N29 = item(music, "N29", "Копировать музыку на диск");
    write->addSeparator();
    QMenu* video = submenu(write, "MI_WriteVideo", "Записать видео на диск");
    MI_WriteVideo = video->menuAction();
    DVD1 = item(video, "DVD1", "DVD-видео с нуля");
    DVD2 = item(video, "DVD2", "DVD-видео из папки");
    Blueray1 = item(video, "Blueray1", "Blu-ray видео из папки");

    QMenu* images = menuBar()->addMenu(QStringLiteral("Образы"));
    images->setObjectName(QStringLiteral("MenuImages"));
    MI_WriteISO = item(images, "MI_WriteISO", "Записать образ диска");
    MI_CreateISODisk = item(images, "MI_CreateISODisk", "Создать образ с диска");
    MI_CreateISODisk->setVisible(false);
    MI_CreateISO_fromFiles = item(images, "MI_CreateISO_fromFiles", "Создать образ из файлов");

    QMenu* ripping = menuBar()->addMenu(QStringLiteral("Риппинг"));
    ripping->setObjectName(QStringLiteral("MenuRipping"));
    MI_RipDVD = item(ripping, "MI_RipDVD", "Риппинг DVD-видео");
    MI_RipAudioCD = item(ripping, "MI_RipAudioCD", "Риппинг Audio CD");

    QMenu* backup = menuBar()->addMenu(QStringLiteral("Резервное копирование"));
    backup->setObjectName(QStringLiteral("MenuBackup"));
    MI_BackData = item(backup, "MI_BackData", "Резервное копирование");
    MI_ReserveData = item(backup, "MI_ReserveData", "Восстановление файлов");
    backup->addSeparator();
    MI_BackData_Setting = item(backup, "MI_BackData_Setting", "Настройки резервного копирования");

    QMenu* help = menuBar()->addMenu(QStringLiteral("Справка"));
    help->setObjectName(QStringLiteral("MenuHelp"));
    N20 = item(help, "N20", "Онлайн учебник");
    N17 = item(help, "N17", "Сайт программы");
    help->addSeparator();
    N19 = item(help, "N19", "Техническая поддержка");
    G1 = item(help, "G1", "Предложить новую функцию");
    MainMenuItemUpdates = item(help, "MainMenuItemUpdates", "Проверить обновления");
    help->addSeparator();
    N13 = item(help, "N13", "О программе...");

    connect(MI_Exit, &QAction::triggered, this, &QWidget::close);
    connect(N20, &QAction::triggered, this, [] { ShellOpenQuoted(sUrlTutorial); });
    connect(N17, &QAction::triggered, this, [] { ShellOpenQuoted(sUrlHome); });
    connect(N19, &QAction::triggered, this, [] { ShellOpenQuoted(sUrlSupport); });
    connect(G1, &QAction::triggered, this, [] { ShellOpenQuoted(sUrlSupport); });
    connect(MainMenuItemUpdates, &QAction::triggered, this, &TMainForm::MainMenuItemUpdatesClick);
    connect(N13, &QAction::triggered, this, &TMainForm::AboutClick);
    // "Создать AudioCD" starts nothing in this program: it stays greyed.
    AudioCD1->setEnabled(false);

    for (const auto& [action, dialog] :
         {std::pair{MI_CleanDisk, TMainDialog::EraseDisc}, std::pair{MI_CopyDisk, TMainDialog::CopyDisc},
          std::pair{MI_BackData_Setting, TMainDialog::BackupSettings}}) {
        FDialogSenders[action] = dialog;
        // The capture makes its own copy of the dialog, because the loop's names are structured
        // bindings, which lambdas could not capture directly before C++20, and the handler
        // outlives the loop.
        connect(action, &QAction::triggered, this, [this, dialog = dialog] { OpenDialog(dialog); });
    }
}

// The button is made without a parent; it gets one when the layout holding it joins the page's
// layout. Glyph is the number of a TGlyph value and is cast back unchecked, so callers must pass a
// valid one.
QToolButton* TMainForm::TaskButton(const QString& Name, const QString& Caption, int Glyph)
{
    auto* button = new QToolButton;
    button->setObjectName(Name);
    button->setText(Caption);
    button->setIcon(QIcon(ShellPictures::Glyph(TGlyph(Glyph), 128)));
    button->setIconSize(QSize(128, 128));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Three buttons and two gaps of 12 take 3 * 193 + 24 = 603. With the page margins of 28 and 20
    // and the list's 270 that makes 921, which fits the starting width of 956.
    button->setFixedSize(193, 208);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setPixelSize(14);
    button->setFont(font);
    return button;
}

// Index must be 0 to 6, as it is used unchecked in four arrays. Besides returning the page, the
// call fills the button members of its category, so all seven pages must be built before
// BuildMainPage puts those members into its tables.
QWidget* TMainForm::BuildCategoryPage(int Index)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet%1").arg(Index));

    // The header: the category's picture, title and hint.
    auto* header = new QWidget(page);
    header->setObjectName(QStringLiteral("PanelPageHeader%1").arg(Index));
    auto* icon = new QLabel(header);
    icon->setObjectName(QStringLiteral("ImagePage%1").arg(Index));
    icon->setPixmap(ShellPictures::Glyph(ShellPictures::CategoryGlyph(Index), 73));
    icon->setFixedSize(73, 73);
    auto* title = new QLabel(QString::fromUtf8(kCategories[Index].Title), header);
    title->setObjectName(QStringLiteral("LabelPageTitle%1").arg(Index));
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* hint = new QLabel(QString::fromUtf8(kCategories[Index].Hint), header);
    hint->setObjectName(QStringLiteral("LabelPageHint%1").arg(Index));
    hint->setWordWrap(true);
    QPalette hintPalette = hint->palette();
    hintPalette.setColor(QPalette::WindowText, QColor(90, 98, 108));
    hint->setPalette(hintPalette);
    PageTitles[Index] = title;
    PageHints[Index] = hint;
    auto* texts = new QVBoxLayout;
    texts->addStretch(1);
    texts->addWidget(title);
    texts->addWidget(hint);
    texts->addStretch(1);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(icon);
    headerLayout->addSpacing(14);
    headerLayout->addLayout(texts, 1);

    struct TButton {
        const char* Name;
        const char* Caption;
        TGlyph Glyph;
        QToolButton* TMainForm::*Member;
    };
    // The table is shared by all windows, which works because it holds pointers to members and not
    // buttons. Captions of one line end in a line break, so that they take up two lines like the
    // others.
    static const std::vector<TButton> pages[7] = {
        {{"ButtonBurnData", "Новый диск с данными\n", TGlyph::BurnData, &TMainForm::ButtonBurnData},
         {"ButtonBurnAuto", "Диск с автозапуском\n", TGlyph::BurnAuto, &TMainForm::ButtonBurnAuto},
         {"ButtonReburnData", "Дозаписать диск\n", TGlyph::ReburnData, &TMainForm::ButtonReburnData}},
        {{"ButtonBurnMP3", "Создать MP3/WMA\nдиск", TGlyph::BurnMP3, &TMainForm::ButtonBurnMP3},
         {"ButtonBurnMusicFiles", "Копировать музыку\nна диск", TGlyph::BurnMusicFiles,
          &TMainForm::ButtonBurnMusicFiles}},
        {{"ButtonBurnDVD", "DVD-видео диск\nс нуля", TGlyph::BurnDVD, &TMainForm::ButtonBurnDVD},
         {"ButtonBurnDVDFolders", "DVD-видео диск\nиз папки", TGlyph::BurnDVDFolders, &TMainForm::ButtonBurnDVDFolders},
         {"ButtonBurnBR", "Blu-ray видео\nиз папки", TGlyph::BurnBR, &TMainForm::ButtonBurnBR}},
        {{"ButtonClearCD", "Стереть\nдиск", TGlyph::ClearCD, &TMainForm::ButtonClearCD},
         {"BtnDiscCopy", "Копировать\nдиск", TGlyph::DiscCopy, &TMainForm::BtnDiscCopy}},
        {{"ButtonBurnISO", "Записать образ\nдиска", TGlyph::BurnISO, &TMainForm::ButtonBurnISO},
         {"ButtonCreateISO", "Создать образ\nиз файлов", TGlyph::CreateISO, &TMainForm::ButtonCreateISO}},
        {{"ButtonRippingDVD", "Риппинг DVD-видео\n", TGlyph::RippingDVD, &TMainForm::ButtonRippingDVD},
         {"ButtonRippingAudio", "Риппинг Audio CD\n", TGlyph::RippingAudio, &TMainForm::ButtonRippingAudio}},
        {{"BtnStartHolvane", "Резервное\nкопирование", TGlyph::StartHolvane, &TMainForm::BtnStartHolvane},
         {"BtnStartDataRestore", "Восстановление\nфайлов", TGlyph::StartDataRestore, &TMainForm::BtnStartDataRestore}},
    };
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    for (const TButton& b : pages[Index]) {
        QToolButton* button = TaskButton(QString::fromLatin1(b.Name), QString::fromUtf8(b.Caption), int(b.Glyph));
        this->*b.Member = button;
        buttons->addWidget(button);
    }
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(28, 22, 20, 16);
    layout->addWidget(header);
    layout->addSpacing(26);
    // Until this call the buttons have no parent. Joining the page's layout makes them children of
    // the page, which then owns them.
    layout->addLayout(buttons);
    layout->addStretch(1);
    return page;
}

void TMainForm::BuildMainPage()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("PanelClient"));
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);

    // The wizard docks here; the main page lies above it until a task opens.
    PanelDock = new QWidget(central);
    PanelDock->setObjectName(QStringLiteral("PanelDock"));
    PanelMain = new QWidget(central);
    PanelMain->setObjectName(QStringLiteral("PanelMain"));
    PanelMain->setAutoFillBackground(true);
    QPalette mainPalette = PanelMain->palette();
    mainPalette.setColor(QPalette::Window, Qt::white);
    PanelMain->setPalette(mainPalette);
    // Both panels share one cell. Sibling widgets are stacked in the order they were made, so
    // PanelMain, made second, covers PanelDock, and its filled background keeps the dock from
    // showing through.
    grid->addWidget(PanelDock, 0, 0);
    grid->addWidget(PanelMain, 0, 0);

    // Pictures only: the product's mark and name.
    PanelHeader = new ShellPictures::TPictureStrip(&ShellPictures::Banner, PanelMain);
    PanelHeader->setObjectName(QStringLiteral("PanelHeader"));
    PanelHeader->setFixedHeight(98);

    auto* left = new QWidget(PanelMain);
    left->setObjectName(QStringLiteral("PanelCategory"));
    left->setAutoFillBackground(true);
    QPalette black = left->palette();
    black.setColor(QPalette::Window, Qt::black);
    left->setPalette(black);
    left->setFixedWidth(kCategoryListWidth);

    ListBoxCategory = new QListWidget(left);
    ListBoxCategory->setObjectName(QStringLiteral("ListBoxCategory"));
    ListBoxCategory->setItemDelegate(new TCategoryDelegate(ListBoxCategory));
    ListBoxCategory->setFrameShape(QFrame::NoFrame);
    ListBoxCategory->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBoxCategory->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBoxCategory->setMouseTracking(true);
    // Without tracking, Qt reports moves only while a mouse button is held, and the list could not
    // follow the pointer. The viewport is the widget that gets the list's mouse events, so the
    // event filter sits on it too.
    ListBoxCategory->viewport()->setMouseTracking(true);
    ListBoxCategory->setStyleSheet(QStringLiteral("QListWidget { background: black; border: none; outline: 0; }"));
    QFont listFont = ListBoxCategory->font();
    listFont.setPixelSize(14);
    listFont.setBold(true);
    ListBoxCategory->setFont(listFont);
    for (const TCategory& category : kCategories)
        ListBoxCategory->addItem(QString::fromUtf8(category.Item));
    ListBoxCategory->viewport()->installEventFilter(this);
    // Hovering has usually made the row current already, with the page still waiting for the
    // timer. The click shows the page at once, where the row handler below would stay silent.
    connect(ListBoxCategory, &QListWidget::itemClicked, this, [this] { ListBoxCategoryClick(); });
    connect(ListBoxCategory, &QListWidget::currentRowChanged, this, [this] {
        // The keyboard moves through the categories as the mouse does.
        if (!TimerListLineChange->isActive())
            ListBoxCategoryClick();
    });
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 12, 0, 0);
    leftLayout->addWidget(ListBoxCategory, 1);

    PageControl = new QStackedWidget(PanelMain);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    for (int i = 0; i < 7; ++i)
        PageControl->addWidget(BuildCategoryPage(i));

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(left);
    body->addWidget(PageControl, 1);
    auto* mainLayout = new QVBoxLayout(PanelMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addWidget(PanelHeader);
    mainLayout->addLayout(body, 1);

    // Other programs of the maker: a build setting, hidden when it names none.
    BtnNewApps = new QPushButton(QStringLiteral("Новые программы"), PanelMain);
    BtnNewApps->setObjectName(QStringLiteral("BtnNewApps"));
    PopupMenuNewApps = new QMenu(BtnNewApps);
    PopupMenuNewApps->setObjectName(QStringLiteral("PopupMenuNewApps"));
    for (const TNewAppEntry& entry : ParseNewApps(QString::fromUtf8(VELMORA_NEW_APPS))) {
        // The parsed entries last only as long as the loop, so the handler keeps its own copy of
        // the address.
        const QString url = entry.Url;
        connect(PopupMenuNewApps->addAction(entry.Caption), &QAction::triggered, this, [url] { ShellOpenQuoted(url); });
    }
    BtnNewApps->setVisible(!PopupMenuNewApps->actions().isEmpty());
    // The button lies in no layout; resizeEvent puts it 16 from the left. A width of 270 - 32 =
    // 238 leaves the same 16 on the right side of the list column.
    BtnNewApps->setFixedWidth(kCategoryListWidth - 32);
    connect(BtnNewApps, &QPushButton::clicked, this,
            [this] { PopupMenuNewApps->popup(BtnNewApps->mapToGlobal(QPoint(0, 0))); });

    // Shown while a task that reads a drive is being opened.
    PanelWait = new QFrame(central);
    PanelWait->setObjectName(QStringLiteral("PanelWait"));
    PanelWait->setFrameShape(QFrame::Box);
    PanelWait->setAutoFillBackground(true);
    PanelWait->setFixedSize(426, 90);
    auto* waitText = new QLabel(QStringLiteral("Построение списка файлов, пожалуйста, подождите..."), PanelWait);
    waitText->setAlignment(Qt::AlignCenter);
    waitText->setWordWrap(true);
    auto* waitLayout = new QVBoxLayout(PanelWait);
    waitLayout->addWidget(waitText);
    PanelWait->hide();

    setCentralWidget(central);

    // Task buttons and items, and the modes they start.
    const std::pair<QToolButton*, int> buttons[] = {
        {ButtonBurnData, 0},       {ButtonBurnAuto, 1},       {ButtonReburnData, 2},     {ButtonBurnMP3, 4},
        {ButtonBurnMusicFiles, 5}, {ButtonBurnDVD, 6},        {ButtonBurnDVDFolders, 7}, {ButtonBurnBR, 8},
        {ButtonBurnISO, 9},        {ButtonCreateISO, 10},     {ButtonRippingAudio, 11},  {ButtonRippingDVD, 12},
        {BtnStartHolvane, 14},     {BtnStartDataRestore, 15},
    };
    // The map is keyed by the object itself, so one lookup serves buttons and menu items alike.
    // This loop must run before the one for the items, which copies the modes from it.
    for (const auto& [button, mode] : buttons) {
        FTaskModes[button] = mode;
        connect(button, &QToolButton::clicked, this, [this, b = button] { ButtonBurnDataClick(b); });
    }
    // A task item behaves as its button, the button being the sender.
    const std::pair<QAction*, QToolButton*> items[] = {
        {MI_WriteData, ButtonBurnData}, {N27, ButtonBurnAuto},
        {N28, ButtonReburnData},        {Cj1, ButtonBurnMP3},
        {N29, ButtonBurnMusicFiles},    {DVD1, ButtonBurnDVD},
        {DVD2, ButtonBurnDVDFolders},   {Blueray1, ButtonBurnBR},
        {MI_WriteISO, ButtonBurnISO},   {MI_CreateISO_fromFiles, ButtonCreateISO},
        {MI_RipDVD, ButtonRippingDVD},  {MI_RipAudioCD, ButtonRippingAudio},
        {MI_BackData, BtnStartHolvane}, {MI_ReserveData, BtnStartDataRestore},
    };
    for (const auto& [action, button] : items) {
        // The button must already be in the map: for an unknown key operator[] would quietly add
        // mode 0, which is the task of ButtonBurnData.
        FTaskModes[action] = FTaskModes[button];
        // The backup items open their tasks without asking about the open one.
        const bool ask = action != MI_BackData && action != MI_ReserveData;
        connect(action, &QAction::triggered, this, [this, b = button, ask] { TaskItemClick(b, ask); });
    }
    // The host is set after the window is built, so it is looked up at the moment of the click and
    // not when connecting.
    connect(MI_OpenProject, &QAction::triggered, this, [this] {
        if (FWizardFrame)
            FWizardFrame->OpenProjectClick();
    });
    FDialogSenders[ButtonClearCD] = TMainDialog::EraseDisc;
    FDialogSenders[BtnDiscCopy] = TMainDialog::CopyDisc;
    connect(ButtonClearCD, &QToolButton::clicked, this, [this] { OpenDialog(TMainDialog::EraseDisc); });
    connect(BtnDiscCopy, &QToolButton::clicked, this, [this] { OpenDialog(TMainDialog::CopyDisc); });
}

void TMainForm::BuildTimers()
{
    // The helper takes the member by reference, so one line makes, names and connects a timer.
    // Each handler listed below begins by stopping its timer, and it runs again only after being
    // armed anew.
    const auto timer = [this](QTimer*& member, const char* name, int ms, void (TMainForm::*handler)()) {
        member = new QTimer(this);
        member->setObjectName(QString::fromLatin1(name));
        SetOneShot(*member, ms);
        connect(member, &QTimer::timeout, this, handler);
    };
    timer(TimerListLineChange, "TimerListLineChange", 55, &TMainForm::ListBoxCategoryClick);
    timer(TimerShowNews, "TimerShowNews", 3000, &TMainForm::TimerShowNewsTimer);
    timer(TimerCheckUpdates, "TimerCheckUpdates", 5000, &TMainForm::TimerCheckUpdatesTimer);
    timer(TimerOpenProject, "TimerOpenProject", 150, &TMainForm::TimerOpenProjectTimer);
    timer(TimerOpenHolvane, "TimerOpenHolvane", 250, &TMainForm::TimerOpenHolvaneTimer);
    timer(TimerWizardCloser, "TimerWizardCloser", 250, &TMainForm::TimerWizardCloserTimer);
    // The start-up services run a few seconds after the window appears.
    TimerShowNews->start();
    // FormActivate arms the news timer again, so its three seconds count from the first showing.
    // The five seconds of this one run from here.
    TimerCheckUpdates->start();
}

// The window keeps the bare pointer and calls FreeWizard through it at its own end. The host must
// therefore live until then or be unset with null first; null greys the wizard's tasks.
void TMainForm::SetWizardFrame(IWizardFrame* Host)
{
    FWizardFrame = Host;
    UpdateTaskAvailability();
}

void TMainForm::UpdateTaskAvailability()
{
    MainItemRENABLE(true);
}

// Val is false while the menu is to be blocked. It affects the menu items; the buttons follow
// solely whether their page or dialog can be opened. An item is enabled when Val is true and its
// task is available, so true does not bring back a task without a page.
void TMainForm::MainItemRENABLE(bool Val)
{
    try {
        const auto hasPage = [this](const QObject* sender) {
            const auto found = FTaskModes.find(sender);
            return found != FTaskModes.end() && FWizardFrame && FWizardFrame->ModeHasPage(found->second);
        };
        const auto hasDialog = [](TMainDialog dialog) { return bool(DialogOpeners()[dialog]); };

        // A task this program cannot open yet says so instead of doing nothing.
        const auto offer = [](QToolButton* button, bool available) {
            button->setEnabled(available);
            button->setToolTip(available ? QString() : QStringLiteral("Эта задача пока недоступна."));
        };
        // The map holds buttons and menu actions together. The cast yields null for an action,
        // which is skipped here and handled below. The const_cast is needed because the keys are
        // pointers to const.
        for (const auto& [sender, mode] : FTaskModes)
            if (auto* button = qobject_cast<QToolButton*>(const_cast<QObject*>(sender)))
                offer(button, hasPage(sender));
        offer(ButtonClearCD, hasDialog(TMainDialog::EraseDisc));
        offer(BtnDiscCopy, hasDialog(TMainDialog::CopyDisc));

        // These items must be set before the three submenus, whose state anyOf takes from them.
        // Val is left out here: greying the submenu is enough to make them unreachable. With only
        // DVD2 available, for example, the video submenu stays open and its other two items are
        // grey.
        for (QAction* action : {MI_WriteData, N27, N28, Cj1, N29, DVD1, DVD2, Blueray1})
            action->setEnabled(hasPage(action));
        const auto anyOf = [](std::initializer_list<QAction*> actions) {
            return std::any_of(actions.begin(), actions.end(), [](QAction* a) { return a->isEnabled(); });
        };
        // The items a burn switches off, in this order.
        MI_DISK_NEW_DATA->setEnabled(Val && anyOf({MI_WriteData, N27, N28}));
        MI_WriteMusic->setEnabled(Val && anyOf({Cj1, N29}));
        MI_WriteVideo->setEnabled(Val && anyOf({DVD1, DVD2, Blueray1}));
        MI_RipDVD->setEnabled(Val && hasPage(MI_RipDVD));
        MI_RipAudioCD->setEnabled(Val && hasPage(MI_RipAudioCD));
        MI_WriteISO->setEnabled(Val && hasPage(MI_WriteISO));
        MI_CreateISODisk->setEnabled(Val);
        MI_CreateISO_fromFiles->setEnabled(Val && hasPage(MI_CreateISO_fromFiles));
        MI_CleanDisk->setEnabled(Val && hasDialog(TMainDialog::EraseDisc));
        MI_CopyDisk->setEnabled(Val && hasDialog(TMainDialog::CopyDisc));
        MI_OpenProject->setEnabled(Val && FWizardFrame != nullptr);
        MI_BackData->setEnabled(Val && hasPage(MI_BackData));
        MI_ReserveData->setEnabled(Val && hasPage(MI_ReserveData));
        MI_BackData_Setting->setEnabled(Val && hasDialog(TMainDialog::BackupSettings));
    } catch (...) {
        // Items after the point of failure keep the state they had before the call.
        LogSwallowed("TMainForm.MainItemRENABLE");
    }
}

// Returns -1 for an object that starts no task. find is used because a lookup must not add an
// entry, as operator[] would.
int TMainForm::TaskMode(const QObject* Sender) const
{
    const auto found = FTaskModes.find(Sender);
    return found == FTaskModes.end() ? -1 : found->second;
}

// Availability is asked again at the click, so a host that was unset or has lost the page since
// the last refresh leads to no action. The host receives the sender, which for a menu item is its
// button.
void TMainForm::ButtonBurnDataClick(QObject* Sender)
{
    if (FWizardFrame && FWizardFrame->ModeHasPage(TaskMode(Sender)))
        FWizardFrame->ShowWizard(Sender);
}

// When the host answers false to the question about the open project, the task is not started and
// the open one stays. The question is skipped without a host, and then ButtonBurnDataClick does
// nothing.
void TMainForm::TaskItemClick(QObject* Button, bool AskFirst)
{
    if (AskFirst && FWizardFrame && !FWizardFrame->SaveProjectRequest())
        return;
    ButtonBurnDataClick(Button);
}

void TMainForm::OpenDialog(TMainDialog Dialog)
{
    // This is a copy, so the function stays alive while its dialog is open, even if
    // SetDialogOpener replaces the entry meanwhile.
    const auto opener = DialogOpeners()[Dialog];
    if (opener)
        opener(this);
}

// The mode is read from the shared PreInterface object and not kept in the window. WMCopyData
// takes -1 as no open task.
int TMainForm::CurrentMode() const
{
    return PreInterface().ProjectType;
}

void TMainForm::LoadREGSettings()
{
    try {
        TRegistry registry;
        if (!OpenAppRegistryKey(&registry))
            return;
        // What counts is that the value exists, not what it holds. It is written on the same
        // start, so the next one is no longer the first. The flag is used later by FormActivate to
        // open the welcome page.
        if (!registry.ValueExists(QStringLiteral("FirstRun"))) {
            IsFirstRun = true;
            registry.WriteInteger(QStringLiteral("FirstRun"), 1);
        }
    } catch (...) {
        // Without settings there is no first run to greet.
        LogSwallowed("TMainForm.LoadREGSettings");
    }
}

int TMainForm::LoadType() const
{
    return PathKind(PathLoad);
}

// Returns 0 for a project, 1 for a backup archive and -1 for anything else, judged by the ending
// alone and in any letter case: "Photos.vlp" gives 0, "Photos.HOLVANE" gives 1. Whether the file
// exists is for the callers to check.
int TMainForm::PathKind(const QString& Path)
{
    if (Path.right(4).toUpper() == QStringLiteral(".VLP"))
        return 0;
    const QString archive = QStringLiteral(".Holvane");
    if (Path.right(archive.size()).toUpper() == archive.toUpper())
        return 1;
    return -1;
}

// The file is opened from a timer and not here, so that the show event or message handler that
// called can return first. A path that is not an existing file, or is of another kind, arms
// nothing.
void TMainForm::ArmOpenTimer()
{
    if (!QFileInfo(PathLoad).isFile())
        return;
    switch (LoadType()) {
    case 0:
        ArmOneShot(*TimerOpenProject, 150);
        break;
    case 1:
        ArmOneShot(*TimerOpenHolvane, 250);
        break;
    default:
        break;
    }
}

// Qt sends this event at every showing, for instance when a hidden window comes back.
// FirstActivate limits the start-up work to the first one.
void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FirstActivate)
        FormActivate();
}

void TMainForm::FormActivate()
{
    if (!FirstActivate)
        return;
    // Cleared before the work starts, so another show event arriving during it cannot run the
    // start twice.
    FirstActivate = false;
    // The review prompt or the news come three seconds after the window shows.
    ArmOneShot(*TimerShowNews, 3000);
    if (IsFirstRun)
        ShellOpenQuoted(sUrlWelcome);
    const QString first = FCommandLine.value(0);
    // A relative path is resolved now, against the current folder, and stays right if that folder
    // changes before the timer fires. The first entry is taken as the document, so the list must
    // not begin with the program's own name.
    PathLoad = first.isEmpty() ? QString() : QFileInfo(first).absoluteFilePath();
    ArmOpenTimer();
}

// The text has the form STARTPROJ:::path. The prefix is 12 characters long, so the path starts at
// position 12. It is used as it stands, so a relative path would be resolved against this
// program's current folder and not the sender's. Messages with another tag or prefix are ignored.
void TMainForm::WMCopyData(quint32 Tag, const QByteArray& Data)
{
    static const QString prefix = QStringLiteral("STARTPROJ:::");
    if (Tag != kCopyDataStartProject)
        return;
    const QString text = CopyDataText(Data);
    if (!text.startsWith(prefix))
        return;
    if (CurrentMode() != -1) {
        // An open task is never replaced. What was handed over meanwhile is
        // named to the user: the agent has already noted its request for the
        // day, so a backup left without a word would be lost for the day.
        // Told once this handler has returned, as the sender waits for it.
        const QString refused = HandOverRefusedText(text.mid(prefix.size()));
        // The text is captured by value because this handler has ended when the box appears. With
        // the window as context, Qt drops the call if the window is destroyed first.
        if (!refused.isEmpty())
            QTimer::singleShot(0, this, [refused] {
                Prompt().MessageBox(refused, sAttention, MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONWARNING);
            });
        return;
    }
    PathLoad = text.mid(prefix.size());
    ArmOpenTimer();
}

// An empty result means that there is nothing to tell. Otherwise the text depends on what was
// refused, an archive, a backup project or another project, and names the file and what to do
// next.
QString TMainForm::HandOverRefusedText(const QString& Path)
{
    // Only a document that would have been opened was refused.
    if (!QFileInfo(Path).isFile())
        return {};
    const QString tail = QStringLiteral("\n\nЗавершите или закройте текущее задание и ");
    if (PathKind(Path) == 1)
        return QStringLiteral("Резервная копия не открыта для восстановления, так как в программе уже открыто "
                              "задание.\n\nФайл резервной копии: ") +
               Path + tail + QStringLiteral("откройте файл снова.");
    if (PathKind(Path) != 0)
        return {};
    TProjectCheck check = TProjectCheck::NotAProject;
    std::uint8_t type = 0;
    // The project is read here just to learn its type. Type 14 gets the backup wording; another
    // type, or a file that cannot be read as a project, falls through to the general wording
    // below.
    if (TTreeFSCDManager::OpenProject(Path, check, type) && type == kBackupProjectType)
        return QStringLiteral("Резервное копирование не запущено, так как в программе уже открыто задание.\n\n"
                              "Проект резервного копирования: ") +
               Path + tail + QStringLiteral("запустите резервное копирование снова.");
    return QStringLiteral("Проект не открыт, так как в программе уже открыто задание.\n\nФайл проекта: ") + Path +
           tail + QStringLiteral("откройте проект снова.");
}

void TMainForm::RestoreAndRaise()
{
    // Only the minimised bit is cleared, so a window that was maximised before being minimised
    // comes back maximised.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TMainForm::PositionPanelWait()
{
    QWidget* parent = PanelWait->parentWidget();
    // In a parent of 956 by 697 the panel of 426 by 90 lands at 478 - 213 = 265 and 348 - 45 =
    // 303.
    PanelWait->move(parent->width() / 2 - PanelWait->width() / 2, parent->height() / 2 - PanelWait->height() / 2);
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // A desktop without a window manager applies any size asked from outside,
    // the size hints not minding: the window takes its minimum back.
    if (!(windowState() & Qt::WindowMinimized) && (width() < minimumWidth() || height() < minimumHeight())) {
        // This brings another resize event, which does the placing below, hence the return. Only a
        // side that is too small grows, so the next event meets the minimum and the correction
        // ends. A minimised window is exempt, as its size says nothing about its layout.
        resize(size().expandedTo(minimumSize()));
        return;
    }
    BtnNewApps->move(16, PanelMain->height() - BtnNewApps->height() - 16);
    BtnNewApps->raise();
    PositionPanelWait();
}

// Shows the page of the current row. A click, the hover timer and a row change all end here, and
// stopping the timer first keeps a pending hover from switching the page a second time.
void TMainForm::ListBoxCategoryClick()
{
    TimerListLineChange->stop();
    const int row = ListBoxCategory->currentRow();
    if (row < 0)
        return;
    PageControl->setCurrentIndex(row);
    ListBoxCategory->setProperty("Tag", row);
    ListBoxCategory->viewport()->update();
}

// The selection follows the pointer at once, the page 55 ms later. Crossing several rows quickly
// arms the timer anew at each, so just the page of the row where the pointer rests is shown.
void TMainForm::ListBoxCategoryHover(int Index)
{
    if (Index < 0) {
        // Leaving the list: the selection goes back to the page shown.
        TimerListLineChange->stop();
        ListBoxCategory->setCurrentRow(PageControl->currentIndex());
        return;
    }
    // Moves within the same row must not arm the timer again, or a pointer that keeps moving would
    // hold the page back.
    if (Index == ListBoxCategory->currentRow())
        return;
    // Armed before the row changes: the row handler finds the timer running and leaves the page
    // alone. In the other order the page would switch immediately.
    ArmOneShot(*TimerListLineChange, 55);
    ListBoxCategory->setCurrentRow(Index);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListBoxCategory->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(event);
            const QModelIndex index = ListBoxCategory->indexAt(move->position().toPoint());
            if (index.isValid())
                ListBoxCategoryHover(index.row());
        } else if (event->type() == QEvent::Leave) {
            ListBoxCategoryHover(-1);
        }
    }
    // The event is passed on after being looked at, so the list still handles its own moves and
    // clicks. A move over the empty space below the last row has no valid index and leaves the
    // selection as it is.
    return QMainWindow::eventFilter(watched, event);
}

// Without acceptance here Qt offers no drop. The host decides whether the present page takes
// files.
void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (FWizardFrame && FWizardFrame->TakesDrops() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    // Asked again, because the host may have moved to another page since the drag entered.
    // Addresses that are not local files are left out, and the host is not called when none
    // remain.
    if (!FWizardFrame || !FWizardFrame->TakesDrops())
        return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    if (!paths.isEmpty())
        FWizardFrame->DropFiles(paths);
}

void TMainForm::TimerShowNewsTimer()
{
    TimerShowNews->stop();
    // One window at a time: the news check is left for a later start when the review prompt was
    // shown.
    if (!ShowReviewPrompt())
        StartNewsCheck();
}

void TMainForm::TimerCheckUpdatesTimer()
{
    TimerCheckUpdates->stop();
    AutomaticUpdateForm = StartUpdateCheck(this);
}

void TMainForm::TimerOpenProjectTimer()
{
    TimerOpenProject->stop();
    // The file and the host are checked once more, since either may have gone while the timer ran.
    // The request is then dropped without a message.
    if (FWizardFrame && QFileInfo(PathLoad).isFile())
        FWizardFrame->OpenProject(PathLoad);
}

void TMainForm::TimerOpenHolvaneTimer()
{
    TimerOpenHolvane->stop();
    if (FWizardFrame && QFileInfo(PathLoad).isFile())
        FWizardFrame->OpenBackupArchive(PathLoad);
}

void TMainForm::TimerWizardCloserTimer()
{
    // Run from a timer, the closing begins after the code that armed it has gone back to the event
    // loop.
    TimerWizardCloser->stop();
    if (FWizardFrame)
        FWizardFrame->WizardCloser();
}

void TMainForm::ApplicationEventsException(const TApplication::TExceptionInfo& E)
{
    // Logged before the dialog is built, so a trace remains even if showing it fails.
    WriteDebugLog(QStringLiteral("EXCEPT"));
    TFormException form(this);
    form.LoadException(E, this);
    ShowModalForm(form);
}

void TMainForm::MainMenuItemUpdatesClick()
{
    TFormUpdate form(this);
    form.FormActivate();
    ShowModalForm(form);
}

void TMainForm::AboutClick()
{
    TAboutQRT form(this);
    ShowModalForm(form);
}

// The host is asked only while a wizard is open, and its answer decides. If the question throws,
// canClose keeps its starting value of true and the window closes.
void TMainForm::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    try {
        if (FWizardFrame && FWizardFrame->WizardOpen())
            canClose = FWizardFrame->CanCloseWithTask();
    } catch (...) {
        // A task that cannot be asked does not hold the window open.
        LogSwallowed("TMainForm.closeEvent");
    }
    if (canClose)
        event->accept();
    else
        event->ignore();
}

// The flag makes a repeated call harmless. The two steps have separate try blocks, so failing to
// save the placement does not keep the wizard from being freed. Nothing may escape, because the
// destructor calls this and an exception leaving a destructor ends the program.
void TMainForm::FormDestroy()
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    try {
        SaveFormPosition(*this);
    } catch (...) {
        // The placement is a comfort; losing it must not stop the program's end.
        LogSwallowed("TMainForm.FormDestroy");
    }
    try {
        if (FWizardFrame)
            FWizardFrame->FreeWizard();
    } catch (...) {
        // The program is ending; nobody is left to tell.
        LogSwallowed("TMainForm.FormDestroy");
    }
}
