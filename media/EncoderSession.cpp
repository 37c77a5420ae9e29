/*
 * Turns frames from a local socket into work on a background thread and sends the results back.
 * Incoming bytes pass through the frame reader to Handle, whose commands store a job list, start
 * it, toggle its pause or stop it. The runner's callbacks go through Post, so the socket is
 * written on this object's thread. A list must arrive before a start, and StopWork joins the
 * worker before the runner it uses is freed.
 */
#include "media/EncoderSession.h"

#include <QCoreApplication>
#include <QImage>
#include <QtEndian>

using namespace EncoderProtocol;

TEncoderSession::TEncoderSession()
{
    QObject::connect(&FSocket, &QLocalSocket::readyRead, this, [this] { OnReadyRead(); });
    QObject::connect(&FSocket, &QLocalSocket::disconnected, this, [this] {
        StopWork();
        QCoreApplication::quit();
    });
}

TEncoderSession::~TEncoderSession()
{
    StopWork();
}

bool TEncoderSession::Open(const QString& ServerName)
{
    FSocket.connectToServer(ServerName);
    if (!FSocket.waitForConnected(10000))
        return false;
    QByteArray pid(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(quint32(QCoreApplication::applicationPid()), pid.data());
    Send(msgHello, pid);
    return true;
}

void TEncoderSession::Send(quint32 Code, const QByteArray& Payload)
{
    if (FSocket.state() == QLocalSocket::ConnectedState)
        FSocket.write(Frame(Code, Payload));
}

void TEncoderSession::Post(quint32 Code, const QByteArray& Payload)
{
    // Code and Payload are captured by value, so they outlast the worker's callback until the
    // event loop runs the call.
    QMetaObject::invokeMethod(
        this, [this, Code, Payload] { Send(Code, Payload); }, Qt::QueuedConnection);
}

void TEncoderSession::OnReadyRead()
{
    // One read may bring several frames or only part of one, so the reader keeps the rest for the
    // next call.
    FReader.Feed(FSocket.readAll());
    quint32 code = 0;
    QByteArray payload;
    while (FReader.Next(code, payload))
        Handle(code, payload);
    if (FReader.Broken())
        FSocket.abort(); // a peer that breaks the protocol is not ours
}

void TEncoderSession::Handle(quint32 Code, const QByteArray& Payload)
{
    switch (Code) {
    case cmdJobList: {
        auto text = PayloadText(Payload);
        if (!text)
            return;
        // The running job is joined before the new list is stored; a payload that is no valid text
        // has returned above and leaves that job running.
        StopWork();
        FList = std::make_unique<TLineTasks>();
        FList->LoadFromString(*text);
        Send(msgJobListTaken, {});
        return;
    }
    case cmdStart:
        StartWork();
        return;
    case cmdTogglePause:
        if (FRunner)
            FRunner->PauseRequested = !FRunner->PauseRequested;
        return;
    case cmdStop:
        if (FRunner)
            FRunner->StopRequested = true;
        return;
    default:
        return;
    }
}

void TEncoderSession::StartWork()
{
    // A start hands FList to the worker and leaves it null, so a second start without a new list
    // changes nothing.
    if (!FList || (FRunner && !FRunner->StopRequested && FList->Count() == 0))
        return;
    StopWork();
    TJobRunner::TCallbacks callbacks;
    callbacks.Report = [this](const TProgressReport& r) { Post(msgProgress, TextPayload(ProgressText(r))); };
    callbacks.Error = [this](const QString& text) { Post(msgError, TextPayload(text)); };
    callbacks.Preview = [this](const QImage& picture) {
        QImage p = picture.convertToFormat(QImage::Format_ARGB32);
        // Width, height, then rows of 4-byte pixels: 640 x 360 takes 8 + 921,600 = 921,608 bytes.
        QByteArray payload(8 + p.width() * p.height() * 4, Qt::Uninitialized);
        qToLittleEndian<quint32>(quint32(p.width()), payload.data());
        qToLittleEndian<quint32>(quint32(p.height()), payload.data() + 4);
        for (int y = 0; y < p.height(); ++y)
            memcpy(payload.data() + 8 + qsizetype(y) * p.width() * 4, p.constScanLine(y), size_t(p.width()) * 4);
        Post(msgPreview, payload);
    };
    FRunner = std::make_unique<TJobRunner>(callbacks);
    // The lambda shares ownership of the list but holds the runner as a bare pointer, valid
    // because StopWork joins before it resets FRunner.
    std::shared_ptr<TLineTasks> list(FList.release());
    TJobRunner* runner = FRunner.get();
    FWorker.Start([runner, list] { runner->Run(*list); });
}

void TEncoderSession::StopWork()
{
    // The request must come before the join, which waits for Run to return.
    if (FRunner)
        FRunner->StopRequested = true;
    FWorker.Join();
    FRunner.reset();
}
