#pragma once

// A tiny MMC host for the virtual writer's tests: command blocks built by
// hand from the MMC layouts, sent through the pass-through call.

#include "platform/ScsiPassThrough.h"
#include "platform/VirtualDrive.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace mmcprobe {

using Bytes = std::vector<uint8_t>;

inline uint16_t be16(const Bytes& b, size_t at)
{
    return uint16_t((b[at] << 8) | b[at + 1]);
}

inline uint32_t be32(const Bytes& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

inline void put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline void put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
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

    void Reopen()
    {
        ScsiDriveInfo info;
        info.isVirtual = true;
        info.node = drive.Folder();
        target = OpenScsiTarget(info);
    }

    // A command without data.
    ScsiResult Run(Bytes cdb)
    {
        ScsiRequest r;
        r.cdb = cdb.data();
        r.cdbLength = int(cdb.size());
        r.timeoutMs = 1000;
        return target->Execute(r);
    }

    // A command reading up to `size` bytes into *out (resized to what came).
    ScsiResult In(Bytes cdb, Bytes* out, uint32_t size)
    {
        out->assign(size, 0xEE);
        ScsiRequest r;
        r.cdb = cdb.data();
        r.cdbLength = int(cdb.size());
        r.direction = ScsiDirection::In;
        r.buffer = out->data();
        r.length = size;
        r.timeoutMs = 1000;
        const ScsiResult result = target->Execute(r);
        if (result.Ok())
            out->resize(size - uint32_t(result.residual));
        return result;
    }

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

    testing_support::TempFolder folder;
    vdrive::VirtualDrive drive;
    std::unique_ptr<ScsiTarget> target;
};

// ---- command blocks -------------------------------------------------------

inline Bytes TestUnitReady()
{
    return {0x00, 0, 0, 0, 0, 0};
}

inline Bytes Inquiry(uint16_t allocation = 96)
{
    return {0x12, 0, 0, uint8_t(allocation >> 8), uint8_t(allocation), 0};
}

inline Bytes StartStop(bool loadEject, bool start)
{
    return {0x1B, 0, 0, 0, uint8_t((loadEject ? 2 : 0) | (start ? 1 : 0)), 0};
}

inline Bytes PreventRemoval(bool prevent)
{
    return {0x1E, 0, 0, 0, uint8_t(prevent ? 1 : 0), 0};
}

inline Bytes ReadFormatCapacities()
{
    return {0x23, 0, 0, 0, 0, 0, 0, 0, 252, 0};
}

inline Bytes Read10(uint32_t lba, uint16_t blocks)
{
    Bytes c(10, 0);
    c[0] = 0x28;
    put32(&c[2], lba);
    put16(&c[7], blocks);
    return c;
}

inline Bytes Write10(uint32_t lba, uint16_t blocks)
{
    Bytes c = Read10(lba, blocks);
    c[0] = 0x2A;
    return c;
}

inline Bytes SyncCache(bool immediate)
{
    return {0x35, uint8_t(immediate ? 2 : 0), 0, 0, 0, 0, 0, 0, 0, 0};
}

inline Bytes ReadToc(uint8_t format, bool msf, uint8_t track = 0)
{
    return {0x43, uint8_t(msf ? 2 : 0), format, 0, 0, 0, track, 0x03, 0x00, 0};
}

inline Bytes GetConfiguration(uint8_t rt, uint16_t feature, uint16_t allocation = 0x1000)
{
    return {0x46, rt, uint8_t(feature >> 8),    uint8_t(feature),    0,
            0,    0,  uint8_t(allocation >> 8), uint8_t(allocation), 0};
}

inline Bytes ReadDiscInformation()
{
    return {0x51, 0, 0, 0, 0, 0, 0, 0, 64, 0};
}

// type 1: by track number, 0: by address, 2: by session.
inline Bytes ReadTrackInformation(uint8_t type, uint32_t value)
{
    Bytes c(10, 0);
    c[0] = 0x52;
    c[1] = type;
    put32(&c[2], value);
    c[8] = 48;
    return c;
}

inline Bytes ReserveTrack(uint32_t blocks)
{
    Bytes c(10, 0);
    c[0] = 0x53;
    put32(&c[5], blocks);
    return c;
}

inline Bytes ModeSense(uint8_t page, uint8_t control = 0)
{
    return {0x5A, 0, uint8_t((control << 6) | page), 0, 0, 0, 0, 0x02, 0x00, 0};
}

inline Bytes ModeSelect(uint16_t length)
{
    return {0x55, 0x10, 0, 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0};
}

inline Bytes CloseTrackSession(uint8_t function, uint16_t track, bool immediate = false)
{
    return {0x5B, uint8_t(immediate ? 1 : 0), function, 0, uint8_t(track >> 8), uint8_t(track), 0, 0, 0, 0};
}

inline Bytes ReadBufferCapacity()
{
    return {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0};
}

inline Bytes Blank(uint8_t type, bool immediate)
{
    return {0xA1, uint8_t((immediate ? 0x10 : 0) | type), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

inline Bytes FormatUnit()
{
    return {0x04, 0x11, 0, 0, 0, 0};
}

inline Bytes SetCdSpeed(uint16_t read, uint16_t write)
{
    return {0xBB, 0x01, uint8_t(read >> 8), uint8_t(read), uint8_t(write >> 8), uint8_t(write), 0, 0, 0, 0, 0, 0};
}

inline Bytes SetStreaming(uint16_t length)
{
    return {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0};
}

inline Bytes SendDvdStructure(uint8_t format, uint16_t length)
{
    return {0xBF, 0, 0, 0, 0, 0, 0, format, uint8_t(length >> 8), uint8_t(length), 0, 0};
}

// A FORMAT UNIT parameter list: header (FOV, immediate), one descriptor.
inline Bytes FormatList(uint32_t blocks, uint8_t typeByte, uint32_t parameter, bool immediate)
{
    Bytes b(12, 0);
    b[1] = uint8_t(0x80 | (immediate ? 0x02 : 0));
    b[3] = 8;
    put32(&b[4], blocks);
    b[8] = typeByte;
    b[9] = uint8_t(parameter >> 16);
    b[10] = uint8_t(parameter >> 8);
    b[11] = uint8_t(parameter);
    return b;
}

// A MODE SELECT (10) list holding one write parameters page.
inline Bytes Page05List(uint8_t writeType, uint8_t multiSession, bool testWrite, uint8_t dataBlockType = 8)
{
    Bytes b(8 + 52, 0);
    uint8_t* p = &b[8];
    p[0] = 0x05;
    p[1] = 0x32;
    p[2] = uint8_t((testWrite ? 0x10 : 0) | writeType);
    p[3] = uint8_t((multiSession << 6) | 0x04);
    p[4] = dataBlockType;
    p[15] = 150;
    return b;
}

inline std::string SenseOf(const ScsiResult& r)
{
    return r.Ok() ? std::string("good") : r.Sense().ToString().toStdString();
}

} // namespace mmcprobe
