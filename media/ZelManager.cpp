/*
 * Runs video conversion jobs in child Encoder processes and moves them there as XML text.
 * TEncodeManager holds the jobs of a run and hands copies to its two TEncoder links; a link starts
 * its process, sends the job list over a local socket and passes the reports back. Those reports
 * drive the run: when a job ends, HandleEncoderProgress dispatches the next one, begins the join
 * pass or ends the run. LoadFromXML is the reading side of SaveToXML, and besides restoring the
 * fields it derives the filter chain and codec settings. A link has to be connected before its
 * list is sent, because Send drops what it cannot deliver.
 */
#include "media/ZelManager.h"

#include "foundation/AppRegistry.h"
#include "foundation/FloatText.h"
#include "foundation/ProgramFolder.h"
#include "foundation/VLTypes.h"
#include "foundation/ZelImageUtils.h"
#include "media/OutputSettings.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

using ZelProjectFile::TProjectFile;

namespace {

// Keeps the low 32 bits of a stored number and does not clamp: 4294967295 becomes -1 and
// 4294967297 becomes 1.
int Narrow(qint64 Value)
{
    return int(quint32(quint64(Value)));
}

// Rounds to the nearest integer, halves to even (2.5 gives 2).
int RoundEven(double Value)
{
    // nearbyint follows the current floating-point rounding mode; halves go to even under the
    // default mode.
    return int(std::nearbyint(Value));
}

// Filters run in the order they are joined, so the order of the calls matters. An empty chain
// takes the filter without a leading separator.
void JoinFilter(QString& Chain, const QString& Filter)
{
    Chain = Chain.isEmpty() ? Filter : Chain + QStringLiteral(", ") + Filter;
}

// A preset written as the full path of the program's "LibAV" file of that
// name when there is one.
QString PresetText(const QString& Preset)
{
    if (Preset.isEmpty())
        return Preset;
    // ProgramPath is put directly before the folder name, so it has to end with a slash.
    QString path = ProgramPath + QStringLiteral("LibAV/") + Preset;
    return QFileInfo(path).isFile() ? path : Preset;
}

// The shape a first pass gave its part file: the input's where it was
// kept, else the screen shape the options name, else the frame's own. The
// part is fitted already; taken at any other shape, the join pass would
// fit it a second time.
float PartShape(const TTask& Task)
{
    // The stored ratio wins only when it is positive, as LoadFromXML uses -1 for a missing one.
    if (Task.SaveAspectRatio && Task.OriginalAspectRatio > 0)
        return Task.OriginalAspectRatio;
    // A shape of zero or less counts as not named, and the frame size decides: "720x576" gives
    // 1.25. With no usable size either the result is -1, which LoadFromXML treats as an unknown
    // shape.
    double shape = OutputSettings::AspectOf(Task.OO.FrameAspectRatio);
    const TPoint frame = ParseSizeStr(Task.OO.FrameSize);
    if (shape <= 0 && frame.X > 0 && frame.Y > 0)
        shape = double(frame.X) / frame.Y;
    return shape > 0 ? float(shape) : -1.0f;
}

// Count is one past the highest number accepted. With a Count of 3 the values 0 to 2 are
// converted, while 3 or -1 gives Default, so a stored number cannot become a value outside the
// enum.
template <class E> E Enum(qint64 Value, int Count, E Default)
{
    return Value >= 0 && Value < Count ? E(Value) : Default;
}

} // namespace

// --- TTask

TTask::TTask() = default;

// Returns 0 for "no cut", which includes a cut as long as the whole input. With an InputDuration
// of 100, a cut from 10 to 40 gives 30 and one from 0 to 100 gives 0. Missing values load as -1
// and also give 0. Just the length is compared with the input, not where the cut lies.
qint64 TTask::CutSize() const
{
    qint64 size = CutInfo.CutEnd - CutInfo.CutBegin;
    return size > 0 && size < InputDuration ? size : 0;
}

// Length of what the job produces: the cut's when there is one, else the input's, which stays -1
// when it was never known.
qint64 TTask::GetDuration() const
{
    qint64 cut = CutSize();
    return cut > 0 ? cut : InputDuration;
}

// A job can be joined in one pass only if it is taken whole, with its default audio track at
// unchanged volume and none of the codecs named here. Start asks each job, and a single true
// answer puts the whole run into two passes.
bool TTask::IsJoinTwoPass() const
{
    bool plain = CutSize() == 0 && AudioParams.ActiveAudioStream == AudioParams.DefaultAudioStream &&
                 AudioParams.ActiveAudioStream >= 0 && AudioParams.Volume == 100 && !AudioParams.RemoveAudio &&
                 !AudioParams.ReplaceAudio && OO.VideoCodec != QLatin1String("mpeg4") &&
                 OO.VideoCodec != QLatin1String("divx");
    return !plain;
}

