#pragma once

// Conversion jobs and job lists, the link to one Encoder process, and the
// manager that runs a queue of jobs on two such processes (or one), joined
// into one output when asked.

#include "av/FFTypes.h"
#include "foundation/ZelProjectFile.h"
#include "media/EncoderProtocol.h"
#include "media/qx_Presets.h"
#include "platform/Bitmap32.h"
#include "platform/Geometry.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QProcess;
class QTemporaryDir;

enum TJoinMode : int { jmNone = 0, jmOnePass = 1, jmTwoPass = 2 };
enum TProgressState : int {
    psNone = 0,
    psWait = 1,
    psProgress = 2,
    psPause = 3,
    psStop = 4,
    psFinish = 5,
    psFinishAll = 6,
    psStopAll = 7,
    psRestart = 8
};
enum TSplitType : int { stNone = 0, stTime = 1, stFileSize = 2 };

// Times of jobs are microseconds.
struct TCutInfo {
    qint64 CutBegin = 0;
    qint64 CutEnd = 0;
};

class TTask {
public:
    TTask();

    QString LastFileName;
    TProgressState State = psNone;
    int LinkObject = 0;
    TSplitType SplitType = stNone;
    qint64 SplitValue = 0;
    TPoint OriginalFrameSize;
    qint64 InputDuration = 0;
    QString InputFileName;
    QString InputVideoCodec;
    QString OutputFileName;
    TInputOptions IO;
    TOutputOptions OO;
    TPoint FrameSize;
    TAudioEncodeParams AudioParams;
    TCutInfo CutInfo;
    bool SaveAspectRatio = false;
    bool StretchVideo = false;
    float OriginalAspectRatio = -1.0f;
    std::unique_ptr<TBitmap32> PreviewBitmap;

    qint64 CutSize() const;
    qint64 GetDuration() const;
    bool IsJoinTwoPass() const;
    void SaveToXML(ZelProjectFile::TProjectFile* XML, TElementDocXML* Element) const;
    void LoadFromXML(ZelProjectFile::TProjectFile* XML, TElementDocXML* Element, TJoinMode JoinMode);
    void CopyFrom(const TTask* Task);
};

class TLineTasks {
public:
    int Count() const { return int(FTasks.size()); }
    TJoinMode JoinMode() const { return FJoinMode; }
    void SetJoinMode(TJoinMode Value) { FJoinMode = Value; }
    TTask* MajorTask() const { return FMajorTask; }
    const std::vector<qint64>& TimePositions() const { return FTimePositions; }

    void AddTask(std::unique_ptr<TTask> Task);
    void DelTask(int Index);
    TTask* GetTask(int Index) const;
    TTask* GetTaskAt(qint64 Time) const;
    void Clear();
    QString SaveToString() const;
    void LoadFromString(const QString& Str);

private:
    std::vector<std::unique_ptr<TTask>> FTasks;
    TJoinMode FJoinMode = jmTwoPass;
    TTask* FMajorTask = nullptr;
    std::vector<qint64> FTimePositions;
};

struct TTaskInfo {
    TProgressState State = psNone;
    qint64 TaskFileSize = 0;
    double TaskProgress = 0;
    QString TaskFileName;
};

class TEncodeManager;

// The program's end of one Encoder process: a private local server that only
// the process it started may join; job lists, start, pause and stop go out,
// hello, progress, errors, previews and "job list taken" come in.
class TEncoder : public QObject {
public:
    explicit TEncoder(TEncodeManager* Manager = nullptr);
    ~TEncoder() override;

    TProgressState State() const { return FState; }
    void SetState(TProgressState Value) { FState = Value; }
    TLineTasks& LineTasks() { return FLineTasks; }
    TEncodeManager* Manager() const { return FManager; }
    void SetManager(TEncodeManager* Value) { FManager = Value; }
    // The process id of the connected Encoder, 0 when none.
    qint64 EncoderHandle() const { return FEncoderHandle; }
    const TBitmap32& PreviewBitmap() const { return FPreviewBitmap; }
    // Whether Connect is waiting for the hello.
    bool Connecting() const { return FConnecting; }

