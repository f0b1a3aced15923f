// What the close-ups show, end to end: each pedal knob with one pointer, at its value; the
// neighbouring pedals' knobs and lamps as the room shows them; the gate's reducing lamp alike in
// the room and in the gate's close-up. The built bundle in "tov_host ui" at the editor's default
// size; where things are comes from the art's layout table through the close-ups' cameras.

#include "e2e/UiDriverSupport.h"
#include "e2e/E2eSupport.h"
#include "tools/host/HostCommand.h"
#include "tools/room_art/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace TOV_UNITY_ID
{

namespace
{
using Pt = juce::Point<float>;

using e2e::inCloseUp;
using e2e::inRoom;

juce::String click (Pt p)
{
    return e2e::pointCommand ("click", p);
}

/** A knob of a pedal in the delay's close-up: where its face is in the editor, its radius there
    and the parameter that turns it. */
struct Knob
{
    const char* param;
    Pt centre;
    float radius;
};

Knob delayCloseUpKnob (int pedal, const char* key, const char* param)
{
    for (const auto& k : RoomArt::pedals()[(size_t) pedal].knobs)
        if (juce::String (k.param) == key)
            return { param, inCloseUp (RoomArt::pedalCamera (4), RoomArt::pedalBox (pedal).getTopLeft() + Pt (k.x, k.y)),
                     k.r * RoomArt::pedalCamera (4).zoom * e2e::roomCoverScale() };
    ADD_FAILURE() << key;
    return {};
}

float brightness (const juce::Image& image, Pt p)
{
    const auto c = image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y));
    return (float) juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) / 255.0f;
}

/** Of ten places along a knob's radius at an angle (degrees clockwise from 12 o'clock), from 0.4
    to 0.8 of the radius out, how many show the light pointer. */
int pointerAt (const juce::Image& image, const Knob& k, float degrees)
{
    const auto a = juce::degreesToRadians (degrees);
    int n = 0;
    for (int i = 0; i < 10; ++i)
    {
        const auto d = k.radius * (0.4f + 0.4f * (float) i / 9.0f);
        n += brightness (image, k.centre + Pt (std::sin (a), -std::cos (a)) * d) > 0.6f ? 1 : 0;
    }
    return n;
}

/** How much darker the cap is straight up from its centre than beside it (the darker of its
    two sides): a dark pointer painted at 12 o'clock shows as 0.1 or more, a bare cap as less
    than 0. */
float darkStripeAtNoon (const juce::Image& image, const Knob& k)
{
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        const auto up = k.centre.translated (0.0f, -k.radius * (0.3f + 0.3f * (float) i / 7.0f));
        const auto side = juce::jmin (brightness (image, up.translated (-0.28f * k.radius, 0.0f)),
                                      brightness (image, up.translated (0.28f * k.radius, 0.0f)));
        sum += side - brightness (image, up);
    }
    return sum / 8.0f;
}

/** Pixels in a box around a point that are a bright amber: the gate's lit reducing lamp. */
int amberAround (const juce::Image& image, Pt centre, int radius)
{
    int n = 0;
    for (int y = (int) centre.y - radius; y <= (int) centre.y + radius; ++y)
        for (int x = (int) centre.x - radius; x <= (int) centre.x + radius; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const auto r = (float) c.getRed(), g = (float) c.getGreen(), b = (float) c.getBlue();
            n += r > 180.0f && g > 0.45f * r && g < 0.85f * r && b < 0.5f * g ? 1 : 0;
        }
    return n;
}

/** Where a lamp of a pedal is, in room pixels. */
Pt lampOf (int pedal, const char* key)
{
    for (const auto& led : RoomArt::pedals()[(size_t) pedal].leds)
        if (juce::String (led.key) == key)
            return RoomArt::pedalBox (pedal).getTopLeft() + Pt (led.x, led.y);
    ADD_FAILURE() << key;
    return {};
}

class UiDriverCloseUp : public e2e::UiDriverGuideSeenFixture
{
public:
    using UiDriverFixture::awaitArt;
    using UiDriverFixture::redAround;
};

