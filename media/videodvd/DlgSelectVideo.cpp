#include "media/videodvd/DlgSelectVideo.h"

#include "av/FFDecoder.h"
#include "compilation/widgets/UDiskProgressView.h"
#include "foundation/AppRegistry.h"
#include "foundation/OtherBuns.h"
#include "foundation/ProgramFolder.h"
#include "foundation/ZelLocalization.h"
#include "graphics/PlxLayer.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxProject.h"
#include "graphics/PlxStartup.h"
#include "media/ZelManager.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "shell/DlgWizard.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

using namespace videodvd;
using namespace MessageBoxFlags;

namespace {

const QString kDvdType = QStringLiteral("DD_TYPE");
const QString kDvdRatio = QStringLiteral("DD_RATIO");
const QString kDvdQuality = QStringLiteral("DD_QUALITY");
const QString kDvdTempFolder = QStringLiteral("DD_TEMP_FOLDER");
const QString kTemplatesTail = QStringLiteral("Zel Software/Velmora/Templates/DVD/");

constexpr QRgb kGrey = qRgb(0xAD, 0xAD, 0xAD);     // the colour value 11382189
constexpr QRgb kLightRed = qRgb(0xFF, 0x80, 0x80); // 8421631
constexpr QRgb kRed = qRgb(0xFF, 0x42, 0x42);      // 4342527

QString WithSlash(QString Path)
{
    Path = QDir::fromNativeSeparators(Path);
    if (!Path.isEmpty() && !Path.endsWith(QLatin1Char('/')))
        Path += QLatin1Char('/');
    return Path;
}

// A folder of ours under the shared temporary folder: made private (0700),
// never a link and never another user's, so nobody can place files the
// build or a template load would then read.
QString PrivateFolder(const QString& Path)
{
    const QString p = QDir::cleanPath(Path);
    struct stat st {};
    if (::lstat(QFile::encodeName(p).constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            return {};
        ::chmod(QFile::encodeName(p).constData(), 0700);
        return WithSlash(p);
    }
    if (!QDir().mkpath(p))
        return {};
    ::chmod(QFile::encodeName(p).constData(), 0700);
    return WithSlash(p);
}

QString DefaultTempFolder()
{
    const QString shared = WithSlash(QDir::tempPath()) + QStringLiteral("Zel Software");
    QString f = PrivateFolder(shared);
    if (f.isEmpty())
        f = PrivateFolder(shared + QStringLiteral("-") + QString::number(::getuid()));
    return f;
}

QImage NoMenuPicture()
{
    const QString file = ProgramPath + QStringLiteral("Data/nomenu.png");
    QImage picture(file);
    if (!picture.isNull())
        return picture;
    picture = QImage(180, 120, QImage::Format_RGB32);
    picture.fill(QColor(0x30, 0x30, 0x38));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xC0, 0xC0, 0xC8), 2));
    p.drawRect(QRectF(30, 20, 120, 68));
    p.drawLine(QPointF(30, 20), QPointF(150, 88));
    p.drawLine(QPointF(150, 20), QPointF(30, 88));
    p.setPen(Qt::white);
    p.drawText(QRect(0, 92, 180, 24), Qt::AlignCenter, QStringLiteral("Без меню"));
    return picture;
}

QImage ReadyPicture()
{
    QImage picture(96, 96, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2E, 0x9E, 0x48));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(4, 4, 88, 88));
    p.setPen(QPen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(26, 50), QPointF(42, 66), QPointF(70, 32)}));
    return picture;
}

QImage ToImage(const TBitmap32& Bitmap)
{
    return Bitmap.Empty() ? QImage() : const_cast<TBitmap32&>(Bitmap).AsImage().copy();
}

void SetLabelColour(QLabel* Label, QRgb Colour)
{
    Label->setStyleSheet(QStringLiteral("color: %1").arg(QColor(Colour).name()));
}

QComboBox* Combo(QWidget* Parent, const char* Name, const QStringList& Items)
{
    auto* c = new QComboBox(Parent);
    c->setObjectName(QLatin1String(Name));
    c->addItems(Items);
    return c;
}

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Caption)
{
    auto* b = new QPushButton(Caption, Parent);
    b->setObjectName(QLatin1String(Name));
    return b;
}

} // namespace

TFormSelectVideos::TFormSelectVideos(TFormWizard& Wizard, QWidget* Parent)
    : TWizardPage(Wizard, TWizardPageKind::Video, Parent), FC(Wizard.Controller())
{
    setObjectName(QStringLiteral("FormSelectVideos"));
    PlxEngineStartup();
    FC.CompilationTree.reset();
    FDecoder = std::make_unique<TFFDecoder>();
    EncodeManager = std::make_unique<TEncodeManager>();
    DVDBuilder = std::make_unique<ZelDvdBuilder::TDVDBuilder>();
    DVDBuilder->OnProgress = [this](ZelDvdBuilder::TDVDBuilder*) { BuildOnProgress(); };
    DVDBuilder->OnPreview = [this](ZelDvdBuilder::TDVDBuilder*, ZelDvdBuilder::TDVDMenu*, TEncoder*) {
        BuildOnPreview();
    };
    DVDBuilder->OnFinish = [this](ZelDvdBuilder::TDVDBuilder*) { BuildOnFinish(); };
    FCreater = std::make_unique<TVideoCreater>(FC, *this);
    FReadyPicture = ReadyPicture();

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    PageControl = new QStackedWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    box->addWidget(PageControl);
    const char* names[SheetCount] = {"PageSelectVideos",        "TabSheetMenu", "TabSheetEditor",
                                     "PageSelectDVDParams",     "TabSheetBurn", "PageSelectDVDFolders",
                                     "PageSelectBlueRayFolders"};
    QWidget* sheets[SheetCount];
    for (int i = 0; i < SheetCount; ++i) {
        sheets[i] = new QWidget(PageControl);
        sheets[i]->setObjectName(QLatin1String(names[i]));
        PageControl->addWidget(sheets[i]);
    }
    BuildVideosSheet(sheets[PageSelectVideos]);
    BuildMenuSheet(sheets[TabSheetMenu]);
    BuildEditorSheet(sheets[TabSheetEditor]);
    BuildParamsSheet(sheets[PageSelectDVDParams]);
    BuildBurnSheet(sheets[TabSheetBurn]);
    BuildFoldersSheet(sheets[PageSelectDVDFolders], false);
    BuildFoldersSheet(sheets[PageSelectBlueRayFolders], true);
    FMenuDocument = std::make_unique<TDvdMenuDocument>(*ProjectViewMenu->View());
    EmptyMenuDocument(*ProjectViewMenu->View());

    {
        const int first = FC.LoadFirstDVDQuality();
        QSignalBlocker block(ComboBoxFirstQualitySelect);
        ComboBoxFirstQualitySelect->setCurrentIndex(first >= 0 && first <= AutoQualityIndex ? first : AutoQualityIndex);
    }

    // Template folders: the shipped ones, the user's, and a private folder
    // templates are unpacked into.
    FFoldersBase = {ProgramPath + QStringLiteral("Templates/DVD/")};
    FFoldersAdvance = {WithSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) +
                           kTemplatesTail,
                       WithSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)) + kTemplatesTail};
    const QString temp = DefaultTempFolder();
    if (!temp.isEmpty() && !PrivateFolder(temp + QStringLiteral("Velmora")).isEmpty())
        FTemplateTemp = PrivateFolder(
            PlxUtils::UniqueFolderName(temp + QStringLiteral("Velmora/"), QStringLiteral("DVDTemplates")));
    // Handle pictures of the editor, when the program has them.
    TPlxView& view = *ProjectViewMenu->View();
    const auto picture = [&](const char* File, std::initializer_list<int> Styles) {
        const QString f = ProgramPath + QStringLiteral("Data/") + QLatin1String(File);
        if (!QFileInfo::exists(f))
            return;
        for (int s : Styles) {
            view.GetCorner(s)->Style = vcs_Image;
            view.GetCorner(s)->SetImageFileName(f);
        }
    };
    picture("marker4.png", {2, 4, 6, 8, 5});
    picture("marker2.png", {10});
    picture("marker3.png", {1, 3, 7, 9});
    view.GetCorner(0)->Cursor = -21; // a layer's body: the hand
    UpdateTemplatesList();

    {
        QSignalBlocker b1(ComboBoxDVDType), b2(ComboBoxDVDQuality), b3(ComboBoxAspectRatio);
        FUpdatingComponents = true;
        LoadSettings();
        FUpdatingComponents = false;
    }
    PageControl->setCurrentIndex(PageSelectVideos);

    FC.VideoPage = this;
    FC.Preparation.StartVideoPreparation = [this] { FCreater->StartPrepareFiles(); };
    FC.Preparation.VideoTSFolder = [this] { return FDockMode == 6 ? QString() : FFinishVideoTSPath; };
    FC.Preparation.AudioTSFolder = [this] { return FDockMode == 7 ? FFinishAudioTSPath : QString(); };
    UpdateComponents();
}

