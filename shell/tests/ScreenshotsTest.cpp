// Screenshots of every window of the shell, saved into the build's
// screenshots folder for a person to look at (never committed).
#include "ShellTestSupport.h"

#include "platform/testing/TestSupport.h"
#include "shell/About.h"
#include "shell/DlgException.h"
#include "shell/DlgInfoDVD.h"
#include "shell/DlgReview.h"
#include "shell/DlgUpdates.h"
#include "shell/DlgZelNews.h"
#include "shell/Main.h"
#include "shell/WebGet.h"

#include "platform/Bitmap32.h"

#include <QListWidget>
#include <QStackedWidget>
#include <QTimer>

#include <gtest/gtest.h>

using namespace shell_testing;

namespace {

TEST(Screenshots, MainWindowCategoryPages)
{
    ClearAppSettings(); // shown at its own size, not a placement kept by another test
    testing_support::RecordingLauncher launcher;
    TMainForm form;
    form.TimerShowNews->stop();
    form.TimerCheckUpdates->stop();
    form.show();
    for (int i = 0; i < 7; ++i) {
        form.ListBoxCategory->setCurrentRow(i);
        form.ListBoxCategoryClick();
        SaveScreenshot(form, QStringLiteral("main-category-%1").arg(i));
    }
    EXPECT_EQ(form.PageControl->currentIndex(), 6);
}

TEST(Screenshots, SmallDialogs)
{
    {
        TAboutQRT about(nullptr);
        about.show();
        SaveScreenshot(about, QStringLiteral("about"));
    }
    {
        TFormInfoDVD notice(nullptr);
        notice.show();
        SaveScreenshot(notice, QStringLiteral("dvd-notice"));
    }
    {
        TFormReview review(nullptr);
        review.show();
        SaveScreenshot(review, QStringLiteral("review"));
    }
    {
        TFormException report(nullptr);
        report.LoadException({QStringLiteral("EAccessViolation"), QStringLiteral("Access violation at address 0")},
                             nullptr);
        report.show();
        SaveScreenshot(report, QStringLiteral("error-report"));
    }
}

} // namespace
