// The mode pages: write parameters (05h), capabilities and speeds (2Ah), the
// vendor page 30h some drives have; and the two commands that set the speeds
// page 2Ah reports.

#include "platform/MmcOpcodes.h"
#include "platform/VirtualWriterCommand.h"

#include <algorithm>
#include <cstring>

namespace vdrive::writer {

namespace {

// Keeps the drive parameters a host can read and set through mode pages. ModeSelect10 checks a
// parameter list and stores page 05h in S.page05, and ModeSense10 sends it back beside pages built
// on demand. SetStreaming and SetCdSpeed store the speeds the host wishes for in S. Page2A puts
// together the capabilities and takes the speeds in force from the methods of Command.
class ModePagesFamily : Command {
public:
    explicit ModePagesFamily(const Command& command) : Command(command) {}

    ScsiResult ModeSelect10();
    ScsiResult ModeSense10();
    ScsiResult SetStreaming();
    ScsiResult SetCdSpeed();

private:
    std::vector<uint8_t> Page2A(int control) const;
};

} // namespace

ScsiResult ModePagesFamily::ModeSelect10()
{
    if (cdb[1] & 0x01)
        return check(Sense::SavingNotSupported);
    const uint32_t length = qFromBigEndian<quint16>(cdb + 7);
    if (length == 0)
        return good();
    // The buffer and the length are both checked before the eight header bytes are read.
    const uint8_t* p = DataOut(length);
    if (!p || length < 8)
        return check(Sense::ParameterListLengthError);
    // The mode data length is reserved when the host sends the list.
    if (qFromBigEndian<quint16>(p) != 0)
        return check(Sense::InvalidFieldInParameterList);
    // The pages follow the header and the block descriptors, which are skipped unread: a
    // descriptor length of 8 puts the first page at 16.
    uint32_t at = 8 + qFromBigEndian<quint16>(p + 6);
    // Changes go into a copy that is stored after the whole list has passed, so a refused list
    // leaves the page in force untouched.
    std::array<uint8_t, kPage05Size> page05 = S.page05;
    while (at + 2 <= length) {
        const uint8_t code = p[at] & 0x3F;
        const uint32_t pageLength = p[at + 1];
        if (at + 2 + pageLength > length)
            return check(Sense::ParameterListLengthError);
        if (code != 0x05 || pageLength != 0x32)
            return check(Sense::InvalidFieldInParameterList);
        const auto mask = changeablePage05();
        for (int i = 2; i < kPage05Size; ++i) {
            // A bit set outside the mask is refused even if it equals the present value. With a
            // mask of 0x0F, the byte 0x1F leaves 0x10 and fails. Hosts must clear the fixed bits
            // before sending back a page they have read.
            if ((p[at + i] & ~mask[i]) != 0)
                return check(Sense::InvalidFieldInParameterList);
        }
        // The mask lets the whole write type field through, so its range of 0 to 4 needs a check
        // of its own.
        if ((p[at + 2] & 0x0F) > 4)
            return check(Sense::InvalidFieldInParameterList);
        std::memcpy(page05.data() + 2, p + at + 2, kPage05Size - 2);
        at += 2 + pageLength;
    }
    S.page05 = page05;
    return good();
}

std::vector<uint8_t> ModePagesFamily::Page2A(int control) const
{
    const DriveConfig& c = S.config;
    const auto& speeds = c.WriteSpeeds(Family());
    const uint16_t maxWrite = MaxWriteSpeed();
    // Without a write speed for this disc the table is empty. The limit of 50 keeps the page at 32
    // + 4 * 50 = 232 bytes, so the length 230 fits its single byte.
    const size_t n = maxWrite ? std::min<size_t>(speeds.size(), 50) : 0;
    std::vector<uint8_t> p(32 + 4 * n, 0);
    p[0] = 0x2A;
    p[1] = uint8_t(p.size() - 2);
    // The mask of changeable bits has the same length as the page with values, so the return comes
    // after the size has been worked out.
    if (control == 1)
        return p; // nothing here can be changed
    // The default page reports the maximum speeds where the current page reports those in force.
    const bool defaults = control == 2;
    p[2] = uint8_t((c.Reads(MediumKind::CdR) ? 0x01 : 0) | (c.Reads(MediumKind::CdRw) ? 0x02 : 0) | 0x04 |
                   (c.Reads(MediumKind::DvdRom) ? 0x08 : 0) | (c.Reads(MediumKind::DvdR) ? 0x10 : 0) |
                   (c.Reads(MediumKind::DvdRam) ? 0x20 : 0));
    const bool testWriteMedia = c.Writes(MediumKind::CdR) || c.Writes(MediumKind::CdRw) || c.Writes(MediumKind::DvdR);
    p[3] = uint8_t((c.Writes(MediumKind::CdR) ? 0x01 : 0) | (c.Writes(MediumKind::CdRw) ? 0x02 : 0) |
                   (c.testWrite && testWriteMedia ? 0x04 : 0) | (c.Writes(MediumKind::DvdR) ? 0x10 : 0) |
                   (c.Writes(MediumKind::DvdRam) ? 0x20 : 0));
    p[4] = uint8_t((c.bufferUnderrunFree ? 0x80 : 0) | 0x40 | 0x30);
    p[6] = uint8_t(0x20 | 0x08 | 0x01 | (S.prevented ? 0x02 : 0));
    qToBigEndian<quint16>(MaxReadSpeed(), p.data() + 8);
    qToBigEndian<quint16>(c.bufferSize / 1024, p.data() + 12);
    qToBigEndian<quint16>(defaults ? MaxReadSpeed() : CurrentReadSpeed(), p.data() + 14);
    qToBigEndian<quint16>(maxWrite, p.data() + 18);
    qToBigEndian<quint16>(defaults ? maxWrite : CurrentWriteSpeed(), p.data() + 20);
    qToBigEndian<quint16>(defaults ? maxWrite : CurrentWriteSpeed(), p.data() + 28);
    qToBigEndian<quint16>(uint32_t(n), p.data() + 30);
    // Each entry has four bytes with the speed in the last two. The table is read from its end, so
    // if it is longer than the limit the slowest speeds drop out.
    for (size_t i = 0; i < n; ++i)
        qToBigEndian<quint16>(speeds[speeds.size() - 1 - i], p.data() + 32 + 4 * i + 2); // fastest first
    return p;
}

ScsiResult ModePagesFamily::ModeSense10()
{
    // The top two bits choose the kind of values: 0 current, 1 changeable, 2 default, 3 saved.
    // Saved values do not exist here.
    const int control = cdb[2] >> 6;
    const int page = cdb[2] & 0x3F;
    if (control == 3)
        return check(Sense::SavingNotSupported);
    std::vector<uint8_t> pages;
    const auto add05 = [&] {
        const auto p = control == 1 ? changeablePage05() : control == 2 ? defaultPage05() : S.page05;
        pages.insert(pages.end(), p.begin(), p.end());
    };
    const auto add2A = [&] {
        const auto p = Page2A(control);
        pages.insert(pages.end(), p.begin(), p.end());
    };
    // The page is 16 bytes with zero contents, the same for each kind of values.
    const auto add30 = [&] {
        std::vector<uint8_t> p(16, 0);
        p[0] = 0x30;
        p[1] = 14;
        pages.insert(pages.end(), p.begin(), p.end());
    };
    switch (page) {
    case 0x05:
        add05();
        break;
    case 0x2A:
        add2A();
        break;
    case 0x30:
        if (!S.config.modePage30)
            return check(Sense::InvalidFieldInCdb);
        add30();
        break;
    // A request for all pages skips page 30h on drives without it, while a request for that page
    // by number is refused.
    case 0x3F:
        add05();
        add2A();
        if (S.config.modePage30)
            add30();
        break;
    default:
        return check(Sense::InvalidFieldInCdb);
    }
    // The eight-byte header keeps its descriptor length at 0, so the pages follow directly. Page
    // 30h alone makes 24 bytes, and the length field says 22.
    std::vector<uint8_t> d(8, 0);
    d.insert(d.end(), pages.begin(), pages.end());
    qToBigEndian<quint16>(uint32_t(d.size() - 2), d.data());
    return DataIn(d, qFromBigEndian<quint16>(cdb + 7));
}

ScsiResult ModePagesFamily::SetStreaming()
{
    if ((cdb[8] & 0xFF) != 0)
        return check(Sense::InvalidFieldInCdb); // only the performance descriptor
    const uint32_t length = qFromBigEndian<quint16>(cdb + 9);
    if (length == 0)
        return good();
    const uint8_t* p = DataOut(28);
    if (!p || length < 28)
        return check(Sense::ParameterListLengthError);
    const uint32_t readSize = qFromBigEndian<quint32>(p + 12), readTime = qFromBigEndian<quint32>(p + 16);
    const uint32_t writeSize = qFromBigEndian<quint32>(p + 20), writeTime = qFromBigEndian<quint32>(p + 24);
    // The host gives kilobytes per milliseconds, so 5540 in 500 becomes 5540 * 1000 / 500 = 11080
    // kB/s. The product is formed in 64 bits because a size above 4294967 would overflow 32, and
    // the result is capped to the 16-bit field. A time of zero keeps the earlier wish and avoids
    // the division.
    if (readTime)
        S.wishRead = uint16_t(std::min<uint64_t>(0xFFFF, uint64_t(readSize) * 1000 / readTime));
    if (writeTime)
        S.wishWrite = uint16_t(std::min<uint64_t>(0xFFFF, uint64_t(writeSize) * 1000 / writeTime));
    return good();
}

ScsiResult ModePagesFamily::SetCdSpeed()
{
    // Both values are stored as sent, without a check against the speeds the drive offers.
    S.wishRead = qFromBigEndian<quint16>(cdb + 2);
    S.wishWrite = qFromBigEndian<quint16>(cdb + 4);
    return good();
}

std::span<const CommandEntry> ModePageCommands()
{
    // The table lives as long as the program, as the returned span needs.
    static const CommandEntry table[] = {
        {MmcOp::ModeSelect10, &Answer<ModePagesFamily, &ModePagesFamily::ModeSelect10>, false},
        {MmcOp::ModeSense10, &Answer<ModePagesFamily, &ModePagesFamily::ModeSense10>, true},
        {MmcOp::SetStreaming, &Answer<ModePagesFamily, &ModePagesFamily::SetStreaming>, false},
        {MmcOp::SetCdSpeed, &Answer<ModePagesFamily, &ModePagesFamily::SetCdSpeed>, false},
    };
    return table;
}

} // namespace vdrive::writer
