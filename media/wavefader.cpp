/*
 * Copies an 8- or 16-bit PCM WAVE file with its start faded in and its end faded out. run lets
 * ReadHeader walk the input's chunks into wh, checks the result, turns the two times into frame
 * counts and scale steps, and writes a new 44-byte header. The samples then go in blocks through
 * Process, which changes them in place. The scales, FPhase and the frame index carry over between
 * blocks, so blocks must come in file order after run has set these members.
 */
#include "media/wavefader.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatExtensible = 0xFFFE;

bool Tag(const char* Bytes, const char* Name)
{
    return std::memcmp(Bytes, Name, 4) == 0;
}

// Bytes of one sample frame, e.g. 2 channels of 16 bits give 4. The integer division makes it 0
// for widths below 8 bits, as it is for 0 channels, so a caller must test it before dividing by
// it.
qint64 SampleFrame(const TWaveHeader& Header)
{
    return qint64(Header.i06_L16_NumChannels) * (Header.i10_L16_BitsPerSample / 8);
}

} // namespace

int TWaveFader::ReadHeader(qint64& DataOffset, qint64& DataLength)
{
    char riff[12];
    if (in_stream.read(riff, 12) != 12 || !Tag(riff, "RIFF") || !Tag(riff + 8, "WAVE"))
        return wfNotWave;
    std::memcpy(wh.i00_B32_ChunkID, riff, 4);
    wh.i01_L32_ChunkSize = qFromLittleEndian<quint32>(riff + 4);
    std::memcpy(wh.i02_B32_Format, riff + 8, 4);

    // The chunks in order: writers put "LIST", "fact" and others before the
    // data, and a header's sizes cannot be trusted to say where it starts.
    bool haveFormat = false;
    qint64 at = 12;
    for (;;) {
        char chunk[8];
        if (!in_stream.seek(at) || in_stream.read(chunk, 8) != 8)
            return wfNotWave;
        quint32 size = qFromLittleEndian<quint32>(chunk + 4);
        qint64 body = at + 8;
        if (Tag(chunk, "fmt ")) {
            char fmt[40] = {};
            // At most 40 bytes are taken, however long the chunk says it is. got tells how many of
            // them are real, so the sub-format at bytes 24 and 25 is used only when at least 26
            // were read.
            qint64 got = in_stream.read(fmt, std::min<qint64>(size, sizeof fmt));
            if (size < 16 || got < 16)
                return wfNotWave;
            wh.i05_L16_AudioFormat = qFromLittleEndian<quint16>(fmt);
            wh.i06_L16_NumChannels = qFromLittleEndian<quint16>(fmt + 2);
            wh.i07_L32_SampleRate = qFromLittleEndian<quint32>(fmt + 4);
            wh.i08_L32_ByteRate = qFromLittleEndian<quint32>(fmt + 8);
            wh.i09_L16_BlockAlign = qFromLittleEndian<quint16>(fmt + 12);
            wh.i10_L16_BitsPerSample = qFromLittleEndian<quint16>(fmt + 14);
            // An extensible header names the real format in its sub-format.
            if (wh.i05_L16_AudioFormat == kFormatExtensible && got >= 26)
                wh.i05_L16_AudioFormat = qFromLittleEndian<quint16>(fmt + 24);
            haveFormat = true;
        } else if (Tag(chunk, "data")) {
            if (!haveFormat)
                return wfNotWave;
            DataOffset = body;
            // A writer that could not seek back leaves 0 or 0xFFFFFFFF; a cut
            // file holds less than it says. The file decides.
            qint64 available = std::max<qint64>(0, m_iFileSize - body);
            bool unknown = size == 0 || size == 0xFFFFFFFFu || available < qint64(size);
            DataLength = unknown ? available : qint64(size);
            // The cut to whole frames applies just to a length taken from the file: 1003 bytes
            // with frames of 4 become 1000. A length the header states is kept, and run refuses it
            // when it is no multiple.
            if (unknown && SampleFrame(wh) > 0)
                DataLength -= DataLength % SampleFrame(wh);
            return wfOk;
        }
        // RIFF pads a chunk of odd size with one byte that its size leaves out: a body of 5 bytes
        // at 44 puts the next chunk at 50. The sum is 64-bit, so a size near 4 GB does not wrap.
        at = body + size + (size & 1);
        if (at >= m_iFileSize)
            return wfNotWave;
    }
}

