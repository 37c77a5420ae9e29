/*
 * Lets a test speak to a virtual drive in raw command blocks. The free functions build a zeroed
 * block and fill in its fields, high byte first; Probe owns the drive and sends the block through
 * an open target with Run, In or Out, depending on which way data flows. The lengths written into
 * a block and the buffer passed along with it are set separately, so the caller has to keep them
 * in step. SenseOf turns the result into text for comparisons.
 */
#pragma once

// A tiny MMC host for the virtual writer's tests: command blocks built by
// hand from the MMC layouts, sent through the pass-through call.

#include "platform/MmcOpcodes.h"
#include "platform/ScsiPassThrough.h"
#include "platform/VirtualDrive.h"
#include "platform/testing/TestSupport.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace mmcprobe {

using Bytes = std::vector<uint8_t>;

// The caller makes sure that two bytes are there, as nothing checks the range. The bytes 12 34
// give 0x1234, at odd offsets too.
inline uint16_t be16(const Bytes& b, size_t at)
{
    return qFromBigEndian<quint16>(b.data() + at);
}

inline uint32_t be32(const Bytes& b, size_t at)
{
    return qFromBigEndian<quint32>(b.data() + at);
}

// Writes 0x0300 as 03 00; the block must have two bytes left at p.
inline void put16(uint8_t* p, uint16_t v)
{
    qToBigEndian<quint16>(v, p);
}

inline void put32(uint8_t* p, uint32_t v)
{
    qToBigEndian<quint32>(v, p);
}

// A command block of that operation and length, the rest zero.
inline Bytes Cdb(uint8_t op, size_t length)
{
    // The length matters beyond the buffer: the senders report the size of this vector as the
    // length of the command.
    Bytes c(length, 0);
    c[0] = op;
    return c;
}

// A virtual drive in a folder of its own with a handle open on it.
class Probe {
public:
    explicit Probe(const vdrive::DriveConfig& config = vdrive::DriveConfig::Writer(),
                   const QString& name = QStringLiteral("drive"))
        : drive(*vdrive::VirtualDrive::Create(folder.Path(), name, config))
    {
        Reopen();
    }

    // Opens a new handle on the same drive and drops the old one. A test that starts recording
    // after the Probe was built needs this, because only drives opened from then on are recorded.
    void Reopen()
    {
        ScsiDriveInfo info;
        info.isVirtual = true;
        // For a virtual drive its folder stands where a device node would be.
        info.node = drive.Folder();
        target = OpenScsiTarget(info);
    }

    // A command without data.
    ScsiResult Run(Bytes cdb)
    {
        ScsiRequest r;
        // The request only points at the block; the by-value parameter keeps it alive until
        // Execute returns.
        r.cdb = cdb.data();
        r.cdbLength = int(cdb.size());
        r.timeoutMs = 1000;
        return target->Execute(r);
    }

    // A command reading up to `size` bytes into *out (resized to what came).
    ScsiResult In(Bytes cdb, Bytes* out, uint32_t size)
    {
        // Filled with 0xEE so that bytes the drive did not write stand out from zeros it did
        // write.
        out->assign(size, 0xEE);
        ScsiRequest r;
        r.cdb = cdb.data();
        r.cdbLength = int(cdb.size());
        r.direction = ScsiDirection::In;
        r.buffer = out->data();
        r.length = size;
        r.timeoutMs = 1000;
        const ScsiResult result = target->Execute(r);
        // With 96 bytes asked for and a residual of 60, 36 remain. After a failure the buffer
        // keeps its full size, so its length says nothing then.
        if (result.Ok())
            out->resize(size - uint32_t(result.residual));
        return result;
    }

    // Sends all of data, whatever count the block names: Write10(0, 2) goes with 2 x 2048 = 4096
    // bytes.
    ScsiResult Out(Bytes cdb, Bytes data)
    {
        ScsiRequest r;
        r.cdb = cdb.data();
        r.cdbLength = int(cdb.size());
        r.direction = ScsiDirection::Out;
        r.buffer = data.data();
        r.length = uint32_t(data.size());
        r.timeoutMs = 1000;
        return target->Execute(r);
    }

