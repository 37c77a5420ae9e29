/*
 * Builds the containers with the codecs each accepts, and moves encoding settings between those
 * codec objects and TOutputOptions. FormatManager() constructs the manager on first use; its
 * constructor walks ContainerTable, makes codecs through MakeVideo and MakeAudio, and selects each
 * row's default. Loading asks IsThisCodec down a container's list to find the codec, then passes
 * the values through setters that clamp or snap them. Saving starts from the base SaveParams,
 * whose result the overrides adjust or replace. Switching codec or container copies settings from
 * the old selection to the new one through the same setters.
 */
#include "media/qx_Codecs.h"

#include "foundation/VLTypes.h"

#include <algorithm>
#include <cmath>

namespace qx_Codecs {

namespace {

struct VideoName {
    const char* Name;
    const char* Display;
    float Quality;
};
// Name is the lookup key and must stay unique ignoring case, since FindVideo stops at the first
// hit. "libxvid" and "xvid" are separate stored codecs with their own coefficients, 1.4 and 1.0.
const VideoName kVideoNames[] = {
    {"mpeg4", "MPEG4", 1.0f},  {"libx264", "H.264", 1.1f},    {"h263", "H.263", 0.8f},
    {"h263p", "H.263+", 0.8f}, {"libxvid", "XviD", 1.4f},     {"divx", "DivX", 0.8f},
    {"mjpeg", "MJPEG", 1.0f},  {"mpeg1video", "MPEG1", 1.0f}, {"mpeg2video", "MPEG2", 1.1f},
    {"wmv2", "WMV8", 0.9f},    {"wmv1", "WMV7", 0.8f},        {"flv", "FLV", 1.0f},
    {"dvvideo", "DV", 1.0f},   {"msmpeg4", "MS MPEG4", 0.8f}, {"xvid", "XviD (H.263)", 1.0f},
};

struct AudioName {
    const char* Name;
    const char* Display;
};
// Each Name set by an audio codec class needs a row here; without one, GetUserName would show the
// raw encoder name.
const AudioName kAudioNames[] = {
    {"libfaac", "AAC"},   {"libmp3lame", "MP3"}, {"libopencore_amrnb", "AMR"}, {"mp2", "MP2"},   {"ac3", "AC3"},
    {"libvorbis", "OGG"}, {"wmav1", "WMAV1"},    {"wmav2", "WMAV2"},           {"flac", "FLAC"}, {"pcm_s16le", "PCM"},
};

// Linear search, so "LIBX264" finds the "libx264" row. The result points into the static table and
// is not to be freed; null means unknown, and callers supply their own fallback.
const VideoName* FindVideo(const QString& Name)
{
    for (const VideoName& v : kVideoNames)
        if (Name.compare(QLatin1String(v.Name), Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

const AudioName* FindAudio(const QString& Name)
{
    for (const AudioName& a : kAudioNames)
        if (Name.compare(QLatin1String(a.Name), Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

int RoundedRate(const QString& Value, double Default)
{
    return int(std::nearbyint(StrToFloatAnySep(Value, Default)));
}

// In thousands, while SetBitrate takes full units: the ends "32" and "320" match the limits 32000
// and 320000. It is built during start-up, so the list getters must not run from another file's
// static initialisers.
const QStringList kAudioBitrates = {"32", "56", "64", "96", "128", "160", "192", "224", "256", "320"};

} // namespace

QString FrameRateText(double Rate)
{
    // Fifteen significant digits avoid binary noise: 29.97 prints as "29.97", where 17 digits
    // would give 29.969999999999999. The 'g' format drops trailing zeros, so 30.0 becomes "30".
    return QString::number(Rate, 'g', 15);
}

QString VideoDisplayName(const QString& Name)
{
    const VideoName* v = FindVideo(Name);
    return v ? QString::fromUtf8(v->Display) : Name;
}

float VideoQualityCoefficient(const QString& Name)
{
    const VideoName* v = FindVideo(Name);
    return v ? v->Quality : 1.0f;
}

QString AudioDisplayName(const QString& Name)
{
    const AudioName* a = FindAudio(Name);
    return a ? QString::fromUtf8(a->Display) : Name;
}

bool IsKnownVideoName(const QString& Name)
{
    return FindVideo(Name) != nullptr;
}

bool IsKnownAudioName(const QString& Name)
{
    return FindAudio(Name) != nullptr;
}

// --- TVideoCodec

TVideoCodec::TVideoCodec()
{
    // The derived part does not exist yet, so overridden setters cannot run here. An H.263 object
    // therefore starts at 320x240 and 30, and is snapped only when one of its setters or
    // SaveParams runs.
    TVideoCodec::SetFrameSize(QStringLiteral("320x240"));
    TVideoCodec::SetFrameRate(QStringLiteral("30"));
    TVideoCodec::SetBitrate(768000);
}

void TVideoCodec::SetFrameSize(const QString& Value)
{
    TPoint p = ParseSizeStr(Value);
    // Width and height are limited separately, so the aspect ratio can change: 5000x1000 becomes
    // 3600x1000.
    FFrameSize = SizeToStr({std::clamp(p.X, 32, 3600), std::clamp(p.Y, 32, 3600)});
}

void TVideoCodec::SetFrameRate(const QString& Value)
{
    // Parsing and printing again gives the stored text one form whatever came in. Unlike size and
    // bitrate, the rate has no range limit here.
    FFrameRate = FrameRateText(StrToFloatAnySep(Value, 25));
}

void TVideoCodec::SetBitrate(int Value)
{
    FBitrate = std::clamp(Value, 200000, 50000000);
}

void TVideoCodec::SetIsSmoothFrameRate(bool Value)
{
    FIsSmoothFrameRate = Value;
}

bool TVideoCodec::IsThisCodec(const TOutputOptions& OO) const
{
    // Exact, case-sensitive match, unlike the lookups in the name tables.
    return OO.VideoCodec == Name;
}

bool TVideoCodec::IsThisCodec(const QString& Codec) const
{
    // The other fields keep their defaults and the call below is virtual, so a class that also
    // tests preset, norm or target judges those defaults too.
    TOutputOptions OO;
    OO.VideoCodec = Codec;
    return IsThisCodec(OO);
}

void TVideoCodec::LoadParams(const TOutputOptions& OO)
{
    // Virtual calls, so a derived class's own limits apply while loading.
    SetFrameSize(OO.FrameSize);
    SetFrameRate(OO.FrameRate);
    SetBitrate(OO.VideoBitrate);
}

// Overrides call this first and set their own markers afterwards, because the resets below would
// wipe anything written earlier.
void TVideoCodec::SaveParams(TOutputOptions& OO) const
{
    OO.VideoCodec = Name;
    // Clear what an earlier codec may have left. A leftover "DIVX" tag on an mpeg4 record, for
    // instance, would make TDIVXCodec claim it.
    OO.VideoTag.clear();
    OO.VideoPreset.clear();
    OO.ExtOptions.clear();
    OO.FrameSize = FFrameSize;
    OO.FrameRate = FFrameRate;
    OO.VideoBitrate = FBitrate;
    // ntAuto matches neither the PAL nor the NTSC tests; those classes overwrite both norm fields
    // after this call.
    OO.NormType = ntAuto;
    OO.NormDefault = ntPAL;
    // Changes the record only. FFrameRate keeps the chosen rate, which is written again once the
    // flag is off.
    if (FIsSmoothFrameRate)
        OO.FrameRate = QStringLiteral("60");
}

bool TVideoCodec::GetFrameSizeValues(QStringList& Strings) const
{
    // The first entry is a word, not a size, so code reading the list has to treat it apart from
    // the others.
    Strings = {QStringLiteral("Из оригинала"),
               "176x144",
               "320x240",
               "352x288",
               "480x320",
               "540x360",
               "660x440",
               "640x480",
               "720x480",
               "720x576",
               "800x480",
               "800x600",
               "852x480",
               "1024x600",
               "1280x720",
               "1920x1080"};
    return true;
}

bool TVideoCodec::GetFrameRateValues(QStringList& Strings) const
{
    Strings = {"10", "15", "20", "23.97", "24", "25", "29.97", "30"};
    return true;
}

bool TVideoCodec::GetBitrateValues(QStringList& Strings) const
{
    // In thousands after the leading word: "768" corresponds to the default 768000.
    Strings = {QStringLiteral("Авто"),
               "200",
               "512",
               "768",
               "1024",
               "1576",
               "1800",
               "2048",
               "3000",
               "4000",
               "5000",
               "7000",
               "8000"};
    return true;
}

QString TVideoCodec::GetUserName() const
{
    return VideoDisplayName(Name);
}

// Uses the virtual setters, so the target's rules apply: copying 640x480 into TH263NormalCodec
// stores 176x144. Copying back does not restore the larger size. Name and the smooth flag are not
// copied.
void TVideoCodec::CopyFrom(const TVideoCodec& Codec)
{
    SetFrameSize(Codec.FrameSize());
    SetFrameRate(Codec.FrameRate());
    SetBitrate(Codec.Bitrate());
}

// --- the family

bool TH264MobileCodec::IsThisCodec(const TOutputOptions& OO) const
{
    // Takes any libx264 record not marked as HQ, even with an empty or unfamiliar preset, so
    // exactly one of the two H.264 classes accepts each libx264 record.
    return TVideoCodec::IsThisCodec(OO) && OO.VideoPreset != QLatin1String("libx264-default");
}

void TH264MobileCodec::SaveParams(TOutputOptions& OO) const
{
    TVideoCodec::SaveParams(OO);
    OO.VideoPreset = QStringLiteral("mobile.ffpreset");
}

bool TH264HighCodec::IsThisCodec(const TOutputOptions& OO) const
{
    return TVideoCodec::IsThisCodec(OO) && OO.VideoPreset == QLatin1String("libx264-default");
}

void TH264HighCodec::SaveParams(TOutputOptions& OO) const
{
    TVideoCodec::SaveParams(OO);
    // Both H.264 tests compare with this exact text; changing it here alone would make a saved HQ
    // record load as the mobile codec.
    OO.VideoPreset = QStringLiteral("libx264-default");
}

bool TMPEG1PALCodec::IsThisCodec(const TOutputOptions& OO) const
{
    // The encoder name is shared with the NTSC class, so the norm decides. A record with ntAuto
    // matches neither.
    return TVideoCodec::IsThisCodec(OO) && OO.NormType == ntPAL;
}

void TMPEG1PALCodec::SaveParams(TOutputOptions& OO) const
{
    TVideoCodec::SaveParams(OO);
    OO.NormType = ntPAL;
    OO.NormDefault = ntPAL;
}

bool TMPEG1NTSCCodec::IsThisCodec(const TOutputOptions& OO) const
{
    return TVideoCodec::IsThisCodec(OO) && OO.NormType == ntNTSC;
}

void TMPEG1NTSCCodec::SaveParams(TOutputOptions& OO) const
{
    TVideoCodec::SaveParams(OO);
    OO.NormType = ntNTSC;
    OO.NormDefault = ntNTSC;
}

bool TMPEG2PALCodec::IsThisCodec(const TOutputOptions& OO) const
{
    // Comparing two booleans lets one class serve both variants: with IsDVD true the target must
    // be ttDVD, with IsDVD false any other target is accepted.
    return TVideoCodec::IsThisCodec(OO) && OO.NormType == ntPAL && (OO.TargetType == ttDVD) == IsDVD;
}

void TMPEG2PALCodec::SaveParams(TOutputOptions& OO) const
{
    TVideoCodec::SaveParams(OO);
    OO.NormType = ntPAL;
    OO.NormDefault = ntPAL;
    // Written in both cases, so that saving the plain variant replaces an earlier ttDVD; otherwise
    // the DVD entry would claim the record.
    OO.TargetType = IsDVD ? ttDVD : ttIgnore;
}

QString TMPEG2PALCodec::GetUserName() const
{
    return IsDVD ? QStringLiteral("MPEG2 DVD PAL") : QStringLiteral("MPEG2 PAL");
}

bool TMPEG2NTSCCodec::IsThisCodec(const TOutputOptions& OO) const
{
    return TVideoCodec::IsThisCodec(OO) && OO.NormType == ntNTSC && (OO.TargetType == ttDVD) == IsDVD;
}

void TMPEG2NTSCCodec::SaveParams(TOutputOptions& OO) const
{
    TVideoCodec::SaveParams(OO);
    OO.NormType = ntNTSC;
    OO.NormDefault = ntNTSC;
    OO.TargetType = IsDVD ? ttDVD : ttIgnore;
}

QString TMPEG2NTSCCodec::GetUserName() const
{
    return IsDVD ? QStringLiteral("MPEG2 DVD NTSC") : QStringLiteral("MPEG2 NTSC");
}

bool TDIVXCodec::IsThisCodec(const TOutputOptions& OO) const
{
    // Accepts the stored name or a tagged mpeg4 record. SaveParams writes "divx" and the base
    // clears the tag, so a tagged record takes the named form once loaded and saved.
    return OO.VideoCodec == QLatin1String("divx") ||
           (OO.VideoCodec == QLatin1String("mpeg4") && OO.VideoTag == QLatin1String("DIVX"));
}

void TDIVXCodec::SaveParams(TOutputOptions& OO) const
{
    TVideoCodec::SaveParams(OO);
    OO.VideoCodec = QStringLiteral("divx");
}

bool TXVIDH263Codec::IsThisCodec(const TOutputOptions& OO) const
{
    // Plain TVideoCodec accepts "mpeg4" with any tag, so this entry wins a tagged record only
    // where it stands before MPEG4 in the list, as in the avi row.
    return OO.VideoCodec == QLatin1String("xvid") ||
           (OO.VideoCodec == QLatin1String("mpeg4") && OO.VideoTag == QLatin1String("XVID"));
}

void TXVIDH263Codec::SaveParams(TOutputOptions& OO) const
{
    TVideoCodec::SaveParams(OO);
    OO.VideoCodec = QStringLiteral("xvid");
}

// --- H.263

QString TH263NormalCodec::SnapSize(const QString& Value)
{
    if (Value == QLatin1String("128x96") || Value == QLatin1String("176x144"))
        return Value;
    // Width alone decides: 160x120 becomes 176x144, and 150x150 becomes 128x96.
    return ParseSizeStr(Value).X > 150 ? QStringLiteral("176x144") : QStringLiteral("128x96");
}

QString TH263NormalCodec::SnapRate(const QString& Value)
{
    if (Value == QLatin1String("12") || Value == QLatin1String("15"))
        return Value;
    // Rounded rates 0 to 13 give 12 and the rest 15, negative ones included: 13.4 rounds to 13 and
    // gives "12", 13.6 rounds to 14 and gives "15".
    int r = RoundedRate(Value, 15);
    return r >= 0 && r <= 13 ? QStringLiteral("12") : QStringLiteral("15");
}

void TH263NormalCodec::SetFrameSize(const QString& Value)
{
    TVideoCodec::SetFrameSize(Value);
    // Replaces what the base call stored, and snaps the raw Value rather than the clamped text.
    FFrameSize = SnapSize(Value);
}

void TH263NormalCodec::SetFrameRate(const QString& Value)
{
    TVideoCodec::SetFrameRate(Value);
    FFrameRate = SnapRate(Value);
}

bool TH263NormalCodec::IsThisCodec(const TOutputOptions& OO) const
{
    return OO.VideoCodec == QLatin1String("h263");
}

void TH263NormalCodec::SaveParams(TOutputOptions& OO) const
{
    TVideoCodec::SaveParams(OO);
    // Snapped again because these values may have bypassed the setters: the constructor's 320x240
    // is saved as 176x144, and the smooth mode's "60" as "15".
    OO.FrameSize = SnapSize(OO.FrameSize);
    OO.FrameRate = SnapRate(OO.FrameRate);
}

bool TH263NormalCodec::GetFrameSizeValues(QStringList& Strings) const
{
    Strings = {"128x96", "176x144"};
    return true;
}

bool TH263NormalCodec::GetFrameRateValues(QStringList& Strings) const
{
    Strings = {"12", "15"};
    return true;
}

QString TH263PlusCodec::SnapSize(const QString& Value)
{
    if (Value == QLatin1String("128x96") || Value == QLatin1String("176x144") || Value == QLatin1String("352x288"))
        return Value;
    // Three bands by width: up to 150, 151 to 220, and above. 200x150 gives 176x144, while 320x240
    // gives 352x288.
    int w = ParseSizeStr(Value).X;
    if (w <= 150)
        return QStringLiteral("128x96");
    return w <= 220 ? QStringLiteral("176x144") : QStringLiteral("352x288");
}

QString TH263PlusCodec::SnapRate(const QString& Value)
{
    if (Value == QLatin1String("12") || Value == QLatin1String("15") || Value == QLatin1String("23.97"))
        return Value;
    // The bands after rounding are 0 to 13, 14 to 20, and the rest: 20.4 gives "15", 21 gives
    // "23.97", and a negative rate also gives "23.97".
    int r = RoundedRate(Value, 15);
    if (r >= 0 && r <= 13)
        return QStringLiteral("12");
    return r >= 14 && r <= 20 ? QStringLiteral("15") : QStringLiteral("23.97");
}

void TH263PlusCodec::SetFrameSize(const QString& Value)
{
    TVideoCodec::SetFrameSize(Value);
    FFrameSize = SnapSize(Value);
}

void TH263PlusCodec::SetFrameRate(const QString& Value)
{
    TVideoCodec::SetFrameRate(Value);
    FFrameRate = SnapRate(Value);
}

bool TH263PlusCodec::IsThisCodec(const TOutputOptions& OO) const
{
    return OO.VideoCodec == QLatin1String("h263p");
}

void TH263PlusCodec::SaveParams(TOutputOptions& OO) const
{
    TVideoCodec::SaveParams(OO);
    // Needed for the same reason as in TH263NormalCodec; here the initial 320x240 at 30 is saved
    // as 352x288 at 23.97.
    OO.FrameSize = SnapSize(OO.FrameSize);
    OO.FrameRate = SnapRate(OO.FrameRate);
}

bool TH263PlusCodec::GetFrameSizeValues(QStringList& Strings) const
{
    Strings = {"128x96", "176x144", "352x288"};
    return true;
}

bool TH263PlusCodec::GetFrameRateValues(QStringList& Strings) const
{
    Strings = {"12", "15", "23.97"};
    return true;
}

// --- TAudioCodec

TAudioCodec::TAudioCodec()
{
    SetChannelsIndex(1);
    SetSampleRate(44100);
    TAudioCodec::SetBitrate(128000);
}

void TAudioCodec::SetChannelsIndex(int Value)
{
    // SaveParams uses this index on a three-element array, so the clamp also keeps that access in
    // range.
    FChannelsIndex = std::clamp(Value, 0, 2);
}

void TAudioCodec::SetSampleRate(int Value)
{
    FSampleRate = std::clamp(Value, 8000, 96000);
}

// Max must be at least 32000, because std::clamp is undefined when the upper bound lies below the
// lower one.
void TAudioCodec::SetBitrateWithin(int Value, int Max)
{
    FBitrate = std::clamp(Value, 32000, Max);
}

void TAudioCodec::SetBitrate(int Value)
{
    SetBitrateWithin(Value, 320000);
}

bool TAudioCodec::IsThisCodec(const TOutputOptions& OO) const
{
    return OO.AudioCodec == Name;
}

void TAudioCodec::LoadParams(const TOutputOptions& OO)
{
    // Turns a channel count into an index. Any other count, such as 0 or 4, matches no branch and
    // leaves the current index as it was.
    if (OO.AudioChannels == 1)
        SetChannelsIndex(0);
    else if (OO.AudioChannels == 2)
        SetChannelsIndex(1);
    else if (OO.AudioChannels == 6)
        SetChannelsIndex(2);
    SetSampleRate(OO.AudioSampleRate);
    SetBitrate(OO.AudioBitrate);
}

void TAudioCodec::SaveParams(TOutputOptions& OO) const
{
    // Inverse of the mapping in LoadParams. The names from GetChannelsValues follow the same
    // order, so all three must change together.
    static const int channels[3] = {1, 2, 6};
    OO.AudioCodec = Name;
    OO.AudioChannels = channels[FChannelsIndex];
    OO.AudioSampleRate = FSampleRate;
    OO.AudioBitrate = FBitrate;
}

bool TAudioCodec::GetChannelsValues(QStringList& Strings) const
{
    Strings = {QStringLiteral("Моно"), QStringLiteral("Стерео")};
    return true;
}

bool TAudioCodec::GetSampleValues(QStringList& Strings) const
{
    Strings = {"8000", "11025", "22050", "32000", "44100", "48000"};
    return true;
}

bool TAudioCodec::GetBitrateValues(QStringList& Strings) const
{
    Strings = kAudioBitrates;
    return true;
}

QString TAudioCodec::GetUserName() const
{
    return AudioDisplayName(Name);
}

void TAudioCodec::CopyFrom(const TAudioCodec& Codec)
{
    SetChannelsIndex(Codec.ChannelsIndex());
    SetSampleRate(Codec.SampleRate());
    // The target's own ceiling applies here: 512000 from a WMA codec becomes 448000 in AC3 and
    // 320000 in MP3.
    SetBitrate(Codec.Bitrate());
}

bool TWMA7Codec::GetBitrateValues(QStringList& Strings) const
{
    // The sum is a new list, so the shared one stays unchanged.
    Strings = kAudioBitrates + QStringList{"512"};
    return true;
}

// Writes fixed values without the base call, so the stored settings are ignored but kept, and
// CopyFrom still passes them to the next codec. 12200 lies below the 32000 floor of SetBitrate, so
// FBitrate could not hold it.
void TAMRCodec::SaveParams(TOutputOptions& OO) const
{
    OO.AudioCodec = Name;
    OO.AudioChannels = 1;
    OO.AudioSampleRate = 8000;
    OO.AudioBitrate = 12200;
}

bool TAMRCodec::GetChannelsValues(QStringList& Strings) const
{
    Strings.clear();
    return false;
}

bool TAMRCodec::GetSampleValues(QStringList& Strings) const
{
    Strings.clear();
    return false;
}

bool TAMRCodec::GetBitrateValues(QStringList& Strings) const
{
    Strings.clear();
    return false;
}

bool TAC3Codec::GetChannelsValues(QStringList& Strings) const
{
    // The base call replaces the list, so the 5.1 entry lands at position 2, the index that
    // SaveParams turns into 6 channels.
    TAudioCodec::GetChannelsValues(Strings);
    Strings << QStringLiteral("Звук 5.1");
    return true;
}

bool TAC3Codec::GetBitrateValues(QStringList& Strings) const
{
    Strings = kAudioBitrates + QStringList{"448"};
    return true;
}

void TFLACCodec::SaveParams(TOutputOptions& OO) const
{
    TAudioCodec::SaveParams(OO);
    // Above the 320000 ceiling of SetBitrate: loading such a record leaves 320000 in FBitrate, yet
    // saving writes 1000000 again.
    OO.AudioBitrate = 1000000;
}

bool TFLACCodec::GetBitrateValues(QStringList& Strings) const
{
    Strings.clear();
    return false;
}

bool TOGGCodec::GetBitrateValues(QStringList& Strings) const
{
    Strings = kAudioBitrates + QStringList{"500"};
    return true;
}

void TPCMCodec::SaveParams(TOutputOptions& OO) const
{
    TAudioCodec::SaveParams(OO);
    // Reads the rate and channels the base has just written, so it must follow that call. With 16
    // bits per sample, 44100 * 2 * 16 = 1411200; the largest case, 96000 * 6 * 16 = 9216000, fits
    // in int.
    OO.AudioBitrate = OO.AudioSampleRate * OO.AudioChannels * 16;
}

bool TPCMCodec::GetBitrateValues(QStringList& Strings) const
{
    Strings.clear();
    return false;
}

// --- TMediaFormat

void TMediaFormat::SetIndexVideoCodec(int Value)
{
    // An unchanged or out-of-range index is ignored, so a selection cannot be cleared here, and
    // codecs must be added before one is chosen.
    if (Value == FIndexVideo || Value < 0 || Value >= CountVideoCodecs())
        return;
    // Carries the settings over from the previous codec. A first selection has no source, and the
    // codec keeps its defaults.
    if (FIndexVideo >= 0)
        FVideoCodecs[size_t(Value)]->CopyFrom(*FVideoCodecs[size_t(FIndexVideo)]);
    FIndexVideo = Value;
}

void TMediaFormat::SetIndexAudioCodec(int Value)
{
    if (Value == FIndexAudio || Value < 0 || Value >= CountAudioCodecs())
        return;
    if (FIndexAudio >= 0)
        FAudioCodecs[size_t(Value)]->CopyFrom(*FAudioCodecs[size_t(FIndexAudio)]);
    FIndexAudio = Value;
}

// List positions equal codec indices, so a chosen row can go straight to SetIndexVideoCodec. An
// audio-only container gives an empty list and false.
bool TMediaFormat::GetVideoCodecs(QStringList& Strings) const
{
    Strings.clear();
    for (const auto& c : FVideoCodecs)
        Strings << c->GetUserName();
    return !Strings.isEmpty();
}

bool TMediaFormat::GetAudioCodecs(QStringList& Strings) const
{
    Strings.clear();
    for (const auto& c : FAudioCodecs)
        Strings << c->GetUserName();
    return !Strings.isEmpty();
}

void TMediaFormat::LoadParams(const TOutputOptions& OO)
{
    // Reset first, because the loop runs only while nothing is selected; the first codec to accept
    // the record wins. The index is set directly, since the values come from OO and not from the
    // previous codec.
    FIndexVideo = -1;
    for (int i = 0; i < CountVideoCodecs() && FIndexVideo < 0; ++i)
        if (FVideoCodecs[size_t(i)]->IsThisCodec(OO))
            FIndexVideo = i;
    FIndexAudio = -1;
    for (int i = 0; i < CountAudioCodecs() && FIndexAudio < 0; ++i)
        if (FAudioCodecs[size_t(i)]->IsThisCodec(OO))
            FIndexAudio = i;
    // Without a match the selection stays at -1 and no codec of that kind is loaded here.
    if (FIndexVideo >= 0)
        FVideoCodecs[size_t(FIndexVideo)]->LoadParams(OO);
    if (FIndexAudio >= 0)
        FAudioCodecs[size_t(FIndexAudio)]->LoadParams(OO);
}

void TMediaFormat::SaveParams(TOutputOptions& OO) const
{
    OO.FileExt = FExt;
    // Without a selection the record's video fields stay as they came in, as happens with
    // audio-only containers.
    if (FIndexVideo >= 0)
        FVideoCodecs[size_t(FIndexVideo)]->SaveParams(OO);
    if (FIndexAudio >= 0)
        FAudioCodecs[size_t(FIndexAudio)]->SaveParams(OO);
}

TVideoCodec* TMediaFormat::VideoCodecAt(int Index) const
{
    return Index >= 0 && Index < CountVideoCodecs() ? FVideoCodecs[size_t(Index)].get() : nullptr;
}

TAudioCodec* TMediaFormat::AudioCodecAt(int Index) const
{
    return Index >= 0 && Index < CountAudioCodecs() ? FAudioCodecs[size_t(Index)].get() : nullptr;
}

// --- TFormatManager

namespace {

// The values are used by name only, so their order is free. V and A are unscoped in one namespace
// and cannot share an enumerator name.
enum V {
    MPEG4,
    H264,
    H264HQ,
    H263,
    H263P,
    XVID,
    XVIDH263,
    DIVX,
    MSMPEG4,
    MJPEG,
    FLV,
    WMV7,
    WMV8,
    M2PAL,
    M2NTSC,
    M2DVDPAL,
    M2DVDNTSC,
    M1PAL,
    M1NTSC
};
enum A { AAC, MP2, MP3, WMA7, WMA8, AMR, AC3, FLAC, OGG, PCM };

// A new V value needs a case here. Without one the result is null, which AddVideoCodec stores
// unchecked and GetVideoCodecs would then dereference.
std::unique_ptr<TVideoCodec> MakeVideo(V Kind)
{
    switch (Kind) {
    case MPEG4:
        return std::make_unique<TVideoCodec>();
    case H264:
        return std::make_unique<TH264MobileCodec>();
    case H264HQ:
        return std::make_unique<TH264HighCodec>();
    case H263:
        return std::make_unique<TH263NormalCodec>();
    case H263P:
        return std::make_unique<TH263PlusCodec>();
    case XVID:
        return std::make_unique<TXVIDCodec>();
    case XVIDH263:
        return std::make_unique<TXVIDH263Codec>();
    case DIVX:
        return std::make_unique<TDIVXCodec>();
    case MSMPEG4:
        return std::make_unique<TMSMPEG4Codec>();
    case MJPEG:
        return std::make_unique<TMJPEGCodec>();
    case FLV:
        return std::make_unique<TFLVCodec>();
    case WMV7:
        return std::make_unique<TWMV7Codec>();
    case WMV8:
        return std::make_unique<TWMV8Codec>();
    case M2PAL:
        return std::make_unique<TMPEG2PALCodec>(false);
    case M2NTSC:
        return std::make_unique<TMPEG2NTSCCodec>(false);
    case M2DVDPAL:
        return std::make_unique<TMPEG2PALCodec>(true);
    case M2DVDNTSC:
        return std::make_unique<TMPEG2NTSCCodec>(true);
    case M1PAL:
        return std::make_unique<TMPEG1PALCodec>();
    case M1NTSC:
        return std::make_unique<TMPEG1NTSCCodec>();
    }
    return nullptr;
}

std::unique_ptr<TAudioCodec> MakeAudio(A Kind)
{
    switch (Kind) {
    case AAC:
        return std::make_unique<TAudioCodec>();
    case MP2:
        return std::make_unique<TMP2Codec>();
    case MP3:
        return std::make_unique<TMP3Codec>();
    case WMA7:
        return std::make_unique<TWMA7Codec>();
    case WMA8:
        return std::make_unique<TWMA8Codec>();
    case AMR:
        return std::make_unique<TAMRCodec>();
    case AC3:
        return std::make_unique<TAC3Codec>();
    case FLAC:
        return std::make_unique<TFLACCodec>();
    case OGG:
        return std::make_unique<TOGGCodec>();
    case PCM:
        return std::make_unique<TPCMCodec>();
    }
    return nullptr;
}

// ChosenVideo and ChosenAudio are positions in this row's lists, not enum values, so inserting a
// codec before the chosen one means raising the number. -1 goes with an empty list.
struct Container {
    const char* Ext;
    std::vector<V> Video;
    int ChosenVideo;
    std::vector<A> Audio;
    int ChosenAudio;
};

// Row order is the format index of TFormatManager, and the first row is active initially. Order
// within a row decides which codec a loaded record finds first. For the chosen positions, 3 in the
// mkv row selects H264HQ and 2 in the ts row selects H264.
const std::vector<Container>& ContainerTable()
{
    static const std::vector<Container> table = {
        {"mp4", {MPEG4, H264, H264HQ, H263}, 1, {AAC, MP3}, 0},
        {"m4v", {MPEG4, H264, H264HQ}, 1, {AAC, MP3}, 0},
        {"avi",
         {XVID, DIVX, H264, H264HQ, WMV8, WMV7, XVIDH263, MPEG4, MSMPEG4, MJPEG, H263, H263P},
         0,
         {MP3, AC3, WMA7, WMA8, PCM},
         0},
        {"mkv", {MPEG4, XVID, H264, H264HQ}, 3, {AAC, AC3, MP3}, 0},
        {"flv", {FLV, H264}, 0, {MP3}, 0},
        {"f4v", {H264}, 0, {MP3}, 0},
        {"swf", {FLV}, 0, {MP3}, 0},
        {"mpg", {M2PAL, M2NTSC, M2DVDPAL, M2DVDNTSC, M1PAL, M1NTSC}, 0, {MP2, AC3, PCM}, 0},
        {"vob", {M2DVDPAL, M2DVDNTSC}, 0, {MP2, AC3}, 0},
        {"asf", {MSMPEG4, WMV7, WMV8}, 0, {WMA7, WMA8}, 1},
        {"wmv", {WMV7, WMV8}, 1, {WMA7, WMA8}, 1},
        {"3gp", {H263, MPEG4, H264}, 0, {AMR, AAC}, 0},
        {"3g2", {H264, H263}, 0, {AMR, AAC}, 0},
        {"mov", {MPEG4, H264, H264HQ, MJPEG, XVIDH263}, 1, {AAC}, 0},
        {"ts", {M2PAL, M2NTSC, H264, H264HQ}, 2, {AC3}, 0},
        {"aac", {}, -1, {AAC}, 0},
        {"m4a", {}, -1, {AAC}, 0},
        {"ac3", {}, -1, {AC3}, 0},
        {"flac", {}, -1, {FLAC}, 0},
        {"mp3", {}, -1, {MP3}, 0},
        {"ogg", {}, -1, {OGG}, 0},
        {"wav", {}, -1, {PCM}, 0},
        {"wma", {}, -1, {WMA7, WMA8}, 1},
    };
    return table;
}

} // namespace

TFormatManager::TFormatManager()
{
    for (const Container& c : ContainerTable()) {
        auto f = std::make_unique<TMediaFormat>();
        f->SetExt(QString::fromLatin1(c.Ext));
        // Every container gets codec objects of its own, so a setting changed in one does not
        // appear in another until it is copied.
        for (V v : c.Video)
            f->AddVideoCodec(MakeVideo(v));
        for (A a : c.Audio)
            f->AddAudioCodec(MakeAudio(a));
        // Must follow the adding of codecs, because the index is checked against their count. An
        // audio-only row passes -1, which is already the current value, so nothing happens.
        f->SetIndexVideoCodec(c.ChosenVideo);
        f->SetIndexAudioCodec(c.ChosenAudio);
        FFormats.push_back(std::move(f));
    }
}

void TFormatManager::SetIndexFormat(int Value)
{
    if (Value == FIndex || Value < 0 || Value >= Count())
        return;
    TMediaFormat* now = FFormats[size_t(FIndex)].get();
    TMediaFormat* next = FFormats[size_t(Value)].get();
    // Hands the current settings to the codec selected in the new container, under that codec's
    // limits: going from H.264 at 320x240 and 30 to H.263 in 3gp stores 176x144 and 15. If either
    // side has no video codec, nothing is copied.
    if (next->IndexVideoCodec() >= 0 && now->IndexVideoCodec() >= 0)
        next->VideoCodecAt(next->IndexVideoCodec())->CopyFrom(*now->VideoCodecAt(now->IndexVideoCodec()));
    if (next->IndexAudioCodec() >= 0 && now->IndexAudioCodec() >= 0)
        next->AudioCodecAt(next->IndexAudioCodec())->CopyFrom(*now->AudioCodecAt(now->IndexAudioCodec()));
    FIndex = Value;
}

// Loads the record into the codecs of every container, so a later switch starts from the same
// values. FileExt is compared exactly; if no container matches, the active one stays, though the
// codecs are still loaded.
void TFormatManager::LoadParams(const TOutputOptions& OO)
{
    for (int i = 0; i < Count(); ++i) {
        TMediaFormat* f = FFormats[size_t(i)].get();
        if (f->Ext() == OO.FileExt) {
            f->LoadParams(OO);
            // This may copy the previous container's settings into the new selection. The loops
            // below then load that codec from OO again, so the record wins; calling this after
            // them could let old settings through.
            SetIndexFormat(i);
        }
        for (int k = 0; k < f->CountVideoCodecs(); ++k)
            f->VideoCodecAt(k)->LoadParams(OO);
        for (int k = 0; k < f->CountAudioCodecs(); ++k)
            f->AudioCodecAt(k)->LoadParams(OO);
    }
}

QString TFormatManager::GetVideoCodecName(const TOutputOptions& OO) const
{
    QString result = QStringLiteral("unkown");
    for (const auto& f : FFormats)
        for (int k = 0; k < f->CountVideoCodecs(); ++k)
            if (f->VideoCodecAt(k)->IsThisCodec(OO)) {
                // Uses the table name rather than GetUserName, so variants are not told apart: an
                // HQ record gives "H.264", not "H.264 HQ".
                result = VideoDisplayName(f->VideoCodecAt(k)->Name);
                // Leaves the codec loop only, so a match in a later container replaces this
                // result.
                break;
            }
    return result;
}

QString TFormatManager::GetAudioCodecName(const TOutputOptions& OO) const
{
    QString result = QStringLiteral("unkown");
    for (const auto& f : FFormats)
        for (int k = 0; k < f->CountAudioCodecs(); ++k)
            if (f->AudioCodecAt(k)->IsThisCodec(OO)) {
                result = AudioDisplayName(f->AudioCodecAt(k)->Name);
                break;
            }
    return result;
}

TMediaFormat* TFormatManager::FormatAt(int Index) const
{
    return Index >= 0 && Index < Count() ? FFormats[size_t(Index)].get() : nullptr;
}

TFormatManager& FormatManager()
{
    // Construction of a local static is thread-safe since C++11; later changes to the shared
    // object are not synchronised.
    static TFormatManager manager;
    return manager;
}

} // namespace qx_Codecs
