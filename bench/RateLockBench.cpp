#include "audio/engine/RateLock.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int block = 512;

/** The rate lock as the engine runs it: the main lock converts the guitar to the model
    rate and brings the main pair back; the reference lock brings the reference pair back. */
struct Rig
{
    explicit Rig (double rate)
        : hostRate (rate)
    {
        main.prepare (rate, 48000.0, block);
        reference.prepare (rate, 48000.0, block);
        const int front = main.getMaxModelBlock();
        refModelL.resize ((size_t) front);
        refModelR.resize ((size_t) front);
        input.resize ((size_t) block);
        for (auto* out : { &outL, &outR, &refL, &refR })
            out->resize ((size_t) block);

        std::mt19937 rng (42);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (auto& x : input)
            x = dist (rng);
    }

    void runBlock()
    {
        const int m = main.convertInput (input.data(), block);
        // Stand-ins for the front chain's two outputs and the reference pair.
        const float* model = main.getConverted();
        std::copy (model, model + m, refModelL.begin());
        std::copy (model, model + m, refModelR.begin());
        main.pushResultAndPull (model, model, m, outL.data(), outR.data(), block);
        reference.pushResultAndPull (refModelL.data(), refModelR.data(), m, refL.data(), refR.data(), block);
    }

    double hostRate;
    RateLock main, reference;
    std::vector<float> input, refModelL, refModelR, outL, outR, refL, refR;
};

void BM_RateLockBlock (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    Rig rig (rate);
    for (auto _ : state)
    {
        rig.runBlock();
        benchmark::DoNotOptimize (rig.outL.data());
        benchmark::DoNotOptimize (rig.refR.data());
        benchmark::ClobberMemory();
    }
    // Seconds of host audio per second of CPU.
    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * block / rate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (BM_RateLockBlock)->Arg (44100)->Arg (96000)->MinTime (2.0);
