#include "ui/office/UpdateCard.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <vector>

namespace TOV_UNITY_ID
{
namespace
{
juce::MouseEvent pressAt (UpdateCard& card, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &card, &card, now, p, now, 1, false);
}

/** A card whose three actions count their calls. */
struct CountingCard
{
    UpdateCard card;
    int installs = 0, nextTimes = 0, notYets = 0;

    explicit CountingCard (int width = 600, int height = 400)
    {
        card.onInstallNow = [this] { ++installs; };
        card.onNextTime = [this] { ++nextTimes; };
        card.onNotYet = [this] { ++notYets; };
        card.setSize (width, height);
    }
};
} // namespace

TEST (UpdateCard, ButtonsShareTheInnerWidthInOrder)
{
    struct Case
    {
        int width, height;
        int cardX, cardWidth;
        int install, gap, nextTime, notYet;
    };
    const std::vector<Case> cases = {
        { 600, 400, 20, 560, 150, 10, 230, 100 },
        { 1520, 840, 480, 560, 150, 10, 230, 100 },
        // The smallest editor: "Not yet" narrows to keep the gap from its neighbour.
        { 570, 315, 20, 530, 150, 10, 230, 74 },
        // 204 px inside: "Not yet" gets nothing.
        { 300, 400, 20, 260, 150, 10, 44, 0 },
        { 100, 400, 20, 60, 4, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height);
        CountingCard rig (c.width, c.height);
        auto& card = rig.card;

        const auto area = card.cardArea();
        EXPECT_EQ (area, juce::Rectangle<int> (c.cardX, c.height / 2 - 140, c.cardWidth, 280));

        const auto row = area.getY() + 216;
        const auto left = area.getX() + 28;
        const auto inner = juce::jmax (c.cardWidth - 56, 0);
        EXPECT_EQ (card.installNowButton.getBounds(), juce::Rectangle<int> (left, row, c.install, 40));
        EXPECT_EQ (card.nextTimeButton.getBounds(), juce::Rectangle<int> (left + c.install + c.gap, row, c.nextTime, 40));
        // "Not yet" ends at the inner right edge whatever its width.
        EXPECT_EQ (card.notYetButton.getBounds(), juce::Rectangle<int> (left + inner - c.notYet, row, c.notYet, 40));
    }
}

// At the smallest editor the two right-hand keys touched, reading as one key.
TEST (UpdateCard, NoTwoKeysTouchAtAnyWidth)
{
    CountingCard rig;
    auto& card = rig.card;
    for (int width = 60; width <= 1300; ++width)
    {
        SCOPED_TRACE (width);
        card.setSize (width, 400);
        const auto install = card.installNowButton.getBounds(), next = card.nextTimeButton.getBounds(), notYet = card.notYetButton.getBounds();
        if (!next.isEmpty())
        {
            EXPECT_GE (next.getX() - install.getRight(), 10);
        }
        if (!notYet.isEmpty())
        {
            EXPECT_GE (notYet.getX() - next.getRight(), 10);
        }
    }
}

// The body is fitted into five lines without shrinking: the message, an empty line and the
// note must fit them in the smallest editor, where the card is narrowest.
TEST (UpdateCard, TheBodyFitsFiveLinesInTheSmallestEditor)
{
    const juce::Font font (15.0f);
    for (const auto* message : { "Downloaded and checked.", "Could not save your choice. Please try again.", "Checking before installation..." })
    {
        SCOPED_TRACE (message);
        CountingCard rig (570, 315);
        const auto inner = rig.card.cardArea().getWidth() - 56;
        juce::GlyphArrangement glyphs;
        glyphs.addJustifiedText (font, juce::String (message) + "\n\n" + UpdateCard::installNote(), 0.0f, 0.0f, (float) inner, juce::Justification::left);
        ASSERT_GT (glyphs.getNumGlyphs(), 0);
        const auto lines = juce::roundToInt ((glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getBaselineY() - glyphs.getGlyph (0).getBaselineY()) / font.getHeight()) + 1;
        EXPECT_LE (lines, 5);
        EXPECT_LE (glyphs.getBoundingBox (0, -1, true).getRight(), (float) inner);
    }
}