// The tag names are the contract with LoadFromXML, so a tag has to change in both methods
// together. Values go out as they are held here, before the derivations of the loading side;
// FrameSize of the task itself has no tag because loading works it out from OO.FrameSize. A null
// argument writes nothing.
void TTask::SaveToXML(TProjectFile* XML, TElementDocXML* Element) const
{
    if (!XML || !Element)
        return;
    try {
        auto S = [&](const char* tag, const QString& v) { XML->WriteString(Element, QLatin1String(tag), v); };
        auto I = [&](const char* tag, qint64 v) { XML->WriteInteger(Element, QLatin1String(tag), v); };
        auto B = [&](const char* tag, bool v) { XML->WriteBoolean(Element, QLatin1String(tag), v); };
        auto D = [&](const char* tag, double v) { XML->WriteDouble(Element, QLatin1String(tag), v); };
        I("State", State);
        I("LinkObject", LinkObject);
        I("SplitType", SplitType);
        I("SplitValue", SplitValue);
        I("InputDuration", InputDuration);
        S("InputVideoCodec", InputVideoCodec);
        S("InputFileName", InputFileName);
        S("OutputFileName", OutputFileName);
        I("FrameX", OriginalFrameSize.X);
        I("FrameY", OriginalFrameSize.Y);
        S("IO.FileName", IO.FileName);
        S("IO.ForceFormat", IO.ForceFormat);
        I("IO.TimeStart", IO.TimeStart);
        I("IO.ProgramID", IO.ProgramID);
        S("IO.ExtOptions", IO.ExtOptions);
        I("IO.Tag", IO.Tag);
        I("IO.Data", IO.Data);
        S("FileName", OO.FileName);
        S("FileExt", OO.FileExt);
        I("PacketSize", OO.PacketSize);
        I("MuxRate", OO.MuxRate);
        D("MuxDelay", OO.MuxDelay);
        D("MuxPreload", OO.MuxPreload);
        S("AudioCodec", OO.AudioCodec);
        // The preset is resolved against this program's folder at writing time; LoadFromXML takes
        // the text as it finds it.
        S("AudioPreset", PresetText(OO.AudioPreset));
        B("DisableAudio", OO.DisableAudio);
        I("AudioVolume", OO.AudioVolume);
        I("AudioChannels", OO.AudioChannels);
        I("AudioSampleRate", OO.AudioSampleRate);
        I("AudioBitrate", OO.AudioBitrate);
        I("AudioBitRateTolerance", OO.AudioBitRateTolerance);
        S("AudioLanguage", OO.AudioLanguage);
        I("AudioSyncMethod", OO.AudioSyncMethod);
        S("AudioTag", OO.AudioTag);
        S("VideoCodec", OO.VideoCodec);
        S("VideoPreset", PresetText(OO.VideoPreset));
        B("DisableVideo", OO.DisableVideo);
        S("FrameRate", OO.FrameRate);
        S("FrameSize", OO.FrameSize);
        S("FrameAspectRatio", OO.FrameAspectRatio);
        I("GroupPictureSize", OO.GroupPictureSize);
        I("VideoBitrate", OO.VideoBitrate);
        I("VideoMaxRate", OO.VideoMaxRate);
        I("VideoMinRate", OO.VideoMinRate);
        I("VideoBitRateTolerance", OO.VideoBitRateTolerance);
        I("VideoBufSize", OO.VideoBufSize);
        I("VideoSyncMethod", OO.VideoSyncMethod);
        S("VideoTag", OO.VideoTag);
        S("VideoFilters", OO.VideoFilters);
        S("VideoLanguage", OO.VideoLanguage);
        S("SubtitleCodec", OO.SubtitleCodec);
        S("SubtitlePreset", OO.SubtitlePreset);
        B("DisableSubtitle", OO.DisableSubtitle);
        S("SubtitleLanguage", OO.SubtitleLanguage);
        B("InputSync", OO.InputSync);
        B("CopyTimestamp", OO.CopyTimestamp);
        I("TimeStart", OO.TimeStart);
        I("TimeLength", OO.TimeLength);
        I("TargetType", OO.TargetType);
        I("NormType", OO.NormType);
        I("NormDefault", OO.NormDefault);
        I("VideoHookBitsPixel", OO.VideoHookBitsPixel);
        B("Join", OO.Join);
        // Works on a copy, since replace changes its string in place and the task is const here.
        // Lines become one text, "a=1\r\nb=2\r\n" to "a=1;b=2;", and LoadFromXML turns the
        // semicolons back into line breaks.
        QString ext = OO.ExtOptions;
        S("ExtOptions", ext.replace(QStringLiteral("\r\n"), QStringLiteral(";")));
        I("Tag", OO.Tag);
        I("Data", OO.Data);
        I("CutBegin", CutInfo.CutBegin);
        I("CutEnd", CutInfo.CutEnd);
        B("SaveAspectRatio", SaveAspectRatio);
        B("StretchVideo", StretchVideo);
        D("OriginalAspectRatio", OriginalAspectRatio);
        I("FAS", AudioParams.FirstAudioStream);
        I("DAS", AudioParams.DefaultAudioStream);
        I("AS", AudioParams.ActiveAudioStream);
        I("VOL", AudioParams.Volume);
        B("REMAUD", AudioParams.RemoveAudio);
        B("REPAUD1", AudioParams.ReplaceAudio);
        S("REPAUD2", AudioParams.ReplaceSounds);
    } catch (...) {
        // What was written stays.
        LogSwallowed("TTask.SaveToXML");
    }
}

