#pragma once

// The bridge between the video page's work and the burn road. A video DVD
// (task 6) is first built from the user's videos and menus; DVD and Blu-ray
// folders (tasks 7, 8) are taken as chosen. TVideoCreater starts that work,
// passes its progress and preview to the wizard's progress page, and when the
// folders are ready builds a fresh compilation of them and starts the burn.

#include <QString>

#include <functional>

class TCompilationController;

// What the bridge uses of the video page.
class IVideoBuildPage {
public:
    virtual ~IVideoBuildPage() = default;
    // The ready VIDEO_TS folder (the BDMV folder for task 8) and the
    // AUDIO_TS folder (may be empty).
    virtual QString FinishVideoTSPath() const = 0;
    virtual QString FinishAudioTSPath() const = 0;
    // Percentages of the build's two phases (menus and titles; authoring).
    virtual double ProgressTempFiles() const = 0;
    virtual double ProgressPrepareFiles() const = 0;
    virtual void SetProgress(double TempFiles, double PrepareFiles) = 0;
    // The page's last error text.
    virtual QString Errors() const = 0;
    // The page's preview becomes the ready picture.
    virtual void ShowReadyPreview() = 0;
    // The page's preview view shows its current preview picture.
    virtual void ShowPreviewProgress() = 0;
    // Task 6: collects menus and titles and starts the DVD build; its
    // reports come back through the bridge's events.
    virtual bool StartBurn() = 0;
    virtual void StopDVDBuild() = 0;
};

class TVideoCreater {
public:
    // Who raised an event: the bridge itself or the page.
    enum class TSender { Bridge, Page };
    using TEvent = std::function<void(TSender)>;

    TVideoCreater(TCompilationController& Controller, IVideoBuildPage& Page) : FC(Controller), FPage(Page) {}

    QString Errors;
    TEvent OnProgressUpdate;
    TEvent OnPreviewUpdate;
    TEvent OnFinish;
    TEvent OnErrors;

    // The burn start's preparation of tasks 6, 7 and 8.
    void StartPrepareFiles();
    // Cancel while the files are prepared.
    void StopPrepareFiles();

    void TestOnProgressUpdate(TSender Sender);
    void TestOnPreviewUpdate(TSender Sender);
    void TestOnFinish(TSender Sender);
    void TestOnErrors(TSender Sender);

    // The page's reports while its build runs (each only when bound).
    void Raise(const TEvent& Event, TSender Sender)
    {
        if (Event)
            Event(Sender);
    }

private:
    TCompilationController& FC;
    IVideoBuildPage& FPage;
};
