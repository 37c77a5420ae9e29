#include "av/DvdSource.h"

#include "foundation/ProgramFolder.h"
#include "platform/Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

using namespace DvdTitleAnswer;

namespace {

enum class THelperEnd {
    Done,   // answered and ended normally
    Died,   // crashed or ended with an error
    Hung,   // ended after it had not answered in time
    Missing // not there, or could not be started
};

// Runs the DVD title helper with Args and gives what it wrote. Its time is
// measured on the program's clock, so that tests decide when a helper counts
// as hung; the real wait polls the process meanwhile.
THelperEnd RunHelper(const QStringList& Args, QByteArray& Output)
{
    Output.clear();
    const QString program = ProgramPath + QStringLiteral("DvdTitles");
    if (!QFileInfo(program).isExecutable()) {
        qWarning("The DVD title helper is missing: %s", qPrintable(program));
        return THelperEnd::Missing;
    }
    QProcess helper;
    helper.setProgram(program);
    helper.setArguments(Args);
    helper.setStandardInputFile(QProcess::nullDevice());
    // libdvdread's complaints about a damaged disc are no message for the user.
    helper.setStandardErrorFile(QProcess::nullDevice());
    helper.start(QIODevice::ReadOnly);
    if (!helper.waitForStarted(30000)) {
        qWarning("The DVD title helper could not be started: %s", qPrintable(helper.errorString()));
        return THelperEnd::Missing;
    }
    const qint64 deadline = Clock::NowMs() + kDVDHelperTimeoutMs;
    bool hung = false;
    while (helper.state() != QProcess::NotRunning && !helper.waitForFinished(20)) {
        if (Clock::NowMs() >= deadline) {
            helper.kill();
            helper.waitForFinished(10000);
            hung = true;
            break;
        }
    }
    Output = helper.readAllStandardOutput();
    if (hung)
        return THelperEnd::Hung;
    return helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0 ? THelperEnd::Done : THelperEnd::Died;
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

// A file the stream may read: a plain file or a device, never a pipe or
// anything else whose opening could wait forever.
bool ReadableSource(const QString& Path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(Path).constData(), &st) == 0 &&
           (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode));
}

} // namespace

