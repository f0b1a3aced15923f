#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The help overlay: a dark chip with a title and an optional second line for every spot that
    can be clicked in the room or the office, with golden leaders curving to the photograph,
    and a small hint panel beside the help chip. It never takes a click: every press goes
    through to the view beneath, which closes it. Owned by the main UI. [message thread] */
class HelpMap : public juce::Component
{
public:
    /** One chip. Positions are on a reference canvas of 1900 x 1050 units. */
    struct Item
    {
        juce::Point<float> label; // top-left of the chip (its top centre when centred)
        juce::String title;
        juce::String subtitle; // may be empty: the chip is then shorter
        std::vector<juce::Point<float>> targets;
        bool centred = false;
    };

    HelpMap();

    /** The list shown: the office's when place is 1, else the room's. Built on first use.
        [message thread] */
    const std::vector<Item>& items() const;

    /** An item's chip on screen: its label mapped by transform, 24 u wider than its widest
        line, 46 u tall with a second line and 30 u without. [message thread] */
    juce::Rectangle<float> chipBox (const Item& item, const juce::AffineTransform& transform, float u) const;

    /** The cover fit of the reference canvas onto a map of this size: scaled by
        max(width / 1900, height / 1050) and centred, so the canvas is cropped, never
        letterboxed. [any thread] */
    static juce::AffineTransform cover (float width, float height);
    /** The unit that chips, text and leaders scale with at this size: the cover scale / 0.8.
        [any thread] */
    static float unitScale (float width, float height);

    /** The embedded Hanken 600 and 400 faces, created once. [message thread] */
    static juce::Typeface::Ptr semibold();
    static juce::Typeface::Ptr regular();
    /** A font of typeface at height. [message thread] */
    static juce::Font font (juce::Typeface::Ptr typeface, float height);

    /** Never claims a point: while the map is up, clicks go through to the room or the
        office beneath, which close it. [message thread] */
    bool hitTest (int x, int y) override;
    /** Escape without modifiers calls onClose; every other key is left to others. */
    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics&) override;

    /** Closes the map; called by Escape. */
    std::function<void()> onClose;
    /** The visible help chip in the map's pixels; the hint panel sits beside it. */
    std::function<juce::Rectangle<float>()> helpChipArea;
    /** Which list is shown: 0 the room, 1 the office. */
    int place = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpMap)
};
