// The small burn dialogs (their results by button, Esc and the close box)
// and the saved window placement.

#include "compilation/WizardBurnState.h"
#include "compilation/tests/CompilationTestSupport.h"
#include "compilation/widgets/DlgReplaceFile.h"
#include "compilation/widgets/DlgRewriteRequest.h"
#include "compilation/widgets/DlgSelectDevice.h"
#include "compilation/widgets/PreInterfaceUnitWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs small dialogs through a modal loop and compares the integer that exec() returns for their
// buttons, Esc and a close, then checks texts and saves a picture. RunDialog queues an action
// before it enters the loop, and ExpectResults uses it with a fresh form for each way of
// answering. The placement tests first feed PlaceForm plain rectangles, then send widgets through
// SaveFormPosition, ReadFormPosition and LoadFormPosition. Those three meet in the settings stored
// under the widget's object name, so a save must come before the reads.
enum class Close { Click, Escape, CloseBox };

// Shows the dialog modally, then does one thing to it once it is up; the result.
int RunDialog(QDialog& Dialog, const std::function<void()>& Act)
{
    // Queued before exec(), which blocks until the dialog ends; the timer fires once the modal
    // loop handles events. Act has to end the dialog, or exec() does not return.
    QTimer::singleShot(0, &Dialog, [&] {
        // An EXPECT and not an ASSERT: Act must still run after a failure here, or nothing would
        // end the modal loop.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
        Act();
    });
    return Dialog.exec();
}

void SaveScreenshot(QWidget& Window, const QString& Name)
{
    const QString folder = compilationtest::ScreenshotFolder();
    Window.grab().save(folder + QLatin1Char('/') + Name + QStringLiteral(".png"));
}

// Form needs a default constructor, and the names must be object names of its buttons, because the
// result of findChild is used without a null check. The close box result is fixed at 2 for every
// Form; only the Esc result varies.
template <typename Form> void ExpectResults(const std::vector<std::pair<QString, int>>& Buttons, int EscapeResult)
{
    for (const auto& [name, result] : Buttons) {
        Form form;
        EXPECT_EQ(RunDialog(form, [&] { form.template findChild<QAbstractButton*>(name)->click(); }), result)
            << name.toStdString();
    }
    {
        Form form;
        // The key goes to the form itself, so the result does not depend on which button has the
        // focus.
        EXPECT_EQ(RunDialog(form, [&] { QTest::keyClick(&form, Qt::Key_Escape); }), EscapeResult) << "Esc";
    }
    Form form;
    EXPECT_EQ(RunDialog(form, [&] { form.close(); }), 2) << "close box";
}

TEST(BurnDialogs, RewriteRequestAnswersWriteOverEraseOrCancel)
{
    ExpectResults<TFormRewriteRequest>({{"ButtonOK", 6}, {"ButtonOKAll", 10}, {"ButtonCancel", 7}}, 7);
    TFormRewriteRequest form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Велмора"));
    EXPECT_EQ(form.ButtonOK->text(), QStringLiteral("Перезаписать"));
    EXPECT_EQ(form.ButtonOKAll->text(), QStringLiteral("Стереть диск"));
    EXPECT_EQ(form.ButtonCancel->text(), QStringLiteral("Отменить запись"));
    EXPECT_TRUE(form.ButtonOK->isDefault());
    // Enter takes the default answer.
    EXPECT_EQ(RunDialog(form, [&] { QTest::keyClick(&form, Qt::Key_Return); }), 6);
    // exec() leaves the dialog hidden, so it is shown again for the picture.
    form.show();
    SaveScreenshot(form, "rewrite-request");
}

TEST(BurnDialogs, ReplaceFileSkipsOnCancelAndStopsOnlyWhenClosed)
{
    // Four buttons share three results: NotCopyBtn and ButtonCancel both give 7, as Esc does. Only
    // closing the window gives 2, which lets a caller tell "skip this file" from "stop".
    ExpectResults<TFormReplaceFile>({{"ReplaceBtn", 6}, {"NotCopyBtn", 7}, {"sButton2", 10}, {"ButtonCancel", 7}}, 7);
    TFormReplaceFile form;
    EXPECT_EQ(form.ReplaceBtn->description(),
              QStringLiteral("Замещает файл, находившийся в конечной папке, копируемым файлом"));
    EXPECT_EQ(form.sButton2->text(), QStringLiteral("Копировать, но сохранить оба файла"));
    EXPECT_EQ(form.ForAllCB->text(), QStringLiteral("Сделать это для следующих действий"));
    // The caller may forbid replacing an element of the disc; the answer for all stays readable.
    form.ReplaceBtn->setText(QStringLiteral("Нельзя заменить записанный на диск элемент."));
    form.ReplaceBtn->setEnabled(false);
    EXPECT_EQ(RunDialog(form,
                        [&] {
                            form.ForAllCB->click();
                            form.sButton2->click();
                        }),
              10);
    // The form outlives exec(), so a caller can still read the check box after the answer.
    EXPECT_TRUE(form.ForAllCB->isChecked());
    form.show();
    SaveScreenshot(form, "replace-file");
}

