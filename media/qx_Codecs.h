/*
 * Declares two codec hierarchies whose bases hold the settings, with virtual functions deciding
 * how each encoder limits, saves and recognises them. Values go in through the setters, also
 * during LoadParams and CopyFrom, because the limits live there. SaveParams and IsThisCodec form a
 * pair: what a class writes, its own test has to accept when the record is loaded again.
 * TMediaFormat and TFormatManager own their parts through unique_ptr and hand out raw pointers
 * that must not outlive them.
 */
#pragma once

// The program's vocabulary of FFmpeg encoders and output containers: one
// codec object per encoder as the program offers it (names, the values the
// quality editor offers, the limits of each setting, and how it is written
// into and recognised in TOutputOptions), containers that own one instance of
// every codec they accept, and the manager of the 23 containers.
//
// Stored names stay as presets and jobs have always carried them ("libfaac",
// "divx", "xvid", "mobile.ffpreset"); the Encoder program maps them onto
// today's FFmpeg. Frame rates are printed with "." whatever the locale, and
// FileExt is the bare extension everywhere.

#include "av/FFTypes.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace qx_Codecs {

// The shortest decimal text of a frame rate, with ".".
QString FrameRateText(double Rate);

// --- global name tables
// Display name of an FFmpeg video encoder name (case ignored); the name itself when unknown.
QString VideoDisplayName(const QString& Name);
// Quality coefficient of a video encoder name (case ignored); 1.0 when unknown.
float VideoQualityCoefficient(const QString& Name);
QString AudioDisplayName(const QString& Name);
// Whether the tables know the name (case ignored).
bool IsKnownVideoName(const QString& Name);
bool IsKnownAudioName(const QString& Name);

// Base of the video codecs and itself the plain MPEG4 one. Derived classes override only the steps
// in which their encoder differs.
class TVideoCodec {
public:
    TVideoCodec();
    virtual ~TVideoCodec() = default;

    // Written to and compared with TOutputOptions::VideoCodec, and also the key into the display
    // names. Derived constructors replace it.
    QString Name = QStringLiteral("mpeg4");

    const QString& FrameSize() const { return FFrameSize; }
    const QString& FrameRate() const { return FFrameRate; }
    int Bitrate() const { return FBitrate; }
    bool IsSmoothFrameRate() const { return FIsSmoothFrameRate; }

    virtual void SetFrameSize(const QString& Value);
    virtual void SetFrameRate(const QString& Value);
    virtual void SetBitrate(int Value);
    virtual void SetIsSmoothFrameRate(bool Value);
    // An override hides the QString overload below, so each overriding class repeats a using
    // declaration to keep it callable.
    virtual bool IsThisCodec(const TOutputOptions& OO) const;
    virtual void LoadParams(const TOutputOptions& OO);
    virtual void SaveParams(TOutputOptions& OO) const;
    // The three list getters replace the contents of Strings and return whether the setting offers
    // a choice.
    virtual bool GetFrameSizeValues(QStringList& Strings) const;
    virtual bool GetFrameRateValues(QStringList& Strings) const;
    virtual bool GetBitrateValues(QStringList& Strings) const;
    virtual QString GetUserName() const;
    // SetIsSmoothFrameRate does not consult this, so the caller has to ask before turning the mode
    // on.
    virtual bool SupportSmooth() const { return true; }
    virtual void CopyFrom(const TVideoCodec& Codec);

    // The codec's virtual test on a record holding only VideoCodec := Codec.
    bool IsThisCodec(const QString& Codec) const;

protected:
    QString FFrameSize;
    QString FFrameRate;
    // In full units, not thousands; the constructor replaces the 0.
    int FBitrate = 0;
    // Belongs to this object alone: neither loading a record nor switching codecs changes it.
    bool FIsSmoothFrameRate = false;
};

class TH264MobileCodec : public TVideoCodec {
public:
    TH264MobileCodec() { Name = QStringLiteral("libx264"); }
    bool IsThisCodec(const TOutputOptions& OO) const override;
    using TVideoCodec::IsThisCodec;
    void SaveParams(TOutputOptions& OO) const override;
    QString GetUserName() const override { return QStringLiteral("H.264"); }
};

// Shares the encoder name with TH264MobileCodec; the preset alone separates the two.
class TH264HighCodec : public TVideoCodec {
public:
    TH264HighCodec() { Name = QStringLiteral("libx264"); }
    bool IsThisCodec(const TOutputOptions& OO) const override;
    using TVideoCodec::IsThisCodec;
    void SaveParams(TOutputOptions& OO) const override;
    QString GetUserName() const override { return QStringLiteral("H.264 HQ"); }
};

