/*
 * Packs a DVD title listing or a stream plan into byte frames, and unpacks and checks such frames
 * at the other end. Each writer fills a payload through a QDataStream and puts the 8-byte header
 * before it; the readers walk the frames, then take the fields out in the order they were written,
 * testing each against its range before it is used as a count, an index or an enum value. A change
 * to the fields on one side must therefore be made on the other. A listing is useful even without
 * its end frame, while a plan counts only when the end frame follows it.
 */
#include "av/DvdTitleAnswer.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <cmath>
#include <functional>

namespace DvdTitleAnswer {

namespace {

// Far above any real answer (a plan of a few thousand runs), far below what
// would hurt to allocate.
constexpr quint32 kMaxPayload = 64u << 20;
// Bounds the vector that ReadPlan resizes before it has seen a single run: 2^20 runs of 16 bytes
// are 16 MiB at the most.
constexpr quint32 kMaxRuns = 1u << 20;
// PlanStream makes at most nine extents, one for each VOB part of a title set, so this leaves
// ample room.
constexpr quint32 kMaxExtents = 64;
constexpr int kMaxPath = 4096;
constexpr int kMaxLangName = 64;

// The header is two little-endian u32 values, the code at byte 0 and the payload's length at byte
// 4. The length leaves out the header, so an end frame is 8 bytes with a length of 0.
QByteArray Frame(quint32 Code, const QByteArray& Payload)
{
    QByteArray out(8, Qt::Uninitialized);
    qToLittleEndian<quint32>(Code, out.data());
    qToLittleEndian<quint32>(quint32(Payload.size()), out.data() + 4);
    return out + Payload;
}

// Both ends must call this before the first field. The version fixes how strings, byte arrays and
// doubles are encoded, and QDataStream would otherwise use big-endian order, unlike the frame
// header.
void Configure(QDataStream& s)
{
    s.setVersion(QDataStream::Qt_6_4);
    s.setByteOrder(QDataStream::LittleEndian);
}

// The stream writes straight into bytes, so the finished payload can be returned as soon as Write
// is done.
QByteArray Payload(const std::function<void(QDataStream&)>& Write)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    Configure(s);
    Write(s);
    return bytes;
}

// Walks the complete frames of Output; Visit gets each code and payload and
// returns False on a malformed one. False when a frame is malformed.
bool Frames(const QByteArray& Output, const std::function<bool(quint32, const QByteArray&)>& Visit)
{
    qsizetype pos = 0;
    while (Output.size() - pos >= 8) {
        const quint32 code = qFromLittleEndian<quint32>(Output.constData() + pos);
        const quint32 length = qFromLittleEndian<quint32>(Output.constData() + pos + 4);
        // Tested before the test for a cut frame, so that an absurd length counts as malformed and
        // not as a frame the helper had no time to finish.
        if (length > kMaxPayload)
            return false;
        if (Output.size() - pos - 8 < qsizetype(length))
            return true; // cut short: the helper died while writing it
        if (!Visit(code, Output.mid(pos + 8, length)))
            return false;
        // Steps over header and payload: a frame at 0 with a length of 5 puts the next one at 13.
        // Fewer than 8 bytes left over end the loop without an error.
        pos += 8 + qsizetype(length);
    }
    return true;
}

// True for 0 to Max inclusive. NaN and infinity are refused first, as a damaged double can hold
// either.
bool Finite(double Value, double Max)
{
    return std::isfinite(Value) && Value >= 0 && Value <= Max;
}

// The field order is that of ReadTitle. Each list goes after its own count, so only the filled
// entries of the fixed arrays are sent.
void WriteTitle(QDataStream& s, const TDVDTitle& T)
{
    s << T.Length << qint32(T.Video.Width) << qint32(T.Video.Height) << qint32(T.Video.Norm) << qint32(T.Video.Aspect)
      << qint32(T.AudioCount);
    for (int i = 0; i < T.AudioCount; ++i) {
        const TDVDAudio& a = T.Audios[i];
        s << qint32(a.Format) << a.ID << qint32(a.Channels) << a.LangCode << a.LangName;
    }
    s << qint32(T.ChapterCount);
    for (int c = 0; c < T.ChapterCount; ++c)
        s << T.ChapterLengths[c];
}

// A title record with every count and field in its range.
bool ReadTitle(QDataStream& s, TDVDTitle& T)
{
    // A title of more than a hundred hours is none.
    constexpr double kMaxSeconds = 100 * 3600.0;
    // The numbers arrive in plain integers and reach T only after their checks, so no enum or
    // count in T ever holds a value outside its range.
    qint32 width = 0, height = 0, norm = 0, aspect = 0, audios = 0, chapters = 0;
    s >> T.Length >> width >> height >> norm >> aspect >> audios;
    if (s.status() != QDataStream::Ok || !Finite(T.Length, kMaxSeconds) || width < 0 || width > 4096 || height < 0 ||
        height > 4096 || (norm != dnPAL && norm != dnNTSC) || (aspect != daTV && aspect != daHDTV) || audios < 0 ||
        audios > kDVDMaxAudio)
        return false;
    // The casts are sound because norm and aspect were compared with their enum values above;
    // likewise audios cannot run past the Audios array in the loop below.
    T.Video = {width, height, TDVDNorm(norm), TDVDAspect(aspect)};
    T.AudioCount = audios;
    for (int i = 0; i < audios; ++i) {
        TDVDAudio& a = T.Audios[i];
        qint32 format = 0, channels = 0;
        s >> format >> a.ID >> channels >> a.LangCode >> a.LangName;
        if (s.status() != QDataStream::Ok || format < 0 || format > 7 || channels < 0 || channels > 8 ||
            a.LangCode.size() > 4 || a.LangName.size() > kMaxLangName)
            return false;
        a.Format = format;
        a.Channels = channels;
    }
    s >> chapters;
    if (s.status() != QDataStream::Ok || chapters < 0 || chapters > kDVDMaxChapters)
        return false;
    T.ChapterCount = chapters;
    for (int c = 0; c < chapters; ++c) {
        s >> T.ChapterLengths[c];
        if (s.status() != QDataStream::Ok || !Finite(T.ChapterLengths[c], kMaxSeconds))
            return false;
    }
    return true;
}

// Runs of sectors: each of at least one sector, none beyond a disc's reach.
bool ReadRuns(QDataStream& s, std::vector<TRun>& Runs)
{
    for (TRun& r : Runs) {
        s >> r.Sector >> r.Blocks;
        if (s.status() != QDataStream::Ok || r.Sector < 0 || r.Blocks < 1 || r.Sector > (qint64(1) << 40) ||
            r.Blocks > (qint64(1) << 40))
            return false;
    }
    return true;
}

} // namespace