TFormSelectVideos::~TFormSelectVideos()
{
    if (DVDBuilder && DVDBuilder->Building())
        DVDBuilder->StopDVDBuild();
    if (FC.VideoPage == this) {
        FC.VideoPage = nullptr;
        FC.Preparation.StartVideoPreparation = nullptr;
        FC.Preparation.VideoTSFolder = nullptr;
        FC.Preparation.AudioTSFolder = nullptr;
    }
    try {
        SaveSettings();
    } catch (...) {
    }
    FC.CompilationTree.reset();
    // Only what this page's builds made goes: the wizard names folders under
    // the temporary folder that may hold the user's own files.
    for (const QString& f : FFilesOnDEL + FBuildFolders) {
        const QString clean = QDir::cleanPath(f);
        if (!FBuildFolders.contains(clean))
            continue;
        QFileInfo info(clean);
        if (info.isSymLink() || !info.isDir())
            continue;
        PlxUtils::DeleteFolder(clean, true, false, true);
    }
    if (!FTemplateTemp.isEmpty())
        PlxUtils::DeleteFolder(FTemplateTemp, true, false, true);
}

// ---- Building the sheets -----------------------------------------------------------------

void TFormSelectVideos::BuildVideosSheet(QWidget* Sheet)
{
    auto* grid = new QGridLayout(Sheet);
    BrowserVideos_ = new QListWidget(Sheet);
    BrowserVideos_->setObjectName(QStringLiteral("BrowserVideos"));
    BrowserVideos_->setViewMode(QListView::IconMode);
    BrowserVideos_->setIconSize(QSize(140, 79));
    BrowserVideos_->setGridSize(QSize(156, 110));
    BrowserVideos_->setResizeMode(QListView::Adjust);
    BrowserVideos_->setMovement(QListView::Static);
    BrowserVideos_->setTextElideMode(Qt::ElideLeft);
    BrowserVideos_->setWordWrap(false);
    BrowserVideos_->setStyleSheet(QStringLiteral("QListWidget { background: white; }"));
    BrowserVideos_->setContextMenuPolicy(Qt::ActionsContextMenu);
    LabelEmptyVideos =
        new QLabel(QStringLiteral("Для добавления файлов\nкликните двойным щелчком мыши..."), BrowserVideos_);
    LabelEmptyVideos->setObjectName(QStringLiteral("LabelEmptyVideos"));
    LabelEmptyVideos->setAlignment(Qt::AlignCenter);
    LabelEmptyVideos->setStyleSheet(QStringLiteral("color: #808080; background: transparent;"));
    LabelEmptyVideos->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* inner = new QVBoxLayout(BrowserVideos_->viewport());
    inner->addWidget(LabelEmptyVideos);
    const auto add = [this] { AddVideosClick(); };
    connect(BrowserVideos_, &QListWidget::itemDoubleClicked, this, add);
    BrowserVideos_->viewport()->installEventFilter(this);
    auto* itemAdd = new QAction(QStringLiteral("Добавить файлы"), BrowserVideos_);
    itemAdd->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    auto* itemDel = new QAction(QStringLiteral("Удалить"), BrowserVideos_);
    itemDel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    auto* itemClear = new QAction(QStringLiteral("Очистить"), BrowserVideos_);
    itemClear->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    for (QAction* a : {itemAdd, itemDel, itemClear}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        BrowserVideos_->addAction(a);
    }
    connect(itemAdd, &QAction::triggered, this, add);
    connect(itemDel, &QAction::triggered, this, [this] { DeleteSelectedVideo(); });
    connect(itemClear, &QAction::triggered, this, [this] { ClearVideos(); });
    connect(BrowserVideos_, &QListWidget::itemSelectionChanged, this, [this] { UpdateComponents(); });

    ButtonAddVideos = Button(Sheet, "ButtonAddVideos", QStringLiteral("Добавить файлы"));
    ButtonDelVideos = Button(Sheet, "ButtonDelVideos", QStringLiteral("Удалить"));
    ButtonClearVideos = Button(Sheet, "ButtonClearVideos", QStringLiteral("Очистить"));
    ButtonSaveProject = Button(Sheet, "ButtonSaveProject", QStringLiteral("Сохранить проект"));
    ButtonOpenProject = Button(Sheet, "ButtonOpenProject", QStringLiteral("Открыть проект"));
    connect(ButtonAddVideos, &QPushButton::clicked, this, add);
    connect(ButtonDelVideos, &QPushButton::clicked, this, [this] { DeleteSelectedVideo(); });
    connect(ButtonClearVideos, &QPushButton::clicked, this, [this] { ClearVideos(); });
    connect(ButtonSaveProject, &QPushButton::clicked, this, [this] { SaveProjectClick(); });
    connect(ButtonOpenProject, &QPushButton::clicked, this, [this] {
        int type = FDockMode;
        FC.OpenProjectWithDialog(type);
    });
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {ButtonAddVideos, ButtonDelVideos, ButtonClearVideos, ButtonSaveProject, ButtonOpenProject})
        buttons->addWidget(b);
    buttons->addStretch();
    grid->addWidget(BrowserVideos_, 0, 0);
    grid->addLayout(buttons, 0, 1);

    QStringList qualities;
    for (const char* q : QualityTexts)
        qualities << QString::fromUtf8(q);
    ComboBoxFirstQualitySelect =
        Combo(Sheet, "ComboBoxFirstQualitySelect",
              qualities + QStringList{QStringLiteral("Автоматически рассчитываемое качество")});
    ComboBoxDiscType1 = Combo(Sheet, "ComboBoxDiscType1", {QStringLiteral("DVD5"), QStringLiteral("DVD9")});
    DiscBarVideo1 = new TDiskProgressView(Sheet);
    DiscBarVideo1->setObjectName(QStringLiteral("DiscBarVideo1"));
    DiscBarVideo1->setFixedHeight(64);
    LabelCurrSize1 = new QLabel(Sheet);
    LabelCurrSize1->setObjectName(QStringLiteral("LabelCurrSize1"));
    LabelFreeSize = new QLabel(Sheet);
    LabelFreeSize->setObjectName(QStringLiteral("LabelFreeSize"));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Качество:"), Sheet));
    row->addWidget(ComboBoxFirstQualitySelect, 1);
    row->addWidget(ComboBoxDiscType1);
    grid->addLayout(row, 1, 0, 1, 2);
    grid->addWidget(DiscBarVideo1, 2, 0, 1, 2);
    auto* labels = new QHBoxLayout;
    // Both halves of the row: a longer text never waits for a new layout.
    LabelFreeSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labels->addWidget(LabelCurrSize1, 1);
    labels->addWidget(LabelFreeSize, 1);
    grid->addLayout(labels, 3, 0, 1, 2);
    connect(ComboBoxFirstQualitySelect, &QComboBox::currentIndexChanged, this, [this] { FirstQualityChanged(); });
    connect(ComboBoxDiscType1, &QComboBox::currentIndexChanged, this, [this] { DiscTypeChanged(ComboBoxDiscType1); });
}

void TFormSelectVideos::AddVideosClick()
{
    if (FC.Dialogs)
        FC.Dialogs->ShowAddFolderFiles();
    RefreshDiscBar();
}

