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

} // namespace ZB
