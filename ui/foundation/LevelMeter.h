#pragma once

#include <atomic>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

#include "ui/foundation/VisualActivity.h"

/** A small vertical meter: 22 segments over -60..0 dB full scale, a falling bar and a held
    peak marker, with a caption underneath. It repaints on its own 33 ms timer, which runs only
    while the meter is showing; the owner only stores new levels into `input`.
    Takes no mouse clicks. [message thread] unless stated.
*/
class LevelMeter : public juce::Component,
                   private juce::Timer
{
public:
    /** Builds the meter with its caption and starts the timer if it is already showing.
        [message thread] */
    explicit LevelMeter (juce::String caption);
    /** [message thread] */
    ~LevelMeter() override;

    /** The newest linear peak level (1.0 = 0 dB full scale). [any thread] */
    std::atomic<float> input{ 0.0f };

    /** [message thread] */
    void paint (juce::Graphics&) override;
    /** One 33 ms step: the bar falls or jumps up, the peak holds or falls. [message thread] */
    void timerCallback() override;

    /** The level the bar shows, linear. [message thread] */
    float getShownLevel() const noexcept { return shown; }
    /** The held peak, linear. [message thread] */
    float getPeakLevel() const noexcept { return peak; }
    /** Ticks left before the peak starts to fall. [message thread] */
    int getHoldTicks() const noexcept { return hold; }
    /** True while the 33 ms animation timer runs. [message thread] */
    bool isAnimating() const noexcept { return isTimerRunning(); }
    /** The animation timer's interval in ms, 0 when stopped. [message thread] */
    int getAnimationIntervalMs() const noexcept { return getTimerInterval(); }

    static constexpr int numSegments = 22;

    /** Segments lit for a linear level: none at -60 dB and below, all at 0 dB and above.
        [any thread] */
    static int litSegmentsFor (float linearLevel) noexcept;

private:
    void refreshActivity();

    std::unique_ptr<ZB::VisualActivity> activity;
    juce::String caption;
    float shown = 0.0f;
    float peak = 0.0f;
    int hold = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
