/*
 * Checks a segmented level meter both by its numbers (lit segments, shown level, peak, hold count)
 * and by the pixels it paints. The helpers restate the geometry and colours, so expected positions
 * come from the test and not from the meter. Decay and peak tests store an input and call the
 * timer callback by hand, which makes the results depend on ticks instead of time. The timer tests
 * at the end put a meter in a desktop window and pump messages, so the real timer has to start,
 * stop and keep running.
 */
#include "WidgetTestSupport.h"

#include "ui/foundation/LevelMeter.h"

namespace TOV_UNITY_ID
{

using namespace widgettest;

namespace
{
const juce::Colour gold (0xffc9a227), orange (0xffff9a1f), red (0xffff3b1f);
const juce::Colour body (0xff0e0d10), marker (0xffefd07a);

// A meter 20 x 108: body 94 high, inner height 88, so each segment is exactly 4 px.
constexpr int meterW = 20, meterH = 108, innerH = 88;
// The inner height of 88 shared by 22 segments. The 14 px below the 94 px body belong to the
// caption.
constexpr float pitch = 4.0f;

// Segments count from the bottom: segment 0 has its cell top at 88 + 3 - 4 = 87 and is sampled at
// 89, segment 21 at 5. The sample lies two rows below the cell top because the peak marker covers
// the first two rows and would hide the colour.
int segmentCentreY (int i) { return (int) ((float) innerH + 3.0f - (float) (i + 1) * pitch + 1.0f + 1.0f); }

// From the bottom, 18 gold segments, then 3 orange and a single red one at the top.
juce::Colour segmentColour (int i) { return i <= 17 ? gold : (i <= 20 ? orange : red); }

// Counts matching samples wherever they are. Unlit segments are painted faintly enough to fall
// outside the tolerance of 2.
int countLitSegments (const juce::Image& image)
{
    int lit = 0;

    for (int i = 0; i < LevelMeter::numSegments; ++i)
        if (near (image.getPixelAt (meterW / 2, segmentCentreY (i)), segmentColour (i), 2))
            ++lit;

    return lit;
}

// Counts ticks from the real timer as well as calls made by hand, then passes each on so the meter
// behaves as usual.
struct CountingMeter : LevelMeter
{
    using LevelMeter::LevelMeter;
    int ticks = 0;
    void timerCallback() override
    {
        ++ticks;
        LevelMeter::timerCallback();
    }
};

// The window is declared before the meter, so the meter is destroyed first, while its parent still
// exists.
struct ShownMeter
{
    DesktopWindow window{ 200, 200 };
    CountingMeter meter{ "OUT" };

    ShownMeter()
    {
        meter.setBounds (10, 10, meterW, meterH);
        window.addAndMakeVisible (meter);
    }

