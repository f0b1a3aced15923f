#pragma once

#include <atomic>
#include <memory>
#include <mutex>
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
    with silence. Nothing in reset or process allocates, frees or locks.

    Building the stretcher itself takes milliseconds, so a player that may never stretch
    can plan() at preparation and build() later, off the audio thread; process() takes the
    built stretcher up at its next piece and writes silence until then. */
class TimeStretch
{
public:
    TimeStretch();
    ~TimeStretch();

    TimeStretch (const TimeStretch&) = delete;
    TimeStretch& operator= (const TimeStretch&) = delete;

    /** Builds the stretcher for one channel at sampleRate (Hz) for pieces of up to maxPiece
        output samples, and leaves it reset: plan() and build() at once. Allocates.
        [preparing thread] */
    void configure (double sampleRate, int maxPiece);

    /** Fixes the latency for sampleRate and pieces of up to maxPiece output samples without
        building the stretcher or its buffers; one already built for the same rate is kept
        (and its buffers sized anew). Leaves it reset. [preparing thread, while process()
        cannot run] */
    void plan (double sampleRate, int maxPiece);

    /** Builds the stretcher and its buffers for the planned rate unless they are built
        already, and hands them to the audio thread. False before the first plan() or when
        memory runs out. [any thread but the audio thread] */
    bool build();

    /** Whether a stretcher for the planned rate has been built. [any thread] */
    bool isBuilt() const noexcept { return published.load (std::memory_order_acquire) != nullptr; }

    /** The output latency a stretcher at sampleRate gets, known without building one. */
    static int latencyFor (double sampleRate) noexcept;

    /** The latency the built stretcher itself calls for, as long as no process() call has
        changed its ratio yet; 0 until build(). [only while process() cannot run] */
    int builtLatency();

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
    void sizeBuffers();

    std::mutex buildLock; // guards owned and plannedRate; never taken by the audio thread
    std::unique_ptr<RubberBand::RubberBandStretcher> owned;
    size_t plannedRate = 0;
    int plannedPiece = 1;
    std::atomic<RubberBand::RubberBandStretcher*> published{ nullptr };

    RubberBand::RubberBandStretcher* stretcher = nullptr; // the one in use [audio thread]
    std::vector<float> fifo, scratch, zeros;
    int fifoRead = 0, fifoCount = 0;
    int latency = 0;
    int discardLeft = 0;
    bool primed = false;
    double timeRatio = 2.0;
};
} // namespace ZB
