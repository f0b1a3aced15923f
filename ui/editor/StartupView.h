#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ZB
{
class ArtLoader;
}

/** The dark screen a new editor shows while the artwork is prefetched and the main UI is
    built and warmed up: the logo, a progress bar and "loading <stage>". The editor's timer
    runs the sequence and raises targetProgress; this view counts finished loads, eases the
    drawn bar towards the target and paints. Opaque; ticks every 16 ms from construction.
    [message thread] */
class StartupView : public juce::Component,
                    public juce::Timer
{
public:
    StartupView();
    ~StartupView() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** The seconds one tick advances by: the time since the last tick, at least 1 ms and at
        most 50 ms, so a stalled message loop does not make the bar jump. [any thread] */
    static double tickSeconds (double elapsedMs) noexcept;

    /** The drawn progress after one tick of dt seconds: an exponential approach to the target
        at 12 per second, never faster than 0.7 of the bar per second, never past the target.
        [any thread] */
    static float easedProgress (float shown, float target, double dtSeconds) noexcept;

    /** What a tick can change while the pictures stay: the bar with its glow and head, and the
        stage line under it. [message thread] */
    juce::Rectangle<int> movingArea() const;

    juce::Image bootImage;
    juce::Image logoImage;
    float targetProgress = 0.0f;
    float shownProgress = 0.0f;
    float pulsePhase = 0.0f;
    double lastTickMs = 0.0;
    std::unique_ptr<ZB::ArtLoader> loader;
    juce::Array<juce::File> files;
    juce::File bootFile;
    juce::File splashFile;
    int loadedCount = 0;
    juce::String stage;

private:
    /** The logo box and the bar's line, from the view's size and the logo's proportion. */
    struct Layout
    {
        float boxWidth, boxHeight, x, y, barY;
    };
    Layout layout() const;
    float stageFontHeight() const;

    /** The loader's finished picture for a file: empty when it is not finished yet or
        failed. [message thread] */
    juce::Image finishedPicture (const juce::File& file);

    /** The dark fill with the dimmed boot picture over it, at the view's size: drawn once, so a
        tick's repaint of the bar copies it rather than scaling the boot picture again. */
    const juce::Image& backdrop();

    juce::Image backdropPicture;
    juce::Image backdropBoot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StartupView)
};
