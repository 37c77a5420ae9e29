#pragma once

// Helpers of the worker-thread tests: a stand-in for the component's hidden
// window that records the engine messages posted to it, and a reader of the
// drive command log, so that tests see what went to the drive.

#include "engine/EngineMessages.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <QtEndian>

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

// One command of the drive command log.
struct LoggedCommand {
    int op = -1;
    int status = -1;
    std::vector<uint8_t> cdb; // CDB bytes 0..15
    std::vector<uint8_t> data;
    int asc = 0, ascq = 0;

    uint32_t Lba() const { return qFromBigEndian<quint32>(cdb.data() + 2); }
};

inline std::vector<uint8_t> HexBytes(const QString& text)
{
    std::vector<uint8_t> out;
    for (const QString& t : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.push_back(uint8_t(t.toUInt(nullptr, 16)));
    return out;
}

// The commands of a command log, in order.
inline std::vector<LoggedCommand> ReadCommandLog(const QString& path)
{
    static const QRegularExpression line(QStringLiteral(
        R"(\(([0-9A-F]{2})\) \{..:..\} - \S+ <([0-9A-F]{2})> \[[0-9A-F]+\] ((?:[0-9A-F]{2} ){15})\| ((?:[0-9A-F]{2} )*)([0-9A-F]{2}):([0-9A-F]{2}))"));
    std::vector<LoggedCommand> out;
    const QStringList lines = QString::fromLatin1(testing_support::ReadAll(path)).split(QStringLiteral("\r\n"));
    for (const QString& l : lines) {
        const auto m = line.match(l);
        if (!m.hasMatch())
            continue;
        LoggedCommand c;
        c.op = m.captured(1).toInt(nullptr, 16);
        c.status = m.captured(2).toInt(nullptr, 16);
        c.cdb = HexBytes(m.captured(3));
        c.cdb.insert(c.cdb.begin(), uint8_t(c.op));
        c.data = HexBytes(m.captured(4));
        c.asc = m.captured(5).toInt(nullptr, 16);
        c.ascq = m.captured(6).toInt(nullptr, 16);
        out.push_back(c);
    }
    return out;
}

// The commands with that operation code.
inline std::vector<LoggedCommand> Commands(const std::vector<LoggedCommand>& log, int op)
{
    std::vector<LoggedCommand> out;
    for (const auto& c : log)
        if (c.op == op)
            out.push_back(c);
    return out;
}

} // namespace workertest
