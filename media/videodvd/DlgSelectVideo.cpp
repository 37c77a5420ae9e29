/*
 * Runs the wizard page that makes a DVD from a list of videos, or hands over an existing DVD or
 * Blu-ray folder. Added videos become tasks in EncodeManager, and list row i must stay task i. A
 * menu template is loaded into the view of ProjectViewMenu and bound to those tasks; the editor
 * panels copy settings between controls and the active page or layer, with FUpdatingComponents set
 * while controls are filled. NextPage and BackPage walk the sheets. StartBurn turns pages and
 * tasks into menus and titles for DVDBuilder, whose callbacks come back here and are passed on
 * through FCreater.
 */
#include "media/videodvd/DlgSelectVideo.h"

#include "av/FFDecoder.h"
#include "compilation/widgets/UDiskProgressView.h"
#include "foundation/AppRegistry.h"
#include "foundation/OtherBuns.h"
#include "foundation/ProgramFolder.h"
#include "foundation/ZelLocalization.h"
#include "graphics/PlxEffect.h"
#include "graphics/PlxLayer.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxProject.h"
#include "graphics/PlxStartup.h"
#include "media/ZelManager.h"
#include "media/videodvd/QxShape.h"
#include "platform/ModalForm.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "shell/DlgWizard.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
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
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

using namespace videodvd;
using namespace MessageBoxFlags;

namespace {

// Names of the stored settings, shared by LoadSettings and SaveSettings. A changed name makes the
// value a user has already saved go unread.
const QString kDvdType = QStringLiteral("DD_TYPE");
const QString kDvdRatio = QStringLiteral("DD_RATIO");
const QString kDvdQuality = QStringLiteral("DD_QUALITY");
const QString kDvdTempFolder = QStringLiteral("DD_TEMP_FOLDER");
// Added to the user's data and documents folders to find their templates. It ends with a slash
// because file names are appended to the result directly.
const QString kTemplatesTail = QStringLiteral("Zel Software/Velmora/Templates/DVD/");

constexpr QRgb kGrey = qRgb(0xAD, 0xAD, 0xAD);     // the colour value 11382189
// qRgb takes red first, while the decimal numbers keep red in the low byte: 8421631 is 0x8080FF,
// which is red FF, green 80, blue 80.
constexpr QRgb kLightRed = qRgb(0xFF, 0x80, 0x80); // 8421631
constexpr QRgb kRed = qRgb(0xFF, 0x42, 0x42);      // 4342527

// Gives a folder path that a file name can be appended to directly. An empty path stays empty:
// with a slash added, "no folder" would turn into the root folder.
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
    // Cleaning also removes a trailing slash, which matters for lstat: with the slash it would
    // follow a link and report the folder behind it, and the link test would not see the link.
    const QString p = QDir::cleanPath(Path);
    struct stat st {};
    if (::lstat(QFile::encodeName(p).constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            return {};
        ::chmod(QFile::encodeName(p).constData(), 0700);
        return WithSlash(p);
    }
    // Nothing is at the path yet, so the folder is made along with missing parents and then closed
    // to others. An empty result means that the folder could not be had, and callers have to test
    // for it.
    if (!QDir().mkpath(p))
        return {};
    ::chmod(QFile::encodeName(p).constData(), 0700);
    return WithSlash(p);
}

QString DefaultTempFolder()
{
    // The plain name is tried first. If it is refused, for example because another user of the
    // machine made it, the user id is added: for id 1000 the folder is "Zel Software-1000". The
    // result is empty if both attempts fail.
    const QString shared = WithSlash(QDir::tempPath()) + QStringLiteral("Zel Software");
    QString f = PrivateFolder(shared);
    if (f.isEmpty())
        f = PrivateFolder(shared + QStringLiteral("-") + QString::number(::getuid()));
    return f;
}

QImage NoMenuPicture()
{
    // Gives the picture for the "no menu" entry. If the file is missing or unreadable, a
    // crossed-out frame with a caption is drawn, so the entry can still be recognised.
    const QString file = ProgramPath + QStringLiteral("Data/nomenu.png");
    QImage picture(file);
    if (!picture.isNull())
        return picture;
    // 180 x 120 is the icon size of ViewerMenu, so the drawn picture needs no scaling there.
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
    // Draws the white tick on a green disc that stands in for the preview once the temporary files
    // are done. It is drawn once, in the constructor, and kept in FReadyPicture.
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
    // copy() gives the picture pixels of its own, so it does not depend on what happens to the
    // bitmap afterwards. An empty bitmap gives a null image, which callers can test for.
    return Bitmap.Empty() ? QImage() : const_cast<TBitmap32&>(Bitmap).AsImage().copy();
}

void SetLabelColour(QLabel* Label, QRgb Colour)
{
    // This replaces the label's whole style sheet, so it suits labels that have no other styling.
    Label->setStyleSheet(QStringLiteral("color: %1").arg(QColor(Colour).name()));
}

QString PictureFilter()
{
    return QStringLiteral("Все изображения и фото (*.jpg *.jpeg *.tif *.tiff *.gif *.pcx *.bmp *.ico *.cur *.png "
                          "*.dcm *.wmf *.emf *.tga *.pxm *.wbmp *.jp2 *.j2k *.dcx *.psd *.webp)");
}

// Three lines laid out as the button's alignment lays out text.
QIcon AlignGlyph(Qt::Alignment Align)
{
    QPixmap glyph(16, 16);
    glyph.fill(Qt::transparent);
    QPainter p(&glyph);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
    const int widths[] = {14, 8, 12, 6};
    for (int i = 0; i < 4; ++i) {
        const int w = widths[i];
        const int x = Align == Qt::AlignLeft ? 1 : Align == Qt::AlignRight ? 15 - w : (16 - w) / 2;
        p.drawLine(x, 2 + i * 4, x + w - 1, 2 + i * 4);
    }
    return QIcon(glyph);
}

// The colour dialog (full) on Colour; true when the user chose one.
bool ChooseColour(QWidget* Owner, QColor& Colour)
{
    // Colour is both the starting choice and the result. It is left alone when the dialog is
    // cancelled, so callers can return without restoring anything. A chosen colour is made opaque.
    QColorDialog dialog(Colour, Owner);
    dialog.setObjectName(QStringLiteral("ColorDialog"));
    dialog.setWindowTitle(QStringLiteral("Цвет"));
    if (ShowModalForm(dialog) != ModalResult::mrOk || !dialog.currentColor().isValid())
        return false;
    Colour = dialog.currentColor();
    Colour.setAlpha(255);
    return true;
}

// The entries go in before the caller can connect a handler, so the selection that the first entry
// causes reaches nobody.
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

// The lower part both layer tabs share: the effects, the proportion lock,
// the action pair and the add and delete buttons, named after the tab's
// kind ("Text" or "Image") and number.
struct TLayerTabTail {
    QLabel* LabelEffects;
    QCheckBox* Shadow;
    QCheckBox* Contour;
    QPushButton* ContourColour;
    QCheckBox* Prop;
    QLabel* LabelActions;
    QComboBox* Actions;
    QSpinBox* Title;
    QPushButton* Add;
    QPushButton* Delete;
};

// Creates the shared controls and adds them at the end of Box. Tab owns them; the returned struct
// merely carries the pointers for the caller to keep. Names come from Kind and N: "Text" and 1
// give CheckBoxTextShadow and ComboBoxActions1. Nothing is connected here, because the two tabs
// write to different layer types and connect their own handlers.
TLayerTabTail BuildLayerTabTail(QWidget* Tab, QVBoxLayout* Box, const QString& Kind, int N, const QString& AddCaption)
{
    TLayerTabTail t;
    const auto check = [&](const QString& Name, const QString& Caption) {
        auto* c = new QCheckBox(Caption, Tab);
        c->setObjectName(Name);
        return c;
    };
    // Returns the bytes by value. The constData() pointers taken from it below stay valid because
    // the temporary lives until the end of the full expression, after Button or Combo has copied
    // the name.
    const auto named = [](const QString& Name) { return Name.toLatin1(); };
    t.LabelEffects = new QLabel(QStringLiteral("Эффекты:"), Tab);
    Box->addWidget(t.LabelEffects);
    t.Shadow = check(QStringLiteral("CheckBox%1Shadow").arg(Kind), QStringLiteral("Показывать тень"));
    t.Contour = check(QStringLiteral("CheckBox%1Conture").arg(Kind), QStringLiteral("Показывать контур"));
    t.ContourColour =
        Button(Tab, named(QStringLiteral("Button%1Conture").arg(Kind)).constData(), QStringLiteral("Цвет"));
    t.Prop = check(QStringLiteral("CheckBox%1Prop").arg(Kind), QStringLiteral("Сохранять пропорции"));
    Box->addWidget(t.Shadow);
    auto* contour = new QHBoxLayout;
    contour->addWidget(t.Contour, 1);
    contour->addWidget(t.ContourColour);
    Box->addLayout(contour);
    Box->addWidget(t.Prop);
    t.LabelActions = new QLabel(QStringLiteral("Действие:"), Tab);
    t.LabelActions->setObjectName(QStringLiteral("LabelActions%1").arg(N));
    t.Actions = Combo(Tab, named(QStringLiteral("ComboBoxActions%1").arg(N)).constData(), ActionNames());
    t.Title = new QSpinBox(Tab);
    t.Title->setObjectName(QStringLiteral("EditTitle%1").arg(N));
    // A DVD holds at most 99 titles, the same limit that AddVideos keeps.
    t.Title->setRange(1, 99);
    auto* actions = new QHBoxLayout;
    actions->addWidget(t.LabelActions);
    actions->addWidget(t.Actions, 1);
    actions->addWidget(t.Title);
    Box->addLayout(actions);
    Box->addStretch();
    t.Add = Button(Tab, named(QStringLiteral("ButtonAdd%1").arg(Kind)).constData(), AddCaption);
    t.Delete = Button(Tab, named(QStringLiteral("ButtonDelete%1").arg(Kind)).constData(), QStringLiteral("Удалить"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(t.Add, 1);
    buttons->addWidget(t.Delete);
    Box->addLayout(buttons);
    return t;
}

} // namespace

// The order here matters. The engine is started before a view is created, the sheets are built
// before the menu document wraps the editor's view, and settings are loaded once the boxes they
// fill exist. The page registers itself with the controller near the end, so the hooks find a
// finished page, and one UpdateComponents call then brings the controls into line.
TFormSelectVideos::TFormSelectVideos(TFormWizard& Wizard, QWidget* Parent)
    : TWizardPage(Wizard, TWizardPageKind::Video, Parent), FC(Wizard.Controller())
{
    setObjectName(QStringLiteral("FormSelectVideos"));
    PlxEngineStartup();
    FC.CompilationTree.reset();
    FDecoder = std::make_unique<TFFDecoder>();
    EncodeManager = std::make_unique<TEncodeManager>();
    DVDBuilder = std::make_unique<ZelDvdBuilder::TDVDBuilder>();
    // The callbacks capture this page, which owns the builder. The destructor stops a running
    // build first, before it starts to take the page apart.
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
    // The position of a name is the sheet's index in the stack. It must agree with the constants
    // PageSelectVideos, TabSheetMenu and so on, which are used both to index `sheets` and to
    // switch PageControl.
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
    // A layer's action comes from its template: the action boxes only carry
    // it through an edit and are never shown.
    for (QWidget* w : std::initializer_list<QWidget*>{LabelActions1, ComboBoxActions1, EditTitle1, LabelActions2,
                                                      ComboBoxActions2, EditTitle2})
        w->hide();

    {
        // A stored value outside the list falls back to automatic quality. The signal is blocked
        // because FirstQualityChanged would save the value again and run UpdateComponents before
        // the settings are loaded.
        const int first = FC.LoadFirstDVDQuality();
        QSignalBlocker block(ComboBoxFirstQualitySelect);
        ComboBoxFirstQualitySelect->setCurrentIndex(first >= 0 && first <= AutoQualityIndex ? first : AutoQualityIndex);
    }

    // Template folders: the shipped ones, the user's, and a private folder
    // templates are unpacked into.
    FFoldersBase = {ProgramPath + QStringLiteral("Templates/DVD/")};
    // The first of these folders is also where SaveTemplate writes, so the order decides where a
    // user's own templates end up.
    FFoldersAdvance = {WithSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) +
                           kTemplatesTail,
                       WithSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)) + kTemplatesTail};
    // A folder with a unique name keeps the unpacked files of two running pages apart. If no
    // private folder can be made, FTemplateTemp stays empty, and the destructor then has nothing
    // to delete.
    const QString temp = DefaultTempFolder();
    if (!temp.isEmpty() && !PrivateFolder(temp + QStringLiteral("Velmora")).isEmpty())
        FTemplateTemp = PrivateFolder(
            PlxUtils::UniqueFolderName(temp + QStringLiteral("Velmora/"), QStringLiteral("DVDTemplates")));
    // Handle pictures of the editor, when the program has them.
    TPlxView& view = *ProjectViewMenu->View();
    // Gives one picture to the listed corners of the view. If the file is missing, those corners
    // keep the look they had.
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
        // The boxes change here without their handlers running: the blockers silence the signals,
        // and the flag makes the handlers return early. The update follows once, at the end of the
        // constructor.
        QSignalBlocker b1(ComboBoxDVDType), b2(ComboBoxDVDQuality), b3(ComboBoxAspectRatio);
        FUpdatingComponents = true;
        LoadSettings();
        FUpdatingComponents = false;
    }
    PageControl->setCurrentIndex(PageSelectVideos);

    FC.VideoPage = this;
    FC.Preparation.StartVideoPreparation = [this] { FCreater->StartPrepareFiles(); };
    // These hooks report folders that the user has picked. Mode 7 gives both. Mode 8 gives the
    // BDMV folder through the first hook and nothing through the second. Mode 6 gives neither,
    // since its folders come from a build.
    FC.Preparation.VideoTSFolder = [this] { return FDockMode == 6 ? QString() : FFinishVideoTSPath; };
    FC.Preparation.AudioTSFolder = [this] { return FDockMode == 7 ? FFinishAudioTSPath : QString(); };
    UpdateComponents();
}

