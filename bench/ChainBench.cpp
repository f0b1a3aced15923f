// The whole amplifier chain as a host runs it: ZbProcessor::processBlock with the shipped
// assets and default settings, at 48 kHz and at 44.1 kHz (rate lock active); what one more
// instance costs in memory; and how long construction plus preparation takes.
//
// Counters: rtf = seconds of audio per second of CPU time on the calling thread (printed as a
// rate, "/s"); heapMB and rssMB = heap in use and resident memory that one more prepared
// instance adds.

#include "audio/ZbProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
/** The processor starts a timer and posts status texts, so a message manager must exist; the
    benchmarks run on the thread that creates it. */
void initialiseJuce()
{
    static juce::ScopedJuceInitialiser_GUI juce;
}

/** Seeded plucked strings (Karplus-Strong), E2 to E4, a note every 0.4 s, about -20 dBFS RMS,
    so the gate, the models and the lift see guitar-like levels. */
std::vector<float> guitarLikeInput (double rate, double seconds)
{
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    const double notes[] = { 82.41, 98.0, 110.0, 123.47, 146.83, 164.81, 196.0, 220.0, 246.94, 293.66, 329.63 };
    std::uint32_t seed = 12345;
    const auto noise = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (float) ((seed >> 8) * (1.0 / 16777216.0) - 0.5);
    };

    const auto noteSamples = (size_t) (0.4 * rate);
    for (size_t start = 0, note = 0; start < out.size(); start += noteSamples, ++note)
    {
        const auto period = (size_t) std::lround (rate / notes[note % std::size (notes)]);
        std::vector<float> line (period);
        for (auto& x : line)
            x = noise();

        for (size_t i = 0; i < noteSamples && start + i < out.size(); ++i)
        {
            const auto k = i % period;
            const auto next = line[(k + 1) % period];
            out[start + i] += line[k];
            line[k] = 0.498f * (line[k] + next);
        }
    }

    double sum = 0.0;
    for (const auto x : out)
        sum += (double) x * x;
    const auto gain = (float) (0.1 / std::sqrt (sum / (double) out.size()));
    for (auto& x : out)
        x *= gain;
    return out;
}

/** Resident set size of this process in bytes. */
double residentBytes()
{
    long pages = 0, resident = 0;
    if (auto* file = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (file, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (file);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE);
}

/** Bytes the allocator has handed out and not taken back, mapped blocks included. */
double heapInUse()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd);
}

/** A prepared processor fed with an input block after block, looping. */
struct Chain
{
    Chain (double rateIn, int blockIn, const std::vector<float>& inputIn)
        : rate (rateIn), block (blockIn), input (inputIn), buffer (2, blockIn)
    {
        initialiseJuce();
        processor = std::make_unique<ZbProcessor>();
        processor->prepareToPlay (rate, block);

        // Past the fade-in and the first notes, so the loop measures steady playing.
        for (int i = 0; i < (int) (0.5 * rate) / block; ++i)
            runBlock();
    }

    void runBlock()
    {
        if (cursor + (size_t) block > input.size())
            cursor = 0;
        buffer.copyFrom (0, 0, input.data() + cursor, block);
        buffer.clear (1, 0, block);
        processor->processBlock (buffer, midi);
        cursor += (size_t) block;
    }

    double rate;
    int block;
    const std::vector<float>& input;
    size_t cursor = 0;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::unique_ptr<ZbProcessor> processor;
};
} // namespace

// Args: host rate, block size. Blocks of 1 show what a host that prepares for single samples
// costs: the convolvers then run on one-sample pieces.
static void BM_DefaultChain (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto input = guitarLikeInput (rate, 4.4);
    Chain chain (rate, (int) state.range (1), input);
    for (auto _ : state)
    {
        chain.runBlock();
        benchmark::DoNotOptimize (chain.buffer.getReadPointer (1));
        benchmark::ClobberMemory();
    }

    const auto audioSeconds = (double) state.iterations() * chain.block / chain.rate;
    state.counters["rtf"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_DefaultChain)->Args ({ 48000, 512 })->Args ({ 44100, 512 })->Args ({ 48000, 64 })->Args ({ 48000, 1 })->MinTime (3.0)->Unit (benchmark::kMicrosecond);

// Construction (asset intake included) plus preparation, which runs the 400 ms warm-up.
// Args: host rate.
static void BM_ConstructAndPrepare (benchmark::State& state)
{
    initialiseJuce();
    const auto rate = (double) state.range (0);
    for (auto _ : state)
    {
        auto processor = std::make_unique<ZbProcessor>();
        processor->prepareToPlay (rate, 512);
        benchmark::DoNotOptimize (processor.get());

        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_ConstructAndPrepare)->Arg (48000)->Arg (44100)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();

// Memory of extra prepared instances, each having played a few blocks so that its buffers are
// touched. One instance lives before the count starts, so one-time costs (the framework's
// singletons, code pages) stay out of the figures. The resident figure holds only when the
// benchmark runs alone (--benchmark_filter=BM_MemoryPerInstance/48000): after other benchmarks
// the new instances reuse pages those freed. Args: host rate.
static void BM_MemoryPerInstance (benchmark::State& state)
{
    initialiseJuce();
    const auto rate = (double) state.range (0);
    constexpr int extra = 8;
    const auto input = guitarLikeInput (rate, 4.4);
    Chain first (rate, 512, input);

    for (auto _ : state)
    {
        const auto heapBefore = heapInUse();
        const auto rssBefore = residentBytes();
        std::vector<std::unique_ptr<Chain>> chains;
        for (int i = 0; i < extra; ++i)
            chains.push_back (std::make_unique<Chain> (rate, 512, input));

        state.counters["heapMB"] = (heapInUse() - heapBefore) / extra / 1.0e6;
        state.counters["rssMB"] = (residentBytes() - rssBefore) / extra / 1.0e6;
    }
}
BENCHMARK (BM_MemoryPerInstance)->Arg (48000)->Arg (44100)->Arg (96000)->Iterations (1)->Unit (benchmark::kMillisecond);
