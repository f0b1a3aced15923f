/*
 * Computes the five coefficients of a second-order filter for each response type. Every design
 * takes the sine and cosine of its clamped frequency from omegaFor, derives a bandwidth term
 * alpha, divides by a0 and ends in setCoefficients. Because the filter state is not touched, a
 * redesign takes effect from the next sample without clearing what is ringing.
 */
#include "Biquad.h"

#include "common/UnityId.h"

#include <algorithm>
#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

struct Omega
{
    double sinW, cosW;
};

// A design at or above Nyquist folds into an unstable or meaningless
// filter; 0.45 x rate keeps every design well inside the unit circle.
Omega omegaFor (double rate, double hz) noexcept
{
    const double safeRate = rate > 0.0 ? rate : 48000.0;
    // At 48 kHz the ceiling is 21600 Hz, so a request for 30000 Hz is designed at 21600.
    const double f = std::clamp (hz, 1.0, 0.45 * safeRate);
    const double w = twoPi * f / safeRate;
    return { std::sin (w), std::cos (w) };
}

// A zero or negative Q would divide by zero.
double safeQ (double q) noexcept { return q > 1.0e-3 ? q : 1.0e-3; }

double shelfAlpha (double sinW, double A, double slope) noexcept
{
    const double s = slope > 1.0e-3 ? slope : 1.0e-3;
    // A slope of 1 makes this 2 whatever the gain. Steeper slopes with a large gain can push it
    // below zero, as with A = 4 and slope 2: 4.25 x -0.5 + 2 = -0.125, and the max below then
    // keeps the square root from giving NaN.
    const double inner = (A + 1.0 / A) * (1.0 / s - 1.0) + 2.0;
    return sinW / 2.0 * std::sqrt (std::max (inner, 0.0));
}
} // namespace
} // namespace TOV_UNITY_ID

void Biquad::setCoefficients (double nb0, double nb1, double nb2, double na1, double na2) noexcept
{
    // Narrowing to float comes last, after the designs have done their subtractions and the
    // division by a0 in double.
    b0 = (float) nb0;
    b1 = (float) nb1;
    b2 = (float) nb2;
    a1 = (float) na1;
    a2 = (float) na2;
}

void Biquad::setLowPass (double rate, double hz, double q) noexcept
{
    using namespace TOV_UNITY_ID;
    const auto [sinW, cosW] = omegaFor (rate, hz);
    const double alpha = sinW / (2.0 * safeQ (q));
    const double a0 = 1.0 + alpha;
    // The numerator sums to the same value as the denominator at DC, giving gain 1 there, and
    // cancels to 0 at Nyquist.
    setCoefficients ((1.0 - cosW) / 2.0 / a0,
                     (1.0 - cosW) / a0,
                     (1.0 - cosW) / 2.0 / a0,
                     -2.0 * cosW / a0,
                     (1.0 - alpha) / a0);
}

void Biquad::setHighPass (double rate, double hz, double q) noexcept
{
    using namespace TOV_UNITY_ID;
    const auto [sinW, cosW] = omegaFor (rate, hz);
    const double alpha = sinW / (2.0 * safeQ (q));
    const double a0 = 1.0 + alpha;
    // The mirror of the low-pass: the three numerator terms add up to 0, which blocks DC, and the
    // gain reaches 1 at Nyquist.
    setCoefficients ((1.0 + cosW) / 2.0 / a0,
                     -(1.0 + cosW) / a0,
                     (1.0 + cosW) / 2.0 / a0,
                     -2.0 * cosW / a0,
                     (1.0 - alpha) / a0);
}

void Biquad::setBandPass (double rate, double hz, double q) noexcept
{
    using namespace TOV_UNITY_ID;
    const auto [sinW, cosW] = omegaFor (rate, hz);
    const double alpha = sinW / (2.0 * safeQ (q));
    const double a0 = 1.0 + alpha;
    // The opposite outer terms cancel at both DC and Nyquist, leaving gain 1 at the centre.
    setCoefficients (alpha / a0,
                     0.0,
                     -alpha / a0,
                     -2.0 * cosW / a0,
                     (1.0 - alpha) / a0);
}

void Biquad::setPeaking (double rate, double hz, double q, double gainDb) noexcept
{
    using namespace TOV_UNITY_ID;
    const auto [sinW, cosW] = omegaFor (rate, hz);
    // Dividing by 40 rather than 20 makes A the square root of the linear gain, because the centre
    // gain is A x A: +12 dB gives A = 1.995 and a gain of 3.98. At 0 dB A is 1, numerator and
    // denominator match, and the signal passes unchanged.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double alpha = sinW / (2.0 * safeQ (q));
    const double a0 = 1.0 + alpha / A;
    setCoefficients ((1.0 + alpha * A) / a0,
                     -2.0 * cosW / a0,
                     (1.0 - alpha * A) / a0,
                     -2.0 * cosW / a0,
                     (1.0 - alpha / A) / a0);
}

void Biquad::setLowShelf (double rate, double hz, double slope, double gainDb) noexcept
{
    using namespace TOV_UNITY_ID;
    const auto [sinW, cosW] = omegaFor (rate, hz);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double alpha = shelfAlpha (sinW, A, slope);
    const double twoSqrtAAlpha = 2.0 * std::sqrt (A) * alpha;
    const double a0 = (A + 1.0) + (A - 1.0) * cosW + twoSqrtAAlpha;
    // The gain comes out as A x A at DC and 1 at Nyquist, so the shelf lifts or cuts only the low
    // end.
    setCoefficients (A * ((A + 1.0) - (A - 1.0) * cosW + twoSqrtAAlpha) / a0,
                     2.0 * A * ((A - 1.0) - (A + 1.0) * cosW) / a0,
                     A * ((A + 1.0) - (A - 1.0) * cosW - twoSqrtAAlpha) / a0,
                     -2.0 * ((A - 1.0) + (A + 1.0) * cosW) / a0,
                     ((A + 1.0) + (A - 1.0) * cosW - twoSqrtAAlpha) / a0);
}

void Biquad::setHighShelf (double rate, double hz, double slope, double gainDb) noexcept
{
    using namespace TOV_UNITY_ID;
    const auto [sinW, cosW] = omegaFor (rate, hz);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double alpha = shelfAlpha (sinW, A, slope);
    const double twoSqrtAAlpha = 2.0 * std::sqrt (A) * alpha;
    const double a0 = (A + 1.0) - (A - 1.0) * cosW + twoSqrtAAlpha;
    // The low shelf with the sign of every cosW term turned round, so DC stays at 1 and Nyquist
    // gets A x A: -6 dB gives A = 0.708 and a gain of 0.501.
    setCoefficients (A * ((A + 1.0) + (A - 1.0) * cosW + twoSqrtAAlpha) / a0,
                     -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW) / a0,
                     A * ((A + 1.0) + (A - 1.0) * cosW - twoSqrtAAlpha) / a0,
                     2.0 * ((A - 1.0) - (A + 1.0) * cosW) / a0,
                     ((A + 1.0) - (A - 1.0) * cosW - twoSqrtAAlpha) / a0);
}
