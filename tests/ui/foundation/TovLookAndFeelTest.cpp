/*
 * Renders JUCE controls under TovLookAndFeel into images and compares single pixels with the
 * expected colours, so the geometry of knobs and toggles is checked by where a colour appears.
 * Knob and Toggle each put one control with its own look-and-feel inside a plain parent, and the
 * tests set value, size, state or enablement before they render. Probe points come from onArc or
 * from fixed offsets that hold just for the sizes used here, so a change of size or radius needs
 * new points. Some of the images also go to saveSnapshot.
 */
#include "WidgetTestSupport.h"

#include "ui/foundation/TovLookAndFeel.h"

namespace TOV_UNITY_ID
{

using namespace widgettest;

namespace
{
// Expected colours, written out here rather than read from the look-and-feel, so a change of
// palette there must be repeated here.
const juce::Colour knobDisc (0xff0e0d10), trackColour (0xff2a2730), valueGold (0xffc9a227);
const juce::Colour bodyOn (0xff191720), bodyOff (0xff141317), pointerOn (0xffefd07a), pointerOff (0xff55505a);

// A 100 x 100 rotary knob without a text box: centre (50, 50), radius 47, arc radius 42.488.
struct Knob
{
    // Declared before the slider and so destroyed after it, because the slider points at it.
    TovLookAndFeel lnf;
    juce::Component parent;
    juce::Slider slider{ juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };

    explicit Knob (double value, int size = 100)
    {
        parent.setBounds (0, 0, size, size);
        slider.setLookAndFeel (&lnf);
        // The range goes first because setValue clamps to the range in force.
        slider.setRange (0.0, 1.0);
        slider.setValue (value, juce::dontSendNotification);
        slider.setBounds (0, 0, size, size);
        parent.addAndMakeVisible (slider);
    }

    // Runs before the members are destroyed, so the slider lets go of lnf while both still exist.
    ~Knob() { slider.setLookAndFeel (nullptr); }

