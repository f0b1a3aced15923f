/*
 * Times one warp of a gradient-filled 1900 x 1050 image, with the picture and the map built once
 * before the timed loop.
 */
#include "ui/foundation/Persp.h"

#include <benchmark/benchmark.h>
#include <juce_graphics/juce_graphics.h>

// A full-size room picture warped onto a device's quad, as the room does for frames and notes.
static void BM_WarpRoomPictureOntoQuad (benchmark::State& state)
{
    juce::Image picture (juce::Image::ARGB, 1900, 1050, true);
    {
        // Scoped so the drawing context is gone before the picture is read.
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (juce::Colours::darkorange, 0, 0, juce::Colours::navy, 1900, 1050, false));
        g.fillAll();
    }
    // Corners run clockwise from the top left; no two sides are parallel, so the map cannot be
    // merely affine.
    const std::array<juce::Point<float>, 4> quad { juce::Point<float> { 120.0f, 80.0f }, { 1780.0f, 140.0f },
                                                   { 1700.0f, 990.0f }, { 200.0f, 930.0f } };
    const auto map = ZB::Persp::fromQuad (quad);
    const juce::Rectangle<int> area (0, 0, 1900, 1050);
    for (auto _ : state)
    {
        auto warped = ZB::warpToQuad (picture, map, area);
        // Keeps the optimiser from dropping an otherwise unused result.
        benchmark::DoNotOptimize (warped.getPixelData());
    }
}
BENCHMARK (BM_WarpRoomPictureOntoQuad)->Unit (benchmark::kMillisecond)->MinTime (1.0);
