#pragma once

// The conversion work of the Encoder program: turns a job list into output
// files with the FFmpeg layer. Without a join every job makes its own file;
// joined (one pass, or the join pass of two) all inputs run into the first
// job's output one after another. Each output is written as "<name>.part" and
// renamed when it is complete, so a stopped or failed job leaves nothing
// under its name.

#include "media/ZelManager.h"

#include <QImage>

#include <atomic>
#include <functional>

class TJobRunner {
public:
    struct TCallbacks {
        // A state change or progress of the job LinkObject.
        std::function<void(const EncoderProtocol::TProgressReport& Report)> Report;
        std::function<void(const QString& Text)> Error;
        // A picture of the output, at most 720 x 576.
        std::function<void(const QImage& Picture)> Preview;
    };

    explicit TJobRunner(TCallbacks Callbacks) : FCallbacks(std::move(Callbacks)) {}

    // Runs the list; returns when it is done or stopped.
    void Run(const TLineTasks& List);

    // Set from any thread.
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> PauseRequested{false};

    // Reports and previews come at most this often (program time, ms).
    int ReportIntervalMs = 250;

private:
    struct TStopped {};
    // Converts the inputs into Output's file.
    void Convert(const std::vector<const TTask*>& Inputs, const TTask& Output);
    void CheckStopAndPause(const TTask& Output, qint64 Bytes, double Percent);
    void Progress(const TTask& Output, TProgressState State, qint64 Bytes, double Percent, bool Force);

    TCallbacks FCallbacks;
    qint64 FLastReport = -1000000;
    qint64 FLastPreview = -1000000;
};