class TMPEG1PALCodec : public TVideoCodec {
public:
    TMPEG1PALCodec() { Name = QStringLiteral("mpeg1video"); }
    bool IsThisCodec(const TOutputOptions& OO) const override;
    using TVideoCodec::IsThisCodec;
    void SaveParams(TOutputOptions& OO) const override;
    QString GetUserName() const override { return QStringLiteral("MPEG1 PAL"); }
    bool SupportSmooth() const override { return false; }
};

class TMPEG1NTSCCodec : public TVideoCodec {
public:
    TMPEG1NTSCCodec() { Name = QStringLiteral("mpeg1video"); }
    bool IsThisCodec(const TOutputOptions& OO) const override;
    using TVideoCodec::IsThisCodec;
    void SaveParams(TOutputOptions& OO) const override;
    QString GetUserName() const override { return QStringLiteral("MPEG1 NTSC"); }
    bool SupportSmooth() const override { return false; }
};

// Serves two list entries, plain and DVD, told apart by IsDVD.
class TMPEG2PALCodec : public TVideoCodec {
public:
    explicit TMPEG2PALCodec(bool AIsDVD) : IsDVD(AIsDVD) { Name = QStringLiteral("mpeg2video"); }
    // Drives the test, the saved target and the user name together, so changing it turns the
    // object into the other entry.
    bool IsDVD;
    bool IsThisCodec(const TOutputOptions& OO) const override;
    using TVideoCodec::IsThisCodec;
    void SaveParams(TOutputOptions& OO) const override;
    QString GetUserName() const override;
    bool SupportSmooth() const override { return false; }
};

class TMPEG2NTSCCodec : public TVideoCodec {
public:
    explicit TMPEG2NTSCCodec(bool AIsDVD) : IsDVD(AIsDVD) { Name = QStringLiteral("mpeg2video"); }
    bool IsDVD;
    bool IsThisCodec(const TOutputOptions& OO) const override;
    using TVideoCodec::IsThisCodec;
    void SaveParams(TOutputOptions& OO) const override;
    QString GetUserName() const override;
    bool SupportSmooth() const override { return false; }
};

class TDIVXCodec : public TVideoCodec {
public:
    TDIVXCodec() { Name = QStringLiteral("divx"); }
    bool IsThisCodec(const TOutputOptions& OO) const override;
    using TVideoCodec::IsThisCodec;
    void SaveParams(TOutputOptions& OO) const override;
};

// Not the same as TXVIDH263Codec: this one is stored as "libxvid" and recognised by name alone,
// without regard to the tag.
class TXVIDCodec : public TVideoCodec {
public:
    TXVIDCodec() { Name = QStringLiteral("libxvid"); }
};

class TXVIDH263Codec : public TVideoCodec {
public:
    TXVIDH263Codec() { Name = QStringLiteral("xvid"); }
    bool IsThisCodec(const TOutputOptions& OO) const override;
    using TVideoCodec::IsThisCodec;
    void SaveParams(TOutputOptions& OO) const override;
};

// This class and the four after it differ from the base only in Name, so the base limits, lists
// and test apply.
class TWMV7Codec : public TVideoCodec {
public:
    TWMV7Codec() { Name = QStringLiteral("wmv1"); }
};
class TWMV8Codec : public TVideoCodec {
public:
    TWMV8Codec() { Name = QStringLiteral("wmv2"); }
};
class TFLVCodec : public TVideoCodec {
public:
    TFLVCodec() { Name = QStringLiteral("flv"); }
};
class TMJPEGCodec : public TVideoCodec {
public:
    TMJPEGCodec() { Name = QStringLiteral("mjpeg"); }
};
class TMSMPEG4Codec : public TVideoCodec {
public:
    TMSMPEG4Codec() { Name = QStringLiteral("msmpeg4"); }
};

// H.263 takes a few sizes and rates only: settings snap to them.
class TH263NormalCodec : public TVideoCodec {
public:
    TH263NormalCodec() { Name = QStringLiteral("h263"); }
    // Overridden because loading and copying call the setters virtually; this way neither can
    // store a size outside the list.
    void SetFrameSize(const QString& Value) override;
    void SetFrameRate(const QString& Value) override;
    bool IsThisCodec(const TOutputOptions& OO) const override;
    using TVideoCodec::IsThisCodec;
    void SaveParams(TOutputOptions& OO) const override;
    bool GetFrameSizeValues(QStringList& Strings) const override;
    bool GetFrameRateValues(QStringList& Strings) const override;
    QString GetUserName() const override { return QStringLiteral("H.263"); }
    bool SupportSmooth() const override { return false; }
    // Static, so that SaveParams can apply it to the record as well. Its results must stay among
    // the GetFrameSizeValues entries, and those of SnapRate among the GetFrameRateValues ones, so
    // change each pair together.
    static QString SnapSize(const QString& Value);
    static QString SnapRate(const QString& Value);
};