bool TFormSelectVideos::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == BrowserVideos_->viewport() && Event->type() == QEvent::MouseButtonDblClick &&
        !BrowserVideos_->itemAt(static_cast<QMouseEvent*>(Event)->position().toPoint())) {
        AddVideosClick();
        return true;
    }
    return TWizardPage::eventFilter(Watched, Event);
}

void TFormSelectVideos::BuildMenuSheet(QWidget* Sheet)
{
    auto* box = new QVBoxLayout(Sheet);
    ViewerMenu = new QListWidget(Sheet);
    ViewerMenu->setObjectName(QStringLiteral("ViewerMenu"));
    ViewerMenu->setViewMode(QListView::IconMode);
    ViewerMenu->setIconSize(QSize(180, 120));
    ViewerMenu->setGridSize(QSize(196, 136));
    ViewerMenu->setResizeMode(QListView::Adjust);
    ViewerMenu->setMovement(QListView::Static);
    box->addWidget(ViewerMenu);
    connect(ViewerMenu, &QListWidget::currentRowChanged, this, [this](int Row) {
        if (Row >= 0)
            MenuLastSelectedIdx = Row;
    });
    connect(ViewerMenu, &QListWidget::itemDoubleClicked, this, [this] { Wizard().ButtonNextClick(nullptr); });
}

void TFormSelectVideos::BuildEditorSheet(QWidget* Sheet)
{
    auto* grid = new QGridLayout(Sheet);
    TabControlPages = new QTabBar(Sheet);
    TabControlPages->setObjectName(QStringLiteral("TabControlPages"));
    TabControlPages->setExpanding(false);
    ProjectViewMenu = new TPlxProjectView(Sheet);
    ProjectViewMenu->setObjectName(QStringLiteral("ProjectViewMenu"));
    ProjectViewMenu->SetViewMode(vm_Fit);
    ProjectViewMenu->setMinimumSize(360, 220);
    QPalette pal = ProjectViewMenu->palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    ProjectViewMenu->setPalette(pal);
    ProjectViewMenu->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(TabControlPages);
    left->addWidget(ProjectViewMenu, 1);
    grid->addLayout(left, 0, 0);
    connect(TabControlPages, &QTabBar::currentChanged, this, [this](int Index) { SelectMenuPage(Index); });
    ProjectViewMenu->OnChangeActiveLayer() = [this](TPlxObject*) {
        if (!FDeletingLayer)
            RefreshEditor();
    };
    ProjectViewMenu->OnMouseUp = [this](TMouseButton, TShiftState, int, int) {
        if (ProjectViewMenu->GetActiveLayerCount() == 0)
            RefreshEditor();
    };

    PageControlEditor = new QTabWidget(Sheet);
    PageControlEditor->setObjectName(QStringLiteral("PageControlEditor"));
    PageControlEditor->setFixedWidth(250);
    // Background.
    auto* bg = new QWidget;
    auto* bgBox = new QVBoxLayout(bg);
    bgBox->addWidget(new QLabel(QStringLiteral("Музыка для меню:"), bg));
    EditMusicFile = new QLineEdit(bg);
    EditMusicFile->setObjectName(QStringLiteral("EditMusicFile"));
    EditMusicFile->setReadOnly(true);
    auto* music = Button(bg, "ButtonMusic", QStringLiteral("Выбрать"));
    bgBox->addWidget(EditMusicFile);
    bgBox->addWidget(music);
    bgBox->addWidget(new QLabel(QStringLiteral("Длительность меню:"), bg));
    ComboBoxDuration = Combo(bg, "ComboBoxDuration",
                             {QStringLiteral("10 сек."), QStringLiteral("30 сек."), QStringLiteral("40 сек."),
                              QStringLiteral("1 минута"), QStringLiteral("2 минуты"), QStringLiteral("4 минуты")});
    bgBox->addWidget(ComboBoxDuration);
    bgBox->addStretch();
    connect(music, &QPushButton::clicked, this, [this] {
        const QString file = Prompt().ChooseOpenFile(
            QString(), QString(),
            QStringLiteral("Музыкальные файлы (*.mp3, *.mp2, *.wav, *.ogg, *.flac, *.aac, *.wma, *.ac3, *.m4r, "
                           "*.m4a) (*.mp3 *.mp2 *.wav *.ogg *.flac *.aac *.wma *.ac3 *.m4r *.m4a)"));
        if (file.isEmpty())
            return;
        EditMusicFile->setText(file);
        SettingsPanelToBkgnd();
    });
    connect(ComboBoxDuration, &QComboBox::currentIndexChanged, this, [this] { SettingsPanelToBkgnd(); });
    // Text.
    auto* text = new QWidget;
    auto* textBox = new QVBoxLayout(text);
    textBox->addWidget(new QLabel(QStringLiteral("Текст:"), text));
    MemoText = new QPlainTextEdit(text);
    MemoText->setObjectName(QStringLiteral("MemoText"));
    MemoText->setMaximumHeight(90);
    textBox->addWidget(MemoText);
    ButtonAddText = Button(text, "ButtonAddText", QStringLiteral("Добавить текст"));
    ButtonDeleteText = Button(text, "ButtonDeleteText", QStringLiteral("Удалить"));
    textBox->addWidget(ButtonAddText);
    textBox->addWidget(ButtonDeleteText);
    textBox->addStretch();
    connect(MemoText, &QPlainTextEdit::textChanged, this, [this] { SettingsPanelToText(); });
    connect(ButtonAddText, &QPushButton::clicked, this, [this] { AddText(); });
    connect(ButtonDeleteText, &QPushButton::clicked, this, [this] { DeleteSelectedLayers(); });
    // Picture.
    auto* image = new QWidget;
    auto* imageBox = new QVBoxLayout(image);
    ButtonAddImage = Button(image, "ButtonAddImage", QStringLiteral("Добавить рисунок"));
    ButtonDeleteImage = Button(image, "ButtonDeleteImage", QStringLiteral("Удалить"));
    imageBox->addWidget(ButtonAddImage);
    imageBox->addWidget(ButtonDeleteImage);
    imageBox->addStretch();
    connect(ButtonAddImage, &QPushButton::clicked, this, [this] {
        AddImages(Prompt().ChooseOpenFiles(
            QString(), QString(),
            QStringLiteral("Все изображения и фото (*.jpg *.jpeg *.tif *.gif *.bmp *.ico *.png *.tga *.psd)")));
    });
    connect(ButtonDeleteImage, &QPushButton::clicked, this, [this] { DeleteSelectedLayers(); });
    PageControlEditor->addTab(bg, QStringLiteral("Фон"));
    PageControlEditor->addTab(text, QStringLiteral("Текст"));
    PageControlEditor->addTab(image, QStringLiteral("Рисунок"));
    grid->addWidget(PageControlEditor, 0, 1);
    grid->setColumnStretch(0, 1);

    MenuProjectView = new QMenu(this);
    MenuProjectView->setObjectName(QStringLiteral("MenuProjectView"));
    const auto item = [&](const QString& Caption, QKeySequence Keys, auto Slot) {
        QAction* a = MenuProjectView->addAction(Caption);
        a->setShortcut(Keys);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ProjectViewMenu->addAction(a);
        connect(a, &QAction::triggered, this, Slot);
        return a;
    };
    item(QStringLiteral("Вырезать"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] { CutLayers(); });
    item(QStringLiteral("Копировать"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { CopyLayers(); });
    item(QStringLiteral("Вставить"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] { PasteLayers(); });
    item(QStringLiteral("Удалить"), QKeySequence(Qt::Key_Delete), [this] { DeleteSelectedLayers(); });
    MenuProjectView->addSeparator();
    item(QStringLiteral("Добавить текст"), QKeySequence(Qt::CTRL | Qt::Key_T), [this] { AddText(); });
    item(QStringLiteral("Добавить рисунок"), QKeySequence(Qt::CTRL | Qt::Key_I), [this] {
        AddImages(Prompt().ChooseOpenFiles(QString(), QString(),
                                           QStringLiteral("Все изображения и фото (*.jpg *.png *.bmp)")));
    });
    MenuProjectView->addSeparator();
    QAction* grid2 = item(QStringLiteral("Привязка элементов"), QKeySequence(), [this] { ToggleGrid(); });
    grid2->setObjectName(QStringLiteral("ItemGrid"));
    grid2->setCheckable(true);
    connect(ProjectViewMenu, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        UpdateComponents();
        MenuProjectView->popup(ProjectViewMenu->mapToGlobal(At));
    });
}

