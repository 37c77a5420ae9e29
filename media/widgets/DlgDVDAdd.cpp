/*
 * Walks the user from a DVD's contents to video files: ticking films, episodes or bonus videos
 * with a preview beside them, picking a format and its settings, then encoding. List rows carry
 * title and chapter numbers in their text, while the ticks and the sound choice live in the
 * ripper's items, which GetFileNames turns into the work list for ShowPageQuality and
 * StartEncoding. ShowDVDTitles has to fill the lists first, and the presets frame must exist
 * before the quality page can be shown. The encoder's reports come back through callbacks set in
 * the constructor, and FinishRun ends a run once.
 */
#include "media/widgets/DlgDVDAdd.h"

#include "av/FFDecoder.h"
#include "compilation/PreInterfaceUnit.h"
#include "compilation/TreeFileCDManagerUnit.h"
#include "foundation/AppRegistry.h"
#include "foundation/ZelAppDataUtils.h"
#include "foundation/ZelAppUtils.h"
#include "media/qx_DvdRipping.h"
#include "media/qx_Player.h"
#include "media/qx_Threads.h"
#include "media/widgets/DrawAligned.h"
#include "media/widgets/FrameEditQuality.h"
#include "media/widgets/FramePresets.h"
#include "media/widgets/PosBar.h"
#include "media/widgets/UpdatesFrozen.h"
#include "media/widgets/VideoPanel.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "shell/ImageButton.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Painting and hit testing share this width: TRowPainter puts the tick box into it, and
// ListMouseDown and the cursor change in eventFilter measure the mouse against it.
constexpr int kCheckColumn = 24;
constexpr int kThumbColumn = 80;
const QColor kListColor(38, 46, 58);

QString TitleCaption(bool Film, int Number)
{
    return (Film ? QStringLiteral("Фильм ") : QStringLiteral("Бонус-видео ")) + QString::number(Number);
}

void VerticalGradient(QPainter& P, const QRect& R, const QColor& Top, const QColor& Bottom)
{
    QLinearGradient g(R.topLeft(), R.bottomLeft());
    g.setColorAt(0, Top);
    g.setColorAt(1, Bottom);
    P.fillRect(R, g);
}

// The hourglass while a step works, given back however it ends.
class TBusyCursor {
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

// --- drawn pictures of the transport buttons and the check column

enum TPicture { picPlay, picPause, picBack, picNext, picSound, picMute };

QImage TransportPicture(TPicture Kind, QColor Face)
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Face);
    // x is the left edge; the triangle is 10 wide and 16 high, with its tip on the right or the
    // left as the flag says. Two of them 10 apart make the double arrow, e.g. from 5 to 25 for
    // picBack.
    auto triangle = [&](qreal x, bool right) {
        QPolygonF t;
        if (right)
            t << QPointF(x, 8) << QPointF(x + 10, 16) << QPointF(x, 24);
        else
            t << QPointF(x + 10, 8) << QPointF(x, 16) << QPointF(x + 10, 24);
        p.drawPolygon(t);
    };
    switch (Kind) {
    case picPlay: {
        QPolygonF t;
        t << QPointF(10, 6) << QPointF(25, 16) << QPointF(10, 26);
        p.drawPolygon(t);
        break;
    }
    case picPause:
        p.drawRoundedRect(QRectF(9, 7, 5, 18), 1.5, 1.5);
        p.drawRoundedRect(QRectF(18, 7, 5, 18), 1.5, 1.5);
        break;
    case picBack:
        triangle(5, false);
        triangle(15, false);
        break;
    case picNext:
        triangle(7, true);
        triangle(17, true);
        break;
    case picSound:
    case picMute: {
        QPolygonF speaker;
        speaker << QPointF(5, 12) << QPointF(10, 12) << QPointF(16, 6) << QPointF(16, 26) << QPointF(10, 20)
                << QPointF(5, 20);
        p.drawPolygon(speaker);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Face, 2, Qt::SolidLine, Qt::RoundCap));
        if (Kind == picSound) {
            // QPainter counts angles in sixteenths of a degree from three o'clock: starting at -60
            // degrees and spanning 120 gives waves that open to the right.
            p.drawArc(QRectF(14, 10, 8, 12), -60 * 16, 120 * 16);
            p.drawArc(QRectF(14, 6, 14, 20), -60 * 16, 120 * 16);
        } else {
            p.drawLine(QPointF(20, 12), QPointF(27, 20));
            p.drawLine(QPointF(27, 12), QPointF(20, 20));
        }
        break;
    }
    }
    return img;
}

void SetTransportPictures(TImageButton* Button, TPicture First, TPicture Second)
{
    Button->resize(32, 32);
    Button->SetNormalImage(TransportPicture(First, QColor(225, 232, 240)));
    Button->SetMoveImage(TransportPicture(First, Qt::white));
    Button->SetDownImage(TransportPicture(First, QColor(255, 196, 100)));
    Button->SetDisabledImage(TransportPicture(First, QColor(100, 108, 118)));
    Button->SetNormalImage2(TransportPicture(Second, QColor(225, 232, 240)));
    Button->SetMoveImage2(TransportPicture(Second, Qt::white));
    Button->SetDownImage2(TransportPicture(Second, QColor(255, 196, 100)));
    Button->SetDisabledImage2(TransportPicture(Second, QColor(100, 108, 118)));
}

QImage CheckPicture(bool Ticked)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 210, 220), 1));
    p.setBrush(QColor(250, 252, 255));
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    if (Ticked) {
        p.setPen(QPen(QColor(30, 140, 60), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPolygonF tick;
        tick << QPointF(4, 8) << QPointF(7, 11.5) << QPointF(12.5, 4.5);
        p.drawPolyline(tick);
    }
    return img;
}

// Draws the rows of the three lists through the page.
class TRowPainter : public QStyledItemDelegate {
public:
    // A view does not own its delegate, so the list is made its parent and deletes it.
    TRowPainter(TFormDVDAdd* Page, QListWidget* List) : QStyledItemDelegate(List), FPage(Page), FList(List) {}

    // Group rows are lower than the rows with a thumbnail, which is why the lists turn uniform
    // item sizes off.
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        return QSize(Option.rect.width(), TFormDVDAdd::IsGroupRow(Index.data().toString()) ? 28 : 72);
    }

    // Ticks and thumbnails are asked for at painting time through the page and its ripper, not
    // kept in the row. After a tick changes or a thumbnail arrives, a repaint of the viewport is
    // therefore enough. The painter's state is restored on both ways out.
    void paint(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        const QString text = Index.data().toString();
        const QRect r = Option.rect;
        const bool group = TFormDVDAdd::IsGroupRow(text);
        const bool selected = (Option.state & QStyle::State_Selected) != 0;
        P->save();
        QFont font = P->font();
        font.setPointSize(12);
        P->setFont(font);
        if (group) {
            VerticalGradient(*P, r, QColor(136, 136, 136), QColor(68, 68, 68));
            P->setPen(Qt::white);
            DrawTextAligned(*P, TFormDVDAdd::RowCaption(text), r, false, 2, 0);
            P->restore();
            return;
        }
        if (selected) {
            VerticalGradient(*P, r, QColor(245, 160, 80), QColor(255, 232, 144));
            P->setPen(Qt::black);
        } else {
            P->setPen(Qt::white);
        }
        int title = -1, chapter = -1;
        TFormDVDAdd::ParseItemText(text, title, chapter);
        int captionLeft = r.left();
        if (title >= 0) {
            const QImage check = CheckPicture(FPage->RowChosen(text));
            DrawGraphicAligned(*P, QRect(r.left(), r.top(), kCheckColumn, r.height()), &check, 2, 2);
            const QImage* thumb = FPage->Ripper().GetPreview(title, chapter);
            DrawGraphicAligned(*P, QRect(r.left() + kCheckColumn, r.top(), kThumbColumn, r.height()), thumb, 2, 2);
            captionLeft = r.left() + kCheckColumn + kThumbColumn + 8;
        }
        // The caption starts 8 pixels after the two columns and leaves a check column's width free
        // at the right: in a row from 0 to 334 it starts at 112 and is 335 - 24 - 112 = 199 wide.
        // The + 1 is needed because QRect's right() is the last pixel inside.
        DrawTextAligned(*P, TFormDVDAdd::RowCaption(text),
                        QRect(captionLeft, r.top(), r.right() + 1 - kCheckColumn - captionLeft, r.height()), false, 2,
                        0);
        P->restore();
    }

private:
    TFormDVDAdd* FPage;
    QListWidget* FList;
};

