#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ZB
{

/** Watches one component and its whole parent chain, and calls onChange whenever any of them
    moves, is resized, changes visibility or the component gets a different native window.

    Animated components own one and use it to run their timers only while they can be seen;
    the watcher itself decides nothing. [message thread]
*/
class VisualActivity : public juce::ComponentMovementWatcher
{
public:
    /** Starts watching `watched`; onChange is not called here, the owner refreshes once itself.
        `watched` must outlive the watcher. [message thread] */
    VisualActivity (juce::Component& watched, std::function<void()> onChange);

    /** Stops watching. [message thread] */
    ~VisualActivity() override;

    /** Called for every change; required. [message thread] */
    std::function<void()> onChange;

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    /** [message thread] */
    void componentMovedOrResized (bool wasMoved, bool wasResized) override;
    /** [message thread] */
    void componentPeerChanged() override;
    /** [message thread] */
    void componentVisibilityChanged() override;

private:
    void notify();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VisualActivity)
};

/** Starts `timer` at intervalMs and repaints while `shown` is showing, stops it otherwise.
    The usual onChange of an animated component. [message thread] */
void runTimerWhileShowing (juce::Component& shown, juce::Timer& timer, int intervalMs);

} // namespace ZB
