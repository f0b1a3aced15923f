/*
 * Checks the start-up view on its own, with its timer stopped and its fields written directly, so
 * that each picture depends on known values. The easing functions are tried as plain calculations.
 * The painting tests render the view into an image and compare pixels with a layout and colours
 * worked out again here, so a change to the view's proportions has to be made in both places. The
 * repaint tests then compare a partly repainted screen with one painted whole, and check that a
 * new boot picture or size shows up in a view that has already been painted.
 */
#include "ui/editor/StartupView.h"
#include "ui/foundation/ArtTestSupport.h"
#include "ui/foundation/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace TOV_UNITY_ID
{

namespace
{
using widgettest::pixelNear;

// The result is in seconds. A clock that stands still or steps back still gives 0.001, so the bar
// keeps moving, and a pause of 400 ms counts as 50 ms, so the bar does not jump.
TEST (StartupViewEasing, TickLengthIsClampedToOneToFiftyMilliseconds)
{
    const std::pair<double, double> cases[] = {
        { -20.0, 0.001 },
        { 0.0, 0.001 },
        { 0.5, 0.001 },
        { 1.0, 0.001 },
        { 16.0, 0.016 },
        { 50.0, 0.05 },
        { 400.0, 0.05 },
    };

    for (const auto& [elapsedMs, seconds] : cases)
    {
        SCOPED_TRACE (elapsedMs);
        EXPECT_DOUBLE_EQ (StartupView::tickSeconds (elapsedMs), seconds);
    }
}

TEST (StartupViewEasing, ApproachesTheTargetAtTwelvePerSecondCappedAtSevenTenthsOfTheBar)
{
    struct Case
    {
        float shown, target;
        double dt;
        float expected;
    };

    const Case cases[] = {
        // Far from the target the cap of 0.7 per second rules.
        { 0.0f, 1.0f, 0.05, 0.035f },
        { 0.0f, 0.4f, 0.016, 0.0112f },
        // Close to it the exponential approach is the slower one.
        { 0.99f, 1.0f, 0.05, 0.99f + (float) (1.0 - std::exp (-0.6)) * 0.01f },
        { 0.8f, 0.82f, 0.016, 0.8f + (float) (1.0 - std::exp (-0.192)) * 0.02f },
        // At the target it stays.
        { 0.82f, 0.82f, 0.05, 0.82f },
        { 1.0f, 1.0f, 0.001, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.shown << " -> " << c.target << " in " << c.dt << " s");
        const auto eased = StartupView::easedProgress (c.shown, c.target, c.dt);
        EXPECT_NEAR (eased, c.expected, 1.0e-6f);
        // Being short of the target is fine, passing it is not.
        EXPECT_LE (eased, c.target);
    }
}

//==============================================================================
/** The view at the default editor size, its timer stopped so nothing moves while it is read. */
class StartupViewPaint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A running timer could change the shown progress between the test setting it and the
        // picture being taken.
        view.stopTimer();
        view.setSize (1064, 588);
        view.stage = "the artwork";
    }

    // The layout at 1064 x 588 without a logo: a box 0.42 of the width wide, 0.2 of that high.
    static constexpr float boxWidth = 0.42f * 1064.0f;
    // In numbers: the box is 446.88 x 89.376 with its corner at about (308.56, 244.84), 532 and
    // 294 being the middle of the view. It sits slightly high, with 0.55 of its height above the
    // middle. The bar follows 18 below the box, at about y 352.2.
    static constexpr float boxHeight = 0.2f * boxWidth;
    static constexpr float boxX = 532.0f - boxWidth * 0.5f;
    static constexpr float boxY = 294.0f - 0.55f * boxHeight;
    static constexpr float barY = boxY + boxHeight + 18.0f;

    static juce::Rectangle<int> logoBox() { return juce::Rectangle<float> (boxX, boxY, boxWidth, boxHeight).toNearestIntEdges(); }

    StartupView view;
};

