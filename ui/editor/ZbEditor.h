#pragma once

#include "ui/editor/PluginWindow.h"
#include "ui/foundation/WindowCanvas.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class StartupView;
class TovUi;
class ZbProcessor;
namespace ZB
{
class ArtLoader;
}

/** The plug-in's window. Shows the start-up view while a new main UI is built, or at once
    the main UI a previous window parked in the processor; keeps the 38:21 proportion inside
    the display it sits on; remembers its size in "plugin-window.xml" and in the processor;
    parks a finished main UI in the processor when it closes. [message thread] */
class ZbEditor : public juce::AudioProcessorEditor,
                 public juce::Timer,
                 public juce::AsyncUpdater
{
public:
    /** Opens at the remembered size fitted to the display, and takes over a parked main UI
        or starts the start-up sequence. */
    explicit ZbEditor (ZbProcessor&);

    /** Saves the size and parks a finished main UI in the processor (hidden, its timer and
        the guide's animation stopped, the delay hold and the tuner released). */
    ~ZbEditor() override;

    /** Re-applies the display's limits and shrinks the window to fit; never enlarges it. */
    void fitEditor();

    /** Writes "plugin-window.xml" when the size changed since the last write and is valid. */
    void saveSize();

    /** The room shows power while the "power" parameter is on, the host runs the audio and
        does not bypass the plug-in. */
    bool roomPowered() const;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void resized() override;
    void moved() override;
    void setScaleFactor (float newScale) override;
    void handleAsyncUpdate() override;
    /** Every 33 ms: size memory, periodic fit, the start-up step, control sync, room power. */
    void timerCallback() override;

    bool fitting = false;
    int ticksSinceFit = 0;
    bool sizeDirty = true;
    juce::uint32 lastResizeMs = 0;
    bool ready = false;
    ZbProcessor& processor;
    std::unique_ptr<StartupView> startupView;
    std::unique_ptr<TovUi> ui;
    bool startupBegun = false;
    bool startupDone = false;

    //==============================================================================
    // Seams: tests give the start-up other artwork and a loader they can hold back, and
    // the size memory another clock. The product keeps these defaults.
    std::function<juce::uint32()> clock = []
    { return juce::Time::getMillisecondCounter(); };
    std::function<juce::File()> findArtFolder;
    std::function<std::unique_ptr<ZB::ArtLoader>()> makeArtLoader;

private:
    /** One start-up step; false when the tick ends here. */
    bool runStartupStep();
    void beginStartup();
    /** Powers the room view to the room power with no fade, as if it had always been so. */
    void showRoomPowerAtOnce();
    void takeParkedUi();
    void fitNowAndLater();
    /** The user area of the display the window belongs to; empty when there is none. */
    juce::Rectangle<int> displayArea() const;
    void applyLimits (ZB::PluginWindow::Size maximumLocal);
    void parkUi();
    /** Gives the window the editor sits in (its top-level component) the look whose graphics
        context lets the room write into the window's image, when nothing chose a look for it. */
    void lendWindowCanvas();
    /** Takes that look back from the window it was lent to. */
    void returnWindowCanvas();

    ZB::WindowCanvasLook canvasLook;
    juce::Component::SafePointer<juce::Component> canvasOwner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZbEditor)
};
