#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

// A button drawn entirely from pictures: normal, pressed, hovered and
// disabled, in two sets; the second set is shown while Down is set (a play
// button that shows pause while playing). The owner sets Down; the button
// never toggles it.
class TImageButton : public QWidget {
    Q_OBJECT
public:
    explicit TImageButton(QWidget* AOwner = nullptr);

    // Each picture is copied into the button; a picture without alpha takes
    // the colour of its bottom-left pixel as transparent.
    void SetNormalImage(const QImage& Value) { SetPicture(FNormalImage, Value); }
    void SetDownImage(const QImage& Value) { SetPicture(FDownImage, Value); }
    void SetMoveImage(const QImage& Value) { SetPicture(FMoveImage, Value); }
    void SetDisabledImage(const QImage& Value) { SetPicture(FDisabledImage, Value); }
    void SetNormalImage2(const QImage& Value) { SetPicture(FNormalImage2, Value); }
    void SetDownImage2(const QImage& Value) { SetPicture(FDownImage2, Value); }
    void SetMoveImage2(const QImage& Value) { SetPicture(FMoveImage2, Value); }
    void SetDisabledImage2(const QImage& Value) { SetPicture(FDisabledImage2, Value); }
    const QImage& NormalImage() const { return FNormalImage; }
    const QImage& DownImage() const { return FDownImage; }
    const QImage& MoveImage() const { return FMoveImage; }
    const QImage& DisabledImage() const { return FDisabledImage; }

    bool Down() const { return FDown; }
    void SetDown(bool Value);

    // The picture the button shows now.
    const QImage& CurrentPicture() const;

    // Clicked: the left button pressed and released over the button.
    std::function<void()> OnClick;

    bool FMoving = false;  // the mouse is over the button
    bool FDowning = false; // the left button is held down over the button

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SetPicture(QImage& slot, const QImage& value);
    bool Pressing(const QMouseEvent* event) const;

    bool FDown = false;
    QImage FNormalImage, FDownImage, FMoveImage, FDisabledImage;
    QImage FNormalImage2, FDownImage2, FMoveImage2, FDisabledImage2;
};
