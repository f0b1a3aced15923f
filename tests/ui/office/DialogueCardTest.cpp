/*
 * Checks the dialogue card alone, with no main UI around it: its place, the clicks and keys it
 * takes, how showing, dismissing and hiding change its state, and how it looks at a chosen moment.
 * StillCard stops the clock, shows a line at time t and paints the card into an image in memory.
 * The pixel helpers reduce such images to sums, contrasts or column ranges, which the picture
 * tests mostly compare between two moments. The fixed pixel areas hold only at the default size of
 * 1520 by 840.
 */
#include "ui/office/Guide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace TOV_UNITY_ID
{

namespace
{
const Onboarding::Speech firstLine = Onboarding::speech (4); // a 31-character title

/** A card of the given size whose clock stands still, so a picture shows exactly time t. */
struct StillCard
{
    DialogueCard card;

    explicit StillCard (int w = 1520, int h = 840)
    {
        card.setSize (w, h);
        card.clockRunning = false;
    }

    // Passes revision 1 on every call, so one card can be painted at several times, backwards as
    // well as forwards. On a dismissed card this does not bring the line back: the same line under
    // the same revision leaves the fade running.
    juce::Image paintAt (double t, const Onboarding::Speech& line = firstLine)
    {
        card.showLine (line, 1, t);
        juce::Image image (juce::Image::RGB, card.getWidth(), card.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        card.paintEntireComponent (g, false);
        return image;
    }
};

juce::KeyPress key (int code, juce::ModifierKeys mods = {}) { return juce::KeyPress (code, mods, 0); }

int red (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getRed(); }

/** The summed red difference of two pictures over an area. */
long difference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // Absolute values per pixel, so a brighter spot cannot cancel a darker one. A change in green
    // or blue alone goes unseen.
    long sum = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += std::abs (red (a, x, y) - red (b, x, y));
    return sum;
}

/** How far the text in an area stands out from the card: brightest minus darkest red. */
int ink (const juce::Image& image, juce::Rectangle<int> area)
{
    // The limits start crossed, so the first pixel sets both. A flat area gives 0, an empty one
    // would give -255.
    int lo = 255, hi = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            lo = juce::jmin (lo, red (image, x, y));
            hi = juce::jmax (hi, red (image, x, y));
        }
    return hi - lo;
}

/** The first and last columns of an area holding a pixel brighter than the card by 40. */
juce::Range<int> inkColumns (const juce::Image& image, juce::Rectangle<int> area)
{
    int first = -1, last = -1;
    // Goes column by column from the left, so the first inked column fixes the start and each
    // later one moves the end. Red has to be above 30 + 40 = 70 to count.
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (red (image, x, y) > 0x1e + 40)
            {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
    // The end is the last inked column itself, not the one after it: ink from 600 to 750 has
    // length 150. Without ink both ends are -1 and the length is 0.
    return { first, last };
}

// At the reference size (m = 1) the card is (572, 365, 376, 150) and its text block starts at
// y = 409.375: title band 409-435, body 443-460, time bar on row 475.
const juce::Rectangle<int> lampArea { 730, 334, 60, 60 };
const juce::Rectangle<int> titleBand { 580, 409, 360, 27 }; // inside the outlines
const juce::Rectangle<int> bodyBox { 590, 443, 340, 17 };
const juce::Rectangle<int> barRows { 572, 472, 376, 7 };
} // namespace

//==============================================================================
TEST (DialogueCard, TheCardSitsBelowTheMiddleAtTheWindowsScale)
{
    struct Case
    {
        const char* name;
        int w, h;
        juce::Rectangle<float> expected;
    };
    // These numbers follow from a scale that is the smaller of width / 1520 and height / 840, at
    // least 0.1, and a centre 20 scaled pixels below the window's. For 1520 by 420 the scale is
    // 0.5: a card of 188 by 75, centred on x = 760 and y = 210 + 10 = 220, so its top left is
    // (666, 182.5). For 100 by 100, 0.066 is raised to 0.1.
    for (const auto& c : { Case{ "reference", 1520, 840, { 572.0f, 365.0f, 376.0f, 150.0f } },
                           Case{ "twice the reference", 3040, 1680, { 1144.0f, 730.0f, 752.0f, 300.0f } },
                           Case{ "wide and low", 1520, 420, { 666.0f, 182.5f, 188.0f, 75.0f } },
                           Case{ "tiny: never below a tenth", 100, 100, { 31.2f, 44.5f, 37.6f, 15.0f } } })
    {
        SCOPED_TRACE (c.name);
        StillCard still (c.w, c.h);
        for (const auto t : { 0.0, 1.0, 7.5 })
        {
            const auto r = still.card.frame (t);
            EXPECT_NEAR (r.getX(), c.expected.getX(), 1e-3);
            EXPECT_NEAR (r.getY(), c.expected.getY(), 1e-3);
            EXPECT_NEAR (r.getWidth(), c.expected.getWidth(), 1e-3);
            EXPECT_NEAR (r.getHeight(), c.expected.getHeight(), 1e-3);
        }

        // Drawn where it is laid out: inside its left part (clear of the text) and not beside it.
        const auto image = still.paintAt (2.0);
        const auto inside = c.expected.getRelativePoint (0.1f, 0.2f).toInt();
        const auto beside = juce::Point<float> (c.expected.getX() - 2.0f, c.expected.getCentreY()).toInt();
        EXPECT_EQ (still.card.cardRect, still.card.frame (2.0));
        EXPECT_GT (image.getPixelAt (inside.x, inside.y).getBlue(), 0x0c);
        EXPECT_LT (image.getPixelAt (inside.x, inside.y).getBlue(), 0x28);
        EXPECT_EQ (image.getPixelAt (beside.x, beside.y).getBrightness(), 0.0f) << "nothing beside the card";
    }
}

TEST (DialogueCard, ClicksHitTheCardOnlyInsideItAndNeverWhileItFades)
{
    StillCard still;
    still.card.showLine (firstLine, 1, 1.0);
    struct Case
    {
        int x, y;
        bool hit;
    };
    // Left and top edges belong to the card, right and bottom do not: 572 + 376 = 948 and 365 +
    // 150 = 515 are already outside, 947 and 514 the last inside.
    const Case cases[] = { { 572, 365, true }, { 571, 365, false }, { 572, 364, false }, { 947, 514, true },
                           { 948, 400, false }, { 760, 515, false }, { 760, 440, true }, { 10, 10, false } };
    for (const auto& c : cases)
        EXPECT_EQ (still.card.hitTest (c.x, c.y), c.hit) << c.x << ", " << c.y;

    // A dismissed card stays visible while it fades, so hitTest itself has to refuse, or the
    // fading card would still swallow clicks meant for what lies under it.
    still.card.dismiss();
    for (const auto& c : cases)
        EXPECT_FALSE (still.card.hitTest (c.x, c.y)) << c.x << ", " << c.y;
}

TEST (DialogueCard, EscapeClosesAndF1AsksForHelpOnlyWithoutModifiers)
{
    struct Case
    {
        const char* name;
        juce::KeyPress key;
        bool used;
        int closes, helps;
    };
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    // JUCE makes command the same flag as ctrl except on Apple systems, so elsewhere the command
    // case below tests ctrl Escape.
    const auto command = juce::ModifierKeys (juce::ModifierKeys::commandModifier);
    for (const auto& c : { Case{ "Escape", key (juce::KeyPress::escapeKey), true, 1, 0 },
                           Case{ "F1", key (juce::KeyPress::F1Key), true, 0, 1 },
                           Case{ "shift Escape", key (juce::KeyPress::escapeKey, shift), false, 0, 0 },
                           Case{ "ctrl F1", key (juce::KeyPress::F1Key, ctrl), false, 0, 0 },
                           Case{ "alt F1", key (juce::KeyPress::F1Key, alt), false, 0, 0 },
                           Case{ "command Escape", key (juce::KeyPress::escapeKey, command), false, 0, 0 },
                           Case{ "Return", key (juce::KeyPress::returnKey), false, 0, 0 },
                           Case{ "a letter", key ('q'), false, 0, 0 } })
    {
        SCOPED_TRACE (c.name);
        DialogueCard card;
        // Without hooks the keys are still the card's.
        EXPECT_EQ (card.handleKey (c.key), c.used);

        int closes = 0, helps = 0;
        card.onClose = [&closes] { ++closes; };
        card.onHelp = [&helps] { ++helps; };
        // The handleKey call above ran before the hooks were set, so the counts come from this
        // call alone.
        EXPECT_EQ (card.keyPressed (c.key), c.used);
        EXPECT_EQ (closes, c.closes);
        EXPECT_EQ (helps, c.helps);
    }
}

//==============================================================================
TEST (DialogueCard, ASecondDismissKeepsTheFirstFadeGoing)
{
    StillCard still;
    still.card.showLine (firstLine, 1, 1.0);
    still.card.dismiss();
    ASSERT_TRUE (still.card.isFading());
    still.card.fadeStart -= 200.0; // as if 200 ms had passed
    const auto started = still.card.fadeStart;

    still.card.dismiss();
    // A restarted fade would put fadeStart at least 200 ms later, and repeated dismissals could
    // then keep the card on screen.
    EXPECT_EQ (still.card.fadeStart, started);
    EXPECT_TRUE (still.card.isVisible());
}

TEST (DialogueCard, TheLineOnShowFadesOnAndANewLineCancelsTheFade)
{
    StillCard still;
    still.card.showLine (firstLine, 3, 1.0);
    still.card.dismiss();
    const auto started = still.card.fadeStart;

    still.card.showLine (firstLine, 3, 1.1);
    EXPECT_TRUE (still.card.isFading());
    EXPECT_EQ (still.card.fadeStart, started);
    EXPECT_EQ (still.card.shownRevision, 3);

    const auto next = Onboarding::speech (8);
    still.card.showLine (next, 4, 0.0);
    EXPECT_FALSE (still.card.isFading());
    EXPECT_EQ (still.card.shownRevision, 4);
    EXPECT_EQ (still.card.line.title, next.title);
    EXPECT_EQ (still.card.time, 0.0);
    EXPECT_TRUE (still.card.isVisible());
}

TEST (DialogueCard, HidingForgetsTheLineAndStopsTheTimer)
{
    StillCard still;
    // The clock has to run here, so that showLine starts the timer and its stopping below means
    // something.
    still.card.clockRunning = true;
    still.card.showLine (firstLine, 2, 1.0);
    EXPECT_TRUE (still.card.isTimerRunning());
    still.card.dismiss();

    still.card.hideNow();
    EXPECT_FALSE (still.card.isVisible());
    EXPECT_FALSE (still.card.isTimerRunning());
    EXPECT_EQ (still.card.shownRevision, -1);
    EXPECT_FALSE (still.card.isFading());
}

//==============================================================================
TEST (DialogueCardPicture, TheTitleTypesOneCharacterEvery32Milliseconds)
{
    StillCard still;
    const auto typed = inkColumns (still.paintAt (1.06), titleBand);
    ASSERT_GT (typed.getLength(), 150) << "the whole title";

    // Half-way through the typing about half the title stands.
    const auto half = inkColumns (still.paintAt (0.5), titleBand);
    EXPECT_EQ (half.getStart(), typed.getStart());
    // At 0.5 s characters 0 to 15 have started, 16 of 31. Letters differ in width, so an end
    // between 30 and 70 per cent of the full length passes.
    EXPECT_GT (half.getEnd(), typed.getStart() + typed.getLength() * 3 / 10);
    EXPECT_LT (half.getEnd(), typed.getStart() + typed.getLength() * 7 / 10);

    // The closing full stop, character 31, starts at 0.96 s.
    EXPECT_LT (inkColumns (still.paintAt (0.95), titleBand).getEnd(), typed.getEnd() - 2);
    EXPECT_EQ (inkColumns (still.paintAt (1.02), titleBand).getEnd(), typed.getEnd());
}

TEST (DialogueCardPicture, TheLampPulsesUntilTheTitleIsTyped)
{
    StillCard still;
    // The reference lies well after 1.052 s, when the lamp is steady. The times compared with it
    // are past 0.28 s, so the card's growth adds no difference.
    const auto steady = still.paintAt (2.5);
    EXPECT_GT (difference (still.paintAt (0.45), steady, lampArea), 0);
    EXPECT_GT (difference (still.paintAt (1.04), steady, lampArea), 0) << "still typing at 1.04 s";
    EXPECT_EQ (difference (still.paintAt (1.06), steady, lampArea), 0) << "typed at 1.052 s";
}

TEST (DialogueCardPicture, TheBodyFadesInOverAQuarterSecondOnceTheTitleIsTyped)
{
    StillCard still;
    EXPECT_LE (ink (still.paintAt (1.05), bodyBox), 3);
    // 1.302 is 1.052 + 0.25, the end of the body's fade, and 1.177 below is 1.052 + 0.125, its
    // middle.
    const auto full = ink (still.paintAt (1.302), bodyBox);
    EXPECT_GT (full, 90);
    const auto halfWay = ink (still.paintAt (1.177), bodyBox);
    EXPECT_GT (halfWay, full * 35 / 100);
    EXPECT_LT (halfWay, full * 65 / 100);
    EXPECT_NEAR (ink (still.paintAt (3.0), bodyBox), full, 1);
}

TEST (DialogueCardPicture, TheTimeBarShrinksFromTheTypedTitleToTheEndOfTheLine)
{
    StillCard still;
    // Taken just after the bar is gone at 3.452 s, so subtracting this picture cancels whatever
    // else is drawn in these rows and leaves the bar.
    const auto empty = still.paintAt (3.46);
    const auto barAt = [&] (double t)
    { return difference (still.paintAt (t), empty, barRows); };

    const auto full = barAt (0.5);
    ASSERT_GT (full, 1000);
    EXPECT_EQ (barAt (1.05), full) << "full while the title types";
    EXPECT_NEAR ((double) barAt (1.052 + 1.2), 0.5 * (double) full, 0.06 * (double) full);
    EXPECT_GT (barAt (3.40), 0);
    // Of the bar's 2.4 s only 0.052 s are left, about 2 per cent, which is under the limit of 5.
    EXPECT_LT (barAt (3.40), full / 20);
    EXPECT_EQ (barAt (3.452), 0) << "gone at 3.452 s";
}

TEST (DialogueCardPicture, TheCardGrowsAndAppearsOverItsFirst280Milliseconds)
{
    StillCard still;
    const auto blank = still.paintAt (0.0);
    EXPECT_EQ (difference (blank, juce::Image (juce::Image::RGB, 1520, 840, true), { 0, 0, 1520, 840 }), 0) << "nothing at first";

    const auto half = still.paintAt (0.14);
    const auto full = still.paintAt (0.28);
    // Inside its left edge the grown card covers what the smaller one does not.
    EXPECT_EQ (half.getPixelAt (574, 440).getBrightness(), 0.0f);
    // Column 574 is 2 pixels inside the full card's edge at 572, so a card little more than 1 per
    // cent smaller (2 of the 188 pixels to its centre) does not reach it.
    EXPECT_GT (full.getPixelAt (574, 440).getBlue(), 0x0c);
    // Half faded in, half as bright.
    const auto inside = full.getPixelAt (610, 395).getBlue();
    EXPECT_NEAR (half.getPixelAt (610, 395).getBlue(), inside / 2, 3);
    // Clear of the lamp, which still pulses a little at 0.28 s.
    EXPECT_EQ (difference (still.paintAt (5.0), full, { 580, 380, 120, 25 }), 0);
}

TEST (DialogueCardPicture, AFinishedFadeDrawsNothing)
{
    StillCard still;
    still.card.showLine (firstLine, 1, 2.0);
    still.card.dismiss();
    // Far past the 280 ms of the fade, and no timer callback has run to hide the card, so the
    // painting itself has to leave everything out.
    still.card.fadeStart -= 1000.0;
    juce::Image image (juce::Image::RGB, 1520, 840, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        still.card.paintEntireComponent (g, false);
    }
    EXPECT_EQ (difference (image, juce::Image (juce::Image::RGB, 1520, 840, true), { 0, 0, 1520, 840 }), 0);
}
} // namespace TOV_UNITY_ID