// Two digits are what ParseItemText cuts out, so an index must stay below 100; a DVD has at most
// 99 titles of at most 99 chapters.
QString Digits2(int Value)
{
    return IntToStrZeroPad(Value, 2);
}

} // namespace

// --- creation

TFormDVDAdd::TFormDVDAdd(IDVDRipWizard* Wizard, TDVDRipper* Ripper, QWidget* AOwner)
    : QWidget(AOwner), Player(std::make_unique<TMyFFPlayer>()), EncodeManager(std::make_unique<TEncodeManager>()),
      FFDecoder(std::make_unique<TFFDecoder>()), FWizard(Wizard), FRipper(Ripper ? Ripper : &DVDRipper())
{
    // Four empty pages are made first. The first two are filled now, while PagePresets and
    // PageQuality get their frames from ShowPagePresets and ShowPageQuality when they are first
    // needed.
    setObjectName(QStringLiteral("FormDVDAdd"));
    resize(901, 527);
    PageControlSteps = new QStackedWidget(this);
    PageControlSteps->setObjectName(QStringLiteral("PageControlSteps"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControlSteps);
    PageSelectDVD = new QWidget;
    PageSelectDVD->setObjectName(QStringLiteral("PageSelectDVD"));
    PageSelectFormat = new QWidget;
    PageSelectFormat->setObjectName(QStringLiteral("PageSelectFormat"));
    PagePresets = new QWidget;
    PagePresets->setObjectName(QStringLiteral("PagePresets"));
    PageQuality = new QWidget;
    PageQuality->setObjectName(QStringLiteral("PageQuality"));
    for (QWidget* page : {PageSelectDVD, PageSelectFormat, PagePresets, PageQuality})
        PageControlSteps->addWidget(page);
    BuildPageSelectDVD();
    BuildPageSelectFormat();
    PageControlSteps->setCurrentWidget(PageSelectDVD);

    Player->SetVideoPanel(PreviewPanel);
    Player->SetDirectDrawMode(true);
    PageControl->setCurrentWidget(ListBoxTitles);

    ThreadLoadPreview = std::make_unique<TDlgDVDAddThread>();
    ThreadLoadPreview->DVDRipper = FRipper;

    // The three callbacks capture this, so the destructor must clear them before the page goes.
    EncodeManager->SetOneEncoderMode(true);
    EncodeManager->OnProgress = [this](TEncodeManager*, int Link, const TTaskInfo& Info) {
        EncodeOnProgress(Link, Info);
    };
    EncodeManager->OnPreview = [this](TEncoder* Sender, int Link, const TBitmap32& Bitmap) {
        EncodeOnPreview(Sender, Link, Bitmap);
    };
    EncodeManager->OnError = [this](TEncodeManager*, const QString& Msg) { EncodeOnError(Msg); };

    // Tag counts the ticks between two redraws of the visible list, see ProgressTimerTimer.
    // SeekTimer is not started here but by a drag of ProgressBar.
    ProgressTimer.setInterval(33);
    ProgressTimer.setProperty("Tag", 0);
    QObject::connect(&ProgressTimer, &QTimer::timeout, this, [this] { ProgressTimerTimer(); });
    ProgressTimer.start();
    SeekTimer.setInterval(200);
    QObject::connect(&SeekTimer, &QTimer::timeout, this, [this] { SeekTimerTimer(); });
    FormResize();
}

void TFormDVDAdd::BuildPageSelectDVD()
{
    PageControl = new QTabWidget(PageSelectDVD);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setFixedWidth(341);
    PageControl->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 100px; min-height: 40px; }"));
    auto makeList = [&](const QString& Name) {
        auto* list = new QListWidget;
        list->setObjectName(Name);
        list->setItemDelegate(new TRowPainter(this, list));
        // Rows differ in height. Mouse tracking is needed for the hand cursor, as moves without a
        // pressed button are not reported otherwise, and the filter sits on the viewport because
        // that is the part of a scroll area that gets the mouse events.
        list->setUniformItemSizes(false);
        list->setMouseTracking(true);
        list->viewport()->setMouseTracking(true);
        list->viewport()->installEventFilter(this);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QPalette p = list->palette();
        p.setColor(QPalette::Base, kListColor);
        list->setPalette(p);
        QObject::connect(list, &QListWidget::itemClicked, this, [this, list] { ListClick(list); });
        return list;
    };
    ListBoxTitles = makeList(QStringLiteral("ListBoxTitles"));
    ListBoxChapters = makeList(QStringLiteral("ListBoxChapters"));
    ListBoxBonus = makeList(QStringLiteral("ListBoxBonus"));
    PageControl->addTab(ListBoxTitles, QStringLiteral("Фильмы"));
    PageControl->addTab(ListBoxChapters, QStringLiteral("Эпизоды"));
    PageControl->addTab(ListBoxBonus, QStringLiteral("Бонусы"));
    // Connected after the tabs are added, as adding the first one already emits currentChanged.
    QObject::connect(PageControl, &QTabWidget::currentChanged, this, [this] { PageControlChange(); });

    ButtonLangDVD = new QPushButton(QStringLiteral("Язык DVD: "), PageSelectDVD);
    ButtonLangDVD->setObjectName(QStringLiteral("ButtonLangDVD"));
    ButtonLangDVD->setToolTip(QStringLiteral("Выбор языка DVD для воспроизведения"));
    ButtonLangDVD->setMinimumHeight(32);
    PopupMenuLanguage = new QMenu(this);
    PopupMenuLanguage->setObjectName(QStringLiteral("PopupMenuLanguage"));
    QObject::connect(ButtonLangDVD, &QPushButton::clicked, this, [this] {
        PopupMenuLanguage->popup(ButtonLangDVD->mapToGlobal(QPoint(0, ButtonLangDVD->height() + 2)));
    });

    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(PageControl, 1);
    left->addWidget(ButtonLangDVD);

    PlayerPanel = new QWidget(PageSelectDVD);
    PlayerPanel->setObjectName(QStringLiteral("PlayerPanel"));
    PlayerPanel->setAutoFillBackground(true);
    PlayerPanel->installEventFilter(this);
    QPalette pp = PlayerPanel->palette();
    pp.setColor(QPalette::Window, QColor(28, 33, 41));
    PlayerPanel->setPalette(pp);
    PreviewPanel = new TVideoPanel(PlayerPanel);
    PreviewPanel->setObjectName(QStringLiteral("PreviewPanel"));
    CheckImage1 = new QLabel(PreviewPanel);
    CheckImage1->setObjectName(QStringLiteral("CheckImage1"));
    CheckImage1->setPixmap(QPixmap::fromImage(CheckPicture(false)));
    CheckImage1->hide();
    CheckImage2 = new QLabel(PreviewPanel);
    CheckImage2->setObjectName(QStringLiteral("CheckImage2"));
    CheckImage2->setPixmap(QPixmap::fromImage(CheckPicture(true)));
    CheckImage2->hide();

    // The two bars of the transport share the dark panel's look.
    auto makeBar = [&](const QString& Name, const QColor& Fore) {
        auto* bar = new TPosbar(PlayerPanel);
        bar->setObjectName(Name);
        bar->SetStyle(pbsGauge);
        bar->SetSize(6);
        bar->SetBackColor(QColor(60, 68, 80));
        bar->SetBorderColor(QColor(90, 100, 114));
        bar->SetForeColor(Fore);
        return bar;
    };
    ProgressBar = makeBar(QStringLiteral("ProgressBar"), QColor(245, 160, 80));
    ProgressBar->SetMax(0);
    ProgressBar->SetPosition(0);
    TimeLabel1 = new QLabel(QStringLiteral("00:00:00"), PlayerPanel);
    TimeLabel1->setObjectName(QStringLiteral("TimeLabel1"));
    TimeLabel2 = new QLabel(QStringLiteral("00:00:00"), PlayerPanel);
    TimeLabel2->setObjectName(QStringLiteral("TimeLabel2"));
    for (QLabel* l : {TimeLabel1, TimeLabel2})
        l->setStyleSheet(QStringLiteral("color: rgb(210, 218, 228);"));
    BackButton = new TImageButton(PlayerPanel);
    BackButton->setObjectName(QStringLiteral("BackButton"));
    BackButton->setToolTip(QStringLiteral("Перемотать на 10% назад"));
    SetTransportPictures(BackButton, picBack, picBack);
    PlayButton = new TImageButton(PlayerPanel);
    PlayButton->setObjectName(QStringLiteral("PlayButton"));
    SetTransportPictures(PlayButton, picPlay, picPause);
    NextButton = new TImageButton(PlayerPanel);
    NextButton->setObjectName(QStringLiteral("NextButton"));
    NextButton->setToolTip(QStringLiteral("Перемотать на 10% вперед"));
    SetTransportPictures(NextButton, picNext, picNext);
    SoundButton = new TImageButton(PlayerPanel);
    SoundButton->setObjectName(QStringLiteral("SoundButton"));
    SoundButton->setToolTip(QStringLiteral("Выключить звук"));
    SoundButton->installEventFilter(this);
    SetTransportPictures(SoundButton, picSound, picMute);
    VolumeBar = makeBar(QStringLiteral("VolumeBar"), QColor(210, 218, 228));
    VolumeBar->SetMin(40);
    VolumeBar->SetMax(128);
    VolumeBar->SetPosition(128);
    VolumeBar->resize(80, 20);
    SetTransportEnabled(false);

    PlayButton->OnClick = [this] { PlayButtonClick(); };
    BackButton->OnClick = [this] { BackButtonClick(); };
    NextButton->OnClick = [this] { NextButtonClick(); };
    SoundButton->OnClick = [this] { SoundButtonClick(); };
    VolumeBar->OnChangePosBegin = VolumeBar->OnChangePosMoving =
        VolumeBar->OnChangePosEnd = [this](TPosbar*, TMovingState, qint64) { VolumeBarChange(); };
    // A drag of the position bar is split up, unlike one of the volume bar: the start pauses the
    // video, moves are held back by SeekTimer, and the end makes the exact seek.
    ProgressBar->OnChangePosBegin = [this](TPosbar*, TMovingState, qint64) { ProgressBarChangePosBegin(); };
    ProgressBar->OnChangePosMoving = [this](TPosbar*, TMovingState, qint64) { ProgressBarChangePosMoving(); };
    ProgressBar->OnChangePosEnd = [this](TPosbar*, TMovingState, qint64) { ProgressBarChangePosEnd(); };

    auto* page = new QHBoxLayout(PageSelectDVD);
    page->setContentsMargins(6, 6, 6, 6);
    page->setSpacing(6);
    page->addLayout(left);
    page->addWidget(PlayerPanel, 1);
}