    // Starts ProgramPath + "Encoder" and waits (pumping events) up to 20 s of
    // program time for its hello. Raises "Encoder not exists... (<path>)" or
    // "Encoder not starting...".
    void Connect();
    void Disconnect();
    void AddTask(const TTask* Task);
    void Start();
    void TooglePause();
    void Stop();
    bool IsPaused() const;

private:
    void Send(quint32 Code, const QByteArray& Payload = {});
    void OnNewConnection();
    void OnReadyRead();
    void Handle(quint32 Code, const QByteArray& Payload);
    // The process went away or broke the protocol while it had work.
    void Lost();
    void DropLink();

    TProgressState FState = psNone;
    TLineTasks FLineTasks;
    TEncodeManager* FManager = nullptr;
    qint64 FEncoderHandle = 0;
    TBitmap32 FPreviewBitmap;

    std::unique_ptr<QTemporaryDir> FFolder;
    std::unique_ptr<QLocalServer> FServer;
    QPointer<QLocalSocket> FSocket;
    std::unique_ptr<QProcess> FProcess;
    std::unique_ptr<EncoderProtocol::TFrameReader> FReader;
    bool FConnecting = false;
    // Reports of a list before it was taken belong to the list before.
    bool FListTaken = false;
    // What this link handed its process, to clean up after a crash.
    QStringList FPartFiles;
};

class TEncodeManager {
public:
    TEncodeManager();
    ~TEncodeManager();
    TEncodeManager(const TEncodeManager&) = delete;
    TEncodeManager& operator=(const TEncodeManager&) = delete;

    TEncoder* EncoderExe1() const { return Encoder1.get(); }
    TEncoder* EncoderExe2() const { return Encoder2.get(); }
    bool OneEncoderMode() const { return FOneEncoderMode; }
    void SetOneEncoderMode(bool Value) { FOneEncoderMode = Value; }
    TJoinMode Join() const { return FJoin; }

    int AddTask(std::unique_ptr<TTask> Task);
    TTask* GetTask(int Index) const;
    void DelTask(int Index);
    void DelTaskByLink(int Link);
    int FindWaitTask() const;
    void ClearTasks();
    int CountTasks() const { return int(FTasks.size()); }

    void Start(bool Join);
    void Pause(int Sender);
    void Stop(int Sender);
    void PauseAll();
    void StopAll();
    bool IsAllPaused() const;

    std::function<void(TEncoder* Sender, int LinkObject, const TBitmap32& PreviewBitmap)> OnPreview;
    std::function<void(TEncodeManager* Sender, int LinkObject, const TTaskInfo& Info)> OnProgress;
    std::function<void(TEncodeManager* Sender, const QString& Msg)> OnError;

    // Called by the links.
    void HandleEncoderProgress(TEncoder* Link, int LinkObject, const TTaskInfo& Info);
    void HandleEncoderError(const QString& Msg);
    // The link lost its process while it had work.
    void HandleEncoderLost(TEncoder* Link);

    // Whether the run has reported its end.
    bool RunEnded() const { return FRunEnded; }

private:
    bool DispatchTasks();
    bool Serve(TEncoder* Link);
    void StartJoinPass();
    void EndRun(TProgressState State, const TTaskInfo& Last);
    QString PartFileName(int Position, const QString& Output);
    void DeletePartFiles();

    std::unique_ptr<TEncoder> Encoder1;
    std::unique_ptr<TEncoder> Encoder2;
    bool FOneEncoderMode = false;
    bool FJoiningProccess = false;
    TJoinMode FJoin = jmNone;
    std::vector<std::unique_ptr<TTask>> FTasks;
    bool AbortingAll = false;
    bool FRunEnded = true;
    // Part files this manager named in the current run.
    QStringList FPartNames;
};
