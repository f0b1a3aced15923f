// The help map on its own: where its chips land at any window size, which side each leader
// leaves its chip from, the hint panel beside the help chip, and that it never takes a click.

#include "tools/room_art/Layout.h"
#include "ui/office/HelpMap.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
    const HelpMap::Item& itemTitled (const HelpMap& map, const juce::String& title)
    {
        for (const auto& item : map.items())
            if (item.title == title)
                return item;
        ADD_FAILURE() << "no item " << title;
        static const HelpMap::Item none;
        return none;
    }

    juce::Rectangle<float> boxOf (const HelpMap& map, const juce::String& title, float w, float h)
    {
        return map.chipBox (itemTitled (map, title), HelpMap::cover (w, h), HelpMap::unitScale (w, h));
    }

    /** The map painted alone on a transparent picture, so only its own ink shows. */
    juce::Image painted (HelpMap& map, int w, int h)
    {
        map.setSize (w, h);
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        map.paint (g);
        return image;
    }

    juce::Colour at (const juce::Image& image, juce::Point<float> p)
    {
        return image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y));
    }

    bool inked (const juce::Image& image, juce::Point<float> p) { return at (image, p).getAlpha() > 0x30; }

    void expectChipFill (juce::Colour c)
    {
        EXPECT_GE (c.getAlpha(), 0xf0) << c.toString();
        EXPECT_NEAR (c.getRed(), 0x17, 3) << c.toString();
        EXPECT_NEAR (c.getGreen(), 0x17, 3) << c.toString();
        EXPECT_NEAR (c.getBlue(), 0x1a, 3) << c.toString();
    }

    /** The golden dot a leader ends in: bright, warm, nearly opaque. */
    void expectTargetDot (juce::Colour c)
    {
        EXPECT_GE (c.getAlpha(), 0xd0) << c.toString();
        EXPECT_GT (c.getRed(), 150) << c.toString();
        EXPECT_GT (c.getRed(), c.getBlue() + 80) << c.toString();
    }
} // namespace

TEST (HelpMap, ChipsFollowTheCoverFitOfTheCanvas)
{
    struct Case
    {
        const char* name;
        int place;
        const char* title;
        float w, h;
        float x, y, height;
    };
    // 950 x 525 is the canvas at half size; 2000 x 600 is far wider, so the canvas is cropped
    // top and bottom; 950 x 1050 is taller, so it is cropped left and right.
    for (const auto& c : { Case{ "half size", 0, "Amp", 950, 525, 581.25f, 184.375f, 28.75f },
                           Case{ "half size, one line", 0, "Practice timer", 950, 525, 684.0f, 28.75f, 18.75f },
                           Case{ "half size, one line", 0, "Metronome", 950, 525, 795.0f, 125.0f, 18.75f },
                           Case{ "office at half size", 1, "Phone", 950, 525, 228.125f, 212.5f, 28.75f },
                           Case{ "wide window", 0, "Amp", 2000, 600, 1223.684f, 135.526f, 60.526f },
                           Case{ "wide window, off the top", 0, "Practice timer", 2000, 600, 1440.0f, -192.105f, 39.474f },
                           Case{ "tall window", 1, "Phone", 950, 1050, -18.75f, 425.0f, 57.5f },
                           Case{ "canvas size", 0, "Presets", 1900, 1050, 1640.0f, 900.0f, 57.5f } })
    {
        SCOPED_TRACE (juce::String (c.name) + " " + c.title);
        HelpMap map;
        map.place = c.place;
        const auto box = boxOf (map, c.title, c.w, c.h);
        EXPECT_NEAR (box.getX(), c.x, 0.01f);
        EXPECT_NEAR (box.getY(), c.y, 0.01f);
        EXPECT_NEAR (box.getHeight(), c.height, 0.01f);

        // The picture agrees: the chip's fill is where chipBox says, clear of its text.
        if (box.getX() > 0.0f && box.getY() > 0.0f)
            expectChipFill (at (painted (map, (int) c.w, (int) c.h), { box.getX() + 3.0f, box.getCentreY() }));
    }
}

