// The metronome's face rendered again on every frame, as if its key changed each time: the key,
// the cells and the whole 1000 x 583 picture, for each page of a running metronome. A second
// case adds the warp onto the close-up's screen at the editor's default size (1064 x 588), a
// third measures a frame whose face is unchanged (key built and compared, cache handed back).
// Reports the median, the 95th percentile and the slowest frame; the goal is under 2 ms.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/tov_bench --benchmark_filter=MetroFace
// Text needs the installed fonts; the close-up needs the generated art beside the binary.

#include "FrameTimes.h"
#include "practice/Metronome.h"
#include "ui/foundation/ResourcePaths.h"
#include "ui/room/TovView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
const char* const metroPages[] = { "standard", "learn", "advanced" };

/** A running metronome mid-program, a pressed row and save mode, so every style is drawn. */
void metroRunning (Metronome& metronome, TovView& view, const char* page)
{
    metronome.setUiMode (page);
    metronome.liveConfig.subdivision = 8;
    metronome.liveConfig.mutes.assign (8, false);
    metronome.liveConfig.mutes[3] = true;
    metronome.hostSync = false;
    metronome.running = true;
    metronome.secondsLeft = 25.0;
    metronome.saveSlot (metronome.slotBase());
    view.metronome = &metronome;
    view.metroPressed = 8;
    view.metroFlash = 1.0f;
    view.metroSaveMode = true;
    view.metroBlink = true;
}

void metroReport (benchmark::State& state, std::vector<double>& ms, const std::string& label)
{
    reportFrameTimes (state, ms);
    state.SetLabel (label);
}

void BM_MetroFaceRebuild (benchmark::State& state)
{
    const auto* page = metroPages[state.range (0)];
    Metronome metronome;
    TovView view ({});
    metroRunning (metronome, view, page);
    view.metroImage(); // fonts and glyph caches warm

    std::vector<double> ms;
    ms.reserve (512);
    for (auto _ : state)
    {
        // The countdown moves on: the key changes and the face is drawn anew.
        metronome.secondsLeft = metronome.secondsLeft.load() > 1.0 ? metronome.secondsLeft.load() - 1.0 : 600.0;
        const auto start = std::chrono::steady_clock::now();
        const auto& face = view.metroImage();
        const auto took = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (face.getPixelAt (500, 300));
        ms.push_back (took);
        state.SetIterationTime (took / 1000.0);
    }
    metroReport (state, ms, page);
}

/** A frame where nothing the face shows has changed: the key is built and compared, and the
    cached picture is handed back. The room asks for it on every paint. */
void BM_MetroFaceUnchanged (benchmark::State& state)
{
    Metronome metronome;
    TovView view ({});
    metroRunning (metronome, view, "advanced");
    view.metroImage();

    std::vector<double> ms;
    ms.reserve (2048);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto& face = view.metroImage();
        const auto took = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (face.getPixelAt (500, 300));
        ms.push_back (took);
        state.SetIterationTime (took / 1000.0);
    }
    metroReport (state, ms, "advanced, cache hit");
}

void BM_MetroFaceCloseUpFrame (benchmark::State& state)
{
    const auto art = ZB::ResourcePaths::find ("render/ui");
    if (!art.isDirectory())
    {
        state.SkipWithError ("no generated art beside the binary");
        return;
    }
    Metronome metronome;
    TovView view (art);
    view.setSize (1064, 588);
    view.warm = 1.0f;
    view.unit = view.paintedUnit = "metronome";
    view.zoom = 1.0f;
    metroRunning (metronome, view, "advanced");

    juce::Image frame (juce::Image::RGB, 1064, 588, true, juce::SoftwareImageType());
    {
        juce::Graphics g (frame);
        view.drawMetroClose (g);
    }

    std::vector<double> ms;
    ms.reserve (512);
    for (auto _ : state)
    {
        metronome.secondsLeft = metronome.secondsLeft.load() > 1.0 ? metronome.secondsLeft.load() - 1.0 : 600.0;
        const auto start = std::chrono::steady_clock::now();
        {
            juce::Graphics g (frame);
            view.drawMetroClose (g);
        }
        const auto took = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (frame.getPixelAt (500, 300));
        ms.push_back (took);
        state.SetIterationTime (took / 1000.0);
    }
    metroReport (state, ms, "advanced, face and warp, 1064x588");
}
} // namespace

BENCHMARK (BM_MetroFaceRebuild)->DenseRange (0, 2)->Iterations (300)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MetroFaceUnchanged)->Iterations (2000)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MetroFaceCloseUpFrame)->Iterations (300)->UseManualTime()->Unit (benchmark::kMillisecond);
