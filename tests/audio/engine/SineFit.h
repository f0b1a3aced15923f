#pragma once

#include <cmath>
#include <cstddef>
#include <vector>
#include <numbers>

/** Measuring a sine of known frequency in a signal, for the resampling tests. */
namespace SineFit
{
using std::numbers::pi;

inline std::vector<float> makeSine (double hz, double rate, int length, float amplitude = 0.5f)
{
    std::vector<float> v ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        v[(std::size_t) i] = amplitude * (float) std::sin (2.0 * pi * hz * i / rate);
    return v;
}

struct Fit
{
    double amplitude;  // peak
    double phase;      // radians: the signal is amplitude x sin(w i + phase)
    double residualDb; // what the fit leaves, relative to the sine's RMS
};

/** Least-squares fit of a sin(wi) + b cos(wi) to v[from, to). */
inline Fit fit (const float* v, double hz, double rate, std::size_t from, std::size_t to)
{
    const double w = 2.0 * pi * hz / rate;
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (auto i = from; i < to; ++i)
    {
        const double s = std::sin (w * (double) i), c = std::cos (w * (double) i), y = v[i];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;

    double err = 0;
    for (auto i = from; i < to; ++i)
    {
        const double e = v[i] - (a * std::sin (w * (double) i) + b * std::cos (w * (double) i));
        err += e * e;
    }
    const double amplitude = std::hypot (a, b);
    const double residualRms = std::sqrt (err / (double) (to - from));
    return { amplitude, std::atan2 (b, a), 20.0 * std::log10 (residualRms / (amplitude / std::sqrt (2.0)) + 1.0e-30) };
}

inline Fit fit (const std::vector<float>& v, double hz, double rate, std::size_t from, std::size_t to)
{
    return fit (v.data(), hz, rate, from, to);
}

/** RMS level of v[from, to) in dB. */
inline double rmsDb (const float* v, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (auto i = from; i < to; ++i)
        sum += (double) v[i] * v[i];
    return 10.0 * std::log10 (sum / (double) (to - from) + 1.0e-30);
}

inline double rmsDb (const std::vector<float>& v, std::size_t from, std::size_t to) { return rmsDb (v.data(), from, to); }
} // namespace SineFit