TEST (HelpMap, ChipsAreAsWideAsTheirWidestLine)
{
    HelpMap map;
    const auto u = HelpMap::unitScale (1900, 1050);
    const auto titleWidth = HelpMap::font (HelpMap::semibold(), 15.0f * u).getStringWidthFloat ("Pedals & pedalboard");
    const auto subtitleWidth = HelpMap::font (HelpMap::regular(), 12.0f * u).getStringWidthFloat (itemTitled (map, "Pedals & pedalboard").subtitle);
    ASSERT_GT (subtitleWidth, titleWidth);
    EXPECT_NEAR (boxOf (map, "Pedals & pedalboard", 1900, 1050).getWidth(), 24.0f * u + subtitleWidth, 0.01f);

    // A chip centred on its label moves left by half its width.
    auto item = itemTitled (map, "Amp");
    const auto left = map.chipBox (item, {}, 1.0f);
    item.centred = true;
    const auto centred = map.chipBox (item, {}, 1.0f);
    EXPECT_FLOAT_EQ (centred.getCentreX(), item.label.x);
    EXPECT_EQ (centred.getWidth(), left.getWidth());
}

TEST (HelpMap, LeadersLeaveTheChipOnTheSideFacingTheirTarget)
{
    enum Side
    {
        top,
        bottom,
        left,
        right
    };
    struct Case
    {
        int place;
        const char* title;
        Side side;
    };
    const auto probe = [] (juce::Rectangle<float> b, Side s)
    {
        switch (s)
        {
            case top:
                return juce::Point<float> (b.getCentreX(), b.getY() - 4.0f);
            case bottom:
                return juce::Point<float> (b.getCentreX(), b.getBottom() + 4.0f);
            case left:
                break;
            case right:
                return juce::Point<float> (b.getRight() + 4.0f, b.getCentreY());
        }
        return juce::Point<float> (b.getX() - 4.0f, b.getCentreY());
    };

    // "Amp" has its target left of the chip and within its height, so its leader starts at the
    // left edge and stays level with the chip's middle at first.
    for (const auto& c : { Case{ 0, "Amp", left }, Case{ 0, "Picture frames", top }, Case{ 0, "Metronome", bottom }, Case{ 0, "Magazines", top }, Case{ 0, "Practice timer", right }, Case{ 0, "Pedals & pedalboard", bottom }, Case{ 1, "Notes", top }, Case{ 1, "Phone", bottom } })
    {
        SCOPED_TRACE (c.title);
        HelpMap map;
        map.place = c.place;
        const auto image = painted (map, 1900, 1050);
        const auto box = boxOf (map, c.title, 1900, 1050);
        for (const auto s : { top, bottom, left, right })
            EXPECT_EQ (inked (image, probe (box, s)), s == c.side) << "side " << (int) s;
        if (c.side == left)
        {
            EXPECT_TRUE (inked (image, { box.getX() - 8.0f, box.getCentreY() }));
            EXPECT_FALSE (inked (image, { box.getX() - 8.0f, box.getCentreY() - 4.0f }));
            EXPECT_FALSE (inked (image, { box.getX() - 8.0f, box.getCentreY() + 4.0f }));
        }
    }
}

TEST (HelpMap, EveryLeaderEndsOnTheUnitItsChipNames)
{
    using RoomArt::box;
    struct Case
    {
        int place;
        const char* title;
        juce::Rectangle<float> unit; // where the generated art draws it
    };
    // The board's back edge, where the first leader ends, stands a little above its outline.
    const auto board = juce::Rectangle<float>::findAreaContainingPoints (RoomArt::boardOutline().data(), 4).expanded (0.0f, 10.0f);
    const Case cases[] = {
        { 0, "Picture frames", RoomArt::frameBox (2) },
        { 0, "The sign", RoomArt::signBox },
        { 0, "Practice timer", RoomArt::clockCase },
        { 0, "Amp", RoomArt::ampHead },
        { 0, "Guitar", box (60.0f, 650.0f, 280.0f, 1000.0f) }, // the guitar's body
        { 0, "Metronome", RoomArt::metronomeBox },
        { 0, "Tape deck", RoomArt::tapeBox },
        { 0, "Magazines", RoomArt::magazinesBox },
        { 0, "Pedals & pedalboard", board },
        { 0, "Audio Station", RoomArt::meterBox },
        { 0, "Presets", RoomArt::paperBox },
        { 1, "Phone", RoomArt::phoneBody },
        { 1, "Notes", RoomArt::officeNoteBox },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        HelpMap map;
        map.place = c.place;
        const auto item = std::find_if (map.items().begin(), map.items().end(), [&c] (const HelpMap::Item& i)
                                        { return i.title == c.title; });
        ASSERT_NE (item, map.items().end());
        for (const auto& t : item->targets)
        {
            EXPECT_TRUE (c.unit.contains (t)) << t.toString();
            // The desk's own spot is the part the deck and the paper leave free.
            if (juce::String (c.title) == "Magazines")
            {
                EXPECT_FALSE (RoomArt::tapeBox.contains (t) || RoomArt::paperBox.contains (t));
            }
        }
    }
}