QByteArray TitleCountFrame(int Count)
{
    return Frame(fcTitleCount, Payload([&](QDataStream& s) { s << qint32(Count); }));
}

QByteArray TitleFrame(int Index, const TDVDTitleRead& Title)
{
    return Frame(fcTitle, Payload([&](QDataStream& s) {
                     // The index and the flag are present in each title frame; the record follows
                     // only when the flag is 1, and ReadTitleList expects exactly that.
                     s << qint32(Index) << quint8(Title.Ok ? 1 : 0);
                     if (Title.Ok)
                         WriteTitle(s, Title.Title);
                 }));
}

QByteArray PlanFrame(const TStreamPlan& Plan)
{
    return Frame(fcPlan, Payload([&](QDataStream& s) {
                     s << quint32(Plan.Error) << Plan.Length << quint32(Plan.Runs.size());
                     for (const TRun& r : Plan.Runs)
                         s << r.Sector << r.Blocks;
                     s << quint32(Plan.Extents.size());
                     for (const TExtent& e : Plan.Extents)
                         s << e.Path << e.Offset << e.Blocks;
                     s << Plan.LastVobu << quint32(Plan.Tail.size());
                     for (const TRun& r : Plan.Tail)
                         s << r.Sector << r.Blocks;
                 }));
}

QByteArray EndFrame()
{
    return Frame(fcEnd, {});
}

