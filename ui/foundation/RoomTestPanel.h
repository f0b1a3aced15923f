#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** A panel the main UI keeps as a hidden child for its whole life; no control shows it. It
    paints nothing and has no children: its three sliders are never added to it, and the
    panel never calls the function the main UI installs. [message thread] */
class RoomTestPanel : public juce::Component
{
public:
    ~RoomTestPanel() override = default;

    std::array<juce::Slider, 3> sliders;
    std::function<void()> onChange;
};
