/*
 * Computes an MD5 digest over data that arrives in pieces of any size. Write cuts the input into
 * 64-byte blocks, and ProcessBlock folds each into the four state words A to D; a tail too short
 * for a block waits in Buffer until more data or DigestString comes. DigestString pads that tail,
 * returns the digest as upper-case hex and resets the object, so it is called once, after the last
 * Write.
 */
#include "engine/dbeHash.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// The per-step shift amounts and sine-derived constants of RFC 1321.
constexpr uint32_t kShift[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

uint32_t rotl(uint32_t x, uint32_t n)
{
    // n must stay between 1 and 31, since a shift by 32 is undefined; kShift holds 4 to 23.
    return (x << n) | (x >> (32 - n));
}

} // namespace

TMD5Stream::TMD5Stream()
{
    Reset();
}

void TMD5Stream::Reset()
{
    A = 0x67452301;
    B = 0xefcdab89;
    C = 0x98badcfe;
    D = 0x10325476;
    BlockCount = 0;
    BufCount = 0;
    std::memset(Buffer, 0, sizeof Buffer);
}

void TMD5Stream::ProcessBlock(const uint8_t* Block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = qFromLittleEndian<quint32>(Block + 4 * i);
    uint32_t a = A, b = B, c = C, d = D;
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f;
        uint32_t g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // Built from the old a and b, so it must come before the four words move along.
        const uint32_t next = b + rotl(a + f + kSine[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    A += a;
    B += b;
    C += c;
    D += d;
    ++BlockCount;
}

qint64 TMD5Stream::Write(const void* Data, qint64 Count)
{
    if (Count <= 0)
        return 0;
    const auto* p = static_cast<const uint8_t*>(Data);
    qint64 left = Count;
    // Fill a started block first, then take whole blocks straight from the
    // caller's bytes; the digest is the same as adding them one at a time.
    if (BufCount > 0) {
        // If the input ends before the block is full, left becomes 0 and the code below leaves
        // Buffer alone. With 36 bytes waiting, a Write of 30 takes 28 to complete the block and
        // buffers the other 2.
        const qint64 n = std::min<qint64>(left, 64 - BufCount);
        std::memcpy(Buffer + BufCount, p, size_t(n));
        BufCount += uint32_t(n);
        p += n;
        left -= n;
        if (BufCount == 64) {
            ProcessBlock(Buffer);
            BufCount = 0;
            std::memset(Buffer, 0, sizeof Buffer);
        }
    }
    while (left >= 64) {
        ProcessBlock(p);
        p += 64;
        left -= 64;
    }
    if (left > 0) {
        std::memcpy(Buffer, p, size_t(left));
        BufCount = uint32_t(left);
    }
    return Count;
}

qint64 TMD5Stream::Read(void*, qint64)
{
    return 0;
}

QByteArray TMD5Stream::DigestString()
{
    // Taken before padding, because the padding changes BufCount and ProcessBlock raises
    // BlockCount.
    const uint64_t bits = uint64_t(BlockCount) * 512 + uint64_t(BufCount) * 8;
    Buffer[BufCount++] = 0x80;
    // The length needs the last 8 bytes of a block. With 55 bytes waiting, the 0x80 makes 56 and
    // the length still fits; with 56 it makes 57, so this block is zero-filled and the length goes
    // into another.
    if (BufCount > 56) {
        std::memset(Buffer + BufCount, 0, 64 - BufCount);
        ProcessBlock(Buffer);
        BufCount = 0;
    }
    std::memset(Buffer + BufCount, 0, 56 - BufCount);
    for (int i = 0; i < 8; ++i)
        Buffer[56 + i] = uint8_t(bits >> (8 * i));
    ProcessBlock(Buffer);

    QByteArray digest;
    for (uint32_t word : {A, B, C, D})
        for (int i = 0; i < 4; ++i)
            digest.append(char(word >> (8 * i)));
    // Without this the next message would continue from the padded state.
    Reset();
    return digest.toHex().toUpper();
}