TEST_F (StartupViewPaint, DarkScreenWithTheProductNameAndTheBarWhenThereIsNoSplash)
{
    view.shownProgress = 0.5f;
    const auto image = widgettest::render (view);
    widgettest::saveSnapshot (image, "startup_view");

    // Points clear of both the name and the bar, so the bare background must match exactly.
    for (const auto& point : { juce::Point<int> (0, 0), { 1063, 587 }, { 100, 300 }, { 532, 500 } })
        EXPECT_TRUE (pixelNear (image, point.x, point.y, juce::Colour (0xff090909), 0));

    // "Tovmark" in its own colour, centred in the logo box and nowhere else.
    const juce::Colour nameColour (0xffdac7a5);
    int inBox = 0, outside = 0;
    // The mean x of the matching pixels shows whether the name is centred.
    double sumX = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (widgettest::near (image.getPixelAt (x, y), nameColour, 12))
            {
                if (logoBox().contains (x, y))
                {
                    ++inBox;
                    sumX += x;
                }
                else if (std::abs ((float) y - barY) > 20.0f) // the bar's head glows in warm tones too
                {
                    ++outside;
                }
            }
    EXPECT_GT (inBox, 30);
    EXPECT_EQ (outside, 0);
    // jmax keeps the division valid when no pixel matched; the mean is then 0 and the check fails
    // as it should.
    EXPECT_NEAR (sumX / juce::jmax (inBox, 1), 532.0, 12.0);

    // The track beyond the drawn progress, the filled part under the glow before it.
    const auto row = (int) barY;
    // At half progress the filled part ends at x 532 and the track runs on to about 755, so 720 is
    // bare track, well clear of the glow at the head.
    EXPECT_TRUE (pixelNear (image, 720, row, juce::Colour (0xff3a3a3e), 1));
    const auto filled = 0.5f * boxWidth;
    // The gradient spans the filled part, not the whole track, so the colour at a given x depends
    // on the progress.
    juce::ColourGradient fill (juce::Colour (0xffffad52), boxX, barY, juce::Colour (0xffffd08a), boxX + filled, barY, false);
    fill.addColour (0.55, juce::Colour (0xffe8a070));
    for (const auto px : { 330, 400, 480 })
    {
        // The half pixel samples at the pixel's centre. For x 400 the position is (400.5 - 308.56)
        // / 223.44, about 0.41 of the way along the fill.
        const auto underGlow = widgettest::over (juce::Colour (0x38ff5a28), fill.getColourAtPosition (((double) px + 0.5 - boxX) / filled));
        EXPECT_TRUE (pixelNear (image, px, row, underGlow, 4)) << "x " << px;
    }
}

TEST_F (StartupViewPaint, StageLineShowsUntilTheDrawnBarNearlyEnds)
{
    // Below the bar, left of where the bar's head glows.
    const auto lineArea = juce::Rectangle<int> ((int) boxX + 2, (int) barY + 11, 380, 20);
    // One pixel brighter than 40 is enough, so the check does not depend on the wording or the
    // font. The area is x 310 to 690 and y 363 to 383, starting 11 below the bar.
    const auto lineDrawn = [&] (const juce::Image& image)
    {
        for (int y = lineArea.getY(); y < lineArea.getBottom(); ++y)
            for (int x = lineArea.getX(); x < lineArea.getRight(); ++x)
                if (widgettest::brightness (image.getPixelAt (x, y)) > 40.0f)
                    return true;
        return false;
    };

    // The line goes at 0.995, the same drawn progress at which the editor takes the view away.
    const std::pair<float, bool> cases[] = { { 0.0f, true }, { 0.5f, true }, { 0.994f, true }, { 0.995f, false }, { 1.0f, false } };
    for (const auto& [shown, drawn] : cases)
    {
        SCOPED_TRACE (shown);
        view.shownProgress = shown;
        EXPECT_EQ (lineDrawn (widgettest::render (view)), drawn);
    }

    // The same progress drew the line a moment ago; with an empty stage the area must be dark,
    // which shows that the bright pixels were the text and not the bar.
    view.shownProgress = 0.5f;
    view.stage = {};
    EXPECT_FALSE (lineDrawn (widgettest::render (view)));
}

TEST_F (StartupViewPaint, BootPictureIsDimmedBehindAndTheLogoFillsItsBox)
{
    juce::Image boot (juce::Image::RGB, 200, 100, false);
    boot.clear (boot.getBounds(), juce::Colour (0xff4080c0));
    juce::Image logo (juce::Image::ARGB, 300, 100, true);
    logo.clear (logo.getBounds(), juce::Colour (0xffd02020));
    view.bootImage = boot;
    view.logoImage = logo;

    const auto image = widgettest::render (view);
    widgettest::saveSnapshot (image, "startup_view_logo");

    // The picture is mixed in at 0.55 over the dark background: red goes from 9 towards 64 and
    // ends near 39.
    const auto dimmed = juce::Colour (0xff090909).interpolatedWith (juce::Colour (0xff4080c0), 0.55f);
    EXPECT_TRUE (pixelNear (image, 10, 10, dimmed, 2));

    // With a logo the box takes the logo's proportion: 446.88 x 148.96, its top at 294 - 0.55 of that.
    const auto logoHeight = boxWidth / 3.0f;
    // The logo is three times as wide as high, so the box is 148.96 high and its top lies at about
    // 212.07. The points below are 3 pixels inside and outside its edges, which leaves room for
    // rounding.
    const auto top = 294.0f - 0.55f * logoHeight;
    EXPECT_TRUE (pixelNear (image, 532, (int) (top + logoHeight * 0.5f), juce::Colour (0xffd02020), 2));
    EXPECT_TRUE (pixelNear (image, (int) boxX + 3, (int) top + 3, juce::Colour (0xffd02020), 2));
    EXPECT_TRUE (pixelNear (image, (int) boxX - 3, (int) top + 3, dimmed, 2));
    EXPECT_TRUE (pixelNear (image, 532, (int) (top + logoHeight) + 3, dimmed, 2));
}
/** Seeded noise: a picture of which every sample shows. */
juce::Image noisePicture (juce::Image::PixelFormat format, int w, int h)
{
    juce::Image image (format, w, h, true);
    // The fixed seed gives the same picture in each run. ARGB pixels get an alpha of at least
    // 0x80, so none of them is invisible, and RGB pixels are opaque.
    juce::Random random (5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | (format == juce::Image::ARGB ? 0x80000000u : 0xff000000u)));
    return image;
}

