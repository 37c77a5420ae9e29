#pragma once

// The Encoder program's side of the link: it joins the local server named on
// its command line, says hello, takes job lists and commands, and runs the
// work on a worker thread, sending progress, errors and previews back. It
// ends when the link closes (the program that started it closed it or died).

#include "media/EncoderProtocol.h"
#include "media/JobRunner.h"
#include "platform/WorkerThread.h"

#include <QLocalSocket>
#include <QObject>

#include <memory>

class TEncoderSession : public QObject {
public:
    TEncoderSession();
    ~TEncoderSession() override;

    // Joins the server and says hello; False when it cannot be reached.
    bool Open(const QString& ServerName);

private:
    void OnReadyRead();
    void Handle(quint32 Code, const QByteArray& Payload);
    void StartWork();
    void StopWork();
    void Send(quint32 Code, const QByteArray& Payload);
    // From the worker: sends on the main thread.
    void Post(quint32 Code, const QByteArray& Payload);

    QLocalSocket FSocket;
    EncoderProtocol::TFrameReader FReader{false};
    std::unique_ptr<TLineTasks> FList;
    std::unique_ptr<TJobRunner> FRunner;
    // Runs FRunner's list; FRunner is set exactly while it is started and
    // not yet joined. Last: it ends before the fields it uses go.
    TWorkerThread FWorker;
};
