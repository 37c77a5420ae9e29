// Disc copy, audio conversion and ripping beside the standard tools, in one run:
//  - a DVD of `gigabytes` (a pressed DVD-ROM in a virtual writer) read into an
//    ISO file by the copy reader, beside `dd bs=1M` of the medium file;
//  - `convert minutes` of WAV converted to MP3 at 256 kbit/s, beside
//    `lame -b 256` on the same file;
//  - an audio CD of `rip minutes` in one track ripped to MP3 at 256 kbit/s,
//    beside `lame -b 256` on the ripped WAV.
//
//   bench_copy_rip [gigabytes=4] [convert minutes=10] [rip minutes=60] [work folder]

#include "compilation/AudioCDUnit.h"
#include "compilation/AudioConversionUnit.h"
#include "compilation/DlgCloneData.h"
#include "platform/VirtualAudioCd.h"
#include "platform/VirtualDrive.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// Three separate blocks in main handle copy, conversion and ripping. Each prepares its input
// before starting its timer, times the component, has RunTool time the outside program, and prints
// both with their ratio, where a value below 1 means the component was quicker. The blocks share
// only the work folder and the two environment variables set ahead of them. Failures show up in
// the printed lines; the exit code stays 0 after a full run.
double Seconds(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e9;
}

// Returns wall time including the start of the process. The tool's standard output is dropped and
// its errors reach the console; a non-zero exit code is printed, but the time is returned all the
// same.
double RunTool(const QString& program, const QStringList& args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    // -1 lifts the time limit; Qt's default of 30 s would end the wait too early on a long copy or
    // encode.
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::printf("  (%s ended with %d)\n", qPrintable(program), p.exitCode());
    return Seconds(t);
}

