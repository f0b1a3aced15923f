/*
 * Drives a PopupCard through its public calls and checks where it lays itself out, which button id
 * a key or click reports, how hover behaves and what it paints. Most tests build a CardHost, call
 * show, and then read card() and buttonRects(), because positions depend on the content last
 * shown. Events go straight to the card's handlers and the reported ids collect in a vector, while
 * the painting tests render to an image and probe pixels at offsets from the card rectangle. The
 * last test uses a real window, since keyboard focus and stacking order among siblings need one.
 */
#include "WidgetTestSupport.h"

#include "ui/foundation/PopupCard.h"

namespace TOV_UNITY_ID
{

using namespace widgettest;

namespace
{
using Button = PopupCard::Button;

// The fill has alpha 240/255, so a little of what lies behind shows through; tests therefore
// compare against the opaque colour with a tolerance of 10. The backdrop is black at 120/255,
// which turns white into a grey of about 135.
const juce::Colour cardFill (0xf0100f14), backdrop (0x78000000);

// Puts a card over an owner of the same size and records each reported id in order. The callback
// captures this, so a host has to stay where it was built; the component members already rule out
// copying it.
struct CardHost
{
    juce::Component owner;
    PopupCard card;
    std::vector<int> choices;

    // The default size puts the centre at (532, 294), the point the layout tests expect the card
    // to be centred on.
    explicit CardHost (int w = 1064, int h = 588)
    {
        owner.setSize (w, h);
        card.setBounds (0, 0, w, h);
        // Added without being made visible, so the hidden starting state can be observed and any
        // visibility must come from show.
        owner.addChildComponent (card);
        card.onChoice = [this] (int id)
        { choices.push_back (id); };
    }
};

// The ids 7 and 8 differ from the indices 0 and 1, so reporting an index in place of an id would
// fail the tests.
std::vector<Button> laterUpdate() { return { { "Later", 7, false }, { "Update now", 8, true } }; }

// Measures a label in the 18-px semi font, so expected button widths follow the font in use
// instead of fixed numbers. The box covers all glyphs, whitespace included.
float labelWidth (const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (PopupCard::semiFont (18.0f), text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

// Contains no line breaks, so any extra lines in the card come from wrapping alone.
juce::String longBody()
{
    return "Tovmark could not read the file you dropped on the tape deck. It may be damaged, or it may use "
           "a format that this computer cannot decode. Try exporting it again as WAV or FLAC and drop it once more.";
}

} // namespace

TEST (PopupCard, StartsHiddenWithNoticeAndNoContent)
{
    CardHost host;
    EXPECT_FALSE (host.card.isVisible());
    EXPECT_EQ (host.card.getHoverIndex(), -1);
    EXPECT_TRUE (host.card.getWantsKeyboardFocus());
    EXPECT_TRUE (host.card.buttonRects().empty());
}

// Without body text the height is the fixed 222 px: x = (1064 - 600) / 2 = 232 and y = (588 - 222)
// / 2 = 183.
TEST (PopupCard, EmptyBodyGivesA222PixelCardCentred)
{
    CardHost host;
    host.card.show (PopupCard::Icon::notice, "Saved", "", {});
    EXPECT_EQ (host.card.card(), juce::Rectangle<float> (232.0f, 183.0f, 600.0f, 222.0f));
}

TEST (PopupCard, BodyGrowsTheCardAboutTheCentre)
{
    CardHost host;
    host.card.show (PopupCard::Icon::notice, "One", "One line.", {});
    const auto one = host.card.card();
    host.card.show (PopupCard::Icon::notice, "Two", "One line.\nTwo lines.", {});
    const auto two = host.card.card();
    host.card.show (PopupCard::Icon::notice, "Three", "One line.\nTwo lines.\nThree lines.", {});
    const auto three = host.card.card();
    host.card.show (PopupCard::Icon::notice, "Long", longBody(), {});
    const auto wrapped = host.card.card();

    // Width and centre must hold for every body, so added height is split evenly above and below.
    for (const auto& c : { one, two, three, wrapped })
    {
        EXPECT_FLOAT_EQ (c.getWidth(), 600.0f);
        EXPECT_NEAR (c.getCentreX(), 532.0f, 1.0e-3f);
        EXPECT_NEAR (c.getCentreY(), 294.0f, 1.0e-3f);
    }

    // One line of 19-px text, then a steady pitch of the line plus 6 px of spacing.
    EXPECT_GT (one.getHeight() - 222.0f, 18.0f);
    // Together with the check above, a one-line card must be between 240 and 254 px high.
    EXPECT_LT (one.getHeight() - 222.0f, 32.0f);
    const auto pitch = two.getHeight() - one.getHeight();
    EXPECT_NEAR (three.getHeight() - two.getHeight(), pitch, 0.5f);
    // The nominal pitch is 25 px; the accepted range of 23.5 to 33 leaves room for a font whose
    // line height differs from its nominal size.
    EXPECT_GT (pitch, 19.0f + 6.0f - 1.5f);
    EXPECT_LT (pitch, 19.0f + 6.0f + 8.0f);

    // The long body wraps inside 528 px onto several lines.
    EXPECT_GT (wrapped.getHeight(), two.getHeight());
}

// The card keeps its size when the owner is smaller: x = (400 - 600) / 2 = -100, y = (300 - 222) /
// 2 = 39.
TEST (PopupCard, NarrowOwnerLetsTheCardOverflowBothSides)
{
    CardHost host (400, 300);
    host.card.show (PopupCard::Icon::error, "Oops", "", {});
    EXPECT_EQ (host.card.card(), juce::Rectangle<float> (-100.0f, 39.0f, 600.0f, 222.0f));
}

// Checks width, height, spacing and centring for rows of one to three buttons. For two 150-px
// buttons the row is 150 + 14 + 150 = 314 px wide, so around a centre of 532 it runs from 375 to
// 689.
TEST (PopupCard, ButtonRowIsCentredAlongTheCardBottom)
{
    struct Case
    {
        const char* what;
        std::vector<Button> buttons;
    };

    const std::vector<Case> cases{
        { "one", { { "OK", 1, true } } },
        { "two", laterUpdate() },
        { "long label", { { "Cancel", 2, false }, { "Remove every take from the recent list", 3, true } } },
        { "three long", { { "Keep the old cabinet response", 1, false }, { "Load the factory cabinet response", 2, false }, { "Open the folder with the responses", 3, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CardHost host;
        host.card.show (PopupCard::Icon::notice, "Title", "Body text.", c.buttons);
        const auto area = host.card.card();
        const auto rects = host.card.buttonRects();
        // Must stop the test on a mismatch, because the loop below uses the same index for both
        // vectors and front() and back() need a non-empty one.
        ASSERT_EQ (rects.size(), c.buttons.size());

        for (size_t i = 0; i < rects.size(); ++i)
        {
            // A label gets 28 px of padding on each side, and the 150-px minimum applies until the
            // label is wider than 94 px.
            EXPECT_FLOAT_EQ (rects[i].getWidth(), std::max (150.0f, labelWidth (c.buttons[i].label) + 56.0f));
            EXPECT_FLOAT_EQ (rects[i].getHeight(), 46.0f);
            // Starting 70 px above the bottom with a height of 46 leaves 24 px under the row.
            EXPECT_FLOAT_EQ (rects[i].getY(), area.getBottom() - 70.0f);
            if (i > 0)
            {
                EXPECT_NEAR (rects[i].getX(), rects[i - 1].getRight() + 14.0f, 1.0e-3f);
            }
        }

        EXPECT_NEAR ((rects.front().getX() + rects.back().getRight()) / 2.0f, area.getCentreX(), 1.0e-3f);
    }
}

TEST (PopupCard, LongLabelsWidenButtonsBeyondTheCard)
{
    CardHost host;
    host.card.show (PopupCard::Icon::notice, "Title", "", { { "OK", 1, true } });
    EXPECT_FLOAT_EQ (host.card.buttonRects()[0].getWidth(), 150.0f);

    host.card.show (PopupCard::Icon::notice, "Title", "", { { "Keep the old cabinet response", 1, false }, { "Load the factory cabinet response", 2, false }, { "Open the folder with the responses", 3, true } });
    const auto rects = host.card.buttonRects();
    EXPECT_GT (rects[0].getWidth(), 150.0f);
    // Nothing keeps the row inside the card.
    EXPECT_LT (rects.front().getX(), host.card.card().getX());
    // Passing both edges means the three widths and two 14-px gaps add up to more than the card's
    // 600 px.
    EXPECT_GT (rects.back().getRight(), host.card.card().getRight());
}

namespace
{
// One button layout with the ids that Return and Escape should report; -1 can mean nothing because
// the ids used here are all positive.
struct KeyCase
{
    const char* layout;
    std::vector<Button> buttons;
    int returnChoice, escapeChoice; // -1: nothing chosen
};
} // namespace

// The cases pin down these rules: Return takes the first primary button, or nothing if there is
// none. Escape takes the first plain button, or the last button when all are primary. For example,
// primaries 5 and 6 give 5 on Return and 6 on Escape.
TEST (PopupCard, ReturnAndEscapeChooseByTheButtonRules)
{
    const std::vector<KeyCase> cases{
        { "later + primary update", laterUpdate(), 8, 7 },
        { "single primary", { { "OK", 1, true } }, 1, 1 },
        { "all plain", { { "One", 3, false }, { "Two", 4, false } }, -1, 3 },
        { "all primary", { { "P1", 5, true }, { "P2", 6, true } }, 5, 6 },
        { "primary first", { { "Yes", 9, true }, { "No", 10, false } }, 9, 10 },
        { "no buttons", {}, -1, -1 },
    };

    const auto none = juce::ModifierKeys();
    // Away from macOS, JUCE defines the command modifier as ctrl, so there the last entry repeats
    // the second.
    const juce::ModifierKeys modifiers[] = { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier, juce::ModifierKeys::commandModifier };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.layout);
        CardHost host;
        host.card.show (PopupCard::Icon::notice, "Title", "Body.", c.buttons);

        // Returning true stops JUCE from offering the key to parent components, so it is expected
        // even where no button is chosen.
        EXPECT_TRUE (host.card.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, none, 0)));
        EXPECT_EQ (host.choices, c.returnChoice < 0 ? std::vector<int>{} : std::vector<int>{ c.returnChoice });
        // Choices accumulate, so the list is emptied to let the Escape check see only its own
        // result.
        host.choices.clear();

        EXPECT_TRUE (host.card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, none, 0)));
        EXPECT_EQ (host.choices, c.escapeChoice < 0 ? std::vector<int>{} : std::vector<int>{ c.escapeChoice });
        host.choices.clear();