int TWaveFader::run(const QString& sInFileName, const QString& sOutFileName, int iUpTimeMs, int iDownTimeMs)
{
    in_stream.setFileName(sInFileName);
    if (!in_stream.open(QIODevice::ReadOnly))
        return wfNotWave;
    m_iFileSize = in_stream.size();
    wh = TWaveHeader();
    qint64 dataOffset = 0, dataLength = 0;
    int header = ReadHeader(dataOffset, dataLength);
    if (header != wfOk) {
        in_stream.close();
        return header;
    }

    int result = wfOk;
    qint64 frame = SampleFrame(wh);
    bool pcm = wh.i05_L16_AudioFormat == kFormatPcm;
    // The order matters: 0 channels also make frame 0, so they are told apart first, and frame
    // must be known to be non-zero before the remainder is taken.
    if (wh.i06_L16_NumChannels == 0)
        result = wfBadChannels;
    else if (frame == 0)
        result = wfBadSampleWidth;
    else if (dataLength % frame != 0)
        result = wfBadDataLength;
    else if (!pcm || (wh.i10_L16_BitsPerSample != 8 && wh.i10_L16_BitsPerSample != 16))
        result = wfBadSampleWidth;
    else if (wh.i06_L16_NumChannels != 1 && wh.i06_L16_NumChannels != 2)
        result = wfBadChannels;
    if (result != wfOk) {
        in_stream.close();
        return result;
    }

    m_iSamplesCount = dataLength / frame;
    // At least one frame, as the steps below divide by these counts. At 48000 Hz, 500 ms give
    // 24000 frames; two such fades do not fit into 10000 frames, so both shrink to 5000.
    m_iUpSamplesCount = std::max<qint64>(1, qint64(wh.i07_L32_SampleRate) * iUpTimeMs / 1000);
    m_iDownSamplesCount = std::max<qint64>(1, qint64(wh.i07_L32_SampleRate) * iDownTimeMs / 1000);
    if (m_iUpSamplesCount + m_iDownSamplesCount > m_iSamplesCount) {
        m_iUpSamplesCount = std::max<qint64>(1, m_iSamplesCount / 2);
        m_iDownSamplesCount = std::max<qint64>(1, m_iSamplesCount / 2);
    }
    m_dUpScale = 0;
    m_dUpScaleStep = 1.0 / double(m_iUpSamplesCount);
    m_dDownScale = 1;
    m_dDownScaleStep = 1.0 / double(m_iDownSamplesCount);
    m_iStartDownSample = m_iSamplesCount - m_iDownSamplesCount;
    FPhase = 0;

    // The output is opened after the checks and truncated, so it must be another file than the
    // input, whose samples are still to be read.
    out_stream.setFileName(sOutFileName);
    if (!out_stream.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        in_stream.close();
        return wfNotWave;
    }
    TWaveHeader out = wh;
    // 36 is the header without its first 8 bytes: 1000 data bytes give 1036. The fields are stored
    // one by one, so neither the struct's padding nor the machine's byte order reaches the file.
    out.i01_L32_ChunkSize = quint32(36 + dataLength);
    out.i04_L32_Subchunk1Size = 16;
    out.i05_L16_AudioFormat = kFormatPcm;
    out.i09_L16_BlockAlign = quint16(frame);
    std::memcpy(out.i11_B32_Subchunk2ID, "data", 4);
    out.i12_L32_Subchunk2Size = quint32(dataLength);
    uchar bytes[44];
    std::memcpy(bytes, out.i00_B32_ChunkID, 4);
    qToLittleEndian<quint32>(out.i01_L32_ChunkSize, bytes + 4);
    std::memcpy(bytes + 8, out.i02_B32_Format, 4);
    std::memcpy(bytes + 12, out.i03_B32_Subchunk1ID, 4);
    qToLittleEndian<quint32>(out.i04_L32_Subchunk1Size, bytes + 16);
    qToLittleEndian<quint16>(out.i05_L16_AudioFormat, bytes + 20);
    qToLittleEndian<quint16>(out.i06_L16_NumChannels, bytes + 22);
    qToLittleEndian<quint32>(out.i07_L32_SampleRate, bytes + 24);
    qToLittleEndian<quint32>(out.i08_L32_ByteRate, bytes + 28);
    qToLittleEndian<quint16>(out.i09_L16_BlockAlign, bytes + 32);
    qToLittleEndian<quint16>(out.i10_L16_BitsPerSample, bytes + 34);
    std::memcpy(bytes + 36, out.i11_B32_Subchunk2ID, 4);
    qToLittleEndian<quint32>(out.i12_L32_Subchunk2Size, bytes + 40);
    bool ok = out_stream.write(reinterpret_cast<const char*>(bytes), 44) == 44;

    // Whole sample frames per block.
    const qint64 blockFrames = 16384;
    std::vector<uchar> block(size_t(blockFrames * frame));
    qint64 index = 0;
    ok = ok && in_stream.seek(dataOffset);
    while (ok && index < m_iSamplesCount) {
        qint64 frames = std::min(blockFrames, m_iSamplesCount - index);
        qint64 got = in_stream.read(reinterpret_cast<char*>(block.data()), frames * frame);
        if (got != frames * frame) {
            ok = false;
            break;
        }
        Process(block.data(), frames, index);
        ok = out_stream.write(reinterpret_cast<const char*>(block.data()), got) == got;
    }
    in_stream.close();
    out_stream.close();
    if (!ok) {
        QFile::remove(sOutFileName);
        return wfNotWave;
    }
    return wfOk;
}