    juce::Image image() { return render (parent); }
};

// Point on the arc at the given angle (clockwise from 12 o'clock).
juce::Point<int> onArc (float angle, float radius = 42.488f)
{
    // Image y grows downwards, so the cosine is subtracted. At 1.6 pi the sine is -0.951 and the
    // cosine 0.309, which gives (10, 37) on the default radius.
    return { juce::roundToInt (50.0f + radius * std::sin (angle)), juce::roundToInt (50.0f - radius * std::cos (angle)) };
}
} // namespace

TEST (TovLookAndFeel, WritesItsColourSet)
{
    TovLookAndFeel lnf;
    struct Entry
    {
        int id;
        juce::uint32 colour;
    };
    for (const auto e : { Entry{ juce::ResizableWindow::backgroundColourId, 0xff0b0a0c },
                          Entry{ juce::Label::textColourId, 0xffd8d2c4 },
                          Entry{ juce::Slider::textBoxTextColourId, 0xffefd07a },
                          Entry{ juce::Slider::textBoxOutlineColourId, 0x00000000 },
                          Entry{ juce::Slider::textBoxBackgroundColourId, 0x33000000 },
                          Entry{ juce::ToggleButton::textColourId, 0xffd8d2c4 },
                          Entry{ juce::TextButton::buttonColourId, 0xff1c1a1f },
                          Entry{ juce::TextButton::textColourOffId, 0xffefd07a },
                          Entry{ juce::ComboBox::backgroundColourId, 0xff1c1a1f },
                          Entry{ juce::ComboBox::textColourId, 0xffd8d2c4 },
                          Entry{ juce::ComboBox::outlineColourId, 0xff2e2a22 },
                          Entry{ juce::PopupMenu::backgroundColourId, 0xff17151a } })
    {
        SCOPED_TRACE (juce::String::toHexString (e.id).toStdString());
        // Compares alpha too: the two text box entries are both black and differ only in their
        // alpha.
        EXPECT_EQ (lnf.findColour (e.id).getARGB(), e.colour);
    }
}

TEST (TovLookAndFeel, FrameworkControlsDrawInTheColourSet)
{
    TovLookAndFeel lnf;
    juce::ComboBox combo;
    combo.setLookAndFeel (&lnf);
    combo.setBounds (0, 0, 160, 28);
    const auto image = render (combo);
    combo.setLookAndFeel (nullptr);

    // Nothing is selected, so no text can cover this point in the body.
    EXPECT_TRUE (pixelNear (image, 30, 14, juce::Colour (0xff1c1a1f)));
    EXPECT_TRUE (pixelNear (image, 80, 0, juce::Colour (0xff2e2a22), 3)); // the outline
}

TEST (TovLookAndFeel, KnobDrawsTrackValueArcBodyAndPointer)
{
    // 1.2 pi is 216 degrees, lower left; 2.8 pi is 504, the same direction as 144, lower right.
    // The travel is 1.6 pi, so a value of 0.5 lands on 2 pi.
    const auto start = juce::MathConstants<float>::pi * 1.2f;
    const auto end = juce::MathConstants<float>::pi * 2.8f;

    Knob half (0.5);
    const auto image = half.image();
    saveSnapshot (image, "TovLookAndFeel_knob_half");

    // Half way the pointer is straight up; the value arc covers the left half of the track.
    EXPECT_TRUE (pixelNear (image, onArc (start + 0.25f * (end - start)).x, onArc (start + 0.25f * (end - start)).y, valueGold));
    // 2.4 pi, or 72 degrees, at (90, 37): the mirror image of the gold point at (10, 37), and
    // beyond the value.
    EXPECT_TRUE (pixelNear (image, onArc (start + 0.75f * (end - start)).x, onArc (start + 0.75f * (end - start)).y, trackColour));
    EXPECT_TRUE (pixelNear (image, 50, 50 - 16, pointerOn));
    // The pointer runs upwards from the centre, so this point below it meets bare body.
    EXPECT_TRUE (pixelNear (image, 50, 50 + 20, bodyOn));
    EXPECT_TRUE (pixelNear (image, 50 + 34, 50, knobDisc)); // between the body and the arc

    // Nothing outside the disc of radius 47.
    EXPECT_TRUE (pixelNear (image, 1, 1, juce::Colours::black));
    // The gap at the bottom, between the arc's ends, shows the disc, not the track.
    EXPECT_TRUE (pixelNear (image, 50, 50 + 42, knobDisc));

    Knob full (1.0);
    const auto fullImage = full.image();
    // Probes (88, 68), a tenth of the travel short of the end, to stay clear of the arc's edge.
    EXPECT_TRUE (pixelNear (fullImage, onArc (start + 0.9f * (end - start)).x, onArc (start + 0.9f * (end - start)).y, valueGold));
    // At full the pointer points at the end of the travel (lower right).
    const auto tip = onArc (end, 16.0f);
    // The tip rounds to (59, 63), which can sit beside the axis of the slanted pointer, hence the
    // wider tolerance.
    EXPECT_TRUE (pixelNear (fullImage, tip.x, tip.y, pointerOn, 12));
}

TEST (TovLookAndFeel, DisabledKnobOrDisabledParentDropsTheValueArc)
{
    const auto start = juce::MathConstants<float>::pi * 1.2f;
    const auto end = juce::MathConstants<float>::pi * 2.8f;
    // At (10, 37), which is gold in an enabled knob at 0.5; finding the track colour there shows
    // that the value arc was not drawn.
    const auto lowArc = onArc (start + 0.25f * (end - start));

    // JUCE counts a component as disabled when a parent is, so both ways must give the same
    // colours.
    for (const bool parentDisabled : { false, true })
    {
        SCOPED_TRACE (parentDisabled ? "parent disabled" : "knob disabled");
        Knob knob (0.5);
        if (parentDisabled)
            knob.parent.setEnabled (false);
        else
            knob.slider.setEnabled (false);

        const auto image = knob.image();
        EXPECT_TRUE (pixelNear (image, lowArc.x, lowArc.y, trackColour));
        EXPECT_TRUE (pixelNear (image, 50, 50 - 16, pointerOff));
        EXPECT_TRUE (pixelNear (image, 50, 50 + 20, bodyOff));

        if (parentDisabled)
            saveSnapshot (image, "TovLookAndFeel_knob_disabled");
    }
}

TEST (TovLookAndFeel, SmallKnobKeepsMinimumStrokeWidths)
{
    // Radius 10: arcs at least 2.5 px wide, pointer at least 2 px.
    Knob knob (0.5, 26);
    const auto image = knob.image();
    const auto centre = 13;

    int goldRun = 0; // horizontal thickness of the value arc on the left, through the centre row
    // Row 13 crosses the arc at 270 degrees, inside the 216 to 360 that a value of 0.5 fills.
    for (int x = 0; x < centre; ++x)
        if (near (image.getPixelAt (x, centre), valueGold, 60))
            ++goldRun;
    // A 2.5 px stroke can touch up to four pixels, depending on where it starts; faint edge pixels
    // fall outside the tolerance.
    EXPECT_GE (goldRun, 2);
    EXPECT_LE (goldRun, 4);

    int pointerRun = 0;
    // Row 9 also crosses the value arc, but gold is not counted: its blue is 39 against the
    // pointer's 122, a difference of 83, above the tolerance of 70.
    for (int x = 0; x < 26; ++x)
        if (near (image.getPixelAt (x, centre - 4), pointerOn, 70))
            ++pointerRun;
    EXPECT_GE (pointerRun, 1);
    EXPECT_LE (pointerRun, 3);
}

namespace
{
// Follows the same lifetime rule as Knob: lnf outlives the button, which drops it in the
// destructor.
struct Toggle
{
    TovLookAndFeel lnf;
    juce::Component parent;
    juce::ToggleButton button{ "MMMM MONO" };

