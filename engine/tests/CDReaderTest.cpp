// Reading pressed audio CDs and CD-Extra discs from a virtual writer, and the
// table of contents and CD-Text decoders against damaged input.

#include "engine/dbeCDReader.h"
#include "engine/tests/DriveFixture.h"
#include "foundation/AnsiCodePage.h"
#include "platform/VirtualAudioCd.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using drivetest::VirtualDrives;

// PCM whose every byte tells where it is, so a shifted sector shows.
QByteArray Pcm(int bytes, int seed)
{
    // The byte value grows by 7 per byte, by 31 per seed and by 1 per 2352-byte sector. Without
    // the sector term, byte 0 of one sector and the next would differ by 80 (2352 * 7 mod 256);
    // with it they differ by 81.
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        b[i] = char((i * 7 + seed * 31 + i / 2352) & 0xFF);
    return b;
}

vdrive::AudioCdSpec ThreeTracks()
{
    // The tracks take 10, 5 and 7 sectors, so they start at 0, 10 and 15 and the audio ends at 22.
    // The tests below use these numbers directly, so a changed length here changes them too.
    vdrive::AudioCdSpec spec;
    spec.cdText = true;
    spec.albumTitle = UnicodeToAnsi(QStringLiteral("Альбом"));
    spec.albumPerformer = "Band";
    spec.tracks.push_back({Pcm(2352 * 10, 1), UnicodeToAnsi(QStringLiteral("Первая")), "A"});
    spec.tracks.push_back({Pcm(2352 * 4 + 1000, 2), "", "B"}); // odd length: padded to 5 sectors
    spec.tracks.push_back({Pcm(2352 * 7, 3), "AC/DC. Live", "C"});
    return spec;
}

struct AudioDisc {
    VirtualDrives drives;
    // Initialised from drives, so it has to stay declared after it. The reader comes last and is
    // therefore destroyed first, while the drive is still there.
    vdrive::VirtualDrive drive = drives.Add(QStringLiteral("writer0"));
    std::unique_ptr<TCdReader> reader;

    explicit AudioDisc(const vdrive::AudioCdSpec& spec)
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(vdrive::InsertAudioCd(drive, spec));
        reader = TCdReader::Open(drive.DevicePath());
        EXPECT_TRUE(reader);
    }
};

// A full TOC descriptor.
void Point(std::vector<uint8_t>& d, int session, uint8_t control, uint8_t point, uint32_t lba, uint8_t adr = 1)
{
    // Addresses are written as minute, second and frame, counted from 150 frames before sector 0,
    // with 75 frames to the second. LBA 300 becomes 450, that is 00:06:00, and LBA 12000 becomes
    // 12150, that is 02:42:00.
    const uint32_t a = lba + 150;
    // Eleven bytes a descriptor: the session first, ADR in the high and control in the low half of
    // the second byte, the point in the fourth, and the address in the last three.
    d.insert(d.end(), {uint8_t(session), uint8_t((adr << 4) | control), 0, point, 0, 0, 0, 0, uint8_t(a / 4500),
                       uint8_t((a / 75) % 60), uint8_t(a % 75)});
}

std::vector<uint8_t> FullToc(const std::vector<uint8_t>& descriptors)
{
    std::vector<uint8_t> d(4 + descriptors.size(), 0);
    // First and last session are fixed at 1, even for cases whose descriptors name session 0 or 2.
    d[2] = d[3] = 1;
    std::copy(descriptors.begin(), descriptors.end(), d.begin() + 4);
    // The length does not count its own two bytes: three descriptors make 4 + 33 = 37 bytes, and
    // the field holds 35.
    qToBigEndian<quint16>(uint16_t(d.size() - 2), d.data());
    return d;
}

} // namespace

TEST(CDReader, AudioDiscGivesTracksLengthsTextAndExactSectors)
{
    const auto spec = ThreeTracks();
    AudioDisc disc(spec);
    TCdToc toc;
    ASSERT_TRUE(disc.reader->ReadToc(toc));
    ASSERT_EQ(toc.Tracks.size(), 3u);
    EXPECT_EQ(toc.Sessions, 1);
    // Whole sectors, with the second track rounded up from 4 and a part to 5. Their running sum
    // gives the expected starts.
    const uint32_t blocks[] = {10, 5, 7};
    uint32_t start = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(toc.Tracks[i].Number, i + 1);
        EXPECT_TRUE(toc.Tracks[i].IsAudio());
        EXPECT_EQ(toc.Tracks[i].Start, start);
        EXPECT_EQ(toc.Tracks[i].AudioBytes(), qint64(blocks[i]) * 2352);
        start += blocks[i];
    }

    // The second track's sectors, read across the end of the first one.
    std::vector<uint8_t> buf(2352 * 6);
    // Sector 9 is the last of the first track and 10 to 14 are the whole second track, so an
    // offset of even one sector in either direction breaks a comparison below.
    ASSERT_TRUE(disc.reader->ReadCD(9, 6, buf.data()));
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf.data()), 2352), spec.tracks[0].pcm.right(2352));
    QByteArray second = spec.tracks[1].pcm;
    // The track has 10408 bytes of PCM and fills 11760 on the disc; the missing 1352 must read as
    // zeros.
    second.append(QByteArray(5 * 2352 - second.size(), '\0'));
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buf.data()) + 2352, 5 * 2352), second);

    const QStringList text = DecodeCdText(disc.reader->ReadCdText());
    EXPECT_TRUE(text.contains(QStringLiteral("TITLE0=Альбом")));
    EXPECT_TRUE(text.contains(QStringLiteral("TITLE1=Первая")));
    // contains() compares whole strings, so this matches just an empty title, not a TITLE2 with
    // some text after the sign.
    EXPECT_TRUE(text.contains(QStringLiteral("TITLE2=")));
    EXPECT_TRUE(text.contains(QStringLiteral("TITLE3=AC/DC. Live")));
    EXPECT_TRUE(text.contains(QStringLiteral("PERFORMER3=C")));
}

