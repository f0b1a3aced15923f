#pragma once

#include "audio/engine/Biquad.h"
#include "audio/engine/Ramp.h"

#include <array>

/**
    The six-band graphic equaliser pedal for one signal.

    Six peaking bands (Q 1.4) at octave spacing from 100 Hz to 3200 Hz, an
    output level and an optional warm character: a bias-shifted tanh, less
    the input, adds soft and slightly asymmetric harmonics. The shaper is
    anti-aliased with its first antiderivative (in double) and a 15 Hz
    tracker takes out the offset its asymmetry would leave.

    Band changes glide in dB over 20 ms with the coefficients redesigned
    every 16th sample and on the sample each glide ends; the level follows a
    20 ms one-pole; the warm amount glides over 20 ms.
*/
class GraphicEq
{
public:
    static constexpr int numBands = 6;

    /** Band centre frequencies in Hz, lowest first. */
    static constexpr std::array<double, numBands> centre{ 100.0, 200.0, 400.0, 800.0, 1600.0, 3200.0 };

    /** Sets the host rate; the warm amount jumps to 0, the bands stand at
        their last settings, the level at its last gain, and every state is
        cleared. A rate that is not positive is taken as 48000 Hz.
        [preparing thread, while the audio thread does not run the equaliser] */
    void prepare (double sampleRate) noexcept;

    /** Clears the band filter states, the shaper history and its offset
        tracker, and puts the smoothed level on its target; keeps settings,
        coefficients and glides. [audio thread] */
    void reset() noexcept;

    /** Takes the six band gains (dB, -12..12, lowest band first) and the
        output level (dB), once per block. A band that moves by 1e-4 dB or
        less is ignored; a non-finite value is ignored. [audio thread] */
    void set (const float* bandsDb, float levelDb) noexcept;

    /** Sets the warm amount to glide to over 20 ms (0 off; the engine uses
        0.28 on). [audio thread] */
    void setWarmAmount (float amount) noexcept { warmRamp.setTarget (amount); }

    /** One sample through the bands, the level and the warm shaper. [audio thread] */
    float process (float x) noexcept;

private:
    void designBand (int band) noexcept;

    Ramp warmRamp;
    double prevIn = 0.0;
    double dc = 0.0;
    double dcCoef = 0.0;
    bool hasPrev = false;
    bool hasPrevF = false;
    double prevF = 0.0;
    std::array<Biquad, numBands> bands;
    std::array<Ramp, numBands> bandRamps;
    int updateCount = 0;
    std::array<float, numBands> bandDb{};
    double rate = 48000.0;
    float levelGain = 1.0f;
    float level = 1.0f;
    float levelCoef = 0.0f;
    float levelDb = 0.0f;
    bool dirty = true;
};
