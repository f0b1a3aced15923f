#pragma once

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

#include "ui/foundation/VisualActivity.h"

/** An animated flame panel whose height follows the output level: a cellular fire on a
    128 x 72 heat grid, coloured through a 256-entry palette and stretched over the lower
    70 % of the component, faded into the background at the bottom and both sides.
    It animates on its own 33 ms timer only while showing; the owner only stores `input`.
    Takes no mouse clicks. [message thread]
*/
class FireCanvas : public juce::Component,
                   private juce::Timer
{
public:
    static constexpr int gridWidth = 128;
    static constexpr int gridHeight = 72;

    /** Builds the palette, clears the grid and starts the timer if already showing.
        [message thread] */
    FireCanvas();
    /** [message thread] */
    ~FireCanvas() override;

    /** The drive from 0 to 1, stored by the owner; it decays between stores. [message thread] */
    float input = 0.0f;

    /** [message thread] */
    void paint (juce::Graphics&) override;
    /** One 33 ms step: seed the bottom row, let the heat rise and cool, redraw. [message thread] */
    void timerCallback() override;

    /** The heat of one cell, row 0 at the top; 0 outside the grid. [message thread] */
    float heatAt (int row, int column) const noexcept;
    /** One palette entry as a non-premultiplied 0xAARRGGBB word. [message thread] */
    juce::uint32 paletteEntry (int index) const noexcept;
    /** The smoothed drive. [message thread] */
    float getLevel() const noexcept { return level; }
    /** The flame picture of the last tick, one pixel per grid cell. [message thread] */
    const juce::Image& getFlameImage() const noexcept { return image; }
    /** True while the 33 ms animation timer runs. [message thread] */
    bool isAnimating() const noexcept { return isTimerRunning(); }
    /** The animation timer's interval in ms, 0 when stopped. [message thread] */
    int getAnimationIntervalMs() const noexcept { return getTimerInterval(); }

private:
    void refreshActivity();
    float& cell (int row, int column) noexcept { return heat[(size_t) (row * gridWidth + column)]; }

    std::unique_ptr<ZB::VisualActivity> activity;
    std::vector<float> heat;
    std::array<juce::uint32, 256> palette{};
    juce::Image image;
    juce::Random random;
    float level = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FireCanvas)
};
