/*
 * Checks that messages posted from a worker thread reach a QObject on its own thread, in posting
 * order and with their parameters intact. The worker is joined before anything is read, so the
 * messages are still delivered after their sender has ended, while the test waits for Receiver to
 * record them.
 */
#include "engine/EngineMessages.h"

#include "platform/testing/TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class Receiver : public QObject {
public:
    struct Got {
        int msg;
        qint64 w, l;
        bool onMainThread;
    };
    std::vector<Got> got;

    bool event(QEvent* e) override
    {
        const auto* m = EngineMessages::Received(e);
        if (!m)
            return QObject::event(e);
        got.push_back({m->Msg, m->WParam, m->LParam, QThread::currentThread() == thread()});
        return true;
    }
};

} // namespace

TEST(EngineMessages, PostedFromAWorkerArriveInOrderOnTheWindowsThread)
{
    Receiver window;
    std::thread worker([&] {
        EngineMessages::PostEngineMessage(&window, EngineMessages::WM_VERIFY_DONE, 3, 0);
        EngineMessages::PostEngineMessage(&window, EngineMessages::WM_VERIFY_DONE, -1, 1);
        // A post to no window must neither crash nor add a message: exactly two are expected
        // below.
        EngineMessages::PostEngineMessage(nullptr, EngineMessages::WM_WRITE_DONE, 0, 1);
    });
    worker.join();
    ASSERT_TRUE(testing_support::WaitFor([&] { return window.got.size() == 2; }));
    EXPECT_EQ(window.got[0].w, 3);
    EXPECT_EQ(window.got[1].w, -1);
    EXPECT_EQ(window.got[1].l, 1);
    EXPECT_TRUE(window.got[0].onMainThread && window.got[1].onMainThread);
    EXPECT_EQ(EngineMessages::WM_ERASE_DONE, 1125);
    EXPECT_EQ(EngineMessages::WM_SMARTREFS_DONE, 1128);
}
