/*
 * Reads a DVD's title tables through libdvdread and turns them into title records and stream
 * plans. ListTitles opens the disc's main IFO and writes a frame for each title as it goes;
 * PlanStream gathers the sector runs of the chosen chapters, then the files those sectors lie in.
 * Both rest on ChapterCells, which leads from a chapter to a range of cells, and on PlayedCell,
 * which leaves out the alternative angles. libdvdread handles are held in smart pointers, with the
 * reader declared first so that it is closed after the IFO and file handles opened from it.
 */
#include "av/DvdTitleReader.h"

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/dvd_udf.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>

using namespace DvdTitleAnswer;

namespace {

struct ReaderDeleter {
    void operator()(dvd_reader_t* d) const { DVDClose(d); }
};
struct IfoDeleter {
    void operator()(ifo_handle_t* i) const { ifoClose(i); }
};
struct FileDeleter {
    void operator()(dvd_file_t* f) const { DVDCloseFile(f); }
};
using ReaderPtr = std::unique_ptr<dvd_reader_t, ReaderDeleter>;
using IfoPtr = std::unique_ptr<ifo_handle_t, IfoDeleter>;
using FilePtr = std::unique_ptr<dvd_file_t, FileDeleter>;

// Keeps at least one character, so "/" stays the root folder while "/media/disc//" becomes
// "/media/disc".
QString WithoutTrailingSeparators(const QString& Folder)
{
    QString path = Folder;
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')))
        path.chop(1);
    return path;
}

// The result is null when libdvdread cannot open the path; callers must test it before using it.
ReaderPtr OpenReader(const QString& Folder)
{
    return ReaderPtr(DVDOpen(QFile::encodeName(WithoutTrailingSeparators(Folder)).constData()));
}

// Each half of the byte is one decimal digit: 0x59 gives 5 * 10 + 9 = 59.
int Bcd(uint8_t v)
{
    return (v >> 4) * 10 + (v & 0x0F);
}

// The top two bits of frame_u give the frame rate, 1 for 25 frames a second and otherwise 29.97;
// the low six are a BCD frame count. For 0x52 that is 25 frames a second and 12 frames, which adds
// 0.48 seconds.
double TimeSeconds(const dvd_time_t& t)
{
    double fps = ((t.frame_u & 0xC0) >> 6) == 1 ? 25.0 : 30000.0 / 1001.0;
    int frames = Bcd(t.frame_u & 0x3F);
    return Bcd(t.hour) * 3600.0 + Bcd(t.minute) * 60.0 + Bcd(t.second) + frames / fps;
}

// The cells (1-based) of chapter Chapter (1-based) of a title's PGC: the
// first cell of its program up to the cell before the next chapter's.
struct CellRange {
    const pgc_t* Pgc = nullptr;
    int First = 0;
    int Last = 0;
};

// Goes from the title's chapter table to a program of a PGC, and through the program map to cells.
// Each number read from the disc is checked before it is used as an index; when one does not fit,
// Pgc stays null, and that is how callers know that the chapter cannot be used.
CellRange ChapterCells(const ifo_handle_t* Vts, int Ttn, int Chapter)
{
    CellRange r;
    const vts_ptt_srpt_t* ptt = Vts->vts_ptt_srpt;
    if (!ptt || Ttn < 1 || Ttn > ptt->nr_of_srpts)
        return r;
    const ttu_t& title = ptt->title[Ttn - 1];
    if (Chapter < 1 || Chapter > title.nr_of_ptts)
        return r;
    const ptt_info_t& p = title.ptt[Chapter - 1];
    const pgcit_t* pgcit = Vts->vts_pgcit;
    if (!pgcit || p.pgcn < 1 || p.pgcn > pgcit->nr_of_pgci_srp)
        return r;
    const pgc_t* pgc = pgcit->pgci_srp[p.pgcn - 1].pgc;
    if (!pgc || !pgc->program_map || !pgc->cell_playback || p.pgn < 1 || p.pgn > pgc->nr_of_programs)
        return r;
    r.Pgc = pgc;
    r.First = pgc->program_map[p.pgn - 1];
    r.Last = pgc->nr_of_cells;
    // With a program map of 1, 3, 6, a chapter at program 2 followed by one at program 3 gets
    // cells 3 to 5. When the next chapter lies in another PGC, this one runs to the last cell of
    // its own.
    if (Chapter < title.nr_of_ptts) {
        const ptt_info_t& next = title.ptt[Chapter];
        if (next.pgcn == p.pgcn && next.pgn >= 1 && next.pgn <= pgc->nr_of_programs)
            r.Last = pgc->program_map[next.pgn - 1] - 1;
    } else if (p.pgn < pgc->nr_of_programs) {
        // The title's last chapter has no successor to stop at, so it ends with its own program
        // when more programs follow in the PGC.
        r.Last = pgc->program_map[p.pgn] - 1;
    }
    r.First = std::clamp(r.First, 1, int(pgc->nr_of_cells));
    // Last is never below First, so even a program map that runs backwards yields a range of at
    // least one cell.
    r.Last = std::clamp(r.Last, r.First, int(pgc->nr_of_cells));
    return r;
}

// Whether two cells (1-based) of a PGC are parts of the same VOB.
bool SameVob(const pgc_t* Pgc, int CellA, int CellB)
{
    // Without a position table the VOBs are unknown and the answer is False; PlanStream then
    // treats the cells as not sharing a clock.
    return Pgc->cell_position && Pgc->cell_position[CellA - 1].vob_id_nr == Pgc->cell_position[CellB - 1].vob_id_nr;
}

// Cells of the first angle only: the other angles of an angle block are
// alternatives, not a continuation.
bool PlayedCell(const cell_playback_t& c)
{
    return c.block_type != BLOCK_TYPE_ANGLE_BLOCK || c.block_mode == BLOCK_MODE_FIRST_CELL;
}

// Fills T from the IFO of the title set that holds the title. False when the title, its IFO or its
// first chapter cannot be used; T may then be partly filled, and TitleFrame sends no record for
// it.
bool ReadTitle(dvd_reader_t* Dvd, const ifo_handle_t* Vmg, int Index, TDVDTitle& T)
{
    T = TDVDTitle();
    const tt_srpt_t* tt = Vmg->tt_srpt;
    if (!tt || Index < 0 || Index >= tt->nr_of_srpts)
        return false;
    const title_info_t& info = tt->title[Index];
    IfoPtr vts(ifoOpen(Dvd, info.title_set_nr));
    if (!vts || !vts->vtsi_mat)
        return false;
    const video_attr_t& va = vts->vtsi_mat->vts_video_attr;
    T.Video.Norm = va.video_format == 1 ? dnPAL : dnNTSC;
    T.Video.Height = va.video_format == 1 ? 576 : 480;
    static const int widths[4] = {720, 704, 352, 352};
    // picture_size picks the width; its last value also means half the lines, so it gives 352 by
    // 288 for PAL and 352 by 240 for NTSC.
    T.Video.Width = widths[va.picture_size & 3];
    if (va.picture_size == 3)
        T.Video.Height /= 2;
    // The attribute's value 3 stands for 16:9.
    T.Video.Aspect = va.display_aspect_ratio == 3 ? daHDTV : daTV;

    int chapters = std::min<int>(info.nr_of_ptts, kDVDMaxChapters);
    const pgc_t* firstPgc = nullptr;
    for (int c = 1; c <= chapters; ++c) {
        // The first chapter that cannot be resolved ends the list. ChapterCount then keeps the
        // number of the chapter before it, so there are no gaps among the lengths.
        CellRange r = ChapterCells(vts.get(), info.vts_ttn, c);
        if (!r.Pgc)
            break;
        if (!firstPgc)
            firstPgc = r.Pgc;
        double len = 0;
        // Counting the cells of the other angles too would make the chapter longer than it plays.
        for (int cell = r.First; cell <= r.Last; ++cell)
            if (PlayedCell(r.Pgc->cell_playback[cell - 1]))
                len += TimeSeconds(r.Pgc->cell_playback[cell - 1].playback_time);
        T.ChapterLengths[c - 1] = len;
        T.ChapterCount = c;
    }
    if (!firstPgc)
        return false;
    for (int c = 0; c < T.ChapterCount; ++c)
        T.Length += T.ChapterLengths[c];

    int audios = std::min<int>(vts->vtsi_mat->nr_of_vts_audio_streams, kDVDMaxAudio);
    for (int i = 0; i < audios; ++i) {
        // Bit 15 tells whether the stream is present and bits 8 to 10 hold its number: 0x8100 is
        // stream 1, which for AC3 gives the id 0x81.
        uint16_t control = firstPgc->audio_control[i];
        if (!(control & 0x8000))
            continue; // not present in this title
        int n = (control >> 8) & 7;
        const audio_attr_t& aa = vts->vtsi_mat->vts_audio_attr[i];
        // AudioCount moves on only for streams that are present, so the records are packed and
        // their index can differ from i.
        TDVDAudio& a = T.Audios[T.AudioCount++];
        // Translates the disc's audio code into the Format numbers of TDVDAudio and adds the
        // stream number to the id base of that kind of sound.
        switch (aa.audio_format) {
        case 0:
            a.Format = 4;
            a.ID = 0x80 + n;
            break; // AC3
        case 2:
            a.Format = 1;
            a.ID = 0xC0 + n;
            break; // MPEG-1 layer 2
        case 3:
            a.Format = 2;
            a.ID = 0xC0 + n;
            break; // MPEG-2 extension
        case 4:
            a.Format = 6;
            a.ID = 0xA0 + n;
            break; // LPCM
        case 6:
            a.Format = 5;
            a.ID = 0x88 + n;
            break; // DTS
        default:
            a.Format = 3;
            a.ID = 0xC0 + n;
            break;
        }
        // The disc stores the number of channels less one.
        a.Channels = aa.channels + 1;
        // The code is two letters in one 16-bit value: 0x656E gives "en".
        if (aa.lang_type == 1 && aa.lang_code) {
            char code[3] = {char(aa.lang_code >> 8), char(aa.lang_code & 0xFF), 0};
            a.LangCode = QByteArray(code).left(4);
            a.LangName = a.LangCode;
        }
    }
    return true;
}

// A file of a DVD folder as libdvdread finds it: in the folder itself, then
// in its "VIDEO_TS" and "video_ts", the name in any letter case.
QString FindDvdFile(const QString& Root, const QString& Name)
{
    for (const QString& folder : {Root, Root + QStringLiteral("/VIDEO_TS"), Root + QStringLiteral("/video_ts")}) {
        // A folder that does not exist gives an empty list, so the search simply goes on to the
        // next one.
        const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& entry : entries)
            if (entry.compare(Name, Qt::CaseInsensitive) == 0)
                return folder + u'/' + entry;
    }
    return {};
}

