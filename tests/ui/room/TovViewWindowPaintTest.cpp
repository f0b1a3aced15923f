// The room painted in a window, where its still layer and glows are written straight into the
// window's image: frame after frame, whole and partial, the same pixels as the renderer's own
// drawing of the same frames.

#include "RoomViewSupport.h"

#include "ui/art/ArtFolders.h"
#include "ui/foundation/WindowCanvas.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TOV_UNITY_ID
{

namespace
{
#if defined(TOV_TEST_ART_DIR)

/** A window holding the room away from its corner, with an opaque panel over part of the
    room, and two images of the window as a window keeps them: one painted through the
    window canvas, one through the plain renderer. */
struct RoomInWindow
{
    struct Panel : juce::Component
    {
        Panel() { setOpaque (true); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff3050a0)); }
    };

    static constexpr juce::Point<int> viewAt{ 23, 17 };
    // The window's image starts left of and above the window, as a peer's may.
    static constexpr juce::Point<int> imageOrigin{ 5, 3 };

    TovView view{ artDir() };
    juce::Component window;
    Panel panel;
    juce::Image direct, plain;

    RoomInWindow (int width, int height)
    {
        window.setBounds (40, 40, width + 60, height + 40);
        window.addToDesktop (0);
        window.setVisible (true);
        view.setBounds (viewAt.x, viewAt.y, width, height);
        window.addAndMakeVisible (view);
        view.stopTimer();
        panel.setBounds (width / 3, height / 4, 90, 50);
        view.addAndMakeVisible (panel);
        view.coverFit();
        view.lampFade = 1.0f;
        view.powerOn = true;
        view.paintedUnit = {};
        // The count-down clock: its face moves only with the tick, never between two paints.
        view.clockMode = 2;
        view.countdownMs = 90000;
        view.countdownLeftMs = 61000;
        view.clockLastTick = juce::Time::getMillisecondCounterHiRes();
        for (auto* image : { &direct, &plain })
            *image = juce::Image (juce::Image::ARGB, window.getWidth() + 8, window.getHeight() + 6, true, juce::SoftwareImageType());
    }

    ~RoomInWindow() { window.removeFromDesktop(); }

    /** Paints both images under areas in the view's pixels, each cleared there first. */
    void paint (const juce::RectangleList<int>& viewAreas)
    {
        auto clip = viewAreas;
        clip.offsetAll (viewAt + imageOrigin);
        for (auto* image : { &direct, &plain })
        {
            for (const auto& r : clip)
                image->clear (r);
            std::unique_ptr<juce::LowLevelGraphicsContext> context;
            if (image == &direct)
                context = std::make_unique<ZB::WindowCanvas> (*image, imageOrigin, clip);
            else
                context = std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (*image, imageOrigin, clip);
            juce::Graphics g (*context);
            window.paintEntireComponent (g, true);
        }
    }
};

/** Ticks the room from its warm-up on and paints each tick's areas both ways; every few
    repaints the areas are instead a few bands across the view and over its edges. */
void paintBothWays (int width, int height, int ticks, float glowClock)
{
    RoomInWindow room (width, height);
    auto& v = room.view;
    v.warm = 0.0f;
    v.moteClock = 3.0f;
    v.glowClock = glowClock;
    room.paint (juce::RectangleList<int> (v.getLocalBounds()));

    int repaints = 0;
    bool partial = false;
    for (int i = 0; i < ticks; ++i)
    {
        SCOPED_TRACE (i);
        if (i == 50)
        {
            v.inLevel = 0.4f;
            v.outLevel = 0.6f;
            v.pedalLevels.fill (0.8f);
        }
        v.timerCallback();
        if (v.tickRepainted.isEmpty())
            continue;

        partial = partial || !v.tickRepainted.containsRectangle (v.getLocalBounds());
        auto areas = v.tickRepainted;
        if (++repaints % 5 == 0)
        {
            areas.clear();
            areas.add ({ -10, 0, width / 2, 40 });
            areas.add ({ width / 3, height / 5, width, height / 3 });
            areas.add ({ 7, height - 31, width - 20, 50 });
            areas.add ({ width - 13, 0, 13, height });
            areas.clipTo (v.getLocalBounds());
        }
        room.paint (areas);
        ASSERT_EQ (RoomTest::firstDifference (room.direct, room.plain), juce::Point<int> (-1, -1)) << width << " x " << height;
    }
    // The run reached the settled room, which paints from its still layer where it changed.
    EXPECT_TRUE (partial);
}

TEST (TovViewWindowPaint, WrittenStraightIntoTheWindowShowsTheRenderersPixels)
{
    paintBothWays (1064, 588, 110, 7.0f);
}

// The wandering glow at either end of its path, half outside the view.
TEST (TovViewWindowPaint, WrittenStraightIntoTheWindowShowsTheRenderersPixelsWithTheGlowAtTheEdge)
{
    for (const auto glowClock : { 14.28f, 42.84f })
    {
        SCOPED_TRACE (glowClock);
        paintBothWays (1517, 873, 80, glowClock);
    }
}

#endif
} // namespace
} // namespace TOV_UNITY_ID
