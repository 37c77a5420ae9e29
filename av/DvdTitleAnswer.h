#pragma once

// The DVD title records, and the form in which the DVD title helper hands
// them to the program. libdvdread can end the process that reads a damaged
// IFO file (a scratched or badly copied disc), so the program never calls it:
// the small helper program "DvdTitles" beside it does, and writes its answer
// to its standard output as frames (u32 code, u32 length, payload, all
// little-endian). The program reads them back and checks every length and
// count before it trusts one; a helper that dies leaves only complete frames
// behind, and those are all the program uses.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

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
// Titles are named 1 to 99 in "opendvd:" names; a disc lists no more.
inline constexpr int kDVDMaxTitles = 99;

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

// A title as listed; the title stays zeroed where its IFO is damaged (Ok false).
struct TDVDTitleRead {
    TDVDTitle Title;
    bool Ok = false;
};

namespace DvdTitleAnswer {

enum TFrameCode : quint32 {
    fcTitleCount = 1, // the number of titles the disc lists
    fcTitle = 2,      // one title: its 0-based index, whether it could be read, the record
    fcPlan = 3,       // where the sectors of chosen chapters lie
    fcEnd = 4         // the answer is complete
};

// Sectors of the title set's VOB data, in play order.
struct TRun {
    qint64 Sector = 0; // first sector, counted through the title set's VOB files
    qint64 Blocks = 0;
};

// Where the title set's VOB sectors lie: Blocks sectors of the file at Path
// from byte Offset. The extents follow one another in sector order.
struct TExtent {
    QString Path;
    qint64 Offset = 0;
    qint64 Blocks = 0;
};

enum TPlanError : quint32 {
    peNone = 0,
    peNoDvd = 1,  // no DVD could be opened there
    peNoTitle = 2 // no such title, or its chapters or VOB files cannot be read
};

struct TStreamPlan {
    TPlanError Error = peNone;
    double Length = 0;      // seconds of the chosen chapters, from the IFO cell times
    std::vector<TRun> Runs; // the chosen chapters' sectors
    std::vector<TExtent> Extents;
    // The block of the stream (counted through Runs) that holds the
    // navigation pack of the chapters' last VOBU; -1 when the chapters do
    // not lie on one clock.
    qint64 LastVobu = -1;
    // Up to kDVDTailBlocks sectors that follow the chapters on their clock.
    std::vector<TRun> Tail;
};

// Sound is stored up to about a second after the picture it belongs to: so
// much of what follows chosen chapters is read for their last sound (4 MiB,
// over three seconds at a DVD's highest rate).
inline constexpr qint64 kDVDTailBlocks = 2048;

QByteArray TitleCountFrame(int Count);
QByteArray TitleFrame(int Index, const TDVDTitleRead& Title);
QByteArray PlanFrame(const TStreamPlan& Plan);
QByteArray EndFrame();

// What the complete frames of a title listing say.
struct TTitleList {
    int Count = -1; // -1 when the count never came
    QMap<int, TDVDTitleRead> Titles;
    bool Ended = false;
};
// False when a frame is malformed (a length, count or field out of range):
// such an answer is not used at all. A frame cut short at the end is no
// fault: the helper died while writing it.
bool ReadTitleList(const QByteArray& Output, TTitleList& List);
// The plan of a complete, well-formed answer; nullopt otherwise.
std::optional<TStreamPlan> ReadPlan(const QByteArray& Output);

} // namespace DvdTitleAnswer
