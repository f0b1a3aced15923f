#pragma once

#include "Biquad.h"
#include "Ramp.h"
#include "ReverbBuffer.h"

#include <array>

/**
    An eight-line feedback delay network in three shapes:

        Hall      input high-pass 100 Hz, 19 ms pre-delay, early reflections,
                  4 allpasses (0.57), lines wobbling 1.2 samples at 0.13 Hz,
                  damping 5700 Hz, output low-pass 10 kHz
        Spring    springShape: high-pass 180 Hz, 4 ms pre-delay, no early
                  reflections, 16 allpasses (0.72), shorter fixed lines,
                  damping 3600 Hz, output low-pass 4600 Hz
        Modulate  modulated: as Hall, lines swept 12 samples at 0.43 Hz

    Mono in, wet out. Owned by ReverbModes, which runs it only while its
    cross-fade gain is not 0.
*/
class AmbientNetwork
{
public:
    /** Sizes every buffer for the rate and size scale (1.0 left, 1.031 right),
        picks the shape, applies the stored decay at once and clears the
        states. Allocates. [preparing thread] */
    void prepare (double rate, float scale, bool springShape, bool modulated);

    /** Forgets everything written: all buffers read as silence until
        rewritten; damping, filter and modulation states 0. [audio thread] */
    void reset() noexcept;

    /** Time in which the recirculating signal falls by 60 dB, 0.3 .. 6 s (not
        finite: 2.4 s). The line gains glide there over 20 ms. [audio thread] */
    void setDecay (float seconds) noexcept;

    /** One sample, wet only. [audio thread] */
    float process (float x) noexcept;

private:
    void applyDecay() noexcept;
    /** Write positions, filter states and the sweep back to their start. */
    void restartState() noexcept;

    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 16;

    double rate = 48000.0;
    bool springShape = false;
    bool modulated = false;
    std::array<ReverbBuffer, numLines> lines;
    std::array<ReverbBuffer, numDiffusers> diffusers;
    ReverbBuffer predelay;
    std::array<int, numDiffusers> diffuserDelay {};
    std::array<float, numLines> lineDelay {};
    std::array<float, numLines> lineState {};
    std::array<Ramp, numLines> lineGainRamps;
    Biquad inputHighPass;
    Biquad outputLowPass;
    float dampCoef = 0.0f;
    float lfoPhase = 0.0f;
    float lfoStep = 0.0f;
    float decaySeconds = 2.4f;

    // Positions and shape constants derived in prepare.
    std::array<int, numLines> lineWrite {};
    std::array<int, numDiffusers> diffuserWrite {};
    int predelayWrite = 0;
    int diffusersUsed = 4;
    float diffuserGain = 0.57f;
    float modDepth = 1.2f;
    float tapSamples = 0.0f;
    std::array<float, 3> earlySamples {};
};