// The delay's close-up shows its own four knobs and the reverb's four beside it. Every one at
// its minimum points to -140 degrees with one light pointer and nothing at 12 o'clock; a mode
// switched from the host turns the neighbour's selector as well as the delay's own.
TEST_F (UiDriverCloseUp, EachKnobShowsOnePointerAtItsValueNeighboursIncluded)
{
    const Knob knobs[] = {
        delayCloseUpKnob (4, "ELEVEL", "delay_mix"), delayCloseUpKnob (4, "FBACK", "delay_repeats"),
        delayCloseUpKnob (4, "DTIME", "delay_time"), delayCloseUpKnob (4, "MODE", "delay_mode"),
        delayCloseUpKnob (5, "MIX", "reverb_mix"),   delayCloseUpKnob (5, "DECAY", "reverb_decay"),
        delayCloseUpKnob (5, "TONE", "reverb_tone"), delayCloseUpKnob (5, "MODE", "reverb_mode"),
    };
    juce::StringArray script{ awaitRoom() };
    for (const auto& k : knobs)
        script.add (juce::String ("set-param ") + k.param + " 0 normalised");
    script.addArray ({ click (inRoom (RoomArt::pedalBox (4).getCentre())), awaitArt ("close/delay.png", 25), "wait 800",
                       "snapshot close_knobs_at_minimum",
                       // Short and Spring: the third of four positions, +46.7 degrees.
                       "set-param delay_mode Short", "set-param reverb_mode Spring", "wait 800",
                       "snapshot close_modes_turned" });
    const auto [code, out] = runAtDefaultSize (script);
    ASSERT_EQ (code, tovhost::exitOk) << out;

    const auto low = snapshot ("close_knobs_at_minimum"), turned = snapshot ("close_modes_turned");
    ASSERT_TRUE (low.isValid() && turned.isValid());
    for (const auto& k : knobs)
    {
        SCOPED_TRACE (k.param);
        EXPECT_GE (pointerAt (low, k, -140.0f), 6) << "the pointer at the value";
        EXPECT_EQ (pointerAt (low, k, 0.0f), 0);
        EXPECT_LT (darkStripeAtNoon (low, k), 0.04f) << "no pointer of the picture at 12 o'clock";
    }
    for (const auto& k : { knobs[3], knobs[7] })
    {
        SCOPED_TRACE (k.param);
        EXPECT_GE (pointerAt (turned, k, 46.67f), 6);
        EXPECT_EQ (pointerAt (turned, k, -140.0f), 0);
    }
}

// The tuner's view shows the first pedals of the board: the lamps of those that are on are lit,
// as in the room, and follow their switches.
TEST_F (UiDriverCloseUp, TheTunersViewLightsThePedalsThatAreOn)
{
    const auto lamp = [] (int pedal, const char* key)
    { return inCloseUp (RoomArt::guitarCamera, lampOf (pedal, key)); };
    const juce::StringArray script{
        awaitRoom(),
        "set-param gate On",
        "set-param drive_enabled On",
        "set-param comp Off",
        click (inRoom (RoomArt::guitarTarget.getCentre())),
        awaitArt ("close/guitar.png", 12),
        "wait 800",
        "snapshot tuner_view_gate_drive",
        "set-param gate Off",
        "set-param drive_enabled Off",
        "set-param comp On",
        "wait 800",
        "snapshot tuner_view_comp",
    };
    const auto [code, out] = runAtDefaultSize (script);
    ASSERT_EQ (code, tovhost::exitOk) << out;

    const auto first = snapshot ("tuner_view_gate_drive"), second = snapshot ("tuner_view_comp");
    ASSERT_TRUE (first.isValid() && second.isValid());
    EXPECT_GT (redAround (first, lamp (0, "gate"), 6), 25);
    EXPECT_GT (redAround (first, lamp (2, "drive"), 6), 25);
    EXPECT_LT (redAround (first, lamp (1, "comp"), 6), 5);
    EXPECT_LT (redAround (second, lamp (0, "gate"), 6), 5);
    EXPECT_LT (redAround (second, lamp (2, "drive"), 6), 5);
    EXPECT_GT (redAround (second, lamp (1, "comp"), 6), 25);
}

// On silence the gate closes, and its amber lamp shows the reduction: lit in the room and in
// the gate's close-up alike, and dark once the gate is switched off.
TEST_F (UiDriverCloseUp, TheGatesReducingLampShowsAlikeInTheRoomAndItsCloseUp)
{
    const auto reduction = lampOf (0, "gate_reduction");
    const juce::StringArray script{
        awaitRoom(),
        "set-param gate On",
        "wait 1000",
        "snapshot gate_reducing_room",
        click (inRoom (RoomArt::pedalBox (0).getCentre())),
        awaitArt ("close/gate.png", 20),
        "wait 800",
        "snapshot gate_reducing_close",
        "set-param gate Off",
        "wait 800",
        "snapshot gate_off_close",
    };
    const auto [code, out] = runAtDefaultSize (script);
    ASSERT_EQ (code, tovhost::exitOk) << out;

    const auto room = snapshot ("gate_reducing_room"), close = snapshot ("gate_reducing_close"), off = snapshot ("gate_off_close");
    ASSERT_TRUE (room.isValid() && close.isValid() && off.isValid());
    const auto inTheCloseUp = inCloseUp (RoomArt::pedalCamera (0), reduction);
    EXPECT_GT (amberAround (room, inRoom (reduction), 6), 10);
    EXPECT_GT (amberAround (close, inTheCloseUp, 14), 100);
    EXPECT_LT (amberAround (off, inTheCloseUp, 14), 10);
}
} // namespace
} // namespace TOV_UNITY_ID
