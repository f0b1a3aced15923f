// One 2048-tap cabinet response at 48 kHz through the project's Convolver and, for
// comparison in the same run, through JUCE's zero-latency dsp::Convolution fed the way the
// engine used to feed it (prepared for min (block, 64), given pieces of at most that).
//
// Counters: ms_per_s = milliseconds of CPU per second of audio. The CallProfile benchmarks
// time every call over many cycles of 256 samples and take, for each call position in the
// cycle, the median (less what the time stamps cost); worst_x_share = the costliest position
// over the mean of all positions (1.0 when every call costs the same); cycles_per_sample =
// time-stamp cycles per sample, from the same medians.

#include "audio/engine/Convolver.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <x86intrin.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double convolverRate = 48000.0;
constexpr int taps = 2048;
constexpr int samplesPerIteration = 4096;
constexpr int profileCycle = 256;

std::vector<float> cabinetLike()
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> h (taps);
    for (int k = 0; k < taps; ++k)
        h[(size_t) k] = 0.2f * dist (rng) * std::exp (-4.0f * (float) k / (float) taps);
    return h;
}

std::vector<float> seededInput (int length)
{
    std::mt19937 rng (2);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    std::vector<float> x ((size_t) length);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

struct Ours
{
    explicit Ours (int)
    {
        const auto h = cabinetLike();
        convolver.loadImpulseResponse (h.data(), (int) h.size());
        convolver.prepare (convolverRate);
    }

    void process (float* data, int n) noexcept { convolver.process (data, n); }

    Convolver convolver;
};

struct Juce
{
    explicit Juce (int block)
        : chunk (std::min (block, 64))
    {
        const auto h = cabinetLike();
        juce::AudioBuffer<float> response (1, taps);
        std::copy (h.begin(), h.end(), response.getWritePointer (0));
        convolution.loadImpulseResponse (std::move (response), convolverRate, juce::dsp::Convolution::Stereo::no,
                                         juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        convolution.prepare ({ convolverRate, (juce::uint32) chunk, 1 });
    }

    void process (float* data, int n) noexcept
    {
        for (int offset = 0; offset < n; offset += chunk)
        {
            const int m = std::min (chunk, n - offset);
            float* channels[] = { data + offset };
            juce::dsp::AudioBlock<float> block (channels, 1, (size_t) m);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
    }

    int chunk;
    juce::dsp::Convolution convolution { juce::dsp::Convolution::Latency { 0 } };
};

template <typename Subject>
void BM_CostPerSecond (benchmark::State& state)
{
    const int block = (int) state.range (0);
    Subject subject (block);
    const auto input = seededInput (samplesPerIteration);
    std::vector<float> buffer (input.size());

    for (auto _ : state)
    {
        std::copy (input.begin(), input.end(), buffer.begin());
        for (int offset = 0; offset < samplesPerIteration; offset += block)
            subject.process (buffer.data() + offset, std::min (block, samplesPerIteration - offset));
        benchmark::DoNotOptimize (buffer.data());
        benchmark::ClobberMemory();
    }

    const double audioSeconds = (double) state.iterations() * samplesPerIteration / convolverRate;
    state.counters["ms_per_s"] = benchmark::Counter (audioSeconds / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

inline unsigned long long cycles() noexcept
{
    _mm_lfence();
    const auto t = __rdtsc();
    _mm_lfence();
    return t;
}

template <typename Subject>
void BM_CallProfile (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const int callsPerCycle = profileCycle / block;
    constexpr int cycles_ = 2000;
    Subject subject (block);
    auto input = seededInput (profileCycle);

    std::vector<std::vector<unsigned long long>> costs ((size_t) callsPerCycle);
    for (auto& c : costs)
        c.reserve (cycles_);

    for (auto _ : state)
    {
        // Warm up, then time every call.
        for (int r = 0; r < 50 + cycles_; ++r)
            for (int call = 0; call < callsPerCycle; ++call)
            {
                const auto start = cycles();
                subject.process (input.data() + call * block, block);
                const auto end = cycles();
                if (r >= 50)
                    costs[(size_t) call].push_back (end - start);
            }
        benchmark::DoNotOptimize (input.data());
    }

    // What the two time stamps cost by themselves, taken off every call.
    std::vector<unsigned long long> empty (cycles_);
    for (auto& e : empty)
    {
        const auto start = cycles();
        e = cycles() - start;
    }
    std::nth_element (empty.begin(), empty.begin() + cycles_ / 2, empty.end());
    const auto overhead = (double) empty[cycles_ / 2];

    double worst = 0.0, sum = 0.0;
    for (auto& c : costs)
    {
        std::nth_element (c.begin(), c.begin() + (long) c.size() / 2, c.end());
        const auto median = std::max (0.0, (double) c[c.size() / 2] - overhead);
        worst = std::max (worst, median);
        sum += median;
    }
    state.counters["worst_x_share"] = worst / (sum / callsPerCycle);
    state.counters["cycles_per_sample"] = sum / profileCycle;
}
} // namespace

BENCHMARK_TEMPLATE (BM_CostPerSecond, Ours)->Arg (1)->Arg (16)->Arg (64)->Arg (512)->MinTime (0.5);
BENCHMARK_TEMPLATE (BM_CostPerSecond, Juce)->Arg (1)->Arg (16)->Arg (64)->Arg (512)->MinTime (0.5);
BENCHMARK_TEMPLATE (BM_CallProfile, Ours)->Arg (1)->Arg (16)->Iterations (1);
BENCHMARK_TEMPLATE (BM_CallProfile, Juce)->Arg (1)->Arg (16)->Iterations (1);
