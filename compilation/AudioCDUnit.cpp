/*
 * Lists the tracks of an audio disc and rips the ticked ones to WAV directly, or to MP3 or Ogg by
 * piping a WAV stream into lame or oggenc. FillAudioCDTrackList builds Items, which the page
 * shows, and FTracks, the sector ranges, side by side; later steps pair them by index, so they
 * must change together. RipTickedTracks names each output and calls RipTrack, which has ReadTrack
 * push blocks of sectors into a sink, either a file or the encoder's input. FGaugeBytes carries
 * the progress across tracks.
 */
#include "compilation/AudioCDUnit.h"

#include "compilation/WizardBurnState.h"
#include "engine/dbeCDReader.h"
#include "foundation/AppRegistry.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>

using namespace MessageBoxFlags;

namespace {

// Sectors per READ CD: 27 keeps one command under 64 KiB.
constexpr uint32_t kSectorsPerRead = 27;
// Attempts at one block in all, the first included; when they run out the whole track fails.
constexpr int kReadTries = 3;
// Bytes waiting in the pipe to an encoder before the rip waits for it.
constexpr qint64 kPipeLimit = 4 * 1024 * 1024;
// Counted in UTF-8 bytes, not characters: a Cyrillic letter takes two.
constexpr int kNameBytes = 255;

const QString kAttention = QStringLiteral("Внимание!");

// The sizes come before the sound, so the caller must know the track's exact length before reading
// it.
QByteArray WavHeader(quint32 DataBytes)
{
    QByteArray h(44, '\0');
    auto* p = reinterpret_cast<uchar*>(h.data());
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 bytes of header, plus the data.
    qToLittleEndian<quint32>(36 + DataBytes, p + 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20); // PCM
    qToLittleEndian<quint16>(2, p + 22);
    qToLittleEndian<quint32>(44100, p + 24);
    qToLittleEndian<quint32>(kCDDABytesPerSecond, p + 28);
    // One stereo frame is two 16-bit samples, 4 bytes, which makes 44100 * 4 = 176400 bytes a
    // second.
    qToLittleEndian<quint16>(4, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    std::memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(DataBytes, p + 40);
    return h;
}

void Notice(const QString& Text)
{
    Prompt().MessageBox(Text, kAttention, MB_OK | MB_ICONERROR);
}

} // namespace

// The result is both the caption in the list and the file name without its extension. Track 3
// titled "AC/DC" gives "AC_DC - Track 03"; with no usable title it is "Track 03".
QString AudioTrackCaption(int Number, const QString& Title)
{
    const QString plain = QString::asprintf("Track %.2d", Number);
    QString title;
    for (const QChar c : Title) {
        // A slash left in the title would split the file name into folders. Control characters are
        // dropped.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            title += QLatin1Char('_');
        else if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            title += c;
    }
    title = title.trimmed();
    if (title.isEmpty() || title == QLatin1String(".") || title == QLatin1String(".."))
        return plain;
    // Room for " - Track NN", an extension and a copy number.
    const int room = kNameBytes - int(QStringLiteral(" - ").size() + plain.size()) - 4 - 6;
    // For "Track 03" the room is 255 - 11 - 4 - 6 = 234 bytes. A character outside the basic plane
    // is two QChars and goes whole, since half of a surrogate pair is not valid text.
    while (title.toUtf8().size() > room)
        title.chop(title.back().isLowSurrogate() ? 2 : 1);
    // Trimmed again because the cut may have ended on a space.
    return title.trimmed() + QStringLiteral(" - ") + plain;
}

TAudioCD::TAudioCD() = default;
TAudioCD::~TAudioCD() = default;

TAudioCD& AudioCD()
{
    static TAudioCD instance;
    return instance;
}

// Any value but 1 and 2 means MP3. RipTrack chooses its encoder by the same rule, and the two must
// agree.
QString TAudioCD::OutputExtension() const
{
    switch (AudioOutputFormat) {
    case 1:
        return QStringLiteral(".wav");
    case 2:
        return QStringLiteral(".ogg");
    default:
        return QStringLiteral(".mp3");
    }
}

bool TAudioCD::InitAudioCD()
{
    if (OpticalDrivePaths().isEmpty()) {
        Prompt().MessageBox(QStringLiteral("Устройство чтения компакт-дисков не найдено."), kAttention,
                            MB_OK | MB_ICONINFORMATION);
        return false;
    }
    return true;
}

// Both lists are emptied together on an exception, which may strike after an item was added but
// before its sector range was.
void TAudioCD::UpdateAudioCDTrackList()
{
    try {
        FillAudioCDTrackList();
    } catch (const std::exception&) {
        // The list is emptied below: the page shows no tracks rather than half of them.
        LogSwallowed("TAudioCD.UpdateAudioCDTrackList");
        Items.clear();
        FTracks.clear();
        if (OnItemsChanged)
            OnItemsChanged();
    }
}

void TAudioCD::FillAudioCDTrackList()
{
    Items.clear();
    FTracks.clear();
    // The reader stays open after the fill, so that RipTrack can use it.
    FReader = TCdReader::Open(DrivePath);
    TCdToc toc;
    if (FReader && FReader->ReadToc(toc)) {
        const QStringList text = DecodeCdText(FReader->ReadCdText());
        for (const TCdTrack& t : toc.Tracks) {
            QString title;
            // The "=" keeps track 1 from taking the title of track 10.
            const QString prefix = QStringLiteral("TITLE%1=").arg(t.Number);
            for (const QString& entry : text)
                if (entry.startsWith(prefix)) {
                    title = entry.mid(prefix.size());
                    break;
                }
            TAudioCDItem item;
            item.Caption = AudioTrackCaption(t.Number, title);
            if (t.IsAudio()) {
                // Whole seconds, the rest cut off: 225 s shows as "3:45", 61 s as "1:01".
                const qint64 s = t.AudioBytes() / kCDDABytesPerSecond;
                item.Duration = QString::asprintf("%lld:%.2lld", s / 60, s % 60);
            } else {
                item.Duration = QStringLiteral("(data)");
            }
            Items.push_back(item);
            // Data tracks are stored too, so that an index means the same track in both lists.
            FTracks.push_back({t.Start, t.End, t.IsAudio()});
        }
    }
    if (OnItemsChanged)
        OnItemsChanged();
}

// The lists stay; RipTrack opens the drive again when it finds no reader.
void TAudioCD::FreeAudioCD()
{
    FReader.reset();
}

// Ticked data tracks count here too, though RipTickedTracks passes over them.
int TAudioCD::CountCheckedTracks() const
{
    return int(std::count_if(Items.begin(), Items.end(), [](const TAudioCDItem& i) { return i.Checked; }));
}

// Tries "name.mp3", then "name(2).mp3", "name(3).mp3" and so on. AudioTrackCaption leaves 6 bytes
// for this number, enough up to "(9999)".
QString TAudioCD::GetUniqueRipFileName(const QString& Path) const
{
    const QString ext = OutputExtension();
    QString candidate = Path + ext;
    for (int k = 2; QFileInfo::exists(candidate); ++k)
        candidate = Path + QLatin1Char('(') + QString::number(k) + QLatin1Char(')') + ext;
    return candidate;
}

// The gauge counts in thousands of bytes, to stay within an int.
void TAudioCD::ShowGauge()
{
    if (Gauge)
        Gauge->SetPosition(int(std::min<qint64>(FGaugeBytes / 1000, Gauge->Max())));
}

// True only when at least one track was ripped and none failed or was left out by a stop; nothing
// ticked gives false. A failed track does not keep the next ones from being tried.
bool TAudioCD::RipTickedTracks()
{
    if (Items.size() != FTracks.size())
        return false;
    qint64 total = 0;
    // The same test as in the ripping loop below, so that the gauge's maximum matches the bytes
    // that loop accounts for.
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].Checked && FTracks[i].Audio)
            total += qint64(FTracks[i].End - FTracks[i].Start) * kCDDASectorSize;
    FGaugeBytes = 0;
    if (Gauge) {
        Gauge->SetMax(int(std::min<qint64>(total / 1000, INT_MAX)));
        Gauge->SetPosition(0);
    }
    QString folder = RipFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');

    bool ripped = false;
    bool all = true;
    for (size_t i = 0; i < Items.size(); ++i) {
        if (!Items[i].Checked || !FTracks[i].Audio)
            continue; // a data track holds no sound to rip
        const QString out = GetUniqueRipFileName(folder + Items[i].Caption);
        if (!KeepGoing()) {
            all = false;
            break;
        }
        if (RipTrack(out, int(i)))
            ripped = true;
        else
            all = false;
    }
    if (Gauge)
        Gauge->SetPosition(Gauge->Max());
    return ripped && all;
}

