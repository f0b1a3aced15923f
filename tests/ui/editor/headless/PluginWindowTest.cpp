/*
 * Checks the arithmetic that sizes a plugin editor window, from the list of displays down to the
 * final width and height. The path under test runs from a display list and a point to a user area,
 * from there to the largest size that fits in the editor's own coordinates, and then to a size
 * fitted into that maximum. Sizes keep a ratio of about 38 : 21, and the exact expected numbers
 * pin where fractions are cut off. Only the last test touches shared state, the desktop's display
 * list, and it puts that back before checking anything.
 */
#include <gtest/gtest.h>

#include "ui/editor/PluginWindow.h"

#include <utility>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
namespace PW = ZB::PluginWindow;
using Pair = std::pair<int, int>;

// Turns a size into a pair so that a failed check prints both numbers in readable form.
Pair pairOf (PW::Size size)
{
    return { size.width, size.height };
}

// Builds a display whose user area equals its whole area, for cases where panels play no part. A
// test that needs the two to differ writes the display out by hand.
PW::Display display (int x, int y, int w, int h)
{
    return { { x, y, w, h }, { x, y, w, h } };
}

//==============================================================================
struct ValidityCase
{
    int width, height;
    bool valid;
};

TEST (PluginWindowSize, ValidityKeepsRangesAndRatio)
{
    // The ratio to keep is 38 / 21, about 1.8095. 1150 x 635 gives 1.8110 and passes although it
    // is not exact, while 1520 x 900 gives 1.689 and 1600 x 840 gives 1.905. 31 x 17 gives 1.824,
    // close enough in ratio, so it is the range that rejects it. The same goes for -1064 x -588,
    // whose two signs cancel in the division.
    const ValidityCase cases[] = {
        { 1064, 588, true },
        { 3040, 1680, true },
        { 570, 315, true },
        { 38, 21, true },
        { 1520, 840, true },
        { 1150, 635, true },
        { 3041, 1680, false },
        { 3040, 1681, false },
        { 31, 17, false },
        { 32, 18, false }, // 32 / 18 is 1.78: in range but off the ratio
        { 1520, 900, false },
        { 1600, 840, false },
        { 1921, 1050, false }, // just past 0.02
        { 0, 0, false },
        { -1064, -588, false },
        { 1064, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ (PW::isValid ({ c.width, c.height }), c.valid);
        // Both checks must agree on every row, so a size that may be stored is also one that may
        // be used again.
        EXPECT_EQ (PW::isStorable ({ c.width, c.height }), c.valid);
    }
}

//==============================================================================
struct ShareCase
{
    const char* name;
    juce::Rectangle<int> userArea;
    Pair expected;
};

TEST (PluginWindowSize, MaximumLocalFromUserArea)
{
    // An area without width or height gives the default 1064 x 588, but a real area smaller than
    // the margins gives 1 x 1, so the result never reaches zero. In the 100 px wide row 80 % would
    // be 80, yet the result is 50 wide: there the margin is the tighter bound.
    const ShareCase cases[] = {
        { "empty area", {}, { 1064, 588 } },
        { "zero height", { 0, 0, 1920, 0 }, { 1064, 588 } },
        { "1440 x 900: 80 % bounds width, the second fit the height", { 0, 0, 1440, 900 }, { 1150, 636 } },
        { "1920 x 1080", { 0, 0, 1920, 1080 }, { 1534, 848 } },
        { "second display to the right", { 1920, 0, 1920, 1080 }, { 1534, 848 } },
        { "3840 x 2160 reaches the maximum", { 0, 0, 3840, 2160 }, { 3040, 1680 } },
        { "1280 x 800", { 0, 0, 1280, 800 }, { 1022, 565 } },
        { "1366 x 768: the 96 px margin bounds the height", { 0, 0, 1366, 768 }, { 1091, 603 } },
        { "tiny area: margins", { 0, 0, 100, 150 }, { 50, 28 } },
        { "smaller than the margins", { 0, 0, 40, 40 }, { 1, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (pairOf (PW::maximumLocal (c.userArea, {})), c.expected);
    }
}

TEST (PluginWindowSize, HostContentScaleShrinksTheLocalMaximum)
{
    struct Case
    {
        juce::Rectangle<int> userArea;
        float scale;
        Pair expected;
    };
    // At scale 1.5 the screen maximum 1534 x 848 becomes 1022.7 x 565.3, which ends as 1022 x 565.
    // The area at x = 1920 must give the same size as the one at the origin, since only its extent
    // counts and not its position.
    const Case cases[] = {
        { { 0, 0, 3840, 2160 }, 2.0f, { 1520, 840 } }, // exactly half of 3040 x 1680
        { { 0, 0, 1920, 1080 }, 2.0f, { 767, 424 } },  // half of 1534 x 848, fitted again
        { { 1920, 0, 1920, 1080 }, 2.0f, { 767, 424 } },
        { { 0, 0, 1920, 1080 }, 1.5f, { 1022, 565 } },
        { { 0, 0, 1920, 1080 }, 1.0f, { 1534, 848 } },
        { {}, 2.0f, { 532, 294 } }, // the fallback for no display is a screen size too
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.userArea.toString() << " at " << c.scale);

        // What a host's content scale does to the editor: a scale transform on it.
        juce::Component editor;
        editor.setTransform (juce::AffineTransform::scale (c.scale));
        EXPECT_EQ (pairOf (PW::maximumLocal (editor, c.userArea)), c.expected);

        // The second overload takes the transform from screen to local coordinates, the inverse of
        // the editor's own scale, hence 1 / scale. Both ways must give the same size.
        EXPECT_EQ (pairOf (PW::maximumLocal (c.userArea, juce::AffineTransform::scale (1.0f / c.scale))), c.expected);
    }
}

TEST (PluginWindowSize, ComponentConversionAppliesParentTransforms)
{
    // A child fills a parent scaled by 2: its local maximum halves like the parent's, and the
    // child's own position does not move the size.
    juce::Component parent, child;
    parent.setTransform (juce::AffineTransform::scale (2.0f));
    parent.setBounds (0, 0, 800, 400);
    parent.addAndMakeVisible (child);
    child.setBounds (10, 20, 400, 200);

    const juce::Rectangle<int> area{ 0, 0, 3840, 2160 };
    // The child has no transform of its own, so the halving from 3040 x 1680 can only come from
    // walking up to the parent.
    EXPECT_EQ (pairOf (PW::maximumLocal (child, area)), Pair (1520, 840));
    EXPECT_EQ (pairOf (PW::maximumLocal (parent, area)), Pair (1520, 840));

    juce::Component plain;
    EXPECT_EQ (pairOf (PW::maximumLocal (plain, area)), Pair (3040, 1680));
}

//==============================================================================
TEST (PluginWindowSize, LimitsLowerTheMinimumOnSmallDisplays)
{
    struct Case
    {
        Pair maximum, minimum;
    };
    // The usual minimum is 570 x 315, and it is lowered so that it never exceeds the maximum. The
    // sides are lowered one by one: a maximum of 570 x 300 keeps the width of 570 and drops only
    // the height, even though the result is off the ratio.
    const Case cases[] = {
        { { 1534, 848 }, { 570, 315 } },
        { { 3040, 1680 }, { 570, 315 } },
        { { 500, 276 }, { 500, 276 } },
        { { 570, 300 }, { 570, 300 } },
        { { 1, 1 }, { 1, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.maximum.first << " x " << c.maximum.second);
        const auto limits = PW::limitsFor ({ c.maximum.first, c.maximum.second });
        EXPECT_EQ (pairOf (limits.minimum), c.minimum);
        EXPECT_EQ (pairOf (limits.maximum), c.maximum);
    }
}

// One row feeds two functions: fitted is the result of the fit alone, opening the size a window
// starts with, which may also be raised to the minimum.
struct FitCase
{
    const char* name;
    Pair current, maximum, fitted, opening;
};

TEST (PluginWindowSize, FittingShrinksButNeverEnlarges)
{
    // The tighter side sets the factor and the other side is cut to a whole pixel. For 1520 x 840
    // in 1152 x 636 the height decides: 1520 * 636 / 840 = 1150.9 gives 1150. With a maximum of
    // 1150 x 636 the width decides instead: 840 * 1150 / 1520 = 635.5 gives 635. An invalid
    // current size is replaced by the default first and then fitted, so 0 x 0 on a 500 x 276
    // maximum ends as 499 x 276.
    const FitCase cases[] = {
        { "height bounds: 636 / 840", { 1520, 840 }, { 1152, 636 }, { 1150, 636 }, { 1150, 636 } },
        { "width bounds in the real 1440 x 900 maximum", { 1520, 840 }, { 1150, 636 }, { 1150, 635 }, { 1150, 635 } },
        { "the largest size on 1440 x 900", { 3040, 1680 }, { 1150, 636 }, { 1150, 635 }, { 1150, 635 } },
        { "the largest size on 1920 x 1080", { 3040, 1680 }, { 1534, 848 }, { 1534, 847 }, { 1534, 847 } },
        { "room to spare: unchanged", { 1064, 588 }, { 1150, 636 }, { 1064, 588 }, { 1064, 588 } },
        { "the minimum on the largest display", { 570, 315 }, { 3040, 1680 }, { 570, 315 }, { 570, 315 } },
        { "the default under a content scale of 2", { 1064, 588 }, { 767, 424 }, { 767, 423 }, { 767, 423 } },
        { "invalid ratio counts as the default", { 1520, 900 }, { 1534, 848 }, { 1064, 588 }, { 1064, 588 } },
        { "invalid range counts as the default", { 3200, 1768 }, { 3040, 1680 }, { 1064, 588 }, { 1064, 588 } },
        { "zero counts as the default", { 0, 0 }, { 500, 276 }, { 499, 276 }, { 499, 276 } },
        { "tiny valid size: fitting keeps it, opening raises it", { 38, 21 }, { 1534, 848 }, { 38, 21 }, { 570, 315 } },
        { "tiny valid size on a tiny display", { 38, 21 }, { 500, 276 }, { 38, 21 }, { 500, 276 } },
        { "one side short of the minimum stays", { 569, 315 }, { 1534, 848 }, { 569, 315 }, { 569, 315 } },
        { "empty maximum counts as 1 x 1", { 1064, 588 }, { 0, 0 }, { 1, 1 }, { 1, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const PW::Size current{ c.current.first, c.current.second };
        const PW::Size maximum{ c.maximum.first, c.maximum.second };
        const auto fitted = PW::fitted (current, maximum);
        EXPECT_EQ (pairOf (fitted), c.fitted);
        // Opening differs from fitting only for sizes short on both sides. 38 x 21 is raised to
        // 570 x 315, or to the maximum where that is smaller, while 569 x 315 stays as it is.
        EXPECT_EQ (pairOf (PW::openingSize (current, maximum)), c.opening);

        // Fitting a fitted size again changes nothing: the periodic fit cannot creep.
        EXPECT_EQ (PW::fitted (fitted, maximum), fitted);
    }
}

// A host may offer a size of any shape. Unlike the plain fit, which swaps an off-ratio size for
// the default, this one keeps as much of the offered area as the ratio allows.
TEST (PluginWindowSize, AHostSizeOffTheRatioKeepsTheLargestRatioSizeInsideIt)
{
    struct HostCase
    {
        const char* name;
        Pair offered, maximum, expected;
    };
    // For 1400 x 600 the height leads: 600 * 38 / 21 = 1085.7 gives 1085. For 1100 x 1100 the
    // width leads: 1100 * 21 / 38 = 607.9 gives 607. The minimum wins over the offer, so 1000 x
    // 300, which has room for only 542 x 300, still yields 570 x 315 and is then larger than what
    // was offered.
    const HostCase cases[] = {
        { "valid: fitted as ever", { 1520, 840 }, { 1152, 636 }, { 1150, 636 } },
        { "wider than the ratio: the height decides", { 1400, 600 }, { 1534, 848 }, { 1085, 600 } },
        { "much wider", { 2000, 700 }, { 1534, 848 }, { 1266, 700 } },
        { "taller than the ratio: the width decides", { 1100, 1100 }, { 1534, 848 }, { 1100, 607 } },
        { "larger than the display: then shrunk to it", { 4000, 1000 }, { 1534, 848 }, { 1534, 847 } },
        { "beyond the largest size", { 3100, 1700 }, { 3040, 1680 }, { 3040, 1680 } },
        { "inside is below the minimum: the minimum", { 1000, 300 }, { 1534, 848 }, { 570, 315 } },
        { "a sliver: the minimum", { 3000, 20 }, { 1534, 848 }, { 570, 315 } },
        { "on a small display the minimum is its maximum", { 900, 200 }, { 500, 276 }, { 500, 276 } },
        { "no area at all: the default", { 0, 588 }, { 1534, 848 }, { 1064, 588 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const PW::Size maximum{ c.maximum.first, c.maximum.second };
        const auto size = PW::fittedToHost ({ c.offered.first, c.offered.second }, maximum);
        EXPECT_EQ (pairOf (size), c.expected);
        EXPECT_TRUE (PW::isValid (size));
        // The next periodic fit leaves it alone.
        EXPECT_EQ (PW::fittedToHost (size, maximum), size);
    }
}

//==============================================================================
struct ChoiceCase
{
    const char* name;
    std::vector<PW::Display> displays;
    juce::Point<int> point;
    // The index into the displays, or -1 when the list is empty.
    int expected;
};

TEST (PluginWindowDisplay, ChoosesContainingElseNearestLaterOnTie)
{
    const auto left = display (0, 0, 1920, 1080);
    const auto right = display (1920, 0, 1280, 1024);
    // Two rules with opposite preferences meet here. Among displays that contain the point the
    // first wins, but when none contains it and the distances to the centres tie, the later wins.
    // Right and bottom edges are exclusive, so x = 1920 belongs to the second display and x = 1919
    // to the first.
    const ChoiceCase cases[] = {
        { "no displays", {}, { 0, 0 }, -1 },
        { "inside the first", { left, right }, { 100, 100 }, 0 },
        { "inside the second", { left, right }, { 2000, 500 }, 1 },
        { "left edge belongs to the second", { left, right }, { 1920, 0 }, 1 },
        { "last column of the first", { left, right }, { 1919, 1079 }, 0 },
        { "below the first: its bottom edge is outside", { left, right }, { 100, 1080 }, 0 },
        { "far right: nearest centre", { left, right }, { 5000, 500 }, 1 },
        { "far left: nearest centre", { left, right }, { -3000, 500 }, 0 },
        { "mirrored displays: the first that contains wins", { left, left }, { 10, 10 }, 0 },
        { "equal distance: the later wins", { display (0, 0, 100, 100), display (200, 0, 100, 100) }, { 150, 500 }, 1 },
        // Centres (50, 50) and (250, 50): 216.02 and 216.94 truncate to the same 216.
        { "truncated distances tie: the later wins", { display (0, 0, 100, 100), display (200, 0, 100, 100) }, { 149, 242 }, 1 },
        // Centres (1, 1) and (11, 1) with integer halves: a tie. Exact halves would make the
        // first nearer (4.74 against 5.70).
        { "odd sizes: centres use integer halves", { display (0, 0, 3, 3), display (10, 0, 3, 3) }, { 6, 0 }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (PW::chooseDisplay (c.displays, c.point), c.expected);
    }
}

TEST (PluginWindowDisplay, NearestByTruncatedDistance)
{
    // Centres (50, 50) and (250, 50). From (149, 300) the distances are 268.89 and 269.63,
    // truncated 268 and 269, so the first is nearer. From (150, 300) they are equal.
    const std::vector<PW::Display> displays{ display (0, 0, 100, 100), display (200, 0, 100, 100) };
    EXPECT_EQ (PW::chooseDisplay (displays, { 149, 300 }), 0);
    EXPECT_EQ (PW::chooseDisplay (displays, { 150, 300 }), 1);
    // (151, 300): 269.63 and 268.82 -> the second.
    EXPECT_EQ (PW::chooseDisplay (displays, { 151, 300 }), 1);
}

TEST (PluginWindowDisplay, UserAreaOfTheChosenDisplayGivesTheMaximum)
{
    // The second display has a panel on its left; the user area, not the whole area, counts.
    const std::vector<PW::Display> displays{
        display (0, 0, 1440, 900),
        { { 1440, 0, 3840, 2160 }, { 1500, 0, 3780, 2160 } },
    };
    struct Case
    {
        const char* name;
        std::vector<PW::Display> displays;
        juce::Point<int> point;
        float scale;
        Pair expected;
    };
    // The panel leaves 3780 px of width: 80 % is 3024, which gives the height 1671 and then the
    // width 3023. The whole 3840 px would have reached 3040 x 1680, so using the wrong area shows
    // up in the result.
    const Case cases[] = {
        { "no displays: the default", {}, { 0, 0 }, 1.0f, { 1064, 588 } },
        { "first display", displays, { 10, 10 }, 1.0f, { 1150, 636 } },
        { "second display's user area", displays, { 2000, 10 }, 1.0f, { 3023, 1671 } },
        { "second display at content scale 2", displays, { 2000, 10 }, 2.0f, { 1510, 835 } },
        { "outside both, nearer the second", displays, { 9000, 9000 }, 1.0f, { 3023, 1671 } },
        { "first display at content scale 2", displays, { 10, 10 }, 2.0f, { 575, 318 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // An empty display list has to pass through here as an empty area, which the next step
        // turns into the default size.
        const auto area = PW::userAreaAt (c.displays, c.point);
        EXPECT_EQ (pairOf (PW::maximumLocal (area, juce::AffineTransform::scale (1.0f / c.scale))), c.expected);
    }
}

TEST (PluginWindowDisplay, ConvertsTheFrameworkDisplayList)
{
    juce::Displays::Display a, b;
    a.totalArea = { 0, 0, 1920, 1080 };
    a.userArea = { 0, 30, 1920, 1050 };
    b.totalArea = { 1920, 0, 1280, 1024 };
    b.userArea = b.totalArea;

    // Displays cannot be built without a desktop, so its list is filled in place.
    auto& desktopDisplays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    // The desktop is shared by the whole test process, so its real list is kept to be put back.
    const auto saved = desktopDisplays.displays;
    desktopDisplays.displays = { a, b };
    const auto list = PW::displaysOf (desktopDisplays);
    // Restored before the first check, because a failed ASSERT returns at once and would leave the
    // made-up displays in place for later tests.
    desktopDisplays.displays = saved;

    // Stops the test on a wrong count, before the lines below index into the list.
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].totalArea, a.totalArea);
    EXPECT_EQ (list[0].userArea, a.userArea);
    EXPECT_EQ (list[1].totalArea, b.totalArea);
    EXPECT_EQ (list[1].userArea, b.userArea);
}
} // namespace
} // namespace TOV_UNITY_ID
