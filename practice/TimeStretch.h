#pragma once

#include <memory>
#include <vector>

namespace RubberBand
{
class RubberBandStretcher;
}

namespace ZB
{
/** One channel of pitch-keeping time-stretching for the tape deck, over Rubber Band in its
    real-time mode. Each call takes the input the player read for one piece and gives back
    exactly the number of output samples the piece needs, so the player keeps its own clock.

    The output runs a fixed outputLatency() behind the input; a reset starts that delay
    with silence. Nothing in reset or process allocates, frees or locks. */
class TimeStretch
{
public:
    TimeStretch();
    ~TimeStretch();

    TimeStretch (const TimeStretch&) = delete;
    TimeStretch& operator= (const TimeStretch&) = delete;

    /** Builds the stretcher for one channel at sampleRate (Hz) for pieces of up to maxPiece
        output samples, and leaves it reset. Allocates. [preparing thread] */
    void configure (double sampleRate, int maxPiece);

    /** Forgets all audio held inside, so the next piece starts afresh. [audio thread] */
    void reset() noexcept;

    /** Takes inCount input samples and writes exactly outCount output samples. speed is the
        playback speed (0.5 to 1, input samples per output sample) the caller read them at;
        across pieces inCount should add up to outCount x speed. Before configure, or if
        the stretcher falls behind, silence is written. [audio thread] */
    void process (const float* in, int inCount, float* out, int outCount, float speed) noexcept;

    /** Delay from input to output, in output samples; fixed by configure. [any thread] */
    int outputLatency() const noexcept { return latency; }

private:
    void prime() noexcept;
    void feed (const float* in, int count) noexcept;
    void drain() noexcept;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    std::vector<float> fifo, scratch, zeros;
    int fifoRead = 0, fifoCount = 0;
    int latency = 0;
    int discardLeft = 0;
    bool primed = false;
    double timeRatio = 2.0;
};
} // namespace ZB
