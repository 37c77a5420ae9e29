#pragma once

// Converting the audio files of a music disc to MP3 or WMA before the burn.
// Every converted file goes into the per-user "TempAudio" folder under its
// place in the compilation and is burned in place of its source.
//
// A conversion runs on a thread of its own; the main thread waits for it in
// 50-ms steps, handling events meanwhile, so that the wizard's cancel can
// clear the preparing flag, which stops it. A conversion that fails or stops
// leaves no file behind and lists its source in FailedAudioFiles once.

#include "av/FFTypes.h"

#include <QString>
#include <QStringList>

class TFFDecoder;

// Turns the user's choice into the decoder's input and the encoder's output
// options of one conversion.
class TFormatOptions {
public:
    TFormatOptions();

    void ClearFrameView();
    void SetDecoder(TFFDecoder* Value);
    TFFDecoder* Decoder() const { return FDecoder; }
    TInputOptions GetInputOptions() const;
    // Also sets OutputFileName.
    TOutputOptions GetOutputOptions();
    // "libfaac" when FFmpeg has an encoder of that name, else "aac".
    static QString AAC_Encoder();

    TFFDecoder* FDecoder = nullptr;
    qint64 FDuration = 0; // microseconds; 0 when the file gives none
    int FFrames = 0;
    bool FChanging = false;
    qint64 FCurrentPTS = 0;
    int FLastPosition = 0;
    qint64 FFirstPTS = 0;
    qint64 FStartTime = 0;
    qint64 FEndTime = 0;
    int FVideoStreamIndex = -1;
    int FAudioStreamIndex = -1;
    QString TempDir; // folder of the source file
    QString InputFileName;
    QString OutputFileName;
    QString BeginFileName; // the planned output path
    int ChanelCount = 0;
    QString OutExt;          // without the dot
    int AudioBitRate = 0;    // kbit/s
    int AudioSampleRate = 0; // Hz
};

// Always True: the libraries are linked in.
bool LoadAudioLibraries();

// Converts Source, shown on the disc as Folder + Name (Folder in the
// compilation's "\" form), to MP3 (Format 0) or WMA (1) at the given bit rate
// (kbit/s) and sample rate. Gives the converted file, the source itself when
// the preparing flag was already clear, or empty on failure.
QString ConvertAudioFile(const QString& Source, const QString& Folder, const QString& Name, int Format, int BitRate,
                         int SampleRate);

// The planned output path of Folder + Name with the extension Ext, kept
// under TempAudio whatever the names hold, and not yet taken: the second
// "Song" of a folder becomes "Song_(new_1)".
QString AudioOutputPath(const QString& Folder, const QString& Name, const QString& Ext);

// The sources whose conversion failed, each once; cleared by ResetAudioConversion.
QStringList FailedAudioFiles();
int FailedAudioCount();
void ResetAudioConversion();
// The conversion's copy of the controller's preparing flag.
void SetAudioConversionPreparing(bool On);
bool AudioConversionPreparing();