// Works in two stages: first the fields are read, with a default for each missing tag, then
// settings are derived from them. The derivations read and overwrite the same fields, so their
// order is part of the result. JoinMode decides how missing audio is marked and whether borders
// are added. An exception is logged, and the task keeps what was set up to then.
void TTask::LoadFromXML(TProjectFile* XML, TElementDocXML* Element, TJoinMode JoinMode)
{
    if (!XML || !Element)
        return;
    try {
        auto S = [&](const char* tag) { return XML->ReadString(Element, QLatin1String(tag), QString()); };
        auto I = [&](const char* tag, qint64 def) { return XML->ReadInteger(Element, QLatin1String(tag), def); };
        auto B = [&](const char* tag) { return XML->ReadBoolean(Element, QLatin1String(tag), false); };
        auto D = [&](const char* tag) { return XML->ReadDouble(Element, QLatin1String(tag), -1); };
        State = Enum(I("State", -1), 9, psNone);
        LinkObject = Narrow(I("LinkObject", -1));
        SplitType = Enum(I("SplitType", -1), 3, stNone);
        SplitValue = I("SplitValue", -1);
        InputDuration = I("InputDuration", -1);
        InputVideoCodec = S("InputVideoCodec");
        InputFileName = S("InputFileName");
        OutputFileName = S("OutputFileName");
        // A missing size loads as 8 by 8, not as nothing, so it passes the size test of the border
        // step below.
        OriginalFrameSize.X = Narrow(I("FrameX", 8));
        OriginalFrameSize.Y = Narrow(I("FrameY", 8));
        IO.FileName = S("IO.FileName");
        IO.ForceFormat = S("IO.ForceFormat");
        IO.TimeStart = I("IO.TimeStart", 0);
        IO.ProgramID = Narrow(I("IO.ProgramID", -1));
        IO.ExtOptions = S("IO.ExtOptions");
        IO.Tag = Narrow(I("IO.Tag", -1));
        IO.Data = I("IO.Data", -1);
        // The suffix is compared in lower case, so "VRO" matches as well. The leading line break
        // separates the option from those already loaded.
        if (QFileInfo(IO.FileName).suffix().toLower() == QLatin1String("vro"))
            IO.ExtOptions += QStringLiteral("\r\ndeinterlace");

        // Starts from defaults so that fields without a tag, such as VideoInputHook, do not keep
        // values from an earlier load.
        OO = TOutputOptions();
        OO.FileName = S("FileName");
        OO.FileExt = S("FileExt");
        OO.PacketSize = Narrow(I("PacketSize", -1));
        OO.MuxRate = Narrow(I("MuxRate", -1));
        OO.MuxDelay = float(D("MuxDelay"));
        OO.MuxPreload = float(D("MuxPreload"));
        OO.AudioCodec = S("AudioCodec");
        OO.AudioPreset = S("AudioPreset");
        OO.DisableAudio = B("DisableAudio");
        OO.AudioVolume = Narrow(I("AudioVolume", -1));
        OO.AudioChannels = Narrow(I("AudioChannels", -1));
        OO.AudioSampleRate = Narrow(I("AudioSampleRate", -1));
        OO.AudioBitrate = Narrow(I("AudioBitrate", -1));
        OO.AudioBitRateTolerance = Narrow(I("AudioBitRateTolerance", -1));
        OO.AudioLanguage = S("AudioLanguage");
        OO.AudioSyncMethod = Narrow(I("AudioSyncMethod", -1));
        OO.AudioTag = S("AudioTag");
        OO.VideoCodec = S("VideoCodec");
        OO.VideoPreset = S("VideoPreset");
        OO.DisableVideo = B("DisableVideo");
        OO.FrameRate = S("FrameRate");
        OO.FrameSize = S("FrameSize");
        OO.FrameAspectRatio = S("FrameAspectRatio");
        OO.GroupPictureSize = Narrow(I("GroupPictureSize", -1));
        OO.VideoBitrate = Narrow(I("VideoBitrate", -1));
        OO.VideoMaxRate = Narrow(I("VideoMaxRate", -1));
        OO.VideoMinRate = Narrow(I("VideoMinRate", -1));
        OO.VideoBitRateTolerance = Narrow(I("VideoBitRateTolerance", -1));
        OO.VideoBufSize = Narrow(I("VideoBufSize", -1));
        OO.VideoSyncMethod = Narrow(I("VideoSyncMethod", -1));
        OO.VideoTag = S("VideoTag");
        OO.VideoFilters = S("VideoFilters");
        OO.VideoLanguage = S("VideoLanguage");
        OO.SubtitleCodec = S("SubtitleCodec");
        OO.SubtitlePreset = S("SubtitlePreset");
        OO.DisableSubtitle = B("DisableSubtitle");
        OO.SubtitleLanguage = S("SubtitleLanguage");
        OO.InputSync = B("InputSync");
        OO.CopyTimestamp = B("CopyTimestamp");
        OO.TimeStart = I("TimeStart", -1);
        OO.TimeLength = I("TimeLength", -1);
        OO.TargetType = Enum(I("TargetType", -1), 4, ttIgnore);
        OO.NormType = Enum(I("NormType", -1), 3, ntAuto);
        OO.NormDefault = Enum(I("NormDefault", -1), 3, ntPAL);
        OO.VideoHookBitsPixel = Narrow(I("VideoHookBitsPixel", -1));
        OO.Join = B("Join");
        // Stored options end with ";" when they came from lines; a text
        // without it must not run into the option added here.
        OO.ExtOptions = S("ExtOptions");
        if (!OO.ExtOptions.isEmpty() && !OO.ExtOptions.endsWith(u';'))
            OO.ExtOptions += u';';
        OO.ExtOptions += QStringLiteral("deinterlace=1;");
        OO.Tag = Narrow(I("Tag", -1));
        OO.Data = I("Data", -1);
        CutInfo.CutBegin = I("CutBegin", -1);
        CutInfo.CutEnd = I("CutEnd", -1);
        SaveAspectRatio = B("SaveAspectRatio");
        StretchVideo = B("StretchVideo");
        OriginalAspectRatio = float(D("OriginalAspectRatio"));
        AudioParams.FirstAudioStream = Narrow(I("FAS", -1));
        AudioParams.DefaultAudioStream = Narrow(I("DAS", -1));
        AudioParams.ActiveAudioStream = Narrow(I("AS", -1));
        AudioParams.Volume = Narrow(I("VOL", 100));
        AudioParams.RemoveAudio = B("REMAUD");
        AudioParams.ReplaceAudio = B("REPAUD1");
        AudioParams.ReplaceSounds = S("REPAUD2");

        // Derivations, in order.
        OO.ExtOptions.replace(u';', QStringLiteral("\r\n"));
        // The rate is parsed and written anew, so the field ends up in FloatToText's form
        // whichever separator was stored.
        OO.FrameRate.replace(u',', u'.');
        OO.FrameRate = FloatText::FloatToText(StrToFloatAnySep(OO.FrameRate, 15));
        // The frame size has to be taken here, as OO.FrameSize is cleared further down. An empty
        // text gives 0 by 0, which skips the border step.
        TPoint size = OO.FrameSize.isEmpty() ? TPoint{0, 0} : ParseSizeStr(OO.FrameSize);
        int W = size.X, H = size.Y;
        // Both names lead to the same mpeg4 codec, and VideoTag is what still tells them apart
        // afterwards.
        if (OO.VideoCodec == QLatin1String("divx")) {
            OO.VideoCodec = QStringLiteral("mpeg4");
            OO.VideoTag = QStringLiteral("DIVX");
        } else if (OO.VideoCodec == QLatin1String("xvid")) {
            OO.VideoCodec = QStringLiteral("mpeg4");
            OO.VideoTag = QStringLiteral("XVID");
        }
        // On by default for a loaded job; the "copy" case at the end switches it off again.
        OO.VideoOutputHook = true;
        // Applies when a track other than the default was chosen and its sound is not being
        // replaced from elsewhere. For active stream 2 the options become "map=0:0" and "map=0:2"
        // on two lines.
        if (AudioParams.ActiveAudioStream != AudioParams.DefaultAudioStream && AudioParams.ActiveAudioStream != -1 &&
            (AudioParams.ReplaceSounds.isEmpty() || !AudioParams.ReplaceAudio))
            IO.ExtOptions = QStringLiteral("map=0:%1\nmap=0:%2").arg(0).arg(AudioParams.ActiveAudioStream);
        // Turns percent into a scale where 256 is the unchanged level: 50 gives 128 and 75 gives
        // 192. At 100 the AudioVolume loaded above stays.
        if (AudioParams.Volume != 100)
            OO.AudioVolume = RoundEven(AudioParams.Volume / 100.0 * 256);
        // Two ways to say "no source audio". In a join, or when the sound is replaced, audio
        // output stays enabled and ActiveAudioStream is set to -1; otherwise audio is disabled
        // altogether.
        if (AudioParams.RemoveAudio || AudioParams.ActiveAudioStream < 0) {
            if (JoinMode != jmNone || AudioParams.ReplaceAudio)
                AudioParams.ActiveAudioStream = -1;
            else
                OO.DisableAudio = true;
        }
        // Works out black borders that keep the picture's shape in the target frame; a one-pass
        // join skips this. W and H are first brought to square pixels: a frame 720 wide becomes
        // 405 high for 16:9 and 540 high for 4:3. Just these local values change, and the scale
        // filter below still uses the stored size.
        if (W > 0 && H > 0 && JoinMode != jmOnePass) {
            if (OO.FrameAspectRatio == QLatin1String("16:9"))
                H = RoundEven(W / 1.7777);
            else if (OO.FrameAspectRatio == QLatin1String("4:3"))
                H = RoundEven(W / 1.3333);
            int fx = OriginalFrameSize.X, fy = OriginalFrameSize.Y;
            // The picture is fitted as it is shown, not as it is stored: a
            // DVD's 720x576 is 4:3 or 16:9 on screen, never 5:4. Its shown
            // width at its own height stands for the shape; a source of
            // unknown shape is taken as square pixels.
            const bool knownShape = OriginalAspectRatio > 0 && std::isfinite(OriginalAspectRatio) && fy >= 1;
            // For a 720x576 source with a ratio of 1.7777 this is 1024, and at 1.3333 it is 768.
            // The lower bound of 1 keeps a tiny ratio from giving a width of zero.
            const int shownWidth = knownShape ? std::max(1, RoundEven(double(fy) * OriginalAspectRatio)) : fx;
            TFloatRect r = FitAspectRectF({0, 0, float(W), float(H)}, shownWidth, fy, 2, 2);
            // A source without a size, or a fitted rectangle of nothing, gets
            // no borders: the division below would have nothing to divide by.
            if (fx >= 1 && fy >= 1 && r.Width() > 0 && r.Height() > 0) {
                // The borders are converted from target units to source pixels, because pad runs
                // before scale. Take a 720x576 source shown as 16:9 in a 720x540 frame: if the
                // fitted rectangle is 405 high with 67.5 above it, the top border is 67.5 * 576 /
                // 405 = 96, and the bottom one is the same.
                int left = RoundEven(r.Left * fx / r.Width());
                int top = RoundEven(r.Top * fy / r.Height());
                int right = RoundEven((W - r.Right) * fx / r.Width());
                int bottom = RoundEven((H - r.Bottom) * fy / r.Height());
                // Integer division makes each border even by dropping the odd pixel: 97 becomes
                // 96.
                left = 2 * (left / 2);
                top = 2 * (top / 2);
                right = 2 * (right / 2);
                bottom = 2 * (bottom / 2);
                // The pad filter takes the full width and height and then the picture's offset, so
                // the right and bottom borders appear only within the totals. The example above
                // gives "pad=720:768:0:96:black".
                JoinFilter(OO.VideoFilters, QStringLiteral("pad=%1:%2:%3:%4:black")
                                                .arg(fx + left + right)
                                                .arg(fy + top + bottom)
                                                .arg(left)
                                                .arg(top));
                // The frame then shows the picture as it was fitted: with
                // square pixels where the options name no screen shape, not
                // with the source's pixels stretched by the scaling.
                if (knownShape && OO.FrameAspectRatio.isEmpty())
                    OO.FrameAspectRatio = QStringLiteral("%1:%2").arg(W).arg(H);
            }
        }
        // The target size moves into the filter chain, behind any pad: "720x576" becomes
        // "scale=720:576".
        if (!OO.FrameSize.isEmpty()) {
            QString text = OO.FrameSize;
            int x = text.indexOf(u'x');
            if (x >= 0)
                text[x] = u':';
            JoinFilter(OO.VideoFilters, QStringLiteral("scale=") + text);
            // The size is kept as numbers in the task before the text is cleared, so that from
            // here on the scale filter carries the resizing and OO.FrameSize no longer asks for
            // it.
            FrameSize = ParseSizeStr(OO.FrameSize);
            OO.FrameSize.clear();
        }
        // From here on a DVD target is expressed by the file extension alone; TargetType no longer
        // shows it.
        if (OO.TargetType == ttDVD) {
            OO.TargetType = ttIgnore;
            OO.FileExt = QStringLiteral("dvd");
        }
        // Comes after the border step because it overrides the screen shape set or used there.
        if (SaveAspectRatio && OriginalAspectRatio > 0) {
            // FloatToText writes the locale's decimal separator, so it is exchanged for a point.
            // The text is then cut to six characters: 1.777777 becomes "1.7777".
            QString text = FloatText::FloatToText(OriginalAspectRatio);
            int sep = text.indexOf(FloatText::DecimalSeparator());
            if (sep >= 0)
                text[sep] = u'.';
            OO.FrameAspectRatio = text.left(6);
        }
        // Stream copy decodes no pictures, so there is nothing for hooks or filters to work on.
        // This has to stay last, since the steps above fill the fields it empties. The output
        // takes the input's extension, without the dot and empty when there is none.
        if (OO.VideoCodec == QLatin1String("copy")) {
            OO.VideoInputHook = OO.VideoOutputHook = false;
            OO.VideoFilters.clear();
            OO.ExtOptions.clear();
            QString ext = QFileInfo(InputFileName).suffix();
            OO.FileExt = ext;
        }
    } catch (...) {
        LogSwallowed("TTask.LoadFromXML");
    }
}

