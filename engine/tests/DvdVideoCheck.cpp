/*
 * Checks that a disc image holds its DVD-Video files at the sectors their own IFO tables name, and
 * builds a small DVD-Video folder to try this on. ImageFaults loads the image and makes one map of
 * file names to extents per file system view, from directory records for ISO 9660 and Joliet and
 * through libdvdread for UDF. Each map goes to IfoAddressFaults, which compares it with the tables
 * read from the image bytes. Faults come back as lines of text, and an empty list means that none
 * were found. MakeDvdVideo stands apart and runs ffmpeg and dvdauthor.
 */
#include "engine/tests/DvdVideoCheck.h"

#include "engine/tests/ImageTestSupport.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <dvdread/dvd_reader.h>
#include <dvdread/dvd_udf.h>

#include <memory>

namespace dvdcheck {

namespace {

constexpr qint64 kSector = 2048;

// Offsets in the management tables that open VIDEO_TS.IFO (VMGI) and
// VTS_nn_0.IFO (VTSI), all big-endian sector counts from the IFO's start.
constexpr int kLastSectorOfSet = 0x0C;  // last sector of the whole set, backup included
constexpr int kLastSectorOfInfo = 0x1C; // last sector of the IFO itself
constexpr int kMenuVobs = 0xC0;         // menu VOB start, 0 when there is none
constexpr int kSecondTable = 0xC4;      // VMGI: title search table; VTSI: title VOBs start
// A title search table entry: 12 bytes from byte 8; title set number at 6,
// the set's start (counted from VIDEO_TS.IFO) at 8.
constexpr int kTitleEntries = 8;
constexpr int kTitleEntryBytes = 12;

// An offset outside the image gives 0 instead of reading past the end. Callers take 0 as no menu,
// so a truncated image leads to fault lines or skipped checks and not to a crash.
quint32 Be32At(const QByteArray& Image, qint64 Offset)
{
    if (Offset < 0 || Offset + 4 > Image.size())
        return 0;
    return qFromBigEndian<quint32>(Image.constData() + Offset);
}

// As with Be32At, 0 stands for out of range. For the title count this leaves the table empty,
// which is then reported.
quint16 Be16At(const QByteArray& Image, qint64 Offset)
{
    if (Offset < 0 || Offset + 2 > Image.size())
        return 0;
    return qFromBigEndian<quint16>(Image.constData() + Offset);
}

// Pads the set number to two digits: set 1 with "0.IFO" gives VTS_01_0.IFO.
QString TitleSetFile(int Set, const char* Rest)
{
    return QStringLiteral("VTS_%1_%2").arg(Set, 2, 10, QLatin1Char('0')).arg(QLatin1String(Rest));
}

} // namespace

// Finds the first volume descriptor of the wanted kind, then the VIDEO_TS folder in its root, and
// maps that folder's files. The result is empty if either is absent.
Extents IsoExtents(const QByteArray& Image, bool Joliet)
{
    // Volume descriptors start at sector 16 and end with one of type 255. The upper bound stops
    // the search in an image that lacks the terminator.
    for (quint32 s = 16; s < 32; ++s) {
        const QByteArray d = imagetest::Sector(Image, s);
        if (d.size() < kSector || quint8(d[0]) == 255)
            break;
        // A Joliet descriptor is of type 2 with an escape sequence starting "%/" at byte 88. The
        // third character, which tells the Joliet level, is not compared, so every level matches.
        const bool joliet = quint8(d[0]) == 2 && d.mid(88, 2) == QByteArray("%/");
        if (d.mid(1, 5) != "CD001" || (Joliet ? !joliet : quint8(d[0]) != 1))
            continue;
        auto nameOf = [&](const imagetest::DirRecord& r) {
            QString name = Joliet ? imagetest::JolietName(r.name) : QString::fromLatin1(r.name);
            // Drops the version and the case, so "video_ts.ifo;1" becomes VIDEO_TS.IFO and all
            // views use the same keys.
            return name.section(QLatin1Char(';'), 0, 0).toUpper();
        };
        // The root's directory record lies at byte 156 of the descriptor, which puts its
        // little-endian extent at 158 and its size at 166.
        for (const imagetest::DirRecord& folder :
             imagetest::ReadDirectory(Image, imagetest::Le32(d, 158), imagetest::Le32(d, 166))) {
            if (!(folder.flags & 2) || nameOf(folder) != QLatin1String("VIDEO_TS"))
                continue;
            Extents out;
            const QList<imagetest::DirRecord> records = imagetest::ReadDirectory(Image, folder.extent, folder.size);
            // The first two records are the folder itself and its parent, so files start at index
            // 2.
            for (int i = 2; i < records.size(); ++i)
                if (!(records[i].flags & 2))
                    out.insert(nameOf(records[i]), {records[i].extent, records[i].size});
            return out;
        }
        return {};
    }
    return {};
}

// Takes a path and not the bytes, because libdvdread opens the image itself. The smart pointer
// closes the reader on every return and does nothing for a null one.
Extents UdfExtents(const QString& Image)
{
    const std::unique_ptr<dvd_reader_t, void (*)(dvd_reader_t*)> dvd(DVDOpen(QFile::encodeName(Image).constData()),
                                                                     DVDClose);
    if (!dvd)
        return {};
    Extents out;
    auto find = [&](const QString& Name) {
        uint32_t size = 0;
        const QByteArray path = "/VIDEO_TS/" + Name.toLatin1();
        // UDFFindFile returns 0 for a file it does not find, and such a name is left out of the
        // map.
        if (const uint32_t sector = UDFFindFile(dvd.get(), path.constData(), &size))
            out.insert(Name, {sector, size});
    };
    for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.VOB", "VIDEO_TS.BUP"})
        find(QLatin1String(name));
    for (int set = 1; set <= 99; ++set) {
        find(TitleSetFile(set, "0.IFO"));
        // Sets are numbered without gaps, so the first missing IFO ends the search. A set beyond a
        // gap is therefore not in the map.
        if (!out.contains(TitleSetFile(set, "0.IFO")))
            break;
        for (const char* rest :
             {"0.VOB", "1.VOB", "2.VOB", "3.VOB", "4.VOB", "5.VOB", "6.VOB", "7.VOB", "8.VOB", "9.VOB", "0.BUP"})
            find(TitleSetFile(set, rest));
    }
    return out;
}

// Checks one view's map against the tables. Sector numbers in an IFO count from that IFO's own
// start, so each is added to the start of the manager or of the title set before it is compared.
// Without a manager there is nothing to count from, and the check ends with that one fault.
QStringList IfoAddressFaults(const QByteArray& Image, const Extents& Files)
{
    QStringList faults;
    // A file the folder does not have is not looked for: dvdauthor names a
    // start for a menu it wrote no VOB for (a menu of commands alone).
    auto expect = [&](const QString& Name, qint64 Sector) {
        if (Files.contains(Name) && Files[Name].Sector != Sector)
            faults
                << QStringLiteral("%1: IFO says sector %2, image has %3").arg(Name).arg(Sector).arg(Files[Name].Sector);
    };
    if (!Files.contains(QStringLiteral("VIDEO_TS.IFO")))
        return {QStringLiteral("VIDEO_TS.IFO: not in the image")};
    // Held in 64 bits so that the byte offset does not wrap in images above 4 GiB.
    const qint64 vmg = Files[QStringLiteral("VIDEO_TS.IFO")].Sector;
    const qint64 at = vmg * kSector;
    if (Image.mid(at, 12) != "DVDVIDEO-VMG")
        return {QStringLiteral("VIDEO_TS.IFO: no video manager at sector %1").arg(vmg)};
    if (const quint32 menu = Be32At(Image, at + kMenuVobs))
        expect(QStringLiteral("VIDEO_TS.VOB"), vmg + menu);
    // The backup is as long as the IFO and ends the set. If the set's last sector is 99 and the
    // IFO's is 9, the backup fills 90 to 99 and starts at 99 - 9 = 90.
    expect(QStringLiteral("VIDEO_TS.BUP"),
           vmg + Be32At(Image, at + kLastSectorOfSet) - Be32At(Image, at + kLastSectorOfInfo));

    // Title set number -> its start, from the title search table.
    QMap<int, quint32> sets;
    // Several titles may lie in one set. The map keeps one entry per set number, so each set is
    // checked once.
    const qint64 table = (vmg + Be32At(Image, at + kSecondTable)) * kSector;
    for (int i = 0, titles = Be16At(Image, table); i < titles; ++i) {
        // For the third title, i = 2, the entry starts at byte 8 + 24 = 32, its set number is at
        // 38 and its start at 40.
        const qint64 entry = table + kTitleEntries + qint64(i) * kTitleEntryBytes;
        if (entry + kTitleEntryBytes > Image.size())
            break;
        sets.insert(quint8(Image[entry + 6]), Be32At(Image, entry + 8));
    }
    if (sets.isEmpty())
        faults << QStringLiteral("VIDEO_TS.IFO: no title set");
    for (auto it = sets.begin(); it != sets.end(); ++it) {
        const qint64 vts = vmg + it.value();
        // A missing IFO is noted, but the check goes on, since the sector named in the table can
        // still be examined in the image.
        if (!Files.contains(TitleSetFile(it.key(), "0.IFO")))
            faults << QStringLiteral("%1: not in the image").arg(TitleSetFile(it.key(), "0.IFO"));
        expect(TitleSetFile(it.key(), "0.IFO"), vts);
        const qint64 v = vts * kSector;
        // Without the signature the offsets read from this sector would mean nothing, so the rest
        // of the set is skipped.
        if (Image.mid(v, 12) != "DVDVIDEO-VTS") {
            faults << QStringLiteral("%1: no title set at sector %2").arg(TitleSetFile(it.key(), "0.IFO")).arg(vts);
            continue;
        }
        if (const quint32 menu = Be32At(Image, v + kMenuVobs))
            expect(TitleSetFile(it.key(), "0.VOB"), vts + menu);
        // The title VOBs are one stream cut into files: each follows the last.
        qint64 next = vts + Be32At(Image, v + kSecondTable);
        for (int k = 1; k <= 9; ++k) {
            const QString name = TitleSetFile(it.key(), QByteArray::number(k).append(".VOB").constData());
            if (!Files.contains(name))
                break;
            expect(name, next);
            // Rounds the size up to whole sectors: a VOB of 5000 bytes takes 3, so the next part
            // must start 3 sectors later.
            next += (qint64(Files.value(name).Size) + kSector - 1) / kSector;
        }
        expect(TitleSetFile(it.key(), "0.BUP"),
               vts + Be32At(Image, v + kLastSectorOfSet) - Be32At(Image, v + kLastSectorOfInfo));
    }
    return faults;
}

QStringList ImageFaults(const QString& Image)
{
    QFile file(Image);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("%1: cannot be read").arg(Image)};
    const QByteArray image = file.readAll();
    QStringList faults;
    auto check = [&](const QString& View, const Extents& Files) {
        for (const QString& f : IfoAddressFaults(image, Files))
            faults << View + QStringLiteral(": ") + f;
    };
    // This view is checked even when its map is empty, so an image without VIDEO_TS is reported.
    // The other two are optional, and their absence is no fault.
    check(QStringLiteral("ISO 9660"), IsoExtents(image, false));
    if (const Extents joliet = IsoExtents(image, true); !joliet.isEmpty())
        check(QStringLiteral("Joliet"), joliet);
    if (const Extents udf = UdfExtents(Image); !udf.isEmpty())
        check(QStringLiteral("UDF"), udf);
    return faults;
}

