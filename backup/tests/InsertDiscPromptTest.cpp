// The insert-disc prompt: its texts, and the modal result each way out gives.

#include "backup/DlgInsertBackDataDisk.h"

#include "platform/ModalForm.h"
#include "platform/Prompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

// Runs the insert-disc prompt without a person at the screen. The first test reads its texts and
// default button, then saves a picture of it; the second opens a new prompt for each way out and
// compares the modal result.
TEST(TFormInsertnNewDataDisk, ShowsItsHeadingMessageAndButtons)
{
    TFormInsertnNewDataDisk form;
    EXPECT_EQ(form.windowTitle(), "Велмора");
    EXPECT_EQ(form.LabelMSG->text(), "Для продолжения записи вставьте диск в дисковод.");
    EXPECT_EQ(form.BtnOpen->text(), "Проверить");
    EXPECT_TRUE(form.BtnOpen->isDefault());
    EXPECT_EQ(form.ButtonCancel->text(), "Отмена");
    // The heading is looked up among the child labels by its text, so the match is collected with
    // |= and labels with other texts do not undo it.
    bool heading = false;
    for (const QLabel* label : form.findChildren<QLabel*>())
        heading |= label->text() == "Вставьте диск";
    EXPECT_TRUE(heading);

    // For a person to look at (the build folder only).
    form.LabelMSG->setText("Этот диск не подходит для записи.");
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    // Saving a pixmap does not create missing folders. The result of save is not checked, so a
    // failed picture does not fail the test.
    QDir().mkpath(folder);
    form.show();
    form.grab().save(folder + "/InsertDiscPrompt.png");
}

TEST(TFormInsertnNewDataDisk, EveryWayOutGivesItsModalResult)
{
    struct Case {
        const char* name;
        void (*leave)(TFormInsertnNewDataDisk&);
        int result;
    };
    const Case cases[] = {
        {"Проверить", [](TFormInsertnNewDataDisk& f) { f.BtnOpen->click(); }, ModalResult::mrOk},
        {"Отмена", [](TFormInsertnNewDataDisk& f) { f.ButtonCancel->click(); }, ModalResult::mrCancel},
        {"window closed", [](TFormInsertnNewDataDisk& f) { f.close(); }, ModalResult::mrCancel},
        {"Esc", [](TFormInsertnNewDataDisk& f) { f.reject(); }, ModalResult::mrCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFormInsertnNewDataDisk form;
        // open() shows the dialog and returns at once, where exec() would block before the way out
        // could be tried.
        form.open();
        c.leave(form);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(ModalResultOf(form.result()), c.result);
    }
}
