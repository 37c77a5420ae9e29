#pragma once

// Fades a PCM WAVE file in and out: the menu music of a DVD menu starts and
// ends softly. Every sample of a sample frame gets the same factor; 16-bit
// samples are signed, 8-bit ones unsigned around 128.

#include <QFile>
#include <QString>
#include <QtGlobal>

// The canonical RIFF WAVE header (44 bytes, little-endian); the four-character
// tags as stored.
struct TWaveHeader {
    char i00_B32_ChunkID[4] = {'R', 'I', 'F', 'F'};
    quint32 i01_L32_ChunkSize = 36;
    char i02_B32_Format[4] = {'W', 'A', 'V', 'E'};
    char i03_B32_Subchunk1ID[4] = {'f', 'm', 't', ' '};
    quint32 i04_L32_Subchunk1Size = 16;
    quint16 i05_L16_AudioFormat = 1;
    quint16 i06_L16_NumChannels = 0;
    quint32 i07_L32_SampleRate = 0;
    quint32 i08_L32_ByteRate = 0;
    quint16 i09_L16_BlockAlign = 0;
    quint16 i10_L16_BitsPerSample = 0;
    char i11_B32_Subchunk2ID[4] = {'d', 'a', 't', 'a'};
    quint32 i12_L32_Subchunk2Size = 0;
};

class TWaveFader {
public:
    // Results of run.
    static constexpr int wfOk = 0;
    static constexpr int wfBadDataLength = -1;  // the data is no whole number of sample frames
    static constexpr int wfBadSampleWidth = -2; // not 8- or 16-bit integer PCM
    static constexpr int wfNotWave = -3;        // unreadable, or no RIFF WAVE with "fmt " and "data"
    static constexpr int wfBadChannels = -4;    // neither 1 nor 2 channels

    // Writes a faded copy of sInFileName to sOutFileName: fade-in over the
    // first iUpTimeMs, fade-out over the last iDownTimeMs. The copy has the
    // canonical header, whatever chunks the input carried; the data chunk is
    // found by walking the chunks and bounded by the file's real length. A
    // rejected input writes nothing.
    int run(const QString& sInFileName, const QString& sOutFileName, int iUpTimeMs, int iDownTimeMs);

    qint64 getFileSize() const { return m_iFileSize; }
    const TWaveHeader& getWaveHeader() const { return wh; }
    qint64 SamplesCount() const { return m_iSamplesCount; }
    qint64 UpSamplesCount() const { return m_iUpSamplesCount; }
    qint64 DownSamplesCount() const { return m_iDownSamplesCount; }
    qint64 StartDownSample() const { return m_iStartDownSample; }

private:
    // Reads the header fields and finds the data; the data's offset in
    // DataOffset and its usable length in DataLength.
    int ReadHeader(qint64& DataOffset, qint64& DataLength);
    void Process(uchar* Block, qint64 Frames, qint64& FrameIndex);

    QFile in_stream;
    QFile out_stream;
    TWaveHeader wh;
    qint64 m_iFileSize = 0;
    qint64 m_iSamplesCount = 0;
    qint64 m_iUpSamplesCount = 0;
    qint64 m_iDownSamplesCount = 0;
    double m_dUpScale = 0;
    double m_dUpScaleStep = 0;
    double m_dDownScale = 1;
    double m_dDownScaleStep = 0;
    qint64 m_iStartDownSample = 0;
    // Where the frame loop stands: fading in, passing, fading out.
    int FPhase = 0;
};