void TFormSelectVideos::BuildParamsSheet(QWidget* Sheet)
{
    auto* outer = new QVBoxLayout(Sheet);
    auto* group = new QGroupBox(QStringLiteral("Выбор формата и качества для аудио"), Sheet);
    group->setObjectName(QStringLiteral("PanelQuality"));
    group->setMaximumWidth(560);
    auto* form = new QGridLayout(group);
    ComboBoxDVDType = Combo(group, "ComboBoxDVDType",
                            {QStringLiteral("DVD в стандарте PAL (Россия, Европа)"),
                             QStringLiteral("DVD в стандарте NTSC (США, Канада, Япония)")});
    QStringList qualities;
    for (const char* q : QualityTexts)
        qualities << QString::fromUtf8(q);
    ComboBoxDVDQuality = Combo(group, "ComboBoxDVDQuality", qualities);
    ComboBoxDVDQuality->setCurrentIndex(1);
    ComboBoxAspectRatio = Combo(group, "ComboBoxAspectRatio", {QStringLiteral("16:9"), QStringLiteral("4:3")});
    ComboBoxDiscType2 = Combo(group, "ComboBoxDiscType2", {QStringLiteral("DVD5"), QStringLiteral("DVD9")});
    form->addWidget(new QLabel(QStringLiteral("Тип видео:"), group), 0, 0);
    form->addWidget(ComboBoxDVDType, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("Качество:"), group), 1, 0);
    form->addWidget(ComboBoxDVDQuality, 1, 1);
    form->addWidget(new QLabel(QStringLiteral("Экран:"), group), 2, 0);
    form->addWidget(ComboBoxAspectRatio, 2, 1);
    form->addWidget(new QLabel(QStringLiteral("Диск:"), group), 3, 0);
    form->addWidget(ComboBoxDiscType2, 3, 1);
    DiscBarVideo2 = new TDiskProgressView(group);
    DiscBarVideo2->setObjectName(QStringLiteral("DiscBarVideo2"));
    DiscBarVideo2->setFixedHeight(64);
    form->addWidget(DiscBarVideo2, 4, 0, 1, 2);
    LabelCurrSize2 = new QLabel(group);
    LabelCurrSize2->setObjectName(QStringLiteral("LabelCurrSize2"));
    form->addWidget(LabelCurrSize2, 5, 0, 1, 2);
    auto* folder = new QGroupBox(QStringLiteral("Папка для временных файлов DVD"), Sheet);
    folder->setMaximumWidth(560);
    auto* row = new QHBoxLayout(folder);
    EditTempFolder = new QLineEdit(folder);
    EditTempFolder->setObjectName(QStringLiteral("EditTempFolder"));
    EditTempFolder->setReadOnly(true);
    ButtonBrowserTempFolder = Button(folder, "ButtonBrowserTempFolder", QStringLiteral("Обзор"));
    row->addWidget(EditTempFolder, 1);
    row->addWidget(ButtonBrowserTempFolder);
    outer->addStretch();
    outer->addWidget(group, 0, Qt::AlignHCenter);
    outer->addWidget(folder, 0, Qt::AlignHCenter);
    outer->addStretch();
    group->setMinimumWidth(520);
    folder->setMinimumWidth(520);
    const auto refresh = [this] {
        if (FUpdatingComponents)
            return;
        UpdateComponents();
    };
    connect(ComboBoxDVDType, &QComboBox::currentIndexChanged, this, refresh);
    connect(ComboBoxDVDQuality, &QComboBox::currentIndexChanged, this, refresh);
    connect(ComboBoxAspectRatio, &QComboBox::currentIndexChanged, this, refresh);
    connect(ComboBoxDiscType2, &QComboBox::currentIndexChanged, this, [this] { DiscTypeChanged(ComboBoxDiscType2); });
    connect(ButtonBrowserTempFolder, &QPushButton::clicked, this,
            [this] { BrowseFolder(EditTempFolder, QStringLiteral("Выберите папку для временных файлов DVD:")); });
}

void TFormSelectVideos::BuildBurnSheet(QWidget* Sheet)
{
    auto* form = new QGridLayout(Sheet);
    GaugeTempFiles = new QProgressBar(Sheet);
    GaugeTempFiles->setObjectName(QStringLiteral("GaugeTempFiles"));
    GaugePrepare = new QProgressBar(Sheet);
    GaugePrepare->setObjectName(QStringLiteral("GaugePrepare"));
    Image32 = new QLabel(Sheet);
    Image32->setObjectName(QStringLiteral("Image32"));
    Image32->setMinimumSize(320, 180);
    Image32->setAlignment(Qt::AlignCenter);
    form->addWidget(new QLabel(QStringLiteral("Создание временных файлов:"), Sheet), 0, 0);
    form->addWidget(GaugeTempFiles, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("Подготовка файлов:"), Sheet), 1, 0);
    form->addWidget(GaugePrepare, 1, 1);
    form->addWidget(Image32, 2, 0, 1, 2);
}

void TFormSelectVideos::BuildFoldersSheet(QWidget* Sheet, bool BluRay)
{
    auto* outer = new QVBoxLayout(Sheet);
    auto* panel = new QWidget(Sheet);
    panel->setObjectName(BluRay ? QStringLiteral("PanelBDMV") : QStringLiteral("PanelVideoTS"));
    panel->setMinimumWidth(520);
    panel->setMaximumWidth(560);
    auto* grid = new QGridLayout(panel);
    const auto row = [&](int Row, const QString& Caption, const char* Name, const QString& Prompt) {
        grid->addWidget(new QLabel(Caption, panel), Row * 2, 0, 1, 2);
        auto* edit = new QLineEdit(panel);
        edit->setObjectName(QLatin1String(Name));
        edit->setReadOnly(true);
        edit->setPlaceholderText(QStringLiteral("[Не выбрано]"));
        auto* browse = new QPushButton(QStringLiteral("Обзор..."), panel);
        browse->setObjectName(QLatin1String(Name) + QStringLiteral("Browse"));
        grid->addWidget(edit, Row * 2 + 1, 0);
        grid->addWidget(browse, Row * 2 + 1, 1);
        connect(browse, &QPushButton::clicked, this, [this, edit, Prompt] { BrowseFolder(edit, Prompt); });
        return edit;
    };
    QLabel* hint;
    if (BluRay) {
        EditBDMV = row(0, QStringLiteral("Выберите папку BDMV:"), "EditBDMV",
                       QStringLiteral("Выберите папку Blu-ray - BDMV:"));
        hint = new QLabel(QStringLiteral("В данном режиме вы можете записать имеющийся Blu-ray-фильм на диск.\n"
                                         "Для этого выберите папку BDMV."),
                          panel);
        grid->addWidget(hint, 2, 0, 1, 2);
    } else {
        EditVideoTS = row(0, QStringLiteral("Выберите папку VIDEO_TS:"), "EditVideoTS",
                          QStringLiteral("Выберите папку DVD - VIDEO_TS:"));
        EditAudioTS = row(1, QStringLiteral("Выберите папку AUDIO_TS:"), "EditAudioTS",
                          QStringLiteral("Выберите папку DVD - AUDIO_TS:"));
        hint = new QLabel(QStringLiteral("В данном режиме вы можете записать имеющийся DVD-фильм на диск.\n"
                                         "Для этого выберите папки AUDIO_TS и VIDEO_TS."),
                          panel);
        grid->addWidget(hint, 4, 0, 1, 2);
    }
    hint->setStyleSheet(QStringLiteral("color: #606060"));
    outer->addStretch();
    outer->addWidget(panel, 0, Qt::AlignHCenter);
    outer->addStretch();
}

// ---- Wizard protocol ---------------------------------------------------------------------

void TFormSelectVideos::SetDockMode(int Mode)
{
    FDockMode = Mode;
    SetSheet(Mode == 7 ? PageSelectDVDFolders : Mode == 8 ? PageSelectBlueRayFolders : PageSelectVideos);
    DVDCreatorProjEdited = false;
    SetStartParametrs();
    FC.CreateTreeManager();
    FC.SetElementAddMode(eamVideo);
}

