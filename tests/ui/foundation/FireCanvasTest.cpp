/*
 * Runs the fire simulation by hand and checks the stages of a tick: the input is smoothed into a
 * level, the level sets the heat of the bottom row, heat climbs row by row while it cools, and
 * each cell's heat picks a palette colour for one pixel of the flame image. A tick changes nothing
 * while the canvas is not showing, so the simulation tests put it in a window first and then call
 * timerCallback directly. The remaining tests look at the painted result, the timer's start and
 * stop, and mouse handling.
 */
#include "WidgetTestSupport.h"

#include <set>

#include "ui/foundation/FireCanvas.h"

namespace TOV_UNITY_ID
{

using namespace widgettest;

namespace
{
constexpr int W = FireCanvas::gridWidth, H = FireCanvas::gridHeight;
const juce::Colour background (0xff0b0a0c);

// The window is declared before the canvas, so the canvas is destroyed first, while its parent
// still exists.
struct ShownCanvas
{
    DesktopWindow window{ 300, 240 };
    FireCanvas canvas;

    explicit ShownCanvas (int w = 256, int h = 200)
    {
        canvas.setBounds (0, 0, w, h);
        window.addAndMakeVisible (canvas);
    }

    // Ticks by hand; the real timer only fires while messages are pumped.
    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            canvas.timerCallback();
    }

    // Holds the input steady by storing it again before each tick. With tick() the decay of one
    // tick carries over to the next.
    void drive (float input, int times)
    {
        for (int i = 0; i < times; ++i)
        {
            canvas.input = input;
            canvas.timerCallback();
        }
    }

    std::vector<float> grid() const
    {
        std::vector<float> cells;
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x)
                cells.push_back (canvas.heatAt (r, x));
        return cells;
    }
};

// Columns wrap, so x = -1 reads column W - 1 and x = W reads column 0. Rows do not wrap and must
// be in range.
float at (const std::vector<float>& g, int r, int x) { return g[(size_t) (r * W + (x + W) % W)]; }
} // namespace

TEST (FireCanvas, PaletteBands)
{
    FireCanvas canvas;
    struct Entry
    {
        int index;
        juce::uint32 colour;
    };
    // The entries stand at both ends of each band: 1 to 89, 90 to 152, 153 to 209 and 210 to 255.
    // Within the first band the colour stays and the alpha grows, from 2 through 109 to 216.
    for (const auto e : { Entry{ 0, 0x00000000 }, Entry{ 1, 0x022a0600 }, Entry{ 45, 0x6d2a0600 }, Entry{ 89, 0xd82a0600 }, Entry{ 90, 0xe6b32a00 }, Entry{ 152, 0xe6b32a00 }, Entry{ 153, 0xf2ff7a12 }, Entry{ 209, 0xf2ff7a12 }, Entry{ 210, 0xffffd884 }, Entry{ 255, 0xffffd884 } })
    {
        SCOPED_TRACE (e.index);
        EXPECT_EQ (canvas.paletteEntry (e.index), e.colour);
    }

    // The faint band's alpha rises steadily with the index.
    for (int i = 2; i <= 89; ++i)
        EXPECT_GE (canvas.paletteEntry (i) >> 24, canvas.paletteEntry (i - 1) >> 24) << i;
}

// A tick moves the level a quarter of the way to the input and lowers the input by a tenth
// afterwards. From 0 with input 1 the level becomes 0.25, then 0.25 + 0.65 x 0.25 = 0.4125;
// decaying first would give 0.225 on the first tick.
TEST (FireCanvas, DriveSmoothsTowardsTheInputWhichDecays)
{
    ShownCanvas s;
    s.canvas.input = 1.0f;
    s.tick();
    EXPECT_FLOAT_EQ (s.canvas.getLevel(), 0.25f);
    EXPECT_FLOAT_EQ (s.canvas.input, 0.9f);
    s.tick();
    EXPECT_FLOAT_EQ (s.canvas.getLevel(), 0.25f + (0.9f - 0.25f) * 0.25f);
    EXPECT_FLOAT_EQ (s.canvas.input, 0.81f);

    // Without new stores the drive dies away.
    s.tick (200);
    EXPECT_LT (s.canvas.getLevel(), 1.0e-6f);
}