TFormSelectVideos::~TFormSelectVideos()
{
    // Stopped before anything else, while the objects its callbacks use still exist.
    if (DVDBuilder && DVDBuilder->Building())
        DVDBuilder->StopDVDBuild();
    // Another page may have registered itself in the meantime. Its hooks must stay, so they are
    // cleared only while this page is still the registered one.
    if (FC.VideoPage == this) {
        FC.VideoPage = nullptr;
        FC.Preparation.StartVideoPreparation = nullptr;
        FC.Preparation.VideoTSFolder = nullptr;
        FC.Preparation.AudioTSFolder = nullptr;
    }
    // An exception leaving a destructor would end the program, so a failed save is logged and the
    // clean-up goes on.
    try {
        SaveSettings();
    } catch (...) {
        // Nothing can be reported from a destructor.
        LogSwallowed("TFormSelectVideos.Destroy");
    }
    FC.CompilationTree.reset();
    // Only what this page's builds made goes: the wizard names folders under
    // the temporary folder that may hold the user's own files.
    for (const QString& f : FFilesOnDEL + FBuildFolders) {
        // Both lists hold cleaned paths, so plain comparison works. A folder that FilesOnDEL named
        // but no build recorded is left alone. One that is in both lists comes up twice, and the
        // second time isDir() is false because it is gone.
        const QString clean = QDir::cleanPath(f);
        if (!FBuildFolders.contains(clean))
            continue;
        QFileInfo info(clean);
        // A link is skipped, so the deletion cannot reach what the link points to.
        if (info.isSymLink() || !info.isDir())
            continue;
        PlxUtils::DeleteFolder(clean, true, false, true);
    }
    // The test keeps an empty path away from a recursive delete.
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
    // Items cannot be dragged. DeleteSelectedVideo uses the row as the task index, so a moved item
    // would make it delete a different video.
    BrowserVideos_->setMovement(QListView::Static);
    // The start of a long caption is cut, which keeps the end of the name and its extension
    // readable.
    BrowserVideos_->setTextElideMode(Qt::ElideLeft);
    BrowserVideos_->setWordWrap(false);
    BrowserVideos_->setStyleSheet(QStringLiteral("QListWidget { background: white; }"));
    BrowserVideos_->setContextMenuPolicy(Qt::ActionsContextMenu);
    LabelEmptyVideos =
        new QLabel(QStringLiteral("Для добавления файлов\nкликните двойным щелчком мыши..."), BrowserVideos_);
    LabelEmptyVideos->setObjectName(QStringLiteral("LabelEmptyVideos"));
    LabelEmptyVideos->setAlignment(Qt::AlignCenter);
    LabelEmptyVideos->setStyleSheet(QStringLiteral("color: #808080; background: transparent;"));
    // The hint covers the empty list. Mouse events pass through it to the viewport, where
    // eventFilter sees the double click the hint asks for.
    LabelEmptyVideos->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* inner = new QVBoxLayout(BrowserVideos_->viewport());
    inner->addWidget(LabelEmptyVideos);
    const auto add = [this] { AddVideosClick(); };
    // Double clicks on an item come through this signal, those on free space through the event
    // filter installed on the viewport. Together they cover the whole list.
    connect(BrowserVideos_, &QListWidget::itemDoubleClicked, this, add);
    BrowserVideos_->viewport()->installEventFilter(this);
    auto* itemAdd = new QAction(QStringLiteral("Добавить файлы"), BrowserVideos_);
    itemAdd->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    auto* itemDel = new QAction(QStringLiteral("Удалить"), BrowserVideos_);
    itemDel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    auto* itemClear = new QAction(QStringLiteral("Очистить"), BrowserVideos_);
    itemClear->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    for (QAction* a : {itemAdd, itemDel, itemClear}) {
        // The keys work just while the list has the focus, so Ctrl+Delete pressed elsewhere on the
        // page removes no video.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        BrowserVideos_->addAction(a);
    }
    connect(itemAdd, &QAction::triggered, this, add);
    connect(itemDel, &QAction::triggered, this, [this] { DeleteSelectedVideo(); });
    connect(itemClear, &QAction::triggered, this, [this] { ClearVideos(); });
    // The Delete button depends on the current row, so a change of selection has to refresh the
    // controls.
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
    connect(ButtonOpenProject, &QPushButton::clicked, this, [this] { OpenProjectClicked(); });
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {ButtonAddVideos, ButtonDelVideos, ButtonClearVideos, ButtonSaveProject, ButtonOpenProject})
        buttons->addWidget(b);
    buttons->addStretch();
    grid->addWidget(BrowserVideos_, 0, 0);
    grid->addLayout(buttons, 0, 1);

    QStringList qualities;
    for (const char* q : QualityTexts)
        qualities << QString::fromUtf8(q);
    // The automatic entry comes after the fixed qualities, and its position must equal
    // AutoQualityIndex, which the rest of the page compares with. The other entries keep the same
    // index as in ComboBoxDVDQuality, so an index can be copied from one box to the other.
    ComboBoxFirstQualitySelect =
        Combo(Sheet, "ComboBoxFirstQualitySelect",
              qualities + QStringList{QStringLiteral("Автоматически рассчитываемое качество")});
    ComboBoxDiscType1 = Combo(Sheet, "ComboBoxDiscType1", {QStringLiteral("DVD5"), QStringLiteral("DVD9")});
    // This bar and DiscBarVideo2 on the parameter sheet show the same estimate. UpdateDiscEstimate
    // sets both, and NextPage reads this one for its disc-full test.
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
    // The page has no file dialog of its own for videos and asks the controller's dialogs. Without
    // them the click does no more than redraw the bars.
    if (FC.Dialogs)
        FC.Dialogs->ShowAddFolderFiles();
    RefreshDiscBar();
}

bool TFormSelectVideos::eventFilter(QObject* Watched, QEvent* Event)
{
    // The music field is read-only, so a double click opens the file dialog. Returning true ends
    // the event, and the field does not select a word as well.
    if (Watched == EditMusicFile && Event->type() == QEvent::MouseButtonDblClick) {
        EditMusicFileDblClick();
        return true;
    }
    // Taken here just where no item lies under the mouse. Over an item the event goes on to the
    // list, whose itemDoubleClicked signal makes the call; handling it here too would open the
    // dialog twice.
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
    // Without captions the chosen template must show by its frame.
    ViewerMenu->setStyleSheet(QStringLiteral("QListWidget::item { padding: 5px; border-radius: 4px; }"
                                             "QListWidget::item:selected { background: #3d7fd6; }"));
    box->addWidget(ViewerMenu);
    // A row of -1 means that nothing is selected. It is not remembered, so the user's last choice
    // survives for UpdateTemplatesList to select again.
    connect(ViewerMenu, &QListWidget::currentRowChanged, this, [this](int Row) {
        if (Row >= 0)
            MenuLastSelectedIdx = Row;
    });
    // A double click on a template acts as the wizard's Next button, so it passes through the same
    // checks in NextPage.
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
    // The first tab to be added also changes the current index. The focus therefore moves to the
    // view only if the editor is the sheet being shown.
    connect(TabControlPages, &QTabBar::currentChanged, this, [this](int Index) {
        SelectMenuPage(Index);
        if (InnerIndex() == TabSheetEditor)
            ProjectViewMenu->setFocus();
    });
    // While layers are being freed the active layer changes again and again. Refreshing then would
    // read layers that are half way out, so DeleteSelectedLayers refreshes once, after the last
    // one.
    ProjectViewMenu->OnChangeActiveLayer() = [this](TPlxObject*) {
        if (!FDeletingLayer)
            RefreshEditor();
    };
    // A click that ends with no layer active brings the panel back to the background settings.
    ProjectViewMenu->OnMouseUp = [this](TMouseButton, TShiftState, int, int) {
        if (ProjectViewMenu->GetActiveLayerCount() == 0)
            RefreshEditor();
    };

    PageControlEditor = new QTabWidget(Sheet);
    PageControlEditor->setObjectName(QStringLiteral("PageControlEditor"));
    PageControlEditor->setFixedWidth(290);
    // RefreshEditor, AddText, AddImages and LoadTemplate choose these tabs by number: background
    // 0, text 1, picture 2. A new tab in front of them would shift those numbers.
    PageControlEditor->addTab(BuildBackgroundTab(), QStringLiteral("Фон"));
    PageControlEditor->addTab(BuildTextTab(), QStringLiteral("Текст"));
    PageControlEditor->addTab(BuildImageTab(), QStringLiteral("Рисунок"));
    grid->addWidget(PageControlEditor, 0, 1);
    grid->setColumnStretch(0, 1);

    MenuProjectView = new QMenu(this);
    MenuProjectView->setObjectName(QStringLiteral("MenuProjectView"));
    // Makes one menu entry and adds the same action to the view as well. Without that second step
    // the shortcut would not work from the editor, since it is limited to the widgets that hold
    // the action. The object name matters too, as UpdateEditorComponents looks actions up by it.
    const auto item = [&](const char* Name, const QString& Caption, QKeySequence Keys, auto Slot) {
        QAction* a = MenuProjectView->addAction(Caption);
        a->setObjectName(QLatin1String(Name));
        a->setShortcut(Keys);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ProjectViewMenu->addAction(a);
        connect(a, &QAction::triggered, this, Slot);
        return a;
    };
    item("ItemCut", QStringLiteral("Вырезать"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] { CutLayers(); });
    item("ItemCopy", QStringLiteral("Копировать"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { CopyLayers(); });
    item("ItemPaste", QStringLiteral("Вставить"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] { PasteLayers(); });
    item("ItemDelete", QStringLiteral("Удалить"), QKeySequence(Qt::Key_Delete), [this] { DeleteSelectedLayers(); });
    MenuProjectView->addSeparator();
    item("ItemAddText", QStringLiteral("Добавить текст"), QKeySequence(Qt::CTRL | Qt::Key_T), [this] { AddText(); });
    item("ItemAddImage", QStringLiteral("Добавить рисунок"), QKeySequence(Qt::CTRL | Qt::Key_I),
         [this] { AddImages(Prompt().ChooseOpenFiles(QString(), QString(), PictureFilter())); });
    MenuProjectView->addSeparator();
    // This action is kept in a member because SettingsBkgndToPanel sets its tick from the active
    // page.
    ItemGrid = item("ItemGrid", QStringLiteral("Привязка элементов"), QKeySequence(), [this] { ToggleGrid(); });
    ItemGrid->setCheckable(true);
    MenuProjectView->addSeparator();
    item("ItemSaveTemplate", QStringLiteral("Сохранить как шаблон..."), QKeySequence(),
         [this] { SaveTemplateClick(); });
    connect(ProjectViewMenu, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        // The focus comes first: UpdateComponents asks whether the view has it when it decides on
        // the edit entries, and the menu should open with the right ones enabled.
        ProjectViewMenu->setFocus();
        UpdateComponents();
        MenuProjectView->popup(ProjectViewMenu->mapToGlobal(At));
    });
}

