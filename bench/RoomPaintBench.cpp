// One paint of the room view: the settled lit room (the plate cache's one blit plus the live
// layers) and a frame of the lamp's cross-fade (two scaled plates), at the editor's default,
// a middle and its largest size. Each run paints 240 frames with the clocks moving as the
// 16 ms tick moves them, and reports the median, the 95th percentile and the slowest frame.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/tov_bench --benchmark_filter=RoomPaint
// The artwork is the generated set in build/render/ui, found from the binary's folder.

#include "FrameTimes.h"
#include "ResidentMemory.h"
#include "ui/foundation/ResourcePaths.h"
#include "ui/foundation/WindowCanvas.h"
#include "ui/room/TovView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
struct Size
{
    int w, h;
};
constexpr Size sizes[] = { { 1064, 588 }, { 1520, 840 }, { 3040, 1680 } };

void paintRoom (benchmark::State& state, float lampFade)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("needs an X display: run under xvfb-run");
        return;
    }
    const auto art = ZB::ResourcePaths::find ("render/ui");
    if (!art.isDirectory())
    {
        state.SkipWithError ("no generated art beside the binary");
        return;
    }

    const auto size = sizes[state.range (0)];
    TovView view (art);
    view.setSize (size.w, size.h);
    view.warm = 1.0f;
    view.lampFade = lampFade;
    view.inLevel = 0.3f;
    view.outLevel = 0.5f;
    view.coneLevel = 0.6f;
    view.cableLevel = 0.5f;
    view.jewelLevel = 0.8f;
    view.pedalLevels.fill (0.7f);

    juce::Image frame (juce::Image::RGB, size.w, size.h, true, juce::SoftwareImageType());
    {
        // The first paint fills the caches; the room's steady state is what is timed.
        juce::Graphics g (frame);
        view.paint (g);
    }

    std::vector<double> ms;
    ms.reserve (256);
    for (auto _ : state)
    {
        view.moteClock += 0.016f;
        view.glowClock += 0.016f;
        view.cablePhase = std::fmod (view.cablePhase + 0.01f, 1.0f);
        const auto start = std::chrono::steady_clock::now();
        {
            juce::Graphics g (frame);
            view.paint (g);
        }
        const auto took = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        ms.push_back (took);
        state.SetIterationTime (took / 1000.0);
        benchmark::DoNotOptimize (frame.getPixelAt (0, 0));
    }

    reportFrameTimes (state, std::move (ms));
    state.SetLabel (juce::String (size.w).toStdString() + "x" + std::to_string (size.h));
}

void BM_RoomPaintSettledLit (benchmark::State& state) { paintRoom (state, 1.0f); }

/** The settled lit room in a window, as the editor shows it: painted from its still layer,
    each frame only where the tick asked (every second tick), into an ARGB image cleared
    there first and through the graphics context the editor's window paints with. Times the
    paint of each frame under that clip, not the copy to the window, and counts its
    rectangles and the share of the view they cover; range(0) the size as above.
      xvfb-run -a -s "-screen 0 3840x2160x24" build/bench/tov_bench --benchmark_filter=RoomPaintInWindow */
