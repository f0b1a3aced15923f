#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The help overlay: names every part of the visible room. [message thread]

    First cut: its hooks only. */
class HelpMap : public juce::Component
{
public:
    HelpMap();

    /** Never claims a point: while the map is up, clicks go through to the room or the
        office beneath, which close it. [message thread] */
    bool hitTest (int x, int y) override;

    std::function<void()> onClose;
    std::function<juce::Rectangle<float>()> helpChipArea;
};