    // The order of these members matters: the folder has to exist before the drive is created in
    // it, and on destruction the target goes first, then the drive, then the folder.
    testing_support::TempFolder folder;
    vdrive::VirtualDrive drive;
    std::unique_ptr<ScsiTarget> target;
};

// ---- command blocks -------------------------------------------------------

inline Bytes TestUnitReady()
{
    return Cdb(MmcOp::TestUnitReady, 6);
}

inline Bytes Inquiry(uint16_t allocation = 96)
{
    Bytes c = Cdb(MmcOp::Inquiry, 6);
    put16(&c[3], allocation);
    return c;
}

inline Bytes StartStop(bool loadEject, bool start)
{
    Bytes c = Cdb(MmcOp::StartStopUnit, 6);
    // Eject is (true, false), which gives 2; loading is (true, true), which gives 3.
    c[4] = uint8_t((loadEject ? 2 : 0) | (start ? 1 : 0));
    return c;
}

inline Bytes PreventRemoval(bool prevent)
{
    Bytes c = Cdb(MmcOp::PreventAllowMediumRemoval, 6);
    c[4] = prevent ? 1 : 0;
    return c;
}

inline Bytes ReadFormatCapacities()
{
    Bytes c = Cdb(MmcOp::ReadFormatCapacities, 10);
    put16(&c[7], 252);
    return c;
}

inline Bytes Read10(uint32_t lba, uint16_t blocks)
{
    Bytes c = Cdb(MmcOp::Read10, 10);
    put32(&c[2], lba);
    // Counts blocks, not bytes.
    put16(&c[7], blocks);
    return c;
}

inline Bytes Write10(uint32_t lba, uint16_t blocks)
{
    Bytes c = Read10(lba, blocks);
    // Both commands keep address and count in the same places, so only the operation code changes.
    c[0] = MmcOp::Write10;
    return c;
}

inline Bytes SyncCache(bool immediate)
{
    Bytes c = Cdb(MmcOp::SynchronizeCache, 10);
    // Address and count stay zero, which means the whole medium. With the immediate bit the drive
    // answers before the cache is written out.
    c[1] = immediate ? 2 : 0;
    return c;
}

inline Bytes ReadToc(uint8_t format, bool msf, uint8_t track = 0)
{
    Bytes c = Cdb(MmcOp::ReadToc, 10);
    c[1] = msf ? 2 : 0;
    c[2] = format;
    c[6] = track;
    put16(&c[7], 0x0300);
    return c;
}

inline Bytes GetConfiguration(uint8_t rt, uint16_t feature, uint16_t allocation = 0x1000)
{
    Bytes c = Cdb(MmcOp::GetConfiguration, 10);
    c[1] = rt;
    put16(&c[2], feature);
    put16(&c[7], allocation);
    return c;
}

inline Bytes ReadDiscInformation()
{
    Bytes c = Cdb(MmcOp::ReadDiscInformation, 10);
    put16(&c[7], 64);
    return c;
}

// type 1: by track number, 0: by address, 2: by session.
inline Bytes ReadTrackInformation(uint8_t type, uint32_t value)
{
    Bytes c = Cdb(MmcOp::ReadTrackInformation, 10);
    c[1] = type;
    put32(&c[2], value);
    put16(&c[7], 48);
    return c;
}

inline Bytes ReserveTrack(uint32_t blocks)
{
    Bytes c = Cdb(MmcOp::ReserveTrack, 10);
    // The size starts at byte 5 here, not at byte 2 as the address of a read does.
    put32(&c[5], blocks);
    return c;
}

inline Bytes ModeSense(uint8_t page, uint8_t control = 0)
{
    Bytes c = Cdb(MmcOp::ModeSense10, 10);
    // The control goes into the top two bits and has to be 0 to 3, the page below 0x40: control 2
    // with page 5 gives 0x85.
    c[2] = uint8_t((control << 6) | page);
    put16(&c[7], 0x0200);
    return c;
}