void BM_RoomPaintInWindow (benchmark::State& state)
{
    const auto art = ZB::ResourcePaths::find ("render/ui");
    if (std::getenv ("DISPLAY") == nullptr || !art.isDirectory())
    {
        state.SkipWithError ("needs an X display and the generated art: run under xvfb-run");
        return;
    }

    const auto size = sizes[state.range (0)];
    TovView view (art);
    juce::Component window;
    window.setBounds (0, 0, size.w, size.h);
    window.addToDesktop (0);
    window.setVisible (true);
    view.setBounds (0, 0, size.w, size.h);
    window.addAndMakeVisible (view);
    // The benchmark ticks it itself.
    view.stopTimer();
    view.warm = 1.0f;
    view.lampFade = 1.0f;
    view.powerOn = true;
    view.inLevel = 0.3f;
    view.outLevel = 0.5f;
    view.pedalLevels.fill (0.7f);
    view.paintedUnit = {};

    // As the window's own image: ARGB, cleared under each rectangle before the paint, and
    // painted through the context the editor's window gives.
    juce::Image frame (juce::Image::ARGB, size.w, size.h, true, juce::SoftwareImageType());
    ZB::WindowCanvasLook look;
    const auto paintFrame = [&] (const juce::RectangleList<int>* clip)
    {
        if (clip != nullptr)
            for (const auto& r : *clip)
                frame.clear (r);
        const auto context = look.createGraphicsContext (frame, {}, clip != nullptr ? *clip : juce::RectangleList<int> (frame.getBounds()));
        juce::Graphics g (*context);
        view.paintEntireComponent (g, false);
    };
    paintFrame (nullptr);
    // Past the first ticks, which repaint the whole view once.
    for (int i = 0; i < 8; ++i)
    {
        view.timerCallback();
        if (!view.tickRepainted.isEmpty())
            paintFrame (&view.tickRepainted);
    }

    std::vector<double> ms;
    ms.reserve (256);
    double rectangles = 0.0, area = 0.0;
    for (auto _ : state)
    {
        do
            view.timerCallback();
        while (view.tickRepainted.isEmpty());
        rectangles += view.tickRepainted.getNumRectangles();
        for (const auto& r : view.tickRepainted)
            area += (double) r.getWidth() * r.getHeight();
        const auto start = std::chrono::steady_clock::now();
        paintFrame (&view.tickRepainted);
        const auto took = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        ms.push_back (took);
        state.SetIterationTime (took / 1000.0);
        benchmark::DoNotOptimize (frame.getPixelAt (0, 0));
    }

    state.counters["rectangles"] = rectangles / (double) juce::jmax<size_t> (1, ms.size());
    // The share of the view a frame repaints.
    state.counters["area"] = area / ((double) size.w * size.h * (double) juce::jmax<size_t> (1, ms.size()));
    reportFrameTimes (state, std::move (ms));
    state.SetLabel (juce::String (size.w).toStdString() + "x" + std::to_string (size.h));
    window.removeChildComponent (&view);
    window.removeFromDesktop();
}

/** Resident memory added by a view that has painted the room and every close-up at 1064 x 588,
    and what is left once the last view is gone and the image cache let go of its pictures. */
void BM_RoomResidentMemory (benchmark::State& state)
{
    const auto art = ZB::ResourcePaths::find ("render/ui");
    if (std::getenv ("DISPLAY") == nullptr || ! art.isDirectory())
    {
        state.SkipWithError ("needs an X display and the generated art: run under xvfb-run");
        return;
    }

    for (auto _ : state)
    {
        juce::ImageCache::releaseUnusedImages();
        const auto before = residentMiB();
        double visited = 0.0;
        {
            TovView view (art);
            view.setSize (1064, 588);
            view.warm = 1.0f;
            juce::Image frame (juce::Image::RGB, 1064, 588, true, juce::SoftwareImageType());
            const auto paintOnce = [&]
            {
                juce::Graphics g (frame);
                view.paint (g);
            };
            paintOnce();
            std::vector<juce::String> units;
            for (const auto& entry : view.closeFiles)
                units.push_back (entry.first);
            for (const auto& unit : units)
            {
                view.unit = unit;
                view.zoom = 1.0f;
                paintOnce();
            }
            visited = residentMiB();
        }
        juce::ImageCache::releaseUnusedImages();
        state.counters["after_every_unit_MiB"] = visited - before;
        state.counters["after_last_view_MiB"] = residentMiB() - before;
    }
}
void BM_RoomPaintCrossFade (benchmark::State& state) { paintRoom (state, 0.5f); }
} // namespace

BENCHMARK (BM_RoomPaintSettledLit)->DenseRange (0, 2)->Iterations (240)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RoomPaintInWindow)->DenseRange (0, 2)->Iterations (240)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RoomResidentMemory)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RoomPaintCrossFade)->DenseRange (0, 2)->Iterations (240)->UseManualTime()->Unit (benchmark::kMillisecond);