// LastFileName is not copied: the manager records it on its own job and reads it there for the
// join pass. A null source leaves the task as it was.
void TTask::CopyFrom(const TTask* Task)
{
    if (!Task)
        return;
    State = Task->State;
    LinkObject = Task->LinkObject;
    SplitType = Task->SplitType;
    SplitValue = Task->SplitValue;
    OriginalFrameSize = Task->OriginalFrameSize;
    InputDuration = Task->InputDuration;
    InputFileName = Task->InputFileName;
    InputVideoCodec = Task->InputVideoCodec;
    OutputFileName = Task->OutputFileName;
    IO = Task->IO;
    OO = Task->OO;
    FrameSize = Task->FrameSize;
    AudioParams = Task->AudioParams;
    CutInfo = Task->CutInfo;
    SaveAspectRatio = Task->SaveAspectRatio;
    StretchVideo = Task->StretchVideo;
    OriginalAspectRatio = Task->OriginalAspectRatio;
}

// --- TLineTasks

void TLineTasks::AddTask(std::unique_ptr<TTask> Task)
{
    // A null job is ignored, so the list holds no null entries and the loops over it need not test
    // for them.
    if (!Task)
        return;
    // The list owns the job from here. FMajorTask is a plain pointer to the first one, so it is
    // set when the list gets its first entry.
    FTasks.push_back(std::move(Task));
    if (FTasks.size() == 1)
        FMajorTask = FTasks.front().get();
}

void TLineTasks::DelTask(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    FTasks.erase(FTasks.begin() + Index);
    // The deleted job may have been the major one; pointing at the new first entry keeps
    // FMajorTask from dangling.
    FMajorTask = FTasks.empty() ? nullptr : FTasks.front().get();
}

// The list stays the owner; the pointer is valid until that job is deleted or the list is cleared.
TTask* TLineTasks::GetTask(int Index) const
{
    return Index >= 0 && Index < Count() ? FTasks[size_t(Index)].get() : nullptr;
}

// FTimePositions holds the end time of each job on the joined time line, so the job after the last
// end passed is the one wanted. With durations 10 and 20 the ends are 10 and 30: time 5 gives the
// first job, 15 the second, and 40 stays with the second. With no positions filled in, the major
// job is returned.
TTask* TLineTasks::GetTaskAt(qint64 Time) const
{
    for (int i = int(FTimePositions.size()) - 1; i >= 0; --i) {
        if (Time >= FTimePositions[size_t(i)]) {
            int next = i == int(FTimePositions.size()) - 1 ? i : i + 1;
            return GetTask(next);
        }
    }
    return FMajorTask;
}

// The join mode survives a Clear; callers that change it use SetJoinMode.
void TLineTasks::Clear()
{
    FTasks.clear();
    FMajorTask = nullptr;
    FTimePositions.clear();
}

// Jobs become children named Task0, Task1 and so on under one root, with their number and the join
// mode beside them. LoadFromString finds them by these names.
QString TLineTasks::SaveToString() const
{
    TProjectFile doc;
    TElementDocXML* root = doc.AddElementXML(QStringLiteral("LineTasks"), nullptr);
    doc.WriteInteger(root, QStringLiteral("Count"), Count());
    doc.WriteInteger(root, QStringLiteral("JoinMode"), FJoinMode);
    for (int i = 0; i < Count(); ++i)
        FTasks[size_t(i)]->SaveToXML(&doc, doc.AddElementXML(QStringLiteral("Task%1").arg(i), root));
    return doc.VaravaRER()->AsString();
}

