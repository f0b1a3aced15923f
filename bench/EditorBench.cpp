// The plug-in editor: how long a new editor takes to show the room, what an open editor costs in
// memory, and what the main UI's and the editor's periodic ticks cost.
//
// They open real windows' worth of components and paint them, so they want an X display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/tov_bench --benchmark_filter=Editor
// The artwork is the generated set in build/render/ui, found from the binary's folder.

#include "ResidentMemory.h"
#include "audio/ZbProcessor.h"
#include "tests/support/UniqueFolder.h"
#include "ui/editor/StartupView.h"
#include "ui/editor/TovUi.h"
#include "ui/editor/ZbEditor.h"
#include "ui/foundation/FittedArtCache.h"
#include "ui/room/TovView.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
/** Points HOME at a temporary folder while a benchmark runs, so the editor's size file goes
    there and not into the user's settings. */
class BenchHome
{
public:
    BenchHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        folder = tov::test::makeUniqueFolder ("tov-editor-bench");
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~BenchHome()
    {
        if (previous.isNotEmpty())
            ::setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

private:
    juce::File folder;
    juce::String previous;
};

bool haveDisplay (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") != nullptr)
        return true;
    state.SkipWithError ("needs an X display: run under xvfb-run");
    return false;
}

struct Closer
{
    void operator() (ZbEditor* editor) const
    {
        editor->processor.editorBeingDeleted (editor);
        delete editor;
    }
};

using EditorPtr = std::unique_ptr<ZbEditor, Closer>;

EditorPtr openEditor (ZbProcessor& processor, int width, int height)
{
    EditorPtr editor (dynamic_cast<ZbEditor*> (processor.createEditorIfNeeded()));
    editor->setSize (width, height);
    return editor;
}

/** Time spent inside the ticks, apart from the time the start-up's bar takes to ease, and when
    the stages ended (ms from the editor's first tick). */
struct StartupTimes
{
    double workMs = 0.0;
    double artworkMs = 0.0; // the prefetch done and the main UI built
    double viewsMs = 0.0;   // every view pre-painted
    double shownMs = 0.0;   // the start-up view gone
};

/** Runs the start-up as the timers would: the start-up view every 16 ms, the editor every
    33 ms, until the start-up view is gone. */
StartupTimes runStartupAtTimerPace (ZbEditor& editor)
{
    StartupTimes times;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto nextView = started, nextEditor = started;

    while (editor.startupView != nullptr)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now >= nextView)
        {
            editor.startupView->timerCallback();
            nextView = now + 16.0;
        }
        if (now >= nextEditor)
        {
            const auto inArtwork = editor.ui == nullptr;
            const auto inViews = !editor.startupDone;
            editor.timerCallback();
            nextEditor = now + 33.0;
            const auto after = juce::Time::getMillisecondCounterHiRes() - started;
            if (inArtwork && editor.ui != nullptr)
                times.artworkMs = after;
            if (inViews && editor.startupDone)
                times.viewsMs = after;
        }
        times.workMs += juce::Time::getMillisecondCounterHiRes() - now;
        juce::Thread::sleep (1);
    }

    times.shownMs = juce::Time::getMillisecondCounterHiRes() - started;
    return times;
}

juce::Image paintFrame (juce::Component& component)
{
    juce::Image frame (juce::Image::RGB, component.getWidth(), component.getHeight(), false);
    juce::Graphics g (frame);
    component.paintEntireComponent (g, true);
    return frame;
}

/** From createEditor to the first painted room frame of a new editor; range(0) x range(1) is
    the size, range(2) 1 for a cold image cache (nothing of the artwork in memory). */
