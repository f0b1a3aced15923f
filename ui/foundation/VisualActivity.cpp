/*
 * Funnels the watcher's three callbacks into the owner's one function, and offers
 * runTimerWhileShowing as a body for it: each call reads isShowing afresh, so repeated calls do no
 * harm.
 */
#include "ui/foundation/VisualActivity.h"

namespace ZB
{

VisualActivity::VisualActivity (juce::Component& watched, std::function<void()> onChangeToCall)
    : juce::ComponentMovementWatcher (&watched)
    , onChange (std::move (onChangeToCall))
{
    jassert (onChange != nullptr);
}

VisualActivity::~VisualActivity() = default;

void VisualActivity::componentMovedOrResized (bool, bool)
{
    notify();
}

void VisualActivity::componentPeerChanged()
{
    notify();
}

void VisualActivity::componentVisibilityChanged()
{
    notify();
}

void VisualActivity::notify()
{
    if (onChange != nullptr)
        onChange();
}

void runTimerWhileShowing (juce::Component& shown, juce::Timer& timer, int intervalMs)
{
    if (shown.isShowing())
    {
        // A timer that already runs is left alone: restarting it on every move would starve it.
        if (!timer.isTimerRunning())
        {
            timer.startTimer (intervalMs);
            // Shows the current state at once instead of leaving the old picture until the first
            // tick.
            shown.repaint();
        }
    }
    else
    {
        timer.stopTimer();
    }
}

} // namespace ZB