// The old list is cleared first, so a text that cannot be parsed leaves an empty list, not the
// previous jobs.
void TLineTasks::LoadFromString(const QString& Str)
{
    Clear();
    TProjectFile doc;
    if (!doc.VaravaRER()->LoadFromString(Str))
        return;
    TElementDocXML* root = doc.GetRoot();
    if (!root)
        return;
    // Has to be read before the jobs, because LoadFromXML derives settings differently for each
    // join mode.
    FJoinMode = Enum(doc.ReadInteger(root, QStringLiteral("JoinMode"), 0), 3, jmNone);
    // No more jobs than elements present, whatever "Count" claims.
    qint64 count =
        std::clamp<qint64>(doc.ReadInteger(root, QStringLiteral("Count"), 0), 0, qint64(root->Elements().size()));
    const ProjectContainer::TChildIndex tasks(root, ProjectContainer::TChildIndex::mExact);
    for (qint64 i = 0; i < count; ++i) {
        TElementDocXML* e = tasks.Find(QStringLiteral("Task%1").arg(i));
        // A gap in the numbering skips that job and does not end the loop.
        if (!e)
            continue;
        auto task = std::make_unique<TTask>();
        task->LoadFromXML(&doc, e, FJoinMode);
        AddTask(std::move(task));
    }
    // Running sums give the end time of each job for GetTaskAt: durations 10 and 20 are stored as
    // 10 and 30.
    qint64 sum = 0;
    for (const auto& t : FTasks) {
        sum += t->GetDuration();
        FTimePositions.push_back(sum);
    }
}

// --- TEncoder

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/socket.h>

namespace {

// Reported through OnError when the link breaks during a job; it tells the user that the video
// encoding process ended with an error.
const QString kLostText = QStringLiteral("Процесс кодирования видео завершился с ошибкой.");

// The runtime folder is used only if the variable names an existing folder; otherwise the system's
// temporary folder serves.
QString RuntimeBase()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
}

// Asks the kernel for the process at the other end, so the number does not depend on what that
// process says of itself. A failed query gives -1, which matches no process id. SO_PEERCRED with
// ucred is a Linux interface.
qint64 PeerPid(QLocalSocket* Socket)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(int(Socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return cred.pid;
}

} // namespace

TEncoder::TEncoder(TEncodeManager* Manager) : FManager(Manager) {}

TEncoder::~TEncoder()
{
    // A link that goes while its Encoder works (the page closed without a
    // Cancel) ends the process: what it was writing must not look done.
    const bool busy = FProcess && FProcess->state() != QProcess::NotRunning;
    // Whether the process was busy had to be noted before this point, since Disconnect gives
    // FProcess away. The part files are removed after it, when the process has been told to end.
    FLineTasks.Clear();
    Disconnect();
    if (busy)
        for (const QString& part : FPartFiles)
            QFile::remove(part);
}

// Takes the whole link down and leaves it ready for another Connect. FState, the job list and
// FPartFiles are left alone, because the callers still need them to tell whether work was lost.
void TEncoder::DropLink()
{
    // The link may be dropped from inside a signal of its socket, server or
    // process: they go with the event loop, never under their own feet.
    if (FSocket) {
        // Signals are cut off first; otherwise abort would emit disconnected and call Lost from
        // within this method.
        FSocket->disconnect(this);
        FSocket->abort();
        FSocket->deleteLater();
    }
    FSocket.clear();
    if (FServer) {
        FServer->disconnect(this);
        FServer->close();
        FServer.release()->deleteLater();
    }
    if (FProcess) {
        FProcess->disconnect(this);
        // Closing the link tells the Encoder to go; one that no longer
        // listens is ended.
        if (FProcess->state() != QProcess::NotRunning) {
            // Blocks for up to five seconds, so that the process has normally gone before a caller
            // removes its part files.
            FProcess->kill();
            FProcess->waitForFinished(5000);
        }
        FProcess.release()->deleteLater();
    }
    // The temporary folder goes with its object, after the server in it was closed. As the reader
    // goes too, OnReadyRead tests FReader again after each handled message.
    FFolder.reset();
    FReader.reset();
    FEncoderHandle = 0;
}

// Starts the Encoder and returns once it has said hello; a link already up returns at once. It
// blocks for up to 20 seconds for the start and another 20 for the hello, and events are served
// during the second wait. Failure is an exception, with the link taken down.
void TEncoder::Connect()
{
    if (FEncoderHandle != 0)
        return;
    QString path = ProgramPath + QStringLiteral("Encoder");
    if (!QFileInfo(path).isFile())
        throw Exception(QStringLiteral("Encoder not exists... (") + path + u')');
    // Clears what an earlier link may have left, such as a process without a hello.
    DropLink();
    // QTemporaryDir replaces the Xs with a unique ending, so links of several running programs do
    // not share a socket path.
    FFolder = std::make_unique<QTemporaryDir>(RuntimeBase() + QStringLiteral("/velmora-encoder-XXXXXX"));
    FServer = std::make_unique<QLocalServer>();
    // Takes effect only when set before listen; it limits the socket to the current user.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FFolder->isValid() || !FServer->listen(FFolder->filePath(QStringLiteral("link")))) {
        DropLink();
        throw Exception(QStringLiteral("Encoder not starting..."));
    }
    QObject::connect(FServer.get(), &QLocalServer::newConnection, this, [this] { OnNewConnection(); });
    FProcess = std::make_unique<QProcess>();
    FProcess->setProgram(path);
    // The socket's full name is the sole argument; the process connects back through it.
    FProcess->setArguments({FServer->fullServerName()});
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(FProcess.get(), &QProcess::finished, this, [this] { Lost(); });
    // Made before the process starts, because OnReadyRead ignores data while there is no reader.
    FReader = std::make_unique<EncoderProtocol::TFrameReader>(true);
    FProcess->start();
    // While this is set, Lost leaves the reporting to Connect, and the manager does not take the
    // link for an idle one although its state may still be psNone.
    FConnecting = true;
    bool started = FProcess->waitForStarted(20000);
    if (started)
        Clock::WaitUntil(
            [this] { return FEncoderHandle != 0 || !FProcess || FProcess->state() == QProcess::NotRunning; }, 20000,
            10);
    FConnecting = false;
    // Covers a process that never started, one that ended early and one that stayed silent until
    // the time ran out.
    if (FEncoderHandle == 0) {
        DropLink();
        throw Exception(QStringLiteral("Encoder not starting..."));
    }
}

// The test of FProcess also catches a link whose process runs but has not said hello.
void TEncoder::Disconnect()
{
    if (FEncoderHandle != 0 || FProcess)
        DropLink();
}

// FServer is tested on each round because handling a message can drop the link and the server with
// it.
void TEncoder::OnNewConnection()
{
    while (QLocalSocket* s = FServer ? FServer->nextPendingConnection() : nullptr) {
        // Only the process this link started may speak for it.
        if (FSocket || !FProcess || PeerPid(s) != FProcess->processId()) {
            s->abort();
            s->deleteLater();
            continue;
        }
        FSocket = s;
        QObject::connect(s, &QLocalSocket::readyRead, this, [this] { OnReadyRead(); });
        QObject::connect(s, &QLocalSocket::disconnected, this, [this] { Lost(); });
        // Data may have arrived before readyRead was connected, and no signal would come for it,
        // so it is read now.
        OnReadyRead();
    }
}

