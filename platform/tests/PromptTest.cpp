/*
 * Checks who answers when the program asks a question: a script in tests, the desktop's widgets in
 * a GUI program, or fixed answers when no desktop prompt is set. Callers go through Prompt() in
 * each case.
 */
#include "platform/Prompt.h"
#include "platform/DesktopShell.h"
#include "platform/testing/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <typeinfo>

using namespace MessageBoxFlags;
using namespace ModalResult;

TEST(Prompt, ScriptedAnswersInOrderThenDefault)
{
    testing_support::ScriptedPrompt prompt;
    prompt.Answer(ModalResult::mrYes);
    prompt.defaultAnswer = ModalResult::mrNo;
    EXPECT_EQ(Prompt().MessageBox("a", "b", MessageBoxFlags::MB_YESNO), ModalResult::mrYes);
    EXPECT_EQ(Prompt().MessageBox("c", "d", MessageBoxFlags::MB_YESNO), ModalResult::mrNo);
    // Questions answered by the default are recorded as well, not just the scripted one.
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(prompt.asked[1].text, "c");
}

TEST(Prompt, AProgramWithTheGuiLibraryAsksThroughTheDesktop)
{
    // The GUI half puts its prompt and launcher in place by itself; a linker
    // that dropped them would leave every question unanswered.
    EXPECT_THAT(typeid(Prompt()).name(), testing::HasSubstr("WidgetPrompt"));
    EXPECT_THAT(typeid(DesktopShell::Launcher()).name(), testing::HasSubstr("DesktopLauncher"));
}

TEST(Prompt, WithoutADesktopEveryQuestionIsAnsweredAsAClosedBox)
{
    // The prompt in place is shared by the whole process, so it is kept here and put back at the
    // end for later tests.
    IPrompt& desktop = Prompt();
    SetDesktopPrompt(nullptr);
    // A lone OK gives mrOk and Yes/No gives mrNo; the other sets give mrCancel. Icon and default
    // button flags change nothing.
    const struct {
        unsigned flags;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONERROR, mrOk},       {MB_OKCANCEL, mrCancel},
        {MB_ABORTRETRYIGNORE, mrCancel},    {MB_YESNOCANCEL | MB_DEFBUTTON2, mrCancel},
        {MB_YESNO | MB_ICONQUESTION, mrNo}, {MB_RETRYCANCEL, mrCancel},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Prompt().MessageBox(QStringLiteral("text"), QStringLiteral("caption"), c.flags), c.answer) << c.flags;
    EXPECT_TRUE(Prompt().ChooseFolder(QStringLiteral("caption")).isEmpty());
    SetDesktopPrompt(&desktop);
}