void TWaveFader::Process(uchar* Block, qint64 Frames, qint64& FrameIndex)
{
    const int channels = wh.i06_L16_NumChannels;
    const bool wide = wh.i10_L16_BitsPerSample == 16;
    for (qint64 f = 0; f < Frames; ++f, ++FrameIndex) {
        double factor = 1.0;
        // Phase 0 scales first and steps after: with a step of 0.25 the frames get 0, 0.25, 0.5,
        // 0.75 and 1, and the next step past 1 moves on to phase 1, where samples pass unchanged.
        if (FPhase == 0) {
            factor = m_dUpScale;
            m_dUpScale += m_dUpScaleStep;
            if (m_dUpScale > 1)
                FPhase = 1;
        } else if (FPhase == 1) {
            if (FrameIndex >= m_iStartDownSample)
                FPhase = 2;
        } else {
            factor = m_dDownScale;
            m_dDownScale -= m_dDownScaleStep;
            if (m_dDownScale < 0)
                m_dDownScale = 0;
        }
        if (factor == 1.0)
            continue;
        for (int c = 0; c < channels; ++c) {
            if (wide) {
                uchar* p = Block + (f * channels + c) * 2;
                double v = std::nearbyint(qFromLittleEndian<qint16>(p) * factor);
                qToLittleEndian<qint16>(qint16(std::clamp(v, -32768.0, 32767.0)), p);
            } else {
                uchar* p = Block + f * channels + c;
                // Silence is 128 here, so the distance from it is scaled: 228 at factor 0.5
                // becomes 100 * 0.5 + 128 = 178.
                double v = std::nearbyint((int(*p) - 128) * factor) + 128;
                *p = uchar(std::clamp(v, 0.0, 255.0));
            }
        }
    }
}
