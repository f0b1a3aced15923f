#pragma once

#include "Ramp.h"
#include "ReverbBuffer.h"

#include <array>

/**
    The plate: an 11.93 ms pre-delay, four Schroeder allpass diffusers and an
    eight-line feedback delay network (Householder mixing, one-pole damping at
    6500 Hz, a slow 0.15 Hz wobble on the two shortest lines). Mono in, wet out.

    Owned by ReverbModes, which runs it only while its cross-fade gain is not 0.
*/
class PlateReverb
{
public:
    /** Scales the eight line lengths (1.0 left, 1.031 right); takes effect at
        the next prepare. [preparing thread] */
    void setSizeScale (float scale) noexcept;

    /** Sizes every buffer for the rate, computes the coefficients, applies the
        stored decay at once and clears the states. Allocates. [preparing thread] */
    void prepare (double rate);

    /** Forgets everything written: all buffers read as silence until rewritten,
        damping states 0. [audio thread] */
    void reset() noexcept;

    /** Time in which the recirculating signal falls by 60 dB, at least 0.05 s
        (not finite: 2.4 s). The line gains glide there over 20 ms. [audio thread] */
    void setDecaySeconds (float seconds) noexcept;

    /** One sample, wet only. [audio thread] */
    float process (float x) noexcept;

    /** n samples, wet only, exactly as n calls of process (x) give them; in and out may be the
        same array. [audio thread] */
    void process (const float* in, float* out, int n) noexcept;

    /** Samples between the input and its first arrival at the diffusers. [any thread] */
    int getPredelaySamples() const noexcept { return predelaySamples; }

private:
    void applyDecay() noexcept;

    /** One sample; fullyWritten skips the read-as-silence checks, valid once every
        buffer has been written through since the last clear. */
    template <bool fullyWritten>
    float run (float x) noexcept;

    /** Up to maxChunk samples at once, the eight lines side by side: every buffer written
        through, the gains standing still and n at most chunkLimit, so no line reads what this
        chunk writes. */
    void runChunk (const float* in, float* out, int n) noexcept;

    static constexpr int maxChunk = 64;

    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;

    double rate = 48000.0;
    float sizeScale = 1.0f;
    float decaySeconds = 2.4f;
    float dampingHz = 6500.0f;
    float predelayMs = 11.93f;
    float dampCoef = 0.0f;
    float lfoPhase = 0.0f;
    float lfoStep = 0.0f;
    std::array<ReverbBuffer, numLines> lines;
    std::array<int, numLines> lineDelay {};
    std::array<int, numLines> lineWrite {};
    std::array<float, numLines> lineGain {};
    std::array<float, numLines> lineState {};
    std::array<Ramp, numLines> lineGainRamps;
    std::array<float, numLines> lineGainNow {};
    int rampSamplesLeft = 0;
    int chunkLimit = 1;
    bool allWritten = true;
    std::array<ReverbBuffer, numDiffusers> diffusers;
    std::array<int, numDiffusers> diffuserLength {};
    std::array<int, numDiffusers> diffuserIndex {};
    ReverbBuffer predelay;
    int predelayIndex = 0;
    int predelaySamples = 0;
};