// Returns the path of the finished VIDEO_TS folder, or an empty string with the reason in Error if
// the caller passed one. Both tools must be installed.
QString MakeDvdVideo(const QString& Folder, QString* Error)
{
    auto fail = [&](const QString& Why) {
        if (Error)
            *Error = Why;
        return QString();
    };
    auto failed = [&](const char* Tool, const imagetest::ProcessResult& r) {
        return fail(r.started ? QStringLiteral("%1 ended with code %2: %3")
                                    .arg(QLatin1String(Tool))
                                    .arg(r.exitCode)
                                    .arg(QString::fromUtf8(r.err).trimmed())
                              : QStringLiteral("%1 did not start").arg(QLatin1String(Tool)));
    };
    // Creates Folder as well when it does not exist yet, which the clips and the XML file need.
    QDir().mkpath(Folder + QStringLiteral("/AUDIO_TS"));
    // Half a second of PAL video with sound each: the smallest clips
    // dvdauthor makes whole cells and menus of.
    for (const char* clip : {"menu", "a", "b"}) {
        const imagetest::ProcessResult r = imagetest::RunTool(
            QStringLiteral("ffmpeg"),
            {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "testsrc=size=720x576:rate=25:duration=0.5", "-f", "lavfi", "-i", "sine=duration=0.5", "-target",
             "pal-dvd", "-aspect", "4:3", "-shortest", Folder + QStringLiteral("/%1.mpg").arg(QLatin1String(clip))});
        if (r.exitCode != 0)
            return failed("ffmpeg", r);
    }
    const QString xml = Folder + QStringLiteral("/dvd.xml");
    QFile f(xml);
    if (!f.open(QIODevice::WriteOnly))
        return fail(xml + QStringLiteral(": ") + f.errorString());
    // The manager's menu holds only commands, the case in which a VOB may be named but absent. The
    // second set joins two clips. The folder is escaped because it stands inside XML attributes,
    // and both places are filled by one arg call, so a percent sign in the path is not substituted
    // again.
    f.write(QStringLiteral(R"(<dvdauthor dest="%1">
 <vmgm>
  <menus><video format="pal"/><pgc><pre>jump titleset 1 menu;</pre></pgc></menus>
 </vmgm>
 <titleset>
  <menus><video format="pal"/><pgc entry="root"><vob file="%2/menu.mpg"/><post>jump title 1;</post></pgc></menus>
  <titles><video format="pal"/><pgc><vob file="%2/a.mpg"/><post>call vmgm menu 1;</post></pgc></titles>
 </titleset>
 <titleset>
  <titles><video format="pal"/><pgc><vob file="%2/b.mpg"/><vob file="%2/a.mpg"/><post>call vmgm menu 1;</post></pgc></titles>
 </titleset>
</dvdauthor>
)")
                .arg(Folder.toHtmlEscaped(), Folder.toHtmlEscaped())
                .toUtf8());
    // Closing writes out the buffered text before dvdauthor opens the file.
    f.close();
    const imagetest::ProcessResult r = imagetest::RunTool(QStringLiteral("dvdauthor"), {QStringLiteral("-x"), xml});
    // The inputs are removed before the exit code is looked at, so they are gone after a failure
    // too.
    for (const char* clip : {"menu.mpg", "a.mpg", "b.mpg", "dvd.xml"})
        QFile::remove(Folder + QLatin1Char('/') + QLatin1String(clip));
    if (r.exitCode != 0)
        return failed("dvdauthor", r);
    return Folder + QStringLiteral("/VIDEO_TS");
}

} // namespace dvdcheck
