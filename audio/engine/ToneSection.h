#pragma once

#include "audio/engine/Biquad.h"
#include "audio/engine/Ramp.h"

#include <array>

/**
    The back chain's tone section for one signal.

    A fixed correction curve (six gentle peaks, Q 0.9, at 84, 173, 353, 707,
    2828 and 9165 Hz) runs first while it is switched on, then the four
    controls: bass (low shelf at 120 Hz, slope 0.9), mid (peak at 650 Hz,
    Q 0.7), treble (high shelf at 2600 Hz, slope 0.9) and presence (peak at
    4200 Hz, Q 0.8).

    A changed control glides in dB over 20 ms; while it glides the control
    filters are redesigned every 16th sample and once more on the sample the
    glide ends, so they land exactly on the new setting.
*/
class ToneSection
{
public:
    /** Sets the host rate, designs the correction curve and the controls at
        their last settings (no glide) and clears the filter states.
        A rate that is not positive is taken as 48000 Hz.
        [preparing thread, while the audio thread does not run the section] */
    void prepare (double sampleRate) noexcept;

    /** Clears the filter states; keeps settings and coefficients. [audio thread] */
    void reset() noexcept;

    /** Runs or skips the correction curve from the next sample on. Switching
        it back on starts the curve from clear state. [audio thread] */
    void setCorrectionOn (bool on) noexcept;

    /** Takes the four control gains in dB, once per block. Each gain that
        differs from the last one taken starts a 20 ms glide towards it;
        a non-finite gain is ignored. [audio thread] */
    void setGainsDb (float newBassDb, float newMidDb, float newTrebleDb, float newPresenceDb) noexcept;

    /** One sample through the correction curve (when on) and the four
        controls. [audio thread] */
    float process (float x) noexcept;

    /** n samples in place, exactly as n calls of process (x) give them. [audio thread] */
    void process (float* data, int n) noexcept;

    /** Designs the six correction peaks for the present rate. Uses sin, cos
        and pow. [preparing thread, or the audio thread] */
    void updateCorrection() noexcept;

    /** Designs the four control filters from the glides' present values.
        Uses sin, cos and pow. [audio thread] */
    void updateTone() noexcept;

private:
    double rate = 48000.0;
    bool correctionOn = true;
    float bassDb = 0.0f, midDb = 0.0f, trebleDb = 0.0f, presenceDb = 0.0f;
    std::array<Biquad, 6> correction;
    Biquad bass, mid, treble, presence;
    Ramp bassRamp, midRamp, trebleRamp, presenceRamp;
    int updateCount = 0;
};
