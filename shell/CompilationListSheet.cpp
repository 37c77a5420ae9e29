/*
 * Builds a widget that edits a file compilation through a controller and shows the state the
 * controller keeps for it. Buttons and menu entries turn into controller calls; signals of the
 * view object come back and lead to SyncView, which copies the path, arrows, size texts and
 * waiting panel into the widgets. The sheet owns the list model, the view and the disc-type state,
 * and the controller gets pointers to them when Publish is called. The destructor takes those
 * pointers back, so the controller must outlive the sheet.
 */
#include "shell/CompilationListSheet.h"

#include "compilation/PreInterfaceUnit.h"
#include "compilation/widgets/FileListView.h"
#include "compilation/widgets/UDiskProgressView.h"
#include "compilation/widgets/WizardBurnStateView.h"
#include "foundation/ZelLocalization.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QPushButton* ToolButton(const QString& Name, const QString& Text, QWidget* Parent)
{
    auto* b = new QPushButton(Text, Parent);
    b->setObjectName(Name);
    b->setMinimumHeight(30);
    return b;
}

QAction* MenuItem(QMenu* Menu, const QString& Name, const QString& Text, const QKeySequence& Keys)
{
    QAction* a = Menu->addAction(Text);
    a->setObjectName(Name);
    a->setShortcut(Keys);
    return a;
}

} // namespace

// The panel belongs to no layout: its fixed size holds, and the owner must move it into place and
// again after each resize. The filled background keeps the list beneath from showing through the
// text.
QFrame* NewListWaitPanel(QWidget* Parent)
{
    auto* panel = new QFrame(Parent);
    panel->setObjectName(QStringLiteral("PanelWait"));
    panel->setFrameShape(QFrame::Box);
    panel->setAutoFillBackground(true);
    auto* wait = new QVBoxLayout(panel);
    wait->addWidget(new QLabel(QStringLiteral("Пожалуйста, подождите."), panel), 0, Qt::AlignHCenter);
    wait->addWidget(new QLabel(QStringLiteral("Идет построение списка файлов..."), panel), 0, Qt::AlignHCenter);
    panel->setFixedSize(320, 70);
    panel->hide();
    return panel;
}