TEST(BurnDialogs, SelectDeviceReturnsTheDriveChosenInItsList)
{
    ExpectResults<TFormSelectDevice>({{"ButtonOK", 1}, {"ButtonCancel", 2}}, 2);

    // Declared before the form, which receives its address, so the list is destroyed after the
    // form.
    TComboState drives;
    drives.SetItems(
        {"Drive virtual:writer0: VELMORA VIRTUAL WRITER 1.00 ", "Drive virtual:writer1: VELMORA VIRTUAL WRITER 1.00 "});
    // Starts at 0 so that the 1 expected after the run can only come from the choice made in the
    // dialog.
    drives.SetItemIndex(0);
    TFormSelectDevice form;
    form.BindDevices(&drives);
    EXPECT_EQ(form.DeviceCB->count(), 2);
    EXPECT_EQ(RunDialog(form,
                        [&] {
                            form.DeviceCB->setCurrentIndex(1);
                            form.ButtonOK->click();
                        }),
              1);
    EXPECT_EQ(drives.ItemIndex(), 1);
    // A change of the list shows in the dialog at once.
    drives.Add("Drive /dev/sr0: ACME 1.0 ");
    EXPECT_EQ(form.DeviceCB->count(), 3);
    // Without a burner the tray button does nothing.
    form.BtnDriveOpenClose->click();
    form.show();
    SaveScreenshot(form, "select-device");
}

// ---- window placement ----

TEST(FormPlacement, SavedPlacementIsKeptInsideTheScreen)
{
    const QRect screen(0, 0, 1920, 1040);
    const QSize form(956, 697);
    // (1920 - 956) / 2 = 482 and (1040 - 697) / 2 = 171.5, cut to 171.
    const QRect centred(482, 171, 956, 697);
    // Saved lists state, left, top, width and height; Expected pairs a rectangle with the
    // maximized flag. A position past an edge is moved, not shrunk: left 1800 with width 800 would
    // end at 2600, so it becomes 1920 - 800 = 1120, and top -30 becomes 0. A width of 2560 cannot
    // fit in 1920, so the flag is set instead.
    struct Case {
        const char* What;
        TSavedFormPosition Saved;
        TFormPlacement Expected;
    } cases[] = {
        {"nothing saved", {}, {centred, false}},
        {"maximized", {2, 10, 10, 500, 400}, {centred, true}},
        {"normal", {0, 100, 50, 800, 600}, {QRect(100, 50, 800, 600), false}},
        {"no state, all four", {std::nullopt, 100, 50, 800, 600}, {QRect(100, 50, 800, 600), false}},
        {"one value missing", {0, 100, std::nullopt, 800, 600}, {centred, false}},
        {"off to the right", {0, 1800, -30, 800, 600}, {QRect(1120, 0, 800, 600), false}},
        {"larger than the screen", {0, 0, 0, 2560, 600}, {QRect(0, 0, 2560, 600), true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceForm(form, screen, c.Saved), c.Expected) << c.What;
    // A screen that does not start at 0 (a panel on the left).
    EXPECT_EQ(PlaceForm(form, QRect(64, 0, 1856, 1080), {0, 0, 0, 800, 600}).Geometry, QRect(64, 0, 800, 600));
}

TEST(FormPlacement, StoredUnderTheFormsNameAndReadBack)
{
    compilationtest::OwnSettings settings;
    QWidget form;
    form.setObjectName("MainForm");
    form.setGeometry(120, 80, 640, 480);
    SaveFormPosition(form);
    const TSavedFormPosition saved = ReadFormPosition("MainForm");
    EXPECT_EQ(saved.WindowState, 0);
    EXPECT_EQ(saved.Left, 120);
    EXPECT_EQ(saved.Top, 80);
    EXPECT_EQ(saved.Width, 640);
    EXPECT_EQ(saved.Height, 480);
    // A name that was never saved gives empty values, not zeros, since 0 is a valid position.
    EXPECT_FALSE(ReadFormPosition("OtherForm").Left.has_value());

    QWidget again;
    again.setObjectName("MainForm");
    // Differs from the saved size, so 640 x 480 can only come from the settings.
    again.resize(300, 200);
    LoadFormPosition(again);
    EXPECT_EQ(again.size(), QSize(640, 480));
    EXPECT_FALSE(again.windowState() & Qt::WindowMaximized);

    form.setWindowState(Qt::WindowMaximized);
    SaveFormPosition(form);
    EXPECT_EQ(ReadFormPosition("MainForm").WindowState, 2);
    EXPECT_EQ(ReadFormPosition("MainForm").Width, 640) << "a maximized form keeps its normal size";
    QWidget third;
    third.setObjectName("MainForm");
    LoadFormPosition(third);
    EXPECT_TRUE(third.windowState() & Qt::WindowMaximized);
}

} // namespace
