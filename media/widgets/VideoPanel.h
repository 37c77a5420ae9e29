#pragma once

// The black panel the preview is drawn into: each picture fitted in the
// middle at its display shape.

#include "media/qx_Player.h"

#include <QImage>
#include <QWidget>

class TVideoPanel : public QWidget, public TVideoOutput {
public:
    explicit TVideoPanel(QWidget* AOwner = nullptr);

    void ShowFrame(const QImage& Frame, QSize ScreenSize) override;
    QSize OutputSize() const override { return size(); }
    void UpdatePosition() override { update(); }
    void Clear();

    const QImage& Frame() const { return FFrame; }
    // Where the picture is drawn.
    QRect FrameRect() const;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QImage FFrame;
    QSize FScreenSize;
};