void TFormSelectVideos::SetStartParametrs()
{
    FC.SetProjectType(FDockMode);
    TPageControls controls;
    controls.OpenProjectDialog = controls.SaveProjectDialog = true;
    controls.UsedSizeLabel = controls.FreeSizeLabel = true;
    FC.Publish(nullptr, nullptr, controls);
    FC.DiscFillBar = &DiscBarVideo1->Bar();
    FC.VideoPage = this;
}

int TFormSelectVideos::InnerIndex() const
{
    return PageControl->currentIndex();
}

void TFormSelectVideos::SetInnerIndex(int Index)
{
    const int from = InnerIndex();
    if (Index == TabSheetMenu && from == TabSheetEditor)
        UpdateTemplatesList();
    SetSheet(Index);
    if (Index != PageSelectVideos)
        UpdateComponents();
}

void TFormSelectVideos::SetSheet(int Index)
{
    if (Index < 0 || Index >= SheetCount)
        return;
    PageControl->setCurrentIndex(Index);
    emit InnerChanged();
}

int TFormSelectVideos::GetCurrentStep() const
{
    const int i = InnerIndex();
    return i >= 0 && i <= TabSheetBurn ? i + 1 : 1;
}

void TFormSelectVideos::Message(const QString& Text)
{
    Prompt().MessageBox(Text, sProductName, MB_OK | MB_ICONINFORMATION);
}

bool TFormSelectVideos::NextPage()
{
    bool result = true;
    switch (InnerIndex()) {
    case PageSelectVideos:
        if (EncodeManager->CountTasks() == 0)
            Message(QStringLiteral("Для продолжения нужно добавить хотя бы одно видео."));
        else {
            // Templates saved since the page was made are offered too.
            UpdateTemplatesList();
            SetSheet(TabSheetMenu);
        }
        break;
    case TabSheetMenu: {
        const int row = ViewerMenu->currentRow();
        if (row == 0) {
            TemplateName.clear();
            SetSheet(PageSelectDVDParams);
            break;
        }
        if (row < 0)
            break;
        const QString preview = ViewerMenu->item(row)->data(Qt::UserRole).toString();
        if (!QFileInfo::exists(preview))
            break;
        const QString file = QFileInfo(preview).path() + QLatin1Char('/') + QFileInfo(preview).completeBaseName() +
                             QStringLiteral(".plxt");
        // The same template again keeps the user's edits, unless the videos
        // changed since: then its buttons are bound afresh.
        const bool jobsChanged = property("boundJobs").toStringList() != BrowserVideos();
        if (file != MenuLoadedFileName || jobsChanged) {
            const QString error = LoadTemplate(file);
            MenuLoadedFileName = file;
            if (!error.isEmpty()) {
                Message(QStringLiteral("Не удалось загрузить выбранный шаблон.") + QStringLiteral("\r\n(") + error +
                        QLatin1Char(')'));
                break;
            }
        }
        SetSheet(TabSheetEditor);
        ProjectViewMenu->setFocus();
        break;
    }
    case TabSheetEditor:
        SetSheet(PageSelectDVDParams);
        break;
    case PageSelectDVDParams:
        if (FDockMode == 6 && DiscBarVideo1->Bar().Progress() > DiscBarVideo1->Bar().DiskMax())
            Message(DiscFullMessage(ComboBoxFirstQualitySelect->currentIndex() == AutoQualityIndex));
        else
            result = false;
        break;
    case PageSelectDVDFolders: {
        const QString error = CheckVideoTSFolder(EditVideoTS->text());
        if (error.isEmpty()) {
            FFinishVideoTSPath = EditVideoTS->text();
            FFinishAudioTSPath = EditAudioTS->text();
            result = false;
        } else {
            Message(error);
        }
        break;
    }
    case PageSelectBlueRayFolders: {
        const QString error = CheckBDMVFolder(EditBDMV->text());
        if (error.isEmpty()) {
            FFinishVideoTSPath = EditBDMV->text();
            result = false;
        } else {
            Message(error);
        }
        break;
    }
    default:
        result = false;
        break;
    }
    UpdateComponents();
    return result;
}

bool TFormSelectVideos::BackPage()
{
    bool result = false;
    switch (InnerIndex()) {
    case PageSelectVideos:
        return FC.AskSaveProjectOnBack(true, DVDCreatorProjEdited);
    case TabSheetMenu:
        SetSheet(PageSelectVideos);
        result = true;
        break;
    case TabSheetEditor:
        UpdateTemplatesList();
        SetSheet(TabSheetMenu);
        result = true;
        break;
    case PageSelectDVDParams:
        if (!TemplateName.isEmpty()) {
            SetSheet(TabSheetEditor);
        } else {
            UpdateTemplatesList();
            SetSheet(TabSheetMenu);
        }
        result = true;
        break;
    case TabSheetBurn:
    case PageSelectDVDFolders:
        if (FDockMode == 6) {
            SetSheet(InnerIndex() - 1);
            result = true;
        }
        break;
    default:
        break;
    }
    UpdateComponents();
    return result;
}

int TFormSelectVideos::BackPage_Int()
{
    return FC.AskSaveProjectOnBackInt(true, DVDCreatorProjEdited);
}

void TFormSelectVideos::StopEncoding()
{
    if (DVDBuilder->Building())
        FCreater->StopPrepareFiles();
}

QString TFormSelectVideos::TempFolder() const
{
    return WithSlash(EditTempFolder->text());
}

void TFormSelectVideos::FilesOnDEL(const QStringList& Folders)
{
    for (const QString& f : Folders)
        if (!FFilesOnDEL.contains(QDir::cleanPath(f)))
            FFilesOnDEL.append(QDir::cleanPath(f));
}

// ---- Videos --------------------------------------------------------------------------------

QStringList TFormSelectVideos::BrowserVideos() const
{
    QStringList out;
    for (int i = 0; i < EncodeManager->CountTasks(); ++i)
        out << EncodeManager->GetTask(i)->InputFileName;
    return out;
}

void TFormSelectVideos::ClearBrowserVideos()
{
    BrowserVideos_->clear();
}

void TFormSelectVideos::ClearEncodeTasks()
{
    EncodeManager->ClearTasks();
}

