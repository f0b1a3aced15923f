#pragma once

/**
    One second-order filter section with the RBJ cookbook designs.

    Coefficients are designed in double precision, normalised by a0 and
    stored as floats; the filter runs in transposed direct form II:
        y  = b0 x + z1
        z1 = b1 x - a1 y + z2
        z2 = b2 x - a2 y

    Every design clamps its frequency to 1 Hz .. 0.45 x rate, so a setting
    at or above Nyquist still gives a stable filter. Designing never
    touches z1/z2, so coefficients can change while audio runs; call
    reset() to clear the state.

    Design calls use sin/cos/pow: call them when a setting changes, not per
    sample. Nothing here allocates.
*/
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

    /** Low-pass, alpha = sin(w) / (2 q). [any thread that owns the filter] */
    void setLowPass (double rate, double hz, double q) noexcept;

    /** High-pass, alpha = sin(w) / (2 q). [any thread that owns the filter] */
    void setHighPass (double rate, double hz, double q) noexcept;

    /** Constant 0 dB peak gain band-pass, alpha = sin(w) / (2 q). [any thread that owns the filter] */
    void setBandPass (double rate, double hz, double q) noexcept;

    /** Peaking bell, A = 10^(gainDb/40), alpha = sin(w) / (2 q). [any thread that owns the filter] */
    void setPeaking (double rate, double hz, double q, double gainDb) noexcept;

    /** Low shelf with shelf slope S (1 = steepest monotonic). [any thread that owns the filter] */
    void setLowShelf (double rate, double hz, double slope, double gainDb) noexcept;

    /** High shelf with shelf slope S (1 = steepest monotonic). [any thread that owns the filter] */
    void setHighShelf (double rate, double hz, double slope, double gainDb) noexcept;

    /** Sets already-normalised coefficients (a0 == 1). [any thread that owns the filter] */
    void setCoefficients (double nb0, double nb1, double nb2, double na1, double na2) noexcept;

    /** Clears the state, keeps the coefficients. [audio thread] */
    void reset() noexcept { z1 = z2 = 0.0f; }

    /** One sample through the filter. [audio thread] */
    float processSample (float x) noexcept
    {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    /** Filters n samples in place. [audio thread] */
    void process (float* data, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            data[i] = processSample (data[i]);
    }
};
