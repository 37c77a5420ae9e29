/*
 * Builds the widget skeletons that wizard sheets are made of. CenteredGrid and CenteredColumn
 * create a panel, give it a layout and pass it to PlaceCentered, which gives the sheet its own
 * layout; a sheet can have just one, so it is placed once. AddProgressRow then fills a grid made
 * this way. Qt parents own the widgets, and the reference parameters give the caller pointers to
 * update later.
 */
#include "backup/pages/PageParts.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

namespace PageParts {

QWidget* Sheet(const QString& Name, QWidget* Parent)
{
    auto* w = new QWidget(Parent);
    w->setObjectName(Name);
    return w;
}

void PlaceCentered(QWidget* Sheet, QWidget* Panel)
{
    auto* outer = new QVBoxLayout(Sheet);
    // Free height is shared 1 to 2: of 300 spare pixels, 100 go above the panel and 200 below.
    outer->addStretch();
    outer->addWidget(Panel, 0, Qt::AlignHCenter);
    outer->addStretch(2);
}

QGridLayout* CenteredGrid(QWidget* Sheet, QWidget*& Panel)
{
    Panel = new QWidget(Sheet);
    Panel->setMinimumWidth(560);
    auto* grid = new QGridLayout(Panel);
    PlaceCentered(Sheet, Panel);
    return grid;
}

QVBoxLayout* CenteredColumn(QWidget* Sheet, QWidget*& Panel)
{
    Panel = new QWidget(Sheet);
    Panel->setMinimumWidth(560);
    auto* column = new QVBoxLayout(Panel);
    PlaceCentered(Sheet, Panel);
    return column;
}

void AddProgressRow(QGridLayout* Grid, int Row, const QString& Caption, QProgressBar*& Gauge, const QString& GaugeName,
                    QLabel*& Picture, const QString& PictureName)
{
    // The grid must already sit on a widget, as one from CenteredGrid does.
    QWidget* panel = Grid->parentWidget();
    Grid->addWidget(new QLabel(Caption, panel), Row, 0, 1, 2);
    Gauge = new QProgressBar(panel);
    Gauge->setObjectName(GaugeName);
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    Picture = new QLabel(panel);
    Picture->setObjectName(PictureName);
    Picture->setFixedSize(24, 24);
    // Row and Row + 1 are both taken, so the next caption belongs at Row + 2.
    Grid->addWidget(Gauge, Row + 1, 0);
    Grid->addWidget(Picture, Row + 1, 1);
}

QWidget* DoneSheet(const QString& Name, const QString& Text, QLabel*& Label, QWidget* Parent)
{
    QWidget* sheet = Sheet(Name, Parent);
    auto* layout = new QVBoxLayout(sheet);
    Label = new QLabel(Text, sheet);
    Label->setObjectName(QStringLiteral("LabelFinalSteep"));
    Label->setAlignment(Qt::AlignCenter);
    Label->setWordWrap(true);
    QFont f = Label->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    Label->setFont(f);
    Label->setFixedHeight(173);
    layout->addStretch();
    layout->addWidget(Label);
    layout->addStretch(2);
    return sheet;
}

} // namespace PageParts