// One read can hold several messages or part of one; the reader keeps the rest for the next call.
// A stream it reports as broken cannot be followed any further, so the link is given up.
void TEncoder::OnReadyRead()
{
    if (!FSocket || !FReader)
        return;
    FReader->Feed(FSocket->readAll());
    quint32 code = 0;
    QByteArray payload;
    while (FReader && FReader->Next(code, payload))
        Handle(code, payload);
    if (FReader && FReader->Broken())
        Lost();
}

void TEncoder::Handle(quint32 Code, const QByteArray& Payload)
{
    using namespace EncoderProtocol;
    switch (Code) {
    case msgHello: {
        // The number in the greeting has to be that of the process started here. Setting
        // FEncoderHandle is what ends the wait in Connect.
        qint64 pid = qFromLittleEndian<quint32>(Payload.constData());
        if (FProcess && pid == FProcess->processId())
            FEncoderHandle = pid;
        return;
    }
    case msgJobListTaken:
        // Until the new list is confirmed, progress reports are ignored, as they may still belong
        // to the list before it. Start clears the flag.
        FListTaken = true;
        return;
    case msgProgress: {
        auto text = PayloadText(Payload);
        auto report = text ? ParseProgress(*text) : std::nullopt;
        // The range is checked before the number is cast to TProgressState further down.
        if (!report || !FListTaken || report->State < psNone || report->State > psRestart)
            return;
        // A report counts only if its LinkObject belongs to a job in the list, so late reports for
        // a cleared list are dropped.
        bool ours = false;
        for (int i = 0; i < FLineTasks.Count(); ++i)
            ours = ours || FLineTasks.GetTask(i)->LinkObject == report->LinkObject;
        if (!ours)
            return;
        TTaskInfo info{TProgressState(report->State), report->TaskFileSize, report->TaskProgress, report->TaskFileName};
        // State and part names are settled before the manager is told. Its handler may start the
        // next job on this same link, which needs an idle state and fills FPartFiles again;
        // clearing the names afterwards would lose the new ones.
        FState = info.State;
        if (info.State == psFinish || info.State == psStop)
            FPartFiles.clear();
        try {
            if (FManager)
                FManager->HandleEncoderProgress(this, report->LinkObject, info);
        } catch (...) {
            // A report whose handling fails is dropped; the run waits for the next.
            LogSwallowed("TEncoder.Handle");
        }
        return;
    }
    case msgError: {
        auto text = PayloadText(Payload);
        if (text && FManager)
            FManager->HandleEncoderError(*text);
        return;
    }
    case msgPreview: {
        // The reader passes only pictures whose pixels match their size; the
        // check stays here so that no copy can run past the payload.
        const quint64 w = qFromLittleEndian<quint32>(Payload.constData());
        const quint64 h = qFromLittleEndian<quint32>(Payload.constData() + 4);
        // Two 32-bit sizes come first, then four bytes per pixel: a 320x240 picture needs 8 +
        // 307200 = 307208 bytes.
        if (!FManager || w < 1 || h < 1 || quint64(Payload.size()) != 8 + w * h * 4)
            return;
        try {
            FPreviewBitmap.SetSize(int(w), int(h));
            memcpy(FPreviewBitmap.Bits(), Payload.constData() + 8, size_t(w * h * 4));
            if (FLineTasks.MajorTask() && FManager->OnPreview)
                FManager->OnPreview(this, FLineTasks.MajorTask()->LinkObject, FPreviewBitmap);
        } catch (...) {
            // A picture that cannot be taken is only a picture: the job goes on.
            LogSwallowed("TEncoder.Handle");
        }
        return;
    }
    default:
        return;
    }
}

// Reached from the ending process, the closed socket and a broken stream, often more than one for
// the same loss. The first call drops the link, so the next finds neither process nor socket and
// returns, and the loss is reported once.
void TEncoder::Lost()
{
    if (FConnecting && FEncoderHandle == 0)
        return; // Connect sees the process go and reports it
    if (!FProcess && !FSocket)
        return;
    bool busy = (FState == psProgress || FState == psPause) && FLineTasks.Count() > 0;
    // The process is ended before the part files are removed, so that it cannot go on writing
    // them.
    DropLink();
    if (!busy)
        return;
    // Whatever the process was writing is unfinished: it must not look done.
    for (const QString& part : FPartFiles)
        QFile::remove(part);
    FPartFiles.clear();
    // Makes the link idle again, so the manager can give it another job while handling the report
    // below.
    FState = psStop;
    TTask* major = FLineTasks.MajorTask();
    // Name and link number are copied now, because the handlers called below may clear the job
    // list and free the major job.
    TTaskInfo info{psStop, 0, 0, major->OutputFileName};
    int link = major->LinkObject;
    if (FManager) {
        FManager->HandleEncoderError(kLostText);
        try {
            // Has to precede the stop report: in a joined run it sets AbortingAll, and the report
            // then ends the run where it would otherwise dispatch more work.
            FManager->HandleEncoderLost(this);
            FManager->HandleEncoderProgress(this, link, info);
        } catch (...) {
            // The loss itself was reported just above.
            LogSwallowed("TEncoder.Lost");
        }
    }
}

// Without a connection the message is dropped silently. The flush hands the bytes to the socket
// without waiting for the event loop.
void TEncoder::Send(quint32 Code, const QByteArray& Payload)
{
    if (FSocket && FSocket->state() == QLocalSocket::ConnectedState) {
        FSocket->write(EncoderProtocol::Frame(Code, Payload));
        FSocket->flush();
    }
}

// The link works on its own copy, so the manager may change or delete its job while the Encoder
// runs.
void TEncoder::AddTask(const TTask* Task)
{
    if (!Task)
        return;
    auto copy = std::make_unique<TTask>();
    copy->CopyFrom(Task);
    FLineTasks.AddTask(std::move(copy));
}

void TEncoder::Start()
{
    if (FLineTasks.Count() == 0)
        return;
    // The confirmation of an earlier list must not count for this one.
    FListTaken = false;
    // The unfinished output carries the ending ".part". The names are noted before anything is
    // sent, so that a loss at any later moment can remove the files.
    FPartFiles.clear();
    for (int i = 0; i < FLineTasks.Count(); ++i)
        FPartFiles << FLineTasks.GetTask(i)->OutputFileName + QStringLiteral(".part");
    // The list goes before the start command, which carries no jobs itself.
    Send(EncoderProtocol::cmdJobList, EncoderProtocol::TextPayload(FLineTasks.SaveToString()));
    Send(EncoderProtocol::cmdStart);
    FState = psProgress;
}

// The command is a bare toggle, so FState has to change with each one sent to stay in step with
// the process.
void TEncoder::TooglePause()
{
    if (FLineTasks.Count() == 0)
        return;
    FState = FState == psPause ? psProgress : psPause;
    Send(EncoderProtocol::cmdTogglePause);
}

void TEncoder::Stop()
{
    if (FLineTasks.Count() == 0)
        return;
    // FState changes at once, without waiting for the process. The job list is kept, so that the
    // report which follows still matches a job.
    Send(EncoderProtocol::cmdStop);
    FState = psStop;
}

