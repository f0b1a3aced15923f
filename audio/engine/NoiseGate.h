#pragma once

#include "audio/engine/Ramp.h"

/**
    The front chain's noise gate.

    A 20 Hz high-passed key drives a fast-rise (0.15 ms), slow-fall (15 ms)
    envelope. At or above the threshold the gate opens fully and arms a 5 ms
    hold; while open it stays fully open down to 3 dB below the threshold, and
    once the envelope falls under that and the hold has run out, the gain
    follows the square of the envelope's ratio to that lower threshold
    (a 1:3 downward expansion), never below the depth floor. The gain rises
    with a 1 ms attack and falls 60 dB in the release time.

    Settings are moved with setSettings(), which glides them over 20 ms.
*/
class NoiseGate
{
public:
    /** Sizes the gate for the front-chain rate (8000 Hz at least) and leaves
        it closed with its initial settings. [message thread] */
    void prepare (double frontRate) noexcept;

    /** Clears the detector and the hold and closes the gate to the present
        floor; keeps the settings. [audio thread] */
    void reset() noexcept;

    /** Moves the threshold, release and depth targets. Uses exp and pow, so
        the caller applies it only when one of the three changed.
        The linear threshold 10^(thresholdDb/20) is held to 1e-4 .. 0.1
        (-80 .. -20 dB); releaseMs is held to 20 .. 1500; a depth below -80 dB
        gives a floor of 1e-4, above 0 dB a floor of 1. A non-finite value
        leaves its setting alone.
        [audio thread] */
    void setSettings (float thresholdDb, float releaseMs, float depthDb) noexcept;

    /** Gates one sample of in, keyed by key; returns in x gain. [audio thread] */
    float process (float in, float key) noexcept;

    /** Gain applied to the last sample, floor .. 1. [audio thread] */
    float getGain() const noexcept { return gain; }

    /** Whether the gate has opened and is in its hold logic. [audio thread] */
    bool isOpen() const noexcept { return open; }

    /** Front-chain gate mix target: the gate acts when it is on or when its
        mute mode is set. [any thread] */
    static constexpr float mixTarget (bool gateOn, bool gateMuteMode) noexcept
    {
        return (gateOn || gateMuteMode) ? 1.0f : 0.0f;
    }

    /** Front-chain mute target: silent when the gate is on in mute mode.
        [any thread] */
    static constexpr float muteTarget (bool gateOn, bool gateMuteMode) noexcept
    {
        return (gateOn && gateMuteMode) ? 0.0f : 1.0f;
    }

private:
    double rate = 48000.0;
    float threshold = 0.00266967f;
    float floor = 0.001f;
    float attackMs = 1.0f;
    float releaseMs = 505.0f;
    float keyFilterCoef = 0.0f;
    float envRiseCoef = 0.0f;
    float envFallCoef = 0.0f;
    float keyPrev = 0.0f, keyHp = 0.0f;
    float envelope = 0.0f;
    float gain = 0.001f;
    int holdLeft = 0;
    int holdSamples = 1;
    bool open = false;
    Ramp thresholdRamp, floorRamp, attackRamp, releaseRamp;
};