// The chips lie over the room: none may hide what a device shows, the clock's digits above all
// (the timer's chip and dot once covered the first one).
TEST (HelpMap, NoChipCoversADeviceScreenAtAnyWindowSize)
{
    using Box = juce::Rectangle<float>;
    const auto quadBox = [] (const RoomArt::Quad& q)
    { return Box::findAreaContainingPoints (q.data(), 4); };
    const std::pair<const char*, Box> screens[] = {
        { "clock", RoomArt::clockScreen.expanded (RoomArt::clockBezel) },
        { "metronome", quadBox (RoomArt::metronomeScreen()) },
        { "tape deck", quadBox (RoomArt::tapeScreen()) },
    };
    HelpMap map;
    for (const auto& [w, h] : { std::pair (570, 315), std::pair (760, 420), std::pair (1064, 588), std::pair (1520, 840), std::pair (3040, 1680) })
    {
        SCOPED_TRACE (juce::String (w) + "x" + juce::String (h));
        const auto transform = HelpMap::cover ((float) w, (float) h);
        const auto u = HelpMap::unitScale ((float) w, (float) h);
        for (const auto& item : map.items())
            for (const auto& [name, screen] : screens)
            {
                const auto seen = screen.transformedBy (transform);
                EXPECT_FALSE (map.chipBox (item, transform, u).intersects (seen)) << item.title << " over the " << name << " screen";
            }
        // The timer's own dot sits on the case beside the digits.
        for (const auto& t : itemTitled (map, "Practice timer").targets)
            EXPECT_FALSE (Box (10.0f * u, 10.0f * u).withCentre (t.transformedBy (transform)).intersects (screens[0].second.transformedBy (transform)));
    }
}

TEST (HelpMap, EveryTargetEndsInADotAndThePedalsHaveTwo)
{
    for (const int place : { 0, 1 })
    {
        HelpMap map;
        map.place = place;
        const auto image = painted (map, 1900, 1050);
        for (const auto& item : map.items())
            for (const auto& t : item.targets)
            {
                SCOPED_TRACE (item.title + " " + t.toString());
                expectTargetDot (at (image, t));
            }
    }
    HelpMap map;
    EXPECT_EQ (itemTitled (map, "Pedals & pedalboard").targets.size(), 2u);
}

TEST (HelpMap, TheHintPanelSitsBesideTheHelpChipOnlyWhenThereIsOne)
{
    struct Case
    {
        const char* name;
        std::function<juce::Rectangle<float>()> area;
        bool panel;
    };
    for (const auto& c : { Case{ "beside the chip", []
                                 { return juce::Rectangle<float> (100.0f, 1000.0f, 31.0f, 31.0f); },
                                 true },
                           Case{ "no hook", nullptr, false },
                           Case{ "empty chip", []
                                 { return juce::Rectangle<float> (100.0f, 1000.0f, 0.0f, 31.0f); },
                                 false } })
    {
        SCOPED_TRACE (c.name);
        HelpMap map;
        map.helpChipArea = c.area;
        const auto image = painted (map, 1900, 1050);
        // The panel starts 8 px right of the chip and ends level with its bottom, 42 px tall.
        const juce::Point<float> inside (142.0f, 1028.0f);
        if (c.panel)
            expectChipFill (at (image, inside));
        else
            EXPECT_FALSE (inked (image, inside));
        EXPECT_FALSE (inked (image, { 135.0f, 1010.0f })) << "the gap beside the chip stays clear";
        EXPECT_FALSE (inked (image, { 142.0f, 986.0f })) << "nothing above the panel";
    }
}

