#pragma once

#include "audio/engine/Biquad.h"
#include "audio/engine/Ramp.h"

/**
    The front chain's compressor.

    A 4 kHz low-passed side chain feeds a fast (5 ms rise, 120 ms fall) and a
    slow (100 ms rise, 350 ms fall) envelope; the louder of the two is
    compared with the threshold through a 10 dB soft knee, the reduction is
    capped at 36 dB and smoothed over 2 ms, and the make-up gain is added.

    One knob, sensitivity 0..1, sets both the threshold (-8 dB at 0, -14 dB
    at 0.5, -21.5 dB at 0.75, -50 dB at 1) and the ratio (4:1 up to 0.75,
    rising smoothly to 8:1 at 1).

    Per block the engine calls startBlock(); per sample, process() while the
    compressor is on or still fading.
*/
class TovCompressor
{
public:
    /** Sizes the compressor for the front-chain rate (8000 Hz at least),
        clears it, and records whether the compressor is switched on now.
        [message thread] */
    void prepare (double frontRate, bool compOn = false) noexcept;

    /** Clears the side-chain filter, the detector and the reduction; keeps
        the settings. [audio thread] */
    void reset() noexcept;

    /** Block-start update. While compOn, moves the threshold, ratio and
        make-up targets from compSens (0.5 when not finite, else 0..1) and
        compOutDb (-12..12). If the compressor was off in the previous block
        and mixNow (the compressor mix's present value) is exactly 0, it
        starts from a cleared detector with its settings in place rather than
        gliding from stale ones. [audio thread] */
    void startBlock (bool compOn, float compSens, float compOutDb, float mixNow) noexcept;

    /** Compresses one sample; returns x x gain. [audio thread] */
    float process (float x) noexcept;

    /** Linear gain applied to the last sample. [audio thread] */
    float getGain() const noexcept { return gain; }

    /** Smoothed gain reduction in dB after the last sample. [audio thread] */
    float getReductionDb() const noexcept { return reductionDb; }

    /** The clamped sensitivity and make-up gain last applied. [audio thread] */
    float getSensitivity() const noexcept { return sensitivity; }
    float getOutputDb() const noexcept { return outputDb; }

private:
    double rate = 48000.0;
    Biquad sideChain;
    Ramp thresholdRamp;
    Ramp outputRamp;
    Ramp slopeRamp;
    float sensitivity = 0.5f;
    float outputDb = 0.0f;
    float gain = 1.0f;
    float fastEnv = 0.0f, slowEnv = 0.0f;
    float reductionDb = 0.0f;
    float fastRiseCoef = 0.0f, fastFallCoef = 0.0f, slowRiseCoef = 0.0f, slowFallCoef = 0.0f, reductionCoef = 0.0f;
    bool wasOn = false;
};