QVector<TDVDTitleRead> DVDReadTitles(const QString& Folder)
{
    QVector<TDVDTitleRead> titles;
    int first = 0;
    for (;;) {
        QByteArray output;
        const THelperEnd end = RunHelper({QStringLiteral("titles"), Folder, QString::number(first)}, output);
        TTitleList list;
        // Without the count (the title list itself could not be read, or it
        // ended the helper) there is no DVD; an answer that is not the
        // helper's is not used at all.
        if (!ReadTitleList(output, list) || list.Count < 0 || (first > 0 && list.Count != titles.size()))
            return first > 0 ? titles : QVector<TDVDTitleRead>();
        if (first == 0)
            titles.resize(list.Count);
        for (auto t = list.Titles.constBegin(); t != list.Titles.constEnd(); ++t)
            if (t.key() >= first)
                titles[t.key()] = t.value();
        if (end != THelperEnd::Died || list.Ended)
            return titles; // complete, or hung: the titles not read stay unread
        // Reading the title after the last one listed ended the helper: that
        // title stays unread, and a new helper goes on after it.
        int next = first;
        while (list.Titles.contains(next))
            ++next;
        first = next + 1;
        if (first >= titles.size())
            return titles;
    }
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

bool ReadNavTimes(const uint8_t* Pack, quint32& Start, quint32& End)
{
    // A navigation pack: the pack header, the system header, then the
    // presentation control information as private stream 2 whose first byte
    // is 0 (the data search information follows in a second such packet).
    if (Pack[0] != 0 || Pack[1] != 0 || Pack[2] != 1 || Pack[3] != 0xBA || (Pack[4] & 0xC0) != 0x40)
        return false;
    int pos = 14 + (Pack[13] & 7);
    if (Pack[pos] != 0 || Pack[pos + 1] != 0 || Pack[pos + 2] != 1 || Pack[pos + 3] != 0xBB)
        return false;
    pos += 6 + ((Pack[pos + 4] << 8) | Pack[pos + 5]);
    if (pos + 7 + 20 > 2048 || Pack[pos] != 0 || Pack[pos + 1] != 0 || Pack[pos + 2] != 1 || Pack[pos + 3] != 0xBF ||
        Pack[pos + 6] != 0)
        return false;
    // nv_pck_lbn, vobu_cat, reserved, vobu_uop_ctl, then vobu_s_ptm and vobu_e_ptm.
    const uint8_t* pci = Pack + pos + 7;
    Start = qFromBigEndian<quint32>(pci + 12);
    End = qFromBigEndian<quint32>(pci + 16);
    return true;
}

struct TDVDTitleStream::Impl {
    struct Run {
        qint64 Sector; // first sector in the title set's VOBs
        qint64 Blocks; // length in sectors
        qint64 Offset; // first block in the stream
    };
    std::vector<Run> Runs;
    struct Extent {
        QString Path;
        qint64 Offset;      // byte offset of its first sector in the file
        qint64 FirstSector; // its first sector among the title set's VOBs
        qint64 Blocks;
        std::unique_ptr<QFile> File; // opened at its first read
    };
    std::vector<Extent> Extents;
    std::vector<uint8_t> Block = std::vector<uint8_t>(2048);
    qint64 BlockNo = -1; // block held in Block

    // Sector Sector of the title set's VOBs into Block; False when it cannot be read.
    bool ReadSector(qint64 Sector);
};

bool TDVDTitleStream::Impl::ReadSector(qint64 Sector)
{
    auto e = std::upper_bound(Extents.begin(), Extents.end(), Sector,
                              [](qint64 s, const Extent& x) { return s < x.FirstSector; });
    if (e == Extents.begin())
        return false;
    --e;
    if (Sector >= e->FirstSector + e->Blocks)
        return false;
    if (!e->File) {
        if (!ReadableSource(e->Path))
            return false;
        auto file = std::make_unique<QFile>(e->Path);
        if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        e->File = std::move(file);
    }
    return e->File->seek(e->Offset + (Sector - e->FirstSector) * 2048) &&
           e->File->read(reinterpret_cast<char*>(Block.data()), 2048) == 2048;
}

TDVDTitleStream::~TDVDTitleStream() = default;

std::unique_ptr<TDVDTitleStream> TDVDTitleStream::Open(const QString& Folder, const TDVDParam& Param, QString& Error)
{
    Error = QString::fromUtf16(kDVDNotFoundText);
    QByteArray output;
    const THelperEnd end = RunHelper({QStringLiteral("stream"), Folder, QString::number(Param.Title),
                                      QString::number(Param.FromChapter), QString::number(Param.ToChapter)},
                                     output);
    if (end == THelperEnd::Missing) {
        Error = QStringLiteral("Не найдена программа чтения DVD: %1").arg(ProgramPath + QStringLiteral("DvdTitles"));
        return nullptr;
    }
    std::optional<TStreamPlan> plan = end == THelperEnd::Done ? ReadPlan(output) : std::nullopt;
    if (!plan || plan->Error == peNoDvd)
        return nullptr;
    if (plan->Error != peNone || plan->Runs.empty() || plan->Extents.empty()) {
        Error = QString::fromUtf16(kDVDNoTitleText);
        return nullptr;
    }
    std::unique_ptr<TDVDTitleStream> s(new TDVDTitleStream);
    s->FImpl = std::make_unique<Impl>();
    Impl& d = *s->FImpl;
    s->FLength = plan->Length;
    for (const TRun& r : plan->Runs) {
        d.Runs.push_back({r.Sector, r.Blocks, s->FTotalBlocks});
        s->FTotalBlocks += r.Blocks;
    }
    qint64 sector = 0;
    for (const TExtent& e : plan->Extents) {
        d.Extents.push_back({e.Path, e.Offset, sector, e.Blocks, nullptr});
        sector += e.Blocks;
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
    if (plan->LastVobu >= 0) {
        uint8_t nav[2048];
        quint32 start = 0, end = 0, lastStart = 0, lastEnd = 0;
        if (s->Seek(0) && s->Read(nav, 2048) == 2048 && ReadNavTimes(nav, start, end) &&
            s->Seek(plan->LastVobu * 2048) && s->Read(nav, 2048) == 2048 && ReadNavTimes(nav, lastStart, lastEnd) &&
            lastEnd > start) {
            s->FStartPts = start;
            s->FEndPts = lastEnd;
            // Only a reader that cuts at the end may read on past it.
            for (const TRun& r : plan->Tail) {
                d.Runs.push_back({r.Sector, r.Blocks, s->FTotalBlocks});
                s->FTotalBlocks += r.Blocks;
            }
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
            if (!d.ReadSector(run->Sector + (blockNo - run->Offset))) {
                d.BlockNo = -1;
                return done > 0 ? done : -1;
            }
            if (IsScrambledPack(d.Block.data())) {
                FScrambled = true;
                d.BlockNo = -1;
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
