#pragma once

// DVD-video titles as a source: the title list read from the IFO files of a
// VIDEO_TS folder, an image or a device (libdvdread), the "opendvd:" source
// names, and a byte stream over the cells of chosen chapters that the MPEG-PS
// demuxer reads like a file. Nothing here decrypts CSS: a scrambled title is
// refused with a clear message.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>

enum TDVDNorm { dnPAL = 0, dnNTSC = 1 };
enum TDVDAspect { daTV = 0, daHDTV = 1 };

struct TDVDVideo {
    int Width = 0;
    int Height = 0;
    TDVDNorm Norm = dnPAL;
    TDVDAspect Aspect = daTV;
};

// Coding kinds: 1 MPEG1, 2 MPEG2, 3 MPA, 4 AC3, 5 DTS, 6 PCM, 7 SUB.
struct TDVDAudio {
    int Format = 0;
    quint32 ID = 0; // MPEG-PS stream id: AC3 0x80+n, DTS 0x88+n, LPCM 0xA0+n, MPEG 0xC0+n
    int Channels = 0;
    QByteArray LangCode; // up to 4 characters, e.g. "en"
    QByteArray LangName;
};

inline constexpr int kDVDMaxAudio = 8;
inline constexpr int kDVDMaxChapters = 100;

struct TDVDTitle {
    double Length = 0; // seconds
    TDVDVideo Video;
    int AudioCount = 0;
    TDVDAudio Audios[kDVDMaxAudio];
    int ChapterCount = 0;
    double ChapterLengths[kDVDMaxChapters] = {}; // seconds
};

struct TDVDParam {
    quint32 Title = 0; // 0-based in the record; the name carries it 1-based
    quint32 FromChapter = 0;
    quint32 ToChapter = 0;
    quint32 AudioID = 0;
    quint32 SubtitleID = 0;
    quint32 AudioChannels = 0;
    qint32 deinterlace = 0; // -1 for on
};

// The texts shown when a DVD cannot be read.
inline constexpr const char16_t* kDVDProtectedText = u"Диск защищён от копирования (CSS) и не может быть прочитан.";

// Reads the titles of the DVD at Folder (a VIDEO_TS folder, the folder above
// it, an image file or a device) and gives their number; 0 when there is none
// or it cannot be read.
int DVDEnumTitle(const QString& Folder);
// Describes title Index (0-based) of the DVD last enumerated; False when that
// title could not be read.
bool DVDGetTitle(int Index, TDVDTitle& Title);
// Reads all titles at once; the title stays zeroed where its IFO is damaged
// (Ok false).
struct TDVDTitleRead {
    TDVDTitle Title;
    bool Ok = false;
};
QVector<TDVDTitleRead> DVDReadTitles(const QString& Folder);

// "opendvd:" names.
bool IsOpenDVDName(const QString& Name);
// The folder and parameters of a name (Title made 0-based); False when the
// name is none or lacks a title number.
bool ParseOpenDVDName(const QString& Name, QString& Folder, TDVDParam& Param);

// A readable byte stream over the cells of chapters From..To of a title: the
// concatenation of their sectors in play order.
class TDVDTitleStream {
public:
    ~TDVDTitleStream();
    // Opens the title; an empty text on success, else the message to show
    // (the CSS text for a scrambled title).
    static std::unique_ptr<TDVDTitleStream> Open(const QString& Folder, const TDVDParam& Param, QString& Error);

    // Reads up to Size bytes at the current position; 0 at the end, -1 on error.
    int Read(uint8_t* Buffer, int Size);
    // Moves to Pos (bytes); False outside the stream.
    bool Seek(qint64 Pos);
    qint64 Size() const { return FTotalBlocks * 2048; }
    qint64 Pos() const { return FPos; }
    // Play time of the chosen chapters in seconds, from the IFO cell times.
    double Length() const { return FLength; }
    // Whether a read stopped at a scrambled pack.
    bool Scrambled() const { return FScrambled; }

private:
    TDVDTitleStream() = default;
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    qint64 FTotalBlocks = 0;
    qint64 FPos = 0;
    double FLength = 0;
    bool FScrambled = false;
};

// Whether a 2048-byte pack holds a PES packet whose scrambling bits are set.
bool IsScrambledPack(const uint8_t* Pack);
