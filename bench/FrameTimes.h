#pragma once

// The frame-time counters of the painting benchmarks: median, 95th percentile and slowest
// frame of the timed iterations, in milliseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

inline void reportFrameTimes (benchmark::State& state, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort (ms.begin(), ms.end());
    const auto at = [&ms] (double q)
    { return ms[std::min (ms.size() - 1, (size_t) (q * (double) (ms.size() - 1) + 0.5))]; };
    state.counters["p50_ms"] = at (0.5);
    state.counters["p95_ms"] = at (0.95);
    state.counters["max_ms"] = ms.back();
}