QWidget* TFormSelectVideos::BuildBackgroundTab()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheetBackground"));
    auto* box = new QVBoxLayout(tab);
    auto* modes = new QGridLayout;
    modes->setColumnStretch(2, 1);
    const auto radio = [&](const char* Name, const QString& Caption) {
        auto* r = new QRadioButton(Caption, tab);
        r->setObjectName(QLatin1String(Name));
        return r;
    };
    // Makes a colour swatch. A press of the left button opens the colour dialog for that swatch;
    // other buttons do nothing.
    const auto shape = [&](const char* Name) {
        auto* s = new TQxShape(tab);
        s->setObjectName(QLatin1String(Name));
        s->setFixedSize(36, 22);
        s->SetInactivePen(QColor(0x53, 0x53, 0x53));
        s->SetInactiveBrush(QColor(0x2E, 0x2E, 0x2E));
        connect(s, &TQxShape::MouseDown, this, [this, s](Qt::MouseButton B) {
            if (B == Qt::LeftButton)
                ShapeBgMouseDown(s);
        });
        return s;
    };
    ButtonBgSolid = radio("ButtonBgSolid", QStringLiteral("Цвет"));
    ButtonBgGradient = radio("ButtonBgGradient", QStringLiteral("Градиент"));
    ButtonBgTexture = radio("ButtonBgTexture", QStringLiteral("Текстура"));
    ButtonBgPicture = radio("ButtonBgPicture", QStringLiteral("Рисунок"));
    // Besides keeping one mode chosen, the group gives a single buttonClicked signal. It comes
    // from the user's clicks and not from setChecked, so filling the panel does not write back to
    // the page.
    auto* group = new QButtonGroup(tab);
    for (QRadioButton* r : {ButtonBgSolid, ButtonBgGradient, ButtonBgTexture, ButtonBgPicture})
        group->addButton(r);
    ShapeBgSolid = shape("ShapeBgSolid");
    ShapeBgGradient1 = shape("ShapeBgGradient1");
    ShapeBgGradient2 = shape("ShapeBgGradient2");
    LabelGradientStyle = new QLabel(QStringLiteral("Тип:"), tab);
    ComboBoxGradientStyle = Combo(tab, "ComboBoxGradientStyle", GradientStyleNames());
    ButtonBgSelectTexture = Button(tab, "ButtonBgSelectTexture", QStringLiteral("Выбрать"));
    ButtonBgSelectPicture = Button(tab, "ButtonBgSelectPicture", QStringLiteral("Выбрать"));
    LabelPictureMode = new QLabel(QStringLiteral("Вид:"), tab);
    ComboBoxPictureMode = Combo(tab, "ComboBoxPictureMode", PictureModeNames());
    modes->addWidget(ButtonBgSolid, 0, 0);
    modes->addWidget(ShapeBgSolid, 0, 1);
    modes->addWidget(ButtonBgGradient, 1, 0);
    auto* swatches = new QHBoxLayout;
    swatches->addWidget(ShapeBgGradient1);
    swatches->addWidget(ShapeBgGradient2);
    swatches->addStretch();
    modes->addLayout(swatches, 1, 1, 1, 2);
    // The style names are long: the box takes the whole row, and its list
    // is as wide as the longest name.
    auto* style = new QHBoxLayout;
    style->setContentsMargins(22, 0, 0, 0);
    style->addWidget(LabelGradientStyle);
    style->addWidget(ComboBoxGradientStyle, 1);
    modes->addLayout(style, 2, 0, 1, 3);
    ComboBoxGradientStyle->view()->setMinimumWidth(ComboBoxGradientStyle->view()->sizeHintForColumn(0) + 24);
    modes->addWidget(ButtonBgTexture, 3, 0);
    modes->addWidget(ButtonBgSelectTexture, 3, 1, 1, 2, Qt::AlignLeft);
    modes->addWidget(ButtonBgPicture, 4, 0);
    modes->addWidget(ButtonBgSelectPicture, 4, 1, 1, 2, Qt::AlignLeft);
    auto* placement = new QHBoxLayout;
    placement->setContentsMargins(22, 0, 0, 0);
    placement->addWidget(LabelPictureMode);
    placement->addWidget(ComboBoxPictureMode, 1);
    modes->addLayout(placement, 5, 0, 1, 3);
    box->addLayout(modes);
    box->addSpacing(12);
    box->addWidget(new QLabel(QStringLiteral("Музыка для меню:"), tab));
    EditMusicFile = new QLineEdit(tab);
    EditMusicFile->setObjectName(QStringLiteral("EditMusicFile"));
    EditMusicFile->setReadOnly(true);
    // A double click on the read-only field reaches EditMusicFileDblClick through eventFilter, the
    // same method that the "..." button calls.
    EditMusicFile->installEventFilter(this);
    auto* music = Button(tab, "ButtonMusic", QStringLiteral("..."));
    music->setFixedWidth(32);
    music->setToolTip(QStringLiteral("Выбрать музыку для меню"));
    auto* musicRow = new QHBoxLayout;
    musicRow->addWidget(EditMusicFile, 1);
    musicRow->addWidget(music);
    box->addLayout(musicRow);
    box->addWidget(new QLabel(QStringLiteral("Длительность меню:"), tab));
    ComboBoxDuration = Combo(tab, "ComboBoxDuration", DurationNames());
    box->addWidget(ComboBoxDuration);
    box->addStretch();

    // One handler writes the whole panel to the page whichever control changed. The boxes also
    // signal changes made by code, so SettingsPanelToBkgnd returns early while FUpdatingComponents
    // is set.
    const auto write = [this] { SettingsPanelToBkgnd(); };
    connect(group, &QButtonGroup::buttonClicked, this, write);
    connect(ComboBoxGradientStyle, &QComboBox::currentIndexChanged, this, write);
    connect(ComboBoxPictureMode, &QComboBox::currentIndexChanged, this, write);
    connect(ComboBoxDuration, &QComboBox::currentIndexChanged, this, write);
    connect(ButtonBgSelectTexture, &QPushButton::clicked, this, [this] { ButtonBgSelectTextureClick(); });
    connect(ButtonBgSelectPicture, &QPushButton::clicked, this, [this] { ButtonBgSelectPictureClick(); });
    connect(music, &QPushButton::clicked, this, [this] { EditMusicFileDblClick(); });
    return tab;
}

QWidget* TFormSelectVideos::BuildTextTab()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheetText"));
    auto* box = new QVBoxLayout(tab);
    auto* labelText = new QLabel(QStringLiteral("Текст:"), tab);
    box->addWidget(labelText);
    MemoText = new QPlainTextEdit(tab);
    MemoText->setObjectName(QStringLiteral("MemoText"));
    MemoText->setMaximumHeight(72);
    box->addWidget(MemoText);
    auto* labelFont = new QLabel(QStringLiteral("Шрифт:"), tab);
    box->addWidget(labelFont);
    QStringList fonts = QFontDatabase::families();
    // The engine's default font: fontconfig stands in for it where it is
    // not installed, so it is always offered.
    if (!fonts.contains(QStringLiteral("Arial")))
        fonts.prepend(QStringLiteral("Arial"));
    ComboBoxFonts = Combo(tab, "ComboBoxFonts", fonts);
    ComboBoxFonts->setMaxVisibleItems(16);
    box->addWidget(ComboBoxFonts);
    // Makes a checkable tool button. Bold and italic pass an empty icon and show their letter; the
    // alignment buttons pass a drawn glyph and an empty caption.
    const auto tool = [&](const char* Name, const QString& Caption, const QIcon& Icon, const QString& Tip) {
        auto* b = new QToolButton(tab);
        b->setObjectName(QLatin1String(Name));
        b->setCheckable(true);
        b->setToolTip(Tip);
        if (Icon.isNull())
            b->setText(Caption);
        else
            b->setIcon(Icon);
        b->setFixedSize(26, 26);
        return b;
    };
    ButtonBold = tool("ButtonBold", QStringLiteral("Ж"), {}, QStringLiteral("Полужирный"));
    QFont bold = ButtonBold->font();
    bold.setBold(true);
    ButtonBold->setFont(bold);
    ButtonItalic = tool("ButtonItalic", QStringLiteral("К"), {}, QStringLiteral("Курсив"));
    QFont italic = ButtonItalic->font();
    italic.setItalic(true);
    ButtonItalic->setFont(italic);
    ButtonAlignLeft = tool("ButtonAlignLeft", {}, AlignGlyph(Qt::AlignLeft), QStringLiteral("По левому краю"));
    ButtonAlignCenter = tool("ButtonAlignCenter", {}, AlignGlyph(Qt::AlignHCenter), QStringLiteral("По центру"));
    ButtonAlignRight = tool("ButtonAlignRight", {}, AlignGlyph(Qt::AlignRight), QStringLiteral("По правому краю"));
    auto* aligns = new QButtonGroup(tab);
    // One of the three alignments stays pressed. SettingsTextToPanel lifts the rule while no text
    // layer is selected, because then none may be pressed.
    aligns->setExclusive(true);
    for (QToolButton* b : {ButtonAlignLeft, ButtonAlignCenter, ButtonAlignRight})
        aligns->addButton(b);
    ButtonFontColor = Button(tab, "ButtonFontColor", QStringLiteral("Цвет"));
    auto* styles = new QHBoxLayout;
    for (QToolButton* b : {ButtonBold, ButtonItalic})
        styles->addWidget(b);
    styles->addSpacing(8);
    for (QToolButton* b : {ButtonAlignLeft, ButtonAlignCenter, ButtonAlignRight})
        styles->addWidget(b);
    styles->addStretch();
    styles->addWidget(ButtonFontColor);
    box->addLayout(styles);
    // The number 1 gives ComboBoxActions1 and EditTitle1; the picture tab passes 2. The numbers
    // keep the object names of the two tabs apart.
    const TLayerTabTail tail = BuildLayerTabTail(tab, box, QStringLiteral("Text"), 1, QStringLiteral("Добавить текст"));
    CheckBoxTextShadow = tail.Shadow;
    CheckBoxTextConture = tail.Contour;
    ButtonTextConture = tail.ContourColour;
    CheckBoxTextProp = tail.Prop;
    LabelActions1 = tail.LabelActions;
    ComboBoxActions1 = tail.Actions;
    EditTitle1 = tail.Title;
    ButtonAddText = tail.Add;
    ButtonDeleteText = tail.Delete;
    // Labels that have no member of their own are kept in this list, so UpdateEditorComponents can
    // grey them together with the text controls.
    FTextLabels = {labelText, labelFont, tail.LabelEffects};

    // Text, font, action and title signal changes made by code as well, which is why
    // SettingsPanelToText tests FUpdatingComponents. The buttons and check boxes are connected
    // through clicked, which setChecked does not emit.
    const auto write = [this] { SettingsPanelToText(); };
    connect(MemoText, &QPlainTextEdit::textChanged, this, write);
    connect(ComboBoxFonts, &QComboBox::currentIndexChanged, this, write);
    for (QToolButton* b : {ButtonBold, ButtonItalic, ButtonAlignLeft, ButtonAlignCenter, ButtonAlignRight})
        connect(b, &QToolButton::clicked, this, write);
    for (QCheckBox* c : {CheckBoxTextShadow, CheckBoxTextConture, CheckBoxTextProp})
        connect(c, &QCheckBox::clicked, this, write);
    connect(ComboBoxActions1, &QComboBox::currentIndexChanged, this, write);
    connect(EditTitle1, &QSpinBox::valueChanged, this, write);
    connect(ButtonFontColor, &QPushButton::clicked, this, [this] { ButtonFontColorClick(); });
    connect(ButtonTextConture, &QPushButton::clicked, this, [this] { ButtonTextContureClick(); });
    connect(ButtonAddText, &QPushButton::clicked, this, [this] { AddText(); });
    connect(ButtonDeleteText, &QPushButton::clicked, this, [this] { DeleteSelectedLayers(); });
    return tab;
}