TEST (UpdateCard, APressOutsideTheCardMeansNotYet)
{
    CountingCard rig;
    auto& card = rig.card;
    const auto area = card.cardArea().toFloat();

    struct Case
    {
        const char* name;
        juce::Point<float> point;
        bool outside;
    };
    const std::vector<Case> cases = {
        { "top-left corner", area.getTopLeft(), false },
        { "just inside the right edge", { area.getRight() - 0.5f, area.getCentreY() }, false },
        { "on the right edge", { area.getRight(), area.getCentreY() }, true },
        { "on the bottom edge", { area.getCentreX(), area.getBottom() }, true },
        { "left of the card", { area.getX() - 1.0f, area.getCentreY() }, true },
        { "above the card", { area.getCentreX(), area.getY() - 1.0f }, true },
        { "middle", area.getCentre(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.notYets = 0;
        card.mouseDown (pressAt (card, c.point));
        EXPECT_EQ (rig.notYets, c.outside ? 1 : 0);
        EXPECT_EQ (rig.installs + rig.nextTimes, 0);
    }
}

TEST (UpdateCard, EscapeAloneMeansNotYet)
{
    struct Case
    {
        juce::KeyPress key;
        bool used;
    };
    const std::vector<Case> cases = {
        { juce::KeyPress (juce::KeyPress::escapeKey), true },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::returnKey), false },
        { juce::KeyPress ('n'), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        CountingCard rig;
        EXPECT_EQ (rig.card.keyPressed (c.key), c.used);
        EXPECT_EQ (rig.notYets, c.used ? 1 : 0);
    }

    // Without a hook Escape is still used up, and nothing happens.
    UpdateCard bare;
    EXPECT_TRUE (bare.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
}

TEST (UpdateCard, EachButtonRunsItsOwnAction)
{
    // A click is handed over through the message queue; a message posted after it marks
    // the point where every click has been handled.
    const auto handleClicks = []
    {
        bool handled = false;
        juce::MessageManager::callAsync ([&handled]
                                         { handled = true; });
        EXPECT_TRUE (tov::test::pumpUntil ([&handled]
                                           { return handled; }));
    };

    CountingCard rig;
    rig.card.installNowButton.triggerClick();
    rig.card.nextTimeButton.triggerClick();
    rig.card.nextTimeButton.triggerClick();
    rig.card.notYetButton.triggerClick();
    handleClicks();
    EXPECT_EQ (rig.installs, 1);
    EXPECT_EQ (rig.nextTimes, 2);
    EXPECT_EQ (rig.notYets, 1);

    // Empty hooks make the buttons do nothing.
    UpdateCard bare;
    bare.installNowButton.triggerClick();
    bare.nextTimeButton.triggerClick();
    bare.notYetButton.triggerClick();
    handleClicks();
}

TEST (UpdateCard, PaintsTheCardOverADimmedEditor)
{
    CountingCard rig (1064, 588);
    auto& card = rig.card;
    card.version = "0.5.1";
    card.ready = true;
    card.message = "Downloaded and checked.";

    juce::Image image (juce::Image::ARGB, card.getWidth(), card.getHeight(), true);
    {
        juce::Graphics g (image);
        // A light editor behind the card, so its dimming and its glass show.
        g.fillAll (juce::Colour (0xffd8d0c0));
        card.paintEntireComponent (g, false);
    }
    const auto file = juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("cards/update-card.png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    const auto area = card.cardArea();
    const auto outside = image.getPixelAt (5, 5);
    const auto inside = image.getPixelAt (area.getX() + 20, area.getBottom() - 20);
    const auto install = image.getPixelAt (card.installNowButton.getBounds().getCentreX(), card.installNowButton.getBounds().getY() + 4);

    // Dimmed by black at 0x47, the glass far darker still.
    EXPECT_LT (outside.getBrightness(), 0.85f * juce::Colour (0xffd8d0c0).getBrightness());
    EXPECT_GT (outside.getBrightness(), 0.6f);
    EXPECT_LT (inside.getBrightness(), outside.getBrightness() * 0.6f);
    // "Install now" is the amber one.
    EXPECT_GT (install.getRed(), 200);
    EXPECT_GT (install.getRed(), install.getBlue() + 80);

    // The caption and the title are drawn: bright pixels in their rows.
    const auto brightIn = [&] (juce::Rectangle<int> r)
    {
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
        return n;
    };
    EXPECT_GT (brightIn ({ area.getX() + 28, area.getY() + 46, 300, 32 }), 50);
    EXPECT_GT (brightIn ({ area.getX() + 28, area.getY() + 86, 300, 20 }), 20);
}

namespace
{
double relativeLuminance (juce::Colour c)
{
    const auto linear = [] (juce::uint8 v)
    {
        const auto s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

double contrast (juce::Colour a, juce::Colour b)
{
    const auto la = relativeLuminance (a), lb = relativeLuminance (b);
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}
} // namespace

// Over the lit room the card's glass let the amplifier's logo and knobs show through its text.
// Whatever the room shows behind it, from white to black, the card's body text keeps 7:1 against
// the glass, and the room moves the glass by less than 1.5:1, well under what makes a shape
// stand out beside the text.
TEST (UpdateCard, ItsTextReadsOverAnyRoom)
{
    CountingCard rig (1064, 588);
    auto& card = rig.card;
    card.version = "0.5.1";
    card.ready = true;
    card.message = "Downloaded and checked.";
    const auto over = [&] (juce::Colour room)
    {
        juce::Image image (juce::Image::ARGB, card.getWidth(), card.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (room);
        card.paintEntireComponent (g, false);
        return image;
    };
    const auto onWhite = over (juce::Colours::white), onBlack = over (juce::Colours::black);

    // The glass in the body's empty line, below "Downloaded and checked.", and the body's ink
    // (white at 0xd1) laid over it.
    const auto area = card.cardArea();
    const juce::Point<int> blank (area.getRight() - 60, area.getY() + 86 + 26);
    const auto light = onWhite.getPixelAt (blank.x, blank.y), dark = onBlack.getPixelAt (blank.x, blank.y);
    const auto ink = light.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0xd1));
    EXPECT_GE (contrast (ink, light), 7.0) << light.toString();
    EXPECT_LT (contrast (light, dark), 1.5) << light.toString() << " over white, " << dark.toString() << " over black";

    // Its colour stays the dark blue-black of the glass.
    EXPECT_LT (dark.getRed(), 16);
    EXPECT_GT (dark.getBlue(), dark.getRed());
}
} // namespace TOV_UNITY_ID
