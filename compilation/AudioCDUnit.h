#pragma once

// Listing the tracks of an audio CD and ripping the ticked ones into WAV,
// MP3 or OGG files. The tracks are read by READ CD through our own drive
// layer; MP3 and OGG are made by the "lame" and "oggenc" programs, fed a WAV
// stream on their standard input; WAV files are written here.
//
// Everything runs on the main thread; the rip handles pending events between
// chunks so that the wizard's cancel (which clears the preparing flag) runs.
// A track counts as ripped only when every one of its sectors was read and
// the encoder took them all and ended well; otherwise its file is removed.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TCdReader;
class TGaugeState;

// One line of the rip page's list.
struct TAudioCDItem {
    QString Caption;  // "Track 01", or "<title> - Track 01" from CD-Text
    QString Duration; // "3:05", or "(data)"
    bool Checked = true;
};

class TAudioCD {
public:
    TAudioCD();
    ~TAudioCD();

    // ---- What the wizard and the rip page set ----
    // The drive the wizard's drive box names (a device path).
    QString DrivePath;
    // The folder the files go to.
    QString RipFolder;
    int AudioOutputFormat = 0; // 0 MP3, 1 WAV, 2 OGG
    int AudioBitRate = 256;    // kbit/s
    int AudioSampleRate = 44100;
    // The controller's preparing flag: ripping stops before the next track
    // once it gives false. Unset: always go on.
    std::function<bool()> PreparingFiles;
    // The wizard's temporary-files gauge; may be null.
    TGaugeState* Gauge = nullptr;

    // The list: one item per track of the disc, in track order.
    std::vector<TAudioCDItem> Items;
    std::function<void()> OnItemsChanged;

    // False (with a notice) when the machine has no CD drive.
    bool InitAudioCD();
    // FillAudioCDTrackList, with any failure leaving an empty list.
    void UpdateAudioCDTrackList();
    void FillAudioCDTrackList();
    void FreeAudioCD();
    int CountCheckedTracks() const;
    // Path + the run's extension, or Path + "(k)" + extension for the first
    // k = 2, 3, ... that is free. The whole path is the name: a "." in a
    // track title is no extension.
    QString GetUniqueRipFileName(const QString& Path) const;
    // Rips every ticked audio track; True only when all of them were ripped.
    bool RipTickedTracks();
    // Rips the list's track Track (0-based) into Out.
    bool RipTrack(const QString& Out, int Track);

    // The extension of the chosen format: ".mp3", ".wav" or ".ogg".
    QString OutputExtension() const;

private:
    struct TTrack {
        uint32_t Start = 0;
        uint32_t End = 0;
        bool Audio = true;
    };
    std::vector<TTrack> FTracks;
    std::unique_ptr<TCdReader> FReader;
    qint64 FGaugeBytes = 0;

    bool KeepGoing() const { return !PreparingFiles || PreparingFiles(); }
    void ShowGauge();
    bool ReadTrack(int Track, const std::function<bool(const char*, qint64)>& Sink);
};

// The program's rip road.
TAudioCD& AudioCD();

// A caption for a track from its CD-Text title: characters that cannot
// stand in a file name are replaced, and a title that is empty, "." or ".."
// after that gives the plain name. The result, with an extension and a
// number "(k)" added, fits 255 bytes.
QString AudioTrackCaption(int Number, const QString& Title);