// The constructor builds and connects the widgets but does not set the controller's list, bar or
// disc-type pointers. The sheet has to be published for that.
TCompilationListSheet::TCompilationListSheet(TCompilationController& Controller, std::function<int()> DockMode,
                                             QWidget* Parent)
    : QWidget(Parent), FC(Controller)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);

    auto* tools = new QHBoxLayout;
    AddElementBtn = ToolButton(QStringLiteral("AddElementBtn"), QStringLiteral("Добавить файлы"), this);
    DelBtn = ToolButton(QStringLiteral("DelBtn"), QStringLiteral("Удалить"), this);
    ClearBtn = ToolButton(QStringLiteral("ClearBtn"), QStringLiteral("Очистить"), this);
    SavePrjBtn = ToolButton(QStringLiteral("SavePrjBtn"), QStringLiteral("Сохранить проект"), this);
    OpenPrjBtn = ToolButton(QStringLiteral("OpenPrjBtn"), QStringLiteral("Открыть проект"), this);
    for (QPushButton* b : {AddElementBtn, DelBtn, ClearBtn})
        tools->addWidget(b);
    tools->addStretch();
    tools->addWidget(SavePrjBtn);
    tools->addWidget(OpenPrjBtn);
    layout->addLayout(tools);

    auto* nav = new QHBoxLayout;
    PrevBtn = new QToolButton(this);
    PrevBtn->setObjectName(QStringLiteral("PrevBtn"));
    PrevBtn->setArrowType(Qt::LeftArrow);
    PrevBtn->setToolTip(QStringLiteral("Назад"));
    NextBtn = new QToolButton(this);
    NextBtn->setObjectName(QStringLiteral("NextBtn"));
    NextBtn->setArrowType(Qt::RightArrow);
    NextBtn->setToolTip(QStringLiteral("Вперёд"));
    PathEdit = new QLineEdit(this);
    PathEdit->setObjectName(QStringLiteral("PathEdit"));
    nav->addWidget(PrevBtn);
    nav->addWidget(NextBtn);
    nav->addWidget(PathEdit, 1);
    layout->addLayout(nav);

    FilesLV = new TFileListView(FC, FileList, View, this);
    FilesLV->setObjectName(QStringLiteral("FilesLV"));
    FilesLV->setContextMenuPolicy(Qt::DefaultContextMenu);
    // A scroll area gets its mouse and context-menu events on the viewport, so the filter that
    // opens ListPopup must sit there and not on the list itself.
    FilesLV->viewport()->installEventFilter(this);
    // The two key columns only sort; shown they would cut into the path column.
    FilesLV->setColumnHidden(4, true);
    FilesLV->setColumnHidden(5, true);
    layout->addWidget(FilesLV, 1);

    ListPopup = new QMenu(this);
    ListPopup->setObjectName(QStringLiteral("ListPopup"));
    QAction* newFolder = MenuItem(ListPopup, QStringLiteral("MINewFolder"), sNewFolder, Qt::CTRL | Qt::Key_N);
    ListPopup->addSeparator();
    QAction* add =
        MenuItem(ListPopup, QStringLiteral("MIAddElement"), QStringLiteral("Добавить файлы"), Qt::CTRL | Qt::Key_O);
    ListPopup->addSeparator();
    QAction* del = MenuItem(ListPopup, QStringLiteral("MIDel"), QStringLiteral("Удалить"), Qt::CTRL | Qt::Key_Delete);
    QAction* rename = MenuItem(ListPopup, QStringLiteral("MIRename"), QStringLiteral("Переименовать"), Qt::Key_F2);
    ListPopup->addSeparator();
    QAction* clear =
        MenuItem(ListPopup, QStringLiteral("MIClear"), QStringLiteral("Очистить"), Qt::SHIFT | Qt::Key_Delete);
    // The selection is read each time the menu is about to open, so no selection signal has to be
    // followed to keep the two entries right.
    connect(ListPopup, &QMenu::aboutToShow, this, [this, del, rename] {
        const bool selected = FileList.SelectionModel()->hasSelection();
        del->setEnabled(selected);
        rename->setEnabled(selected);
    });

    auto* bottom = new QHBoxLayout;
    DiskCB = new QComboBox(this);
    DiskCB->setObjectName(QStringLiteral("DiskCB"));
    // The entries go in before the index, so that index 0 has an entry to stand on. DiskTypes, not
    // the combo box, is what Publish gives the controller.
    DiskTypes.SetItems(
        {QStringLiteral("CD"), QStringLiteral("DVD5"), QStringLiteral("DVD9"), QStringLiteral("Blu-ray")});
    DiskTypes.SetItemIndex(0);
    BindComboBox(DiskCB, &DiskTypes);
    SizeProgress = new TDiskProgressView(this);
    SizeProgress->setObjectName(QStringLiteral("SizeProgress"));
    SizeProgress->setFixedHeight(44);
    auto* sizes = new QVBoxLayout;
    CurrSizeLbl = new QLabel(this);
    CurrSizeLbl->setObjectName(QStringLiteral("CurrSizeLbl"));
    FreeSizeLbl = new QLabel(this);
    FreeSizeLbl->setObjectName(QStringLiteral("FreeSizeLbl"));
    sizes->addWidget(CurrSizeLbl);
    sizes->addWidget(FreeSizeLbl);
    auto* typeBox = new QVBoxLayout;
    typeBox->addWidget(new QLabel(QStringLiteral("Тип диска:"), this));
    typeBox->addWidget(DiskCB);
    bottom->addLayout(typeBox);
    bottom->addWidget(SizeProgress, 1);
    bottom->addLayout(sizes);
    layout->addLayout(bottom);

    PanelWait = NewListWaitPanel(this);

    // Button and menu entry share one handler, so both ways do the same. Without a dialogs object
    // on the controller the click does nothing.
    const auto addFiles = [this] {
        if (FC.Dialogs)
            FC.Dialogs->ShowAddFolderFiles();
    };
    const auto remove = [this] { FC.DeleteSelectedElements(); };
    const auto clearAll = [this] { FC.ClearCompilation(true); };
    connect(AddElementBtn, &QPushButton::clicked, this, addFiles);
    connect(add, &QAction::triggered, this, addFiles);
    connect(DelBtn, &QPushButton::clicked, this, remove);
    connect(del, &QAction::triggered, this, remove);
    connect(ClearBtn, &QPushButton::clicked, this, clearAll);
    connect(clear, &QAction::triggered, this, clearAll);
    connect(newFolder, &QAction::triggered, this, [this] { FC.CreateNewFolder(); });
    connect(rename, &QAction::triggered, this, [this] { FC.RenameSelectedElement(); });
    // DockMode is kept by copy and asked at each click, so the project type is the one that holds
    // then, not the one at construction.
    connect(SavePrjBtn, &QPushButton::clicked, this, [this, DockMode] {
        int type = DockMode();
        FC.SaveProjectWithDialog(type);
    });
    connect(OpenPrjBtn, &QPushButton::clicked, this, [this, DockMode] {
        int type = DockMode();
        FC.OpenProjectWithDialog(type);
    });
    connect(PrevBtn, &QToolButton::clicked, this, [this] { FC.NavigatorStep(255); });
    connect(NextBtn, &QToolButton::clicked, this, [this] { FC.NavigatorStep(1); });
    // The arrows stay off until SyncView first takes their state from the view.
    PrevBtn->setEnabled(false);
    NextBtn->setEnabled(false);

    // Whichever part changed, the whole sheet is copied again. SyncView may therefore run any
    // number of times and must not depend on which signal called it.
    connect(&View, &TCompilationView::PathTextChanged, this, &TCompilationListSheet::SyncView);
    connect(&View, &TCompilationView::NavigationChanged, this, &TCompilationListSheet::SyncView);
    connect(&View, &TCompilationView::SizeTextsChanged, this, &TCompilationListSheet::SyncView);
    connect(&View, &TCompilationView::WaitPanelChanged, this, &TCompilationListSheet::SyncView);
}