// Where libdvdread reads the VOB sectors of title set TitleSet, Blocks of
// them: in a folder the files VTS_nn_1.VOB to VTS_nn_9.VOB one after the
// other, each counting its whole sectors; in an image or on a device the run
// from the first file's sector on the disc. Empty when the layout found is not
// the one libdvdread read.
std::vector<TExtent> VobExtents(dvd_reader_t* Dvd, const QString& Folder, int TitleSet, qint64 Blocks)
{
    const QString path = WithoutTrailingSeparators(Folder);
    // A folder, an image and a device need different handling below; stat tells them apart.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    if (S_ISDIR(st.st_mode)) {
        std::vector<TExtent> extents;
        qint64 total = 0;
        for (int part = 1; part <= 9; ++part) {
            const QString file =
                FindDvdFile(path, QStringLiteral("VTS_%1_%2.VOB").arg(TitleSet, 2, 10, QLatin1Char('0')).arg(part));
            // The parts are numbered without gaps, so the first missing one ends the set.
            if (file.isEmpty())
                break;
            const QFileInfo info(file);
            // Whole sectors only: a file of 5000 bytes counts as 2, and the rest is left out.
            extents.push_back({info.absoluteFilePath(), 0, info.size() / 2048});
            total += extents.back().Blocks;
        }
        // Sector numbers count through the files in order, so a total that differs from
        // libdvdread's would make them point at the wrong data.
        return total == Blocks ? extents : std::vector<TExtent>();
    }
    uint32_t size = 0;
    const QByteArray name = QStringLiteral("/VIDEO_TS/VTS_%1_1.VOB").arg(TitleSet, 2, 10, QLatin1Char('0')).toLatin1();
    // Gives the file's first sector on the disc, or 0 when the file is not found.
    const uint32_t start = UDFFindFile(Dvd, name.constData(), &size);
    if (start == 0)
        return {};
    // Widened before the multiplication, because a start of 2097152 sectors is already 4 GiB and
    // would overflow 32 bits.
    return {{QFileInfo(path).absoluteFilePath(), qint64(start) * 2048, Blocks}};
}

} // namespace