// A link that has run before but has no jobs now counts as paused, so it does not keep IsAllPaused
// from being true. A link never used, or reset by ClearTasks, does not.
bool TEncoder::IsPaused() const
{
    return FState == psPause || (FLineTasks.Count() == 0 && FState != psNone);
}

// --- TEncodeManager

TEncodeManager::TEncodeManager()
    : Encoder1(std::make_unique<TEncoder>(this)), Encoder2(std::make_unique<TEncoder>(this))
{
}

TEncodeManager::~TEncodeManager()
{
    // The links hold a plain pointer to this manager and ClearTasks uses them, so the jobs go
    // first and the links while the manager still exists.
    ClearTasks();
    Encoder1.reset();
    Encoder2.reset();
}

// Returns the job's index, or -1 for a null job. The index shifts when an earlier job is deleted;
// LinkObject stays with the job.
int TEncodeManager::AddTask(std::unique_ptr<TTask> Task)
{
    if (!Task)
        return -1;
    FTasks.push_back(std::move(Task));
    return CountTasks() - 1;
}

TTask* TEncodeManager::GetTask(int Index) const
{
    if (Index < 0 || Index >= CountTasks())
        return nullptr;
    TTask* t = FTasks[size_t(Index)].get();
    // Reading a job in a joined run also changes it: splitting does not apply there, so the type
    // is reset on the stored job.
    if (FJoin == jmOnePass || FJoin == jmTwoPass)
        t->SplitType = stNone;
    return t;
}

void TEncodeManager::DelTask(int Index)
{
    if (Index >= 0 && Index < CountTasks())
        FTasks.erase(FTasks.begin() + Index);
}

void TEncodeManager::DelTaskByLink(int Link)
{
    for (int i = 0; i < CountTasks(); ++i)
        if (FTasks[size_t(i)]->LinkObject == Link) {
            DelTask(i);
            return;
        }
}

int TEncodeManager::FindWaitTask() const
{
    for (int i = 0; i < CountTasks(); ++i)
        if (FTasks[size_t(i)]->State == psWait)
            return i;
    return -1;
}

// Setting psNone makes both links free for new work while their processes stay connected. Reports
// still on their way find no matching job and are dropped.
void TEncodeManager::ClearTasks()
{
    FTasks.clear();
    for (TEncoder* e : {Encoder1.get(), Encoder2.get()}) {
        e->LineTasks().Clear();
        e->SetState(psNone);
    }
}

// Builds a name beside the output with its extension: position 2 of "/v/film.mpg" gives
// "/v/Part2.mpg", or "/v/Part2_1.mpg" if that is taken. Names already given out in this run are
// also avoided, since their files may not exist yet.
QString TEncodeManager::PartFileName(int Position, const QString& Output)
{
    QFileInfo out(Output);
    QString folder = out.absolutePath() + u'/';
    QString ext = out.suffix().isEmpty() ? QString() : u'.' + out.suffix();
    // A name that exists nowhere yet: never one of the user's files.
    for (int k = 0;; ++k) {
        QString name =
            folder + QStringLiteral("Part%1").arg(Position) + (k ? QStringLiteral("_%1").arg(k) : QString()) + ext;
        if (!QFileInfo::exists(name) && !QFileInfo::exists(name + QStringLiteral(".part")) &&
            !FPartNames.contains(name)) {
            FPartNames << name;
            return name;
        }
    }
}

// Removes finished and unfinished parts. The names are kept until the next Start, so a second call
// can catch a file that appeared late.
void TEncodeManager::DeletePartFiles()
{
    for (const QString& name : FPartNames) {
        QFile::remove(name);
        QFile::remove(name + QStringLiteral(".part"));
    }
}

void TEncodeManager::Start(bool Join)
{
    if (FTasks.empty())
        return;
    FJoin = Join ? jmOnePass : jmNone;
    // AbortingAll is left set by an earlier StopAll and would make DispatchTasks refuse the new
    // run.
    AbortingAll = false;
    FJoiningProccess = false;
    FRunEnded = false;
    FPartNames.clear();
    // One job that cannot be joined directly moves the whole run to two passes.
    for (auto& t : FTasks) {
        if (Join && t->IsJoinTwoPass())
            FJoin = jmTwoPass;
    }
    for (auto& t : FTasks) {
        // Joined pieces need one frame size, and the first job's is used for the rest.
        if (FJoin != jmNone)
            t->OO.FrameSize = FTasks.front()->OO.FrameSize;
        t->State = psWait;
        if (OnProgress)
            OnProgress(this, t->LinkObject, TTaskInfo{psWait, 0, 0, t->OutputFileName});
    }
    DispatchTasks();
}

// Gives an idle link the next waiting job. True means the link is working or has just been given
// work, false that it is idle with nothing left to do; DispatchTasks relies on this to see that a
// run is done.
bool TEncodeManager::Serve(TEncoder* Link)
{
    int w = FindWaitTask();
    TProgressState s = Link->State();
    bool idle = (s == psNone || s == psStop || s == psFinish) && !Link->Connecting();
    if (!idle)
        return true;
    if (w < 0) {
        Link->LineTasks().Clear();
        return false;
    }
    TTask* job = FTasks[size_t(w)].get();
    // The job is taken before the link connects: a dispatch nested in the
    // connect's wait neither takes it again nor starts another process.
    job->State = psProgress;
    try {
        Link->Connect();
    } catch (...) {
        // The job returns to the queue, so that a later dispatch can take it again.
        job->State = psWait;
        throw;
    }
    Link->LineTasks().Clear();
    auto copy = std::make_unique<TTask>();
    copy->CopyFrom(job);
    // Just the copy gets the part's name; the manager's job keeps the final output name. Positions
    // count from 1, hence w + 1.
    if (FJoin == jmTwoPass)
        copy->OutputFileName = PartFileName(w + 1, job->OutputFileName);
    Link->LineTasks().AddTask(std::move(copy));
    Link->LineTasks().SetJoinMode(FJoin);
    Link->Start();
    return true;
}

// Returns true while there is work in hand, which HandleEncoderProgress takes as "not finished
// yet".
bool TEncodeManager::DispatchTasks()
{
    if (AbortingAll)
        return false;
    // In a one-pass join the whole list goes to the first link as a single piece of work. A link
    // that has finished is used again only if some job waits; otherwise the end report would start
    // the same join over.
    if (FJoin == jmOnePass) {
        TProgressState s = Encoder1->State();
        bool take = !Encoder1->Connecting() && (s == psNone || s == psStop || (s == psFinish && FindWaitTask() >= 0));
        if (!take)
            return false;
        // The states are remembered so that a failed connection leaves the jobs as they were.
        std::vector<TProgressState> before;
        for (auto& t : FTasks) {
            before.push_back(t->State);
            t->State = psProgress;
        }
        try {
            Encoder1->Connect();
        } catch (...) {
            for (size_t i = 0; i < FTasks.size(); ++i)
                FTasks[i]->State = before[i];
            throw;
        }
        Encoder1->LineTasks().Clear();
        Encoder1->LineTasks().SetJoinMode(jmOnePass);
        for (auto& t : FTasks)
            Encoder1->AddTask(t.get());
        Encoder1->Start();
        return true;
    }
    bool result = Serve(Encoder1.get());
    // Serve stands before the "||" on purpose: the other way round, a true result from the first
    // link would leave the second one without a job.
    if (!FOneEncoderMode)
        result = Serve(Encoder2.get()) || result;
    return result;
}

