#include "av/PsAudioStamps.h"

#include <algorithm>
#include <cstring>

namespace av {

namespace {

int Be16(const uint8_t* p)
{
    return (p[0] << 8) | p[1];
}

bool IsStartCode(const uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// Bytes of the AC-3 or E-AC-3 frame whose first 7 bytes are H; -1 when H is
// no frame header.
int Ac3FrameSize(const uint8_t* H)
{
    if (H[0] != 0x0B || H[1] != 0x77)
        return -1;
    const int bsid = H[5] >> 3;
    if (bsid > 16)
        return -1;
    if (bsid > 10)
        return ((((H[2] & 7) << 8) | H[3]) + 1) * 2;
    static const int kbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                 192, 224, 256, 320, 384, 448, 512, 576, 640};
    const int fscod = H[4] >> 6, code = H[4] & 0x3F;
    if (fscod == 3 || code > 37)
        return -1;
    const int rate = kbps[code / 2];
    if (fscod == 0)
        return rate * 4; // 48 kHz
    if (fscod == 1)
        return (rate * 96000 / 44100 + (code & 1)) * 2; // 44.1 kHz: odd codes carry one word more
    return rate * 6;                                    // 32 kHz
}

// Bytes of the MPEG audio frame whose first 4 bytes are H; -1 when H is no
// frame header (or a free-format one, whose length it does not tell).
int MpegAudioFrameSize(const uint8_t* H)
{
    const uint32_t v = (uint32_t(H[0]) << 24) | (uint32_t(H[1]) << 16) | (uint32_t(H[2]) << 8) | H[3];
    if ((v & 0xFFE00000u) != 0xFFE00000u)
        return -1;
    const int version = (v >> 19) & 3; // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    const int layer = (v >> 17) & 3;   // 1 III, 2 II, 3 I
    const int index = (v >> 12) & 15, rateIndex = (v >> 10) & 3, padding = (v >> 9) & 1;
    if (version == 1 || layer == 0 || index == 0 || index == 15 || rateIndex == 3)
        return -1;
    static const int v1[3][15] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // II
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // I
    };
    static const int v2[2][15] = {
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},      // II and III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}, // I
    };
    const int kbps = version == 3 ? v1[layer - 1][index] : v2[layer == 3 ? 1 : 0][index];
    const int rate = (rateIndex == 0   ? 44100
                      : rateIndex == 1 ? 48000
                                       : 32000) >>
                     (version == 3   ? 0
                      : version == 2 ? 1
                                     : 2);
    const int bits = kbps * 1000;
    if (layer == 3)
        return (12 * bits / rate + padding) * 4;
    if (layer == 2 || version == 3)
        return 144 * bits / rate + padding;
    return 72 * bits / rate + padding;
}

} // namespace

int TPsAudioStamps::UnitSize(const uint8_t* Data, int Size)
{
    if (Size < 4)
        return 0;
    if (!IsStartCode(Data))
        return -1;
    const int code = Data[3];
    if (code == 0xB9)
        return 4;
    if (code == 0xBA) {
        if (Size < 5)
            return 0;
        if ((Data[4] & 0xC0) != 0x40)
            return 12; // MPEG-1 pack header
        return Size < 14 ? 0 : 14 + (Data[13] & 7);
    }
    if (code >= 0xBB)
        return Size < 6 ? 0 : 6 + Be16(Data + 4);
    return -1;
}

void TPsAudioStamps::Write(const uint8_t* Data, int Size)
{
    FHeld.append(reinterpret_cast<const char*>(Data), Size);
    auto* b = reinterpret_cast<uint8_t*>(FHeld.data());
    const int n = int(FHeld.size());
    int pos = 0;
    while (pos < n) {
        const int unit = UnitSize(b + pos, n - pos);
        if (unit == 0 || pos + unit > n)
            break;
        if (unit < 0) {
            // Bytes outside any unit go on as they are, up to a start code
            // (the last bytes wait: they may begin one).
            int next = pos + 1;
            while (next + 3 <= n && !IsStartCode(b + next))
                ++next;
            if (next + 3 > n)
                next = std::max(pos, n - 3);
            if (next == pos)
                break;
            FOut(b + pos, next - pos);
            pos = next;
            continue;
        }
        const int code = b[pos + 3];
        if (code == 0xBD || (code >= 0xC0 && code <= 0xDF))
            Packet(b + pos, unit);
        FOut(b + pos, unit);
        pos += unit;
    }
    FHeld.remove(0, pos);
}

void TPsAudioStamps::Finish()
{
    if (!FHeld.isEmpty())
        FOut(reinterpret_cast<const uint8_t*>(FHeld.constData()), int(FHeld.size()));
    FHeld.clear();
}

void TPsAudioStamps::Packet(uint8_t* Data, int Size)
{
    // MPEG-2 packets only: MPEG-1 system streams pass as written.
    if (Size < 9 || (Data[6] & 0xC0) != 0x80)
        return;
    const int flags = Data[7], headerLength = Data[8];
    int es = 9 + headerLength;
    if (es > Size)
        return;
    const int code = Data[3];
    const bool ac3 = code == 0xBD;
    int key = code, frames = 0, first = 0;
    if (ac3) {
        if (es + 4 > Size || Data[es] < 0x80 || Data[es] > 0x87)
            return; // not AC-3 (DTS, LPCM, subpictures)
        key = 0x100 | Data[es];
        frames = Data[es + 1];
        first = Be16(Data + es + 2);
        es += 4;
    }
    TAudio& s = FStreams[key];
    if (s.Lost)
        return;
    s.HeaderSize = ac3 ? 7 : 4;
    // The timestamp gives way to stuffing only where nothing follows it in
    // the header; stuffing must come last.
    if (s.Strip && (flags & 0x80) && (flags & 0x3F) == 0) {
        const int stamp = (flags & 0x40) ? 10 : 5;
        if (stamp <= headerLength) {
            std::memset(Data + 9, 0xFF, size_t(stamp));
            Data[7] = uint8_t(flags & ~0xC0);
            ++FUnstamped;
        }
    }
    s.Strip = false;
    const uint8_t* payload = Data + es;
    int size = Size - es;
    if (!s.Synced) {
        int offset = 0;
        if (ac3) {
            // The packet tells where its first frame begins.
            if (frames == 0 || first < 1 || first - 1 >= size)
                return;
            offset = first - 1;
        }
        s.Synced = true;
        payload += offset;
        size -= offset;
    }
    Follow(s, ac3, payload, size);
    if (!s.Lost && s.Have > 0 && s.Have < s.HeaderSize)
        s.Strip = true;
}

void TPsAudioStamps::Follow(TAudio& Stream, bool Ac3, const uint8_t* Es, int Size)
{
    int i = 0;
    while (i < Size) {
        if (Stream.Remaining > 0) {
            const int take = std::min(Stream.Remaining, Size - i);
            Stream.Remaining -= take;
            i += take;
            continue;
        }
        const int take = std::min(Stream.HeaderSize - Stream.Have, Size - i);
        std::memcpy(Stream.Header + Stream.Have, Es + i, size_t(take));
        Stream.Have += take;
        i += take;
        if (Stream.Have < Stream.HeaderSize)
            return;
        const int length = Ac3 ? Ac3FrameSize(Stream.Header) : MpegAudioFrameSize(Stream.Header);
        if (length < Stream.HeaderSize) {
            Stream.Lost = true;
            return;
        }
        Stream.Remaining = length - Stream.HeaderSize;
        Stream.Have = 0;
    }
}

} // namespace av
