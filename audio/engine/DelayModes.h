#pragma once

#include "Biquad.h"
#include "Ramp.h"

#include <cstddef>
#include <vector>

/**
    The delay pedal of the back chain: one mono delay line with a slowly
    wandering read position, a band-limited, softly saturated feedback path and
    four modes that differ in their time range:

        0 Long    20 .. 2000 ms   from the delay time
        1 Medium  50 .. 200 ms    from the delay time
        2 Short   12.5 .. 50 ms   from the short delay time
        3 Hold    200 .. 800 ms   from the delay time

    In Hold mode, while hold is requested, the last stretch of input (one delay
    time plus 4 ms) is frozen into a loop that plays in place of the echoes; the
    echoes keep running underneath and return over 20 ms on release.

    The engine owns one instance per side. Per block (while the delay is on or
    fading) it calls configure(), then process() per sample; it cross-fades the
    result with the dry signal itself. When the delay has been switched off and
    its fade has ended, it calls reset() once.
*/
class DelayModes
{
public:
    DelayModes() = default;

    /** Releases the line, the capture ring and the loop. [message thread] */
    ~DelayModes();

    DelayModes (const DelayModes&) = delete;
    DelayModes& operator= (const DelayModes&) = delete;

    /** Sizes the line (2.2 s), capture ring and loop (0.81 s each) for the host
        rate, designs the feedback filters and clears. Allocates.
        [preparing thread, audio stopped] */
    void prepare (double rate);

    /** Clears the delay: nothing written, nothing captured, filter states
        cleared, the loop fade at 0. The arrays keep their contents but read as
        silence until rewritten. Settings are kept. [audio thread] */
    void reset() noexcept;

    /** Block-start settings, plain host values:
        delayMode         0 Long, 1 Medium, 2 Short, 3 Hold (truncated; not finite: Long)
        delayTimeMs       time of Long, Medium and Hold, ms (not finite: 400)
        delayShortTimeMs  time of Short, ms (not finite: 400, then limited to 50)
        delayFeedback     0 .. 0.95
        delayMix          echo and loop level, 0 .. 1
        holdPressed       the delay is on and its hold switch is down; acts only in Hold mode.
        [audio thread] */
    void configure (float delayMode, float delayTimeMs, float delayShortTimeMs,
                    float delayFeedback, float delayMix, bool holdPressed) noexcept;

    /** One sample: the input plus the echo, or while holding the input plus the
        loop. Non-finite input is taken as silence. [audio thread] */
    float process (float x) noexcept;

    /** Delay actually in use after the mode's limits, in ms. [audio thread] */
    float getTimeMs() const noexcept { return timeMs; }

    /** Length of the last frozen loop in samples (kept after release until the
        next press), 0 after a clear. [audio thread] */
    std::size_t getLoopLength() const noexcept { return loopLen; }

    /** True while a loop is frozen. [audio thread] */
    bool isHolding() const noexcept { return captured; }

private:
    void capture() noexcept;

    double rate = 48000.0;
    std::vector<float> line;
    std::size_t filled = 0;
    Biquad lowPass, highPass;
    Ramp wetRamp, feedbackRamp;
    int writeIndex = 0;
    float timeMs = 400.0f;
    float timeSamples = 19200.0f;
    // Kept in double: at 2 s the float glide would stall several samples short
    // of the target and the read position would lose its fraction.
    double smoothedDelay = 0.0;
    float feedback = 0.0f;
    float mix = 0.0f;
    float lfoPhase = 0.0f;
    float lfoStep = 0.0f;
    float modDepth = 3.0f;
    std::vector<float> captureRing;
    std::vector<float> loop;
    double holdRate = 48000.0;
    float timeSetting = 400.0f;
    float mixSetting = 0.0f;
    int mode = 0;
    std::size_t captureIndex = 0;
    std::size_t loopPos = 0;
    std::size_t loopLen = 0;
    std::size_t crossfade = 0;
    std::size_t captureFilled = 0;
    bool captured = false;
    bool hold = false;
    Ramp holdFadeRamp, loopGainRamp;
    // Set by prepare and reset: the next configure starts the read position at
    // its target, since an empty line has nothing to glide through.
    bool glideFromTarget = true;
};
