#pragma once

// DVD-video titles as a source: the title list read from the IFO files of a
// VIDEO_TS folder, an image or a device, the "opendvd:" source names, and a
// byte stream over the cells of chosen chapters that the MPEG-PS demuxer reads
// like a file. Nothing here decrypts CSS: a scrambled title is refused with a
// clear message.
//
// The IFO files are read by the helper program "DvdTitles" beside the program
// (ProgramPath), never in this process: libdvdread ends the process that reads
// some damaged IFO files. A helper that crashes, or that has not answered
// within a minute of program time (then it is ended), leaves the DVD
// unreadable here, and the program goes on. The title stream reads the VOB
// files itself, at the places the helper named.

#include "av/DvdTitleAnswer.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>

// The texts shown when a DVD cannot be read.
inline constexpr const char16_t* kDVDProtectedText = u"Диск защищён от копирования (CSS) и не может быть прочитан.";
inline constexpr const char16_t* kDVDNotFoundText = u"Не удалось найти DVD в указанной папке.";
inline constexpr const char16_t* kDVDNoTitleText = u"Не удалось открыть раздел DVD.";

// How long the helper may read one DVD, in program time, before it is taken
// for hung and ended.
inline constexpr int kDVDHelperTimeoutMs = 60000;

// Reads the titles of the DVD at Folder (a VIDEO_TS folder, the folder above
// it, an image file or a device) and gives their number; 0 when there is none
// or it cannot be read.
int DVDEnumTitle(const QString& Folder);
// Describes title Index (0-based) of the DVD last enumerated; False when that
// title could not be read.
bool DVDGetTitle(int Index, TDVDTitle& Title);
// Reads all titles at once; the title stays zeroed where its IFO is damaged
// (Ok false), or where reading it ended the helper: the titles after it are
// read by a new helper. Empty when the title list itself cannot be read.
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
    // Opens the title; an empty text on success, else the message to show:
    // the CSS text for a scrambled title, kDVDNoTitleText for a title that
    // cannot be read, kDVDNotFoundText when there is no readable DVD (the
    // helper found none, crashed or hung).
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
    // Where the chosen chapters start and end on the title's clock (90 kHz),
    // from the navigation packs of their first and last VOBU; -1 when they
    // do not lie on one clock (cells of several VOBs) or a navigation pack
    // cannot be read. Sound of the chapters' last pictures is stored after
    // them: the stream then goes on past the chapters into what follows on
    // the same clock, and the reader cuts at EndPts.
    qint64 StartPts() const { return FStartPts; }
    qint64 EndPts() const { return FEndPts; }

private:
    TDVDTitleStream() = default;
    struct Impl;
    std::unique_ptr<Impl> FImpl;
    qint64 FTotalBlocks = 0;
    qint64 FPos = 0;
    double FLength = 0;
    bool FScrambled = false;
    qint64 FStartPts = -1, FEndPts = -1;
};

// Whether a 2048-byte pack holds a PES packet whose scrambling bits are set.
bool IsScrambledPack(const uint8_t* Pack);
// The start and end time (90 kHz) of the VOBU a 2048-byte navigation pack
// opens, from its presentation control information; False when Pack is no
// navigation pack.
bool ReadNavTimes(const uint8_t* Pack, quint32& Start, quint32& End);
