#include "av/DvdSource.h"

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
}

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <mutex>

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

// libdvdread may pick up a CSS library when one is installed; the program
// reads unscrambled discs only and must never crack keys.
ReaderPtr OpenReader(const QString& Folder)
{
    qputenv("DVDREAD_NOKEYS", "1");
    QString path = Folder;
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')))
        path.chop(1);
    return ReaderPtr(DVDOpen(QFile::encodeName(path).constData()));
}

int Bcd(uint8_t v)
{
    return (v >> 4) * 10 + (v & 0x0F);
}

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
    if (Chapter < title.nr_of_ptts) {
        const ptt_info_t& next = title.ptt[Chapter];
        if (next.pgcn == p.pgcn && next.pgn >= 1 && next.pgn <= pgc->nr_of_programs)
            r.Last = pgc->program_map[next.pgn - 1] - 1;
    } else if (p.pgn < pgc->nr_of_programs) {
        r.Last = pgc->program_map[p.pgn] - 1;
    }
    r.First = std::clamp(r.First, 1, int(pgc->nr_of_cells));
    r.Last = std::clamp(r.Last, r.First, int(pgc->nr_of_cells));
    return r;
}

// Cells of the first angle only: the other angles of an angle block are
// alternatives, not a continuation.
bool PlayedCell(const cell_playback_t& c)
{
    return c.block_type != BLOCK_TYPE_ANGLE_BLOCK || c.block_mode == BLOCK_MODE_FIRST_CELL;
}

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
    T.Video.Width = widths[va.picture_size & 3];
    if (va.picture_size == 3)
        T.Video.Height /= 2;
    T.Video.Aspect = va.display_aspect_ratio == 3 ? daHDTV : daTV;

    int chapters = std::min<int>(info.nr_of_ptts, kDVDMaxChapters);
    const pgc_t* firstPgc = nullptr;
    for (int c = 1; c <= chapters; ++c) {
        CellRange r = ChapterCells(vts.get(), info.vts_ttn, c);
        if (!r.Pgc)
            break;
        if (!firstPgc)
            firstPgc = r.Pgc;
        double len = 0;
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
        uint16_t control = firstPgc->audio_control[i];
        if (!(control & 0x8000))
            continue; // not present in this title
        int n = (control >> 8) & 7;
        const audio_attr_t& aa = vts->vtsi_mat->vts_audio_attr[i];
        TDVDAudio& a = T.Audios[T.AudioCount++];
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
        a.Channels = aa.channels + 1;
        if (aa.lang_type == 1 && aa.lang_code) {
            char code[3] = {char(aa.lang_code >> 8), char(aa.lang_code & 0xFF), 0};
            a.LangCode = QByteArray(code).left(4);
            a.LangName = a.LangCode;
        }
    }
    return true;
}

std::mutex gTitlesLock;
QVector<TDVDTitleRead> gTitles;

bool ReadNumber(const QString& Params, const char* Key, qint64& Value)
{
    // Keys stand at the start of the parameters or after a comma.
    QRegularExpression re(QStringLiteral("(?:^|,)%1=(-?\\d+)").arg(QLatin1String(Key)));
    auto m = re.match(Params);
    if (!m.hasMatch())
        return false;
    bool ok = false;
    Value = m.captured(1).toLongLong(&ok);
    return ok;
}

} // namespace

QVector<TDVDTitleRead> DVDReadTitles(const QString& Folder)
{
    QVector<TDVDTitleRead> titles;
    ReaderPtr dvd = OpenReader(Folder);
    if (!dvd)
        return titles;
    IfoPtr vmg(ifoOpen(dvd.get(), 0));
    if (!vmg || !vmg->tt_srpt)
        return titles;
    titles.resize(vmg->tt_srpt->nr_of_srpts);
    for (int i = 0; i < titles.size(); ++i)
        titles[i].Ok = ReadTitle(dvd.get(), vmg.get(), i, titles[i].Title);
    return titles;
}

int DVDEnumTitle(const QString& Folder)
{
    auto titles = DVDReadTitles(Folder);
    std::lock_guard<std::mutex> guard(gTitlesLock);
    gTitles = titles;
    return int(gTitles.size());
}

bool DVDGetTitle(int Index, TDVDTitle& Title)
{
    std::lock_guard<std::mutex> guard(gTitlesLock);
    Title = TDVDTitle();
    if (Index < 0 || Index >= gTitles.size() || !gTitles[Index].Ok)
        return false;
    Title = gTitles[Index].Title;
    return true;
}

bool IsOpenDVDName(const QString& Name)
{
    return Name.size() >= 8 && Name.left(8).toLower() == QLatin1String("opendvd:");
}

bool ParseOpenDVDName(const QString& Name, QString& Folder, TDVDParam& Param)
{
    if (!IsOpenDVDName(Name))
        return false;
    int bar = Name.lastIndexOf(u'|');
    if (bar < 8)
        return false;
    Folder = Name.mid(8, bar - 8);
    QString params = Name.mid(bar + 1);
    qint64 v = 0;
    Param = TDVDParam();
    if (!ReadNumber(params, "Title", v) || v < 1 || v > 99)
        return false;
    Param.Title = quint32(v - 1);
    Param.FromChapter = ReadNumber(params, "FromChapter", v) && v >= 1 ? quint32(v) : 1;
    Param.ToChapter = ReadNumber(params, "ToChapter", v) && v >= 1 ? quint32(v) : quint32(kDVDMaxChapters);
    Param.AudioID = ReadNumber(params, "AudioID", v) && v >= 0 ? quint32(v) : 0;
    Param.SubtitleID = ReadNumber(params, "SubtitleID", v) && v >= 0 ? quint32(v) : 0;
    Param.AudioChannels = ReadNumber(params, "AudioChannels", v) && v >= 0 ? quint32(v) : 0;
    Param.deinterlace = ReadNumber(params, "Deinterlace", v) ? qint32(v) : 0;
    return true;
}

