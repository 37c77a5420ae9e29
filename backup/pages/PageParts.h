#pragma once

// Pieces both backup-task pages build their sheets from.

#include <QString>

class QGridLayout;
class QLabel;
class QProgressBar;
class QVBoxLayout;
class QWidget;

namespace PageParts {

// An empty sheet of the page's stack.
QWidget* Sheet(const QString& Name, QWidget* Parent);
// Panel centred across Sheet, a third from the top (Sheet gets the layout).
void PlaceCentered(QWidget* Sheet, QWidget* Panel);
// A panel of at least 560 px placed so in Sheet; its grid or column is returned.
QGridLayout* CenteredGrid(QWidget* Sheet, QWidget*& Panel);
QVBoxLayout* CenteredColumn(QWidget* Sheet, QWidget*& Panel);
// A caption, then a percent gauge with its step picture beside it, at Row of Grid.
void AddProgressRow(QGridLayout* Grid, int Row, const QString& Caption, QProgressBar*& Gauge, const QString& GaugeName,
                    QLabel*& Picture, const QString& PictureName);
// The last sheet: one large centred line, 173 px high.
QWidget* DoneSheet(const QString& Name, const QString& Text, QLabel*& Label, QWidget* Parent);

} // namespace PageParts