TEST (HelpMap, InTheSmallestWindowTheHintPanelStaysWholeAndClearOfTheChips)
{
    // At 570 x 315 the line beside the strip's help chip would run past the window's edge and
    // over the magazines' and presets' chips: it moves to the top left, a sentence a line.
    HelpMap map;
    const juce::Rectangle<float> chip (322.0f, 279.0f, 31.0f, 31.0f);
    map.helpChipArea = [chip]
    { return chip; };
    const auto image = painted (map, 570, 315);
    EXPECT_FALSE (inked (image, { chip.getRight() + 14.0f, chip.getBottom() - 8.0f })) << "nothing beside the chip";
    // The panel: the map's dark fill from the window's left edge, its rows found down the
    // column at x 20; the whole of it inside the window, with a clear column right of it.
    int top = -1, bottom = -1;
    for (int y = 0; y < 315; ++y)
        if (const auto c = at (image, { 20.0f, (float) y }); c.getAlpha() >= 0xf0 && c.getRed() < 0x20)
        {
            top = top < 0 ? y : top;
            bottom = y;
        }
    ASSERT_GE (top, 0);
    EXPECT_GE (bottom - top, 50) << "three lines";
    EXPECT_LT (bottom, (int) chip.getY()) << "above the strip";
    for (int y = top; y <= bottom; ++y)
        EXPECT_FALSE (inked (image, { 561.0f, (float) y })) << y;
    const juce::Rectangle<float> panel (8.0f, (float) top, 220.0f, (float) (bottom - top));
    const auto transform = HelpMap::cover (570.0f, 315.0f);
    for (const auto& item : map.items())
    {
        SCOPED_TRACE (item.title);
        EXPECT_FALSE (boxOf (map, item.title, 570, 315).intersects (panel));
        for (const auto& t : item.targets)
            EXPECT_FALSE (panel.contains (t.transformedBy (transform)));
    }

    // Wide enough, it stays beside the chip on its two lines.
    const auto wide = painted (map, 1064, 588);
    expectChipFill (at (wide, { chip.getRight() + 14.0f, chip.getBottom() - 21.0f }));
    EXPECT_FALSE (inked (wide, { 20.0f, 30.0f }));
}

TEST (HelpMap, TakesNoClickAnywhere)
{
    juce::Component parent;
    juce::Component beneath;
    HelpMap map;
    parent.setSize (950, 525);
    parent.setVisible (true);
    beneath.setBounds (parent.getLocalBounds());
    map.setBounds (parent.getLocalBounds());
    parent.addAndMakeVisible (beneath);
    parent.addAndMakeVisible (map);

    for (int y = 0; y < 525; y += 25)
        for (int x = 0; x < 950; x += 25)
        {
            EXPECT_FALSE (map.hitTest (x, y));
            EXPECT_EQ (parent.getComponentAt (x, y), &beneath) << x << "," << y;
        }
}

TEST (HelpMap, EscapeAloneCloses)
{
    struct Case
    {
        const char* name;
        juce::KeyPress key;
        bool closes;
    };
    using Mods = juce::ModifierKeys;
    for (const auto& c : { Case{ "Escape", juce::KeyPress (juce::KeyPress::escapeKey), true },
                           Case{ "shift Escape", juce::KeyPress (juce::KeyPress::escapeKey, Mods (Mods::shiftModifier), 0), false },
                           Case{ "ctrl Escape", juce::KeyPress (juce::KeyPress::escapeKey, Mods (Mods::ctrlModifier), 0), false },
                           Case{ "alt Escape", juce::KeyPress (juce::KeyPress::escapeKey, Mods (Mods::altModifier), 0), false },
                           Case{ "F1", juce::KeyPress (juce::KeyPress::F1Key), false },
                           Case{ "a letter", juce::KeyPress ('a'), false } })
    {
        SCOPED_TRACE (c.name);
        HelpMap map;
        int closed = 0;
        map.onClose = [&]
        { ++closed; };
        EXPECT_EQ (map.keyPressed (c.key), c.closes);
        EXPECT_EQ (closed, c.closes ? 1 : 0);
    }

    HelpMap bare;
    EXPECT_TRUE (bare.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "no hook installed: still used";
    EXPECT_TRUE (bare.getWantsKeyboardFocus());
}

} // namespace TOV_UNITY_ID