// Adds the size 352x288 and the rate 23.97 to those of TH263NormalCodec. It is a sibling, not a
// subclass, so a change to a common snapping rule has to be made in both.
class TH263PlusCodec : public TVideoCodec {
public:
    TH263PlusCodec() { Name = QStringLiteral("h263p"); }
    void SetFrameSize(const QString& Value) override;
    void SetFrameRate(const QString& Value) override;
    bool IsThisCodec(const TOutputOptions& OO) const override;
    using TVideoCodec::IsThisCodec;
    void SaveParams(TOutputOptions& OO) const override;
    bool GetFrameSizeValues(QStringList& Strings) const override;
    bool GetFrameRateValues(QStringList& Strings) const override;
    QString GetUserName() const override { return QStringLiteral("H.263+"); }
    bool SupportSmooth() const override { return false; }
    static QString SnapSize(const QString& Value);
    static QString SnapRate(const QString& Value);
};

// Base of the audio codecs and itself the AAC one. Derived classes change the name, the bitrate
// ceiling, the offered lists or what is saved.
class TAudioCodec {
public:
    TAudioCodec();
    virtual ~TAudioCodec() = default;

    QString Name = QStringLiteral("libfaac");

    // A position, not a channel count: 0 is mono, 1 stereo and 2 six channels.
    int ChannelsIndex() const { return FChannelsIndex; }
    int SampleRate() const { return FSampleRate; }
    int Bitrate() const { return FBitrate; }
    // Not virtual, like SetSampleRate, so these limits are the same for every audio codec. A codec
    // with fixed values applies them in SaveParams.
    void SetChannelsIndex(int Value);
    void SetSampleRate(int Value);

    virtual void SetBitrate(int Value);
    virtual bool IsThisCodec(const TOutputOptions& OO) const;
    virtual void LoadParams(const TOutputOptions& OO);
    virtual void SaveParams(TOutputOptions& OO) const;
    // The getters replace Strings; false with an empty list means the setting is not open to
    // choice.
    virtual bool GetChannelsValues(QStringList& Strings) const;
    virtual bool GetSampleValues(QStringList& Strings) const;
    virtual bool GetBitrateValues(QStringList& Strings) const;

    QString GetUserName() const;
    void CopyFrom(const TAudioCodec& Codec);

protected:
    // Lets an override change the ceiling alone and keep the common floor of 32000.
    void SetBitrateWithin(int Value, int Max);
    int FChannelsIndex = 1;
    int FSampleRate = 44100;
    int FBitrate = 128000;
};

// Only the name differs here and in TMP3Codec; the base limits and lists apply.
class TMP2Codec : public TAudioCodec {
public:
    TMP2Codec() { Name = QStringLiteral("mp2"); }
};
class TMP3Codec : public TAudioCodec {
public:
    TMP3Codec() { Name = QStringLiteral("libmp3lame"); }
};
class TWMA7Codec : public TAudioCodec {
public:
    TWMA7Codec() { Name = QStringLiteral("wmav1"); }
    // The ceiling and the last entry of GetBitrateValues, "512", go together: an offered value
    // above the ceiling would be cut down when set.
    void SetBitrate(int Value) override { SetBitrateWithin(Value, 512000); }
    bool GetBitrateValues(QStringList& Strings) const override;
};
// Inherits the WMA7 ceiling and list. Its constructor body runs after that of TWMA7Codec, so the
// name ends as "wmav2".
class TWMA8Codec : public TWMA7Codec {
public:
    TWMA8Codec() { Name = QStringLiteral("wmav2"); }
};
// Channels, sample rate and bitrate are all fixed on saving, so all three list getters return
// false.
class TAMRCodec : public TAudioCodec {
public:
    TAMRCodec() { Name = QStringLiteral("libopencore_amrnb"); }
    void SaveParams(TOutputOptions& OO) const override;
    bool GetChannelsValues(QStringList& Strings) const override;
    bool GetSampleValues(QStringList& Strings) const override;
    bool GetBitrateValues(QStringList& Strings) const override;
};
class TAC3Codec : public TAudioCodec {
public:
    TAC3Codec() { Name = QStringLiteral("ac3"); }
    // Matches the "448" that GetBitrateValues appends.
    void SetBitrate(int Value) override { SetBitrateWithin(Value, 448000); }
    bool GetChannelsValues(QStringList& Strings) const override;
    bool GetBitrateValues(QStringList& Strings) const override;
};
// Channels and sample rate stay open to choice; only the bitrate is fixed.
class TFLACCodec : public TAudioCodec {
public:
    TFLACCodec() { Name = QStringLiteral("flac"); }
    void SaveParams(TOutputOptions& OO) const override;
    bool GetBitrateValues(QStringList& Strings) const override;
};
class TOGGCodec : public TAudioCodec {
public:
    TOGGCodec() { Name = QStringLiteral("libvorbis"); }
    // Matches the "500" that GetBitrateValues appends.
    void SetBitrate(int Value) override { SetBitrateWithin(Value, 500000); }
    bool GetBitrateValues(QStringList& Strings) const override;
};
// The bitrate follows from sample rate and channel count, so it is computed on saving and not
// offered.
class TPCMCodec : public TAudioCodec {
public:
    TPCMCodec() { Name = QStringLiteral("pcm_s16le"); }
    void SaveParams(TOutputOptions& OO) const override;
    bool GetBitrateValues(QStringList& Strings) const override;
};

