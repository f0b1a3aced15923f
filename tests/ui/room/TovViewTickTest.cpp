// The room's 16 ms tick: what it eases, what it counts and how much it repaints.

#include "RoomViewSupport.h"

#include "practice/Tuner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace TOV_UNITY_ID
{

namespace
{
struct ShownTick
{
    TovView view{ {} };
    RoomTest::ShownWindow shown{ view };
};

TEST (TovViewTick, EasesTheLampsTheMetersAndTheStrip)
{
    ShownTick shown;
    auto& v = shown.view;
    v.warm = 1.0f;
    v.powerOn = false;
    v.lampFade = 1.0f;
    v.inLevel = 0.5f;   // the cable aims at min(4 x 0.5, 1) = 1
    v.outLevel = 0.1f;  // the cone aims at 0.3
    v.stripHovered = TovView::stripMono;
    v.stripFlash[TovView::stripHelp] = 1.0f;

    v.timerCallback();
    EXPECT_NEAR (v.lampFade, 1.0f - 0.055f, 1.0e-6f);
    EXPECT_NEAR (v.cableLevel, 0.15f, 1.0e-6f);
    EXPECT_NEAR (v.coneLevel, 0.3f * 0.35f, 1.0e-6f);
    EXPECT_NEAR (v.stripLit[TovView::stripMono], 0.35f, 1.0e-6f);
    EXPECT_NEAR (v.stripFlash[TovView::stripHelp], 0.72f, 1.0e-6f);
    EXPECT_NEAR (v.moteClock, 1.0f / 60.0f, 1.0e-6f);

    // Warming up eases the lamp faster.
    v.warm = 0.0f;
    v.lampFade = 1.0f;
    v.timerCallback();
    EXPECT_NEAR (v.lampFade, 1.0f - 0.09f, 1.0e-6f);
    EXPECT_NEAR (v.warm, 1.0f / 48.0f, 1.0e-6f);
}

TEST (TovViewTick, TheDelayLampBlinksWithTheDelayTime)
{
    ShownTick shown;
    auto& v = shown.view;
    juce::Slider time;
    time.setRange (20.0, 1200.0, 0.01);
    time.setValue (100.0, juce::dontSendNotification);
    v.controls["delay_DTIME"].slider = &time;

    // 100 ms is six ticks (16.666666 ms each, a hair short of a sixth): three lit, three dim.
    std::vector<float> seen;
    for (int i = 0; i < 6; ++i)
    {
        v.timerCallback();
        seen.push_back (v.delayBlink);
    }
    EXPECT_EQ (seen, (std::vector<float> { 1.0f, 1.0f, 1.0f, 0.3f, 0.3f, 0.3f }));

    v.controls.erase ("delay_DTIME");
    v.timerCallback();
    EXPECT_EQ (v.delayBlink, 1.0f);
}

TEST (TovViewTick, HiddenViewsTickNothing)
{
    TovView view{ {} };
    view.warm = 0.0f;
    view.timerCallback();
    EXPECT_EQ (view.warm, 0.0f);
    EXPECT_EQ (view.moteClock, 0.0f);
}

// Going off screen tells the view at once; the tick then only turns the tuner off, and once
// the view is back it ticks as before.
TEST (TovViewTick, AViewOffScreenOnlyTurnsTheTunerOff)
{
    struct Case
    {
        const char* name;
        std::function<void (ShownTick&)> hide, show;
    };
    const Case cases[] = {
        { "view hidden", [] (ShownTick& t) { t.view.setVisible (false); }, [] (ShownTick& t) { t.view.setVisible (true); } },
        { "window hidden", [] (ShownTick& t) { t.shown.window.setVisible (false); }, [] (ShownTick& t) { t.shown.window.setVisible (true); } },
        { "removed from its window", [] (ShownTick& t) { t.shown.window.removeChildComponent (&t.view); },
          [] (ShownTick& t) { t.shown.window.addAndMakeVisible (t.view); } },
        { "window closed", [] (ShownTick& t) { t.shown.window.removeFromDesktop(); },
          [] (ShownTick& t)
          {
              t.shown.window.addToDesktop (0);
              t.shown.window.setVisible (true);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ShownTick t;
        Tuner tuner;
        t.view.tuner = &tuner;
        t.view.timerCallback();
        const auto clock = t.view.moteClock;
        ASSERT_GT (clock, 0.0f);

        c.hide (t);
        t.view.stopTimer();
        // Whatever turned it on since, the tick turns it off.
        tuner.active.store (true);
        for (int i = 0; i < 3; ++i)
            t.view.timerCallback();
        EXPECT_FALSE (tuner.active.load());
        EXPECT_EQ (t.view.moteClock, clock);

        c.show (t);
        t.view.stopTimer();
        t.view.timerCallback();
        EXPECT_GT (t.view.moteClock, clock);
    }
}

// A window manager minimising the window sends the view nothing: the tick asks the window
// every so often, not on every tick (each ask waits for the X server).
TEST (TovViewTick, AMinimisedWindowIsNoticedWithinAFewTicks)
{
    ShownTick t;
    Tuner tuner;
    t.view.tuner = &tuner;
    bool minimised = false;
    int asked = 0;
    t.view.showingNow = [&]
    {
        ++asked;
        return !minimised && t.view.isShowing();
    };
    for (int i = 0; i < 3 * TovView::showingPollTicks; ++i)
        t.view.timerCallback();
    EXPECT_LE (asked, 3);

    // Within one poll's ticks the view counts as off screen: its tick then only turns the
    // tuner off.
    minimised = true;
    for (int i = 0; i < TovView::showingPollTicks; ++i)
        t.view.timerCallback();
    const auto clock = t.view.moteClock;
    for (int i = 0; i < 5; ++i)
    {
        tuner.active.store (true);
        t.view.timerCallback();
        EXPECT_FALSE (tuner.active.load());
    }
    EXPECT_EQ (t.view.moteClock, clock);

    minimised = false;
    int ticks = 0;
    while (ticks <= TovView::showingPollTicks && t.view.moteClock == clock)
    {
        t.view.timerCallback();
        ++ticks;
    }
    EXPECT_GT (t.view.moteClock, clock);
    EXPECT_LE (ticks, TovView::showingPollTicks);
}
} // namespace
} // namespace TOV_UNITY_ID
