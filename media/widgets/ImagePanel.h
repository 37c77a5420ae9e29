#pragma once

// A background drawn from three pictures: a left end, a centre and a right
// end, laid out to the panel's size.

#include <QImage>
#include <QWidget>

class TImagePanel : public QWidget {
public:
    explicit TImagePanel(QWidget* AOwner = nullptr);

    // Left and right keep their width and take the full height; the centre
    // fills the rest.
    bool Stretch() const { return FStretch; }
    void SetStretch(bool Value);
    // The centre keeps its size in the middle; left and right stretch sideways.
    bool NotStretchCenter() const { return FNotStretchCenter; }
    void SetNotStretchCenter(bool Value);

    const QImage& BackgroundL() const { return FBackgroundL; }
    void SetBackgroundL(const QImage& Value);
    const QImage& BackgroundC() const { return FBackgroundC; }
    void SetBackgroundC(const QImage& Value);
    const QImage& BackgroundR() const { return FBackgroundR; }
    void SetBackgroundR(const QImage& Value);

    // Draws the three parts into a W x H area.
    void PaintTo(QPainter& Canvas, int W, int H) const;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    bool FStretch = false;
    bool FNotStretchCenter = false;
    QImage FBackgroundL;
    QImage FBackgroundC;
    QImage FBackgroundR;
};