// Reports the end of the run as a whole, with 0 in place of a job's LinkObject. The flag is set
// before the callback, so a nested end is ignored, and a Start made from the callback keeps its
// own fresh flag.
void TEncodeManager::EndRun(TProgressState State, const TTaskInfo& Last)
{
    if (FRunEnded)
        return;
    FRunEnded = true;
    if (OnProgress)
        OnProgress(this, 0, TTaskInfo{State, Last.TaskFileSize, 100, Last.TaskFileName});
}

void TEncodeManager::HandleEncoderLost(TEncoder*)
{
    // A joined run cannot go on without the part that was lost.
    if (FJoin != jmNone && !FRunEnded)
        StopAll();
}

// Shows the report to the user first, then notes the part's name, and for a job that ended decides
// how the run goes on: next job, join pass or end.
void TEncodeManager::HandleEncoderProgress(TEncoder* Link, int LinkObject, const TTaskInfo& Info)
{
    if (OnProgress) {
        TTaskInfo shown = Info;
        // Two passes share one progress scale. 80 percent of a part is shown as 40, and 80 percent
        // of the join as 90. A finished part is shown as still in progress, because the output
        // itself is not done.
        if (FJoin == jmTwoPass && !FJoiningProccess) {
            if (shown.State == psFinish)
                shown.State = psProgress;
            shown.TaskProgress /= 2;
        } else if (FJoiningProccess) {
            shown.TaskProgress = shown.TaskProgress / 2 + 50;
        }
        OnProgress(this, LinkObject, shown);
    }
    if (FJoin == jmTwoPass && !FJoiningProccess)
        for (auto& t : FTasks)
            if (t->LinkObject == LinkObject) {
                // The name as the Encoder reported it; StartJoinPass opens this file as the job's
                // input.
                t->LastFileName = Info.TaskFileName;
                break;
            }
    if ((Info.State != psFinish && Info.State != psStop) || !OnProgress)
        return;
    if (FRunEnded) {
        // A late report of a stopped run: its part file may have appeared since.
        if (AbortingAll && FJoin == jmTwoPass)
            DeletePartFiles();
        return;
    }
    if (!AbortingAll) {
        // When nothing is left to dispatch there are three cases: a run without a second pass is
        // finished, the first pass of two leads to the join, and after the join the parts are no
        // longer needed.
        if (DispatchTasks())
            return;
        if (!FJoiningProccess && FJoin != jmTwoPass) {
            EndRun(psFinishAll, Info);
        } else if (!FJoiningProccess) {
            StartJoinPass();
        } else {
            DeletePartFiles();
            EndRun(psFinishAll, Info);
        }
        return;
    }
    // The stopped run ends with this report if the second link is stopped, has no jobs or sent the
    // report itself. Reports after that take the FRunEnded branch above.
    if (Encoder2->State() == psStop || Encoder2->LineTasks().Count() == 0 || Link == Encoder2.get()) {
        if (FJoin == jmTwoPass)
            DeletePartFiles();
        EndRun(psStopAll, Info);
    }
}

void TEncodeManager::HandleEncoderError(const QString& Msg)
{
    if (OnError)
        OnError(this, Msg);
}

// Turns the jobs into readers of their own part files and sends them to the first link as one
// list. It overwrites the source settings in the manager's jobs. If the first link is still busy
// nothing happens.
void TEncodeManager::StartJoinPass()
{
    TProgressState s = Encoder1->State();
    if (!(s == psNone || s == psStop || s == psFinish) || FTasks.empty())
        return;
    for (TEncoder* e : {Encoder1.get(), Encoder2.get()}) {
        e->LineTasks().Clear();
        e->SetState(psNone);
    }
    Encoder1->LineTasks().SetJoinMode(jmTwoPass);
    for (auto& t : FTasks) {
        // Track choice, volume and replacement were applied in the first pass; left in place they
        // would be applied again.
        t->AudioParams = TAudioEncodeParams();
        // The part file is the cut already: cutting it again would lose
        // what the first pass kept.
        t->InputDuration = t->GetDuration();
        // Reset after GetDuration has been read, which needs the cut: for 10 to 40 out of 100 the
        // new InputDuration is 30.
        t->CutInfo = TCutInfo();
        t->InputFileName = t->LastFileName;
        t->IO = TInputOptions();
        t->IO.FileName = t->LastFileName;
        // The first pass scaled its output to this size, so it is the source size now.
        t->OriginalFrameSize = ParseSizeStr(t->OO.FrameSize);
        // PartShape reads the old OriginalAspectRatio, so the value must still be the input's at
        // this point.
        t->OriginalAspectRatio = PartShape(*t);
        Encoder1->AddTask(t.get());
        t->State = psProgress;
    }
    // Set before the link starts, so that its reports count as the second half and its end is not
    // taken for another first pass.
    FJoiningProccess = true;
    Encoder1->Connect();
    Encoder1->Start();
}

// Sender is a job's LinkObject. The jobs of a joined run depend on each other, so there the whole
// run is paused.
void TEncodeManager::Pause(int Sender)
{
    if (FJoin == jmOnePass || FJoin == jmTwoPass) {
        PauseAll();
        return;
    }
    for (TEncoder* e : {Encoder1.get(), Encoder2.get()})
        if (e->LineTasks().Count() > 0 && e->LineTasks().MajorTask()->LinkObject == Sender) {
            e->TooglePause();
            return;
        }
}

// Outside a join just this job's link stops. AbortingAll stays unset, so the stop report lets the
// next waiting job start.
void TEncodeManager::Stop(int Sender)
{
    if (FJoin == jmOnePass || FJoin == jmTwoPass) {
        StopAll();
        return;
    }
    for (TEncoder* e : {Encoder1.get(), Encoder2.get()})
        if (e->LineTasks().Count() > 0 && e->LineTasks().MajorTask()->LinkObject == Sender) {
            e->Stop();
            return;
        }
}

void TEncodeManager::PauseAll()
{
    // Resumes when everything is paused; a link without jobs ignores the toggle. Otherwise the
    // links still running are paused and paused ones are left alone, so a mixed state ends up
    // fully paused.
    if (IsAllPaused()) {
        Encoder1->TooglePause();
        Encoder2->TooglePause();
        return;
    }
    for (TEncoder* e : {Encoder1.get(), Encoder2.get()})
        if (!e->IsPaused())
            e->TooglePause();
}

void TEncodeManager::StopAll()
{
    // Set before the links are stopped, so that their stop reports end the run and do not start
    // waiting jobs.
    AbortingAll = true;
    Encoder1->Stop();
    Encoder2->Stop();
}

// With a single job, or in a join, the first link alone decides, whatever the second one's state.
bool TEncodeManager::IsAllPaused() const
{
    return Encoder1->IsPaused() &&
           (Encoder2->IsPaused() || CountTasks() == 1 || FJoin == jmOnePass || FJoin == jmTwoPass);
}
