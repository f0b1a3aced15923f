// Start-up: from loading the plug-in's module to its first processed block (48 kHz, 512
// samples), beside Guitarix's gx_amp LV2 plug-in (Debian guitarix-lv2) in the same run.
//
// For the VST3 bundle the clock runs from loading its module (the framework loads it and
// creates an instance to describe it); for the LV2 plug-in from loading its module, after
// the host has read the installed plug-ins' descriptions.
//
// Every figure comes from a fresh process (this binary again, with --first-block), so nothing
// the first load leaves behind (the module, FFTW's plans, the file cache) helps the next; the
// two plug-ins take turns and every child runs pinned to the CPU the benchmark started on.
// Counters: ms and gx_ms = medians of the wall-clock time, cpu_ms and gx_cpu_ms = medians of
// the process's CPU time over the same stretch (what a busy machine does not inflate), and
// ratio and cpu_ratio = ours over gx_amp's.

#include "FirstBlockProbe.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <ctime>
#include <sched.h>
#include <vector>

namespace
{
constexpr const char* gxAmpUriForStartup = "http://guitarix.sourceforge.net/plugins/gx_amp#GUITARIX";

juce::File builtBundle()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile ("Tovmark_artefacts/Release/VST3/Tovmark.vst3");
}

struct ProbeTimes
{
    double wallMs = -1.0, cpuMs = -1.0;
};

double processCpuMs()
{
    timespec t {};
    ::clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

/** One child's times in ms; negative when it failed. */
ProbeTimes probeOnce (const juce::String& kind, const juce::String& target, int cpu)
{
    juce::ChildProcess child;
    const juce::StringArray args { "taskset", "-c", juce::String (cpu),
                                   juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                   "--first-block", kind, target };
    if (!child.start (args, juce::ChildProcess::wantStdOut))
        return {};
    const auto out = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    if (child.getExitCode() != 0)
        return {};
    // Plug-ins may print to standard output too; the probe's figures are the last line.
    const auto lines = juce::StringArray::fromLines (out.trim());
    if (lines.isEmpty())
        return {};
    const auto figures = juce::StringArray::fromTokens (lines[lines.size() - 1], " ", "");
    if (figures.size() != 2)
        return {};
    return { figures[0].getDoubleValue(), figures[1].getDoubleValue() };
}

double medianMs (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_StartupToFirstBlockBesideGuitarix (benchmark::State& state)
{
    const auto bundle = builtBundle();
    if (!bundle.isDirectory())
    {
        state.SkipWithError ("build the plug-in first (Tovmark_VST3)");
        return;
    }

    // An X server resets itself when its last client leaves, and a child connecting during the
    // reset waits 100 ms or more for it: this connection stays open for the whole run, as a
    // desktop session's own clients do, so no child's time includes a reset.
    juce::Desktop::getInstance().getDisplays();

    const auto cpu = std::max (0, sched_getcpu());
    std::vector<double> ours, theirs, oursCpu, theirsCpu;
    bool haveGuitarix = true;

    for (auto _ : state)
    {
        for (int run = 0; run < (int) state.range (0); ++run)
        {
            const auto t = probeOnce ("vst3", bundle.getFullPathName(), cpu);
            if (t.wallMs < 0.0)
            {
                state.SkipWithError ("the plug-in did not load or process");
                return;
            }
            ours.push_back (t.wallMs);
            oursCpu.push_back (t.cpuMs);

            if (haveGuitarix)
            {
                const auto g = probeOnce ("lv2", gxAmpUriForStartup, cpu);
                if (g.wallMs < 0.0)
                {
                    haveGuitarix = false;
                }
                else
                {
                    theirs.push_back (g.wallMs);
                    theirsCpu.push_back (g.cpuMs);
                }
            }
        }
    }

    state.counters["ms"] = medianMs (ours);
    state.counters["cpu_ms"] = medianMs (oursCpu);
    if (haveGuitarix && !theirs.empty())
    {
        state.counters["gx_ms"] = medianMs (theirs);
        state.counters["gx_cpu_ms"] = medianMs (theirsCpu);
        state.counters["ratio"] = medianMs (ours) / medianMs (theirs);
        state.counters["cpu_ratio"] = medianMs (oursCpu) / medianMs (theirsCpu);
    }
    else
    {
        state.SetLabel ("gx_amp not installed (Debian package guitarix-lv2)");
    }
}
BENCHMARK (BM_StartupToFirstBlockBesideGuitarix)->Arg (9)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int runFirstBlockProbe (const juce::String& kind, const juce::String& target)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto started = juce::Time::getMillisecondCounterHiRes();
    auto startedCpu = processCpuMs();

    std::unique_ptr<juce::AudioPluginFormat> format;
    if (kind == "vst3")
        format = std::make_unique<juce::VST3PluginFormat>();
    else if (kind == "lv2")
        format = std::make_unique<juce::LV2PluginFormat>();
    else
        return 2;

    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, target);
    if (found.isEmpty())
        return 1;

    // A VST3 module is loaded and its factory asked while it is described; an LV2 host reads
    // every installed bundle's description first, which is the host's business, not the
    // plug-in's: its clock starts where its module is loaded.
    if (kind == "lv2")
    {
        started = juce::Time::getMillisecondCounterHiRes();
        startedCpu = processCpuMs();
    }

    juce::String why;
    auto plugin = format->createInstanceFromDescription (*found[0], rate, block, why);
    if (plugin == nullptr)
        return 1;

    plugin->enableAllBuses();
    plugin->prepareToPlay (rate, block);
    const auto channels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (std::max (1, channels), block);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);

    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    const auto elapsedCpu = processCpuMs() - startedCpu;
    std::cout << juce::String (elapsed, 3) << " " << juce::String (elapsedCpu, 3) << std::endl;

    plugin->releaseResources();
    plugin.reset();
    return 0;
}