QWidget* TFormSelectVideos::BuildImageTab()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheetImage"));
    auto* box = new QVBoxLayout(tab);
    auto* labelAlpha = new QLabel(QStringLiteral("Прозрачность:"), tab);
    box->addWidget(labelAlpha);
    TrackBarImageAlpha = new QSlider(Qt::Horizontal, tab);
    TrackBarImageAlpha->setObjectName(QStringLiteral("TrackBarImageAlpha"));
    // The slider runs from -100 to 0 with 0 at the right end. ImagePanel passes the value on as it
    // is, so the range must match what PanelToImage and ImageToPanel use for Alpha.
    TrackBarImageAlpha->setRange(-100, 0);
    TrackBarImageAlpha->setTickInterval(10);
    TrackBarImageAlpha->setTickPosition(QSlider::TicksBelow);
    TrackBarImageAlpha->setPageStep(10);
    box->addWidget(TrackBarImageAlpha);
    const TLayerTabTail tail =
        BuildLayerTabTail(tab, box, QStringLiteral("Image"), 2, QStringLiteral("Добавить рисунок"));
    CheckBoxImageShadow = tail.Shadow;
    CheckBoxImageConture = tail.Contour;
    ButtonImageConture = tail.ContourColour;
    CheckBoxImageProp = tail.Prop;
    LabelActions2 = tail.LabelActions;
    ComboBoxActions2 = tail.Actions;
    EditTitle2 = tail.Title;
    ButtonAddImage = tail.Add;
    ButtonDeleteImage = tail.Delete;
    FImageLabels = {labelAlpha, tail.LabelEffects};

    // While the slider is dragged this runs for each new value, so the picture in the view follows
    // the mouse.
    const auto write = [this] { SettingsPanelToImage(); };
    connect(TrackBarImageAlpha, &QSlider::valueChanged, this, write);
    for (QCheckBox* c : {CheckBoxImageShadow, CheckBoxImageConture, CheckBoxImageProp})
        connect(c, &QCheckBox::clicked, this, write);
    connect(ComboBoxActions2, &QComboBox::currentIndexChanged, this, write);
    connect(EditTitle2, &QSpinBox::valueChanged, this, write);
    connect(ButtonImageConture, &QPushButton::clicked, this, [this] { ButtonImageContureClick(); });
    connect(ButtonAddImage, &QPushButton::clicked, this,
            [this] { AddImages(Prompt().ChooseOpenFiles(QString(), QString(), PictureFilter())); });
    connect(ButtonDeleteImage, &QPushButton::clicked, this, [this] { DeleteSelectedLayers(); });
    return tab;
}

void TFormSelectVideos::BuildParamsSheet(QWidget* Sheet)
{
    auto* outer = new QVBoxLayout(Sheet);
    auto* group = new QGroupBox(QStringLiteral("Выбор формата и качества для аудио"), Sheet);
    group->setObjectName(QStringLiteral("PanelQuality"));
    group->setMaximumWidth(560);
    auto* form = new QGridLayout(group);
    // The index has a meaning elsewhere: GetMenu and SavePageAsImage take 1 as NTSC. In the aspect
    // box below, index 0 is 16:9 and 1 is 4:3. Changing the order of the entries would change the
    // disc that is built.
    ComboBoxDVDType = Combo(group, "ComboBoxDVDType",
                            {QStringLiteral("DVD в стандарте PAL (Россия, Европа)"),
                             QStringLiteral("DVD в стандарте NTSC (США, Канада, Япония)")});
    QStringList qualities;
    for (const char* q : QualityTexts)
        qualities << QString::fromUtf8(q);
    ComboBoxDVDQuality = Combo(group, "ComboBoxDVDQuality", qualities);
    // The second quality is the default until LoadSettings or the choice on the first sheet
    // replaces it. No handler is connected yet, so nothing else happens here.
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
    // LoadSettings and UpdateComponents change these boxes themselves. Without the test each such
    // change would start another update from inside the first.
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
    // Both bars keep Qt's default range of 0 to 100, which fits the percentages that SetProgress
    // passes.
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
    // Lays out one folder choice on two grid rows, the caption on Row * 2 and the field with its
    // button below: row 1 takes grid rows 2 and 3. The dialog's caption is captured by value
    // because the click comes long after this method has ended.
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
        // The hint stands below the last folder row: at grid row 2 after one folder here, at 4
        // after two in the DVD case.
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
    // Chooses the first sheet for the mode: 7 an existing DVD, 8 an existing Blu-ray, otherwise
    // the list of videos. The project counts as unchanged from here, and the controller gets a new
    // tree that takes video elements. FDockMode must be set first, since SetStartParametrs passes
    // it on.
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
    // The controller gets the address of the bar inside this page's widget, so it works on the
    // very bar that the first sheet shows.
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
    // Templates may have been saved in the editor, so the list is read again before it is shown.
    if (Index == TabSheetMenu && from == TabSheetEditor)
        UpdateTemplatesList();
    SetSheet(Index);
    // UpdateComponents is left out on the way to the video list, where it may bring up the
    // disc-full message.
    if (Index != PageSelectVideos)
        UpdateComponents();
}

void TFormSelectVideos::SetSheet(int Index)
{
    // An index outside the sheets is ignored and raises no signal. Otherwise InnerChanged is sent
    // even if the sheet is the same as before.
    if (Index < 0 || Index >= SheetCount)
        return;
    PageControl->setCurrentIndex(Index);
    emit InnerChanged();
}

int TFormSelectVideos::GetCurrentStep() const
{
    const int i = InnerIndex();
    // The sheets up to the burn sheet count as steps from 1, so the parameter sheet, index 3, is
    // step 4. The two folder sheets are the sole sheet of their modes and count as step 1.
    return i >= 0 && i <= TabSheetBurn ? i + 1 : 1;
}

void TFormSelectVideos::Message(const QString& Text)
{
    Prompt().MessageBox(Text, sProductName, MB_OK | MB_ICONINFORMATION);
}