TEST (StartupViewRepaint, ATickRepaintsOnlyTheBarYetTheScreenIsAsIfPaintedWhole)
{
    struct Step
    {
        float shown, phase;
        const char* stage;
    };
    struct Case
    {
        int width, height;
        bool logo;
        Step from, to;
    };
    // Each case changes the progress and the pulse, and some the stage as well, so that old text
    // has to be wiped as well as new text drawn.
    const Case cases[] = {
        { 1064, 588, true, { 0.2f, 0.0f, "the artwork" }, { 0.5f, 1.3f, "the artwork" } },
        { 1064, 588, false, { 0.3f, 0.4f, "the artwork" }, { 0.82f, 2.0f, "the controls" } },
        // The stage line goes once the drawn bar nearly ends.
        { 570, 315, true, { 0.9f, 0.4f, "the views" }, { 0.996f, 4.0f, "the views" } },
        // The largest window has the largest stage line, whose letters hang below its box.
        { 3040, 1680, true, { 0.05f, 0.0f, "the artwork" }, { 0.7f, 0.7f, "the views" } },
        { 3040, 1680, false, { 0.0f, 0.0f, "" }, { 1.0f, 5.5f, "the views" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height << (c.logo ? " with" : " without") << " a logo, " << c.to.shown);
        StartupView view;
        view.stopTimer();
        view.setSize (c.width, c.height);
        view.bootImage = noisePicture (juce::Image::RGB, 190, 105);
        if (c.logo)
            view.logoImage = noisePicture (juce::Image::ARGB, 300, 90);

        // Writes the fields without asking for a repaint; the test does the painting itself.
        const auto set = [&view] (const Step& step)
        {
            view.shownProgress = step.shown;
            view.pulsePhase = step.phase;
            view.stage = step.stage;
        };

        set (c.from);
        auto screen = widgettest::render (view);
        // What a tick then asks for: the moving area painted again over what the screen showed.
        set (c.to);
        {
            juce::Graphics g (screen);
            // The clip leaves the earlier step's pixels everywhere else. The area is asked for
            // after the change, so it must also cover what the earlier step drew; if it were too
            // small, remains of the old bar or stage line would stay and differ from the whole
            // painting.
            g.reduceClipRegion (view.movingArea());
            view.paintEntireComponent (g, true);
        }

        EXPECT_TRUE (ArtTest::samePixels (screen, widgettest::render (view)));
    }
}

TEST (StartupViewRepaint, BootPictureArrivingRedrawsTheBackdrop)
{
    StartupView view;
    view.stopTimer();
    view.setSize (1064, 588);
    // Painting once before the picture arrives matters: a backdrop kept from this first painting
    // would show up in the next check.
    const auto before = widgettest::render (view);
    EXPECT_TRUE (pixelNear (before, 10, 10, juce::Colour (0xff090909), 0));

    juce::Image boot (juce::Image::RGB, 200, 100, false);
    boot.clear (boot.getBounds(), juce::Colour (0xff4080c0));
    view.bootImage = boot;
    const auto dimmed = juce::Colour (0xff090909).interpolatedWith (juce::Colour (0xff4080c0), 0.55f);
    EXPECT_TRUE (pixelNear (widgettest::render (view), 10, 10, dimmed, 2));

    // Another picture in its place, and another size, are drawn anew too.
    boot = juce::Image (juce::Image::RGB, 200, 100, false);
    // Copies of a juce::Image share their pixels, hence the new image above. Filling the old one
    // would also change the picture the view already holds, and no replacement would be tested.
    boot.clear (boot.getBounds(), juce::Colour (0xffc08040));
    view.bootImage = boot;
    view.setSize (570, 315);
    const auto after = widgettest::render (view);
    EXPECT_TRUE (pixelNear (after, 10, 10, juce::Colour (0xff090909).interpolatedWith (juce::Colour (0xffc08040), 0.55f), 2));
    // The last pixel of a 570 x 315 view, so the backdrop must reach the far corner at the new
    // size.
    EXPECT_TRUE (pixelNear (after, 569, 314, juce::Colour (0xff090909).interpolatedWith (juce::Colour (0xffc08040), 0.55f), 2));
}
} // namespace
} // namespace TOV_UNITY_ID
