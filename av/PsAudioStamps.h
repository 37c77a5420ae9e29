#pragma once

// Looks over an MPEG-2 program stream on its way to the file and keeps its
// audio timestamps readable. A muxer cuts the audio into packets of a fixed
// size wherever the bytes fall, so now and then a packet ends a few bytes
// into the header of the next audio frame. The packet's timestamp belongs to
// its first frame, and the one after carries the timestamp of the frame that
// starts in it; but a reader learns that a frame begins only once it has its
// whole header, and so gives the split frame the following packet's
// timestamp: the same time twice, and a reader that complains. The packet
// after such a split goes without a timestamp (its header bytes become
// stuffing, the sizes stay), and readers count its frames on from the ones
// before, as they do for any packet without one.
//
// AC-3 (private stream 1) and MPEG audio streams are followed; any other
// stream, and a stream whose frames cannot be followed, pass as written.

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>

namespace av {

class TPsAudioStamps {
public:
    // Out receives the stream's bytes in order, edited where needed.
    explicit TPsAudioStamps(std::function<void(const uint8_t*, int)> Out) : FOut(std::move(Out)) {}

    // The next bytes as the muxer writes them.
    void Write(const uint8_t* Data, int Size);
    // Hands on whatever is still held (the stream has ended).
    void Finish();

    // Packets whose timestamp was taken out so far.
    int Unstamped() const { return FUnstamped; }

private:
    struct TAudio {
        bool Lost = false;   // its frames could not be followed
        bool Synced = false; // a frame start has been found
        int HeaderSize = 0;
        uint8_t Header[8] = {};
        int Have = 0;       // header bytes of the next frame seen so far
        int Remaining = 0;  // bytes of the current frame still to come
        bool Strip = false; // the next packet gives up its timestamp
    };

    // The length of the unit at the start of Data (a pack header, a system
    // header, a packet, the end code), 0 when more bytes are needed, -1 when
    // Data does not start with a start code.
    static int UnitSize(const uint8_t* Data, int Size);
    void Packet(uint8_t* Data, int Size);
    void Follow(TAudio& Stream, bool Ac3, const uint8_t* Es, int Size);

    std::function<void(const uint8_t*, int)> FOut;
    QByteArray FHeld;
    std::map<int, TAudio> FStreams;
    int FUnstamped = 0;
};

} // namespace av
