#pragma once

#include <array>
#include <vector>

/** A short windowed-sinc interpolator for converting between two sample rates.

    A 64-tap Blackman-windowed sinc, tabulated at 1024 fractional positions (plus one more, so
    that the last position can be interpolated towards it); one output sample blends the two
    nearest tabulated kernels linearly. Every kernel is normalised to a DC gain of 1.

    The output trails the newest source sample taken in by 32 - fraction source samples. */
class ShortSinc
{
public:
    static constexpr int numTaps = 64;
    static constexpr int numPhases = 1024;

    /** Builds the kernels for converting with `ratio` source samples per output sample, then
        resets. A ratio that is not a positive finite number is treated as 1.
        [message thread or preparing thread; allocates] */
    void prepare (double ratio);

    /** Silent history, read position 1, so the first pull takes in one source sample.
        Keeps the kernels. [audio thread or preparing thread] */
    void reset() noexcept;

    /** Produces `count` samples into `dest`, taking source samples from `source` as the read
        position advances by `step` per output sample. Once `available` samples have been
        taken, silence is taken in instead of reading past the end. Returns the number of
        source samples taken in (counting any silence stood in for missing ones).
        [audio thread] */
    int pull (const float* source, int available, float* dest, int count, double step) noexcept;

private:
    // (numPhases + 1) x numTaps kernels, phase-major.
    std::vector<float> table;

    // The 64-sample ring is stored twice over, so the taps read one contiguous run starting
    // at the oldest sample instead of wrapping.
    std::array<float, 2 * numTaps> history{};

    // Ring position of the oldest sample, the next one to be overwritten.
    int index = 0;

    // Read position in source samples; 1 or more means samples must be taken in first.
    double position = 1.0;
};