TEST (FireCanvas, BottomRowIsSeededFromTheBaseHeat)
{
    for (const auto input : { 0.0f, 0.6f, 1.0f })
    {
        SCOPED_TRACE (input);
        ShownCanvas s;
        s.drive (input, 30);
        // Even with no input the base is 0.16, so the bottom row then lies between 0.088 and 0.16.
        // The level read here is the one the last tick used for seeding.
        const auto base = s.canvas.getLevel() * 0.84f + 0.16f;
        int full = 0;

        for (int x = 0; x < W; ++x)
        {
            const auto v = s.canvas.heatAt (H - 1, x);
            EXPECT_GE (v, 0.55f * base - 1.0e-6f);
            EXPECT_LE (v, base + 1.0e-6f);
            full += (v == base) ? 1 : 0;
        }

        // About 18 % of the cells take the whole base heat.
        EXPECT_GT (full, 5);
        EXPECT_LT (full, 60);
    }
}

// A tick seeds the bottom row and warms the row above it in the same step, so after t ticks row H
// - 1 - t is the highest that can hold heat. Cooling can put the front out again, so warmth there
// is asked for during the first three ticks.
TEST (FireCanvas, HeatRisesOneRowPerTick)
{
    ShownCanvas s;

    for (int t = 1; t <= 10; ++t)
    {
        s.drive (1.0f, 1);
        const auto g = s.grid();
        for (int r = 0; r < H - 1 - t; ++r)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ (at (g, r, x), 0.0f) << "tick " << t << " row " << r;
        if (t <= 3)
        {
            float warmest = 0.0f;
            for (int x = 0; x < W; ++x)
                warmest = std::max (warmest, at (g, H - 1 - t, x));
            EXPECT_GT (warmest, 0.0f) << "tick " << t;
        }
    }
}

TEST (FireCanvas, EachCellBlursTheRowBelowWithWrappedColumnsAndCools)
{
    ShownCanvas s;
    s.drive (0.8f, 40);

    for (int t = 0; t < 5; ++t)
    {
        const auto before = s.grid();
        s.drive (0.8f, 1);
        const auto after = s.grid();
        // The largest loss allowed, taken from the level after the tick: 0.066 at a level of 0.8.
        // A cell whose blurred value is 0.6 must then end between 0.534 and 0.6.
        const auto cooling = 0.055f + 0.055f * (1.0f - s.canvas.getLevel());

        for (int r = 0; r < H - 1; ++r)
        {
            // Row 70 reads the bottom row seeded in this same tick; the others the old grid.
            const auto& source = r == H - 2 ? after : before;

            for (int x = 0; x < W; ++x)
            {
                const auto blurred = (at (source, r + 1, x - 1) + 2.0f * at (source, r + 1, x) + at (source, r + 1, x + 1)) * 0.25f;
                const auto v = at (after, r, x);
                ASSERT_LE (v, blurred + 1.0e-6f) << r << ", " << x;
                ASSERT_GE (v, std::max (0.0f, blurred - cooling) - 1.0e-6f) << r << ", " << x;
            }
        }
    }
}

TEST (FireCanvas, HeatStaysWithinZeroAndOne)
{
    ShownCanvas s;
    for (int t = 0; t < 300; ++t)
    {
        // Cycles of 30 ticks at full drive and 20 without, so both growing and dying fires are
        // covered.
        s.drive (t % 50 < 30 ? 1.0f : 0.0f, 1);
        for (const auto v : s.grid())
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << v << " at tick " << t;
    }
}

TEST (FireCanvas, ImageShowsThePaletteColourOfEachCell)
{
    ShownCanvas s;
    s.drive (1.0f, 60);
    const juce::Image::BitmapData pixels (s.canvas.getFlameImage(), juce::Image::BitmapData::readOnly);
    std::set<int> seen;

    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            // The index is cut, not rounded: heat 0.5 gives 127. Both colours are compared in
            // premultiplied form, which is how an ARGB image stores its pixels.
            const auto index = juce::jlimit (0, 255, (int) (s.canvas.heatAt (y, x) * 255.0f));
            seen.insert (index);
            const auto expected = juce::Colour (s.canvas.paletteEntry (index)).getPixelARGB();
            const auto actual = *reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
            ASSERT_EQ (actual.getNativeARGB(), expected.getNativeARGB()) << x << ", " << y << " index " << index;
        }

    EXPECT_TRUE (seen.count (0) == 1); // cold cells are transparent
    EXPECT_GT (*seen.rbegin(), 210);   // and the hottest ones in the brightest band
}