void TFormDVDAdd::BuildPageSelectFormat()
{
    PanelButtonsFormats = new QWidget(PageSelectFormat);
    PanelButtonsFormats->setObjectName(QStringLiteral("PanelButtonsFormats"));
    auto* column = new QVBoxLayout(PanelButtonsFormats);
    column->setSpacing(6);
    auto make = [&](const QString& Name, const QString& Caption, const QString& Line) {
        auto* b = new QCommandLinkButton(Caption, Line, PanelButtonsFormats);
        b->setObjectName(Name);
        b->setMinimumWidth(560);
        column->addWidget(b);
        QObject::connect(b, &QCommandLinkButton::clicked, this, [this, b] { FormatButtonClick(b); });
        return b;
    };
    ButtonAVIVideo = make(QStringLiteral("ButtonAVIVideo"), QStringLiteral("Создание AVI-видеофайла"),
                          QStringLiteral("Видео для ПК"));
    ButtonHDVideo = make(QStringLiteral("ButtonHDVideo"), QStringLiteral("Создание HD-видео"),
                         QStringLiteral("Видео высокой четкости"));
    ButtonVideoDevices = make(QStringLiteral("ButtonVideoDevices"), QStringLiteral("Создание видео для устройств "),
                              QStringLiteral("Видео для телефонов и плееров"));
    ButtonSitesVideo =
        make(QStringLiteral("ButtonSitesVideo"), QStringLiteral("Создание видео для публикации в Интернете"),
             QStringLiteral("Видео для YouTube, ВКонтакте, Facebook или для своего сайта"));
    ButtonOtherFormats = make(QStringLiteral("ButtonOtherFormats"), QStringLiteral("Создание видео в других форматах"),
                              QStringLiteral("Видео в других популярных форматах MKV, MP4, MOV, MPG и т.д."));
    // The panel is in no layout of its page. FormResize centres it by its own width and height, so
    // it has to take its size from its contents here.
    PanelButtonsFormats->adjustSize();
}

// The order counts. Timers and callbacks stop first, so that none of them reaches the player or
// the frames being taken down. The loop then serves events for about half a second (50 times 10
// ms) while the frames still exist. The two frames are children of this page's widgets and also
// held by these pointers; deleting a Qt child takes it out of its parent, so it is not deleted
// twice.
TFormDVDAdd::~TFormDVDAdd()
{
    ProgressTimer.stop();
    SeekTimer.stop();
    // The manager's reports have no page to go to any more.
    EncodeManager->OnProgress = nullptr;
    EncodeManager->OnPreview = nullptr;
    EncodeManager->OnError = nullptr;
    if (ThreadLoadPreview)
        ThreadLoadPreview->Terminate();
    Player.reset();
    ThreadLoadPreview.reset(); // waits for its end
    // What the player and the thread left queued is served before the frames go.
    for (int i = 0; i < 50; ++i)
        Clock::SleepPumping(10);
    FFrameQuality.reset();
    FFramePresets.reset();
    EncodeManager.reset();
}

// --- docking

void TFormDVDAdd::SetDockMode(int Mode)
{
    // SetStartParametrs puts the project type into the controller first, and CreateTreeManager
    // must run before CompilationTree is used. Without an FController of its own the page works on
    // the shared one from PreInterface.
    DockMode = Mode;
    SetStartParametrs();
    TCompilationController& controller = FController ? *FController : PreInterface();
    controller.CreateTreeManager();
    controller.CompilationTree->ElementAddMode = eamAll;
}

void TFormDVDAdd::SetStartParametrs()
{
    // The controller gets the task's type and none of the shared controls:
    // this page has no file list, no dialogs and no disc labels for it.
    TCompilationController& controller = FController ? *FController : PreInterface();
    controller.ProjectType = DockMode;
    controller.Publish(nullptr, nullptr, TPageControls{});
}

// --- rows

void TFormDVDAdd::ParseItemText(const QString& Text, int& Title, int& Chapter)
{
    // A row's text begins with two characters of title index and two of chapter index, both
    // counted from 0. "03-1Фильм 1" gives title 3 and chapter -1, the whole title; "0304Эпизод 05"
    // gives 3 and 4. The "!!!!" of a group row is no number and gives -1 for both, as do texts of
    // four characters or fewer.
    Title = Chapter = -1;
    if (Text.size() <= 4)
        return;
    bool ok = false;
    int t = Text.mid(0, 2).toInt(&ok);
    Title = ok ? t : -1;
    int c = Text.mid(2, 2).toInt(&ok);
    Chapter = ok ? c : -1;
}

QString TFormDVDAdd::RowCaption(const QString& Text)
{
    return Text.size() > 4 ? Text.mid(4) : Text;
}

bool TFormDVDAdd::RowChosen(const QString& Text) const
{
    // A title row shows the title's own flag, a chapter row its entry in EncodingChapters. The two
    // are independent here: ticking a film does not tick its episodes. A chapter beyond the end of
    // the flag list counts as not ticked.
    int t = -1, c = -1;
    ParseItemText(Text, t, c);
    const TDVDItems& items = FRipper->DVDItems();
    if (t < 0 || t >= items.size())
        return false;
    if (c < 0)
        return items[t].Enabled;
    return c < items[t].EncodingChapters.size() && items[t].EncodingChapters[c];
}

QListWidget* TFormDVDAdd::ActiveList() const
{
    // The tabs hold the lists themselves, so the current tab is the list; the result is null when
    // there is no current tab.
    return qobject_cast<QListWidget*>(PageControl->currentWidget());
}