    Toggle (int width, int height, bool on)
    {
        parent.setBounds (0, 0, width, height);
        button.setLookAndFeel (&lnf);
        button.setToggleState (on, juce::dontSendNotification);
        button.setBounds (0, 0, width, height);
        parent.addAndMakeVisible (button);
    }

    ~Toggle() { button.setLookAndFeel (nullptr); }
};

// Leftmost column holding caption ink: bright pixels right of the dot.
int captionLeft (const juce::Image& image, int from)
{
    // Columns form the outer loop, so the first hit is the leftmost. The caller must start past
    // the dot, or the dot itself may be found; -1 means no ink and fails the caller's lower bound.
    for (int x = from; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (brightness (image.getPixelAt (x, y)) > 40.0f)
                return x;
    return -1;
}

// Takes the maximum because glyph edges blend with the background and only well covered pixels
// show the caption's own colour. Gives 0 when `from` is past the last column.
float captionBrightest (const juce::Image& image, int from)
{
    float b = 0.0f;
    for (int x = from; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            b = std::max (b, brightness (image.getPixelAt (x, y)));
    return b;
}
} // namespace

TEST (TovLookAndFeel, ToggleDotShowsItsState)
{
    Toggle on (140, 20, true), off (140, 20, false);
    const auto onImage = render (on.parent), offImage = render (off.parent);
    saveSnapshot (onImage, "TovLookAndFeel_toggle_on");
    saveSnapshot (offImage, "TovLookAndFeel_toggle_off");

    // 13-px dot centred at (7.5, 10).
    EXPECT_TRUE (pixelNear (onImage, 7, 10, juce::Colour (0xffff7a1a)));
    EXPECT_TRUE (pixelNear (offImage, 7, 10, juce::Colour (0xff2a2730)));
    // The glow ring around a lit dot, and none around an unlit one.
    EXPECT_TRUE (pixelNear (onImage, 16, 10, over (juce::Colour (0x40ff7a1a), juce::Colours::black), 4));
    // x = 16 lies beyond the dot's right edge at 14 and before the caption, which starts at 21 or
    // later, so only a glow could colour it.
    EXPECT_TRUE (pixelNear (offImage, 16, 10, juce::Colours::black));
}

TEST (TovLookAndFeel, ToggleDotSizeAndCaptionPlace)
{
    struct Case
    {
        int height;
        int dot;
    };
    // The dot is the height less 2, capped at 13: 15 gives 13 and 14 gives 12.
    for (const auto c : { Case{ 20, 13 }, Case{ 15, 13 }, Case{ 14, 12 }, Case{ 10, 8 } })
    {
        SCOPED_TRACE (c.height);
        Toggle t (140, c.height, false);
        const auto image = render (t.parent);
        const auto mid = c.height / 2;

        // The dot spans x = 1 to 1 + d along its middle row; its outline half covers pixel 1 + d.
        int right = 0;
        // Keeps the last column that is not black. The scan ends at dot + 5, before the caption
        // can begin at dot + 8.
        for (int x = 0; x < c.dot + 6; ++x)
            if (!near (image.getPixelAt (x, mid), juce::Colours::black, 6))
                right = x;
        EXPECT_EQ (right, 1 + c.dot);

        // Starts two pixels past the outline. With a dot of 13 the search begins at 16 and must
        // find ink from 21 to 23.
        const auto left = captionLeft (image, 1 + c.dot + 2);
        EXPECT_GE (left, c.dot + 8);
        EXPECT_LE (left, c.dot + 8 + 2);
    }
}

TEST (TovLookAndFeel, ToggleCaptionDimsWhenDisabled)
{
    Toggle enabled (140, 20, false), disabled (140, 20, false);
    disabled.parent.setEnabled (false);
    const auto bright = captionBrightest (render (enabled.parent), 21);
    const auto dim = captionBrightest (render (disabled.parent), 21);
    EXPECT_NEAR (bright, brightness (juce::Colour (0xffd8d2c4)), 12.0f);
    // Over black, alpha scales brightness directly: the caption colour averages 207.3, and 115 /
    // 255 of that is about 93.5.
    EXPECT_NEAR (dim, brightness (juce::Colour (0xffd8d2c4)) * (float) 0x73 / 255.0f, 12.0f);
}

TEST (TovLookAndFeel, LabelFontIsSmall)
{
    TovLookAndFeel lnf;
    juce::Label label ("l", "text");
    EXPECT_FLOAT_EQ (lnf.getLabelFont (label).getHeight(), 11.5f);
    EXPECT_FALSE (lnf.getLabelFont (label).isBold());
}

TEST (TovLookAndFeel, SnapshotOfAPanel)
{
    TovLookAndFeel lnf;
    juce::Component panel;
    panel.setSize (420, 200);

    // Owns the controls; the panel only refers to them as children.
    std::vector<std::unique_ptr<juce::Component>> controls;
    const double values[] = { 0.0, 0.3, 0.75, 1.0 };
    for (int i = 0; i < 4; ++i)
    {
        auto knob = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        knob->setRange (0.0, 1.0, 0.01);
        knob->setValue (values[i], juce::dontSendNotification);
        knob->setBounds (10 + i * 80, 10, 70, 90);
        knob->setEnabled (i != 3);
        controls.push_back (std::move (knob));
    }

    const char* names[] = { "Bypass", "Mono", "Gate" };
    for (int i = 0; i < 3; ++i)
    {
        auto toggle = std::make_unique<juce::ToggleButton> (names[i]);
        // Mono is the one that is off, and Gate is both on and disabled, so the picture shows a
        // lit dot in its disabled form.
        toggle->setToggleState (i != 1, juce::dontSendNotification);
        toggle->setEnabled (i != 2);
        toggle->setBounds (10 + i * 100, 110, 90, 20);
        controls.push_back (std::move (toggle));
    }

    auto label = std::make_unique<juce::Label> ("l", "Input trim");
    label->setBounds (10, 140, 120, 20);
    controls.push_back (std::move (label));
    auto combo = std::make_unique<juce::ComboBox>();
    combo->addItem ("Warm", 1);
    combo->setSelectedId (1, juce::dontSendNotification);
    combo->setBounds (140, 140, 140, 24);
    controls.push_back (std::move (combo));
    auto small = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    // No range is set, so JUCE's default of 0 to 10 applies and 5.0 is half way.
    small->setValue (5.0, juce::dontSendNotification);
    small->setBounds (340, 110, 26, 26);
    controls.push_back (std::move (small));

    for (auto& c : controls)
        panel.addAndMakeVisible (*c);

    // As the main UI does: the controls exist first, then the panel takes the look-and-feel.
    panel.setLookAndFeel (&lnf);

    // The panel paints nothing itself, so its background colour has to be passed to render.
    saveSnapshot (render (panel, lnf.findColour (juce::ResizableWindow::backgroundColourId)), "TovLookAndFeel_panel");
    // Destroys the children first, which takes them off the panel; then the panel lets go of lnf.
    controls.clear();
    panel.setLookAndFeel (nullptr);
}
} // namespace TOV_UNITY_ID