QString TFormSelectVideos::AddVideos(const QString& VideoFN, bool DontCareFileExist)
{
    if (EncodeManager->CountTasks() >= 99) {
        // A DVD holds 99 titles; a project load reaches here without the add dialog.
        Message(QStringLiteral("На диск DVD нельзя добавить более 99 глав с видео."));
        return VideoFN + QStringLiteral("\r\n");
    }
    std::unique_ptr<TTask> task = CreateVideoTask(VideoFN, *FDecoder, DontCareFileExist);
    if (!task)
        return VideoFN + QStringLiteral("\r\n");
    task->LinkObject = FNextVideoId++;
    QIcon icon;
    if (task->PreviewBitmap && !task->PreviewBitmap->Empty())
        icon = QIcon(QPixmap::fromImage(
            ToImage(*task->PreviewBitmap).scaled(140, 79, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    auto* item =
        new QListWidgetItem(icon, VideoCaption(VideoFN, false) + QLatin1Char('.') + QFileInfo(VideoFN).suffix());
    item->setData(Qt::UserRole, VideoFN);
    item->setToolTip(VideoFN);
    BrowserVideos_->addItem(item);
    EncodeManager->AddTask(std::move(task));
    DVDCreatorProjEdited = true;
    return {};
}

void TFormSelectVideos::ResetQualityToFirst()
{
    const int first = ComboBoxFirstQualitySelect->currentIndex();
    QSignalBlocker block(ComboBoxDVDQuality);
    ComboBoxDVDQuality->setCurrentIndex(first != AutoQualityIndex ? first : 0);
}

void TFormSelectVideos::DeleteSelectedVideo()
{
    ResetQualityToFirst();
    const int row = BrowserVideos_->currentRow();
    if (row < 0 || row >= EncodeManager->CountTasks())
        return;
    EncodeManager->DelTask(row);
    delete BrowserVideos_->takeItem(row);
    UpdateComponents();
    DVDCreatorProjEdited = true;
}

void TFormSelectVideos::ClearVideos()
{
    ResetQualityToFirst();
    if (EncodeManager->CountTasks() == 0)
        return;
    if (Prompt().MessageBox(QStringLiteral("Очистить список добавленных видео?"), sProductName,
                            MB_YESNO | MB_ICONQUESTION) != ModalResult::mrYes)
        return;
    BrowserVideos_->clear();
    EncodeManager->ClearTasks();
    UpdateComponents();
    DVDCreatorProjEdited = true;
}

void TFormSelectVideos::SaveProjectClick()
{
    FC.CompilationTree.reset();
    FC.CreateTreeManager();
    FC.SetElementAddMode(eamVideo);
    try {
        FC.RebuildVideoProjectTree();
        int type = 6;
        if (FC.SaveProjectWithDialog(type))
            DVDCreatorProjEdited = false;
    } catch (...) {
        FC.CompilationTree.reset();
        FC.CreateTreeManager();
        throw;
    }
    FC.CompilationTree.reset();
    FC.CreateTreeManager();
    FC.SetElementAddMode(eamVideo);
}

void TFormSelectVideos::FirstQualityChanged()
{
    const int first = ComboBoxFirstQualitySelect->currentIndex();
    {
        QSignalBlocker block(ComboBoxDVDQuality);
        ComboBoxDVDQuality->setCurrentIndex(first == AutoQualityIndex ? 0 : first);
    }
    FC.SaveFirstDVDQuality(first);
    UpdateComponents();
}

void TFormSelectVideos::DiscTypeChanged(QComboBox* Changed)
{
    QComboBox* other = Changed == ComboBoxDiscType1 ? ComboBoxDiscType2 : ComboBoxDiscType1;
    {
        QSignalBlocker block(other);
        other->setCurrentIndex(Changed->currentIndex());
    }
    UpdateComponents();
}

void TFormSelectVideos::BrowseFolder(QLineEdit* Edit, const QString& Caption)
{
    const QString folder = Prompt().ChooseFolder(Caption);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    Edit->setText(WithSlash(folder));
}

void TFormSelectVideos::RefreshDiscBar()
{
    DiscBarVideo1->update();
    DiscBarVideo2->update();
}

TDvdChoices TFormSelectVideos::Choices() const
{
    return {ComboBoxDVDType->currentIndex(), ComboBoxDVDQuality->currentIndex(), ComboBoxAspectRatio->currentIndex()};
}

void TFormSelectVideos::UpdateComponents()
{
    const bool was = FUpdatingComponents;
    FUpdatingComponents = true;
    try {
        const bool any = EncodeManager->CountTasks() > 0;
        ButtonDelVideos->setEnabled(BrowserVideos_->currentRow() >= 0);
        ButtonClearVideos->setEnabled(any);
        ButtonSaveProject->setEnabled(any);
        LabelEmptyVideos->setVisible(!any);
        UpdateDiscEstimate();
        // The editor's controls.
        auto* layer = ProjectViewMenu->GetActiveLayer();
        const bool text = dynamic_cast<TPlxLayerText*>(layer) != nullptr;
        const bool image = dynamic_cast<TPlxLayerImage*>(layer) != nullptr;
        MemoText->setEnabled(text);
        ButtonDeleteText->setEnabled(text);
        ButtonDeleteImage->setEnabled(image);
        for (QAction* a : MenuProjectView->actions()) {
            const QString t = a->text();
            if (t == QStringLiteral("Удалить") || t == QStringLiteral("Вырезать") || t == QStringLiteral("Копировать"))
                a->setEnabled(text || image);
            else if (t == QStringLiteral("Вставить"))
                a->setEnabled(ProjectViewMenu->View()->IsPaste(vcm_ActiveLayer));
        }
        ComboBoxDVDQuality->setEnabled(ComboBoxFirstQualitySelect->currentIndex() != AutoQualityIndex);
    } catch (...) {
        FUpdatingComponents = was;
        RefreshDiscBar();
        throw;
    }
    FUpdatingComponents = was;
    RefreshDiscBar();
}

void TFormSelectVideos::UpdateDiscEstimate()
{
    const int disc = ComboBoxDiscType1->currentIndex();
    const qint64 capacity = DiscCapacity(disc);
    for (TDiskProgressView* bar : {DiscBarVideo1, DiscBarVideo2}) {
        bar->Bar().SetDiskType(disc == 1 ? dtDVD9 : dtDVD4);
        bar->Bar().SetDiskSize(capacity);
    }
    qint64 total = 0;
    for (int i = 0; i < EncodeManager->CountTasks(); ++i)
        total += EncodeManager->GetTask(i)->InputDuration;
    const bool automatic = ComboBoxFirstQualitySelect->currentIndex() == AutoQualityIndex;
    const TDiscEstimate e = EstimateDisc(total, capacity, ComboBoxDVDQuality->currentIndex(), automatic);
    if (e.Quality != ComboBoxDVDQuality->currentIndex()) {
        QSignalBlocker block(ComboBoxDVDQuality);
        ComboBoxDVDQuality->setCurrentIndex(e.Quality);
    }
    DiscBarVideo1->Bar().SetProgress(e.Bytes);
    DiscBarVideo2->Bar().SetProgress(e.Bytes);
    LabelFreeSize->setText(QStringLiteral("Свободного места на диске: ") + FormatSizeText(capacity - e.Bytes));
    LabelCurrSize1->setText(QStringLiteral("Занимаемый объем на диске: ") + FormatSizeText(e.Bytes));
    LabelCurrSize2->setText(
        QStringLiteral("Занимаемый объем на диске: %1 из %2").arg(FormatSizeText(e.Bytes), FormatSizeText(capacity)));
    FC.SaveDiskTypeIndex(disc);
    if (e.Bytes < capacity) {
        SetLabelColour(LabelCurrSize1, kGrey);
        SetLabelColour(LabelCurrSize2, kGrey);
    } else {
        SetLabelColour(LabelCurrSize1, kLightRed);
        SetLabelColour(LabelCurrSize2, kLightRed);
        if (InnerIndex() == PageSelectVideos && !FWarningShown) {
            FWarningShown = true;
            Message(DiscFullMessage(automatic));
        }
    }
    // The free-space label from the bar.
    if (DiscBarVideo1->Bar().Progress() < DiscBarVideo1->Bar().DiskMax()) {
        SetLabelColour(LabelFreeSize, kGrey);
        LabelFreeSize->setText(QStringLiteral("Свободного места на диске: ") +
                               FormatSizeText(DiscBarVideo1->Bar().DiskMax() - DiscBarVideo1->Bar().Progress()));
    } else {
        SetLabelColour(LabelFreeSize, kRed);
        LabelFreeSize->setText(QStringLiteral("Не осталось свободного места на диске"));
    }
}

void TFormSelectVideos::LoadSettings()
{
    TRegistry reg;
    if (OpenAppRegistryKey(&reg)) {
        const auto integer = [&](const QString& Name, QComboBox* Box) {
            try {
                if (reg.ValueExists(Name)) {
                    const int v = reg.ReadInteger(Name);
                    if (v >= 0 && v < Box->count())
                        Box->setCurrentIndex(v);
                }
            } catch (...) {
            }
        };
        integer(kDvdType, ComboBoxDVDType);
        integer(kDvdRatio, ComboBoxAspectRatio);
        integer(kDvdQuality, ComboBoxDVDQuality);
        try {
            if (reg.ValueExists(kDvdTempFolder))
                EditTempFolder->setText(reg.ReadString(kDvdTempFolder));
        } catch (...) {
        }
    }
    if (EditTempFolder->text().isEmpty() || !QFileInfo(EditTempFolder->text()).isDir())
        EditTempFolder->setText(DefaultTempFolder());
}

void TFormSelectVideos::SaveSettings()
{
    TRegistry reg;
    if (!OpenAppRegistryKey(&reg))
        return;
    try {
        reg.WriteInteger(kDvdType, ComboBoxDVDType->currentIndex());
        reg.WriteInteger(kDvdRatio, ComboBoxAspectRatio->currentIndex());
        reg.WriteInteger(kDvdQuality, ComboBoxDVDQuality->currentIndex());
        reg.WriteString(kDvdTempFolder, EditTempFolder->text());
    } catch (...) {
    }
}

// ---- Build ---------------------------------------------------------------------------------

void TFormSelectVideos::SetProgress(double TempFiles, double PrepareFiles)
{
    FProgressTempFiles = TempFiles;
    FProgressPrepareFiles = PrepareFiles;
    GaugeTempFiles->setValue(int(TempFiles));
    GaugePrepare->setValue(int(PrepareFiles));
}

void TFormSelectVideos::ShowReadyPreview()
{
    FPreviewProgress = FReadyPicture;
}

void TFormSelectVideos::ShowPreviewProgress()
{
    Image32->setPixmap(QPixmap::fromImage(FPreviewProgress.scaled(Image32->size(), Qt::KeepAspectRatio)));
    // While the build runs the wizard shows its progress page, not this one.
    Wizard().ShowProgressPicture(FPreviewProgress);
}

std::vector<TMenuVideo> TFormSelectVideos::MenuVideos() const
{
    std::vector<TMenuVideo> out;
    for (int i = 0; i < EncodeManager->CountTasks(); ++i)
        out.push_back({EncodeManager->GetTask(i)->LinkObject, EncodeManager->GetTask(i)});
    return out;
}

bool TFormSelectVideos::StartBurn()
{
    FErrors.clear();
    FFinishVideoTSPath.clear();
    FFinishAudioTSPath.clear();
    SetProgress(0, 0);
    FPreviewProgress = QImage();
    Wizard().ShowProgressPicture(FPreviewProgress);
    DVDBuilder->ClearMenus();
    DVDBuilder->ClearTitles();
    const auto fail = [&](const QString& Text) {
        FErrors = Text;
        FCreater->Raise(FCreater->OnErrors, TVideoCreater::TSender::Page);
        return false;
    };
    try {
        if (!TemplateName.isEmpty()) {
            for (int i = 0; i < FMenuDocument->PageCount(); ++i) {
                std::unique_ptr<ZelDvdBuilder::TDVDMenu> menu = GetMenu(i);
                if (!menu)
                    continue;
                ZelDvdBuilder::TDVDMenu* parent = menu.get();
                DVDBuilder->AddMenu(std::move(menu));
                for (auto& title : GetTitles(i)) {
                    title->ParentMenu = parent;
                    DVDBuilder->AddTitle(std::move(title));
                }
            }
        } else {
            for (auto& title : GetTitles(-1))
                DVDBuilder->AddTitle(std::move(title));
        }
        if (DVDBuilder->CountTitles() == 0)
            return fail(QStringLiteral("Файлы для создания DVD не указаны."));
        const std::unique_ptr<TPreset> preset = GetPreset();
        SetSheet(TabSheetBurn);
        UpdateComponents();
        const QString temp = TempFolder();
        const QStringList before = QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        FErrors = DVDBuilder->StartDVDBuild(temp, preset.get(), false);
        // What the build made under the temporary folder goes with the page.
        for (const QString& f : QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (!before.contains(f))
                FBuildFolders.append(QDir::cleanPath(temp + f));
        if (!FErrors.isEmpty())
            FCreater->Raise(FCreater->OnErrors, TVideoCreater::TSender::Page);
        return true;
    } catch (const Exception& e) {
        return fail(QStringLiteral("Ошибка старта записи DVD") + QStringLiteral(" (") + e.ClassName() +
                    QStringLiteral(": ") + e.Message() + QLatin1Char(')'));
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Ошибка старта записи DVD") + QStringLiteral(" (Exception: ") +
                    QString::fromLocal8Bit(e.what()) + QLatin1Char(')'));
    }
}

void TFormSelectVideos::StopDVDBuild()
{
    DVDBuilder->StopDVDBuild();
}

void TFormSelectVideos::BuildOnProgress()
{
    SetProgress(DVDBuilder->ProgressMenus() * 0.1 + DVDBuilder->ProgressTitles() * 0.9, DVDBuilder->ProgressDVD());
    if (DVDBuilder->ProgressDVD() > 0)
        BuildOnPreview();
    FCreater->Raise(FCreater->OnProgressUpdate, TVideoCreater::TSender::Page);
}

QImage TFormSelectVideos::DisplayFrame(const QImage& Frame) const
{
    // The build's frames are stored as the disc holds them, 720 pixels wide
    // whatever the picture's shape: shown squeezed, a 16:9 menu looks tall.
    if (Frame.isNull())
        return Frame;
    const double aspect = Choices().Aspect == 0 ? 16.0 / 9.0 : 4.0 / 3.0;
    return Frame.scaled(int(std::lround(Frame.height() * aspect)), Frame.height(), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

void TFormSelectVideos::BuildOnPreview()
{
    FPreviewProgress = FProgressTempFiles > 99 ? FReadyPicture : DisplayFrame(ToImage(DVDBuilder->CurrentPreview()));
    FCreater->Raise(FCreater->OnPreviewUpdate, TVideoCreater::TSender::Page);
}

void TFormSelectVideos::BuildOnFinish()
{
    if (!DVDBuilder->Errors().isEmpty()) {
        FErrors = DVDBuilder->Errors();
        FCreater->Raise(FCreater->OnErrors, TVideoCreater::TSender::Page);
        return;
    }
    if (DVDBuilder->Stoped())
        return;
    const QString target = WithSlash(DVDBuilder->FolderTarget());
    if (QFileInfo(target + QStringLiteral("VIDEO_TS")).isDir() &&
        QFileInfo(target + QStringLiteral("AUDIO_TS")).isDir()) {
        if (!FBuildFolders.contains(QDir::cleanPath(target)))
            FBuildFolders.append(QDir::cleanPath(target));
        FFinishVideoTSPath = target + QStringLiteral("VIDEO_TS/");
        FFinishAudioTSPath = target + QStringLiteral("AUDIO_TS/");
        FCreater->Raise(FCreater->OnFinish, TVideoCreater::TSender::Page);
    } else {
        FErrors = QStringLiteral("Не удалось найти папки DVD после их создания.");
        FCreater->Raise(FCreater->OnErrors, TVideoCreater::TSender::Page);
    }
}

// ---- Menu templates and the editor ---------------------------------------------------------

void TFormSelectVideos::UpdateTemplatesList()
{
    QSignalBlocker block(ViewerMenu);
    ViewerMenu->clear();
    auto* none = new QListWidgetItem(QIcon(QPixmap::fromImage(NoMenuPicture())), QString());
    none->setToolTip(QStringLiteral("Без меню"));
    ViewerMenu->addItem(none);
    for (const QString& folder : FFoldersBase + FFoldersAdvance) {
        QDir dir(folder);
        for (const QFileInfo& f :
             dir.entryInfoList({QStringLiteral("*.jpg"), QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
            QImage preview(f.filePath());
            if (preview.isNull())
                continue;
            auto* item = new QListWidgetItem(
                QIcon(QPixmap::fromImage(preview.scaled(180, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation))),
                QString());
            item->setData(Qt::UserRole, f.filePath());
            item->setToolTip(f.completeBaseName());
            ViewerMenu->addItem(item);
        }
    }
    const int pick = MenuLastSelectedIdx >= 0 && MenuLastSelectedIdx < ViewerMenu->count() ? MenuLastSelectedIdx
                     : ViewerMenu->count() > 1                                             ? 1
                                                                                           : 0;
    ViewerMenu->setCurrentRow(pick);
}

QString TFormSelectVideos::LoadTemplate(const QString& FileName)
{
    TPlxView& view = *ProjectViewMenu->View();
    QString result = LoadMenuTemplate(view, FileName, FTemplateTemp);
    if (QFileInfo(FileName).isFile())
        TemplateName = QFileInfo(FileName).completeBaseName();
    if (result.isEmpty()) {
        try {
            BindTemplate(view, MenuVideos(), FTemplateTemp);
            setProperty("boundJobs", BrowserVideos());
        } catch (const std::exception& e) {
            result = QString::fromLocal8Bit(e.what());
        }
    }
    RefreshPageTabs();
    PageControlEditor->setCurrentIndex(0);
    SettingsBkgndToPanel();
    return result;
}

QString TFormSelectVideos::SaveTemplate(const QString& Name)
{
    if (FFoldersAdvance.isEmpty())
        return QStringLiteral("Ошибка упаковки файла");
    return SaveMenuTemplate(*ProjectViewMenu->View(), FFoldersAdvance.first() + Name + QStringLiteral(".plxt"),
                            FTemplateTemp + QStringLiteral("save/"));
}

std::unique_ptr<ZelDvdBuilder::TDVDMenu> TFormSelectVideos::GetMenu(int PageIndex)
{
    TMenuFrame frame;
    frame.Ntsc = ComboBoxDVDType->currentIndex() == 1;
    frame.Aspect43 = ComboBoxAspectRatio->currentIndex() == 1;
    return MenuFromPage(*FMenuDocument, PageIndex, frame, FTemplateTemp);
}

std::vector<std::unique_ptr<ZelDvdBuilder::TDVDTitle>> TFormSelectVideos::GetTitles(int PageIndex)
{
    auto titles = TitlesOfPage(*ProjectViewMenu->View(), PageIndex, MenuVideos());
    for (auto& t : titles)
        t->Builder = DVDBuilder.get();
    return titles;
}

void TFormSelectVideos::RefreshPageTabs()
{
    QSignalBlocker block(TabControlPages);
    while (TabControlPages->count() > 0)
        TabControlPages->removeTab(0);
    for (int i = 0; i < FMenuDocument->PageCount(); ++i)
        TabControlPages->addTab(QStringLiteral("Страница меню %1").arg(i + 1));
    TabControlPages->setCurrentIndex(0);
    SelectMenuPage(0);
}

void TFormSelectVideos::SelectMenuPage(int Index)
{
    if (TPlxPage* page = FMenuDocument->Page(Index))
        ProjectViewMenu->View()->SelectPage(page, false);
    RefreshEditor();
    ProjectViewMenu->update();
}

void TFormSelectVideos::RefreshEditor()
{
    if (!ProjectViewMenu->GetActivePage() || FDeletingLayer)
        return;
    SettingsBkgndToPanel();
    SettingsTextToPanel();
    auto* layer = ProjectViewMenu->GetActiveLayer();
    PageControlEditor->setCurrentIndex(dynamic_cast<TPlxLayerText*>(layer)    ? 1
                                       : dynamic_cast<TPlxLayerImage*>(layer) ? 2
                                                                              : 0);
    ProjectViewMenu->update();
}

void TFormSelectVideos::SettingsBkgndToPanel()
{
    auto* page = dynamic_cast<TPlxPage*>(ProjectViewMenu->GetActivePage());
    if (!page)
        return;
    FUpdatingComponents = true;
    QStringList lines = page->Data().split(QStringLiteral("\r\n"));
    if (page->Data().isEmpty())
        lines = {QStringLiteral("(Нет музыки)")};
    if (lines.size() < 2)
        lines.append(QStringLiteral("1"));
    page->SetData(lines.join(QStringLiteral("\r\n")));
    EditMusicFile->setText(lines[0]);
    bool ok = false;
    const int duration = lines[1].toInt(&ok);
    ComboBoxDuration->setCurrentIndex(ok && duration >= 0 && duration < ComboBoxDuration->count() ? duration : 1);
    FUpdatingComponents = false;
    UpdateComponents();
}

void TFormSelectVideos::SettingsPanelToBkgnd()
{
    if (FUpdatingComponents)
        return;
    auto* page = dynamic_cast<TPlxPage*>(ProjectViewMenu->GetActivePage());
    if (!page)
        return;
    UpdateComponents();
    page->SetData(EditMusicFile->text() + QStringLiteral("\r\n") + QString::number(ComboBoxDuration->currentIndex()) +
                  QStringLiteral("\r\n"));
}

void TFormSelectVideos::SettingsTextToPanel()
{
    FUpdatingComponents = true;
    auto* text = dynamic_cast<TPlxLayerText*>(ProjectViewMenu->GetActiveLayer());
    MemoText->setPlainText(text ? text->Text()->Text() : QString());
    FUpdatingComponents = false;
    UpdateComponents();
}

void TFormSelectVideos::SettingsPanelToText()
{
    if (FUpdatingComponents)
        return;
    auto* text = dynamic_cast<TPlxLayerText*>(ProjectViewMenu->GetActiveLayer());
    if (!text)
        return;
    UpdateComponents();
    text->Bracket(0, [&] { text->Text()->SetText(MemoText->toPlainText()); });
    ProjectViewMenu->update();
}

void TFormSelectVideos::AddText()
{
    auto* page = dynamic_cast<TPlxPage*>(ProjectViewMenu->GetActivePage());
    if (!page)
        return;
    TPlxView& view = *ProjectViewMenu->View();
    TPlxLayerText* layer = nullptr;
    view.Bracket(0, [&] {
        layer = TPlxObject::Create<TPlxLayerText>(page);
        layer->Bracket(0, [&] {
            layer->DefaultLocation(0.3f, 0.3f);
            layer->Text()->SetText(QStringLiteral("Текст надписи"));
        });
        layer->HitAlpha = false;
        view.SelectLayer(layer, false);
    });
    SettingsTextToPanel();
    PageControlEditor->setCurrentIndex(1);
    ProjectViewMenu->update();
}

void TFormSelectVideos::AddImages(const QStringList& Files)
{
    auto* page = dynamic_cast<TPlxPage*>(ProjectViewMenu->GetActivePage());
    if (!page || Files.isEmpty())
        return;
    TPlxView& view = *ProjectViewMenu->View();
    TPlxLayerPicture* last = nullptr;
    view.Bracket(0, [&] {
        for (const QString& f : Files) {
            last = TPlxObject::Create<TPlxLayerPicture>(page);
            last->Bracket(0, [&] {
                last->DefaultLocation(0.3f, 0.3f);
                last->Image()->SetAutoProp(true);
                last->Image()->SetFileName(f);
            });
        }
        last->HitAlpha = false;
        view.SelectLayer(last, false);
    });
    PageControlEditor->setCurrentIndex(2);
    UpdateComponents();
    ProjectViewMenu->update();
}

void TFormSelectVideos::DeleteSelectedLayers()
{
    TPlxView& view = *ProjectViewMenu->View();
    FDeletingLayer = true;
    try {
        view.Bracket(0, [&] {
            while (TPlxObject* layer = view.GetActiveLayer())
                layer->Free();
        });
    } catch (...) {
        FDeletingLayer = false;
        throw;
    }
    FDeletingLayer = false;
    UpdateComponents();
    SettingsTextToPanel();
    ProjectViewMenu->update();
}

void TFormSelectVideos::CutLayers()
{
    if (ProjectViewMenu->GetActiveLayerCount() == 0)
        return;
    FDeletingLayer = true;
    ProjectViewMenu->View()->Cut(vcm_ActiveLayer);
    FDeletingLayer = false;
    UpdateComponents();
    ProjectViewMenu->update();
}

void TFormSelectVideos::CopyLayers()
{
    if (ProjectViewMenu->GetActiveLayerCount() > 0)
        ProjectViewMenu->View()->Copy(vcm_ActiveLayer);
    UpdateComponents();
}

void TFormSelectVideos::PasteLayers()
{
    if (ProjectViewMenu->View()->IsPaste(vcm_ActiveLayer))
        ProjectViewMenu->View()->Paste(10);
    UpdateComponents();
    ProjectViewMenu->update();
}

void TFormSelectVideos::ToggleGrid()
{
    if (FUpdatingComponents)
        return;
    for (int i = 0; i < FMenuDocument->PageCount(); ++i) {
        TPlxGridRect* grid = FMenuDocument->Page(i)->GridRect();
        grid->SetEnable(!grid->Enable());
        grid->SetCenter(true);
        grid->SetSize({32, 32});
        grid->SetMagnet(8);
    }
    ProjectViewMenu->update();
}

void RegisterVideoDvdPage()
{
    RegisterWizardPage({6, 7, 8},
                       [](TFormWizard& Wizard, QWidget* Parent) { return new TFormSelectVideos(Wizard, Parent); });
}