// One container.
class TMediaFormat {
public:
    TMediaFormat() = default;
    // The codecs are held by unique_ptr, so a copy would need to clone each one; copying is ruled
    // out instead.
    TMediaFormat(const TMediaFormat&) = delete;
    TMediaFormat& operator=(const TMediaFormat&) = delete;

    // -1 when the container has no video codecs or the last loaded record matched none;
    // VideoCodecAt then returns null.
    int IndexVideoCodec() const { return FIndexVideo; }
    int IndexAudioCodec() const { return FIndexAudio; }
    void SetIndexVideoCodec(int Value);
    void SetIndexAudioCodec(int Value);
    const QString& Ext() const { return FExt; }
    void SetExt(const QString& Value) { FExt = Value; }
    int CountVideoCodecs() const { return int(FVideoCodecs.size()); }
    int CountAudioCodecs() const { return int(FAudioCodecs.size()); }

    // Also true for video containers, since it only says that audio codecs exist. An audio-only
    // container is one where IsVideoFormat is false as well.
    bool IsAudioFormat() const { return !FAudioCodecs.empty(); }
    bool IsVideoFormat() const { return !FVideoCodecs.empty(); }
    bool GetVideoCodecs(QStringList& Strings) const;
    bool GetAudioCodecs(QStringList& Strings) const;
    // Selects codecs by their tests and fills only the selected ones; TFormatManager::LoadParams
    // fills the others.
    void LoadParams(const TOutputOptions& OO);
    // Writes the bare extension into OO.FileExt, then the chosen codecs' settings.
    void SaveParams(TOutputOptions& OO) const;
    // Null for an index out of range. The format keeps ownership, and the codec can be changed
    // through the pointer although the method is const.
    TVideoCodec* VideoCodecAt(int Index) const;
    TAudioCodec* AudioCodecAt(int Index) const;

    // Takes ownership and appends, so the new codec's index is the count before the call. It does
    // not select the codec.
    void AddVideoCodec(std::unique_ptr<TVideoCodec> Codec) { FVideoCodecs.push_back(std::move(Codec)); }
    void AddAudioCodec(std::unique_ptr<TAudioCodec> Codec) { FAudioCodecs.push_back(std::move(Codec)); }

private:
    QString FExt = QStringLiteral("mp4");
    int FIndexVideo = -1;
    int FIndexAudio = -1;
    // Positions here are what the indices above refer to, so inserting or reordering entries would
    // silently change the selection.
    std::vector<std::unique_ptr<TVideoCodec>> FVideoCodecs;
    std::vector<std::unique_ptr<TAudioCodec>> FAudioCodecs;
};

// Owns the containers and tracks the active one. The list does not change after construction, so
// pointers from FormatAt stay valid as long as the manager does.
class TFormatManager {
public:
    TFormatManager();
    TFormatManager(const TFormatManager&) = delete;
    TFormatManager& operator=(const TFormatManager&) = delete;

    int Count() const { return int(FFormats.size()); }
    int IndexFormat() const { return FIndex; }
    void SetIndexFormat(int Value);
    void LoadParams(const TOutputOptions& OO);
    // Searches every container, whichever is active; a record that no codec accepts gives a fixed
    // placeholder word.
    QString GetVideoCodecName(const TOutputOptions& OO) const;
    QString GetAudioCodecName(const TOutputOptions& OO) const;
    TMediaFormat* FormatAt(int Index) const;

private:
    // A valid index from construction on, as SetIndexFormat relies on it without a check; 0 is the
    // mp4 row.
    int FIndex = 0;
    std::vector<std::unique_ptr<TMediaFormat>> FFormats;
};

// The program's one format manager, made on first use.
TFormatManager& FormatManager();

} // namespace qx_Codecs