void TFormDVDAdd::ShowDVDTitles()
{
    for (QListWidget* list : {ListBoxTitles, ListBoxChapters, ListBoxBonus})
        list->clear();
    TDVDItems& items = FRipper->DVDItems();
    for (int i = 0; i < items.size(); ++i) {
        TDVDItem& item = items[i];
        // Length is in seconds, as SourceDuration uses it: above ten minutes a title is a film, up
        // to and including that a bonus. The two kinds are numbered apart by the rows already in
        // their list, so titles of 90, 5 and 100 minutes become film 1, bonus 1 and film 2.
        const bool film = item.Title.Length > 600;
        QListWidget* list = film ? ListBoxTitles : ListBoxBonus;
        const QString caption = TitleCaption(film, list->count() + 1);
        list->addItem(Digits2(i) + QStringLiteral("-1") + caption);
        if (item.Title.ChapterCount > 1) {
            ListBoxChapters->addItem(QStringLiteral("!!!!") + caption);
            for (int c = 0; c < item.Title.ChapterCount; ++c)
                ListBoxChapters->addItem(Digits2(i) + Digits2(c) + QStringLiteral("Эпизод ") + Digits2(c + 1));
        }
        item.Enabled = false;
    }
    FillLanguageMenu();
    PageControl->setTabVisible(0, ListBoxTitles->count() > 0);
    PageControl->setTabVisible(1, ListBoxChapters->count() > 0);
    PageControl->setTabVisible(2, ListBoxBonus->count() > 0);
    // Films come before bonus videos; on a disc with neither, first stays null and nothing is
    // opened.
    QListWidget* first = ListBoxTitles->count() == 0 && ListBoxBonus->count() > 0 ? ListBoxBonus
                         : ListBoxTitles->count() > 0                             ? ListBoxTitles
                                                                                  : nullptr;
    if (first) {
        {
            // With the signal let through, PageControlChange would open a row itself before the
            // steps below do.
            QSignalBlocker quiet(PageControl);
            PageControl->setCurrentWidget(first);
        }
        first->setCurrentRow(0);
        UpdateLanguageButton(first);
        OpenFile(first);
    }
    if (ThreadLoadPreview && !ThreadLoadPreview->Started())
        ThreadLoadPreview->Start();
}

// --- languages

QString TFormDVDAdd::LanguageName(const QString& Code, const QString& Name)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("ru"), QStringLiteral("Русский")},       {QStringLiteral("en"), QStringLiteral("Английский")},
        {QStringLiteral("de"), QStringLiteral("Немецкий")},      {QStringLiteral("fr"), QStringLiteral("Французский")},
        {QStringLiteral("es"), QStringLiteral("Испанский")},     {QStringLiteral("it"), QStringLiteral("Итальянский")},
        {QStringLiteral("uk"), QStringLiteral("Украинский")},    {QStringLiteral("pl"), QStringLiteral("Польский")},
        {QStringLiteral("ja"), QStringLiteral("Японский")},      {QStringLiteral("zh"), QStringLiteral("Китайский")},
        {QStringLiteral("pt"), QStringLiteral("Португальский")}, {QStringLiteral("cs"), QStringLiteral("Чешский")},
    };
    const QString code = Code.trimmed().toLower();
    // The first two letters find the entry, but a three-letter code counts only if it is "rus" or
    // "eng": "est" would otherwise find "es" and show Estonian as Spanish. Other codes fall back
    // on the name given with the code, then on the code itself, and an empty code without a name
    // gives the text for an unknown language.
    auto it = names.find(code.left(2));
    if (it != names.end() && (code.size() == 2 || code == QStringLiteral("rus") || code == QStringLiteral("eng")))
        return it.value();
    if (!Name.trimmed().isEmpty() && Name.trimmed().toLower() != code)
        return Name.trimmed();
    return code.isEmpty() ? QStringLiteral("Неизвестный язык") : Code.trimmed();
}

QString TFormDVDAdd::LanguageCaption(const TRecLangDVD& Lang)
{
    if (Lang.Channels == 2)
        return Lang.LangStr + QStringLiteral(" (Стерео)");
    if (Lang.Channels == 6)
        return Lang.LangStr + QStringLiteral(" (Звук 5.1)");
    return Lang.LangStr;
}

int TFormDVDAdd::FindLanguage(quint32 ID) const
{
    // The place found here is also the index of the menu's action, as FillLanguageMenu adds to
    // both together. An ID of 0 is not found, since that method leaves it out.
    for (size_t i = 0; i < ArrLangDVD.size(); ++i)
        if (ArrLangDVD[i].ID == ID)
            return int(i);
    return -1;
}

int TFormDVDAdd::FindAudioInTitle(int Title, quint32 ID) const
{
    const TDVDItems& items = FRipper->DVDItems();
    if (Title < 0 || Title >= items.size())
        return -1;
    const TDVDTitle& t = items[Title].Title;
    for (int a = 0; a < t.AudioCount && a < kDVDMaxAudio; ++a)
        if (t.Audios[a].ID == ID)
            return a;
    return -1;
}

void TFormDVDAdd::SetTitleAudio(int Title, quint32 ID)
{
    // The thumbnail thread builds names from this title's entry meanwhile.
    QMutexLocker lock(&qx_Threads::ThumbnailLock());
    // Title is not checked here: the callers ask FindAudioInTitle first, which gives -1 for an
    // index out of range.
    FRipper->DVDItems()[Title].Param.AudioID = ID;
}

void TFormDVDAdd::FillLanguageMenu()
{
    // Builds the menu and ArrLangDVD side by side, with one entry for each audio ID other than 0,
    // however many titles have it. Both must keep the same order, because the actions carry their
    // index into ArrLangDVD.
    PopupMenuLanguage->clear();
    ArrLangDVD.clear();
    LagnDVDIdx = 0;
    const TDVDItems& items = FRipper->DVDItems();
    // Picks the starting language: the first Russian entry, else the first English one, else entry
    // 0. With English, German and Russian in this order, English is ticked at index 0 first, then
    // index 2 takes over and English loses its tick. Once Russian is found, an English entry after
    // it changes nothing.
    int english = -1, russian = -1;
    for (int t = 0; t < items.size(); ++t) {
        const TDVDTitle& title = items[t].Title;
        for (int a = 0; a < title.AudioCount && a < kDVDMaxAudio; ++a) {
            const TDVDAudio& audio = title.Audios[a];
            if (audio.ID == 0 || FindLanguage(audio.ID) >= 0)
                continue;
            TRecLangDVD lang;
            lang.ID = audio.ID;
            lang.LangISO = QString::fromLatin1(audio.LangCode);
            lang.LangStr = LanguageName(lang.LangISO, QString::fromLatin1(audio.LangName));
            lang.Channels = audio.Channels;
            ArrLangDVD.push_back(lang);
            const int index = int(ArrLangDVD.size()) - 1;
            QAction* item = PopupMenuLanguage->addAction(lang.LangStr);
            item->setCheckable(true);
            item->setData(index);
            QObject::connect(item, &QAction::triggered, this, [this, index] { PopupMenuLangClick(index); });
            const QString code = lang.LangISO.trimmed().toUpper();
            if ((code == QLatin1String("ENG") || code == QLatin1String("EN")) && english < 0) {
                english = index;
                if (russian < 0) {
                    LagnDVDIdx = index;
                    item->setChecked(true);
                }
            }
            if ((code == QLatin1String("RUS") || code == QLatin1String("RU")) && russian < 0) {
                russian = index;
                LagnDVDIdx = index;
                item->setChecked(true);
                if (english >= 0)
                    PopupMenuLanguage->actions()[english]->setChecked(false);
            }
        }
    }
    // A title without the chosen sound keeps the AudioID it had. On a disc without a sound entry
    // the list is empty, the index 0 fails this test and nothing is set.
    if (LagnDVDIdx >= 0 && LagnDVDIdx < int(ArrLangDVD.size())) {
        const quint32 id = ArrLangDVD[size_t(LagnDVDIdx)].ID;
        for (int t = 0; t < items.size(); ++t)
            if (FindAudioInTitle(t, id) >= 0)
                SetTitleAudio(t, id);
    }
    const QList<QAction*> actions = PopupMenuLanguage->actions();
    for (int i = 0; i < actions.size() && i < int(ArrLangDVD.size()); ++i)
        actions[i]->setText(LanguageCaption(ArrLangDVD[size_t(i)]));
    UpdateLanguageButton(ActiveList());
}