// Another sheet may have published itself since, so each pointer is cleared only while it still
// leads to this one; clearing without the test would cut off the other sheet. The members and
// child widgets still exist here, as they are destroyed after this body.
TCompilationListSheet::~TCompilationListSheet()
{
    // The list pointer stands for the view and the controls too, since Publish hands over all
    // three in one call.
    if (FC.FileListView == &FileList)
        FC.Publish(nullptr, nullptr, TPageControls{});
    if (FC.DiscFillBar == &SizeProgress->Bar())
        FC.DiscFillBar = nullptr;
    if (FC.DiscTypeBox == &DiskTypes)
        FC.DiscTypeBox = nullptr;
}

// Takes the place of whatever sheet was published before. The pointers lead into this object, so
// they hold no longer than it lives.
void TCompilationListSheet::Publish(const TPageControls& Controls)
{
    FC.Publish(&FileList, &View, Controls);
    FC.DiscFillBar = &SizeProgress->Bar();
    FC.DiscTypeBox = &DiskTypes;
}

void TCompilationListSheet::SyncView()
{
    // Setting the text of a line edit moves the cursor to the end and drops the selection and undo
    // history, so equal text is left alone.
    if (PathEdit->text() != View.PathText())
        PathEdit->setText(View.PathText());
    PrevBtn->setEnabled(View.BackEnabled());
    NextBtn->setEnabled(View.ForwardEnabled());
    CurrSizeLbl->setText(View.UsedSizeText());
    FreeSizeLbl->setText(View.FreeSizeText());
    // The colour holds red in the lowest byte and blue in the third: 0x0000FF becomes rgb(255, 0,
    // 0) and 0xFF0000 becomes rgb(0, 0, 255).
    const quint32 c = View.FreeSizeColor();
    FreeSizeLbl->setStyleSheet(
        QStringLiteral("color: rgb(%1, %2, %3);").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF));
    if (View.WaitPanelVisible()) {
        // Centres the panel over the sheet: at 800 by 500, the panel of 320 by 70 goes to 240,
        // 215.
        PanelWait->move(width() / 2 - PanelWait->width() / 2, height() / 2 - PanelWait->height() / 2);
        PanelWait->show();
        PanelWait->raise();
    } else {
        PanelWait->hide();
    }
}

// No layout moves the waiting panel, so it is centred again here. The rest of SyncView only
// repeats what the view holds.
void TCompilationListSheet::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    SyncView();
}

bool TCompilationListSheet::eventFilter(QObject* Watched, QEvent* Event)
{
    // The event type is tested first, which makes the cast below valid. Returning true ends the
    // event here, so the list does not handle it as well.
    if (Watched == FilesLV->viewport() && Event->type() == QEvent::ContextMenu) {
        ListPopup->popup(static_cast<QContextMenuEvent*>(Event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}
