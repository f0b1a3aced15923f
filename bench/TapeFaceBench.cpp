// The deck's screen rebuilt as it is while a song plays: the play position moves a quarter
// second between frames, so every frame makes the 1840 x 520 face anew. "playing" is that
// frame as it comes (the kept face under the play head, time and meter); "every value" also
// changes a value of the face under them each frame (the loop's pass count), so the whole face
// with its waveform, cells and six recent rows is drawn. Reports the median, the 95th
// percentile and the slowest rebuild.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/tov_bench --benchmark_filter=TapeFace

#include "FrameTimes.h"
#include "practice/Tape.h"
#include "ui/room/TovView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
void tapeFaceWhilePlaying (benchmark::State& state)
{
    const bool everyValue = state.range (0) != 0;
    const auto folder = juce::File::createTempFile ("tov-deck-bench");
    folder.createDirectory();
    ZB::Tape::recentFileForTests = folder.getChildFile ("tape.json");
    for (int i = 0; i < 8; ++i)
    {
        ZB::Tape::Loop e;
        e.file = "/music/a long song title number " + juce::String (i) + ".wav";
        e.name = "a long song title number " + juce::String (i);
        e.a = 12.0 * i;
        e.b = 30.0 + i;
        e.speed = 0.8f;
        e.ramp = i % 2 == 0 ? 0.02f : 0.0f;
        e.take = i == 3;
        ZB::Tape::insertRecent (e);
    }

    ZB::Tape tape;
    auto song = std::make_shared<ZB::Tape::Song>();
    song->audio.setSize (2, 48000 * 4);
    song->sampleRate = 1600.0; // 120 s
    song->name = "benchmark song";
    song->file = juce::File ("/music/a long song title number 0.wav");
    for (int i = 0; i < 600; ++i)
        song->peaks.push_back (0.2f + 0.7f * std::abs (std::sin ((float) i * 0.05f)));
    {
        const juce::SpinLock::ScopedLockType lock (tape.songLock);
        tape.song = song;
    }
    tape.a = 20.0;
    tape.b = 70.0;
    tape.loop = true;
    tape.playing = true;

    TovView view ({});
    view.tape = &tape;
    (void) view.tapeImage(); // fonts and glyph caches

    std::vector<double> ms;
    ms.reserve (4096);
    double position = 20.0;
    for (auto _ : state)
    {
        position = position >= 69.0 ? 20.0 : position + 0.25;
        tape.position = position;
        tape.meter = (float) (0.5 + 0.4 * std::sin (position));
        if (everyValue)
            tape.passes = tape.passes.load() + 1;
        const auto start = std::chrono::steady_clock::now();
        const auto& face = view.tapeImage();
        const auto took = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        ms.push_back (took);
        state.SetIterationTime (took / 1000.0);
        benchmark::DoNotOptimize (face.getPixelAt (0, 0));
    }

    reportFrameTimes (state, std::move (ms));
    view.tape = nullptr;
    ZB::Tape::recentFileForTests = juce::File();
    folder.deleteRecursively();
}
} // namespace

BENCHMARK (tapeFaceWhilePlaying)->Name ("TapeFace/playing")->Arg (0)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (400);
BENCHMARK (tapeFaceWhilePlaying)->Name ("TapeFace/every value")->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (400);
