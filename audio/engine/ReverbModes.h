#pragma once

#include "AmbientNetwork.h"
#include "PlateReverb.h"
#include "Ramp.h"

/**
    The reverb of the back chain: four engines (0 Plate, 1 Hall, 2 Spring,
    3 Modulate) of which one plays at a time; a mode change cross-fades them
    over 20 ms. A tone control tilts the wet signal above 2200 Hz by up to
    6 dB either way. process() returns the wet signal only.

    The engine owns one instance per side, the right one prepared with size
    scale 1.031 so the two tails differ. Per block (while the reverb is on or
    fading) it calls setMode(), setTone() and, when the decay setting moved by
    more than 0.01 s, setDecaySeconds(); then process() per sample. When the
    reverb has been switched off and its fade has ended, it calls reset() once.
*/
class ReverbModes
{
public:
    /** Defaults for 48 kHz and scale 1 (decay 2.4 s, Plate); buffers come
        with prepare. [message thread] */
    ReverbModes();

    /** Releases all buffers. [message thread] */
    ~ReverbModes();

    ReverbModes (const ReverbModes&) = delete;
    ReverbModes& operator= (const ReverbModes&) = delete;

    /** Prepares all four engines for the rate and size scale, cleared, in
        Plate mode with the tone flat. The decay set last is kept.
        Allocates. [preparing thread, audio stopped] */
    void prepare (double rate, float sizeScale);

    /** Clears all four engines and the tone filter; mode and gains are kept.
        [audio thread] */
    void reset() noexcept;

    /** 0 Plate, 1 Hall, 2 Spring, 3 Modulate (clamped). An engine that has
        faded out completely is cleared before it fades in again. [audio thread] */
    void setMode (int mode) noexcept;

    /** Tilt above 2200 Hz, -1 (-6 dB) .. 1 (+6 dB); not finite: flat. Glides
        over 20 ms. [audio thread] */
    void setTone (float tone) noexcept;

    /** Decay in seconds for all four engines (the plate takes 0.05 s and up,
        the networks 0.3 .. 6 s). [audio thread] */
    void setDecaySeconds (float seconds) noexcept;

    /** One sample, wet only. Non-finite input is taken as silence. [audio thread] */
    float process (float x) noexcept;

    /** n samples, exactly as n calls of process (x) give them; in and out may be the same
        array. [audio thread] */
    void process (const float* in, float* out, int n) noexcept;

    /** The present mode, 0 .. 3. [audio thread] */
    int getMode() const noexcept { return mode; }

private:
    void clearEngine (int which) noexcept;

    PlateReverb plate;
    AmbientNetwork hall, spring, modulate;
    Ramp plateGain, hallGain, springGain, modulateGain, toneGain;
    float networkScale = 1.0f;
    float toneState = 0.0f;
    float toneCoef = 0.0f;
    float lastTone = 0.0f;
    int mode = 0;
    bool prepared = false;
};