// List is cleared first and then filled frame by frame. When the result is False it can still hold
// what came before the bad frame, so the result must be looked at before List is.
bool ReadTitleList(const QByteArray& Output, TTitleList& List)
{
    List = TTitleList();
    return Frames(Output, [&](quint32 Code, const QByteArray& Bytes) {
        QDataStream s(Bytes);
        Configure(s);
        switch (Code) {
        case fcTitleCount: {
            qint32 count = -1;
            s >> count;
            // A Count of 0 or more means that the count has already come, so a second count frame
            // is refused. Bytes left behind the number make the frame malformed too.
            if (s.status() != QDataStream::Ok || !s.atEnd() || List.Count >= 0 || count < 0 || count > kDVDMaxTitles)
                return false;
            List.Count = count;
            return true;
        }
        case fcTitle: {
            qint32 index = -1;
            quint8 ok = 0;
            s >> index >> ok;
            // Count is still -1 until the count frame has been read, so no index passes before it:
            // the count has to come first.
            if (s.status() != QDataStream::Ok || index < 0 || index >= List.Count || ok > 1 || List.Ended)
                return false;
            TDVDTitleRead t;
            t.Ok = ok == 1;
            if (t.Ok && !ReadTitle(s, t.Title))
                return false;
            if (!s.atEnd())
                return false;
            // A second frame for the same index replaces the first one.
            List.Titles.insert(index, t);
            return true;
        }
        case fcEnd:
            if (List.Count < 0 || List.Ended)
                return false;
            List.Ended = true;
            return true;
        default:
            return false;
        }
    });
}

// Accepts exactly one plan frame followed by one end frame. The plan is built in a local and
// handed over only when all its checks have passed.
std::optional<TStreamPlan> ReadPlan(const QByteArray& Output)
{
    std::optional<TStreamPlan> plan;
    bool ended = false;
    const bool wellFormed = Frames(Output, [&](quint32 Code, const QByteArray& Bytes) {
        if (ended)
            return false;
        if (Code == fcEnd) {
            // An end frame with no plan before it leaves ended False and is refused.
            ended = plan.has_value();
            return ended;
        }
        if (Code != fcPlan || plan)
            return false;
        QDataStream s(Bytes);
        Configure(s);
        TStreamPlan p;
        quint32 error = 0, runs = 0, extents = 0;
        s >> error >> p.Length >> runs;
        if (s.status() != QDataStream::Ok || error > peNoTitle || !Finite(p.Length, 1e7) || runs > kMaxRuns)
            return false;
        p.Error = TPlanError(error);
        // Sized by the checked count; ReadRuns then fills the existing elements and does not
        // append.
        p.Runs.resize(runs);
        if (!ReadRuns(s, p.Runs))
            return false;
        s >> extents;
        if (s.status() != QDataStream::Ok || extents > kMaxExtents)
            return false;
        p.Extents.resize(extents);
        for (TExtent& e : p.Extents) {
            s >> e.Path >> e.Offset >> e.Blocks;
            if (s.status() != QDataStream::Ok || e.Path.isEmpty() || e.Path.size() > kMaxPath || e.Offset < 0 ||
                e.Offset > (qint64(1) << 50) || e.Blocks < 0 || e.Blocks > (qint64(1) << 40))
                return false;
        }
        // The length of the stream in blocks, needed to check LastVobu. At most 2^20 runs of 2^40
        // blocks give 2^60, which still fits in a qint64.
        qint64 blocks = 0;
        for (const TRun& r : p.Runs)
            blocks += r.Blocks;
        quint32 tail = 0;
        s >> p.LastVobu >> tail;
        // LastVobu is an index into the stream: with 50 blocks, -1 to 49 pass. A plan without
        // runs, as sent with an error, can only carry -1.
        if (s.status() != QDataStream::Ok || p.LastVobu < -1 || p.LastVobu >= blocks || tail > quint32(kDVDTailBlocks))
            return false;
        p.Tail.resize(tail);
        qint64 tailBlocks = 0;
        if (!ReadRuns(s, p.Tail))
            return false;
        for (const TRun& r : p.Tail)
            tailBlocks += r.Blocks;
        // The tail makes sense only on the clock that LastVobu stands for, so a tail without it is
        // refused. Its blocks are added up as well, because a few runs could each be far too long.
        if (tailBlocks > kDVDTailBlocks || (tail > 0 && p.LastVobu < 0) || !s.atEnd())
            return false;
        plan = std::move(p);
        return true;
    });
    // Frames also returns True for output that breaks off, so the end frame is what shows that the
    // plan is complete.
    if (!wellFormed || !ended)
        return std::nullopt;
    return plan;
}

} // namespace DvdTitleAnswer