// Needs a valid index and an open reader, both of which RipTrack checks first. On false the sink
// may already hold part of the track, and the caller has to discard it.
bool TAudioCD::ReadTrack(int Track, const std::function<bool(const char*, qint64)>& Sink)
{
    // A reference into the list: FTracks and FReader must stay as they are until the last block,
    // also across the ProcessMessages call below.
    const TTrack& t = FTracks[size_t(Track)];
    std::vector<uint8_t> buffer(size_t(kSectorsPerRead) * kCDDASectorSize);
    for (uint32_t at = t.Start; at < t.End;) {
        // End is exclusive, and the last block may be short: 100 sectors are read as 27, 27, 27
        // and 19.
        const uint32_t n = std::min(kSectorsPerRead, t.End - at);
        bool read = false;
        for (int attempt = 0; attempt < kReadTries && !read; ++attempt)
            read = FReader->ReadCD(at, n, buffer.data());
        if (!read)
            return false;
        if (!Sink(reinterpret_cast<const char*>(buffer.data()), qint64(n) * kCDDASectorSize))
            return false;
        at += n;
        FGaugeBytes += qint64(n) * kCDDASectorSize;
        ShowGauge();
        Clock::ProcessMessages();
    }
    return true;
}

bool TAudioCD::RipTrack(const QString& Out, int Track)
{
    if (Track < 0 || size_t(Track) >= FTracks.size() || !FTracks[size_t(Track)].Audio)
        return false;
    if (!FReader)
        FReader = TCdReader::Open(DrivePath);
    if (!FReader) {
        Notice(QStringLiteral("Не удалось сконвертировать файл ") + Out + QStringLiteral("\nПривод недоступен: ") +
               DrivePath);
        return false;
    }
    const TTrack& t = FTracks[size_t(Track)];
    // Fits 32 bits: an 80-minute disc is 360000 sectors of 2352 bytes, about 847 million.
    const quint32 bytes = quint32(qint64(t.End - t.Start) * kCDDASectorSize);
    // A failed rip sets the gauge to this start plus the track's full size, so the next track
    // begins at its proper place.
    const qint64 gaugeStart = FGaugeBytes;
    const QString readFailed =
        QStringLiteral("Не удалось прочитать дорожку %1 с диска. Файл %2 не создан.").arg(Track + 1).arg(Out);

    if (AudioOutputFormat == 1) {
        QFile file(Out);
        // Never over a file that appeared meanwhile: it is not ours to remove.
        const bool opened = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        bool writeFailed = !opened || file.write(WavHeader(bytes)) != 44;
        bool ok = !writeFailed && ReadTrack(Track, [&](const char* Data, qint64 Size) {
            writeFailed = file.write(Data, Size) != Size;
            return !writeFailed;
        });
        // QFile buffers its writes, so a full disk may show only here.
        if (ok)
            ok = file.flush();
        file.close();
        if (!ok) {
            if (opened)
                file.remove();
            FGaugeBytes = gaugeStart + bytes;
            ShowGauge();
            Notice(writeFailed ? QStringLiteral("Не удалось сконвертировать файл ") + Out : readFailed);
        }
        return ok;
    }

    const bool mp3 = AudioOutputFormat != 2;
    const QString tool = mp3 ? QStringLiteral("lame") : QStringLiteral("oggenc");
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        Notice(QStringLiteral("Не удалось сконвертировать файл ") + Out + QStringLiteral("\nНе найдена программа ") +
               tool + QStringLiteral(" (пакет ") + (mp3 ? QStringLiteral("lame") : QStringLiteral("vorbis-tools")) +
               QStringLiteral(")."));
        return false;
    }
    const QString b = QString::number(AudioBitRate);
    const QString r = QString::number(AudioSampleRate);
    // "-" stands for standard input. lame takes the output as its second name, oggenc after "-o".
    const QStringList args =
        mp3 ? QStringList{QStringLiteral("-b"), b, QStringLiteral("--resample"), r, QStringLiteral("-"), Out}
            : QStringList{QStringLiteral("-b"), b,   QStringLiteral("--resample"), r,
                          QStringLiteral("-o"), Out, QStringLiteral("-")};
    QProcess encoder;
    encoder.setProcessChannelMode(QProcess::SeparateChannels);
    encoder.setStandardOutputFile(QProcess::nullDevice());
    encoder.start(program, args);
    if (!encoder.waitForStarted()) {
        Notice(QStringLiteral("Не удалось сконвертировать файл ") + Out + QLatin1Char('\n') + encoder.errorString());
        return false;
    }
    bool encoderFailed = false;
    const auto feed = [&](const char* Data, qint64 Size) {
        encoderFailed = encoder.state() != QProcess::Running || encoder.write(Data, Size) != Size;
        // QProcess buffers without limit, so a drive faster than the encoder would fill memory. A
        // wait that times out is no failure while the encoder still runs.
        while (!encoderFailed && encoder.bytesToWrite() > kPipeLimit)
            encoderFailed = !encoder.waitForBytesWritten(1000) && encoder.state() != QProcess::Running;
        return !encoderFailed;
    };
    const bool readOk = feed(WavHeader(bytes).constData(), 44) && ReadTrack(Track, feed);
    // Marks the end of the sound; without it the encoder would go on waiting for input.
    encoder.closeWriteChannel();
    // After a broken read the encoder must not finish a shortened track as if it were whole.
    if (!readOk)
        encoder.kill();
    // waitForFinished also returns false when the process has already ended, so the state decides
    // whether to go on waiting.
    while (!encoder.waitForFinished(50))
        if (encoder.state() == QProcess::NotRunning)
            break;
    const bool ok =
        readOk && encoder.exitStatus() == QProcess::NormalExit && encoder.exitCode() == 0 && QFileInfo(Out).isFile();
    if (!ok) {
        QFile::remove(Out);
        FGaugeBytes = gaugeStart + bytes;
        ShowGauge();
        const QString reason = QString::fromLocal8Bit(encoder.readAllStandardError()).trimmed().right(400);
        // The encoder's own last words are shown unless the disc was at fault, that is, reading
        // stopped while the encoder was still taking data.
        Notice(readOk || encoderFailed
                   ? QStringLiteral("Не удалось сконвертировать файл ") + Out + QLatin1Char('\n') + reason
                   : readFailed);
    }
    return ok;
}
