#include "media/JobRunner.h"
#include "media/tests/EncodeRunTest.h"

using namespace encode_run;
using testing_support::TempFolder;

namespace {

// Runs a list in this process and collects the reports.
std::vector<EncoderProtocol::TProgressReport> RunList(TLineTasks& list)
{
    std::vector<EncoderProtocol::TProgressReport> reports;
    TJobRunner runner({[&](const EncoderProtocol::TProgressReport& r) { reports.push_back(r); },
                       [&](const QString& e) { ADD_FAILURE() << e.toStdString(); }, nullptr});
    // Through the job-list text, as the Encoder gets it.
    TLineTasks sent;
    sent.LoadFromString(list.SaveToString());
    runner.Run(sent);
    return reports;
}

} // namespace

TEST(JobRunner, CutsTheChosenPart)
{
    TempFolder dir;
    QString clip = media_fixtures::MakeClip(dir.File("c.avi"), 3);
    TLineTasks list;
    list.SetJoinMode(jmNone);
    auto job = Job(clip, dir.File("cut.mp4"), 1, QuickMp4());
    job->CutInfo = {500000, 2000000};
    list.AddTask(std::move(job));
    auto reports = RunList(list);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().State, psFinish);
    EXPECT_NEAR(Duration(dir.File("cut.mp4")), 1.5, 0.1);
}
