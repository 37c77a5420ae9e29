#pragma once

// Helpers of the worker-thread tests: a stand-in for the component's hidden
// window that records the engine messages posted to it.

#include "engine/EngineMessages.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace workertest {

// Records every engine message, as the component's window procedure gets them.
class MessageWindow : public QObject {
public:
    struct Message {
        int msg;
        qint64 w;
        qint64 l;
        bool onOwnThread;
    };
    std::vector<Message> got;

    bool event(QEvent* e) override
    {
        const auto* m = EngineMessages::Received(e);
        if (!m)
            return QObject::event(e);
        got.push_back({m->Msg, m->WParam, m->LParam, QThread::currentThread() == thread()});
        return true;
    }

    // Waits for the run to end, then lets the messages it posted arrive.
    template <class TRun> void WaitFor(TRun& run)
    {
        ASSERT_TRUE(testing_support::WaitFor([&] { return run.Finished(); }));
        run.Join();
        QCoreApplication::processEvents(); // the messages the run posted before it ended
    }
};

} // namespace workertest
