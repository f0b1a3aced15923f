// The tuner's analysis: the cost of one tick, and how many ticks it takes to show a first
// reading and to follow a change of note (counters; the tick counts do not depend on the
// machine).

#include "practice/Tuner.h"
#include "practice/TunerAnalysis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
/** A plucked-string-like tone: eight partials, partial 5 absent, decaying unless held. */
struct TunerBenchTone
{
    TunerBenchTone (double f0In, double rateIn, bool decaysIn = true)
        : f0 (f0In)
        , rate (rateIn)
        , decays (decaysIn)
    {
    }

    void fill (std::vector<float>& out)
    {
        for (auto& x : out)
        {
            double s = 0.0;
            for (int n = 1; n <= 8; ++n)
                if (n != 5)
                    s += (decays ? std::exp (-(0.6 + 0.35 * n) * t) : 1.0) / n * std::sin (2.0 * juce::MathConstants<double>::pi * n * f0 * t);
            x = (float) (0.3 * s);
            t += 1.0 / rate;
        }
    }

    double f0, rate;
    bool decays;
    double t = 0.0;
};

/** Host blocks of 512 samples arriving in real time, a tick every 16 ms. */
struct TunerBenchRig
{
    explicit TunerBenchRig (double rateIn)
        : rate (rateIn)
    {
        tuner.inputRate.store (rate);
    }

    TunerAnalysis::Outcome tick (TunerBenchTone& tone)
    {
        due += rate * 0.016;
        while (due >= 512.0)
        {
            tone.fill (block);
            tuner.push (block.data(), 512);
            due -= 512.0;
        }
        return analysis.step (tuner);
    }

    double rate, due = 0.0;
    Tuner tuner;
    TunerAnalysis analysis;
    std::vector<float> block = std::vector<float> (512);
};

void BM_TunerTick (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    TunerBenchRig rig (rate);
    TunerBenchTone tone (110.0, rate, false); // held: every tick runs all three stages
    for (int i = 0; i < 40; ++i)
        rig.tick (tone);

    // Every timed step sees a new tick's worth of samples, as while a string rings.
    std::vector<float> samples ((size_t) std::lround (rate * 0.016));
    for (auto _ : state)
    {
        state.PauseTiming();
        tone.fill (samples);
        rig.tuner.push (samples.data(), (int) samples.size());
        state.ResumeTiming();
        benchmark::DoNotOptimize (rig.analysis.step (rig.tuner));
    }
    state.counters["valid"] = rig.analysis.published.valid ? 1 : 0;
}
BENCHMARK (BM_TunerTick)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond);

void BM_TunerLatency (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    int firstReading = 0, noteChange = 0, steadyAfter = 0;
    for (auto _ : state)
    {
        // From an empty ring: ticks until the first reading, then until it is steady.
        TunerBenchRig rig (rate);
        TunerBenchTone e2 (82.41, rate);
        firstReading = 0;
        while (!rig.analysis.published.valid && firstReading < 200)
        {
            rig.tick (e2);
            ++firstReading;
        }
        steadyAfter = firstReading;
        while (!rig.analysis.published.steady && steadyAfter < 200)
        {
            rig.tick (e2);
            ++steadyAfter;
        }

        // E2 to A2: ticks until the reading names the new note.
        TunerBenchTone a2 (110.0, rate);
        noteChange = 0;
        while (rig.analysis.published.midiNote != 45 && noteChange < 200)
        {
            rig.tick (a2);
            ++noteChange;
        }
        benchmark::DoNotOptimize (rig.analysis.published);
    }
    state.counters["ticksToFirstReading"] = firstReading;
    state.counters["ticksToSteady"] = steadyAfter;
    state.counters["ticksToNoteChange"] = noteChange;
}
BENCHMARK (BM_TunerLatency)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