TEST (FireCanvas, FlamesStayInTheLowerPartAndFadeAtTheEdges)
{
    constexpr int w = 256, h = 200;
    ShownCanvas s (w, h);
    s.drive (1.0f, 80);
    const auto image = render (s.canvas);
    saveSnapshot (image, "FireCanvas_full_drive");

    // Upper 30 %: background only.
    for (int y = 0; y < (int) (0.3f * h) - 1; ++y)
        for (int x = 0; x < w; x += 3)
            ASSERT_TRUE (pixelNear (image, x, y, background, 1));

    // Flames show low in the middle and grow with the drive.
    const auto glow = [] (const juce::Image& picture)
    {
        // Adds up how far the channels lie from the background, in the middle third of the lower
        // 40 % of the picture.
        double sum = 0.0;
        for (int y = (int) (0.6f * h); y < h; ++y)
            for (int x = w / 3; x < 2 * w / 3; ++x)
            {
                const auto p = picture.getPixelAt (x, y);
                sum += std::abs ((int) p.getRed() - (int) background.getRed()) + std::abs ((int) p.getGreen() - (int) background.getGreen()) + std::abs ((int) p.getBlue() - (int) background.getBlue());
            }
        return sum;
    };
    ShownCanvas resting (w, h);
    resting.drive (0.0f, 80);
    const auto restingImage = render (resting.canvas);
    saveSnapshot (restingImage, "FireCanvas_at_rest");
    EXPECT_GT (glow (image), 1.5 * glow (restingImage));
    EXPECT_GT (glow (restingImage), 1000.0);

    // Fade to the background at the bottom and the outer edges.

    for (int x = 0; x < w; x += 3)
        EXPECT_TRUE (pixelNear (image, x, h - 1, background, 3)) << x;
    for (int y = 0; y < h; y += 3)
    {
        EXPECT_TRUE (pixelNear (image, 0, y, background, 1)) << y;
        EXPECT_TRUE (pixelNear (image, w - 1, y, background, 3)) << y;
    }
}

TEST (FireCanvas, AnimatesOnlyWhileShowing)
{
    DesktopWindow window;
    juce::Component panel;
    panel.setBounds (0, 0, 300, 200);
    FireCanvas canvas;
    canvas.setBounds (10, 10, 200, 120);
    panel.addAndMakeVisible (canvas);

    // Not showing: no timer, and a stray tick leaves the fire alone.
    EXPECT_FALSE (canvas.isAnimating());
    canvas.input = 1.0f;
    canvas.timerCallback();
    EXPECT_EQ (canvas.heatAt (H - 1, 0), 0.0f);
    EXPECT_EQ (canvas.getLevel(), 0.0f);

    window.addAndMakeVisible (panel);
    EXPECT_TRUE (canvas.isAnimating());
    EXPECT_EQ (canvas.getAnimationIntervalMs(), 33);
    // The first tick warms rows H - 1 and H - 2 alone, so heat in row H - 3 needs at least two
    // ticks from the real timer.
    EXPECT_TRUE (pumpUntil ([&]
                            {
        for (int x = 0; x < W; ++x)
            if (canvas.heatAt (H - 3, x) > 0.0f)
                return true;
        return false; }));

    // Hides the parent, not the canvas: the canvas has to notice changes to its ancestors.
    panel.setVisible (false);
    EXPECT_FALSE (canvas.isAnimating());
    std::vector<float> frozen;
    for (int x = 0; x < W; ++x)
        frozen.push_back (canvas.heatAt (H - 1, x));
    const auto frozenLevel = canvas.getLevel();
    // About twelve intervals of 33 ms, enough for a timer left running to reseed the bottom row.
    pump (400);
    EXPECT_EQ (canvas.getLevel(), frozenLevel);
    for (int x = 0; x < W; ++x)
        ASSERT_EQ (canvas.heatAt (H - 1, x), frozen[(size_t) x]);

    panel.setVisible (true);
    EXPECT_TRUE (canvas.isAnimating());
    // The panel is still flagged visible here; losing the window is enough to stop the timer.
    window.removeChildComponent (&panel);
    EXPECT_FALSE (canvas.isAnimating());
}

TEST (FireCanvas, TakesNoMouseClicks)
{
    FireCanvas canvas;
    // Both start true so that the call has to clear them.
    bool self = true, children = true;
    canvas.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}
} // namespace TOV_UNITY_ID