void TFormDVDAdd::UpdateLanguageButton(QListWidget* List)
{
    // Brings the menu in line with the title of the current row: its sound is ticked, and
    // languages the title lacks are disabled. For a group row the ID stays 0, so nothing is found,
    // the languages are disabled and the button shows its bare label. Without a current row
    // LagnDVDIdx keeps its value and just the label is renewed.
    if (List && List->currentItem()) {
        int t = -1, c = -1;
        ParseItemText(List->currentItem()->text(), t, c);
        const TDVDItems& items = FRipper->DVDItems();
        quint32 a = t >= 0 && t < items.size() ? items[t].Param.AudioID : 0;
        LagnDVDIdx = FindLanguage(a);
        const QList<QAction*> actions = PopupMenuLanguage->actions();
        for (int i = 0; i < actions.size() && i < int(ArrLangDVD.size()); ++i) {
            const quint32 id = ArrLangDVD[size_t(i)].ID;
            actions[i]->setChecked(false);
            actions[i]->setEnabled(t >= 0 && FindAudioInTitle(t, id) >= 0);
            actions[i]->setChecked(id == a);
        }
    }
    QString text = QStringLiteral("Язык DVD: ");
    if (LagnDVDIdx >= 0 && LagnDVDIdx < int(ArrLangDVD.size()))
        text += LanguageCaption(ArrLangDVD[size_t(LagnDVDIdx)]);
    ButtonLangDVD->setText(text);
}

void TFormDVDAdd::PopupMenuLangClick(int Index)
{
    if (Index < 0 || Index >= int(ArrLangDVD.size()))
        return;
    Player->Pause();
    const QList<QAction*> actions = PopupMenuLanguage->actions();
    for (QAction* a : actions)
        a->setChecked(false);
    LagnDVDIdx = Index;
    const quint32 id = ArrLangDVD[size_t(Index)].ID;
    // The choice holds for the whole disc.
    for (int t = 0; t < FRipper->DVDItems().size(); ++t)
        if (FindAudioInTitle(t, id) >= 0)
            SetTitleAudio(t, id);
    ButtonLangDVD->setDefault(false);
    PageControl->setFocus();
    UpdateLanguageButton(ActiveList());
    ProgressTimer.stop();
    // The time must be read before ListClick, which opens the preview anew; the seek then takes
    // the viewer back to the same place.
    const qint64 time = Player->Time();
    if (QListWidget* list = ActiveList()) {
        ListClick(list); // the name changed: the preview opens again with the new sound
        Player->Seek(time, true);
    }
    // UpdateLanguageButton ticks the sound the current title has. The user's choice is ticked
    // again last, so it stays marked on a title that lacks it, and also when a click on the ticked
    // action has switched its tick off.
    if (Index < actions.size())
        actions[Index]->setChecked(true);
    ProgressTimer.start();
}

// --- preview and lists

void TFormDVDAdd::SetTransportEnabled(bool Value)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{ProgressBar, VolumeBar, BackButton, PlayButton, NextButton, SoundButton})
        w->setEnabled(Value);
}

bool TFormDVDAdd::OpenFile(QListWidget* Sender)
{
    // Returns true when a new preview was opened. It returns false not only on failure but also
    // when the row's name equals LastDVDParams, so a second click on the same row leaves the
    // player alone.
    if (!Sender || !Sender->currentItem())
        return false;
    int title = -1, chapter = -1;
    ParseItemText(Sender->currentItem()->text(), title, chapter);
    if (title < 0) {
        AppMessageBox(QStringLiteral("TitleIndex = -1"), MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONINFORMATION);
        return false;
    }
    TBusyCursor busy;
    bool opened = false;
    const QString name = FRipper->GetDVDParams(title, chapter);
    FFDecoder->CloseFile();
    if (!name.isEmpty() && name != LastDVDParams && FFDecoder->LoadFile(name)) {
        // The player was opened with a pointer to the old LastInputInfo, so it is closed before
        // that object is replaced. FFDecoder just reads the stream data and is closed again before
        // the player opens the file.
        Player->CloseFile();
        LastInputInfo = std::make_unique<TInputInfo>();
        LastDVDParams = name;
        LastInputInfo->ReadFromDecoder(*FFDecoder, nullptr);
        FFDecoder->CloseFile();
        QCoreApplication::processEvents();
        try {
            Player->Stop();
            opened = Player->OpenFile(LastInputInfo.get(), false);
            Player->UpdateScreenPosition();
        } catch (const Exception& e) {
            AppMessageBox(QStringLiteral("Файл не найден, возможно он был удален или переименован.\n%1 :%2")
                              .arg(e.ClassName(), e.Message()),
                          MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONWARNING);
            return false;
        }
        // The bar's range is the player's duration in microseconds, so its positions go to Seek as
        // they are.
        ProgressBar->SetMax(Player->Duration());
        if (opened) {
            SetTransportEnabled(true);
            FormResize();
        }
        ProgressTimer.start();
    }
    return opened;
}

void TFormDVDAdd::ListClick(QListWidget* Sender)
{
    // One row among the three lists stays marked. PageControlChange relies on this: it takes a
    // current row that is not selected as a sign to start again at the top.
    for (QListWidget* list : {ListBoxTitles, ListBoxChapters, ListBoxBonus})
        if (list != Sender && list->count() > 0)
            list->clearSelection();
    UpdateLanguageButton(Sender);
    OpenFile(Sender);
}

void TFormDVDAdd::PageControlChange()
{
    QListWidget* list = ActiveList();
    if (!list || list->count() == 0)
        return;
    // Row 0 of the episodes is a group heading, which OpenFile cannot open, so that list starts at
    // row 1.
    if (!list->currentItem() || !list->currentItem()->isSelected())
        list->setCurrentRow(list == ListBoxChapters && list->count() > 1 ? 1 : 0);
    UpdateLanguageButton(list);
    OpenFile(list);
}

void TFormDVDAdd::ListMouseDown(QListWidget* Sender, int Row, int X)
{
    // Flips a tick in the ripper's items for a press in the check column. Group rows give title -1
    // and are left out. The row's text does not change with the tick, so the viewport is told to
    // paint again.
    if (X > kCheckColumn || Row < 0 || Row >= Sender->count())
        return;
    int t = -1, c = -1;
    ParseItemText(Sender->item(Row)->text(), t, c);
    TDVDItems& items = FRipper->DVDItems();
    if (t < 0 || t >= items.size())
        return;
    if (c < 0)
        items[t].Enabled = !items[t].Enabled;
    else if (c < items[t].EncodingChapters.size())
        items[t].EncodingChapters[c] = !items[t].EncodingChapters[c];
    Sender->viewport()->update();
    UpdateLanguageButton(Sender);
}

