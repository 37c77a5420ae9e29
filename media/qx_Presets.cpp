/*
 * Keeps the catalogue of conversion presets and its XML storage. A database holds up to six
 * sections, sections own groups, groups hold devices and devices hold presets; list entries either
 * own their item or only point to it, as the recent and search groups do. Loading goes down this
 * tree element by element, and saving goes the same way back. Icons are separate PNG files beside
 * the XML, named by a checksum of the group and device names. So sections must be loaded before
 * the recent list, and references dropped before the sections that own their targets. It also
 * describes opened inputs and their audio streams.
 */
#include "media/qx_Presets.h"

#include "av/FFDecoder.h"
#include "foundation/AnsiCodePage.h"
#include "foundation/AppRegistry.h"
#include "foundation/FloatText.h"
#include "foundation/VLTypes.h"
#include "foundation/ZelImageUtils.h"
#include "media/qx_Codecs.h"
#include "platform/Bitmap32.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

using ProjectContainer::TChildIndex;
using ZelProjectFile::TProjectFile;

namespace qx_Presets {

namespace {

// The folder ends with a slash, so callers append a bare file name. Icons are read from and
// written to the folder of the XML file they belong to.
QString FolderOf(const TProjectFile* File)
{
    return QFileInfo(File->FileName()).absolutePath() + u'/';
}

// A 64-bit stored number as a 32-bit field, as the fields have always taken
// it (the low 32 bits).
int Narrow(qint64 Value)
{
    // Going through unsigned types keeps the bit pattern: 4294967297 becomes 1 and 4294967295
    // becomes -1.
    return int(quint32(quint64(Value)));
}

} // namespace

// The picture of File, or an empty one (and no file name) when it cannot be read.
void LoadIconFile(QString& File, QImage& Image)
{
    Image = QImage();
    // The format is given as PNG, so a picture of another kind fails to load whatever its
    // extension says.
    if (!File.isEmpty() && QFileInfo(File).isFile() && Image.load(File, "PNG"))
        return;
    Image = QImage();
    // A file that exists but does not decode keeps its name, so SaveIconAs can still copy it as it
    // is. Only the name of a missing file is dropped.
    if (!QFileInfo(File).isFile())
        File.clear();
}

// The icon beside a saved file: the picture when there is one, else a copy of
// its file; errors are ignored.
void SaveIconAs(const QString& Target, const QImage& Image, const QString& File)
{
    // A null image has no width or height and falls through to the file copy; a picture one pixel
    // wide or high is also treated as no picture.
    if (Image.width() > 1 && Image.height() > 1) {
        Image.save(Target, "PNG");
    } else if (!File.isEmpty() && QFileInfo(File).isFile() &&
               QFileInfo(File).absoluteFilePath() != QFileInfo(Target).absoluteFilePath()) {
        // QFile::copy refuses to overwrite, so the old target goes first. The path comparison
        // above is what keeps this from deleting the source when both names mean the same file.
        QFile::remove(Target);
        QFile::copy(File, Target);
    }
}

namespace {

QString KbitText(int Bitrate)
{
    // Integer division drops the remainder, so 12200 is shown as 12.
    return QString::number(Bitrate / 1000) + QStringLiteral(" Кбит");
}

} // namespace

// A straight line over the picture area: 75600 pixels give 1.0 and 921600 (1280x720) give 1.8,
// while an area of 0 still gives about 0.93. GetQuality multiplies by it and TPreset::SetFrameSize
// divides by it, so both must keep using the same curve.
double FrameAreaFactor(int Width, int Height)
{
    // Widened before multiplying, so large sides do not overflow int.
    long double a = (long double)(qint64(Width) * qint64(Height));
    return double(1.0L + 0.8L * (a - 75600.0L) / (921600.0L - 75600.0L));
}

// Checksum of the UTF-16 text in little-endian byte order. Icon files are found again only by this
// number, so a change to the encoding or the byte order would orphan the icons already on disk.
quint32 TextCrc32(const QString& Text)
{
    // The byte array is a copy, so swapping bytes below leaves the caller's text alone.
    QByteArray bytes(reinterpret_cast<const char*>(Text.utf16()), Text.size() * 2);
    // Brings big-endian machines to the same byte order, so that a name gives the same icon file
    // everywhere.
    if (QSysInfo::ByteOrder == QSysInfo::BigEndian)
        for (int i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    return quint32(crc32(crc32(0L, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

// Eight hex digits in capitals with a lower-case extension: a checksum of 0x1a2b gives
// "00001A2B.png". Upper-casing also hits the extension, so it is put back afterwards; on a
// case-sensitive file system the exact spelling matters.
static QString CrcName(const QString& Text)
{
    return QStringLiteral("%1.png")
        .arg(TextCrc32(Text), 8, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QStringLiteral(".PNG"), QStringLiteral(".png"));
}

// The name follows from the group's name alone, so a renamed group looks for a different icon
// file.
QString GroupIconName(const QString& GroupName)
{
    return CrcName(GroupName);
}

// Includes the group's name, so devices of the same name in two groups have separate icons, and
// renaming the group changes the icon names of its devices too.
QString DeviceIconName(const QString& GroupName, const QString& FullName)
{
    return CrcName(GroupName + QStringLiteral(" - ") + FullName);
}

// --- TPreset

TPreset::TPreset(TDevicePresets* AParent) : Parent(AParent)
{
    // Starting values of a preset made in the program. LoadFromElement replaces them with a fresh
    // TOutputOptions before reading, so they are not the fallback for tags absent from a file.
    OO.FileExt = QStringLiteral("mp4");
    OO.VideoCodec = QStringLiteral("mpeg4");
    OO.VideoBitrate = 572000;
    OO.FrameSize = QStringLiteral("320x240");
    OO.FrameRate = QStringLiteral("30");
    OO.AudioCodec = QStringLiteral("libmp3lame");
    OO.AudioSampleRate = 44100;
    OO.AudioBitrate = 192000;
    OO.AudioChannels = 2;
}

// Copies the settings only. Parent and IsSetAutoSettings stay those of the target, so a copy keeps
// its own place in the tree and does not take over the mark that automatic values were computed.
void TPreset::CopyFrom(const TPreset* Preset)
{
    if (!Preset)
        return;
    Default = Preset->Default;
    OO = Preset->OO;
    FirstFrameSize = Preset->FirstFrameSize;
    FrameSizeMode = Preset->FrameSizeMode;
    FrameRateMode = Preset->FrameRateMode;
    VideoBitrateMode = Preset->VideoBitrateMode;
}

// Writes the preset as a child element called ChildName. The tag strings are the file format and
// must match those in LoadFromElement; a setting added to one has to be added to the other, or it
// is lost on the next load.
void TPreset::SaveToXML(TProjectFile* XMLFile, TElementDocXML* ElementXML, const QString& ChildName) const
{
    if (!XMLFile)
        return;
    try {
        TElementDocXML* e = XMLFile->AddElementXML(ChildName, ElementXML);
        if (!e)
            return;
        auto S = [&](const char* tag, const QString& v) { XMLFile->WriteString(e, QLatin1String(tag), v); };
        auto I = [&](const char* tag, qint64 v) { XMLFile->WriteInteger(e, QLatin1String(tag), v); };
        auto B = [&](const char* tag, bool v) { XMLFile->WriteBoolean(e, QLatin1String(tag), v); };
        auto D = [&](const char* tag, double v) { XMLFile->WriteDouble(e, QLatin1String(tag), v); };
        B("Default", Default);
        S("FileExt", OO.FileExt);
        S("ForceFormat", OO.ForceFormat);
        I("PacketSize", OO.PacketSize);
        I("MuxRate", OO.MuxRate);
        D("MuxDelay", OO.MuxDelay);
        D("MuxPreload", OO.MuxPreload);
        S("AudioCodec", OO.AudioCodec);
        S("AudioPreset", OO.AudioPreset);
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
        S("VideoPreset", OO.VideoPreset);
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
        S("VideoLanguage", OO.VideoLanguage);
        S("SubtitleCodec", OO.SubtitleCodec);
        S("SubtitlePreset", OO.SubtitlePreset);
        B("DisableSubtitle", OO.DisableSubtitle);
        S("SubtitleLanguage", OO.SubtitleLanguage);
        B("InputSync", OO.InputSync);
        B("CopyTimestamp", OO.CopyTimestamp);
        I("TargetType", OO.TargetType);
        I("NormType", OO.NormType);
        I("NormDefault", OO.NormDefault);
        S("ExtOptions", OO.ExtOptions);
        I("Tag", OO.Tag);
        // The modes are stored as plain numbers, so the order of their enumeration values is part
        // of the file format.
        I("FSM", FrameSizeMode);
        I("FRM", FrameRateMode);
        I("VBM", VideoBitrateMode);
    } catch (...) {
        // What was written stays; a preset never stops the file it is part of.
        LogSwallowed("TPreset.SaveToXML");
    }
}

// With no XMLFile a null element is passed on, which still resets the options and runs the
// repairs.
void TPreset::LoadFromXML(TProjectFile* XMLFile, TElementDocXML* ElementXML, const QString& ChildName)
{
    LoadFromElement(XMLFile, XMLFile ? XMLFile->GetElementXML(ChildName, ElementXML) : nullptr);
}

// Reads one preset in three steps: reset the options, read the tags, then repair combinations of
// codec, size and container. The repairs stand outside the try block, so they also run on a partly
// read preset.
void TPreset::LoadFromElement(TProjectFile* XMLFile, const TElementDocXML* Element)
{
    // Every tag falls back to the value its field holds at that moment, so this reset decides the
    // fallbacks and keeps values of an earlier load from showing through.
    OO = TOutputOptions();
    try {
        if (XMLFile) {
            auto S = [&](const char* tag, QString& v) { v = XMLFile->ReadString(Element, QLatin1String(tag), v); };
            auto I = [&](const char* tag, int& v) { v = Narrow(XMLFile->ReadInteger(Element, QLatin1String(tag), v)); };
            auto B = [&](const char* tag, bool& v) { v = XMLFile->ReadBoolean(Element, QLatin1String(tag), v); };
            auto F = [&](const char* tag, float& v) { v = float(XMLFile->ReadDouble(Element, QLatin1String(tag), v)); };
            // Enumerations outside their range keep their value.
            auto E = [&](const char* tag, int Count, auto& v) {
                // Read at 64 bits and tested before the cast, so a huge stored number cannot wrap
                // into the valid range. With a Count of 4, values 0 to 3 are taken and 4 or -1
                // leaves the field as it was.
                qint64 n = XMLFile->ReadInteger(Element, QLatin1String(tag), qint64(v));
                if (n >= 0 && n < Count)
                    v = std::remove_reference_t<decltype(v)>(n);
            };
            Default = XMLFile->ReadBoolean(Element, QStringLiteral("Default"), false);
            S("FileExt", OO.FileExt);
            S("ForceFormat", OO.ForceFormat);
            I("PacketSize", OO.PacketSize);
            I("MuxRate", OO.MuxRate);
            F("MuxDelay", OO.MuxDelay);
            F("MuxPreload", OO.MuxPreload);
            S("AudioCodec", OO.AudioCodec);
            S("AudioPreset", OO.AudioPreset);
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
            S("VideoPreset", OO.VideoPreset);
            B("DisableVideo", OO.DisableVideo);
            // The rate goes through a number and back to text, so either decimal separator is
            // accepted and the spelling becomes uniform. Text that is no number counts as 24.
            OO.FrameRate = qx_Codecs::FrameRateText(
                StrToFloatAnySep(XMLFile->ReadString(Element, QStringLiteral("FrameRate"), QString()), 24));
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
            S("VideoLanguage", OO.VideoLanguage);
            S("SubtitleCodec", OO.SubtitleCodec);
            S("SubtitlePreset", OO.SubtitlePreset);
            B("DisableSubtitle", OO.DisableSubtitle);
            S("SubtitleLanguage", OO.SubtitleLanguage);
            B("InputSync", OO.InputSync);
            B("CopyTimestamp", OO.CopyTimestamp);
            E("TargetType", 4, OO.TargetType);
            E("NormType", 3, OO.NormType);
            E("NormDefault", 3, OO.NormDefault);
            S("ExtOptions", OO.ExtOptions);
            I("Tag", OO.Tag);
            // The modes are set before reading because the range check keeps the present value:
            // without this, a bad number would leave the mode of an earlier load in place.
            FrameSizeMode = fsmSize;
            FrameRateMode = frmRate;
            VideoBitrateMode = vbmBitrate;
            E("FSM", 2, FrameSizeMode);
            E("FRM", 2, FrameRateMode);
            E("VBM", 2, VideoBitrateMode);
        }
        // Remembers the size as stored in the file. TDevicePresets::SetFrameSize starts from this
        // height each time, since OO.FrameSize gets overwritten with fitted sizes.
        FirstFrameSize = ParseSizeStr(OO.FrameSize);
    } catch (...) {
        // The fields read so far keep their values; the repairs below still run.
        LogSwallowed("TPreset.LoadFromXML");
    }
    OO.FrameRate.replace(u',', u'.');
    // This comes before the h263 repairs, which test for "libfaac"; with the old name still in
    // place, an AAC track in a 3gp file would be replaced by AMR.
    if (OO.AudioCodec == QLatin1String("aac"))
        OO.AudioCodec = QStringLiteral("libfaac");
    // The choice of container below depends on the codec as loaded, so it also runs for a preset
    // that the size test has just turned into h263p.
    if (OO.VideoCodec == QLatin1String("h263")) {
        // Only these three sizes keep plain h263. A preset of 320x240, for example, becomes h263p.
        if (OO.FrameSize != QLatin1String("128x96") && OO.FrameSize != QLatin1String("176x144") &&
            OO.FrameSize != QLatin1String("352x288"))
            OO.VideoCodec = QStringLiteral("h263p");
        // MP3 sound is kept and the container gives way: 3gp becomes avi. The next branch does the
        // opposite for other codecs, keeping 3gp and replacing the sound.
        if (OO.AudioCodec == QLatin1String("libmp3lame") && OO.FileExt == QLatin1String("3gp")) {
            OO.FileExt = QStringLiteral("avi");
        } else if (OO.AudioCodec != QLatin1String("libopencore_amrnb") && OO.AudioCodec != QLatin1String("libfaac") &&
                   OO.FileExt == QLatin1String("3gp")) {
            // The codec is changed together with its channel count, sample rate and bitrate,
            // because AMR narrow-band works with mono sound at 8000 Hz and 12200 is one of its
            // fixed rates.
            OO.AudioCodec = QStringLiteral("libopencore_amrnb");
            OO.AudioChannels = 1;
            OO.AudioSampleRate = 8000;
            OO.AudioBitrate = 12200;
        } else if (OO.AudioCodec != QLatin1String("libmp3lame") && OO.FileExt != QLatin1String("3gp")) {
            OO.FileExt = QStringLiteral("3gp");
        }
    }
}

// Built from the settings at each call, so the name changes with codec, size or bitrate and cannot
// serve as a lasting key. Sound-only presets show the bitrate, others the frame size; flac has no
// fixed bitrate and shows the word for automatic.
QString TPreset::GetName() const
{
    if (OO.DisableVideo) {
        QString kind = OO.AudioCodec == QLatin1String("flac") ? QStringLiteral("Авто") : KbitText(OO.AudioBitrate);
        return qx_Codecs::AudioDisplayName(OO.AudioCodec) + QStringLiteral(" (") + kind + u')';
    }
    return qx_Codecs::VideoDisplayName(OO.VideoCodec) + QStringLiteral(" (") + OO.FrameSize + u')';
}

std::array<QString, 2> TPreset::GetInfoStrings() const
{
    std::array<QString, 2> lines;
    if (!OO.DisableVideo) {
        lines[0] = qx_Codecs::FormatManager().GetVideoCodecName(OO);
        // After TPreset::SetFrameSize has run, the fields hold computed values and are shown as
        // numbers. Before that, the automatic modes have nothing to show and appear as words.
        if (IsSetAutoSettings) {
            lines[1] = OO.FrameSize + QStringLiteral(" (") + KbitText(OO.VideoBitrate) + u')';
        } else {
            lines[1] = FrameSizeMode == fsmOriginalSize ? QStringLiteral("Оригин. размер") : OO.FrameSize;
            lines[1] += VideoBitrateMode == vbmAuto ? QStringLiteral(" (Авто)")
                                                    : QStringLiteral(" (") + KbitText(OO.VideoBitrate) + u')';
        }
    }
    if (!OO.DisableAudio) {
        QString audio = qx_Codecs::FormatManager().GetAudioCodecName(OO);
        // The audio codec follows the video codec after a comma, or stands alone when the preset
        // has no video.
        lines[0] = lines[0].isEmpty() ? audio : lines[0] + QStringLiteral(", ") + audio;
        QString khz = QString::number(OO.AudioSampleRate / 1000.0 - 0.05, 'f', 1);
        // QString::number writes a point whatever the locale, so the user's separator is put in
        // afterwards.
        khz.replace(u'.', FloatText::DecimalSeparator());
        lines[1] =
            khz + QStringLiteral(" KHz, ") +
            (OO.AudioCodec == QLatin1String("flac") ? QStringLiteral("Авто")
                                                    : QString::number(OO.AudioBitrate / 1000) + QStringLiteral("Кбит"));
    }
    return lines;
}

// Rates the preset from 1 (lowest) to 5. Lossless sound is judged by its sample rate, other sound
// by its bitrate, and video by the bits spent per pixel and frame, weighted by codec and picture
// area.
int TPreset::GetQuality() const
{
    if (OO.DisableVideo) {
        if (OO.AudioCodec == QLatin1String("pcm_s16le") || OO.AudioCodec == QLatin1String("flac")) {
            // Widened before abs, because the smallest int has no positive counterpart in 32 bits.
            // A rate of 44100 lies above 40000 and rates 5.
            qint64 rate = std::abs(qint64(OO.AudioSampleRate));
            return rate <= 8000 ? 1 : rate <= 22050 ? 2 : rate <= 32000 ? 3 : rate <= 40000 ? 4 : 5;
        }
        // In thousands of bits: 127 gives 3, while 128 up to and including 192 give 4.
        qint64 k = std::abs(qint64(OO.AudioBitrate / 1000));
        return k < 56 ? 1 : k < 96 ? 2 : k < 128 ? 3 : k <= 192 ? 4 : 5;
    }
    QString rateText = OO.FrameRate;
    // Rate text that cannot be read counts as one picture per second, which makes the preset look
    // better than a real rate would; zero and negative rates are caught below.
    float r = float(StrToFloatAnySep(rateText, 1.0));
    double c = qx_Codecs::VideoQualityCoefficient(OO.VideoCodec);
    TPoint size = ParseSizeStr(OO.FrameSize);
    double a = double(qint64(size.X) * size.Y);
    // A size or rate of nothing rates as the lowest, rather than dividing by zero.
    if (a <= 0 || !(r > 0) || !std::isfinite(r))
        return 1;
    // For 320x240 at 30 pictures, a bitrate of 572000 and a codec coefficient of 1: 572000 / 76800
    // / 30 is about 0.248, the area factor changes it little, and less 0.1111 it is about 0.137,
    // which rates 3.
    double q = OO.VideoBitrate / a / r * c * FrameAreaFactor(size.X, size.Y) - 0.1111;
    if (q >= 0.256)
        return 5;
    if (q >= 0.192)
        return 4;
    if (q >= 0.095)
        return 3;
    if (q >= 0.03)
        return 2;
    return 1;
}

// Fills in the settings left automatic from the source's Size and FrameRate. Each of the three
// modes is handled by itself, so a preset can keep its frame size and still have its bitrate
// computed.
void TPreset::SetFrameSize(TPoint Size, float FrameRate)
{
    if (FrameSizeMode == fsmOriginalSize)
        OO.FrameSize = SizeToStr(Size);
    // Two decimals, so 23.976 is stored as "23.98".
    if (FrameRateMode == frmOriginalRate)
        OO.FrameRate = QString::number(double(FrameRate), 'f', 2);
    if (VideoBitrateMode == vbmAuto) {
        double c = qx_Codecs::VideoQualityCoefficient(OO.VideoCodec.toLower());
        double factor = FrameAreaFactor(Size.X, Size.Y);
        // No picture or no rate gives no bitrate to compute: the preset's stays.
        if (Size.X > 0 && Size.Y > 0 && FrameRate > 0 && factor > 0) {
            // This is the formula of GetQuality turned round: a bitrate computed here comes back
            // there as 0.3611 - 0.1111 = 0.25, which rates 4. For 1280x720 at 25 pictures and a
            // coefficient of 1 it gives 921600 * 0.3611 * 25 / 1.8 = 4622080.
            double b = std::nearbyint(Size.X * 0.3611 * Size.Y * double(FrameRate) / c / factor);
            // Compared as a double, since converting a value too large for int is undefined. The
            // result is cut to whole thousands: 4622080 becomes 4622000.
            if (b < double(std::numeric_limits<int>::max()))
                OO.VideoBitrate = int(qint64(b) / 1000 * 1000);
        }
    }
    // Set even when no mode was automatic; from then on GetInfoStrings shows the stored numbers.
    IsSetAutoSettings = true;
}

} // namespace qx_Presets

using namespace qx_Presets;

// --- TDevicePresets

TDevicePresets::TDevicePresets(TGroupDevices* AParent) : Parent(AParent) {}

TDevicePresets::~TDevicePresets() = default;

// IconFile must be set first. LoadIconFile clears the name when the file is missing, so an empty
// IconFile afterwards means there is no icon on disk.
void TDevicePresets::LoadIcon()
{
    LoadIconFile(IconFile, IconImage);
}

// False without an icon, and Dst is then left untouched so the caller can draw something else.
// Otherwise the picture is scaled to a square of 41 or 60 pixels.
bool TDevicePresets::SetIconTo(TBitmap32& Dst, bool SmallSize) const
{
    if (IconImage.isNull())
        return false;
    PngToBitmap32(IconImage, &Dst);
    int side = SmallSize ? 41 : 60;
    return ResizeBitmap32(&Dst, side, side, true);
}

// Adds a reference only: the entry has no owner, so the preset must outlive it here.
int TDevicePresets::AddPreset(TPreset* Preset)
{
    if (!Preset)
        return -1;
    FPresets.push_back({Preset, nullptr});
    return CountPresets() - 1;
}

// Takes ownership, so the preset is destroyed with its entry unless DelPreset hands it back.
int TDevicePresets::AddPreset(std::unique_ptr<TPreset> Preset)
{
    if (!Preset)
        return -1;
    // The pointer is taken before the move, which leaves Preset empty.
    TPreset* p = Preset.get();
    FPresets.push_back({p, std::move(Preset)});
    return CountPresets() - 1;
}

TPreset* TDevicePresets::GetPreset(int Index) const
{
    return Index >= 0 && Index < CountPresets() ? FPresets[size_t(Index)].Ptr : nullptr;
}

// Hands an owned preset back to the caller, who may keep it or let it be destroyed. Null comes
// back for a bad index, but also after removing an entry that was only a reference.
std::unique_ptr<TPreset> TDevicePresets::DelPreset(int Index)
{
    if (Index < 0 || Index >= CountPresets())
        return nullptr;
    std::unique_ptr<TPreset> owned = std::move(FPresets[size_t(Index)].Own);
    FPresets.erase(FPresets.begin() + Index);
    return owned;
}

// A bad OldIndex is ignored, while NewIndex is brought into range. NewIndex is the final position:
// with three presets, moving 0 to 2 erases the first, leaves two, and inserts at the end.
void TDevicePresets::MovePreset(int OldIndex, int NewIndex)
{
    if (OldIndex < 0 || OldIndex >= CountPresets())
        return;
    NewIndex = std::clamp(NewIndex, 0, CountPresets() - 1);
    // The whole entry is moved out, owner included; erasing it while it still owned the preset
    // would destroy the preset.
    TListEntry<TPreset> e = std::move(FPresets[size_t(OldIndex)]);
    FPresets.erase(FPresets.begin() + OldIndex);
    FPresets.insert(FPresets.begin() + NewIndex, std::move(e));
}

// Destroys the owned presets and merely forgets the referenced ones, so pointers got from
// GetPreset may be dead afterwards.
void TDevicePresets::ClearPresets()
{
    FPresets.clear();
}

// The first preset marked as default; without a mark the first in the list, and -1 only when the
// list is empty.
int TDevicePresets::GetDefaultPreset() const
{
    for (int i = 0; i < CountPresets(); ++i)
        if (FPresets[size_t(i)].Ptr->Default)
            return i;
    return FPresets.empty() ? -1 : 0;
}

// Clears every mark before setting one, so at most one preset is the default. A bad index returns
// before that and keeps the present choice.
void TDevicePresets::SetDefaultPreset(int Index)
{
    if (Index < 0 || Index >= CountPresets())
        return;
    for (auto& e : FPresets)
        e.Ptr->Default = false;
    FPresets[size_t(Index)].Ptr->Default = true;
}

// Appends without clearing, unlike the list methods below that go through DistinctValues. The
// names come in preset order and may repeat.
void TDevicePresets::GetPresetNames(QStringList* Strings) const
{
    if (!Strings)
        return;
    for (const auto& e : FPresets)
        *Strings << e.Ptr->GetName();
}

// Collects one field from each preset, in order. Values that differ only in case count as the
// same, and the first spelling is the one kept.
static void DistinctValues(const std::vector<TListEntry<TPreset>>& Presets, QStringList& Strings,
                           QString (*Value)(const TPreset&))
{
    Strings.clear();
    for (const auto& e : Presets) {
        QString v = Value(*e.Ptr);
        if (!Strings.contains(v, Qt::CaseInsensitive))
            Strings << v;
    }
}

void TDevicePresets::GetVideoCodecList(QStringList& Strings) const
{
    DistinctValues(FPresets, Strings, [](const TPreset& p) { return p.OO.VideoCodec; });
}

void TDevicePresets::GetAudioCodecList(QStringList& Strings) const
{
    DistinctValues(FPresets, Strings, [](const TPreset& p) { return p.OO.AudioCodec; });
}

void TDevicePresets::GetVideoSizeList(QStringList& Strings) const
{
    DistinctValues(FPresets, Strings, [](const TPreset& p) { return p.OO.FrameSize; });
}

// Writes the device and its presets below ElementXML and its icon into the folder of the XML file.
// GroupIndex is only checked for being valid. Exceptions are left to the callers, which log them.
void TDevicePresets::SaveToXML(TProjectFile* XMLFile, TElementDocXML* ElementXML, int GroupIndex, int DeviceIndex)
{
    if (!XMLFile || !ElementXML || GroupIndex < 0 || DeviceIndex < 0)
        return;
    TElementDocXML* e = XMLFile->AddElementXML(QStringLiteral("Device%1").arg(DeviceIndex), ElementXML);
    if (!e)
        return;
    // A device without a group has no icon name (the name needs the group's):
    // it is saved without icon.
    if (Parent) {
        SaveIconAs(FolderOf(XMLFile) + DeviceIconName(Parent->Name, FullName), IconImage, IconFile);
    }
    XMLFile->WriteString(e, QStringLiteral("FullName"), FullName);
    XMLFile->WriteString(e, QStringLiteral("ShortName"), ShortName);
    // Presets are numbered by their place in the list, so gaps cannot occur in what is written.
    for (int i = 0; i < CountPresets(); ++i)
        FPresets[size_t(i)].Ptr->SaveToXML(XMLFile, e, QStringLiteral("Preset%1").arg(i));
    // Stored because the maximum may be larger than any preset present: UpdateMaxFrameSize starts
    // from it when the file is read again.
    XMLFile->WriteString(e, QStringLiteral("MFS"), FMaxFrameSize);
}

void TDevicePresets::LoadFromXML(TProjectFile* XMLFile, TElementDocXML* ElementXML, int GroupIndex, int DeviceIndex)
{
    if (!XMLFile || !ElementXML || GroupIndex < 0 || DeviceIndex < 0)
        return;
    LoadFromElement(XMLFile, XMLFile->GetElementXML(QStringLiteral("Device%1").arg(DeviceIndex), ElementXML));
}

// Reads names, presets, maximum size and icon, in that order. The old presets go first, even when
// there is no element to read, so a failed load does not leave presets of another device.
void TDevicePresets::LoadFromElement(TProjectFile* XMLFile, const TElementDocXML* Element)
{
    ClearPresets();
    if (!XMLFile || !Element)
        return;
    try {
        FullName = XMLFile->ReadString(Element, QStringLiteral("FullName"), QStringLiteral("???"));
        ShortName = XMLFile->ReadString(Element, QStringLiteral("ShortName"), QStringLiteral("???"));
        // Each preset reads the first child of its name, as a look-up by name
        // has always found it.
        const TChildIndex children(Element, TChildIndex::mExact);
        for (const auto& child : Element->Elements()) {
            // Every child whose name contains "Preset" adds one, so no stored count is needed. Two
            // children both called "Preset0" give two presets, each with the data of the first.
            if (!child->Name().contains(QLatin1String("Preset")))
                continue;
            auto preset = std::make_unique<TPreset>(this);
            preset->LoadFromElement(XMLFile, children.Find(child->Name()));
            AddPreset(std::move(preset));
        }
        FMaxFrameSize = XMLFile->ReadString(Element, QStringLiteral("MFS"), QString());
        // Needs the presets just added: it raises the stored maximum to cover each of them.
        UpdateMaxFrameSize();
        // The icon's name is made from the group's name and FullName, so Parent must be set before
        // loading and FullName read before this line.
        IconFile = Parent ? FolderOf(XMLFile) + DeviceIconName(Parent->Name, FullName) : QString();
        LoadIcon();
    } catch (...) {
        LogSwallowed("TDevicePresets.LoadFromXML");
    }
}

// Imports one device from a file of its own. Nothing happens when the file is missing or its root
// is not "PresetData", and the device then keeps its contents.
void TDevicePresets::LoadFromFile(const QString& FileName, TSectionGroups* SectionGroups)
{
    if (!QFileInfo(FileName).isFile())
        return;
    try {
        TProjectFile file;
        file.SetFileName(FileName);
        file.OpenFile(true, 0, true);
        TElementDocXML* root = file.GetRoot();
        if (!root || root->Name() != QLatin1String("PresetData"))
            return;
        TElementDocXML* data = file.GetElementXML(QStringLiteral("Data"), root);
        if (!data)
            return;
        QString groupName = file.ReadString(data, QStringLiteral("GroupName"), QString());
        // The device's icon name needs its group: find the group first.
        TGroupDevices* group = nullptr;
        if (!groupName.isEmpty() && SectionGroups) {
            int g = SectionGroups->FindGroup(groupName);
            // FindGroup gives -1 for an unknown name and GetGroup turns that into null, so the
            // device ends up without a group and without an icon.
            group = SectionGroups->GetGroup(g);
        }
        Parent = group;
        LoadFromXML(&file, data, 0, 0);
    } catch (...) {
        LogSwallowed("TDevicePresets.LoadFromFile");
    }
}

// The counterpart of LoadFromFile: the device is always number 0 below "Data". Its group is stored
// by name beside it, because the icon name cannot be rebuilt without it.
void TDevicePresets::SaveToFile(const QString& FileName)
{
    try {
        TProjectFile file;
        file.SetFileName(FileName);
        file.OpenFile(false, 0, false);
        TElementDocXML* root = file.AddElementXML(QStringLiteral("PresetData"), nullptr);
        TElementDocXML* data = file.AddElementXML(QStringLiteral("Data"), root);
        SaveToXML(&file, data, 0, 0);
        if (Parent)
            file.WriteString(data, QStringLiteral("GroupName"), Parent->Name);
        file.FlushXML();
        file.CloseFile();
    } catch (...) {
        LogSwallowed("TDevicePresets.SaveToFile");
    }
}

// Makes an independent device: the presets are new objects owned here, while Parent still points
// to the source's group. Later changes to either device do not reach the other.
void TDevicePresets::CopyFrom(const TDevicePresets* Device)
{
    // Copying onto itself has to stop here, since ClearPresets below would empty the source.
    if (!Device || Device == this)
        return;
    ClearPresets();
    Parent = Device->Parent;
    FullName = Device->FullName;
    ShortName = Device->ShortName;
    IconFile = Device->IconFile;
    IconImage = Device->IconImage;
    FMaxFrameSize = Device->FMaxFrameSize;
    UpdateMaxFrameSize();
    for (int i = 0; i < Device->CountPresets(); ++i) {
        auto p = std::make_unique<TPreset>(this);
        p->CopyFrom(Device->GetPreset(i));
        AddPreset(std::move(p));
    }
}

// Fits the presets to a source picture. In section 2, except in its last group, sizes are first
// reshaped to the source's aspect when CheckSize asks for it; then every preset fills in its
// automatic settings, which replaces the fitted size where the original size is wanted.
void TDevicePresets::SetFrameSize(TPoint Size, float FrameRate, bool CheckSize)
{
    if (CheckSize && Parent && Parent->Section == 2 && Parent->Parent && Size.X > 0 && Size.Y > 0) {
        TSectionGroups* section = Parent->Parent;
        bool last = section->CountGroups() > 0 && section->GetGroup(section->CountGroups() - 1) == Parent;
        if (!last) {
            float aspect = float(Size.X) / float(Size.Y);
            for (auto& e : FPresets) {
                int h = e.Ptr->FirstFrameSize.Y;
                // Keeps the preset's height and takes the width from the aspect, rounded to a
                // multiple of 8. For a 1920x1080 source and 480 lines: 853.3 / 8 is 106.7, rounded
                // to 107, giving 856x480.
                int w = int(std::nearbyint(h * aspect / 8)) * 8;
                // Too wide for 1920: the width is fixed and the height follows. With 1080 lines
                // and an aspect of 2.35 the width would be 2536, so the result is 1920x816.
                if (w > 1920) {
                    w = 1920;
                    h = int(std::nearbyint(1920 / aspect / 8)) * 8;
                }
                // A picture taller than 1080 is brought down to 1080 lines,
                // its width following the aspect.
                if (h > 1080) {
                    // A preset of 1440 lines at 4:3 comes here with a width of exactly 1920, which
                    // passes the width test; it ends as 1440x1080.
                    h = 1080;
                    w = int(std::nearbyint(1080 * aspect / 8)) * 8;
                }
                e.Ptr->OO.FrameSize = SizeToStr({w, h});
            }
        }
    }
    for (auto& e : FPresets)
        e.Ptr->SetFrameSize(Size, FrameRate);
}

// Width and height are raised separately, so 1280x720 and 720x1280 together give 1280x1280, a size
// no preset has. As it starts from the stored maximum, the value never shrinks when presets are
// removed.
void TDevicePresets::UpdateMaxFrameSize()
{
    TPoint m = ParseSizeStr(FMaxFrameSize);
    for (const auto& e : FPresets) {
        TPoint p = ParseSizeStr(e.Ptr->OO.FrameSize);
        m.X = std::max(m.X, p.X);
        m.Y = std::max(m.Y, p.Y);
    }
    FMaxFrameSize = SizeToStr({std::max(m.X, 0), std::max(m.Y, 0)});
}

// --- TGroupDevices

TGroupDevices::TGroupDevices(TSectionGroups* AParent) : Parent(AParent) {}

TGroupDevices::~TGroupDevices()
{
    ClearDevices();
}

void TGroupDevices::LoadIcon()
{
    LoadIconFile(IconFile, IconImage);
}

// Creates an owned device with Name as both full and short name. Returns -1 when a device already
// answers to that name in either field, so names made this way stay unique within the group.
int TGroupDevices::AddDevice(const QString& Name)
{
    if (FindDevice(Name) >= 0)
        return -1;
    auto d = std::make_unique<TDevicePresets>(this);
    d->FullName = d->ShortName = Name;
    return AddDevice(std::move(d));
}

// Adds a pointer to a device owned elsewhere; FindDevices and the recent list rely on this. The
// pointer must be dropped before that device is destroyed. Names are not checked for duplicates.
int TGroupDevices::AddDevice(TDevicePresets* NewDevice)
{
    if (!NewDevice)
        return -1;
    FDevices.push_back({NewDevice, nullptr});
    return CountDevices() - 1;
}

// Takes ownership without checking the name. The device's Parent is not changed, so the caller has
// to create it with the right group.
int TGroupDevices::AddDevice(std::unique_ptr<TDevicePresets> NewDevice)
{
    if (!NewDevice)
        return -1;
    TDevicePresets* d = NewDevice.get();
    FDevices.push_back({d, std::move(NewDevice)});
    return CountDevices() - 1;
}

// Inserts a reference only. The upper limit is the count itself rather than the last index, so an
// Index that is too large appends.
bool TGroupDevices::InsertDevice(int Index, TDevicePresets* NewDevice)
{
    if (!NewDevice)
        return false;
    Index = std::clamp(Index, 0, CountDevices());
    FDevices.insert(FDevices.begin() + Index, TListEntry<TDevicePresets>{NewDevice, nullptr});
    return true;
}

// Works like TDevicePresets::MovePreset: NewIndex is forced into range and is the position after
// the move. False only for a bad OldIndex.
bool TGroupDevices::MoveDevice(int OldIndex, int NewIndex)
{
    if (OldIndex < 0 || OldIndex >= CountDevices())
        return false;
    NewIndex = std::clamp(NewIndex, 0, CountDevices() - 1);
    TListEntry<TDevicePresets> e = std::move(FDevices[size_t(OldIndex)]);
    FDevices.erase(FDevices.begin() + OldIndex);
    FDevices.insert(FDevices.begin() + NewIndex, std::move(e));
    return true;
}

TDevicePresets* TGroupDevices::GetDevice(int Index) const
{
    return Index >= 0 && Index < CountDevices() ? FDevices[size_t(Index)].Ptr : nullptr;
}

// An unknown name becomes index -1, for which the other overload returns null.
TDevicePresets* TGroupDevices::GetDevice(const QString& Name) const
{
    return GetDevice(FindDevice(Name));
}

// An owned device is destroyed here; for a referenced one only the entry goes. SetLastDevice uses
// this to shorten the recent list without touching the catalogue.
bool TGroupDevices::DelDevice(int Index)
{
    if (Index < 0 || Index >= CountDevices())
        return false;
    FDevices.erase(FDevices.begin() + Index);
    return true;
}

bool TGroupDevices::DelDevice(const QString& Name)
{
    return DelDevice(FindDevice(Name));
}

// Matches the full or the short name, ignoring case, and returns the first hit. A device can
// therefore be found through its short name even when a later one has that text as its full name.
int TGroupDevices::FindDevice(const QString& Name) const
{
    for (int i = 0; i < CountDevices(); ++i) {
        const TDevicePresets* d = FDevices[size_t(i)].Ptr;
        if (d->FullName.compare(Name, Qt::CaseInsensitive) == 0 || d->ShortName.compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Compares addresses, not names, so a copy of a device is not found. The recent list uses this to
// recognise a device it already holds.
int TGroupDevices::FindDevice(const TDevicePresets* Device) const
{
    for (int i = 0; i < CountDevices(); ++i)
        if (FDevices[size_t(i)].Ptr == Device)
            return i;
    return -1;
}

bool TGroupDevices::ClearDevices()
{
    if (FDevices.empty())
        return false;
    FDevices.clear();
    return true;
}

// Writes the group, its devices and its icon. A device that throws ends the device loop, but the
// icon is still saved because it stands outside the try block.
void TGroupDevices::SaveToXML(TProjectFile* XMLFile, TElementDocXML* ElementXML, int GroupIndex)
{
    if (!XMLFile || !ElementXML || GroupIndex < 0)
        return;
    TElementDocXML* e = XMLFile->AddElementXML(QStringLiteral("Group%1").arg(GroupIndex), ElementXML);
    XMLFile->WriteString(e, QStringLiteral("Name"), Name);
    XMLFile->WriteInteger(e, QStringLiteral("Section"), Section);
    XMLFile->WriteInteger(e, QStringLiteral("DCount"), CountDevices());
    try {
        for (int i = 0; i < CountDevices(); ++i)
            FDevices[size_t(i)].Ptr->SaveToXML(XMLFile, e, GroupIndex, i);
    } catch (...) {
        LogSwallowed("TGroupDevices.SaveToXML");
    }
    SaveIconAs(FolderOf(XMLFile) + GroupIconName(Name), IconImage, IconFile);
}

// Name and Section are cleared before the arguments are checked, so a refused load leaves a group
// with Section -1 rather than one that still looks valid.
void TGroupDevices::LoadFromXML(TProjectFile* XMLFile, TElementDocXML* ElementXML, int GroupIndex)
{
    Section = -1;
    Name.clear();
    if (!XMLFile || !ElementXML || GroupIndex < 0)
        return;
    LoadFromElement(XMLFile, XMLFile->GetElementXML(QStringLiteral("Group%1").arg(GroupIndex), ElementXML));
}

void TGroupDevices::LoadFromElement(TProjectFile* XMLFile, const TElementDocXML* Element)
{
    Section = -1;
    Name.clear();
    if (!XMLFile || !Element)
        return;
    // A group without a name gets the name of its element, such as "Group3".
    Name = XMLFile->ReadString(Element, QStringLiteral("Name"), Element->Name());
    qint64 section = XMLFile->ReadInteger(Element, QStringLiteral("Section"), -1);
    // Tested at 64 bits before narrowing. Anything outside 0 to 5 becomes -1, which LoadFromPath
    // takes as a reason to drop the group.
    Section = section >= 0 && section <= 5 ? int(section) : -1;
    // A count beyond the elements present is a damaged file: only the device
    // elements that exist can be read.
    qint64 present = 0;
    for (const auto& child : Element->Elements())
        present += child->Name().startsWith(QLatin1String("Device"));
    // With a stored count of 1000 and three device elements only three are read; a negative count
    // reads none.
    qint64 count = std::clamp<qint64>(XMLFile->ReadInteger(Element, QStringLiteral("DCount"), 0), 0, present);
    try {
        const TChildIndex devices(Element, TChildIndex::mExact);
        for (qint64 i = 0; i < count; ++i) {
            auto d = std::make_unique<TDevicePresets>(this);
            // Devices are looked up by number, not taken in element order, so their order in the
            // group is that of their numbers.
            d->LoadFromElement(XMLFile, devices.Find(QStringLiteral("Device%1").arg(i)));
            AddDevice(std::move(d));
        }
    } catch (...) {
        LogSwallowed("TGroupDevices.LoadFromXML");
    }
    // Name has to be read first, since the icon file is named after it.
    IconFile = FolderOf(XMLFile) + GroupIconName(Name);
    LoadIcon();
}

// --- TSectionGroups

TSectionGroups::TSectionGroups(TDatabasePresets* Parent) : FParent(Parent) {}

TSectionGroups::~TSectionGroups() = default;

// Creates a group, or returns -1 when the name is taken, ignoring case. The group's Section is not
// set here because a section does not know its own number; TDatabasePresets::AddGroup does it.
int TSectionGroups::AddGroup(const QString& Name)
{
    if (FindGroup(Name) >= 0)
        return -1;
    auto g = std::make_unique<TGroupDevices>(this);
    g->Name = Name;
    FGroups.push_back(std::move(g));
    return CountGroups() - 1;
}

// Takes over an existing group and points it to this section. The name is not checked and Section
// is left to the caller, who must have set it.
int TSectionGroups::AddGroup(std::unique_ptr<TGroupDevices> GroupDevices)
{
    if (!GroupDevices)
        return -1;
    GroupDevices->Parent = this;
    FGroups.push_back(std::move(GroupDevices));
    return CountGroups() - 1;
}

TGroupDevices* TSectionGroups::GetGroup(int Index) const
{
    return Index >= 0 && Index < CountGroups() ? FGroups[size_t(Index)].get() : nullptr;
}

bool TSectionGroups::DelGroup(int Index)
{
    if (Index < 0 || Index >= CountGroups())
        return false;
    FGroups.erase(FGroups.begin() + Index);
    return true;
}

// Unlike the device and preset moves, a NewIndex out of range is refused with -1 instead of being
// brought into range.
int TSectionGroups::MoveGroup(int OldIndex, int NewIndex)
{
    if (OldIndex < 0 || OldIndex >= CountGroups() || NewIndex < 0 || NewIndex >= CountGroups())
        return -1;
    auto g = std::move(FGroups[size_t(OldIndex)]);
    FGroups.erase(FGroups.begin() + OldIndex);
    FGroups.insert(FGroups.begin() + NewIndex, std::move(g));
    return NewIndex;
}

int TSectionGroups::FindGroup(const QString& Name) const
{
    for (int i = 0; i < CountGroups(); ++i)
        if (FGroups[size_t(i)]->Name.compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TSectionGroups::ClearGroups()
{
    if (FGroups.empty())
        return false;
    FGroups.clear();
    return true;
}

// The default is kept as two names, not as a pointer, so it survives reordering. It gives null
// once the group or the device can no longer be found by name.
TDevicePresets* TSectionGroups::GetDefaultDevice() const
{
    TGroupDevices* g = GetGroup(FindGroup(FDefaultGroup));
    return g ? g->GetDevice(FDefaultDevice) : nullptr;
}

// Removes a group without destroying it, so pointers to its devices stay good. Its Parent still
// names this section until AddGroup sets the new one.
std::unique_ptr<TGroupDevices> TSectionGroups::TakeGroup(int Index)
{
    if (Index < 0 || Index >= CountGroups())
        return nullptr;
    auto g = std::move(FGroups[size_t(Index)]);
    FGroups.erase(FGroups.begin() + Index);
    return g;
}

// --- TDatabasePresets

TDatabasePresets::TDatabasePresets()
    : LastDevice(std::make_unique<TDevicePresets>(nullptr)), GroupRecent(std::make_unique<TGroupDevices>(nullptr)),
      GroupUser(std::make_unique<TGroupDevices>(nullptr)), GroupForFind(std::make_unique<TGroupDevices>(nullptr))
{
}

TDatabasePresets::~TDatabasePresets()
{
    // References first: the recent and search groups point into the sections.
    GroupRecent->ClearDevices();
    GroupForFind->ClearDevices();
    LastDevice.reset();
}

TSectionGroups* TDatabasePresets::SectionAt(int Index) const
{
    return Index >= 0 && Index < CountSections() ? FSections[size_t(Index)].get() : nullptr;
}

// Tops the list up to six, matching the section numbers 0 to 5 that a group may carry. Calling it
// again does nothing.
void TDatabasePresets::CreateSections()
{
    while (FSections.size() < 6)
        FSections.push_back(std::make_unique<TSectionGroups>(this));
}

// Adds the group and records its section number, which is what places the group again after a save
// and a load. -1 for an unknown section or a name already in use there.
int TDatabasePresets::AddGroup(int Section, const QString& Name)
{
    TSectionGroups* s = SectionAt(Section);
    if (!s || s->FindGroup(Name) >= 0)
        return -1;
    int i = s->AddGroup(Name);
    s->GetGroup(i)->Section = Section;
    return i;
}

// Index 0 is the search group whatever the section, and the section's own groups start at 1: Index
// 3 is its third group, stored at 2. FindGroup, DelGroup and MoveGroup count from 0 without this
// shift, so an index from FindGroup needs 1 added here.
TGroupDevices* TDatabasePresets::GetGroup(int Section, int Index) const
{
    if (Index == 0)
        return GroupForFind.get();
    TSectionGroups* s = SectionAt(Section);
    return s ? s->GetGroup(Index - 1) : nullptr;
}

bool TDatabasePresets::DelGroup(int Section, int Index)
{
    TSectionGroups* s = SectionAt(Section);
    return s && s->DelGroup(Index);
}

// For a section that does not exist the old index comes back, as if the group had stayed in place;
// for bad indices inside a real section it is -1.
int TDatabasePresets::MoveGroup(int Section, int OldIndex, int NewIndex)
{
    TSectionGroups* s = SectionAt(Section);
    return s ? s->MoveGroup(OldIndex, NewIndex) : OldIndex;
}

int TDatabasePresets::CountGroups(int Section) const
{
    TSectionGroups* s = SectionAt(Section);
    return s ? s->CountGroups() : 0;
}

int TDatabasePresets::FindGroup(int Section, const QString& Name) const
{
    TSectionGroups* s = SectionAt(Section);
    return s ? s->FindGroup(Name) : -1;
}

bool TDatabasePresets::ClearGroups(int Section)
{
    TSectionGroups* s = SectionAt(Section);
    return s && s->ClearGroups();
}

// Both sections are checked before the group is taken out, so it cannot get lost halfway. Moving
// within the same section puts the group at its end.
bool TDatabasePresets::MoveGroup(int OldSection, int NewSection, const QString& Name)
{
    TSectionGroups* from = SectionAt(OldSection);
    TSectionGroups* to = SectionAt(NewSection);
    if (!from || !to)
        return false;
    auto g = from->TakeGroup(from->FindGroup(Name));
    if (!g)
        return false;
    // Saving writes this number with the group and with its devices in the recent list, so it must
    // agree with the section that holds the group.
    g->Section = NewSection;
    // The group now belongs to its new section.
    to->AddGroup(std::move(g));
    return true;
}

bool TDatabasePresets::ClearSections()
{
    // The recent and search groups point to devices owned by the sections, so their entries go
    // before those devices are destroyed.
    GroupRecent->ClearDevices();
    GroupForFind->ClearDevices();
    bool any = !FSections.empty();
    FSections.clear();
    return any;
}

// Replaces Strings with the group names. With ShowAdditionals the recent and search groups take
// the first two places, so the section's groups then start at row 2. False when there is nothing
// to list.
bool TDatabasePresets::GetGroups(QStringList& Strings, int Section, bool ShowAdditionals) const
{
    Strings.clear();
    if (ShowAdditionals)
        Strings << GroupRecent->Name << GroupForFind->Name;
    if (TSectionGroups* s = SectionAt(Section))
        for (int i = 0; i < s->CountGroups(); ++i)
            Strings << s->GetGroup(i)->Name;
    return !Strings.isEmpty();
}

// IndexGroup counts as in GetGroup, so 0 lists the latest search results.
bool TDatabasePresets::GetDevices(QStringList& Strings, int Section, int IndexGroup, bool) const
{
    Strings.clear();
    if (TGroupDevices* g = GetGroup(Section, IndexGroup))
        for (int i = 0; i < g->CountDevices(); ++i)
            Strings << g->GetDevice(i)->FullName;
    return !Strings.isEmpty();
}

// Fills the search group with references to the devices whose full or short name contains Str,
// ignoring case. The old results always go first, so an empty Str simply clears them. Category -1
// searches every section, another value only that one.
void TDatabasePresets::FindDevices(const QString& Str, int Category)
{
    QString text = Str.toLower();
    GroupForFind->ClearDevices();
    if (text.isEmpty())
        return;
    for (int s = 0; s < CountSections(); ++s) {
        if (Category != -1 && s != Category)
            continue;
        TSectionGroups* section = SectionAt(s);
        for (int g = 0; g < section->CountGroups(); ++g) {
            TGroupDevices* group = section->GetGroup(g);
            for (int d = 0; d < group->CountDevices(); ++d) {
                TDevicePresets* device = group->GetDevice(d);
                if (device->FullName.toLower().contains(text) || device->ShortName.toLower().contains(text))
                    GroupForFind->AddDevice(device);
            }
        }
    }
}

// Remembers the device twice: as an independent copy in LastDevice, which can be changed without
// touching the catalogue, and as a reference at the top of the recent list.
void TDatabasePresets::SetLastDevice(TDevicePresets* NewLastDevice)
{
    if (!NewLastDevice)
        return;
    LastDevice->CopyFrom(NewLastDevice);
    // Searched by address, so choosing a device again moves its entry to the top instead of
    // listing it twice.
    int at = GroupRecent->FindDevice(NewLastDevice);
    if (at >= 0)
        GroupRecent->MoveDevice(at, 0);
    else
        GroupRecent->InsertDevice(0, NewLastDevice);
    // The list holds nine devices. Only one is inserted per call, so removing the last entry is
    // enough.
    if (GroupRecent->CountDevices() > 9)
        GroupRecent->DelDevice(GroupRecent->CountDevices() - 1);
}

// Looks the device up by names. An unknown section or group returns here, and an unknown device
// becomes null, which the other overload ignores.
void TDatabasePresets::SetLastDevice(int Section, const QString& GroupName, const QString& DeviceName)
{
    TSectionGroups* s = SectionAt(Section);
    TGroupDevices* g = s ? s->GetGroup(s->FindGroup(GroupName)) : nullptr;
    if (!g)
        return;
    SetLastDevice(g->GetDevice(DeviceName));
}

// Rebuilds the whole database. The catalogue comes first, because the recent list and the last
// device are resolved by name against its sections. Both paths must end with a separator, since
// file names are appended directly.
void TDatabasePresets::LoadFromPath(const QString& Path, const QString& AppDataPath)
{
    ClearSections();
    QString catalogue = Path + QStringLiteral("Presets.dat");
    if (QFileInfo(catalogue).isFile()) {
        try {
            TProjectFile file;
            file.SetFileName(catalogue);
            file.OpenFile(true, 0, true);
            TElementDocXML* root = file.GetRoot();
            int children = root ? int(root->Elements().size()) : 0;
            const TChildIndex groups(root, TChildIndex::mExact);
            for (int k = 0; k < children; ++k) {
                // The group is read before its section is known, so it starts without a parent;
                // AddGroup sets that once the section number has been checked.
                auto group = std::make_unique<TGroupDevices>(nullptr);
                group->LoadFromElement(&file, groups.Find(QStringLiteral("Group%1").arg(k)));
                if (group->Section < 0 || group->Section > 5)
                    continue;
                // Sections come into being with the first valid group. Without a usable catalogue
                // there are none, and SectionAt then answers null for every number.
                CreateSections();
                FSections[size_t(group->Section)]->AddGroup(std::move(group));
            }
            for (int i = 0; i < CountSections(); ++i) {
                FSections[size_t(i)]->SetDefaultGroup(file.ReadString(root, QStringLiteral("SDG%1").arg(i), QString()));
                FSections[size_t(i)]->SetDefaultDevice(
                    file.ReadString(root, QStringLiteral("SDD%1").arg(i), QString()));
            }
            if (TElementDocXML* def = file.GetElementXML(QStringLiteral("DefaultPreset"), root)) {
                // The section's default device becomes the starting value of LastDevice. The
                // user's own last device, read further down, replaces it when there is one.
                qint64 section = file.ReadInteger(def, QStringLiteral("Section"), -1);
                FDefaultSection = section >= -1 && section <= 5 ? int(section) : -1;
                if (FDefaultSection != -1)
                    if (TSectionGroups* s = SectionAt(FDefaultSection))
                        if (TDevicePresets* d = s->GetDefaultDevice())
                            LastDevice->CopyFrom(d);
            }
        } catch (...) {
            // A damaged catalogue keeps what was read.
            LogSwallowed("TDatabasePresets.LoadFromPath");
        }
    }
    if (!AppDataPath.isEmpty() && QFileInfo(AppDataPath).isDir())
        LoadRecentAndUserGroups(AppDataPath);
    // Set after loading on purpose: reading User.dat writes the name and the icon file of the user
    // group, and these lines put the fixed ones back.
    GroupRecent->Name = QStringLiteral("Недавно выбранные");
    GroupUser->Name = QStringLiteral("Пользовательские");
    GroupForFind->Name = QStringLiteral("Результаты поиска");
    GroupUser->IconFile = Path + QStringLiteral("icon_user.png");
    GroupUser->LoadIcon();
    GroupRecent->IconFile = Path + QStringLiteral("icon_recent.png");
    GroupRecent->LoadIcon();
    GroupForFind->IconFile = Path + QStringLiteral("icon_find.png");
    GroupForFind->LoadIcon();
}

// Reads three files of the user, each in its own try block, so a damaged one does not keep the
// others from loading.
void TDatabasePresets::LoadRecentAndUserGroups(const QString& Path)
{
    GroupRecent->ClearDevices();
    GroupForFind->ClearDevices();
    try {
        QString user = Path + QStringLiteral("User.dat");
        if (QFileInfo(user).isFile()) {
            TProjectFile file;
            file.SetFileName(user);
            file.OpenFile(true, 0, true);
            // 777 is the group number under which SaveRecentAndUserGroups writes the user group;
            // the two must agree.
            GroupUser->LoadFromXML(&file, file.GetRoot(), 777);
        }
    } catch (...) {
        LogSwallowed("TDatabasePresets.LoadRecentAndUserGroups");
    }
    try {
        QString last = Path + QStringLiteral("Last.dat");
        if (QFileInfo(last).isFile()) {
            TProjectFile file;
            file.SetFileName(last);
            file.OpenFile(true, 0, true);
            TElementDocXML* root = file.GetRoot();
            QString group = file.ReadString(root, QStringLiteral("Group"), QString());
            qint64 section = file.ReadInteger(root, QStringLiteral("Section"), -1);
            TSectionGroups* s = section >= 0 && section <= 5 ? SectionAt(int(section)) : nullptr;
            TGroupDevices* g = s && !group.isEmpty() ? s->GetGroup(s->FindGroup(group)) : nullptr;
            if (g && root) {
                // Set before loading, because the device builds the name of its icon from the
                // group's name.
                LastDevice->Parent = g;
                LastDevice->LoadFromXML(&file, root, 0, 0);
                // LoadIcon keeps the name only when the file exists. A picture that decoded is
                // already held in IconImage, from which the next save writes the file again.
                if (!LastDevice->IconFile.isEmpty())
                    QFile::remove(LastDevice->IconFile);
            }
        }
    } catch (...) {
        LogSwallowed("TDatabasePresets.LoadRecentAndUserGroups");
    }
    try {
        QFile recent(Path + QStringLiteral("Recent.lst"));
        if (recent.open(QIODevice::ReadOnly)) {
            // Each entry takes three lines: section number, group name, device name. The text is
            // in the ANSI code page, as it is written.
            QStringList lines = AnsiToUnicode(recent.readAll()).split(u'\n');
            for (QString& line : lines)
                if (line.endsWith(u'\r'))
                    line.chop(1);
            // The last line ends with a line break, so splitting leaves one empty piece behind it.
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            for (int i = 0; i + 1 < lines.size(); i += 3) {
                if (i + 2 >= lines.size())
                    break; // a triple without its third line ends the list
                bool ok = false;
                int section = lines[i].trimmed().toInt(&ok);
                // A bad number skips all three lines of the entry, so the following entries stay
                // in step.
                if (!ok)
                    continue;
                TSectionGroups* s = SectionAt(section);
                TGroupDevices* g = s ? s->GetGroup(s->FindGroup(lines[i + 1])) : nullptr;
                // Entries whose section, group or device has gone from the catalogue are left out
                // silently. The others are added at the end, which keeps the order from the file,
                // newest first.
                TDevicePresets* d = g ? g->GetDevice(lines[i + 2]) : nullptr;
                if (d)
                    GroupRecent->AddDevice(d);
            }
        }
    } catch (...) {
        LogSwallowed("TDatabasePresets.LoadRecentAndUserGroups");
    }
}

// Writes the catalogue and then the user's files. The two parts are independent, so a failure in
// the catalogue does not keep the user's files from being saved.
void TDatabasePresets::SaveToPath(const QString& Path, const QString& AppDataPath)
{
    if (QFileInfo(Path).isDir()) {
        try {
            TProjectFile file;
            file.SetFileName(Path + QStringLiteral("Presets.dat"));
            file.OpenFile(false, 0, false);
            TElementDocXML* root = file.AddElementXML(QStringLiteral("Presets"), nullptr);
            // Groups are numbered straight through all sections, because they all lie directly
            // below the root. Loading puts each back by the Section stored in it.
            int k = 0;
            for (int i = 0; i < CountSections(); ++i) {
                TSectionGroups* s = FSections[size_t(i)].get();
                file.WriteString(root, QStringLiteral("SDG%1").arg(i), s->DefaultGroup());
                file.WriteString(root, QStringLiteral("SDD%1").arg(i), s->DefaultDevice());
                for (int g = 0; g < s->CountGroups(); ++g)
                    s->GetGroup(g)->SaveToXML(&file, root, k++);
            }
            TElementDocXML* def = file.AddElementXML(QStringLiteral("DefaultPreset"), root);
            file.WriteInteger(def, QStringLiteral("Section"), FDefaultSection);
            file.FlushXML();
            file.CloseFile();
        } catch (...) {
            LogSwallowed("TDatabasePresets.SaveToPath");
        }
    }
    if (!AppDataPath.isEmpty() && QFileInfo(AppDataPath).isDir())
        SaveRecentAndUserGroups(AppDataPath);
}

// Writes Recent.lst, User.dat and Last.dat into the user's folder. All three share one try block,
// so an exception in one skips those after it.
void TDatabasePresets::SaveRecentAndUserGroups(const QString& Path)
{
    try {
        QByteArray text;
        for (int i = 0; i < GroupRecent->CountDevices(); ++i) {
            TDevicePresets* d = GroupRecent->GetDevice(i);
            // A device is found again through the section and name of its group, so one without a
            // group cannot be listed.
            if (!d->Parent)
                continue;
            text += UnicodeToAnsi(QString::number(d->Parent->Section) + QStringLiteral("\r\n") + d->Parent->Name +
                                  QStringLiteral("\r\n") + d->FullName + QStringLiteral("\r\n"));
        }
        // QSaveFile writes to a temporary file and replaces the old list only on commit, so a
        // failed write leaves the previous list intact.
        QSaveFile recent(Path + QStringLiteral("Recent.lst"));
        if (recent.open(QIODevice::WriteOnly)) {
            recent.write(text);
            recent.commit();
        }
        {
            TProjectFile file;
            file.SetFileName(Path + QStringLiteral("User.dat"));
            file.OpenFile(false, 0, false);
            TElementDocXML* root = file.AddElementXML(QStringLiteral("Presets"), nullptr);
            GroupUser->SaveToXML(&file, root, 777);
            file.FlushXML();
            file.CloseFile();
        }
        // Last.dat names the group that LoadRecentAndUserGroups needs to find the device again.
        // Without a group nothing is written and an existing file stays.
        if (LastDevice->Parent) {
            TProjectFile file;
            file.SetFileName(Path + QStringLiteral("Last.dat"));
            file.OpenFile(false, 0, false);
            TElementDocXML* root = file.AddElementXML(QStringLiteral("Last"), nullptr);
            file.WriteString(root, QStringLiteral("Group"), LastDevice->Parent->Name);
            file.WriteInteger(root, QStringLiteral("Section"), LastDevice->Parent->Section);
            LastDevice->SaveToXML(&file, root, 0, 0);
            file.FlushXML();
            file.CloseFile();
        }
    } catch (...) {
        LogSwallowed("TDatabasePresets.SaveRecentAndUserGroups");
    }
}

// Called on the old database with the new one as the argument. It deletes from Path the icons of
// groups and devices that the same section of the new database no longer has; the file names are
// worked out from the names, not read from the folder.
void TDatabasePresets::RemoveFiles(const QString& Path, const TDatabasePresets* NewDataBase)
{
    if (!QFileInfo(Path).isDir() || !NewDataBase)
        return;
    for (int s = 0; s < CountSections(); ++s) {
        TSectionGroups* section = SectionAt(s);
        for (int g = 0; g < section->CountGroups(); ++g) {
            TGroupDevices* group = section->GetGroup(g);
            TSectionGroups* other = NewDataBase->SectionAt(s);
            TGroupDevices* match = other ? other->GetGroup(other->FindGroup(group->Name)) : nullptr;
            if (!match)
                QFile::remove(Path + GroupIconName(group->Name));
            for (int d = 0; d < group->CountDevices(); ++d) {
                TDevicePresets* device = group->GetDevice(d);
                // Without a matching group the icons of all its devices go, since their names are
                // built from that group's name.
                if (!match || match->FindDevice(device->FullName) < 0)
                    QFile::remove(Path + DeviceIconName(group->Name, device->FullName));
            }
        }
    }
}

// --- TInputInfo

void TInputInfo::ReadFromDecoder(const TFFDecoder& Decoder, const TDVDItem* DVDItem)
{
    // The stream lists are rebuilt from the decoder, so the object can be reused for another input
    // without keeping old streams.
    IO.FileName = Decoder.FileName();
    IO.ForceFormat = Decoder.ForceFormat();
    FileStreamInfo = Decoder.FileStreamInfo();
    FormatName = Decoder.FormatName();
    VideoStreams.clear();
    AudioStreams.clear();
    for (int no : Decoder.VideoStreams())
        VideoStreams.push_back(Decoder.VideoStreamInfos(no));
    for (int no : Decoder.AudioStreams())
        AudioStreams.push_back(Decoder.AudioStreamInfos(no));
    qint64 sum = 0;
    // Counts sound and video alike, though only video receives a share. With 1500000 for the file,
    // one sound stream of 192000 and one unknown video, the video gets 1308000; were the sound
    // unknown too, it would get 750000.
    int unknown = 0;
    for (const auto& v : VideoStreams) {
        if (v.BitRate > 0)
            sum += v.BitRate;
        unknown += v.BitRate < 1;
    }
    for (const auto& a : AudioStreams) {
        if (a.BitRate > 0)
            sum += a.BitRate;
        unknown += a.BitRate < 1;
    }
    // Streams without a bitrate share what the file's leaves over; with no
    // such stream there is nothing to share.
    if (unknown > 0)
        for (auto& v : VideoStreams)
            if (v.BitRate < 1)
                v.BitRate = int(std::nearbyint(double(FileStreamInfo.BitRate - sum) / unknown));
    if (IsOpenDVDName(IO.FileName) && DVDItem) {
        // The parameter hides the member of the same name, hence this-> for the target.
        CopyDVDItem(*DVDItem, this->DVDItem);
        // Sound tracks of a DVD title are numbered from 0 within the title, and the current one is
        // read from the source name. For files the numbers are the decoder's own stream numbers.
        AudioParams.FirstAudioStream = 0;
        AudioParams.DefaultAudioStream = GetDVDAudioIndex(IO.FileName, this->DVDItem);
    } else {
        AudioParams.FirstAudioStream = Decoder.FirstAudioStreamNo();
        AudioParams.DefaultAudioStream = Decoder.FindBestAudioStream();
    }
    AudioParams.ActiveAudioStream = AudioParams.DefaultAudioStream;
}

// One caption per sound stream, in stream order, so a row in this list can be passed to
// SetActiveAudioStream as ItemIndex.
void TInputInfo::GetAudioStreamsNames(QStringList& Items) const
{
    Items.clear();
    auto channels = [](int n) {
        switch (n) {
        case 1:
            return QStringLiteral(" Mono");
        case 2:
            return QStringLiteral(" Stereo");
        case 6:
            return QStringLiteral(" 5.1");
        default:
            return QStringLiteral(" %1Ch").arg(n);
        }
    };
    if (IsOpenDVDName(IO.FileName)) {
        static const char* formats[] = {"", "MPEG1", "MPEG2", "MPA", "AC3", "DTS", "PCM", "SUB"};
        // The title's own count is also held to the size of the array, so a wrong count cannot
        // read past its end.
        for (int i = 0; i < DVDItem.Title.AudioCount && i < kDVDMaxAudio; ++i) {
            const TDVDAudio& a = DVDItem.Title.Audios[i];
            // Formats outside 1 to 7 have no name and show only the channels, which keeps the
            // table look-up inside its bounds.
            QString caption = a.Format >= 1 && a.Format <= 7 ? QString::fromLatin1(formats[a.Format]) : QString();
            caption += channels(a.Channels);
            QString lang = QString::fromLatin1(a.LangCode.left(4));
            if (!lang.isEmpty())
                caption += QStringLiteral(" (") + lang + u')';
            if (caption.isEmpty())
                caption = QStringLiteral("Audio #%1").arg(i);
            Items << caption;
        }
        return;
    }
    for (const TAudioStreamInfo& a : AudioStreams) {
        // Only the part before the bracket is used: "ac3 (some text)" gives "AC3". A name without
        // a bracket gives no codec text, and the caption starts with the channels.
        int bracket = a.CodecName.indexOf(u'(');
        QString codec = bracket < 0 ? QString() : a.CodecName.left(bracket).trimmed().toUpper();
        codec.replace(QLatin1String("LIBFAAD"), QLatin1String("AAC"));
        QString caption = codec + channels(a.Channels);
        QString lang = a.Language.trimmed();
        if (!lang.isEmpty())
            caption += QStringLiteral(" (") + lang + u')';
        Items << caption;
    }
}

// Makes the list row ItemIndex the active sound; -1 means no row is selected and changes nothing.
void TInputInfo::SetActiveAudioStream(int ItemIndex)
{
    if (ItemIndex == -1)
        return;
    if (IsOpenDVDName(IO.FileName)) {
        // For a DVD the choice is part of the source name, so IO.FileName changes too. Code that
        // kept the old name still refers to the previous track.
        QString name;
        SetDVDAudioStream(IO.FileName, DVDItem, ItemIndex, name);
        IO.FileName = name;
        AudioParams.FirstAudioStream = 0;
        AudioParams.DefaultAudioStream = AudioParams.ActiveAudioStream = ItemIndex;
    } else {
        // Rows count from 0 and stream numbers from the first sound stream: with the first at 1,
        // row 2 is stream 3.
        AudioParams.ActiveAudioStream = ItemIndex + AudioParams.FirstAudioStream;
    }
    // Choosing a stream cancels an earlier wish to remove the sound or to replace it.
    AudioParams.RemoveAudio = AudioParams.ReplaceAudio = false;
}

// Copies every part that ReadFromDecoder fills, along with the sound choices made since. The DVD
// data goes through CopyDVDItem here as it does there.
void TInputInfo::CopyFrom(const TInputInfo& Info)
{
    IO = Info.IO;
    FileStreamInfo = Info.FileStreamInfo;
    FormatName = Info.FormatName;
    CopyDVDItem(Info.DVDItem, DVDItem);
    VideoStreams = Info.VideoStreams;
    AudioStreams = Info.AudioStreams;
    AudioParams = Info.AudioParams;
}
