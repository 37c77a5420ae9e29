#pragma once

// Runs of the encode manager on the real Encoder program (or the scripted
// stand-in), with the events it raised.

#include "av/FFDecoder.h"
#include "av/tests/MediaFixtures.h"
#include "foundation/ProgramFolder.h"
#include "media/ZelManager.h"
#include "media/qx_Presets.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace encode_run {

struct Event {
    int link;
    TTaskInfo info;
};

// Points the program folder and the runtime folder at test places for its lifetime.
class TestPlaces {
public:
    explicit TestPlaces(const QString& ProgramFolder = QStringLiteral(VELMORA_PROGRAM_DIR "/"))
        : FSaved(ProgramPath), FRuntime(qgetenv("XDG_RUNTIME_DIR"))
    {
        ProgramPath = ProgramFolder;
        qputenv("XDG_RUNTIME_DIR", FRuntimeDir.Path().toLocal8Bit());
    }
    ~TestPlaces()
    {
        ProgramPath = FSaved;
        qputenv("XDG_RUNTIME_DIR", FRuntime);
    }

private:
    QString FSaved;
    QByteArray FRuntime;
    testing_support::TempFolder FRuntimeDir;
};

// Records what a manager reports.
struct Recorder {
    std::vector<Event> events;
    QStringList errors;
    int previews = 0;

    explicit Recorder(TEncodeManager& m)
    {
        m.OnProgress = [this](TEncodeManager*, int link, const TTaskInfo& info) { events.push_back({link, info}); };
        m.OnError = [this](TEncodeManager*, const QString& msg) { errors << msg; };
        m.OnPreview = [this](TEncoder*, int, const TBitmap32& b) {
            EXPECT_LE(b.Width(), 720);
            EXPECT_LE(b.Height(), 576);
            ++previews;
        };
    }
    int Count(TProgressState s, int link = -1) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.info.State == s && (link < 0 || e.link == link);
        return n;
    }
    bool Ended() const { return Count(psFinishAll) + Count(psStopAll) > 0; }
    // Waits, serving events, until the run ends.
    bool WaitEnd()
    {
        return testing_support::WaitFor([this] { return Ended(); });
    }
    bool WaitFor(const std::function<bool()>& done) { return testing_support::WaitFor(done); }
};

// A job converting Input (made by MakeClip) to Output with the options.
inline std::unique_ptr<TTask> Job(const QString& Input, const QString& Output, int Link, const TOutputOptions& OO)
{
    auto t = std::make_unique<TTask>();
    TFFDecoder dec;
    EXPECT_TRUE(dec.LoadFile(Input)) << Input.toStdString();
    t->InputFileName = t->IO.FileName = Input;
    t->OutputFileName = Output;
    t->LinkObject = Link;
    t->InputDuration = dec.FileStreamInfo().Duration;
    t->CutInfo = {0, t->InputDuration};
    t->StretchVideo = true;
    if (dec.FirstVideoStreamNo() >= 0) {
        TVideoStreamInfo v = dec.VideoStreamInfos(dec.FirstVideoStreamNo());
        t->OriginalFrameSize = {v.Width, v.Height};
        t->OriginalAspectRatio = float(v.AspectRatio);
    }
    t->AudioParams.FirstAudioStream = dec.FirstAudioStreamNo();
    t->AudioParams.DefaultAudioStream = t->AudioParams.ActiveAudioStream = dec.FindBestAudioStream();
    t->OO = OO;
    return t;
}

// Small and quick H.264 in MP4.
inline TOutputOptions QuickMp4(const QString& Size = QStringLiteral("320x240"))
{
    TOutputOptions oo;
    oo.FileExt = "mp4";
    oo.VideoCodec = "libx264";
    oo.VideoPreset = "mobile.ffpreset";
    oo.FrameSize = Size;
    oo.FrameRate = "25";
    oo.VideoBitrate = 400000;
    oo.AudioCodec = "libfaac";
    oo.AudioChannels = 2;
    oo.AudioSampleRate = 44100;
    oo.AudioBitrate = 96000;
    return oo;
}

// Duration of a file as ffprobe reads it, seconds.
inline double Duration(const QString& File)
{
    QString out;
    media_fixtures::Run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", File}, &out);
    return out.trimmed().toDouble();
}

inline QStringList PartFiles(const QString& Folder)
{
    return QDir(Folder).entryList({"Part*", "*.part"}, QDir::Files);
}

// Every preset of the shipped catalogue, section by section.
inline std::vector<TPreset*> CataloguePresets(TDatabasePresets& Db)
{
    Db.LoadFromPath(VELMORA_PROGRAM_DIR "/Presets/", QString());
    std::vector<TPreset*> presets;
    for (int s = 0; s < 3; ++s)
        for (int g = 1; g <= Db.CountGroups(s); ++g)
            for (int d = 0; d < Db.GetGroup(s, g)->CountDevices(); ++d) {
                TDevicePresets* dev = Db.GetGroup(s, g)->GetDevice(d);
                for (int p = 0; p < dev->CountPresets(); ++p)
                    presets.push_back(dev->GetPreset(p));
            }
    return presets;
}

} // namespace encode_run
