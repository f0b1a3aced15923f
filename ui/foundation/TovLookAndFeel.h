#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The dark, warm-gold style of the plug-in's framework controls: a fixed colour set, its own
    rotary knob, a dot-style toggle switch and a smaller label font. Everything else is
    LookAndFeel_V4's. Must outlive every component that uses it. [message thread]
*/
class TovLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Builds the look-and-feel and writes its colour set. [message thread] */
    TovLookAndFeel();
    /** [message thread] */
    ~TovLookAndFeel() override;

    /** A dot (lit orange when on) followed by the caption; highlight and press are not shown.
        [message thread] */
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The default typeface at 11.5 px for every label. [message thread] */
    juce::Font getLabelFont (juce::Label&) override;

    /** A dark knob with a gold value arc and pointer; greyed when it or a parent is disabled.
        [message thread] */
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovLookAndFeel)
};