inline Bytes ModeSelect(uint16_t length)
{
    Bytes c = Cdb(MmcOp::ModeSelect10, 10);
    c[1] = 0x10;
    // Has to match the list sent with it, which is 60 bytes for Page05List.
    put16(&c[7], length);
    return c;
}

inline Bytes CloseTrackSession(uint8_t function, uint16_t track, bool immediate = false)
{
    Bytes c = Cdb(MmcOp::CloseTrackSession, 10);
    // The immediate flag is bit 0 here, but bit 1 in SyncCache and bit 4 in Blank.
    c[1] = immediate ? 1 : 0;
    c[2] = function;
    put16(&c[4], track);
    return c;
}

inline Bytes ReadBufferCapacity()
{
    Bytes c = Cdb(MmcOp::ReadBufferCapacity, 10);
    put16(&c[7], 12);
    return c;
}

inline Bytes Blank(uint8_t type, bool immediate)
{
    Bytes c = Cdb(MmcOp::Blank, 12);
    c[1] = uint8_t((immediate ? 0x10 : 0) | type);
    return c;
}

inline Bytes FormatUnit()
{
    Bytes c = Cdb(MmcOp::FormatUnit, 6);
    // Announces a parameter list, so this block is sent with Out and a FormatList.
    c[1] = 0x11;
    return c;
}

inline Bytes SetCdSpeed(uint16_t read, uint16_t write)
{
    Bytes c = Cdb(MmcOp::SetCdSpeed, 12);
    c[1] = 0x01;
    put16(&c[2], read);
    put16(&c[4], write);
    return c;
}

inline Bytes SetStreaming(uint16_t length)
{
    Bytes c = Cdb(MmcOp::SetStreaming, 12);
    // The length sits at bytes 9 and 10, not at 7 as in the ten-byte commands.
    put16(&c[9], length);
    return c;
}

inline Bytes SendDvdStructure(uint8_t format, uint16_t length)
{
    Bytes c = Cdb(MmcOp::SendDvdStructure, 12);
    c[7] = format;
    put16(&c[8], length);
    return c;
}

// A FORMAT UNIT parameter list: header (FOV, immediate), one descriptor.
inline Bytes FormatList(uint32_t blocks, uint8_t typeByte, uint32_t parameter, bool immediate)
{
    // Four bytes of header and one descriptor of eight. Only the low 24 bits of the parameter
    // survive, and typeByte goes in as it is, so the caller has already shifted the format type
    // into its upper six bits.
    Bytes b(12, 0);
    b[1] = uint8_t(0x80 | (immediate ? 0x02 : 0));
    b[3] = 8;
    put32(&b[4], blocks);
    put32(&b[8], parameter); // the type byte goes over its top byte
    b[8] = typeByte;
    return b;
}

// A MODE SELECT (10) list holding one write parameters page.
inline Bytes Page05List(uint8_t writeType, uint8_t multiSession, bool testWrite, uint8_t dataBlockType = 8)
{
    // An eight-byte header, left zero, then the page: its length byte 0x32 counts the 50 bytes
    // after the first two, which makes 52.
    Bytes b(8 + 52, 0);
    uint8_t* p = &b[8];
    p[0] = 0x05;
    p[1] = 0x32;
    p[2] = uint8_t((testWrite ? 0x10 : 0) | writeType);
    // The top two bits take multiSession, 0 to 3; a value of 3 gives 0xC4.
    p[3] = uint8_t((multiSession << 6) | 0x04);
    p[4] = dataBlockType;
    p[15] = 150;
    return b;
}

// Gives "good" or the sense as text, such as "02/3A/00", so that a failed comparison shows what
// the drive answered.
inline std::string SenseOf(const ScsiResult& r)
{
    return r.Ok() ? std::string("good") : r.Sense().ToString().toStdString();
}

} // namespace mmcprobe
