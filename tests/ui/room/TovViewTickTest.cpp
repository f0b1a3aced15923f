// The room's 16 ms tick: what it eases, what it counts and how much it repaints.

#include "RoomViewSupport.h"

#include <gtest/gtest.h>

#include <cmath>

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
} // namespace
} // namespace TOV_UNITY_ID