void BM_EditorToFirstRoomFrame (benchmark::State& state)
{
    if (!haveDisplay (state))
        return;

    const BenchHome home;
    ZbProcessor processor;
    const auto width = (int) state.range (0), height = (int) state.range (1);
    const auto cold = state.range (2) == 1;
    double workMs = 0.0, artworkMs = 0.0, viewsMs = 0.0, frameMs = 0.0, peakMiB = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        processor.parkedUi.reset();
        if (cold)
        {
            ZB::FittedArtCache::shared().purgeUnheld();
            juce::ImageCache::releaseUnusedImages();
        }
        state.ResumeTiming();

        auto editor = openEditor (processor, width, height);
        const auto times = runStartupAtTimerPace (*editor);
        const auto paintStarted = juce::Time::getMillisecondCounterHiRes();
        auto frame = paintFrame (*editor);
        frameMs += juce::Time::getMillisecondCounterHiRes() - paintStarted;
        benchmark::DoNotOptimize (frame.getPixelAt (width / 2, height / 2));
        workMs += times.workMs;
        artworkMs += times.artworkMs;
        viewsMs += times.viewsMs;

        state.PauseTiming();
        peakMiB = juce::jmax (peakMiB, residentMiB());
        editor.reset();
        state.ResumeTiming();
    }

    state.counters["work_ms"] = benchmark::Counter (workMs, benchmark::Counter::kAvgIterations);
    state.counters["artwork_ms"] = benchmark::Counter (artworkMs, benchmark::Counter::kAvgIterations);
    state.counters["views_ms"] = benchmark::Counter (viewsMs, benchmark::Counter::kAvgIterations);
    state.counters["first_frame_ms"] = benchmark::Counter (frameMs, benchmark::Counter::kAvgIterations);
    state.counters["resident_MiB"] = peakMiB;
}
// 3040 x 1680 needs a display large enough to hold it (xvfb-run -s "-screen 0 3840x2160x24");
// on a smaller one the editor is fitted down to it.
BENCHMARK (BM_EditorToFirstRoomFrame)
    ->ArgNames ({ "w", "h", "cold" })
    ->Args ({ 570, 315, 1 })
    ->Args ({ 1064, 588, 1 })
    ->Args ({ 1064, 588, 0 })
    ->Args ({ 1900, 1050, 1 })
    ->Args ({ 1900, 1050, 0 })
    ->Args ({ 3040, 1680, 1 })
    ->Args ({ 3040, 1680, 0 })
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

/** Reopening: the parked main UI shown again and its first frame painted. */
void BM_EditorReopenToFirstRoomFrame (benchmark::State& state)
{
    if (!haveDisplay (state))
        return;

    const BenchHome home;
    ZbProcessor processor;
    {
        auto editor = openEditor (processor, 1064, 588);
        runStartupAtTimerPace (*editor);
    }

    for (auto _ : state)
    {
        auto editor = openEditor (processor, 1064, 588);
        auto frame = paintFrame (*editor);
        benchmark::DoNotOptimize (frame.getPixelAt (500, 300));
    }
}
BENCHMARK (BM_EditorReopenToFirstRoomFrame)->Unit (benchmark::kMillisecond)->UseRealTime();


/** Resident memory an open editor adds (its room painted once at 1064 x 588), and what the
    editor of a second plug-in instance adds on top: the image cache shares the artwork.
    Also the process's resident memory with no editor (two instances), with one and with two
    open, and once both have closed again (their main UIs parked). */
void BM_EditorResidentMemory (benchmark::State& state)
{
    if (!haveDisplay (state))
        return;

    const BenchHome home;
    double first = 0.0, second = 0.0, none = 0.0, withOneOpen = 0.0, withTwoOpen = 0.0, closed = 0.0;

    for (auto _ : state)
    {
        juce::ImageCache::releaseUnusedImages();
        auto one = std::make_unique<ZbProcessor>();
        const auto before = residentMiB();
        auto editor = openEditor (*one, 1064, 588);
        runStartupAtTimerPace (*editor);
        paintFrame (*editor);
        const auto withOne = residentMiB();

        auto two = std::make_unique<ZbProcessor>();
        const auto beforeSecond = residentMiB();
        auto secondEditor = openEditor (*two, 1064, 588);
        runStartupAtTimerPace (*secondEditor);
        paintFrame (*secondEditor);
        const auto withTwo = residentMiB();

        first = withOne - before;
        second = withTwo - beforeSecond;
        none = before + (beforeSecond - withOne);
        withOneOpen = withOne + (beforeSecond - withOne);
        withTwoOpen = withTwo;

        secondEditor.reset();
        editor.reset();
        closed = residentMiB();
        two.reset();
        one.reset();
    }

    state.counters["first_editor_MiB"] = first;
    state.counters["second_editor_MiB"] = second;
    state.counters["no_editor_MiB"] = none;
    state.counters["one_editor_MiB"] = withOneOpen;
    state.counters["two_editors_MiB"] = withTwoOpen;
    state.counters["both_closed_MiB"] = closed;
}
BENCHMARK (BM_EditorResidentMemory)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

/** One tick of the main UI's 100 ms timer, and of the editor's 33 ms timer, once the room shows. */
void BM_EditorTicks (benchmark::State& state)
{
    if (!haveDisplay (state))
        return;

    const BenchHome home;
    ZbProcessor processor;
    auto editor = openEditor (processor, 1064, 588);
    runStartupAtTimerPace (*editor);
    const auto mainUi = state.range (0) == 1;

    for (auto _ : state)
    {
        if (mainUi)
            editor->ui->timerCallback();
        else
            editor->timerCallback();
    }

    state.SetLabel (mainUi ? "main UI 100 ms tick" : "editor 33 ms tick");
}
BENCHMARK (BM_EditorTicks)->Arg (1)->Arg (0)->Unit (benchmark::kMicrosecond);
} // namespace
