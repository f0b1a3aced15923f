#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "EngineTestSignals.h"

/** Signals and measurements for the tone-shaping tests: generated sines and noise,
    and the level of one frequency measured over a whole number of periods. */
namespace ToneProbe
{
inline constexpr double twoPi = 6.283185307179586476925286766559;

inline std::vector<float> sine (double hz, double rate, double seconds, float amplitude = 1.0f)
{
    return EngineTest::makeSine (hz, rate, seconds, amplitude);
}

// Full scale here, unlike the engine tests' default.
inline std::vector<float> fullScaleNoise (size_t n, std::uint32_t seed, float amplitude = 1.0f)
{
    return EngineTest::noise (n, seed, amplitude);
}

/** Runs x through a per-sample processor (anything with float process (float)). */
template <typename Processor>
std::vector<float> run (Processor& p, std::vector<float> x)
{
    for (auto& v : x)
        v = p.process (v);
    return x;
}

/** The first n samples of the processor's impulse response. */
template <typename Processor>
std::vector<float> impulseHead (Processor& p, size_t n)
{
    std::vector<float> x (n, 0.0f);
    x[0] = 1.0f;
    return run (p, x);
}

inline double largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max (d, (double) std::abs (a[i] - b[i]));
    return d;
}

/** A stretch of samples holding a whole number of periods of fundamentalHz, from
    start to as far as the signal goes. */
struct Window
{
    size_t start, length;
};

inline Window wholePeriods (size_t signalLength, size_t start, double fundamentalHz, double rate)
{
    const double periods = std::floor ((double) (signalLength - start) * fundamentalHz / rate);
    auto length = (size_t) std::floor (periods * rate / fundamentalHz);
    return { start, length };
}

/** Amplitude of the component at hz within the window (one DFT bin). */
inline double amplitude (const std::vector<float>& y, Window w, double hz, double rate)
{
    std::complex<double> acc{};
    for (size_t i = 0; i < w.length; ++i)
    {
        const double ph = twoPi * hz * (double) (w.start + i) / rate;
        acc += (double) y[w.start + i] * std::complex<double> (std::cos (ph), -std::sin (ph));
    }
    return 2.0 * std::abs (acc) / (double) w.length;
}

/** Level in dB of the component at hz over whole periods of the second part of y
    (from `fromFraction` of its length on), relative to inputAmplitude. */
inline double levelDb (const std::vector<float>& y, double hz, double rate, double inputAmplitude = 1.0, double fromFraction = 0.5)
{
    const auto w = wholePeriods (y.size(), (size_t) ((double) y.size() * fromFraction), hz, rate);
    return 20.0 * std::log10 (amplitude (y, w, hz, rate) / inputAmplitude);
}

inline double mean (const std::vector<float>& y, Window w)
{
    double sum = 0.0;
    for (size_t i = 0; i < w.length; ++i)
        sum += (double) y[w.start + i];
    return sum / (double) w.length;
}

/** Largest |sample| of y; infinity if any sample is not finite. */
inline double peakOrInf (const std::vector<float>& y)
{
    double peak = 0.0;
    for (auto v : y)
    {
        if (!std::isfinite (v))
            return INFINITY;
        peak = std::max (peak, (double) std::abs (v));
    }
    return peak;
}

/** Peak of the last 100 samples of a second of silence through p: whatever still rings. */
template <typename Processor>
double ringingAfterOneSecond (Processor& p, double rate)
{
    const auto tail = run (p, std::vector<float> ((size_t) rate, 0.0f));
    return peakOrInf (std::vector<float> (tail.end() - 100, tail.end()));
}
} // namespace ToneProbe