bool TFormSelectVideos::NextPage()
{
    // True means that the page has dealt with the click, by changing its sheet or showing a
    // message. False tells the wizard that the steps of this page are done and it can go on.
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
        // Row 0 is the "no menu" entry that UpdateTemplatesList puts first. An empty TemplateName
        // records that choice, and StartBurn and BackPage go by it.
        if (row == 0) {
            TemplateName.clear();
            SetSheet(PageSelectDVDParams);
            break;
        }
        if (row < 0)
            break;
        const QString preview = ViewerMenu->item(row)->data(Qt::UserRole).toString();
        // The preview was there when the list was filled but may have been deleted since. The page
        // then stays where it is.
        if (!QFileInfo::exists(preview))
            break;
        // A template lies beside its preview under the same name: "Blue.jpg" leads to "Blue.plxt".
        // completeBaseName drops just the last extension, so "Blue.1.jpg" gives "Blue.1.plxt".
        const QString file = QFileInfo(preview).path() + QLatin1Char('/') + QFileInfo(preview).completeBaseName() +
                             QStringLiteral(".plxt");
        // The same template again keeps the user's edits, unless the videos
        // changed since: then its buttons are bound afresh.
        const bool jobsChanged = property("boundJobs").toStringList() != BrowserVideos();
        if (file != MenuLoadedFileName || jobsChanged) {
            const QString error = LoadTemplate(file);
            // After a failure choosing it again tries again rather than
            // opening the editor on a menu that is not this template.
            MenuLoadedFileName = error.isEmpty() ? file : QString();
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
        // Only the DVD that is to be made, mode 6, is measured against the disc. An estimate that
        // fills the disc exactly passes, and one above it keeps the user here with a message that
        // depends on whether the quality is automatic.
        if (FDockMode == 6 && DiscBarVideo1->Bar().Progress() > DiscBarVideo1->Bar().DiskMax())
            Message(DiscFullMessage(ComboBoxFirstQualitySelect->currentIndex() == AutoQualityIndex));
        else
            result = false;
        break;
    case PageSelectDVDFolders: {
        // The paths are taken over only after the check, so the hooks set in the constructor
        // report a folder that passed it. An empty error text means success.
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
            // The BDMV folder uses the same field as VIDEO_TS, which is how the one hook serves
            // both kinds of disc.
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
        // True keeps the wizard on this page. Only Cancel does that: after Yes with a finished
        // save, or after No, the wizard may leave.
        return AskSaveVideoProject() == ModalResult::mrCancel;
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
        // Goes back the way the user came: with a menu to its editor, without one straight to the
        // template list, since the editor was skipped.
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
        // From the burn sheet, one index down is the parameter sheet. In modes 7 and 8 there is no
        // sheet before this one, so false lets the wizard go back itself.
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
    // Passes the answer on as it is, so the caller can tell Yes, No and Cancel apart, where
    // BackPage reduces it to a flag.
    return AskSaveVideoProject();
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
    // Paths are cleaned before they are compared and stored, so "a/b" and "a/b/" count once. Being
    // on this list does not by itself get a folder deleted: the destructor also wants it among the
    // build's own.
    for (const QString& f : Folders)
        if (!FFilesOnDEL.contains(QDir::cleanPath(f)))
            FFilesOnDEL.append(QDir::cleanPath(f));
}

// ---- Videos --------------------------------------------------------------------------------

QStringList TFormSelectVideos::BrowserVideos() const
{
    // Read from the tasks and not from the widget, so the order is the one the build uses.
    // NextPage compares this list with the one the template was bound to.
    QStringList out;
    for (int i = 0; i < EncodeManager->CountTasks(); ++i)
        out << EncodeManager->GetTask(i)->InputFileName;
    return out;
}

void TFormSelectVideos::ClearBrowserVideos()
{
    // Empties just the visible list. ClearEncodeTasks has to be called with it, or rows and tasks
    // no longer match.
    BrowserVideos_->clear();
}

void TFormSelectVideos::ClearEncodeTasks()
{
    EncodeManager->ClearTasks();
}

QString TFormSelectVideos::AddVideos(const QString& VideoFN, bool DontCareFileExist)
{
    // Returns an empty text on success, otherwise the file name with a line break, so a caller can
    // string the failures together into one message.
    if (EncodeManager->CountTasks() >= 99) {
        // A DVD holds 99 titles; a project load reaches here without the add dialog.
        Message(QStringLiteral("На диск DVD нельзя добавить более 99 глав с видео."));
        return VideoFN + QStringLiteral("\r\n");
    }
    std::unique_ptr<TTask> task = CreateVideoTask(VideoFN, *FDecoder, DontCareFileExist);
    if (!task)
        return VideoFN + QStringLiteral("\r\n");
    // Ids go up and are not handed out again after a deletion. MenuVideos passes them to the menu
    // code, where an id used twice could tie a button to another video.
    task->LinkObject = FNextVideoId++;
    QIcon icon;
    // A task without a preview gets an empty icon. The picture is scaled to fit the list's icon
    // size of 140 x 79 with its proportions kept.
    if (task->PreviewBitmap && !task->PreviewBitmap->Empty())
        icon = QIcon(QPixmap::fromImage(
            ToImage(*task->PreviewBitmap).scaled(140, 79, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    auto* item =
        new QListWidgetItem(icon, VideoCaption(VideoFN, false) + QLatin1Char('.') + QFileInfo(VideoFN).suffix());
    item->setData(Qt::UserRole, VideoFN);
    item->setToolTip(VideoFN);
    // Item and task are appended together, which keeps row and task index equal. The task is
    // handed over last, because its preview is read above and the pointer is empty after the move.
    BrowserVideos_->addItem(item);
    EncodeManager->AddTask(std::move(task));
    DVDCreatorProjEdited = true;
    return {};
}

void TFormSelectVideos::ResetQualityToFirst()
{
    // Takes the disc quality back to the choice on the first sheet. With automatic quality there
    // is no fixed value, so it starts from index 0 and the next estimate sets it. The blocked
    // signal saves an update that callers make themselves if they need one.
    const int first = ComboBoxFirstQualitySelect->currentIndex();
    QSignalBlocker block(ComboBoxDVDQuality);
    ComboBoxDVDQuality->setCurrentIndex(first != AutoQualityIndex ? first : 0);
}

void TFormSelectVideos::DeleteSelectedVideo()
{
    ResetQualityToFirst();
    const int row = BrowserVideos_->currentRow();
    // Without a selection the row is -1, and nothing is removed. The bound on the other side keeps
    // the index within the tasks.
    if (row < 0 || row >= EncodeManager->CountTasks())
        return;
    // Task and row go together, and the later ones move up by one in both lists.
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
    // Asked only if there is something to lose. An answer other than Yes leaves the list as it is.
    if (Prompt().MessageBox(QStringLiteral("Очистить список добавленных видео?"), sProductName,
                            MB_YESNO | MB_ICONQUESTION) != ModalResult::mrYes)
        return;
    BrowserVideos_->clear();
    EncodeManager->ClearTasks();
    UpdateComponents();
    DVDCreatorProjEdited = true;
}

bool TFormSelectVideos::SaveProjectClick()
{
    // The video list lives outside the compilation, so saving borrows the controller's tree: it is
    // emptied, filled from the videos, saved and emptied again. The edited flag goes down only
    // after a save that took place, so a cancelled dialog still leaves the question for later.
    FC.CompilationTree.reset();
    FC.CreateTreeManager();
    FC.SetElementAddMode(eamVideo);
    bool saved = false;
    try {
        FC.RebuildVideoProjectTree();
        int type = 6;
        saved = FC.SaveProjectWithDialog(type);
        if (saved)
            DVDCreatorProjEdited = false;
    } catch (...) {
        // After a failure the tree must not keep the videos put into it for saving, so it is
        // renewed before the exception goes on to the caller.
        FC.CompilationTree.reset();
        FC.CreateTreeManager();
        throw;
    }
    FC.CompilationTree.reset();
    FC.CreateTreeManager();
    FC.SetElementAddMode(eamVideo);
    return saved;
}

int TFormSelectVideos::AskSaveVideoProject()
{
    // The video list is kept apart from the compilation, so the controller
    // can neither see that it changed nor save it as it stands: the page asks
    // and saves it itself.
    if (!DVDCreatorProjEdited)
        return ModalResult::mrNo;
    // The result tells callers whether they may drop the list. Yes is returned only after a
    // finished save; a save that was cancelled becomes Cancel, so the unsaved list is kept.
    // Closing the box without a choice also counts as Cancel.
    const int answer =
        Prompt().MessageBox(sProjectChangedSaveQuestion, sAttention, MB_YESNOCANCEL | MB_ICONINFORMATION);
    if (answer == ModalResult::mrYes)
        return SaveProjectClick() ? ModalResult::mrYes : ModalResult::mrCancel;
    return answer == ModalResult::mrNo ? ModalResult::mrNo : ModalResult::mrCancel;
}

bool TFormSelectVideos::MayReplaceProject()
{
    // An empty list is given up without a question even if it was edited. The question comes
    // second, so the box does not appear in that case.
    return EncodeManager->CountTasks() == 0 || AskSaveVideoProject() != ModalResult::mrCancel;
}

void TFormSelectVideos::OpenProjectClicked()
{
    if (!MayReplaceProject())
        return;
    int type = FDockMode;
    FC.OpenProjectWithDialog(type);
}

bool TFormSelectVideos::TakesDropsNow() const
{
    // Dropped files make sense just where the video list is visible and a DVD is being made from
    // it.
    return FDockMode == 6 && InnerIndex() == PageSelectVideos;
}

bool TFormSelectVideos::OpenProjectClick()
{
    ButtonOpenProject->click();
    return true;
}

void TFormSelectVideos::FirstQualityChanged()
{
    const int first = ComboBoxFirstQualitySelect->currentIndex();
    {
        QSignalBlocker block(ComboBoxDVDQuality);
        // Automatic quality has no entry in this box, so it starts at 0 and EstimateDisc picks the
        // value during the update below. The signal is blocked so that the update runs once.
        ComboBoxDVDQuality->setCurrentIndex(first == AutoQualityIndex ? 0 : first);
    }
    FC.SaveFirstDVDQuality(first);
    UpdateComponents();
}

void TFormSelectVideos::DiscTypeChanged(QComboBox* Changed)
{
    // Both sheets have a disc box, and the two show the same choice. The signal of the other one
    // is blocked, or it would call this method in turn for a second update.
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
    // Covers a cancelled dialog, which gives an empty path, and a folder that does not exist. The
    // field then keeps its old text.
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
    // The old value is put back instead of false. A call made while an outer method is filling
    // controls would otherwise end that method's protection too early. The same pattern is used by
    // the panel methods below.
    const bool was = FUpdatingComponents;
    FUpdatingComponents = true;
    try {
        const bool any = EncodeManager->CountTasks() > 0;
        ButtonDelVideos->setEnabled(BrowserVideos_->currentRow() >= 0);
        ButtonClearVideos->setEnabled(any);
        ButtonSaveProject->setEnabled(any);
        LabelEmptyVideos->setVisible(!any);
        UpdateDiscEstimate();
        UpdateEditorComponents();
        // With automatic quality the estimate sets this box, so the user may look at it but not
        // change it.
        ComboBoxDVDQuality->setEnabled(ComboBoxFirstQualitySelect->currentIndex() != AutoQualityIndex);
    } catch (...) {
        // The flag must come down on this path as well. Left set, it would make the handlers
        // ignore the user's changes from then on.
        FUpdatingComponents = was;
        RefreshDiscBar();
        throw;
    }
    FUpdatingComponents = was;
    RefreshDiscBar();
}

void TFormSelectVideos::UpdateEditorComponents()
{
    auto* layer = ProjectViewMenu->GetActiveLayer();
    // dynamic_cast of a null pointer gives null, so no active layer and a layer of some other type
    // both end as None.
    const TSelectedLayer selected = dynamic_cast<TPlxLayerText*>(layer)    ? TSelectedLayer::Text
                                    : dynamic_cast<TPlxLayerImage*>(layer) ? TSelectedLayer::Image
                                                                           : TSelectedLayer::None;
    // -1 stands for no radio button being pressed, as before the first page has been read.
    const int mode = ButtonBgSolid->isChecked()      ? fm_Solid
                     : ButtonBgGradient->isChecked() ? fm_Gradient
                     : ButtonBgTexture->isChecked()  ? fm_Texture
                     : ButtonBgPicture->isChecked()  ? fm_Picture
                                                     : -1;
    // The rules are all in EditorEnables; the rest of this method just carries its answers to the
    // controls. A new control has to be added to the matching group below, or it stays enabled
    // with no layer selected.
    const TEditorEnables e =
        EditorEnables(mode, selected, ComboBoxActions1->currentIndex(), ComboBoxActions2->currentIndex(),
                      ProjectViewMenu->View()->IsPaste(vcm_ActiveLayer), ProjectViewMenu->hasFocus());
    ShapeBgSolid->setEnabled(e.Solid);
    for (QWidget* w :
         std::initializer_list<QWidget*>{ShapeBgGradient1, ShapeBgGradient2, ComboBoxGradientStyle, LabelGradientStyle})
        w->setEnabled(e.Gradient);
    ButtonBgSelectTexture->setEnabled(e.Texture);
    for (QWidget* w : std::initializer_list<QWidget*>{ButtonBgSelectPicture, ComboBoxPictureMode, LabelPictureMode})
        w->setEnabled(e.Picture);
    for (QWidget* w : std::initializer_list<QWidget*>{
             MemoText, ComboBoxFonts, ButtonBold, ButtonItalic, ButtonAlignLeft, ButtonAlignCenter, ButtonAlignRight,
             ButtonFontColor, ButtonTextConture, CheckBoxTextShadow, CheckBoxTextConture, CheckBoxTextProp,
             ButtonDeleteText, LabelActions1, ComboBoxActions1})
        w->setEnabled(e.Text);
    for (QLabel* l : FTextLabels)
        l->setEnabled(e.Text);
    // The title number has an answer of its own, apart from the other text controls, because
    // EditorEnables is also given the chosen action.
    EditTitle1->setEnabled(e.TextTitle);
    for (QWidget* w : std::initializer_list<QWidget*>{ButtonDeleteImage, TrackBarImageAlpha, CheckBoxImageShadow,
                                                      CheckBoxImageConture, ButtonImageConture, CheckBoxImageProp,
                                                      LabelActions2, ComboBoxActions2})
        w->setEnabled(e.Image);
    for (QLabel* l : FImageLabels)
        l->setEnabled(e.Image);
    EditTitle2->setEnabled(e.ImageTitle);
    // These are the object names given in BuildEditorSheet. findChild returns null for a name it
    // does not find and the result is used directly, so a renamed action must be renamed here too.
    for (const char* name : {"ItemCut", "ItemCopy", "ItemDelete"})
        MenuProjectView->findChild<QAction*>(QLatin1String(name))->setEnabled(e.Edit);
    // Ctrl+V reaches the item only while the editor has the focus (the
    // shortcut belongs to it), so the item asks for layers alone.
    MenuProjectView->findChild<QAction*>(QStringLiteral("ItemPaste"))
        ->setEnabled(ProjectViewMenu->View()->IsPaste(vcm_ActiveLayer));
}

void TFormSelectVideos::UpdateDiscEstimate()
{
    const int disc = ComboBoxDiscType1->currentIndex();
    const qint64 capacity = DiscCapacity(disc);
    for (TDiskProgressView* bar : {DiscBarVideo1, DiscBarVideo2}) {
        // Index 1 is the two-layer disc; any other index, -1 included, is shown as the
        // single-layer one.
        bar->Bar().SetDiskType(disc == 1 ? dtDVD9 : dtDVD4);
        bar->Bar().SetDiskSize(capacity);
    }
    // The sum is 64 bits wide, so up to 99 long videos add up without overflow.
    qint64 total = 0;
    for (int i = 0; i < EncodeManager->CountTasks(); ++i)
        total += EncodeManager->GetTask(i)->InputDuration;
    const bool automatic = ComboBoxFirstQualitySelect->currentIndex() == AutoQualityIndex;
    const TDiscEstimate e = EstimateDisc(total, capacity, ComboBoxDVDQuality->currentIndex(), automatic);
    // With automatic quality the estimate may answer with another quality than the box shows. The
    // box follows, with its signal blocked, since its handler would ask for the update that is
    // already running.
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
    // An estimate equal to the capacity already counts as full here and turns the labels red.
    if (e.Bytes < capacity) {
        SetLabelColour(LabelCurrSize1, kGrey);
        SetLabelColour(LabelCurrSize2, kGrey);
    } else {
        SetLabelColour(LabelCurrSize1, kLightRed);
        SetLabelColour(LabelCurrSize2, kLightRed);
        // The warning comes once in the life of the page, and on the video list only. The flag is
        // set before the message, because updates can run while the box is open and would
        // otherwise open a second one.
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
        // Each value has its own try, so one that is damaged or of the wrong type does not keep
        // the others from loading. A number outside the box's entries is ignored and the box keeps
        // its default.
        const auto integer = [&](const QString& Name, QComboBox* Box) {
            try {
                if (reg.ValueExists(Name)) {
                    const int v = reg.ReadInteger(Name);
                    if (v >= 0 && v < Box->count())
                        Box->setCurrentIndex(v);
                }
            } catch (...) {
                LogSwallowed("TFormSelectVideos.LoadSettings");
            }
        };
        integer(kDvdType, ComboBoxDVDType);
        integer(kDvdRatio, ComboBoxAspectRatio);
        integer(kDvdQuality, ComboBoxDVDQuality);
        try {
            if (reg.ValueExists(kDvdTempFolder))
                EditTempFolder->setText(reg.ReadString(kDvdTempFolder));
        } catch (...) {
            LogSwallowed("TFormSelectVideos.LoadSettings");
        }
    }
    // Also covers a saved folder that has been deleted since or lies on a drive that is not there
    // now.
    if (EditTempFolder->text().isEmpty() || !QFileInfo(EditTempFolder->text()).isDir())
        EditTempFolder->setText(DefaultTempFolder());
}

void TFormSelectVideos::SaveSettings()
{
    TRegistry reg;
    // Without the key nothing is saved, and no message is shown: the destructor calls this, when
    // the page is already going.
    if (!OpenAppRegistryKey(&reg))
        return;
    try {
        reg.WriteInteger(kDvdType, ComboBoxDVDType->currentIndex());
        reg.WriteInteger(kDvdRatio, ComboBoxAspectRatio->currentIndex());
        reg.WriteInteger(kDvdQuality, ComboBoxDVDQuality->currentIndex());
        reg.WriteString(kDvdTempFolder, EditTempFolder->text());
    } catch (...) {
        LogSwallowed("TFormSelectVideos.SaveSettings");
    }
}

// ---- Build ---------------------------------------------------------------------------------

void TFormSelectVideos::SetProgress(double TempFiles, double PrepareFiles)
{
    // The exact values are kept because BuildOnPreview compares one of them with 99. The gauges
    // cut off the fraction, so 99.6 is shown as 99.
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
    // Scaled to the label's size at this moment, with the proportions kept. The wizard gets the
    // unscaled picture and can fit it to its own page.
    Image32->setPixmap(QPixmap::fromImage(FPreviewProgress.scaled(Image32->size(), Qt::KeepAspectRatio)));
    // While the build runs the wizard shows its progress page, not this one.
    Wizard().ShowProgressPicture(FPreviewProgress);
}

std::vector<TMenuVideo> TFormSelectVideos::MenuVideos() const
{
    // The entries point at tasks that EncodeManager owns. The list is therefore made afresh for
    // each use and must not be kept across a deletion or clearing of videos.
    std::vector<TMenuVideo> out;
    for (int i = 0; i < EncodeManager->CountTasks(); ++i)
        out.push_back({EncodeManager->GetTask(i)->LinkObject, EncodeManager->GetTask(i)});
    return out;
}

bool TFormSelectVideos::StartBurn()
{
    // Clears what an earlier build left, so that old errors, folders, menus and titles do not mix
    // with the new ones.
    FErrors.clear();
    FFinishVideoTSPath.clear();
    FFinishAudioTSPath.clear();
    SetProgress(0, 0);
    FPreviewProgress = QImage();
    Wizard().ShowProgressPicture(FPreviewProgress);
    DVDBuilder->ClearMenus();
    DVDBuilder->ClearTitles();
    // The common way out for a build that did not start: the text is stored first, because the
    // listeners of OnErrors may ask for it, and false is returned for the caller to pass on.
    const auto fail = [&](const QString& Text) {
        FErrors = Text;
        FCreater->Raise(FCreater->OnErrors, TVideoCreater::TSender::Page);
        return false;
    };
    try {
        if (!TemplateName.isEmpty()) {
            for (int i = 0; i < FMenuDocument->PageCount(); ++i) {
                std::unique_ptr<ZelDvdBuilder::TDVDMenu> menu = GetMenu(i);
                // A page that gives no menu is left out along with its titles.
                if (!menu)
                    continue;
                // The plain pointer is taken before the move, which empties `menu`. The object
                // itself stays where it is, so the pointer remains good for the titles that
                // follow.
                ZelDvdBuilder::TDVDMenu* parent = menu.get();
                DVDBuilder->AddMenu(std::move(menu));
                for (auto& title : GetTitles(i)) {
                    title->ParentMenu = parent;
                    DVDBuilder->AddTitle(std::move(title));
                }
            }
        } else {
            // Page -1 asks for the titles of a disc without a menu. They get no ParentMenu.
            for (auto& title : GetTitles(-1))
                DVDBuilder->AddTitle(std::move(title));
        }
        if (DVDBuilder->CountTitles() == 0)
            return fail(QStringLiteral("Файлы для создания DVD не указаны."));
        const std::unique_ptr<TPreset> preset = GetPreset();
        SetSheet(TabSheetBurn);
        UpdateComponents();
        const QString temp = TempFolder();
        // Noted before the start, so the folders that are already there are not taken for the
        // build's own and deleted with the page.
        const QStringList before = QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // A build that cannot start has ended already: its end reported the
        // error through BuildOnFinish, once.
        FErrors = DVDBuilder->StartDVDBuild(temp, preset.get(), false);
        // What the build made under the temporary folder goes with the page.
        for (const QString& f : QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (!before.contains(f))
                FBuildFolders.append(QDir::cleanPath(temp + f));
        // True even if StartDVDBuild returned an error text, because that error has gone out
        // through BuildOnFinish. Returning fail() here would report it twice.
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
    // The first bar weighs menus at a tenth and titles at nine tenths: menus at 100 and titles at
    // 50 give 10 + 45 = 55. The second bar shows the making of the DVD folders by itself.
    SetProgress(DVDBuilder->ProgressMenus() * 0.1 + DVDBuilder->ProgressTitles() * 0.9, DVDBuilder->ProgressDVD());
    // Once the second stage is under way the preview is refreshed with each progress report, so it
    // does not depend on new frames from an encoder.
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
    // The height stays and the width follows from the shape: a frame 576 high becomes 1024 wide
    // for 16:9 and 768 for 4:3, one 480 high becomes 853 or 640.
    const double aspect = Choices().Aspect == 0 ? 16.0 / 9.0 : 4.0 / 3.0;
    return Frame.scaled(int(std::lround(Frame.height() * aspect)), Frame.height(), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

void TFormSelectVideos::BuildOnPreview()
{
    // Above 99 the temporary files count as done, and the tick replaces the frames. The tick is
    // not passed through DisplayFrame, which would stretch it.
    FPreviewProgress = FProgressTempFiles > 99 ? FReadyPicture : DisplayFrame(ToImage(DVDBuilder->CurrentPreview()));
    FCreater->Raise(FCreater->OnPreviewUpdate, TVideoCreater::TSender::Page);
}

void TFormSelectVideos::BuildOnFinish()
{
    // Exactly one outcome is raised. Errors come first, a build that the user stopped ends without
    // an event, and the rest must prove itself by its folders.
    if (!DVDBuilder->Errors().isEmpty()) {
        FErrors = DVDBuilder->Errors();
        FCreater->Raise(FCreater->OnErrors, TVideoCreater::TSender::Page);
        return;
    }
    if (DVDBuilder->Stoped())
        return;
    const QString target = WithSlash(DVDBuilder->FolderTarget());
    // Both folders have to exist before the build counts as finished, since the paths of both are
    // handed on.
    if (QFileInfo(target + QStringLiteral("VIDEO_TS")).isDir() &&
        QFileInfo(target + QStringLiteral("AUDIO_TS")).isDir()) {
        // Recorded for deletion in the destructor. StartBurn may have listed the same folder
        // already, hence the test.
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
    // Refilling changes the current row, and the handler would take that for a choice of the user
    // and overwrite MenuLastSelectedIdx, which is needed at the end of this method.
    QSignalBlocker block(ViewerMenu);
    ViewerMenu->clear();
    // This entry has to stay at row 0, where NextPage looks for it. It carries no file name,
    // unlike the templates that follow.
    auto* none = new QListWidgetItem(QIcon(QPixmap::fromImage(NoMenuPicture())), QString());
    none->setToolTip(QStringLiteral("Без меню"));
    ViewerMenu->addItem(none);
    for (const QString& folder : FFoldersBase + FFoldersAdvance) {
        QDir dir(folder);
        for (const QFileInfo& f :
             dir.entryInfoList({QStringLiteral("*.jpg"), QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
            QImage preview(f.filePath());
            // A picture that cannot be read is left out, so a row stands for a template whose
            // preview could be shown.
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
    // Takes the row used last if it still exists, else the first real template, else "no menu".
    // The row is remembered by number, so a template added in front of it shifts the choice to its
    // neighbour.
    const int pick = MenuLastSelectedIdx >= 0 && MenuLastSelectedIdx < ViewerMenu->count() ? MenuLastSelectedIdx
                     : ViewerMenu->count() > 1                                             ? 1
                                                                                           : 0;
    ViewerMenu->setCurrentRow(pick);
}

QString TFormSelectVideos::LoadTemplate(const QString& FileName)
{
    TPlxView& view = *ProjectViewMenu->View();
    // Works in three steps: load the file into the view, take over its name, bind its buttons to
    // the current videos. The first failure decides the result, and an empty text means that the
    // steps succeeded.
    QString result = LoadMenuTemplate(view, FileName, FTemplateTemp);
    // A damaged template left the menu as it was, and with it its name.
    if (QFileInfo(FileName).isFile() && result.isEmpty())
        TemplateName = QFileInfo(FileName).completeBaseName();
    if (result.isEmpty()) {
        try {
            BindTemplate(view, MenuVideos(), FTemplateTemp);
            // Recorded after the binding has succeeded. If it failed, the list still differs or
            // the file name is reset by NextPage, and the next attempt loads the template again.
            setProperty("boundJobs", BrowserVideos());
        } catch (const std::exception& e) {
            result = QString::fromLocal8Bit(e.what());
        }
    }
    // Done after a failure too, so the tabs and the panel show what the view now holds.
    RefreshPageTabs();
    PageControlEditor->setCurrentIndex(0);
    SettingsBkgndToPanel();
    return result;
}

QString TFormSelectVideos::SaveTemplate(const QString& Name)
{
    // The name becomes part of a path, so it is checked here as well as in the dialog;
    // SaveTemplate may be called without it.
    if (FFoldersAdvance.isEmpty() || !TemplateNameIsValid(Name))
        return QStringLiteral("Ошибка упаковки файла");
    return SaveMenuTemplate(*ProjectViewMenu->View(), FFoldersAdvance.first() + Name + QStringLiteral(".plxt"),
                            FTemplateTemp + QStringLiteral("save/"));
}

bool TFormSelectVideos::SavePageAsImage(TPlxView& View, int Page, const QString& FileName, bool Thumbnail)
{
    TMenuFrame frame;
    // Index 1 is NTSC in the type box and 4:3 in the aspect box; the picture gets the shape that
    // the disc will have.
    frame.Ntsc = ComboBoxDVDType->currentIndex() == 1;
    frame.Aspect43 = ComboBoxAspectRatio->currentIndex() == 1;
    // The document is made around the view passed in, which need not be the one in the editor.
    return videodvd::SavePageAsImage(TDvdMenuDocument(View), Page, FileName, Thumbnail, frame);
}

std::unique_ptr<ZelDvdBuilder::TDVDMenu> TFormSelectVideos::GetMenu(int PageIndex)
{
    TMenuFrame frame;
    frame.Ntsc = ComboBoxDVDType->currentIndex() == 1;
    frame.Aspect43 = ComboBoxAspectRatio->currentIndex() == 1;
    // The frame is read from the boxes at this moment, so a change of standard or aspect on the
    // parameter sheet takes effect in the next build.
    return MenuFromPage(*FMenuDocument, PageIndex, frame, FTemplateTemp);
}

std::vector<std::unique_ptr<ZelDvdBuilder::TDVDTitle>> TFormSelectVideos::GetTitles(int PageIndex)
{
    auto titles = TitlesOfPage(*ProjectViewMenu->View(), PageIndex, MenuVideos());
    // The titles are made by a function that does not know the builder, so they are tied to it
    // here, before StartBurn adds them.
    for (auto& t : titles)
        t->Builder = DVDBuilder.get();
    return titles;
}

void TFormSelectVideos::RefreshPageTabs()
{
    // Removing and adding tabs moves the current index, and each move would select a page and
    // refresh the editor. The signals are blocked and the first page is selected once, at the end.
    QSignalBlocker block(TabControlPages);
    while (TabControlPages->count() > 0)
        TabControlPages->removeTab(0);
    for (int i = 0; i < FMenuDocument->PageCount(); ++i)
        TabControlPages->addTab(QStringLiteral("Страница меню %1").arg(i + 1));
    TabControlPages->setCurrentIndex(0);
    // The strip is filled while its sheet is hidden, and a hidden tab bar
    // does not tell its layout that it grew: without this it keeps the
    // height it had with no tabs, none.
    TabControlPages->updateGeometry();
    SelectMenuPage(0);
}

void TFormSelectVideos::SelectMenuPage(int Index)
{
    // An index without a page, such as -1 from an empty tab bar, leaves the selection alone. The
    // panels are refreshed in both cases.
    if (TPlxPage* page = FMenuDocument->Page(Index))
        ProjectViewMenu->View()->SelectPage(page, false);
    RefreshEditor();
    ProjectViewMenu->update();
}

void TFormSelectVideos::RefreshEditor()
{
    // Without a page there is nothing to show. During a deletion the active layer may be on its
    // way out, and the deleting method refreshes by itself afterwards.
    if (!ProjectViewMenu->GetActivePage() || FDeletingLayer)
        return;
    SettingsBkgndToPanel();
    SettingsTextToPanel();
    SettingsImageToPanel();
    auto* layer = ProjectViewMenu->GetActiveLayer();
    // The tab follows the active layer: 1 for text, 2 for a picture, 0 for the background when no
    // such layer is active.
    PageControlEditor->setCurrentIndex(dynamic_cast<TPlxLayerText*>(layer)    ? 1
                                       : dynamic_cast<TPlxLayerImage*>(layer) ? 2
                                                                              : 0);
    ProjectViewMenu->update();
}

void TFormSelectVideos::ShowSwatch(QPushButton* Button, TColor32 Colour, int Side)
{
    QPixmap glyph(Side, Side);
    glyph.fill(QColor::fromRgb(Colour));
    QPainter p(&glyph);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawRect(0, 0, Side - 1, Side - 1);
    // Painting must be finished before the pixmap is used for the icon.
    p.end();
    Button->setIcon(QIcon(glyph));
    Button->setIconSize(QSize(Side, Side));
    // The button is where the panel keeps its colour: TextPanel and ImagePanel read this property
    // back. A colour shown in another way would be lost at the next write to the layer.
    Button->setProperty("colour", QVariant::fromValue(quint32(Colour)));
}

void TFormSelectVideos::SettingsBkgndToPanel()
{
    auto* page = dynamic_cast<TPlxPage*>(ProjectViewMenu->GetActivePage());
    if (!page)
        return;
    const bool was = FUpdatingComponents;
    FUpdatingComponents = true;
    const TBackgroundPanel p = BackgroundToPanel(*page);
    QRadioButton* radios[] = {ButtonBgSolid, ButtonBgGradient, ButtonBgTexture, ButtonBgPicture};
    // The mode is used as an index, so the buttons must stand in the order of the constants from
    // fm_Solid to fm_Picture. Another mode leaves the buttons as they are.
    if (p.Mode >= fm_Solid && p.Mode <= fm_Picture)
        radios[p.Mode]->setChecked(true);
    ShapeBgSolid->SetColour(QColor::fromRgb(p.Solid));
    ShapeBgGradient1->SetColour(QColor::fromRgb(p.Gradient1));
    ShapeBgGradient2->SetColour(QColor::fromRgb(p.Gradient2));
    ComboBoxGradientStyle->setCurrentIndex(p.GradientStyle);
    ComboBoxPictureMode->setCurrentIndex(p.PictureMode);
    ItemGrid->setChecked(p.Snap);
    EditMusicFile->setText(p.Music);
    // A duration that the list does not have is shown as its second entry.
    ComboBoxDuration->setCurrentIndex(p.Duration >= 0 && p.Duration < ComboBoxDuration->count() ? p.Duration : 1);
    FUpdatingComponents = was;
    // Called after the flag is back to its old value, because the enabled state of the controls
    // depends on the mode just chosen.
    UpdateComponents();
}

void TFormSelectVideos::SettingsPanelToBkgnd()
{
    if (FUpdatingComponents)
        return;
    auto* page = dynamic_cast<TPlxPage*>(ProjectViewMenu->GetActivePage());
    if (!page)
        return;
    // The mode may just have changed, so the controls that belong to it are enabled before the
    // values are written.
    UpdateComponents();
    TBackgroundPanel p;
    // If no button is pressed the page keeps the mode it has, so writing another setting cannot
    // change the kind of background.
    p.Mode = ButtonBgSolid->isChecked()      ? fm_Solid
             : ButtonBgGradient->isChecked() ? fm_Gradient
             : ButtonBgTexture->isChecked()  ? fm_Texture
             : ButtonBgPicture->isChecked()  ? fm_Picture
                                             : page->Fill()->Mode();
    p.Solid = ShapeBgSolid->Colour().rgb();
    p.Gradient1 = ShapeBgGradient1->Colour().rgb();
    p.Gradient2 = ShapeBgGradient2->Colour().rgb();
    p.GradientStyle = ComboBoxGradientStyle->currentIndex();
    p.PictureMode = ComboBoxPictureMode->currentIndex();
    p.Music = EditMusicFile->text();
    p.Duration = ComboBoxDuration->currentIndex();
    // The whole panel goes to the page at once. Its controls must therefore show this page's
    // values, which SettingsBkgndToPanel sees to when a page is selected.
    PanelToBackground(*page, p);
    ProjectViewMenu->update();
}

TTextPanel TFormSelectVideos::TextPanel() const
{
    TTextPanel p;
    p.Selected = true;
    p.Text = MemoText->toPlainText();
    p.Font = ComboBoxFonts->currentText();
    p.Bold = ButtonBold->isChecked();
    p.Italic = ButtonItalic->isChecked();
    // Left is the answer when none of the three buttons is pressed.
    p.Align = ButtonAlignRight->isChecked() ? tah_Right : ButtonAlignCenter->isChecked() ? tah_Center : tah_Left;
    p.Colour = ButtonFontColor->property("colour").toUInt();
    p.Shadow = CheckBoxTextShadow->isChecked();
    p.Contour = CheckBoxTextConture->isChecked();
    p.ContourColour = ButtonTextConture->property("colour").toUInt();
    p.Prop = CheckBoxTextProp->isChecked();
    // The box shows -1 for an action that is not in its list. The action remembered by
    // SettingsTextToPanel is passed on then, so editing the text of such a layer does not change
    // what its button does.
    p.Action = {ComboBoxActions1->currentIndex() >= 0 ? ComboBoxActions1->currentIndex() : FTextAction.Action,
                EditTitle1->value()};
    return p;
}

void TFormSelectVideos::SettingsTextToPanel()
{
    const bool was = FUpdatingComponents;
    // setPlainText, setCurrentIndex and setValue emit signals. Without the flag the first of them
    // would write a half-filled panel into the layer that is being read.
    FUpdatingComponents = true;
    // The cast gives null when no text layer is active. TextToPanel then returns a panel with
    // Selected off, and the code below empties the controls.
    const TTextPanel p = TextToPanel(dynamic_cast<TPlxLayerText*>(ProjectViewMenu->GetActiveLayer()));
    FTextAction = p.Action;
    // Action and title go back to their defaults first, so nothing of the last layer remains when
    // no text layer is selected.
    ComboBoxActions1->setCurrentIndex(0);
    EditTitle1->setValue(1);
    MemoText->setPlainText(p.Text);
    // Without a layer the font box is empty. A layer whose font is not installed shows Arial,
    // which BuildTextTab makes sure is in the list.
    if (!p.Selected)
        ComboBoxFonts->setCurrentIndex(-1);
    else if (const int font = ComboBoxFonts->findText(p.Font); font >= 0)
        ComboBoxFonts->setCurrentIndex(font);
    else
        ComboBoxFonts->setCurrentIndex(ComboBoxFonts->findText(QStringLiteral("Arial")));
    ButtonBold->setChecked(p.Bold);
    ButtonItalic->setChecked(p.Italic);
    // Without a layer every button is up, which an exclusive group forbids.
    for (QToolButton* b : {ButtonAlignLeft, ButtonAlignCenter, ButtonAlignRight})
        b->group()->setExclusive(p.Selected);
    ButtonAlignLeft->setChecked(p.Selected && p.Align == tah_Left);
    ButtonAlignCenter->setChecked(p.Selected && p.Align == tah_Center);
    ButtonAlignRight->setChecked(p.Selected && p.Align == tah_Right);
    ShowSwatch(ButtonFontColor, p.Colour, 12);
    ShowSwatch(ButtonTextConture, p.ContourColour, 12);
    CheckBoxTextShadow->setChecked(p.Shadow);
    CheckBoxTextConture->setChecked(p.Contour);
    CheckBoxTextProp->setChecked(p.Prop);
    if (p.Selected) {
        // An action beyond the list selects nothing. TextPanel reads that -1 and falls back on
        // FTextAction.
        ComboBoxActions1->setCurrentIndex(p.Action.Action < ComboBoxActions1->count() ? p.Action.Action : -1);
        EditTitle1->setValue(p.Action.Title);
    }
    FUpdatingComponents = was;
    UpdateComponents();
}

void TFormSelectVideos::SettingsPanelToText()
{
    // Set while the panel is being filled. The values then come from the layer and must not be
    // written back to it.
    if (FUpdatingComponents)
        return;
    auto* text = dynamic_cast<TPlxLayerText*>(ProjectViewMenu->GetActiveLayer());
    if (!text)
        return;
    UpdateComponents();
    // Text, font, colours, effects and action are written together, so the panel must match the
    // layer before the user can touch it. RefreshEditor does this when the active layer changes.
    PanelToText(*text, TextPanel());
    ProjectViewMenu->update();
}

TImagePanel TFormSelectVideos::ImagePanel() const
{
    TImagePanel p;
    p.Selected = true;
    p.Prop = CheckBoxImageProp->isChecked();
    // Goes over unchanged, in the slider's own scale from -100 to 0.
    p.Alpha = TrackBarImageAlpha->value();
    p.Shadow = CheckBoxImageShadow->isChecked();
    p.Contour = CheckBoxImageConture->isChecked();
    p.ContourColour = ButtonImageConture->property("colour").toUInt();
    // As for text: an action that the box cannot show is taken from FImageAction and so survives
    // an edit of the other settings.
    p.Action = {ComboBoxActions2->currentIndex() >= 0 ? ComboBoxActions2->currentIndex() : FImageAction.Action,
                EditTitle2->value()};
    return p;
}

void TFormSelectVideos::SettingsImageToPanel()
{
    const bool was = FUpdatingComponents;
    // The slider, the action box and the title field report changes made by code, and the flag
    // keeps those from being written into the picture layer.
    FUpdatingComponents = true;
    const TImagePanel p = ImageToPanel(dynamic_cast<TPlxLayerImage*>(ProjectViewMenu->GetActiveLayer()));
    FImageAction = p.Action;
    // Defaults first, then the layer's own values if a picture is selected, so the settings of an
    // earlier layer do not stay behind.
    ComboBoxActions2->setCurrentIndex(0);
    EditTitle2->setValue(1);
    CheckBoxImageProp->setChecked(p.Prop);
    TrackBarImageAlpha->setValue(p.Alpha);
    CheckBoxImageShadow->setChecked(p.Shadow);
    CheckBoxImageConture->setChecked(p.Contour);
    ShowSwatch(ButtonImageConture, p.ContourColour, 13);
    if (p.Selected) {
        ComboBoxActions2->setCurrentIndex(p.Action.Action < ComboBoxActions2->count() ? p.Action.Action : -1);
        EditTitle2->setValue(p.Action.Title);
    }
    FUpdatingComponents = was;
    UpdateComponents();
}

void TFormSelectVideos::SettingsPanelToImage()
{
    if (FUpdatingComponents)
        return;
    auto* image = dynamic_cast<TPlxLayerImage*>(ProjectViewMenu->GetActiveLayer());
    if (!image)
        return;
    // Runs before the panel is read. It changes which controls are enabled and not the values that
    // ImagePanel collects.
    UpdateComponents();
    PanelToImage(*image, ImagePanel());
    ProjectViewMenu->update();
}

void TFormSelectVideos::ShapeBgMouseDown(TQxShape* Shape)
{
    QColor colour = Shape->Colour();
    if (!ChooseColour(this, colour))
        return;
    // The swatch must hold the new colour before the panel is written, since SettingsPanelToBkgnd
    // takes the colours from the swatches.
    Shape->SetColour(colour);
    SettingsPanelToBkgnd();
}

void TFormSelectVideos::ButtonBgSelectPictureClick()
{
    auto* page = dynamic_cast<TPlxPage*>(ProjectViewMenu->GetActivePage());
    const QString file = Prompt().ChooseOpenFile(QString(), QString(), PictureFilter());
    if (!page || file.isEmpty())
        return;
    // The picture goes straight into the page's fill, because no control on the tab holds its file
    // name. The background mode is not touched: the button is enabled only for pages that already
    // use a picture.
    page->Fill()->Picture()->LoadImageEn(file, true);
    ProjectViewMenu->update();
}

void TFormSelectVideos::ButtonBgSelectTextureClick()
{
    auto* page = dynamic_cast<TPlxPage*>(ProjectViewMenu->GetActivePage());
    const QString file = Prompt().ChooseOpenFile(QString(), QString(), PictureFilter());
    if (!page || file.isEmpty())
        return;
    // Works as for the picture, but loads into the texture, which the fill keeps apart from it.
    page->Fill()->Texture()->LoadImageEn(file, true);
    ProjectViewMenu->update();
}

void TFormSelectVideos::EditMusicFileDblClick()
{
    const QString file = Prompt().ChooseOpenFile(
        QString(), QString(),
        QStringLiteral("Музыкальные файлы (*.mp3, *.mp2, *.wav, *.ogg, *.flac, *.aac, *.wma, *.ac3, *.m4r, "
                       "*.m4a) (*.mp3 *.mp2 *.wav *.ogg *.flac *.aac *.wma *.ac3 *.m4r *.m4a)"));
    if (file.isEmpty())
        return;
    // No handler listens to this field, so the page is told by the call that follows.
    EditMusicFile->setText(file);
    SettingsPanelToBkgnd();
}

void TFormSelectVideos::ButtonFontColorClick()
{
    auto* text = dynamic_cast<TPlxLayerText*>(ProjectViewMenu->GetActiveLayer());
    if (FUpdatingComponents || !text)
        return;
    // The dialog starts from the layer's own colour. The swatch is updated afterwards, so that the
    // next write of the panel does not bring the old colour back.
    QColor colour = QColor::fromRgb(text->Fill()->Solid());
    if (!ChooseColour(this, colour))
        return;
    ShowSwatch(ButtonFontColor, colour.rgb(), 12);
    text->Bracket(0, [&] { text->Fill()->SetSolid(colour.rgb()); });
    ProjectViewMenu->update();
}

void TFormSelectVideos::ButtonTextContureClick()
{
    auto* text = dynamic_cast<TPlxLayerText*>(ProjectViewMenu->GetActiveLayer());
    if (FUpdatingComponents || !text)
        return;
    QColor colour = QColor::fromRgb(text->Stroke()->Solid());
    if (!ChooseColour(this, colour))
        return;
    // Before the click below: that click runs SettingsPanelToText, which reads the contour colour
    // from this button and would otherwise write the old one.
    ShowSwatch(ButtonTextConture, colour.rgb(), 12);
    text->Bracket(0, [&] { text->Stroke()->SetSolid(colour.rgb()); });
    // Choosing a contour colour means showing the contour.
    if (!CheckBoxTextConture->isChecked())
        CheckBoxTextConture->click();
    ProjectViewMenu->update();
}

void TFormSelectVideos::ButtonImageContureClick()
{
    auto* image = dynamic_cast<TPlxLayerImage*>(ProjectViewMenu->GetActiveLayer());
    if (FUpdatingComponents || !image)
        return;
    // The contour of a picture is an effect in a list, not a stroke as for text. Without that
    // effect there is no colour to change, and no dialog is opened.
    auto* contour = image->Effects()->FindIs<TPlxEffectConture>();
    if (!contour)
        return;
    QColor colour = QColor::fromRgb(contour->Color());
    if (!ChooseColour(this, colour))
        return;
    ShowSwatch(ButtonImageConture, colour.rgb(), 13);
    image->Bracket(0, [&] { contour->SetColor(colour.rgb()); });
    // click() is used and not setChecked(), because it emits clicked, which writes the panel to
    // the layer. The contour is shown as soon as its colour has been chosen.
    if (!CheckBoxImageConture->isChecked())
        CheckBoxImageConture->click();
    ProjectViewMenu->update();
}

void TFormSelectVideos::AddText()
{
    auto* page = dynamic_cast<TPlxPage*>(ProjectViewMenu->GetActivePage());
    if (!page)
        return;
    // Afterwards the panel is filled again and the text tab opened, so the user can go on to type
    // the new text.
    AddMenuText(*ProjectViewMenu->View(), *page);
    SettingsTextToPanel();
    PageControlEditor->setCurrentIndex(1);
    ProjectViewMenu->update();
}

void TFormSelectVideos::AddImages(const QStringList& Files)
{
    auto* page = dynamic_cast<TPlxPage*>(ProjectViewMenu->GetActivePage());
    if (!page || Files.isEmpty())
        return;
    {
        // The guard restores the cursor when the block ends, also if loading a picture throws. The
        // block is closed before the panel is refreshed.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
        AddMenuPictures(*ProjectViewMenu->View(), *page, Files);
    }
    SettingsImageToPanel();
    PageControlEditor->setCurrentIndex(2);
    ProjectViewMenu->update();
}

void TFormSelectVideos::DeleteSelectedLayers()
{
    TPlxView& view = *ProjectViewMenu->View();
    // Freeing a layer makes the view report a new active layer. The flag keeps RefreshEditor from
    // running in between, and it is lowered on the error path too, since otherwise the editor
    // would stop following the selection.
    FDeletingLayer = true;
    try {
        // The loop asks for the active layer again after each deletion and ends when there is
        // none, so it needs no list that the deletions could make stale.
        view.Bracket(0, [&] {
            while (TPlxObject* layer = view.GetActiveLayer())
                layer->Free();
        });
    } catch (...) {
        FDeletingLayer = false;
        throw;
    }
    FDeletingLayer = false;
    // These two calls replace the refreshes that were held back. With no layer left they empty
    // both tabs.
    SettingsTextToPanel();
    SettingsImageToPanel();
    ProjectViewMenu->update();
}

void TFormSelectVideos::CutLayers()
{
    if (ProjectViewMenu->GetActiveLayerCount() == 0)
        return;
    FDeletingLayer = true;
    // Cutting also removes layers, so it needs the same protection as deleting. The guard lowers
    // the flag on an exception as well.
    const auto done = qScopeGuard([this] { FDeletingLayer = false; });
    ProjectViewMenu->View()->Cut(vcm_ActiveLayer);
    UpdateComponents();
    ProjectViewMenu->update();
}

void TFormSelectVideos::CopyLayers()
{
    if (ProjectViewMenu->GetActiveLayerCount() > 0)
        ProjectViewMenu->View()->Copy(vcm_ActiveLayer);
    // Copied layers make pasting possible, so the menu entry is brought up to date at once.
    UpdateComponents();
}

void TFormSelectVideos::PasteLayers()
{
    // Asked again here, because the shortcut can arrive after the clipboard has changed and before
    // the menu entry has been updated.
    if (ProjectViewMenu->View()->IsPaste(vcm_ActiveLayer))
        ProjectViewMenu->View()->Paste(10);
    UpdateComponents();
    ProjectViewMenu->update();
}

void TFormSelectVideos::ToggleGrid()
{
    if (FUpdatingComponents)
        return;
    // The snap grid applies to the whole menu, so the pages are switched together. Each flips its
    // own state: pages that differed before still differ afterwards. Cell size and magnet are set
    // anew with each toggle, so values from a template do not survive it.
    for (int i = 0; i < FMenuDocument->PageCount(); ++i) {
        TPlxGridRect* grid = FMenuDocument->Page(i)->GridRect();
        grid->SetEnable(!grid->Enable());
        grid->SetCenter(true);
        grid->SetSize({32, 32});
        grid->SetMagnet(8);
    }
    ProjectViewMenu->update();
}

void TFormSelectVideos::SaveTemplateClick()
{
    QDialog form(this);
    form.setObjectName(QStringLiteral("FormTemplateName"));
    form.setWindowTitle(QStringLiteral("Сохранить как шаблон"));
    auto* box = new QVBoxLayout(&form);
    box->addWidget(new QLabel(QStringLiteral("Имя нового шаблона меню:"), &form));
    // Offers the name of the loaded template, so saving over one's own template takes a single
    // confirmation.
    auto* edit = new QLineEdit(TemplateName, &form);
    edit->setObjectName(QStringLiteral("EditTemplateName"));
    edit->setMinimumWidth(280);
    box->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &form);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Сохранить"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    box->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &form, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &form, &QDialog::reject);
    if (ShowModalForm(form) != ModalResult::mrOk)
        return;
    // Trimmed before the checks, so the name that is tested is the name of the file, and a name of
    // blanks counts as empty.
    const QString name = edit->text().trimmed();
    if (!TemplateNameIsValid(name)) {
        Message(QStringLiteral("Имя шаблона не может быть пустым, начинаться с точки или содержать символы / и \\."));
        return;
    }
    // This must be the same path that SaveTemplate writes to, or the question would be about
    // another file. Only an explicit Yes replaces an existing template.
    if (!FFoldersAdvance.isEmpty() && QFileInfo::exists(FFoldersAdvance.first() + name + QStringLiteral(".plxt")) &&
        Prompt().MessageBox(QStringLiteral("Шаблон «%1» уже есть. Заменить его?").arg(name), sProductName,
                            MB_YESNO | MB_ICONQUESTION) != ModalResult::mrYes)
        return;
    const QString error = SaveTemplate(name);
    if (!error.isEmpty())
        Message(QStringLiteral("Не удалось сохранить шаблон.") + QStringLiteral("\r\n(") + error + QLatin1Char(')'));
}

void RegisterVideoDvdPage()
{
    // One class serves three modes of the wizard: 6 makes a DVD, 7 and 8 take an existing DVD or
    // Blu-ray folder. The page learns which one it is in through SetDockMode, after it has been
    // made.
    RegisterWizardPage({6, 7, 8},
                       [](TFormWizard& Wizard, QWidget* Parent) { return new TFormSelectVideos(Wizard, Parent); });
}
