#pragma once

// TMD5Stream: a write-only stream that computes the MD5 message digest
// (RFC 1321) of the bytes written to it. The verify run compares a source
// file with its extent on the disc through it, and the duplicate-file
// detection finds identical files with it; both keep the digest text in the
// file entry's Hash field.

#include <QByteArray>

#include <cstdint>

class TMD5Stream {
public:
    TMD5Stream();

    // Feeds Count bytes; returns Count.
    qint64 Write(const void* Data, qint64 Count);
    // The stream cannot be read back.
    qint64 Read(void* Data, qint64 Count);

    // Finishes the digest and returns it as 32 upper-case hexadecimal digits;
    // the stream is then empty again and takes the next message.
    QByteArray DigestString();

    int64_t BlockCount = 0; // 64-byte blocks processed so far
    uint32_t BufCount = 0;  // bytes waiting in Buffer (0..63)
    uint8_t Buffer[64] = {};
    uint32_t A = 0, B = 0, C = 0, D = 0;

private:
    void Reset();
    void ProcessBlock(const uint8_t* Block);
};
