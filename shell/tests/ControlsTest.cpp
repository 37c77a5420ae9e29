// The picture button and the spin edit with a suffix.
#include "shell/ImageButton.h"
#include "shell/QxSpinEdit.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Tests two controls by sending Qt events or calling their methods and reading back pictures, text
// and values. For the button, each picture is one solid colour, so the pixel that Colour reads
// tells which picture is showing. ButtonFixture loads the pictures, and SendMouse moves the button
// through press, drag and release. For the spin edit, Spin wraps the control with typing, leaving
// and wheel input. Events go through sendEvent, which returns after the handler has run, so a
// check can follow on the next line.
QImage Solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A null image reads as 0, which is fully transparent and equals none of the opaque test colours,
// so a missing picture fails the comparison.
QRgb Colour(const QImage& image)
{
    return image.isNull() ? 0 : image.pixel(0, 0);
}

// As in Qt, button is the one that changed and buttons those still held after the event: a release
// passes LeftButton with NoButton, a drag the reverse. The position may lie outside the widget,
// which the drag-out steps rely on.
void SendMouse(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

// The last hex digit of a colour is the state (1 normal, 2 down, 3 move, 4 disabled) and the digit
// before it the set, so 0xFF000013 is the move picture of the second set.
struct ButtonFixture {
    TImageButton button;
    ButtonFixture()
    {
        button.SetNormalImage(Solid(8, 8, 0xFF000001));
        button.SetDownImage(Solid(8, 8, 0xFF000002));
        button.SetMoveImage(Solid(8, 8, 0xFF000003));
        button.SetDisabledImage(Solid(8, 8, 0xFF000004));
        button.SetNormalImage2(Solid(8, 8, 0xFF000011));
        button.SetDownImage2(Solid(8, 8, 0xFF000012));
        button.SetMoveImage2(Solid(8, 8, 0xFF000013));
        button.SetDisabledImage2(Solid(8, 8, 0xFF000014));
    }
};

TEST(ImageButton, PicksThePictureOfItsStateFromTheSetDownSelects)
{
    // The rows with several flags fix the precedence: disabled beats down and move, and down beats
    // move. Row four has both mouse flags on and still expects the disabled colour.
    struct Case {
        bool down, enabled, downing, moving;
        QRgb expected;
    } cases[] = {
        {false, true, false, false, 0xFF000001}, {false, true, true, true, 0xFF000002},
        {false, true, false, true, 0xFF000003},  {false, false, true, true, 0xFF000004},
        {true, true, false, false, 0xFF000011},  {true, true, true, false, 0xFF000012},
        {true, true, false, true, 0xFF000013},   {true, false, false, false, 0xFF000014},
    };
    for (const Case& c : cases) {
        ButtonFixture f;
        f.button.SetDown(c.down);
        f.button.setEnabled(c.enabled);
        // The flags are written directly, so a combination can be tested without finding a mouse
        // sequence that leads to it.
        f.button.FDowning = c.downing;
        f.button.FMoving = c.moving;
        EXPECT_EQ(Colour(f.button.CurrentPicture()), c.expected) << c.down << c.enabled << c.downing << c.moving;
    }
}

TEST(ImageButton, ADisabledButtonWithoutDisabledPictureShowsItsNormalOne)
{
    TImageButton button;
    button.SetNormalImage(Solid(4, 4, 0xFF00AA00));
    button.setEnabled(false);
    EXPECT_EQ(Colour(button.CurrentPicture()), 0xFF00AA00u);
}

TEST(ImageButton, PressingShowsTheDownPictureOnlyWhileThePointerIsOver)
{
    ButtonFixture f;
    f.button.resize(32, 32);
    int clicks = 0;
    f.button.OnClick = [&] { ++clicks; };

    SendMouse(f.button, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(Colour(f.button.CurrentPicture()), 0xFF000002u);
    // The button is 32 wide, so x = 50 is outside while the left button is still held; the normal
    // picture returns although the press is not over.
    SendMouse(f.button, QEvent::MouseMove, {50, 10}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(Colour(f.button.CurrentPicture()), 0xFF000001u) << "dragged out";
    // Pixels run from 0 to 31, yet 32 still counts as over the button: the hit test includes the
    // far edge.
    SendMouse(f.button, QEvent::MouseMove, {32, 32}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(Colour(f.button.CurrentPicture()), 0xFF000002u) << "both edges belong to the button";
    SendMouse(f.button, QEvent::MouseButtonRelease, {20, 20}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(f.button.FDowning);
    EXPECT_EQ(clicks, 1);

    // Released outside: no click.
    SendMouse(f.button, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    // The pointer leaves before the release, so the count must stay at the 1 reached above.
    SendMouse(f.button, QEvent::MouseMove, {60, 60}, Qt::NoButton, Qt::LeftButton);
    SendMouse(f.button, QEvent::MouseButtonRelease, {60, 60}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(clicks, 1);

    // The right button never presses it.
    SendMouse(f.button, QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(f.button.FDowning);
}

// The bottom left pixel, (0, 2) here, is red, so red becomes transparent across the whole picture,
// and only the blue pixel in the middle survives.
TEST(ImageButton, APictureWithoutAlphaLosesItsBottomLeftColour)
{
    QImage picture(3, 3, QImage::Format_RGB32);
    picture.fill(0xFFFF0000);
    picture.setPixel(1, 1, 0xFF0000FF);
    TImageButton button;
    button.SetNormalImage(picture);
    const QImage& stored = button.NormalImage();
    EXPECT_EQ(qAlpha(stored.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(stored.pixel(2, 2)), 0);
    EXPECT_EQ(stored.pixel(1, 1), 0xFF0000FFu);

    // A picture with alpha keeps every pixel.
    button.SetNormalImage(Solid(2, 2, 0xFFFF0000));
    // (0, 1) is the bottom left pixel of this 2 by 2 picture, the very one whose colour would be
    // removed if it had no alpha.
    EXPECT_EQ(button.NormalImage().pixel(0, 1), 0xFFFF0000u);
}

TEST(ImageButton, PicturesAreDrawnUnscaledAndCentred)
{
    // Column x of the picture has the colour x, so the drawn offset can be read.
    QImage wide(40, 40, QImage::Format_ARGB32);
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 40; ++y)
            wide.setPixel(x, y, qRgba(x, 100, 0, 255));
    TImageButton button;
    button.resize(32, 32);
    button.SetNormalImage(wide);
    const QImage shot = button.grab().toImage();
    // The offset is (32 - 40) / 2 = -4, so widget column 0 shows picture column 4 and column 31
    // shows column 35.
    EXPECT_EQ(qRed(shot.pixel(0, 0)), 4) << "a larger picture is cut evenly on both sides";
    EXPECT_EQ(qRed(shot.pixel(31, 31)), 35);

    button.SetNormalImage(Solid(10, 10, 0xFF00FF00));
    const QImage small = button.grab().toImage();
    // The offset is (32 - 10) / 2 = 11, so the picture covers 11 to 20 and its neighbours 10 and
    // 21 must show something else.
    EXPECT_EQ(small.pixel(11, 11), 0xFF00FF00u);
    EXPECT_EQ(small.pixel(20, 20), 0xFF00FF00u);
    EXPECT_NE(small.pixel(10, 10), 0xFF00FF00u);
    EXPECT_NE(small.pixel(21, 21), 0xFF00FF00u);
}

// --- Spin edit ---

struct Spin {
    TsQxSpinEdit edit;
    QLineEdit* line() { return edit.findChild<QLineEdit*>(); }
    // Replaces the whole text without key events, so a test can put in text that typing would
    // filter out.
    void Type(const QString& text) { line()->setText(text); }
    // The event goes straight to the edit, so no window has to be shown or hold the real focus.
    void Leave()
    {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&edit, &out);
    }
    // The delta is the vertical wheel angle; one notch of a common mouse is 120.
    void Wheel(int delta)
    {
        QWheelEvent event(QPointF(5, 5), edit.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&edit, &event);
    }
};

TEST(QxSpinEdit, LeavingTheEditKeepsTheValueInRange)
{
    // Equal limits, as in {0, 0} and {5, 5}, switch the range off, so -500 and 9 stay. An empty
    // text stays empty but reads as the minimum, which is why text and value are checked
    // separately.
    struct Case {
        int min, max;
        const char* typed;
        const char* shown;
        int value;
    } cases[] = {
        {1, 31, "45", "31", 31}, {1, 31, "0", "1", 1},         {1, 31, "17", "17", 17},
        {1, 31, "", "", 1},      {0, 0, "-500", "-500", -500}, {5, 5, "9", "9", 9},
    };
    for (const Case& c : cases) {
        Spin s;
        s.edit.SetMinValue(c.min);
        s.edit.SetMaxValue(c.max);
        s.Type(QString::fromLatin1(c.typed));
        s.Leave();
        EXPECT_EQ(s.edit.text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(s.edit.GetValue(), c.value) << c.typed;
    }
}

TEST(QxSpinEdit, TheSuffixIsWrittenAfterTheNumberAndDroppedWhenRead)
{
    struct Case {
        QString suffix, text;
        int value;
    } cases[] = {
        {QStringLiteral("%"), QStringLiteral("50%"), 50},
        {QStringLiteral(" дн."), QStringLiteral("7 дн."), 7}, // a longer suffix is read back too
        {QString(), QStringLiteral("12x"), 12},               // one stray character goes
        {QStringLiteral("%"), QStringLiteral("abc"), 3},      // no number: MinValue
    };
    for (const Case& c : cases) {
        Spin s;
        // A minimum of 3 tells the fallback for "abc" apart from a plain 0.
        s.edit.SetMinValue(3);
        s.edit.SetMaxValue(100);
        s.edit.SetAddChar(c.suffix);
        s.Type(c.text);
        // Leave is not called, so the value is read from the text as it stands.
        EXPECT_EQ(s.edit.GetValue(), c.value) << c.text.toStdString();
    }

    Spin s;
    s.edit.SetMaxValue(100);
    s.edit.SetAddChar(QStringLiteral("%"));
    s.edit.SetValue(50);
    EXPECT_EQ(s.edit.text(), QStringLiteral("50%"));
    s.edit.SetAddChar(QStringLiteral("x"));
    EXPECT_EQ(s.edit.text(), QStringLiteral("50x"));
    s.edit.SetAddChar(QStringLiteral(" "));
    EXPECT_EQ(s.edit.text(), QStringLiteral("50")) << "a blank suffix is none";
}

TEST(QxSpinEdit, StepsAndTheWheelMoveByTheIncrementWithinTheRange)
{
    Spin s;
    s.edit.SetMaxValue(100);
    s.edit.SetIncrement(5);
    s.edit.SetAddChar(QStringLiteral("%"));
    s.edit.SetValue(95);
    s.edit.StepUp();
    EXPECT_EQ(s.edit.text(), QStringLiteral("100%"));
    s.edit.StepUp();
    EXPECT_EQ(s.edit.text(), QStringLiteral("100%"));
    s.edit.StepDown();
    EXPECT_EQ(s.edit.GetValue(), 95);

    // The rows share one edit and start from 95. 240 is two steps, 105 cut to 100; less than 120
    // either way moves nothing; -359 holds two whole steps, 95 - 10 = 85.
    struct Wheel {
        int delta, value;
    } wheel[] = {{240, 100}, {-120, 95}, {119, 95}, {-119, 95}, {-359, 85}};
    for (const Wheel& w : wheel) {
        s.Wheel(w.delta);
        EXPECT_EQ(s.edit.GetValue(), w.value) << w.delta;
    }

    // The arrow key is a step too.
    QTest::keyClick(&s.edit, Qt::Key_Down);
    EXPECT_EQ(s.edit.GetValue(), 80);
}

TEST(QxSpinEdit, StepHandlersTakeOverAndAReadOnlyEditBeeps)
{
    int beeps = 0;
    // Beep is static and so shared by every spin edit. The replacement refers to a local counter
    // and must be taken out before the test returns.
    const auto saved = TsQxSpinEdit::Beep;
    TsQxSpinEdit::Beep = [&] { ++beeps; };

    Spin s;
    s.edit.SetMaxValue(10);
    s.edit.SetValue(4);
    TsQxSpinEdit* upSender = nullptr;
    int downs = 0;
    s.edit.OnUpClick = [&](TsQxSpinEdit* sender) { upSender = sender; };
    s.edit.OnDownClick = [&](TsQxSpinEdit*) { ++downs; };
    s.edit.StepUp();
    s.edit.StepDown();
    EXPECT_EQ(upSender, &s.edit);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(s.edit.GetValue(), 4) << "the handlers own the value";

    s.edit.setReadOnly(true);
    s.edit.StepUp();
    QTest::keyClick(&s.edit, Qt::Key_Up);
    s.edit.StepDown();
    s.Wheel(120);
    // Four attempts were made but three beeps are expected, so not every path may beep. The down
    // handler is not called either while the edit is read-only.
    EXPECT_EQ(beeps, 3);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(s.edit.GetValue(), 4);
    TsQxSpinEdit::Beep = saved;
}

TEST(QxSpinEdit, TypingTakesDigitsAndTheSuffixOnly)
{
    Spin s;
    s.edit.SetAddChar(QStringLiteral("%"));
    EXPECT_EQ(s.edit.text(), QStringLiteral("0%")) << "the suffix is written with the value at once";
    // Clears the suffix as well, so the "%" in the result has to come from the keys; "a" and "b"
    // are refused.
    s.line()->clear();
    QTest::keyClicks(&s.edit, QStringLiteral("4a2%b"));
    EXPECT_EQ(s.edit.text(), QStringLiteral("42%"));
}

} // namespace