        // With any modifier held, or any other key, nothing is chosen but the key is still consumed.
        for (const auto& m : modifiers)
        {
            EXPECT_TRUE (host.card.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, m, 0)));
            EXPECT_TRUE (host.card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, m, 0)));
        }
        EXPECT_TRUE (host.card.keyPressed (juce::KeyPress ('a', none, 'a')));
        EXPECT_TRUE (host.card.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, none, ' ')));
        // An unconsumed Tab would let JUCE move the focus to another component.
        EXPECT_TRUE (host.card.keyPressed (juce::KeyPress (juce::KeyPress::tabKey, none, 0)));
        EXPECT_TRUE (host.choices.empty());
    }
}

TEST (PopupCard, ClickOnAButtonReportsItsId)
{
    CardHost host;
    host.card.show (PopupCard::Icon::notice, "Update available", "Tovmark 1.2 is ready to download.", laterUpdate());
    const auto rects = host.card.buttonRects();
    const auto area = host.card.card();

    struct Case
    {
        const char* where;
        juce::Point<float> at;
        int id;
    };
    // The cases follow the half-open rule of juce::Rectangle: the left and top edges belong to a
    // button, the right and bottom edges do not. Hence 0.01 px inside the right edge hits and the
    // edge itself misses. The gap is 14 px wide, so 7 px past the first button is its middle.
    const Case cases[] = {
        { "later centre", rects[0].getCentre(), 7 },
        { "update centre", rects[1].getCentre(), 8 },
        { "later top-left corner", rects[0].getTopLeft(), 7 },
        { "just inside update's right edge", { rects[1].getRight() - 0.01f, rects[1].getCentreY() }, 8 },
        { "later's right edge", { rects[0].getRight(), rects[0].getCentreY() }, -1 },
        { "gap between buttons", { rects[0].getRight() + 7.0f, rects[0].getCentreY() }, -1 },
        { "update's bottom edge", { rects[1].getCentreX(), rects[1].getBottom() }, -1 },
        { "card body", area.getCentre(), -1 },
        { "backdrop", { 5.0f, 5.0f }, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        host.choices.clear();
        // Only the release is sent, with no press before it, so the choice has to come from
        // mouseUp alone.
        host.card.mouseUp (mouseAt (host.card, c.at));
        EXPECT_EQ (host.choices, c.id < 0 ? std::vector<int>{} : std::vector<int>{ c.id });
    }

    // Without a handler choices are simply dropped.
    host.choices.clear();
    // Both actions below would otherwise report 8, the primary button's id.
    host.card.onChoice = nullptr;
    host.card.mouseUp (mouseAt (host.card, rects[1].getCentre()));
    EXPECT_TRUE (host.card.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (host.choices.empty());
}

TEST (PopupCard, HoverFollowsThePointerAndSetsTheCursor)
{
    CardHost host;
    host.card.show (PopupCard::Icon::notice, "Update available", "Body.", laterUpdate());
    const auto rects = host.card.buttonRects();

    host.card.mouseMove (mouseAt (host.card, rects[1].getCentre()));
    EXPECT_EQ (host.card.getHoverIndex(), 1);
    EXPECT_TRUE (host.card.getMouseCursor() == juce::MouseCursor::PointingHandCursor);

    host.card.mouseMove (mouseAt (host.card, rects[0].getTopLeft()));
    EXPECT_EQ (host.card.getHoverIndex(), 0);

    host.card.mouseMove (mouseAt (host.card, host.card.card().getCentre()));
    EXPECT_EQ (host.card.getHoverIndex(), -1);
    EXPECT_TRUE (host.card.getMouseCursor() == juce::MouseCursor::NormalCursor);

    // Leaving the component keeps the highlight; only a move or show clears it.
    host.card.mouseMove (mouseAt (host.card, rects[1].getCentre()));
    host.card.mouseExit (mouseAt (host.card, { -10.0f, -10.0f }));
    EXPECT_EQ (host.card.getHoverIndex(), 1);
    // The same two buttons are shown again, so the index is cleared by show itself and not because
    // the buttons went away.
    host.card.show (PopupCard::Icon::done, "Done", "", laterUpdate());
    EXPECT_EQ (host.card.getHoverIndex(), -1);
}

TEST (PopupCard, HoveredButtonsDrawLighter)
{
    CardHost host;
    host.card.show (PopupCard::Icon::notice, "Update available", "Body.", laterUpdate());
    const auto rects = host.card.buttonRects();
    // Left inner edge of each button, clear of the centred label and the rounded corners.
    const auto probe = [&] (size_t i)
    { return juce::Point<int> ((int) rects[i].getX() + 8, (int) rects[i].getCentreY()); };

    // Rendered before any move, as the baseline for both hover images. The probe lies 8 px inside
    // the button, while the label starts at least 28 px in.
    const auto plain = render (host.card);
    EXPECT_TRUE (pixelNear (plain, probe (1).x, probe (1).y, juce::Colour (0xffffb452)));

    host.card.mouseMove (mouseAt (host.card, rects[1].getCentre()));
    const auto primaryHover = render (host.card);
    EXPECT_TRUE (pixelNear (primaryHover, probe (1).x, probe (1).y, juce::Colour (0xffffbc64)));

    // Moving to the other button must also return the primary one to its resting colour, which the
    // next probe checks.
    host.card.mouseMove (mouseAt (host.card, rects[0].getCentre()));
    const auto plainHover = render (host.card);
    EXPECT_TRUE (pixelNear (plainHover, probe (1).x, probe (1).y, juce::Colour (0xffffb452)));
    // The plain button is compared with its own resting brightness, with a margin of 5, so its
    // exact colours are not fixed here.
    EXPECT_GT (brightness (plainHover.getPixelAt (probe (0).x, probe (0).y)),
               brightness (plain.getPixelAt (probe (0).x, probe (0).y)) + 5.0f);
    saveSnapshot (plainHover, "PopupCard_hover_later");
}

TEST (PopupCard, PaintsBackdropShadowCardAndOutline)
{
    CardHost host;
    host.card.show (PopupCard::Icon::notice, "Saved", "", { { "OK", 1, true } });
    // A white ground makes both the dimming and the darker shadow measurable.
    const auto image = render (host.card, juce::Colours::white);
    const auto area = host.card.card(); // (232, 183, 600, 222)

    const auto dimmed = over (backdrop, juce::Colours::white);
    EXPECT_TRUE (pixelNear (image, 5, 5, dimmed));
    EXPECT_TRUE (pixelNear (image, 1060, 580, dimmed));

    // The shadow sits below and right of the card.
    EXPECT_LT (brightness (image.getPixelAt ((int) area.getCentreX(), (int) area.getBottom() + 8)), brightness (dimmed) - 30.0f);
    EXPECT_LT (brightness (image.getPixelAt ((int) area.getRight() + 3, (int) area.getCentreY())), brightness (dimmed) - 20.0f);
    // A point 30 px up and left of the corner must stay close to the plain backdrop, which shows
    // the shadow is offset and not an even glow.
    EXPECT_GT (brightness (image.getPixelAt ((int) area.getX() - 30, (int) area.getY() - 30)), brightness (dimmed) - 12.0f);

    // Card body, and its lighter one-pixel outline along the top edge.
    EXPECT_TRUE (pixelNear (image, (int) area.getCentreX() + 200, (int) area.getY() + 20, cardFill.withAlpha (1.0f), 10));
    // Compares rows 183 and 185 in the same column, so only the outline can account for the
    // difference.
    EXPECT_GT (brightness (image.getPixelAt ((int) area.getCentreX(), (int) area.getY())),
               brightness (image.getPixelAt ((int) area.getCentreX(), (int) area.getY() + 2)) + 25.0f);
    saveSnapshot (image, "PopupCard_empty_body");
}

TEST (PopupCard, IconsDrawTheirDiscAndGlyph)
{
    // The glyph offset is measured from the disc centre. Error and notice appear twice so that two
    // separate points of each glyph are probed.
    struct Case
    {
        PopupCard::Icon icon;
        juce::uint32 disc;
        juce::Point<float> glyphOffset;
        juce::uint32 glyph;
        const char* name;
    };

    for (const auto& c : { Case{ PopupCard::Icon::done, 0xff3fae5a, { 5.0f, 0.5f }, 0xffffffff, "done" },
                           Case{ PopupCard::Icon::error, 0xffe0503c, { 0.0f, 0.0f }, 0xffffffff, "error" },
                           Case{ PopupCard::Icon::error, 0xffe0503c, { 7.0f, -7.0f }, 0xffffffff, "error" },
                           Case{ PopupCard::Icon::notice, 0xffffb452, { 0.0f, 5.0f }, 0xff1e1408, "notice" },
                           Case{ PopupCard::Icon::notice, 0xffffb452, { 0.0f, -11.0f }, 0xff1e1408, "notice" } })
    {
        SCOPED_TRACE (c.name);
        CardHost host;
        host.card.show (c.icon, "Title", "Body.", laterUpdate());
        const auto image = render (host.card);
        const auto area = host.card.card();
        // The 52-px disc has a radius of 26, so its left edge is 36 px from the card's, in line
        // with the body text.
        const juce::Point<float> centre (area.getX() + 62.0f, area.getY() + 66.0f);

        // Inside the disc but clear of every glyph.
        EXPECT_TRUE (pixelNear (image, (int) (centre.x - 18.0f), (int) (centre.y + 12.0f), juce::Colour (c.disc)));
        // An offset of (18, 12) is about 21.6 px from the centre, well within the 26-px radius.
        EXPECT_TRUE (pixelNear (image, (int) (centre.x + 18.0f), (int) (centre.y - 12.0f), juce::Colour (c.disc)));
        const auto g = centre + c.glyphOffset;
        EXPECT_TRUE (pixelNear (image, (int) g.x, (int) g.y, juce::Colour (c.glyph), 6));
        // Just outside the 52-px disc the card shows.
        EXPECT_TRUE (pixelNear (image, (int) (centre.x - 30.0f), (int) centre.y, cardFill.withAlpha (1.0f), 10));

        // Repeated cases share a name, but they draw the same picture, so one snapshot serves
        // both.
        saveSnapshot (image, juce::String ("PopupCard_icon_") + c.name);
    }
}

TEST (PopupCard, TitleAndBodyStayInTheirAreas)
{
    const juce::String titles[] = { "Update available",
                                    "This is a very long title that cannot possibly fit in the space the card gives it" };

    for (const auto& title : titles)
    {
        SCOPED_TRACE (title.toStdString());
        CardHost host;
        host.card.show (PopupCard::Icon::notice, title, longBody(), laterUpdate());
        const auto image = render (host.card);
        const auto area = host.card.card();
        // With the card at x = 232 the title runs from 336 to 806, which is 600 - 130 = 470 px.
        const auto titleLeft = (int) area.getX() + 104, titleTop = (int) area.getY() + 40;
        const auto titleRight = titleLeft + (int) area.getWidth() - 130;

        // Title ink: bright pixels in the title band, all of them inside its 470-px area.
        int minX = 100000, maxX = -1;
        // The scan starts at 92 px, just past the disc, which ends at 62 + 26 = 88, and so would
        // catch ink left of the title area. If no ink is found, minX stays at 100000 and the upper
        // bound on it below fails.
        for (int y = titleTop; y < titleTop + 52; ++y)
            for (int x = (int) area.getX() + 92; x < (int) area.getRight(); ++x)
                if (brightness (image.getPixelAt (x, y)) > 120.0f)
                {
                    minX = std::min (minX, x);
                    maxX = std::max (maxX, x);
                }
        EXPECT_GE (minX, titleLeft);
        EXPECT_LT (minX, titleLeft + 12);
        EXPECT_LE (maxX, titleRight);

        // Body ink: inside (card.x + 36, card.y + 118, 528, T + 4), wrapped to several lines.
        const auto bodyTop = (int) area.getY() + 118;
        // The body sits between 118 px above it and 104 px below it, which together make the 222
        // px of an empty card. The extra 4 px is slack below the text.
        const auto bodyBottom = (int) (area.getBottom() - 104.0f + 4.0f);
        int bodyMinX = 100000, bodyMaxX = -1, bodyMinY = 100000, bodyMaxY = -1;
        // Looks 10 px above the body area to catch stray ink, but stops 75 px from the bottom
        // because the buttons begin at 70. One pixel is left out on each side for the outline.
        for (int y = bodyTop - 10; y < (int) area.getBottom() - 75; ++y)
            for (int x = (int) area.getX() + 1; x < (int) area.getRight() - 1; ++x)
                if (brightness (image.getPixelAt (x, y)) > 100.0f)
                {
                    bodyMinX = std::min (bodyMinX, x);
                    bodyMaxX = std::max (bodyMaxX, x);
                    bodyMinY = std::min (bodyMinY, y);
                    bodyMaxY = std::max (bodyMaxY, y);
                }
        EXPECT_GE (bodyMinX, (int) area.getX() + 36);
        EXPECT_LE (bodyMaxX, (int) area.getX() + 36 + 528);
        EXPECT_GE (bodyMinY, bodyTop);
        EXPECT_LE (bodyMaxY, bodyBottom);
        // Two lines at the largest accepted pitch span about 33 + 19 = 52 px, so more than 57 px
        // needs at least three.
        EXPECT_GT (bodyMaxY - bodyMinY, 3 * 19);

        saveSnapshot (image, title.length() > 20 ? "PopupCard_long_title" : "PopupCard_update_offer");
    }
}

TEST (PopupCard, NoButtonsLeavesTheRowEmpty)
{
    CardHost host;
    host.card.show (PopupCard::Icon::done, "Saved", "Your preset is saved.", {});
    const auto image = render (host.card);
    const auto area = host.card.card();
    // The middle of where a button row would be: 70 px above the bottom, less half of the 46-px
    // height.
    const auto rowY = (int) (area.getBottom() - 47.0f);

    // Asserting inside the loop ends the test at the first wrong column, instead of reporting up
    // to 560 of them.
    for (int x = (int) area.getX() + 20; x < (int) area.getRight() - 20; ++x)
        ASSERT_TRUE (pixelNear (image, x, rowY, cardFill.withAlpha (1.0f), 10)) << x;

    host.card.mouseUp (mouseAt (host.card, { area.getCentreX(), (float) rowY }));
    EXPECT_TRUE (host.card.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (host.card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (host.choices.empty());
}

TEST (PopupCard, ShowReplacesContentInPlaceAndTakesTheFront)
{
    // The card and its sibling are locals that the window only points to, so the test detaches
    // them itself at the end.
    DesktopWindow window (1064, 588);
    PopupCard card;
    juce::Component later;
    card.setBounds (window.getLocalBounds());
    window.addChildComponent (card);
    later.setBounds (0, 0, 100, 100);
    window.addAndMakeVisible (later); // added after the card, so on top of it

    std::vector<int> choices;
    card.onChoice = [&] (int id)
    { choices.push_back (id); };
    card.show (PopupCard::Icon::error, "Could not load", "Body.", { { "OK", 1, true } });
    EXPECT_TRUE (card.isVisible());
    // JUCE draws the child with the highest index last, so being last in the list means being in
    // front of the sibling added later.
    EXPECT_EQ (window.getIndexOfChildComponent (&card), window.getNumChildComponents() - 1);
    // Focus may arrive only after window messages have been handled, so the test pumps and waits
    // instead of checking at once.
    EXPECT_TRUE (pumpUntil ([&]
                            { return card.hasKeyboardFocus (false); },
                            1000));

    // Shown again while showing: the new content replaces the old one.
    card.show (PopupCard::Icon::done, "Saved", "", laterUpdate());
    EXPECT_EQ (card.buttonRects().size(), 2u);
    EXPECT_TRUE (card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Getting 7 and not 1 shows that Escape works on the new buttons and nothing of the first
    // content is left.
    EXPECT_EQ (choices, std::vector<int>{ 7 });

    // The card never hides itself.
    card.mouseUp (mouseAt (card, card.buttonRects()[1].getCentre()));
    EXPECT_TRUE (card.isVisible());
    EXPECT_EQ (choices, (std::vector<int>{ 7, 8 }));

    window.removeChildComponent (&card);
    window.removeChildComponent (&later);
}
} // namespace TOV_UNITY_ID
