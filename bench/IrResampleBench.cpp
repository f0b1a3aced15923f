#include "audio/engine/IrResample.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// One 4096-sample 48 kHz response brought to the host rate, as each preparation at a new
// rate does for every impulse response while the audio callback is held silent.
void BM_IrResample4096 (benchmark::State& state)
{
    juce::AudioBuffer<float> ir (1, 4096);
    for (int i = 0; i < ir.getNumSamples(); ++i)
        ir.setSample (0, i, (float) (std::exp (-i / 500.0) * std::sin (0.3 * i)));

    const double rate = (double) state.range (0);
    for (auto _ : state)
    {
        auto out = IrResample::to (ir, 48000.0, rate);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
}
} // namespace

BENCHMARK (BM_IrResample4096)->Arg (44100)->Arg (96000)->Unit (benchmark::kMillisecond);