// A tone of minutes as 44.1-kHz 16-bit stereo PCM.
QByteArray Pcm(int minutes)
{
    // 176400 is 44100 frames of 2 channels with 2 bytes each, so a minute takes 10,584,000 bytes.
    // The cast comes before the multiplication because an int product would overflow from 203
    // minutes on.
    QByteArray pcm(qsizetype(minutes) * 60 * 176400, '\0');
    auto* s = reinterpret_cast<int16_t*>(pcm.data());
    // i counts 16-bit samples and moves one stereo frame at a time, with the same value in both
    // channels. The wave is a sawtooth of 100 frames: frame 0 gives -50 * 300 = -15000, frame 99
    // gives 49 * 300 = 14700, then it starts over, 441 times a second.
    for (qsizetype i = 0; i < pcm.size() / 2; i += 2)
        s[i] = s[i + 1] = int16_t((i / 2 % 100 - 50) * 300);
    return pcm;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const double gigabytes = args.size() > 1 ? args[1].toDouble() : 4.0;
    const int convertMinutes = args.size() > 2 ? args[2].toInt() : 10;
    const int ripMinutes = args.size() > 3 ? args[3].toInt() : 60;
    QTemporaryDir tmp(args.size() > 4 ? args[4] + QStringLiteral("/bench-XXXXXX") : QString());
    const QString work = tmp.path();
    qputenv("VELMORA_VIRTUAL_DRIVES", QFile::encodeName(work + QStringLiteral("/drives")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(work + QStringLiteral("/home")));

    // ---- Disc copy ----
    {
        auto drive = vdrive::VirtualDrive::Create(work + QStringLiteral("/drives"), QStringLiteral("dvd"));
        // Whole 2048-byte sectors in binary gigabytes: 4 gives 2,097,152 blocks.
        const qint64 blocks = qint64(gigabytes * 1024 * 1024 * 1024 / 2048);
        const QString medium = work + QStringLiteral("/dvd.iso");
        {
            // The inner scope closes f at its end, so buffered data is written out before
            // InsertImage is given the file.
            QFile f(medium);
            f.open(QIODevice::WriteOnly);
            QByteArray chunk(1024 * 1024, 'x');
            // The first 34 sectors start as zeros; the lines below fill in just enough of ISO 9660
            // to state the volume's length.
            QByteArray head(34 * 2048, '\0');
            // Sector 16 holds the primary volume descriptor: type 1, then the identifier CD001.
            head[16 * 2048] = 1;
            std::memcpy(head.data() + 16 * 2048 + 1, "CD001", 5);
            // Volume size in sectors at byte 80, lowest byte first: 2,097,152 is 0x200000 and is
            // stored as 00 00 20 00.
            for (int i = 0; i < 4; ++i)
                head[16 * 2048 + 80 + i] = char((blocks >> (8 * i)) & 0xFF);
            // Type 255 in sector 17 ends the list of descriptors.
            head[17 * 2048] = char(0xFF);
            std::memcpy(head.data() + 17 * 2048 + 1, "CD001", 5);
            f.write(head);
            // The head's 69,632 bytes are already written, so the count starts that much lower.
            // min trims the last chunk, which is 978,944 bytes for 4 GB, and the file ends exactly
            // at blocks * 2048.
            for (qint64 left = blocks * 2048 - head.size(); left > 0; left -= chunk.size())
                f.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
        }
        drive->InsertImage(vdrive::MediumKind::DvdRom, medium);
        QFile::remove(medium);
        QFile::remove(medium); // the drive keeps its own copy
        // dd later reads this file, the drive's own medium, since the source image is gone by now.
        const QString data = drive->DataFilePath(*drive->LoadMedium());

        QElapsedTimer t;
        t.start();
        TCreateImage reader;
        reader.Drive = drive->DevicePath();
        reader.OutFile = work + QStringLiteral("/copy.iso");
        reader.Start();
        // Done is polled every 20 ms, so the measured time can run about that much past the real
        // end of the copy.
        while (!reader.Done)
            QThread::msleep(20);
        const double ours = Seconds(t);
        // Printed with the status so that a short or absent copy is noticed; a file that does not
        // exist gives 0 bytes.
        const qint64 size = QFileInfo(reader.OutFile).size();
        // Each ISO is deleted once it is measured, so the two copies do not take up disk space
        // together.
        QFile::remove(reader.OutFile);
        const double dd = RunTool(QStringLiteral("dd"), {QStringLiteral("if=") + data,
                                                         QStringLiteral("of=") + work + QStringLiteral("/dd.iso"),
                                                         QStringLiteral("bs=1M"), QStringLiteral("status=none")});
        QFile::remove(work + QStringLiteral("/dd.iso"));
        std::printf("copy %.1f GB DVD to ISO: ours %.2f s (%.0f MB/s, status %d, %lld bytes), dd bs=1M %.2f s, "
                    "ratio %.2f\n",
                    gigabytes, ours, size / ours / 1e6, int(reader.Status), size, dd, ours / dd);
        drive->RemoveMedium();
    }

    // ---- Conversion ----
    {
        const QString wav = work + QStringLiteral("/tone.wav");
        // execute blocks until ffmpeg ends, so the WAV is complete before the timer starts.
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(convertMinutes * 60),
                           "-ac", "2", wav});
        SetAudioConversionPreparing(true);
        QElapsedTimer t;
        t.start();
        const QString out = ConvertAudioFile(wav, QStringLiteral("\\"), QStringLiteral("tone.wav"), 0, 256, 44100);
        const double ours = Seconds(t);
        const double lame = RunTool(QStringLiteral("lame"), {"--silent", "-b", "256", wav, work + "/lame.mp3"});
        std::printf("convert %d min WAV to MP3 256k: ours %.2f s (%s), lame -b 256 %.2f s, ratio %.2f\n",
                    convertMinutes, ours, out.isEmpty() ? "failed" : "ok", lame, ours / lame);
    }

    // ---- Rip ----
    {
        auto drive = vdrive::VirtualDrive::Create(work + QStringLiteral("/drives"), QStringLiteral("cd"));
        vdrive::AudioCdSpec spec;
        spec.tracks.push_back({Pcm(ripMinutes), {}, {}});
        vdrive::InsertAudioCd(*drive, spec);
        // Drops the samples held by spec, about 635 MB for 60 minutes, before anything is timed.
        spec.tracks.clear();
        TAudioCD cd;
        cd.DrivePath = drive->DevicePath();
        cd.RipFolder = work;
        cd.AudioBitRate = 256;
        cd.AudioSampleRate = 44100;
        cd.FillAudioCDTrackList();
        // The WAV pass has to come first: lame reads its Track 01.wav further down.
        cd.AudioOutputFormat = 1;
        QElapsedTimer t;
        t.start();
        const bool wavOk = cd.RipTickedTracks();
        const double wavRip = Seconds(t);
        cd.AudioOutputFormat = 0;
        t.restart();
        // This second pass starts from the disc again, so its time covers reading and encoding,
        // whereas lame below only encodes a WAV that is already on disk.
        const bool mp3Ok = cd.RipTickedTracks();
        const double ours = Seconds(t);
        const double lame = RunTool(QStringLiteral("lame"), {"--silent", "-b", "256", "--resample", "44100",
                                                             work + "/Track 01.wav", work + "/lame-rip.mp3"});
        std::printf("rip %d min CD: to WAV %.2f s (%s); to MP3 256k %.2f s (%s), lame on the WAV %.2f s, "
                    "ratio %.2f\n",
                    ripMinutes, wavRip, wavOk ? "ok" : "failed", ours, mp3Ok ? "ok" : "failed", lame, ours / lame);
    }
    return 0;
}
