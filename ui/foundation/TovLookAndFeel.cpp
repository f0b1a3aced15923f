/*
 * Paints toggles and rotary knobs in a fixed dark and gold palette, sized from the bounds given.
 * The constructor stores colours for the framework's drawing code to look up; the toggle's caption
 * reads its colour back from there, while the dot and the knob use colours written in place.
 * Nothing is kept between calls, so a repaint depends only on the component and the arguments.
 */
#include "ui/foundation/TovLookAndFeel.h"

// A colour set on a component itself takes precedence over these, since findColour asks the
// component first.
TovLookAndFeel::TovLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff0b0a0c));
    setColour (juce::Label::textColourId, juce::Colour (0xffd8d2c4));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffefd07a));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x33000000));
    setColour (juce::ToggleButton::textColourId, juce::Colour (0xffd8d2c4));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1c1a1f));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffefd07a));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff1c1a1f));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffd8d2c4));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff2e2a22));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff17151a));
}

TovLookAndFeel::~TovLookAndFeel() = default;

void TovLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto height = (float) button.getHeight();
    const auto width = button.getWidth();
    // A button 24 high gets the full 13 pixel dot with its top at 5.5; one 11 high gets a 9 pixel
    // dot with its top at 1.
    const auto dot = std::min (height - 2.0f, 13.0f);
    const juce::Rectangle<float> dotArea (1.0f, height / 2.0f - dot / 2.0f, dot, dot);

    if (button.getToggleState())
    {
        const auto glow = std::max (dot + 8.0f, 0.0f);
        g.setColour (juce::Colour (0x40ff7a1a));
        // The glow reaches 4 pixels beyond the dot on each side, so it starts at x = -3; it is
        // filled first to lie under the dot.
        g.fillEllipse (1.0f - 4.0f, height / 2.0f - dot / 2.0f - 4.0f, glow, glow);
        g.setColour (juce::Colour (0xffff7a1a));
        g.fillEllipse (dotArea);
        g.setColour (juce::Colour (0xffefd07a));
        g.drawEllipse (dotArea, 1.0f);
    }
    else
    {
        g.setColour (juce::Colour (0xff2a2730));
        g.fillEllipse (dotArea);
        g.setColour (juce::Colour (0xff3a3640));
        g.drawEllipse (dotArea, 1.0f);
    }

    // isEnabled() already folds in every parent.
    const auto alpha = (juce::uint8) (button.isEnabled() ? 0xff : 0x73);
    // The stored colour's alpha is replaced, not scaled: 0x73 is 115 of 255, about 45 per cent.
    g.setColour (button.findColour (juce::ToggleButton::textColourId).withAlpha (alpha));
    g.setFont (juce::Font (12.5f, juce::Font::plain));

    const auto textLeft = (int) dot + 8;
    g.drawText (button.getButtonText(),
                juce::Rectangle<int> (textLeft, 0, std::max (width - textLeft, 0), button.getHeight()),
                juce::Justification::centredLeft,
                true);
}

juce::Font TovLookAndFeel::getLabelFont (juce::Label&)
{
    return juce::Font (11.5f, juce::Font::plain);
}

void TovLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const juce::Rectangle<float> area ((float) x + 3.0f, (float) y + 3.0f, (float) std::max (width - 6, 0), (float) std::max (height - 6, 0));
    const auto centre = area.getCentre();
    const auto radius = std::min (area.getWidth(), area.getHeight()) / 2.0f;
    // Angles run clockwise from twelve o'clock: between 1.2 pi and 2.8 pi, a position of 0.5 gives
    // 2 pi, straight up.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const auto lineWidth = std::max (0.16f * radius, 2.5f);
    // Inset so that the stroke stays on the disc: radius 27 gives width 4.32 and arc radius 24.41,
    // so the outer edge reaches 26.57.
    const auto arcRadius = radius - 0.6f * lineWidth;
    const auto enabled = slider.isEnabled();
    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    g.setColour (juce::Colour (0xff0e0d10));
    g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (juce::Colour (0xff2a2730));
    g.strokePath (track, stroke);

    if (enabled)
    {
        juce::Path value;
        value.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
        g.setColour (juce::Colour (0xffc9a227));
        g.strokePath (value, stroke);
    }

    const auto body = juce::Rectangle<float> (radius * 1.24f, radius * 1.24f).withCentre (centre);
    g.setColour (juce::Colour (enabled ? 0xff191720 : 0xff141317));
    g.fillEllipse (body);
    g.setColour (juce::Colour (0xff2e2a22));
    g.drawEllipse (body, 1.0f);

    const auto pointerWidth = std::max (0.12f * radius, 2.0f);
    juce::Path pointer;
    // Built around the origin pointing up, from 0.12 to 0.58 of the radius, which keeps it inside
    // the body's 0.62. Rotation has to come before translation, or the pointer would swing around
    // the component's corner instead of the knob's centre.
    pointer.addRoundedRectangle (-pointerWidth / 2.0f, -0.58f * radius, pointerWidth, 0.46f * radius, pointerWidth / 2.0f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centre));
    g.setColour (juce::Colour (enabled ? 0xffefd07a : 0xff55505a));
    g.fillPath (pointer);
}