TEST(CDReader, WrongSectorTypesAndInjectedFaultsAreRefusedAsADriveDoes)
{
    auto spec = ThreeTracks();
    spec.dataSession = QByteArray(2048 * 20, 'D');
    AudioDisc disc(spec);
    TCdToc toc;
    ASSERT_TRUE(disc.reader->ReadToc(toc));
    ASSERT_EQ(toc.Tracks.size(), 4u);
    EXPECT_EQ(toc.Sessions, 2);
    // Refers into toc, so it must not be used after toc is read again at the end of the test.
    const TCdTrack& data = toc.Tracks[3];
    EXPECT_FALSE(data.IsAudio());
    EXPECT_EQ(data.Start, 22u + vdrive::kSessionGap);
    EXPECT_EQ(data.AudioBytes(), -1);
    // The last audio track ends at its session's lead-out, not at the data track.
    EXPECT_EQ(toc.Tracks[2].End, 22u);

    std::vector<uint8_t> buf(2352 * 2);
    // Each read command is refused on the other kind of track with the same sense: Read10 on audio
    // here, ReadCD on data below.
    EXPECT_FALSE(disc.reader->Read10(0, 1, buf.data()));
    EXPECT_EQ(disc.reader->LastSense().ToString(), QStringLiteral("05/64/00"));
    EXPECT_FALSE(disc.reader->ReadCD(data.Start, 1, buf.data()));
    EXPECT_EQ(disc.reader->LastSense().ToString(), QStringLiteral("05/64/00"));
    EXPECT_TRUE(disc.reader->Read10(data.Start, 1, buf.data()));
    EXPECT_EQ(buf[0], 'D');
    EXPECT_FALSE(disc.reader->ReadCD(22, 1, buf.data())); // between the sessions
    EXPECT_EQ(disc.reader->LastSense().ToString(), QStringLiteral("05/21/00"));

    vdrive::Fault fault;
    fault.opcode = 0xBE;
    SenseCode::Parse(QStringLiteral("03/11/00"), &fault.sense);
    // The fault covers sector 12 alone and fires twice. Reading 0 and 1 misses it and uses up
    // nothing, reading 11 and 12 takes the first hit, reading 12 the second, and the third try
    // succeeds.
    fault.from = fault.to = 12;
    fault.times = 2;
    ASSERT_TRUE(disc.drive.AddFault(fault));
    EXPECT_TRUE(disc.reader->ReadCD(0, 2, buf.data()));
    EXPECT_FALSE(disc.reader->ReadCD(11, 2, buf.data()));
    EXPECT_EQ(disc.reader->LastSense().ToString(), QStringLiteral("03/11/00"));
    EXPECT_FALSE(disc.reader->ReadCD(12, 1, buf.data()));
    EXPECT_TRUE(disc.reader->ReadCD(12, 1, buf.data()));

    uint32_t blocks = 0;
    ASSERT_TRUE(disc.reader->ReadCapacity(blocks));
    // End is exclusive, so the end of the last track equals the number of blocks, gap between the
    // sessions included.
    EXPECT_EQ(blocks, data.End);

    disc.drive.RemoveMedium();
    EXPECT_FALSE(disc.reader->ReadToc(toc));
    EXPECT_EQ(disc.reader->LastSense().ToString(), QStringLiteral("02/3A/00"));
}

