// The whole amplifier chain as a host runs it: ZbProcessor::processBlock with the shipped
// assets and default settings, at 48 kHz and at 44.1 kHz (rate lock active); what one more
// instance costs in memory; how long construction plus preparation takes; and the chain beside
// Guitarix's amplifier (its gx_amp LV2 plug-in), which a user might pick instead.
//
// Counters: rtf = seconds of audio per second of CPU time on the calling thread (printed as a
// rate, "/s"); heapMB and rssMB = heap in use and resident memory that one more prepared
// instance adds.

#include "audio/ZbProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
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

/** CPU time of the whole process in seconds: a plug-in that hands work to threads of its own
    is charged for it. */
double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/** Any hosted processor fed with an input block after block, looping: mono in, its outputs
    kept. */
struct HostedRun
{
    HostedRun (juce::AudioProcessor& processorIn, double rateIn, int blockIn, const std::vector<float>& inputIn)
        : processor (processorIn), rate (rateIn), block (blockIn), input (inputIn),
          buffer (std::max ({ 2, processorIn.getTotalNumInputChannels(), processorIn.getTotalNumOutputChannels() }), blockIn)
    {
        processor.prepareToPlay (rate, block);
        // Past the fade-in and the first notes, so the loop measures steady playing.
        for (int i = 0; i < (int) (0.5 * rate) / block; ++i)
            runBlock();
    }

    ~HostedRun() { processor.releaseResources(); }

    void runBlock()
    {
        if (cursor + (size_t) block > input.size())
            cursor = 0;
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + cursor, block);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        cursor += (size_t) block;
    }

    /** Runs blocks for about cpuSeconds; adds the audio seconds and CPU seconds spent. */
    void runFor (double cpuSeconds, double& audio, double& cpu)
    {
        const auto start = processCpuSeconds();
        int blocks = 0;
        double now = start;
        do
        {
            for (int i = 0; i < 16; ++i)
                runBlock();
            blocks += 16;
            now = processCpuSeconds();
        } while (now - start < cpuSeconds);

        audio += blocks * block / rate;
        cpu += now - start;
    }

    juce::AudioProcessor& processor;
    double rate;
    int block;
    const std::vector<float>& input;
    size_t cursor = 0;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

/** The product's own processor, default settings, driven by a HostedRun. */
struct Chain
{
    Chain (double rate, int block, const std::vector<float>& input)
        : processor (std::make_unique<ZbProcessor>()), run (*processor, rate, block, input)
    {
    }

    std::unique_ptr<ZbProcessor> processor;
    HostedRun run;
};

constexpr const char* guitarixAmpUri = "http://guitarix.sourceforge.net/plugins/gx_amp#GUITARIX";

/** Guitarix's amplifier from its Debian package (guitarix-lv2) with its default settings, or
    null with the reason. */
std::unique_ptr<juce::AudioPluginInstance> openGuitarixAmp (juce::LV2PluginFormat& format, double rate, int block, juce::String& why)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, guitarixAmpUri);
    if (found.isEmpty())
    {
        why = "Guitarix's gx_amp LV2 plug-in is not installed (Debian package guitarix-lv2)";
        return nullptr;
    }
    auto instance = format.createInstanceFromDescription (*found[0], rate, block, why);
    if (instance == nullptr && why.isEmpty())
        why = "gx_amp would not load";
    return instance;
}
} // namespace

// Args: host rate, block size. Blocks of 1 show what a host that prepares for single samples
// costs: the convolvers then run on one-sample pieces.
static void BM_DefaultChain (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto input = guitarLikeInput (rate, 4.4);
    Chain chain (rate, (int) state.range (1), input);
    auto& run = chain.run;
    for (auto _ : state)
    {
        run.runBlock();
        benchmark::ClobberMemory();
    }

    const auto audioSeconds = (double) state.iterations() * run.block / run.rate;
    state.counters["rtf"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_DefaultChain)->Args ({ 48000, 512 })->Args ({ 44100, 512 })->Args ({ 48000, 64 })->Args ({ 48000, 1 })->MinTime (3.0)->Unit (benchmark::kMicrosecond);

// Construction (asset intake included) plus preparation, which runs the 400 ms warm-up.
// Args: host rate.
static void BM_ConstructAndPrepare (benchmark::State& state)
{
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

// The default chain and Guitarix's gx_amp (default settings) on the same guitar-like clip, at
// 48 kHz, in the same run, taking turns so that a busy machine weighs on both alike. Counters:
// rtf and gxRtf = seconds of audio per second of process CPU time, ratio = rtf / gxRtf, and
// vs512 = the chain's rtf at this block size over its rtf at 512 measured in the same run.
// gx_amp's cabinet and presence convolvers need blocks of some size: at 16 it reports
// "convolver didn't run" and at 1 it disables them, so its small-block figures are for less
// work than ours. Args: block size.
static void BM_ChainBesideGuitarix (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const auto block = (int) state.range (0);
    const auto input = guitarLikeInput (rate, 4.4);

    juce::String why;
    juce::LV2PluginFormat format;
    auto guitarix = openGuitarixAmp (format, rate, block, why);
    if (guitarix == nullptr)
    {
        state.SkipWithError (("no comparison: " + why).toRawUTF8());
        for (auto _ : state) {}
        return;
    }

    ZbProcessor chain512, chainHere;
    HostedRun runs[] = { HostedRun (chainHere, rate, block, input),
                         HostedRun (*guitarix, rate, block, input),
                         HostedRun (chain512, rate, 512, input) };
    double audio[3] {}, cpu[3] {};

    for (auto _ : state)
        for (int turn = 0; turn < 6; ++turn)
            for (size_t r = 0; r < std::size (runs); ++r)
                if (block != 512 || r != 2)
                    runs[r].runFor (0.25, audio[r], cpu[r]);

    const auto rtf = audio[0] / cpu[0];
    const auto gxRtf = audio[1] / cpu[1];
    state.counters["rtf"] = rtf;
    state.counters["gxRtf"] = gxRtf;
    state.counters["ratio"] = rtf / gxRtf;
    state.counters["vs512"] = block == 512 ? 1.0 : rtf / (audio[2] / cpu[2]);
}
BENCHMARK (BM_ChainBesideGuitarix)->Arg (512)->Arg (16)->Arg (1)->Iterations (1)->Unit (benchmark::kSecond);