    // Ticks by hand; the real timer only fires while messages are pumped.
    void tick (float level, int times = 1)
    {
        for (int i = 0; i < times; ++i)
        {
            // Stored again before each tick, so the outcome does not depend on whether a tick
            // leaves the input in place.
            meter.input.store (level);
            meter.timerCallback();
        }
    }
};

// Decibels to linear amplitude: -60 dB gives 0.001 and -6 dB about 0.5.
float meterGain (float db) { return std::pow (10.0f, db / 20.0f); }
} // namespace

TEST (LevelMeter, SegmentsLitFollowDecibels)
{
    EXPECT_EQ (LevelMeter::litSegmentsFor (0.0f), 0);
    EXPECT_EQ (LevelMeter::litSegmentsFor (-1.0f), 0);
    EXPECT_EQ (LevelMeter::litSegmentsFor (meterGain (-60.01f)), 0);
    EXPECT_EQ (LevelMeter::litSegmentsFor (1.0f), 22);
    EXPECT_EQ (LevelMeter::litSegmentsFor (4.0f), 22);
    // Half of the 60 dB range is exactly the edge of segment 11. The factor 1.001 adds about 0.009
    // dB so that rounding cannot land below it.
    EXPECT_EQ (LevelMeter::litSegmentsFor (meterGain (-30.0f) * 1.001f), 11);

    // Every 60/22 dB above -60 lights one more segment.
    for (int k = 1; k <= 22; ++k)
    {
        SCOPED_TRACE (k);
        // The edge for k = 1 is about -57.27 dB, for k = 11 it is -30 dB and for k = 22 it is 0
        // dB. The last segment thus lights at full scale and not before.
        const auto edgeDb = -60.0f + (float) k * 60.0f / 22.0f;
        EXPECT_EQ (LevelMeter::litSegmentsFor (meterGain (edgeDb + 0.01f)), k);
        EXPECT_EQ (LevelMeter::litSegmentsFor (meterGain (edgeDb - 0.01f)), k - 1);
    }
}

TEST (LevelMeter, DrawsTheBarFromTheShownLevel)
{
    ShownMeter m;

    struct Case
    {
        float level;
        int lit;
    };
    // A level of 0.5 is about -6.02 dB, and 53.98 x 22 / 60 = 19.8, which lights 19 segments: a
    // segment counts once it is reached in full.
    for (const auto c : { Case{ 1.0f, 22 }, Case{ 0.5f, 19 }, Case{ meterGain (-30.0f) * 1.001f, 11 }, Case{ meterGain (-57.0f), 1 }, Case{ meterGain (-61.0f), 0 } })
    {
        SCOPED_TRACE (c.level);
        // The bar and the peak carry over from tick to tick, so each case needs a meter without
        // history.
        ShownMeter fresh;
        fresh.tick (c.level);
        const auto image = render (fresh.meter);
        EXPECT_EQ (countLitSegments (image), c.lit);

        // Unlit segments keep a faint trace of their colour over the body.
        for (int i = c.lit; i < LevelMeter::numSegments; ++i)
            EXPECT_TRUE (pixelNear (image, meterW / 2, segmentCentreY (i), over (segmentColour (i).withAlpha ((juce::uint8) 0x1a), body), 3)) << i;
    }

    m.tick (1.0f);
    saveSnapshot (render (m.meter), "LevelMeter_full");
}

TEST (LevelMeter, BarFallsByAFifthPerTickAndJumpsUpToTheInput)
{
    ShownMeter m;
    m.tick (1.0f);
    EXPECT_FLOAT_EQ (m.meter.getShownLevel(), 1.0f);

    // Drawn segment counts after k ticks of silence: 0.8^k.
    struct Step
    {
        int ticks;
        int lit;
    };
    int done = 0;
    // After 5 ticks the level is 0.328 or -9.7 dB, which gives 18.4 and so 18 segments; after 10
    // ticks it is -19.4 dB, giving 14.
    for (const auto s : { Step{ 1, 21 }, Step{ 5, 18 }, Step{ 10, 14 } })
    {
        // Step counts are totals, so just the difference is ticked: 1, then 4, then 5.
        m.tick (0.0f, s.ticks - done);
        done = s.ticks;
        SCOPED_TRACE (s.ticks);
        EXPECT_NEAR (m.meter.getShownLevel(), std::pow (0.8f, (float) s.ticks), 1.0e-6f);
        EXPECT_EQ (countLitSegments (render (m.meter)), s.lit);
    }

    // A constant input alternates between the input and 0.8 of it.
    ShownMeter constant;
    // The bar jumps only to an input above it. At 0.5 an equal input does not lift it, so it falls
    // to 0.4, and the next tick lifts it again.
    const float expected[] = { 0.5f, 0.4f, 0.5f, 0.4f, 0.5f };
    for (const auto e : expected)
    {
        constant.tick (0.5f);
        EXPECT_FLOAT_EQ (constant.meter.getShownLevel(), e);
    }
}

TEST (LevelMeter, PeakHoldsFor24TicksThenFalls)
{
    ShownMeter m;
    m.tick (1.0f);
    EXPECT_FLOAT_EQ (m.meter.getPeakLevel(), 1.0f);
    // The tick that sets the peak loads 25. The next 24 silent ticks leave the peak alone, and the
    // 25th is the first to multiply it by 0.94.
    EXPECT_EQ (m.meter.getHoldTicks(), 25);

    for (int t = 1; t <= 24; ++t)
    {
        m.tick (0.0f);
        ASSERT_FLOAT_EQ (m.meter.getPeakLevel(), 1.0f) << "tick " << t;
    }

    m.tick (0.0f);
    EXPECT_FLOAT_EQ (m.meter.getPeakLevel(), 0.94f);
    m.tick (0.0f);
    EXPECT_FLOAT_EQ (m.meter.getPeakLevel(), 0.94f * 0.94f);

    // An input at or above the peak takes over and restarts the hold.
    m.tick (0.9f);
    // Two falls have brought the peak to 0.8836, so 0.9 is enough to replace it.
    EXPECT_FLOAT_EQ (m.meter.getPeakLevel(), 0.9f);
    EXPECT_EQ (m.meter.getHoldTicks(), 25);
}

TEST (LevelMeter, PeakMarkerSitsOnItsSegmentAndNeverAboveTheTop)
{
    struct Case
    {
        float level;
        int segment;
    };
    // The marker's index equals the number of lit segments, which places it just above the bar. At
    // full scale that would be 22, so it is capped at 21, and silence leaves it on segment 0.
    for (const auto c : { Case{ 0.0f, 0 }, Case{ 1.0f, 21 }, Case{ 8.0f, 21 }, Case{ meterGain (-30.0f) * 1.001f, 11 } })
    {
        SCOPED_TRACE (c.level);
        ShownMeter m;
        m.tick (c.level);
        m.tick (0.0f, 3); // the bar falls away, the peak is held
        const auto image = render (m.meter);
        const auto markerTop = (int) ((float) innerH + 3.0f - (float) (c.segment + 1) * pitch);
        EXPECT_TRUE (pixelNear (image, meterW / 2, markerTop, marker));
        EXPECT_TRUE (pixelNear (image, meterW / 2, markerTop + 1, marker));

        int markerRows = 0;
        // Stops above the caption, whose letters might otherwise be counted as marker rows.
        for (int y = 0; y < meterH - 14; ++y)
            if (near (image.getPixelAt (meterW / 2, y), marker, 2))
                ++markerRows;
        EXPECT_EQ (markerRows, 2);
    }
}

TEST (LevelMeter, SilenceShowsOnlyTheBottomMarkerAndTheCaption)
{
    ShownMeter m;
    m.tick (0.0f);
    const auto image = render (m.meter);
    EXPECT_EQ (countLitSegments (image), 0);

    // Caption ink in the bottom 14 px, in the caption colour.
    float brightest = 0.0f;
    for (int y = meterH - 14; y < meterH; ++y)
        for (int x = 0; x < meterW; ++x)
            brightest = std::max (brightest, brightness (image.getPixelAt (x, y)));
    EXPECT_GT (brightest, 60.0f);
    saveSnapshot (image, "LevelMeter_silence");
}

TEST (LevelMeter, MeterShorterThanTheCaptionDrawsNoBody)
{
    ShownMeter m;
    m.meter.setSize (20, 12);
    // At 12 px the height is less than the 14 px caption, leaving no room for a body. A full level
    // makes sure any bar drawn by mistake would be seen.
    m.tick (1.0f);
    const auto image = render (m.meter);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            ASSERT_FALSE (near (p, marker, 8)) << x << ", " << y;
            ASSERT_FALSE (near (p, gold, 8)) << x << ", " << y;
            ASSERT_FALSE (near (p, body, 1) && !near (p, juce::Colours::black, 1)) << x << ", " << y;
        }
}