TEST(CDReader, FullTocDropsWhatPointsOutsideTheDisc)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> descriptors;
        std::vector<std::pair<uint32_t, uint32_t>> tracks; // start, end
    };
    // Runs the given function on an empty vector and returns it, so that a descriptor list can be
    // put together inside the table's initialiser.
    auto build = [](auto fill) {
        std::vector<uint8_t> d;
        fill(d);
        return d;
    };
    const Case cases[] = {
        {"plain",
         build([](auto& d) {
             // Point 0xA2 carries the session's lead-out, which ends its last track. An earlier
             // track ends where the next one starts, hence 0 to 100 and 100 to 300.
             Point(d, 1, 0, 0xA2, 300);
             Point(d, 1, 0, 1, 0);
             Point(d, 1, 0, 2, 100);
         }),
         {{0, 100}, {100, 300}}},
        {"track past the lead-out",
         build([](auto& d) {
             Point(d, 1, 0, 0xA2, 300);
             Point(d, 1, 0, 1, 0);
             // 400 lies behind the lead-out at 300. The dropped track must not move the end of
             // track 1 either.
             Point(d, 1, 0, 2, 400);
         }),
         {{0, 300}}},
        {"track twice",
         build([](auto& d) {
             Point(d, 1, 0, 0xA2, 300);
             Point(d, 1, 0, 1, 0);
             // The first descriptor wins; taking the second would start the track at 200.
             Point(d, 1, 0, 1, 200);
         }),
         {{0, 300}}},
        {"session without a lead-out",
         build([](auto& d) {
             Point(d, 1, 0, 0xA2, 300);
             Point(d, 1, 0, 1, 0);
             // Session 2 has no 0xA2 point, so its track has no known end and is dropped, while
             // session 1 keeps its own.
             Point(d, 2, 4, 2, 12000);
         }),
         {{0, 300}}},
        {"not an address",
         build([](auto& d) {
             Point(d, 1, 0, 0xA2, 300);
             Point(d, 1, 0, 1, 0);
             // Written out by hand, because Point() reduces the seconds to below 60 and cannot
             // produce this address.
             d.insert(d.end(), {1, 0x10, 0, 2, 0, 0, 0, 0, 0, 61, 0}); // 61 seconds
         }),
         {{0, 300}}},
        {"other ADR and sessions",
         build([](auto& d) {
             Point(d, 1, 0, 0xA2, 300);
             Point(d, 1, 0, 1, 0);
             // An ADR other than 1 does not describe a track here. Accepting this one would cut
             // track 1 off at 50.
             Point(d, 1, 0, 2, 50, 5);
             Point(d, 0, 0, 3, 60);
         }),
         {{0, 300}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = FullToc(c.descriptors);
        TCdToc toc;
        DecodeFullToc(bytes.data(), bytes.size(), toc);
        // Fatal, since the loop below indexes both lists by the expected count.
        ASSERT_EQ(toc.Tracks.size(), c.tracks.size());
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            EXPECT_EQ(toc.Tracks[i].Start, c.tracks[i].first);
            EXPECT_EQ(toc.Tracks[i].End, c.tracks[i].second);
        }
    }
    // A length that claims more than was sent reads only what is there.
    auto bytes = FullToc({});
    // The header claims 65535 bytes after the length field, but the buffer has four in all. The
    // last check goes further and passes less than a header.
    qToBigEndian<quint16>(0xFFFF, bytes.data());
    TCdToc toc;
    EXPECT_FALSE(DecodeFullToc(bytes.data(), bytes.size(), toc));
    EXPECT_FALSE(DecodeFullToc(bytes.data(), 2, toc));
}

TEST(CDReader, CdTextSurvivesDamagedPacksWithoutMixingTracks)
{
    const std::vector<QByteArray> titles{"Album", "One", "A rather long second title", "Three"};
    const QByteArray good = vdrive::CdTextPacks(titles, {});
    ASSERT_EQ(DecodeCdText(good),
              QStringList({"TITLE0=Album", "TITLE1=One", "TITLE2=A rather long second title", "TITLE3=Three"}));

    // The third pack holds the middle of the long title: a bad CRC there
    // loses that title and nothing else.
    QByteArray badCrc = good;
    // Packs are 18 bytes long, so index 53 is the last byte of the third one. It belongs to the
    // CRC, and the text itself stays intact: the title can be lost through the check alone.
    badCrc[18 * 2 + 17] = char(badCrc[18 * 2 + 17] ^ 0x01);
    EXPECT_EQ(DecodeCdText(badCrc), QStringList({"TITLE0=Album", "TITLE1=One", "TITLE3=Three"}));

    // Packs cut off before the last text ends: the unterminated text is dropped.
    const QByteArray cut = good.left(18 * 3);
    EXPECT_EQ(DecodeCdText(cut), QStringList({"TITLE0=Album", "TITLE1=One"}));

    // A tab repeats the previous track's text; a stray half pack is ignored.
    QByteArray tab = vdrive::CdTextPacks({"X", "Same", "\t"}, {});
    // The length is given explicitly; two bytes are far short of the 18 that make a pack.
    tab.append("\x80\x01", 2);
    EXPECT_EQ(DecodeCdText(tab), QStringList({"TITLE0=X", "TITLE1=Same", "TITLE2=Same"}));
    // Four packs of full length, so it is their content and not their size that leaves nothing to
    // decode.
    EXPECT_TRUE(DecodeCdText(QByteArray(18 * 4, '\xFF')).isEmpty());
}
