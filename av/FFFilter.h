#pragma once

// One libavfilter chain with a single input and a single output, for video
// ("yadif, pad=..., scale=...") or audio ("volume=..., aresample=...").
// The graph is built for the properties of the first frame and rebuilt when
// a frame arrives with other properties (another size, format or layout), so
// inputs that change mid-stream, or several inputs joined in a row, flow
// through one chain.

#include "av/AvUtils.h"

#include <QString>

#include <functional>

namespace av {

class TFFFilter {
public:
    enum TKind { fkVideo, fkAudio };

    // Chain: the filter text between source and sink ("" passes frames on).
    // TimeBase: the time base of the frames pushed in.
    TFFFilter(TKind Kind, const QString& Chain, AVRational TimeBase);
    ~TFFFilter();

    // Where the chain depends on what went through before (an audio clock
    // that goes on from the samples made so far), Maker gives its text each
    // time the graph is built.
    void SetChainMaker(std::function<QString()> Maker) { FChainMaker = std::move(Maker); }

    // Pushes a frame (nullptr: end of input) and hands every frame the chain
    // gives to Out. Raises EFFmpegError when the chain cannot be built.
    void Push(AVFrame* Frame, const std::function<void(AVFrame*)>& Out);

    // The time base of the frames handed out (valid once a frame went in).
    AVRational OutTimeBase() const;
    const QString& Chain() const { return FChain; }

private:
    bool SameInput(const AVFrame* Frame) const;
    void Build(const AVFrame* Frame);
    void Drain(const std::function<void(AVFrame*)>& Out);

    TKind FKind;
    QString FChain;
    AVRational FTimeBase;
    std::function<QString()> FChainMaker;
    GraphPtr FGraph;
    AVFilterContext* FSource = nullptr;
    AVFilterContext* FSink = nullptr;
    // Properties the graph was built for.
    int FWidth = 0, FHeight = 0, FFormat = -1, FSampleRate = 0;
    AVRational FSar{0, 1};
    AVChannelLayout FLayout{};
    FramePtr FOut;
};

} // namespace av