TEST (LevelMeter, TakesNoMouseClicks)
{
    LevelMeter meter ("IN");
    // Both start as true, so an output that is not written fails the test.
    bool self = true, children = true;
    meter.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

TEST (LevelMeter, TimerRunsOnlyWhileShowing)
{
    DesktopWindow window;
    juce::Component panel;
    panel.setBounds (0, 0, 100, 150);
    CountingMeter meter ("IN");
    meter.setBounds (10, 10, meterW, meterH);
    panel.addAndMakeVisible (meter);

    // Built off screen: no timer.
    EXPECT_FALSE (meter.isAnimating());

    // The meter's own parent does not change here; it has to notice that an ancestor came on
    // screen.
    window.addAndMakeVisible (panel);
    EXPECT_TRUE (meter.isAnimating());
    EXPECT_EQ (meter.getAnimationIntervalMs(), 33);
    EXPECT_TRUE (pumpUntil ([&]
                            { return meter.ticks >= 3; }));

    // Hiding a parent stops it; nothing ticks while hidden, so a held peak does not fall.
    meter.input.store (1.0f);
    // Waits until a tick has taken the input, so that the peak is set before the panel is hidden.
    EXPECT_TRUE (pumpUntil ([&]
                            { return meter.getPeakLevel() == 1.0f; }));
    meter.input.store (0.0f);
    panel.setVisible (false);
    EXPECT_FALSE (meter.isAnimating());
    const auto ticksWhenHidden = meter.ticks;
    const auto peakWhenHidden = meter.getPeakLevel();
    // About 36 intervals of 33 ms, more than the 25 ticks of hold, so a timer still running would
    // have made the peak fall.
    pump (1200);
    EXPECT_EQ (meter.ticks, ticksWhenHidden);
    EXPECT_EQ (meter.getPeakLevel(), peakWhenHidden);

    // Shown again: at once, at 33 ms, and carrying on from where it stopped.
    panel.setVisible (true);
    EXPECT_TRUE (meter.isAnimating());
    EXPECT_EQ (meter.getAnimationIntervalMs(), 33);
    // Up to 25 ticks of hold may remain, which is less than a second at 33 ms and well inside the
    // limit of 4 seconds.
    EXPECT_TRUE (pumpUntil ([&]
                            { return meter.getPeakLevel() < peakWhenHidden; },
                            4000));

    // Taken out of the window entirely.
    window.removeChildComponent (&panel);
    EXPECT_FALSE (meter.isAnimating());
}

TEST (LevelMeter, ATickThatFindsItNotShowingStopsTheTimer)
{
    auto window = std::make_unique<DesktopWindow>();
    CountingMeter meter ("OUT");
    meter.setBounds (10, 10, meterW, meterH);
    window->addAndMakeVisible (meter);
    ASSERT_TRUE (meter.isAnimating());

    // Leaving the desktop tells no listener, so the next tick has to notice.
    window->removeFromDesktop();
    EXPECT_FALSE (meter.isShowing());
    EXPECT_TRUE (pumpUntil ([&]
                            { return !meter.isAnimating(); }));
    window->removeChildComponent (&meter);
}

TEST (LevelMeter, KeepsTickingWhileMovedAndResized)
{
    DesktopWindow window;
    CountingMeter meter ("IN");
    meter.setBounds (10, 10, meterW, meterH);
    window.addAndMakeVisible (meter);
    ASSERT_TRUE (meter.isAnimating());
    meter.ticks = 0;

    // Every move and resize reaches the watcher; the animation must carry on through them.
    // Moves go on until five ticks have come, so a slow or busy machine only takes longer;
    // the deadline is there for a meter that has stopped.
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    int step = 0;
    while (meter.ticks < 5 && juce::Time::getMillisecondCounter() < end)
    {
        ++step;
        // The remainder by 7 changes at every step, so each pass is a real move.
        meter.setBounds (10 + step % 7, 10 + step % 5, meterW + step % 3, meterH);
        // Shorter than the 33 ms interval: if a move restarted the timer, it would hardly ever get
        // to fire.
        pump (10);
    }

    EXPECT_GE (meter.ticks, 5);
    EXPECT_EQ (meter.getAnimationIntervalMs(), 33);
}

TEST (LevelMeter, SnapshotOfSeveralLevels)
{
    DesktopWindow window (260, 200);
    std::vector<std::unique_ptr<LevelMeter>> meters;
    const float levels[] = { 0.0f, meterGain (-40.0f), meterGain (-18.0f), meterGain (-6.0f), meterGain (-2.0f), 1.0f };

    for (int i = 0; i < 6; ++i)
    {
        meters.push_back (std::make_unique<LevelMeter> (i % 2 == 0 ? "IN" : "OUT"));
        meters.back()->setBounds (10 + i * 40, 10, 28, 160);
        window.addAndMakeVisible (*meters.back());
        meters.back()->input.store (levels[i]);
        // One tick by hand brings the stored input to the bar, since no messages are pumped before
        // the snapshot.
        meters.back()->timerCallback();
    }

    saveSnapshot (window.createComponentSnapshot (window.getLocalBounds()), "LevelMeter_levels");
    for (auto& m : meters)
        window.removeChildComponent (m.get());
}
} // namespace TOV_UNITY_ID
