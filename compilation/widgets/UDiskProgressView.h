#pragma once

// The widget that shows a disc-fill bar (UDiskProgress.h). The pages put one
// under their file lists and hand its bar to the compilation controller; the
// widget redraws whenever the bar is repainted or resized.

#include "compilation/UDiskProgress.h"

#include <QWidget>

class TDiskProgressView : public QWidget {
    Q_OBJECT
public:
    explicit TDiskProgressView(QWidget* Parent = nullptr);

    TDiskProgress& Bar() { return FBar; }
    QSize sizeHint() const override { return {300, 80}; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    // A click hands the focus on to the parent, as a painted bar takes none.
    void mousePressEvent(QMouseEvent* Event) override;

private:
    TDiskProgress FBar;
    TBitmap32 FBuffer;
};