bool IsScrambledPack(const uint8_t* Pack)
{
    // Pack header: 00 00 01 BA, MPEG-2 form (the two top bits 01), 14 bytes
    // plus its stuffing; the PES packet follows.
    if (Pack[0] != 0 || Pack[1] != 0 || Pack[2] != 1 || Pack[3] != 0xBA || (Pack[4] & 0xC0) != 0x40)
        return false;
    int pos = 14 + (Pack[13] & 7);
    while (pos + 7 < 2048) {
        if (Pack[pos] != 0 || Pack[pos + 1] != 0 || Pack[pos + 2] != 1)
            return false;
        uint8_t id = Pack[pos + 3];
        int length = (Pack[pos + 4] << 8) | Pack[pos + 5];
        bool hasHeader = id == 0xBD || (id >= 0xC0 && id <= 0xEF);
        if (hasHeader && (Pack[pos + 6] & 0xC0) == 0x80 && (Pack[pos + 6] & 0x30) != 0)
            return true;
        pos += 6 + length;
    }
    return false;
}

struct TDVDTitleStream::Impl {
    ReaderPtr Dvd;
    FilePtr File;
    struct Run {
        qint64 Sector; // first sector in the title-set VOBs
        qint64 Blocks; // length in sectors
        qint64 Offset; // first block in the stream
    };
    std::vector<Run> Runs;
    std::vector<uint8_t> Block = std::vector<uint8_t>(2048);
    qint64 BlockNo = -1; // block held in Block
};

TDVDTitleStream::~TDVDTitleStream() = default;

std::unique_ptr<TDVDTitleStream> TDVDTitleStream::Open(const QString& Folder, const TDVDParam& Param, QString& Error)
{
    const QString notFound = QStringLiteral("Не удалось открыть раздел DVD.");
    std::unique_ptr<TDVDTitleStream> s(new TDVDTitleStream);
    s->FImpl = std::make_unique<Impl>();
    Impl& d = *s->FImpl;
    d.Dvd = OpenReader(Folder);
    if (!d.Dvd) {
        Error = QStringLiteral("Не удалось найти DVD в указанной папке.");
        return nullptr;
    }
    IfoPtr vmg(ifoOpen(d.Dvd.get(), 0));
    if (!vmg || !vmg->tt_srpt || int(Param.Title) >= vmg->tt_srpt->nr_of_srpts) {
        Error = notFound;
        return nullptr;
    }
    const title_info_t& info = vmg->tt_srpt->title[Param.Title];
    IfoPtr vts(ifoOpen(d.Dvd.get(), info.title_set_nr));
    if (!vts) {
        Error = notFound;
        return nullptr;
    }
    int from = std::max<int>(1, Param.FromChapter);
    int to = std::min<int>(info.nr_of_ptts, Param.ToChapter);
    for (int c = from; c <= to; ++c) {
        CellRange r = ChapterCells(vts.get(), info.vts_ttn, c);
        if (!r.Pgc)
            break;
        for (int cell = r.First; cell <= r.Last; ++cell) {
            const cell_playback_t& cp = r.Pgc->cell_playback[cell - 1];
            if (!PlayedCell(cp) || cp.last_sector < cp.first_sector)
                continue;
            s->FLength += TimeSeconds(cp.playback_time);
            qint64 blocks = qint64(cp.last_sector) - cp.first_sector + 1;
            d.Runs.push_back({qint64(cp.first_sector), blocks, s->FTotalBlocks});
            s->FTotalBlocks += blocks;
        }
    }
    d.File.reset(DVDOpenFile(d.Dvd.get(), info.title_set_nr, DVD_READ_TITLE_VOBS));
    if (d.Runs.empty() || !d.File) {
        Error = notFound;
        return nullptr;
    }
    // A scrambled disc shows it in its first packs already.
    uint8_t probe[2048];
    for (int i = 0; i < 16 && i < s->FTotalBlocks; ++i) {
        if (!s->Seek(qint64(i) * 2048))
            break;
        s->Read(probe, 2048);
        if (s->Scrambled()) {
            Error = QString::fromUtf16(kDVDProtectedText);
            return nullptr;
        }
    }
    s->Seek(0);
    Error.clear();
    return s;
}

bool TDVDTitleStream::Seek(qint64 Pos)
{
    if (Pos < 0 || Pos > Size())
        return false;
    FPos = Pos;
    return true;
}

int TDVDTitleStream::Read(uint8_t* Buffer, int Size)
{
    Impl& d = *FImpl;
    int done = 0;
    while (done < Size && FPos < this->Size()) {
        qint64 blockNo = FPos / 2048;
        if (blockNo != d.BlockNo) {
            auto run = std::upper_bound(d.Runs.begin(), d.Runs.end(), blockNo,
                                        [](qint64 b, const Impl::Run& r) { return b < r.Offset; });
            --run;
            qint64 sector = run->Sector + (blockNo - run->Offset);
            if (DVDReadBlocks(d.File.get(), int(sector), 1, d.Block.data()) != 1)
                return done > 0 ? done : -1;
            if (IsScrambledPack(d.Block.data())) {
                FScrambled = true;
                return done > 0 ? done : -1;
            }
            d.BlockNo = blockNo;
        }
        int offset = int(FPos % 2048);
        int n = std::min(Size - done, 2048 - offset);
        std::memcpy(Buffer + done, d.Block.data() + offset, size_t(n));
        done += n;
        FPos += n;
    }
    return done;
}