bool TFormDVDAdd::eventFilter(QObject* Watched, QEvent* Event)
{
    for (QListWidget* list : {ListBoxTitles, ListBoxChapters, ListBoxBonus}) {
        if (!list || Watched != list->viewport())
            continue; // (the lists are still being made)
        // The press is looked at and passed on, so the list still handles it: a full click on the
        // tick box flips the tick and also leads to ListClick through itemClicked.
        if (Event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(Event);
            QPoint at = e->position().toPoint();
            ListMouseDown(list, list->indexAt(at).row(), at.x());
        } else if (Event->type() == QEvent::MouseMove) {
            auto* e = static_cast<QMouseEvent*>(Event);
            QPoint at = e->position().toPoint();
            int t = -1, c = -1;
            int row = list->indexAt(at).row();
            if (row >= 0)
                ParseItemText(list->item(row)->text(), t, c);
            list->viewport()->setCursor(at.x() <= kCheckColumn && t >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        }
    }
    // FormResize places the format panel too, which is made after PlayerPanel, so a resize that
    // comes before it is skipped.
    if (Watched == PlayerPanel && Event->type() == QEvent::Resize && PanelButtonsFormats)
        FormResize();
    if (SoundButton && Watched == SoundButton && Event->type() == QEvent::Enter)
        SoundButton->setToolTip(Player->Mute() ? QStringLiteral("Включить звук") : QStringLiteral("Выключить звук"));
    return QWidget::eventFilter(Watched, Event);
}

// --- steps

void TFormDVDAdd::UpdateStepsOnWizard()
{
    // HD and AVI (types 1 and 2) skip the presets page, so the quality page is step 3 of 6 for
    // them and step 4 of 7 otherwise. The first two pages show 6 in both cases. LastVideoType must
    // be set before this runs.
    QWidget* page = PageControlSteps->currentWidget();
    if (page == PageSelectDVD) {
        FCurrentStep = QStringLiteral("1");
        FStepCount = QStringLiteral("6");
    } else if (page == PageSelectFormat) {
        FCurrentStep = QStringLiteral("2");
        FStepCount = QStringLiteral("6");
    } else if (page == PagePresets) {
        FCurrentStep = QStringLiteral("3");
        FStepCount = QStringLiteral("7");
    } else if (LastVideoType == 1 || LastVideoType == 2) {
        FCurrentStep = QStringLiteral("3");
        FStepCount = QStringLiteral("6");
    } else {
        FCurrentStep = QStringLiteral("4");
        FStepCount = QStringLiteral("7");
    }
    if (FWizard)
        FWizard->SetSteps(FCurrentStep, FStepCount);
}

bool TFormDVDAdd::NextPage()
{
    // False tells the wizard that there is no further step here, which happens on the quality
    // page. With nothing ticked the result is still true and the page stays, so the user can tick
    // something and try again. The format page has no branch, as its buttons turn the page
    // themselves.
    QWidget* page = PageControlSteps->currentWidget();
    bool result = true;
    if (page == PageSelectDVD) {
        QStringList names;
        TDVDItems items;
        QVector<int> chapters;
        FRipper->GetFileNames(names, items, chapters);
        if (names.isEmpty()) {
            AppMessageBox(QStringLiteral("Чтобы продолжить, нужно выделить хотя бы один фильм или эпизод."),
                          MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONINFORMATION);
        } else {
            if (Player->Playing())
                Player->Pause();
            PageControlSteps->setCurrentWidget(PageSelectFormat);
        }
    } else if (page == PagePresets) {
        ShowPageQuality();
    } else if (page == PageQuality) {
        result = false; // the wizard's own output-folder page comes next
    }
    UpdateStepsOnWizard();
    return result;
}

bool TFormDVDAdd::BackPage()
{
    if (PageControlSteps->currentWidget() == PageSelectDVD) {
        UpdateStepsOnWizard();
        return false;
    }
    BackPage_Int();
    UpdateStepsOnWizard();
    return true;
}

int TFormDVDAdd::BackPage_Int()
{
    // The way back mirrors the way there: from the quality page HD and AVI return to the formats,
    // as they skipped the presets page. BackPage does not use the returned number.
    QWidget* page = PageControlSteps->currentWidget();
    if (page == PageSelectFormat)
        PageControlSteps->setCurrentWidget(PageSelectDVD);
    else if (page == PagePresets)
        PageControlSteps->setCurrentWidget(PageSelectFormat);
    else if (page == PageQuality)
        PageControlSteps->setCurrentWidget(LastVideoType == 1 || LastVideoType == 2 ? PageSelectFormat : PagePresets);
    return 7;
}

void TFormDVDAdd::FormatButtonClick(QCommandLinkButton* Sender)
{
    // HD and AVI need no choice of preset, but ShowPageQuality takes their settings from the
    // presets frame and returns at once without it. So the frame is made with OnlyCreate, without
    // turning to its page.
    if (Sender == ButtonAVIVideo || Sender == ButtonHDVideo) {
        TUpdatesFrozen frozen(this);
        LastVideoType = Sender == ButtonAVIVideo ? 2 : 1;
        ShowPagePresets(0, true);
        ShowPageQuality();
    } else {
        LastVideoType = 0;
        ShowPagePresets(Sender == ButtonVideoDevices ? 1 : Sender == ButtonSitesVideo ? 2 : 0, false);
    }
    UpdateStepsOnWizard();
}

void TFormDVDAdd::ShowPagePresets(int CategoryIndex, bool OnlyCreate)
{
    TBusyCursor busy;
    if (!FFramePresets) {
        // The frame is built in a local pointer and kept only if the catalogue has groups.
        // Otherwise it is dropped on return, FFramePresets stays null, the page does not change
        // and the next click tries again.
        auto frame = std::make_unique<TFramePagePresets>();
        frame->LoadDataBase(FAppData ? *FAppData : AppDataManager());
        frame->FrameOnCreate();
        if (frame->DatabasePresets->CountGroups(0) == 0)
            return; // no catalogue: no presets to offer
        auto* layout = new QVBoxLayout(PagePresets);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(frame.get());
        frame->OnDblClickDevice = [this](TFramePagePresets*) { NextPage(); };
        FFramePresets = std::move(frame);
    }
    LastCategory = CategoryIndex;
    if (!OnlyCreate)
        PageControlSteps->setCurrentWidget(PagePresets);
    FFramePresets->SelectCategory(CategoryIndex);
    FFramePresets->SelectLastPresets();
    FormResize();
}

// The size of the picture in square pixels: the height follows from the width and the aspect, cut
// down to a multiple of 8. A width of 720 gives 540, then 536, for daTV and 405, then 400, for
// daHDTV. Other aspects keep the stored height, and a missing width gives 720 x 480.
TPoint TFormDVDAdd::SourceSize(const TDVDItem& Last)
{
    const TDVDVideo& v = Last.Title.Video;
    if (v.Width <= 0)
        return {720, 480};
    int height = v.Height;
    if (v.Aspect == daTV)
        height = int(std::nearbyint(v.Width * 0.75)) / 8 * 8;
    else if (v.Aspect == daHDTV)
        height = int(std::nearbyint(v.Width * 0.5625)) / 8 * 8;
    return {v.Width, height};
}

qint64 TFormDVDAdd::SourceDuration(const TDVDItems& Items, const QVector<int>& IsChapters)
{
    // IsChapters runs parallel to Items and holds chapter numbers from 1; a number out of range
    // means the whole title. A title of 5400 s and a chapter of 300.5 s give 5700500 ms.
    double seconds = 0;
    for (int i = 0; i < Items.size() && i < IsChapters.size(); ++i) {
        const TDVDTitle& t = Items[i].Title;
        const int chapter = IsChapters[i];
        // A chapter counts with its own length, not its whole title's.
        if (chapter > 0 && chapter <= t.ChapterCount && chapter <= kDVDMaxChapters)
            seconds += t.ChapterLengths[chapter - 1];
        else
            seconds += t.Length;
    }
    return qint64(std::nearbyint(seconds * 1000));
}

void TFormDVDAdd::ShowPageQuality()
{
    if (!FFramePresets)
        return;
    QStringList names;
    TDVDItems items;
    QVector<int> chapters;
    FRipper->GetFileNames(names, items, chapters);
    // One source size is passed on for the whole batch, taken from the last item; 720 x 480 is
    // used when there is none.
    TPoint size{720, 480};
    if (!items.isEmpty())
        size = SourceSize(items.back());
    const qint64 duration = SourceDuration(items, chapters);
    if (!FFrameQuality) {
        FFrameQuality = std::make_unique<TFrameQuality>();
        FFrameQuality->FrameOnCreate();
        auto* layout = new QVBoxLayout(PageQuality);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(FFrameQuality.get());
    }
    // The frame is reused between visits, so the texts of the last format must go before new ones
    // are appended.
    FFrameQuality->HintsForButtons.clear();
    FFrameQuality->CaptionsForButtons.clear();
    TDevicePresets* device = nullptr;
    bool presetsMode = false;
    // The format button decides first; the catalogue's category counts only when LastVideoType is
    // 0. Category 1 is devices, 2 is sites and 0 the other formats, as FormatButtonClick passes
    // them.
    if (LastVideoType == 1) {
        FFrameQuality->HintsForButtons
            << QStringLiteral("HD Ready 720p. Оптимальный вариант создания HD видео.\r\nВысокое качество и "
                              "достаточно быстрая генерация слайд-шоу.")
            << QStringLiteral("Full HD 1080p. Наилучшее качество видео и детализация.\r\nТребует достаточно "
                              "мощного компьютера для проигрывания.");
        FFrameQuality->CaptionsForButtons << QStringLiteral("HD Ready 720p") << QStringLiteral("Full HD 1080p");
        device = FFramePresets->GetHDPresets();
        presetsMode = true;
    } else if (LastVideoType == 2) {
        FFrameQuality->HintsForButtons
            << QStringLiteral("XviD. Популярный современный видеокодек.\r\nОсобенность - высокая чёткость на "
                              "динамических сценах.")
            << QStringLiteral("DivX. Один из самых популярных кодеков.\r\nПоддерживается большинством DVD плееров.")
            << QStringLiteral("H.264. Наилучший выбор по большинству параметров.\r\nДля проигрывания может "
                              "потребоваться установить кодек.");
        device = FFramePresets->GetAVIPresets();
    } else if (LastCategory == 1) {
        FFrameQuality->HintsForButtons << QStringLiteral("Настройки видео для мобильного устройства");
        device = FFramePresets->LastDevicePresets.get();
    } else if (LastCategory == 2) {
        FFrameQuality->HintsForButtons << QStringLiteral("Настройки видео для размещения на сайте");
        device = FFramePresets->LastSitePresets.get();
    } else {
        FFrameQuality->HintsForButtons << QStringLiteral("Выберите размера кадра и качество видео");
        device = FFramePresets->LastFormatPresets.get();
    }
    FFrameQuality->LoadPresets(device, size, duration, FFramePresets->DatabasePresets.get(), presetsMode);
    // AVI offers three codecs, the ones with hints above, on buttons 0 to 2; buttons 3 to 5 are
    // hidden.
    if (LastVideoType == 2)
        for (int i = 3; i < 6; ++i)
            FFrameQuality->ButtonCodec[size_t(i)]->hide();
    PageControlSteps->setCurrentWidget(PageQuality);
    FormResize();
}

// --- encoding

void TFormDVDAdd::StartEncoding()
{
    TBusyCursor busy;
    // Whatever the last run left is cleared first. FRunEnded above all must be false again, or
    // FinishRun would ignore the end of this run.
    EncodeManager->ClearTasks();
    ProgressArray.clear();
    FRunEnded = FRunFailed = false;
    FFilesMade = 0;
    QStringList names;
    TDVDItems items;
    QVector<int> chapters;
    FRipper->GetFileNames(names, items, chapters);
    QString folder = FWizard ? FWizard->RipFolder() : QString();
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    TPreset* preset = FFrameQuality ? FFrameQuality->Preset() : nullptr;
    const int count = std::min<int>(names.size(), items.size());
    for (int i = 0; i < count && preset; ++i) {
        FFDecoder->CloseFile();
        if (!FFDecoder->LoadFile(names[i]))
            continue; // a name that cannot be read gives no job
        TInputInfo input;
        input.ReadFromDecoder(*FFDecoder, &items[i]);
        auto job = std::make_unique<TTask>();
        job->InputDuration = FFDecoder->FileStreamInfo().Duration;
        job->InputFileName = job->IO.FileName = names[i];
        job->State = psNone;
        job->SplitType = stNone;
        job->SplitValue = 0;
        job->CutInfo.CutBegin = 0;
        job->CutInfo.CutEnd = job->InputDuration;
        job->StretchVideo = true;
        job->AudioParams.FirstAudioStream = input.AudioParams.FirstAudioStream;
        job->AudioParams.DefaultAudioStream = input.AudioParams.DefaultAudioStream;
        job->AudioParams.ActiveAudioStream = input.AudioParams.ActiveAudioStream;
        if (!input.VideoStreams.empty()) {
            QString codec = input.VideoStreams.back().CodecName;
            // Keeps what stands before the bracket: "mpeg2video (Main)" becomes "mpeg2video". A
            // name without a bracket gives an empty string.
            int bracket = codec.indexOf(u'(');
            job->InputVideoCodec = bracket < 0 ? QString() : codec.left(bracket).trimmed();
            job->OriginalFrameSize = {input.VideoStreams.front().Width, input.VideoStreams.front().Height};
            // A title's pixels are not square: its shape on screen, not its
            // 720x576, decides the borders of a frame of another shape.
            job->OriginalAspectRatio = float(input.VideoStreams.front().AspectRatio);
        }
        job->OO = preset->OO;
        // Names count from 1 while the indexes count from 0. Film 0 with chapter 3 and extension
        // ".avi" becomes "Фильм 1 - Эпизод 3.avi". value(i) gives 0 beyond the end of chapters, so
        // a short list means a whole title.
        QString name = items[i].FilmIndex != -1 ? QStringLiteral("Фильм %1").arg(items[i].FilmIndex + 1)
                                                : QStringLiteral("Бонус-видео %1").arg(items[i].BonusIndex + 1);
        if (chapters.value(i) > 0)
            name += QStringLiteral(" - Эпизод %1").arg(chapters[i]);
        // The extension is kept bare; the name has one dot.
        QString ext = job->OO.FileExt;
        while (ext.startsWith(u'.'))
            ext.remove(0, 1);
        job->OutputFileName = folder + name + u'.' + ext;
        // Links count from 1, because EncodeOnProgress takes 0 and less as a report on the whole
        // run. Link n belongs to slot n - 1 of ProgressArray, so a slot is added with each task; a
        // skipped name uses up neither.
        job->LinkObject = EncodeManager->CountTasks() + 1;
        EncodeManager->AddTask(std::move(job));
        ProgressArray.push_back(0);
    }
    FFDecoder->CloseFile();
    // Pictures a finished thread handed over still arrive.
    if (ThreadLoadPreview && !ThreadLoadPreview->Finished())
        ThreadLoadPreview->Terminate();
    if (EncodeManager->CountTasks() == 0) {
        // Nothing to convert would leave the progress page waiting forever.
        const QString why = QStringLiteral("Не удалось открыть ни один из выбранных фильмов или эпизодов.");
        AppMessageBox(why, MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONERROR);
        FinishRun(false, why);
        return;
    }
    try {
        EncodeManager->Start(false);
    } catch (const Exception& e) {
        const QString why = QStringLiteral("Не удалось запустить кодирование видео.\n") + e.Message();
        AppMessageBox(why, MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONERROR);
        FinishRun(false, why);
    } catch (const std::exception& e) {
        const QString why =
            QStringLiteral("Не удалось запустить кодирование видео.\n") + QString::fromLocal8Bit(e.what());
        AppMessageBox(why, MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONERROR);
        FinishRun(false, why);
    }
}

void TFormDVDAdd::StopEncoding()
{
    // The run is not ended here: when the manager reports psStopAll, EncodeOnProgress calls
    // FinishRun.
    if (EncodeManager && EncodeManager->CountTasks() > 0)
        EncodeManager->StopAll();
}

int TFormDVDAdd::AverageProgress(const std::vector<int>& Slots)
{
    // The mean of the slots in percent, with the same weight for a short and a long job: 100, 50
    // and 0 give 150 / 300 * 100 = 50. The test for an empty list avoids a division by zero.
    if (Slots.empty())
        return 0;
    qint64 sum = 0;
    for (int s : Slots)
        sum += s;
    return int(std::nearbyint(double(sum) / (double(Slots.size()) * 100) * 100));
}

void TFormDVDAdd::EncodeOnProgress(int LinkObject, const TTaskInfo& Info)
{
    // A positive link is one job, and its report moves that job's slot and the average. The rest
    // is about the whole run, and of that just the two end states matter.
    if (LinkObject > 0) {
        if (Info.State == psFinish)
            ++FFilesMade;
        if (LinkObject <= int(ProgressArray.size()))
            ProgressArray[size_t(LinkObject - 1)] = int(std::nearbyint(Info.TaskProgress));
        if (FWizard && !FRunEnded)
            FWizard->SetTempFilesProgress(AverageProgress(ProgressArray));
        return;
    }
    if (Info.State != psFinishAll && Info.State != psStopAll)
        return;
    if (FRunFailed)
        return; // the error's own report ends the run
    if (Info.State == psFinishAll && FWizard)
        FWizard->SetTempFilesProgress(100);
    FinishRun(Info.State == psFinishAll,
              Info.State == psFinishAll ? QString() : QStringLiteral("Преобразование видео остановлено."));
}

void TFormDVDAdd::EncodeOnPreview(TEncoder* Sender, int, const TBitmap32& PreviewBitmap)
{
    try {
        // Pictures of the second encoder are let through once the first has finished, so the
        // wizard does not flip between two videos.
        TEncoder* first = EncodeManager->EncoderExe1();
        if (FWizard && (Sender == first || (Sender == EncodeManager->EncoderExe2() && first->State() == psFinish)))
            FWizard->ShowEncoderPreview(PreviewBitmap.ToImage());
    } catch (...) {
        // A preview frame is only a picture: the encoding goes on.
        LogSwallowed("TFormDVDAdd.EncodeOnPreview");
    }
}

void TFormDVDAdd::EncodeOnError(const QString& Msg)
{
    if (Msg.isEmpty() || FRunFailed || FRunEnded)
        return;
    // The run stops at the first error: the jobs after it would only fail
    // the same way, and a run that goes on must not be shown as done.
    FRunFailed = true;
    // FRunFailed is set before this call, since a psStopAll report would otherwise end the run
    // with the words for a stopped run instead of the error.
    EncodeManager->StopAll();
    // The Encoder's own words name the cause (the DVD, the output file, the
    // process), and nothing else may stand before them. Shown once the
    // manager's report has returned.
    QMetaObject::invokeMethod(
        this,
        [this, Msg] {
            AppMessageBox(Msg, MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONERROR);
            FinishRun(false, QStringLiteral("Преобразование видео не выполнено: ") + Msg);
        },
        Qt::QueuedConnection);
}

void TFormDVDAdd::FinishRun(bool Succeeded, const QString& Failure)
{
    // Several paths can report an end, e.g. an error and the stop that follows it. The first one
    // counts and the wizard hears of it once.
    if (FRunEnded)
        return;
    FRunEnded = true;
    if (FWizard)
        FWizard->ShowRunEnd(Succeeded, Succeeded ? QString() : Failure);
}

// --- player controls

void TFormDVDAdd::PlayButtonClick()
{
    Player->PlayPause();
}

void TFormDVDAdd::BackButtonClick()
{
    BackButton->setEnabled(false);
    ProgressTimer.stop();
    // A tenth of the whole length: in a film of 90 minutes one click moves 9 minutes. A target
    // before the start becomes 0. The timer rests meanwhile, so it does not move the bar during
    // the seek.
    const qint64 step = qint64(std::nearbyint(ProgressBar->Max() / 10.0));
    const qint64 to = ProgressBar->Position() - step < ProgressBar->Min() ? 0 : ProgressBar->Position() - step;
    Player->Seek(to, true);
    BackButton->setEnabled(true);
    ProgressTimer.start();
}

void TFormDVDAdd::NextButtonClick()
{
    NextButton->setEnabled(false);
    ProgressTimer.stop();
    const qint64 step = qint64(std::nearbyint(ProgressBar->Max() / 10.0));
    const qint64 to =
        ProgressBar->Position() + step > ProgressBar->Max() ? ProgressBar->Max() : ProgressBar->Position() + step;
    Player->Seek(to, false);
    NextButton->setEnabled(true);
    ProgressTimer.start();
}

void TFormDVDAdd::SoundButtonClick()
{
    Player->SetMute(!Player->Mute());
    SoundButton->SetDown(Player->Mute());
    SoundButton->setToolTip(Player->Mute() ? QStringLiteral("Включить звук") : QStringLiteral("Выключить звук"));
}

void TFormDVDAdd::VolumeBarChange()
{
    Player->SetVolume(int(VolumeBar->Position()));
}

void TFormDVDAdd::ProgressBarChangePosBegin()
{
    // The timer would pull the bar back to the playing time under the mouse, so it rests until the
    // drag ends. Whether the video ran is noted before the pause, for ProgressBarChangePosEnd.
    ProgressTimer.stop();
    FWasPlaying = Player->Playing();
    Player->Pause();
    SeekTimer.start();
}

void TFormDVDAdd::ProgressBarChangePosMoving()
{
    SeekTimer.start(); // restarts the 200 ms
}

void TFormDVDAdd::SeekTimerTimer()
{
    // Comes when the mouse has rested for 200 ms in a drag, so a quick drag does not seek at each
    // step. The timer repeats, and is stopped here when no drag is going on.
    if (ProgressBar->Moving() != msNone)
        Player->Seek(ProgressBar->Position(), false);
    else
        SeekTimer.stop();
}

void TFormDVDAdd::ProgressBarChangePosEnd()
{
    // The waiting seek is dropped in favour of the exact one to the final position. PlayPause
    // toggles, so it is called just when the drag had paused a running video.
    SeekTimer.stop();
    Player->Seek(ProgressBar->Position(), true);
    if (FWasPlaying)
        Player->PlayPause();
    ProgressTimer.start();
}

void TFormDVDAdd::ProgressTimerTimer()
{
    // Stopped while the tick is handled, so the next 33 ms count from the end of the work.
    ProgressTimer.stop();
    const qint64 time = Player->Time(), duration = Player->Duration();
    TimeLabel1->setText(MicrosecondsToTimeStr(false, u':', time));
    TimeLabel2->setText(MicrosecondsToTimeStr(false, u':', duration));
    // Scales the time to the bar: 30 s of 120 s is a quarter of Max. With a duration of 0 the
    // division is left out and the bar stands at 0.
    ProgressBar->SetPosition(duration > 0 ? qint64(std::nearbyint(double(time) / duration * ProgressBar->Max())) : 0);
    VolumeBar->SetPosition(Player->Volume());
    SoundButton->SetDown(Player->Mute());
    PlayButton->SetDown(Player->Playing());
    Player->UpdateScreenPosition();
    // New thumbnails show without any action of the user: the visible list
    // is drawn again every 20 ticks (two thirds of a second).
    int tick = ProgressTimer.property("Tag").toInt() + 1;
    if (tick >= 20) {
        tick = 0;
        if (QListWidget* list = ActiveList())
            list->viewport()->update();
    }
    ProgressTimer.setProperty("Tag", tick);
    ProgressTimer.start();
}

// --- layout, closing

void TFormDVDAdd::FormResize()
{
    // A strip of 74 pixels at the bottom holds the controls and the rest is video. With a panel
    // 500 high the video takes 426, the bar starts at 432, the times at 454 and the buttons at
    // 458. max keeps the sizes it guards from going negative in a very small panel.
    const int w = PlayerPanel->width(), h = PlayerPanel->height();
    const int bar = 74;
    PreviewPanel->setGeometry(0, 0, w, std::max(h - bar, 0));
    ProgressBar->setGeometry(8, h - bar + 6, std::max(w - 16, 0), 18);
    TimeLabel1->setGeometry(8, h - bar + 28, 80, 20);
    TimeLabel2->setGeometry(w - 88, h - bar + 28, 80, 20);
    TimeLabel2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int buttonTop = h - bar + 32;
    // PlayButton goes first, centred, as its neighbours are placed from it: in a width of 540 it
    // stands at 254, BackButton at 220 and NextButton at 288.
    PlayButton->move((w - PlayButton->width()) / 2, buttonTop);
    BackButton->move(PlayButton->x() - 2 - BackButton->width(), buttonTop);
    NextButton->move(PlayButton->x() + PlayButton->width() + 2, buttonTop);
    VolumeBar->setGeometry(w - 96, buttonTop + 6, 88, 20);
    SoundButton->move(VolumeBar->x() - 4 - SoundButton->width(), buttonTop);
    PanelButtonsFormats->move((PageControlSteps->width() - PanelButtonsFormats->width()) / 2,
                              (PageControlSteps->height() - PanelButtonsFormats->height()) / 2);
    if (FFrameQuality) {
        // Keeps the settings 680 pixels wide and centred: a width of 901 gives margins of 110.
        // Narrower pages get no margin.
        const int margin = std::max((PageControlSteps->width() - 680) / 2, 0);
        PageQuality->layout()->setContentsMargins(margin, 0, margin, 0);
    }
    if (FFramePresets)
        FFramePresets->FrameResize();
}

void TFormDVDAdd::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    FormResize();
}

void TFormDVDAdd::moveEvent(QMoveEvent* Event)
{
    // Player is already empty while the destructor serves its last events, hence the test below.
    QWidget::moveEvent(Event);
    // The video follows the window.
    if (Player)
        Player->UpdateScreenPosition();
}

void TFormDVDAdd::FormClose()
{
    Player->Stop();
    Player->CloseFile();
}
