// Cost of the neural models per sample at 48 kHz: one model at several hidden sizes, and the
// three shipped models together as the front chain runs them. Each runs on the plain path
// (path argument 0), on at most AVX2/FMA (1) and on the widest path the processor has (2:
// AVX-512 where present), so the figures come from one run.
//
// Counters: rtf = seconds of audio per second of CPU; core% = share of one core at 48 kHz;
// s/sample = CPU time per sample.
// The shipped models are read from the generated assets (<build>/assets, or $TOV_ASSETS_DIR).

#include "audio/engine/LstmModel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
    constexpr int blockSize = 512;
    constexpr double lstmRate = 48000.0;

    std::vector<std::uint8_t> randomModel (std::uint32_t hidden, std::uint32_t inputs)
    {
        std::vector<std::uint8_t> bytes { 'Z', 'B', 'M', '1' };
        auto u32 = [&] (std::uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                bytes.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
        };
        u32 (hidden);
        u32 (inputs);
        std::uint32_t state = 99;
        const std::uint32_t count = 4 * hidden * inputs + 4 * hidden * hidden + 9 * hidden + 1;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            state = state * 1664525u + 1013904223u;
            const float v = 0.6f * static_cast<float> ((state >> 8) * (1.0 / 16777216.0) - 0.5) / std::sqrt (static_cast<float> (hidden));
            std::uint32_t bits;
            std::memcpy (&bits, &v, 4);
            u32 (bits);
        }
        return bytes;
    }

    std::filesystem::path assetsDir()
    {
        if (const char* dir = std::getenv ("TOV_ASSETS_DIR"))
            return dir;
        return std::filesystem::path (__FILE__).parent_path().parent_path() / "build" / "assets";
    }

    std::vector<float> guitarLikeInput()
    {
        std::vector<float> in (blockSize);
        std::uint32_t state = 7;
        for (size_t i = 0; i < in.size(); ++i)
        {
            state = state * 1664525u + 1013904223u;
            const double noise = (state >> 8) * (1.0 / 16777216.0) - 0.5;
            in[i] = static_cast<float> (0.2 * std::sin (0.03 * static_cast<double> (i)) + 0.05 * noise);
        }
        return in;
    }

    /** Benchmark argument for the path: 0 plain, 1 at most AVX2, 2 the widest there is. */
    LstmModel::Path pathArg (std::int64_t arg)
    {
        return arg == 0 ? LstmModel::Path::plain : (arg == 1 ? LstmModel::Path::avx2 : LstmModel::Path::avx512);
    }

    /** Loads a model on at most the given path. */
    bool loadOnPath (LstmModel& m, LstmModel::Path path, const std::vector<std::uint8_t>& bytes)
    {
        LstmModel::limitPath (path);
        const bool ok = m.load (bytes.data(), bytes.size());
        LstmModel::limitPath (LstmModel::Path::avx512);
        return ok;
    }

    std::vector<std::uint8_t> assetBytes (const char* name)
    {
        std::ifstream file (assetsDir() / name, std::ios::binary);
        return std::vector<std::uint8_t> ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    }

    bool loadAsset (LstmModel& m, const char* name, LstmModel::Path path)
    {
        const auto bytes = assetBytes (name);
        return ! bytes.empty() && loadOnPath (m, path, bytes);
    }

    void labelPath (benchmark::State& state, const LstmModel& m)
    {
        const char* names[] = { "plain", "avx2", "avx512" };
        state.SetLabel (names[static_cast<int> (m.path())]);
    }

    /** Times the benchmark loop itself, so the counters read as plain numbers. */
    struct Timing
    {
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

        void report (benchmark::State& state) const
        {
            const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            const double audioSeconds = static_cast<double> (state.iterations()) * blockSize / lstmRate;
            if (elapsed > 0.0 && audioSeconds > 0.0)
            {
                state.counters["rtf"] = audioSeconds / elapsed;
                state.counters["core%"] = 100.0 * elapsed / audioSeconds;
            }
            state.counters["s/sample"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSize,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        }
    };
}

static void BM_LstmModelHidden (benchmark::State& state)
{
    const auto hidden = static_cast<std::uint32_t> (state.range (0));
    const auto path = pathArg (state.range (1));
    LstmModel model;
    if (! loadOnPath (model, path, randomModel (hidden, 1)))
    {
        state.SkipWithError ("model did not load");
        return;
    }
    const auto in = guitarLikeInput();
    std::vector<float> out (blockSize);
    const Timing timing;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            out[static_cast<size_t> (i)] = model.process (in[static_cast<size_t> (i)], nullptr);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    timing.report (state);
    labelPath (state, model);
}
BENCHMARK (BM_LstmModelHidden)->ArgsProduct ({ { 16, 32, 64 }, { 0, 1, 2 } })->MinTime (1.0);

// Drive model plus the amp pair, interleaved per sample as the front chain runs them.
static void BM_ShippedAmpPair (benchmark::State& state)
{
    LstmModel drive, left, right;
    const auto path = pathArg (state.range (0));
    if (! loadAsset (drive, "dod.zbm", path) || ! loadAsset (left, "ampL.zbm", path) || ! loadAsset (right, "ampR.zbm", path))
    {
        state.SkipWithError (("generated assets not found in " + assetsDir().string()).c_str());
        return;
    }
    const auto in = guitarLikeInput();
    std::vector<float> outL (blockSize), outR (blockSize);
    const float c = 0.8f;
    const Timing timing;
    for (auto _ : state)
    {
        for (size_t i = 0; i < static_cast<size_t> (blockSize); ++i)
        {
            const float p = drive.process (in[i], &c, 1);
            outL[i] = left.process (p, nullptr);
            outR[i] = right.process (p, nullptr);
        }
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
        benchmark::ClobberMemory();
    }
    timing.report (state);
    labelPath (state, left);
}
BENCHMARK (BM_ShippedAmpPair)->Arg (0)->Arg (1)->Arg (2)->MinTime (1.0);

// Drive model per sample, then each whole-chain model over the block.
static void BM_ShippedWholeChain (benchmark::State& state)
{
    LstmModel drive, a, b;
    const auto path = pathArg (state.range (0));
    if (! loadAsset (drive, "dod.zbm", path) || ! loadAsset (a, "wr_a.zbm", path) || ! loadAsset (b, "wr_b.zbm", path))
    {
        state.SkipWithError (("generated assets not found in " + assetsDir().string()).c_str());
        return;
    }
    const auto in = guitarLikeInput();
    std::vector<float> p (blockSize), outL (blockSize), outR (blockSize);
    const float c = 0.8f;
    const Timing timing;
    for (auto _ : state)
    {
        for (size_t i = 0; i < static_cast<size_t> (blockSize); ++i)
            p[i] = drive.process (in[i], &c, 1);
        for (size_t i = 0; i < static_cast<size_t> (blockSize); ++i)
            outL[i] = a.process (p[i], nullptr);
        for (size_t i = 0; i < static_cast<size_t> (blockSize); ++i)
            outR[i] = b.process (p[i], nullptr);
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
        benchmark::ClobberMemory();
    }
    timing.report (state);
    labelPath (state, a);
}
BENCHMARK (BM_ShippedWholeChain)->Arg (0)->Arg (1)->Arg (2)->MinTime (1.0);
