#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>
#include <numbers>

/** Small generated fixtures and level measurements shared by the engine unit tests. */
namespace EngineTest
{
using std::numbers::pi;

inline std::vector<float> makeSine (double hz, double rate, double seconds, float amplitude = 1.0f)
{
    std::vector<float> v ((std::size_t) (seconds * rate));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = amplitude * (float) std::sin (2.0 * pi * hz * (double) i / rate);
    return v;
}

/** Uniform white noise in [-amplitude, amplitude), the same for the same seed. */
inline std::vector<float> noise (std::size_t n, std::uint32_t seed, float amplitude = 0.5f)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> v (n);
    for (auto& s : v)
        s = dist (gen);
    return v;
}

/** RMS of v[from, to). */
inline double rms (const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += (double) v[i] * (double) v[i];
    return std::sqrt (sum / (double) (to - from));
}

inline double toDb (double linear) { return 20.0 * std::log10 (linear); }

/** Level of out relative to in over the second half, in dB. */
inline double gainDbSecondHalf (const std::vector<float>& in, const std::vector<float>& out)
{
    const auto half = in.size() / 2;
    return toDb (rms (out, half, out.size()) / rms (in, half, in.size()));
}
} // namespace EngineTest
