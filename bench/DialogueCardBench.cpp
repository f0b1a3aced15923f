// One frame of the guide's dialogue card, as its 30 Hz timer asks for it: the card painted into
// the area of its shadow, at the reference size and at twice that, while the title types and
// once it stands. Reports the median and the slowest frame; a frame should stay well under the
// 33 ms between two.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/tov_bench --benchmark_filter=DialogueCard

#include "FrameTimes.h"
#include "ui/office/Guide.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
void BM_DialogueCardFrame (benchmark::State& state)
{
    const auto twice = state.range (0) != 0;
    const auto t = state.range (1) != 0 ? 2.0 : 0.5;

    DialogueCard card;
    card.setSize (twice ? 3040 : 1520, twice ? 1680 : 840);
    card.clockRunning = false;
    card.showLine (Onboarding::speech (4), 1, t);
    const auto m = card.scale();
    const auto area = card.cardRect.expanded (80.0f * m).translated (0.0f, 12.0f * m).getSmallestIntegerContainer();
    juce::Image target (juce::Image::ARGB, card.getWidth(), card.getHeight(), true, juce::SoftwareImageType());

    std::vector<double> frameMs;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        juce::Graphics g (target);
        g.reduceClipRegion (area);
        card.paintEntireComponent (g, false);
        frameMs.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize (target.getPixelAt (area.getCentreX(), area.getCentreY()));
    }

    reportFrameTimes (state, std::move (frameMs));
    state.SetLabel (juce::String (twice ? "3040x1680" : "1520x840").toStdString() + (t < 1.0 ? " typing" : " typed"));
}
} // namespace

BENCHMARK (BM_DialogueCardFrame)->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMillisecond);