namespace DvdTitleReader {

// When the disc cannot be opened, the answer is a count of 0 and the end. A negative First counts
// as 0, and one past the last title yields no title frames, though the count is still that of the
// whole disc.
void ListTitles(const QString& Folder, int First, const std::function<void(const QByteArray&)>& Write)
{
    ReaderPtr dvd = OpenReader(Folder);
    // IFO number 0 is the disc's video manager, which lists the titles of all title sets.
    IfoPtr vmg(dvd ? ifoOpen(dvd.get(), 0) : nullptr);
    const int count = vmg && vmg->tt_srpt ? std::min<int>(vmg->tt_srpt->nr_of_srpts, kDVDMaxTitles) : 0;
    Write(TitleCountFrame(count));
    for (int i = std::max(First, 0); i < count; ++i) {
        TDVDTitleRead title;
        // A title that cannot be read is still sent, with Ok False, and the listing goes on.
        title.Ok = ReadTitle(dvd.get(), vmg.get(), i, title.Title);
        Write(TitleFrame(i, title));
    }
    Write(EndFrame());
}

// Collects one run for each played cell, then the tail after them, then the extents. Error tells
// whether the rest may be used.
TStreamPlan PlanStream(const QString& Folder, int Title, int FromChapter, int ToChapter)
{
    TStreamPlan plan;
    ReaderPtr dvd = OpenReader(Folder);
    if (!dvd) {
        plan.Error = peNoDvd;
        return plan;
    }
    // Set ahead of the work, so that the early returns below report it; it is cleared only at the
    // very end.
    plan.Error = peNoTitle;
    IfoPtr vmg(ifoOpen(dvd.get(), 0));
    if (!vmg || !vmg->tt_srpt || Title < 0 || Title >= vmg->tt_srpt->nr_of_srpts)
        return plan;
    const title_info_t& info = vmg->tt_srpt->title[Title];
    IfoPtr vts(ifoOpen(dvd.get(), info.title_set_nr));
    if (!vts)
        return plan;
    // When the clamped range is empty, as with a FromChapter beyond the last chapter, no run is
    // collected and the result is peNoTitle.
    const int from = std::max(1, FromChapter);
    const int to = std::min<int>(info.nr_of_ptts, ToChapter);
    // The chosen cells lie on one clock when they are parts of one VOB in
    // its own order; the last of them and the block of its last VOBU.
    const pgc_t* clockPgc = nullptr;
    int lastCell = 0;
    bool oneClock = true;
    qint64 blocksBefore = 0, lastVobu = -1;
    for (int c = from; c <= to; ++c) {
        CellRange r = ChapterCells(vts.get(), info.vts_ttn, c);
        if (!r.Pgc)
            break;
        for (int cell = r.First; cell <= r.Last; ++cell) {
            const cell_playback_t& cp = r.Pgc->cell_playback[cell - 1];
            if (!PlayedCell(cp) || cp.last_sector < cp.first_sector)
                continue;
            // Each cell is compared with the one chosen before it. A different PGC, a step back in
            // cells or sectors, or another VOB breaks the clock, and once broken it stays so.
            if (clockPgc) {
                const cell_playback_t& before = clockPgc->cell_playback[lastCell - 1];
                oneClock = oneClock && r.Pgc == clockPgc && cell > lastCell && cp.first_sector > before.last_sector &&
                           SameVob(r.Pgc, lastCell, cell);
            }
            clockPgc = r.Pgc;
            lastCell = cell;
            plan.Length += TimeSeconds(cp.playback_time);
            // Both ends belong to the cell: sectors 100 to 149 are 50 blocks.
            const qint64 blocks = qint64(cp.last_sector) - cp.first_sector + 1;
            // Overwritten for each cell, so the last one's value remains. It is turned from a disc
            // sector into a stream block: with 50 blocks before, a cell from sector 200 and a VOBU
            // at 230 give 80. A start outside the cell gives -1.
            lastVobu = cp.last_vobu_start_sector >= cp.first_sector && cp.last_vobu_start_sector <= cp.last_sector
                           ? blocksBefore + (cp.last_vobu_start_sector - cp.first_sector)
                           : -1;
            plan.Runs.push_back({qint64(cp.first_sector), blocks});
            blocksBefore += blocks;
        }
    }
    FilePtr file(DVDOpenFile(dvd.get(), info.title_set_nr, DVD_READ_TITLE_VOBS));
    // A fresh plan is returned so that no runs or length gathered so far go out with the error.
    if (plan.Runs.empty() || !file)
        return {peNoTitle, 0, {}, {}, -1, {}};
    if (oneClock && lastVobu >= 0) {
        plan.LastVobu = lastVobu;
        // The cells that go on from the last chosen one in the same VOB,
        // sector after sector, hold the sound of its last pictures.
        qint64 tail = kDVDTailBlocks;
        // Cells are 1-based, so cell - 1 is the index of this cell and cell - 2 that of the one
        // before it.
        for (int cell = lastCell + 1; cell <= clockPgc->nr_of_cells && tail > 0; ++cell) {
            const cell_playback_t& before = clockPgc->cell_playback[cell - 2];
            const cell_playback_t& cp = clockPgc->cell_playback[cell - 1];
            if (!PlayedCell(cp) || cp.first_sector != before.last_sector + 1 || cp.last_sector < cp.first_sector ||
                !SameVob(clockPgc, lastCell, cell))
                break;
            // The last piece is cut to what is left: after 1500 blocks, a cell of 900 adds only
            // 548 of the 2048.
            const qint64 blocks = std::min<qint64>(tail, qint64(cp.last_sector) - cp.first_sector + 1);
            plan.Tail.push_back({qint64(cp.first_sector), blocks});
            tail -= blocks;
        }
    }
    // The size libdvdread reports for the title set is the measure that VobExtents holds the files
    // on disk against.
    plan.Extents = VobExtents(dvd.get(), Folder, info.title_set_nr, DVDFileSize(file.get()));
    if (plan.Extents.empty())
        return {peNoTitle, 0, {}, {}, -1, {}};
    plan.Error = peNone;
    return plan;
}

} // namespace DvdTitleReader
