/*
 * Lets the user browse the compilation and pick one file from it. The constructor keeps the page's
 * list, view, controls and icons, then publishes the dialog's own to the controller; the
 * destructor gives the page's back. Both the button and a double click end in done(1), where
 * CloseQuery either stores the path and id of the selected file or keeps the dialog open. OkPress
 * links these steps: it is raised before done and lowered once CloseQuery has looked at the
 * selection.
 */
#include "compilation/widgets/DlgSelectAutorunCD.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

// The page's pointers are copied in the initializer list because Publish in the body replaces them
// in the controller.
TFormSelectAutorunCD::TFormSelectAutorunCD(TCompilationController& Controller, QWidget* Parent)
    : TBurnDialogBase(Parent), FController(Controller), FPageList(Controller.FileListView), FPageView(Controller.View),
      FPageControls(Controller.Controls), FPageIcons(Controller.FileIconList)
{
    setObjectName(QStringLiteral("FormSelectAutorunCD"));
    resize(780, 460);

    auto* layout = new QVBoxLayout(this);
    auto* pathRow = new QHBoxLayout;
    PrevBtn = new QToolButton(this);
    PrevBtn->setObjectName(QStringLiteral("PrevBtn"));
    PrevBtn->setArrowType(Qt::LeftArrow);
    NextBtn = new QToolButton(this);
    NextBtn->setObjectName(QStringLiteral("NextBtn"));
    NextBtn->setArrowType(Qt::RightArrow);
    PathEdit = new QLineEdit(this);
    PathEdit->setObjectName(QStringLiteral("PathEdit"));
    PathEdit->setReadOnly(true);
    pathRow->addWidget(PrevBtn);
    pathRow->addWidget(NextBtn);
    pathRow->addWidget(PathEdit, 1);
    layout->addLayout(pathRow);

    FilesLV = new QTreeView(this);
    FilesLV->setObjectName(QStringLiteral("FilesLV"));
    FilesLV->setRootIsDecorated(false);
    FilesLV->setUniformRowHeights(true);
    FilesLV->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FilesLV->setSelectionBehavior(QAbstractItemView::SelectRows);
    FilesLV->setEditTriggers(QAbstractItemView::NoEditTriggers); // no renaming here
    FilesLV->header()->setSectionsClickable(false);
    layout->addWidget(FilesLV, 1);

    auto* buttons = new QHBoxLayout;
    // Made without MakeButton and so without a fixed result: its click has to go through
    // ButtonOKAllClick, as it may open a folder instead of closing.
    ButtonOKAll = new QPushButton(QStringLiteral("Выбрать"), this);
    ButtonOKAll->setObjectName(QStringLiteral("ButtonOKAll"));
    ButtonOKAll->setDefault(true);
    ButtonCancel = MakeButton(QStringLiteral("ButtonCancel"), QStringLiteral("Отмена"), 2);
    SetCancelButton(ButtonCancel);
    buttons->addStretch(1);
    buttons->addWidget(ButtonOKAll);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);

    // The controller shows the compilation in this dialog's list while it is open.
    TPageControls controls;
    controls.PathBox = true;
    controls.BackButton = true;
    controls.ForwardButton = true;
    FController.Publish(&FList, &FView, controls);
    FController.SetFileIconList(&FList.Icons());
    // The model goes first: setModel gives the view a fresh selection model, which would push out
    // the list's own if the two lines were swapped.
    FilesLV->setModel(&FList);
    FilesLV->setSelectionModel(FList.SelectionModel());
    ShowColumns();

    connect(&FView, &TCompilationView::PathTextChanged, PathEdit, &QLineEdit::setText);
    connect(&FView, &TCompilationView::NavigationChanged, this, [this] {
        PrevBtn->setEnabled(FView.BackEnabled());
        NextBtn->setEnabled(FView.ForwardEnabled());
    });
    connect(FilesLV, &QTreeView::doubleClicked, this, [this] { FilesLVDblClick(); });
    connect(ButtonOKAll, &QPushButton::clicked, this, &TFormSelectAutorunCD::ButtonOKAllClick);
    connect(PrevBtn, &QToolButton::clicked, this, [this] { FController.NavigatorStep(255); });
    connect(NextBtn, &QToolButton::clicked, this, [this] { FController.NavigatorStep(1); });

    FController.NavigatorStep(0);
    // Read directly once, so the path and arrows are right even if the step above raised no
    // signal.
    PathEdit->setText(FView.PathText());
    PrevBtn->setEnabled(FView.BackEnabled());
    NextBtn->setEnabled(FView.ForwardEnabled());
}

// This body runs before FList and FView are destroyed, so the controller lets go of them in time.
// If another list has been published since, it is left in place.
TFormSelectAutorunCD::~TFormSelectAutorunCD()
{
    // The page's list, view and icons are the controller's again.
    if (FController.FileListView == &FList) {
        FController.Publish(FPageList, FPageView, FPageControls);
        FController.FileIconList = FPageIcons;
    }
}

void TFormSelectAutorunCD::ShowColumns()
{
    // The date column takes a whole date and time in the list's font; a cut
    // date would leave the user guessing which copy of a file is which.
    const int dateWidth =
        std::max(80, FilesLV->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 16);
    // The name column gives the date what it needs, so the list stays as wide as the dialog.
    const int widths[] = {300 - (dateWidth - 80), 80, dateWidth, 282};
    // If the sample date measures 120 pixels, the date column gets 136 and the name column 300 -
    // 56 = 244; the four widths still add up to 742.
    for (int c = 0; c < 4; ++c)
        FilesLV->setColumnWidth(c, widths[c]);
    // The two sort keys are hidden.
    FilesLV->setColumnHidden(TFileListModel::colParent, true);
    FilesLV->setColumnHidden(TFileListModel::colKind, true);
}

// Works from the row's element id, looked up in the tree on each call. No selection, no tree, an
// unknown id, a folder and an element with a special original name all give null.
TF_Element* TFormSelectAutorunCD::SelectedFile() const
{
    const int row = FList.ItemIndex();
    if (row < 0 || !FController.CompilationTree)
        return nullptr;
    TF_Element* e = FController.CompilationTree->GetElementByID(FList.Item(row).ElementId);
    if (!e || e->IsFolder || e->IsSpecialOriginalFullName())
        return nullptr;
    return e;
}

// With OkPress already up, a file does nothing here: ButtonOKAllClick raised the flag and closes
// the dialog itself.
void TFormSelectAutorunCD::FilesLVDblClick()
{
    if (!SelectedFile()) {
        FController.ElementDblClick();
        return;
    }
    if (!OkPress) {
        OkPress = true;
        done(1);
    }
}

void TFormSelectAutorunCD::ButtonOKAllClick()
{
    OkPress = true;
    FilesLVDblClick();
    // The button closes with its result; a folder opened meanwhile keeps the dialog up.
    if (isVisible())
        done(1);
}

// Results other than 1 pass without touching the choice. For a confirmed 1 the flag drops even
// when no file is selected; left up, it would make the next double click on a file do nothing.
bool TFormSelectAutorunCD::CloseQuery(int Result)
{
    if (Result != 1 || !OkPress)
        return true;
    TF_Element* file = SelectedFile();
    OkPress = false;
    if (!file)
        return false;
    AutorunTXT = FController.CompilationTree->GetElementFullPath(file);
    AutorunID = file->id();
    return true;
}

void TFormSelectAutorunCD::done(int Result)
{
    if (!CloseQuery(Result))
        return;
    TBurnDialogBase::done(Result);
}
