// What the close-ups show, end to end: each pedal knob with one pointer, at its value; the
// neighbouring pedals' knobs and lamps as the room shows them; the gate's reducing lamp alike in
// the room and in the gate's close-up; the gate's MODE switch pointing at its printed positions
// in the room and in every close-up that shows it. The built bundle in "tov_host ui", at the
// editor's default size unless said otherwise; where things are comes from the art's layout
// table through the close-ups' cameras.

#include "e2e/UiDriverSupport.h"
#include "e2e/E2eSupport.h"
#include "tools/host/HostCommand.h"
#include "tools/room_art/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
using Pt = juce::Point<float>;
using Box = juce::Rectangle<float>;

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

// ---- The gate's MODE switch, read from the pixels: where its pointer stands and where its
// two positions are printed around it.

/** Half the largest editor, as large as the test display lets it open: the room's switch is
    5.6 pixels across its radius there. */
constexpr int switchEditorW = 1520, switchEditorH = 840;

/** The switch as an editor shows it: its centre and radius in editor pixels. */
struct Dial
{
    Pt centre;
    float radius = 0.0f;
};

/** Where a close-up shows the switch, from the bundle's description of that close-up (its own
    knobs and the others it shows, in its picture's pixels); nothing when it does not show it. */
std::optional<Dial> gateSwitchIn (const juce::String& unit)
{
    const auto doc = juce::JSON::parse (e2e::bundle().getChildFile ("Contents/Resources/render/ui/close/" + unit + ".json"));
    for (const auto* list : { "knobs", "otherknobs" })
        if (const auto* knobs = doc[list].getArray())
            for (const auto& k : *knobs)
                if (k["key"].toString() == "gate_MODE")
                    return Dial{ Pt ((float) k["px"][0], (float) k["px"][1]), (float) k["r"] };
    return std::nullopt;
}

Dial inSwitchEditor (Dial picture)
{
    const auto scale = e2e::roomCoverScale (switchEditorW, switchEditorH);
    return { picture.centre.transformedBy (e2e::roomCover (switchEditorW, switchEditorH)), picture.radius * scale };
}

/** The light of a point, between pixels interpolated: the brightest of red, green and blue. */
float lightAt (const juce::Image& image, Pt p)
{
    const auto x = (int) std::floor (p.x), y = (int) std::floor (p.y);
    const auto fx = p.x - (float) x, fy = p.y - (float) y;
    const auto at = [&image] (int px, int py)
    { return brightness (image, Pt ((float) px, (float) py)); };
    return (at (x, y) * (1.0f - fx) + at (x + 1, y) * fx) * (1.0f - fy) + (at (x, y + 1) * (1.0f - fx) + at (x + 1, y + 1) * fx) * fy;
}

/** The mean light along a ray from the dial's centre at an angle (degrees clockwise from 12
    o'clock), between two fractions of its radius. */
float rayLight (const juce::Image& image, const Dial& d, int degrees, float from, float to)
{
    const auto a = juce::degreesToRadians ((float) degrees);
    constexpr int samples = 12;
    float sum = 0.0f;
    for (int i = 0; i < samples; ++i)
        sum += lightAt (image, d.centre + Pt (std::sin (a), -std::cos (a)) * (d.radius * (from + (to - from) * (float) i / (float) (samples - 1))));
    return sum / (float) samples;
}

/** Degrees from b to a, -180 to 180. */
int turn (int a, int b)
{
    return ((a - b) % 360 + 540) % 360 - 180;
}

/** The light of the rays at every whole degree from -180 to 179 across a band of radii
    (fractions of the dial's radius). */
std::vector<float> rayProfile (const juce::Image& image, const Dial& d, float from, float to)
{
    std::vector<float> light;
    for (int a = -180; a < 180; ++a)
        light.push_back (rayLight (image, d, a, from, to));
    return light;
}

/** Where the brightest line of a profile is, in degrees: the centre of its light above the
    darkest ray within 12 degrees, so the line's width counts and not the one pixel that lies on
    a ray of a small dial. Only within `limit` degrees of 12 o'clock, and at least 30 degrees
    from an angle already found. */
float brightLine (const std::vector<float>& light, int limit, std::optional<float> found = std::nullopt)
{
    const auto at = [&light] (int a)
    { return light[(size_t) ((a + 540) % 360)]; };
    int best = -limit;
    for (int a = -limit; a <= limit; ++a)
        if ((!found || std::abs (turn (a, juce::roundToInt (*found))) >= 30) && at (a) > at (best))
            best = a;
    auto floor = at (best);
    for (int a = best - 12; a <= best + 12; ++a)
        floor = juce::jmin (floor, at (a));
    float sum = 0.0f, weight = 0.0f;
    for (int a = best - 12; a <= best + 12; ++a)
    {
        sum += (at (a) - floor) * (float) a;
        weight += at (a) - floor;
    }
    return weight > 0.0f ? sum / weight : (float) best;
}

/** The pointer in one picture, from what changed across the knob's cap since another picture
    of the same switch in its other position: the cap's own light and shade cancel out. */
float pointerAngle (const juce::Image& image, const juce::Image& other, const Dial& d)
{
    auto light = rayProfile (image, d, 0.3f, 0.85f);
    const auto before = rayProfile (other, d, 0.3f, 0.85f);
    for (size_t i = 0; i < light.size(); ++i)
        light[i] = juce::jmax (0.0f, light[i] - before[i]);
    return brightLine (light, 180);
}

/** The two printed positions, left one first: the bright marks on the ring just outside the
    knob, at least 30 degrees apart. Only within 150 degrees of 12 o'clock, above the switch's
    printed name. */
std::array<float, 2> printedPositions (const juce::Image& image, const Dial& d)
{
    const auto ring = rayProfile (image, d, 1.16f, 1.42f);
    const auto first = brightLine (ring, 150);
    const auto second = brightLine (ring, 150, first);
    return { juce::jmin (first, second), juce::jmax (first, second) };
}

/** A view of the switch: the room, or a close-up opened by a click at a room point. */
struct SwitchView
{
    const char* unit; // "room" or the close-up's name
    Pt opener;        // room pixels; unused for the room
    int difference;   // how far the open close-up may look from its bare picture
};

std::vector<SwitchView> switchViews()
{
    return {
        { "room", {}, 0 },
        { "gate", RoomArt::pedalBox (0).getCentre(), 10 },
        { "comp", RoomArt::pedalBox (1).getCentre(), 11 },
        { "pedalboard", { 710.0f, RoomArt::pedalTop + RoomArt::pedalHeight + 6.0f }, 15 },
        { "guitar", RoomArt::guitarTarget.getCentre(), 10 },
        { "above", RoomArt::lampTarget.getCentre(), 13 },
    };
}

void PrintTo (const SwitchView& view, std::ostream* out)
{
    *out << view.unit;
}

class UiDriverGateSwitch : public UiDriverCloseUp, public ::testing::WithParamInterface<SwitchView>
{
};

// The view turns the switch's pointer to its two positions; the printed GATE and MUTE stood a
// long way from where the close-ups turned it. In the room and every close-up that shows the
// switch, the pointer stands on the printed GATE, and on the printed MUTE once switched.
TEST_P (UiDriverGateSwitch, PointsAtThePrintedPositionOfEachMode)
{
    const auto view = GetParam();
    const juce::String unit (view.unit);
    std::optional<Dial> dial;
    if (unit == "room")
        dial = Dial{ RoomArt::pedalBox (0).getTopLeft() + Pt (50.0f, 74.0f), 7.0f };
    else
        dial = gateSwitchIn (unit);
    ASSERT_TRUE (dial.has_value()) << unit << " does not show the switch";
    const auto d = inSwitchEditor (*dial);
    ASSERT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, (float) switchEditorW, (float) switchEditorH).contains (Box (d.centre, d.centre).expanded (d.radius * 2.1f)));

    juce::StringArray script{ awaitRoom(), "set-param gate_mute_mode Off" };
    if (unit != "room")
        script.addArray ({ e2e::pointCommand ("click", view.opener.transformedBy (e2e::roomCover (switchEditorW, switchEditorH))),
                           awaitArt ("close/" + unit + ".png", view.difference) });
    script.addArray ({ "wait 800", "snapshot gate_switch_" + unit + "_gate",
                       "set-param gate_mute_mode On", "wait 800", "snapshot gate_switch_" + unit + "_mute" });
    const auto result = run (script.joinIntoString ("\n"), juce::String (switchEditorW) + "x" + juce::String (switchEditorH));
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err << result.out;

    const juce::Image images[] = { snapshot ("gate_switch_" + unit + "_gate"), snapshot ("gate_switch_" + unit + "_mute") };
    for (int m = 0; m < 2; ++m)
    {
        SCOPED_TRACE (m == 0 ? "GATE" : "MUTE");
        const auto& image = images[m];
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getWidth(), switchEditorW);
        const auto printed = printedPositions (image, d);
        const auto pointer = pointerAngle (image, images[1 - m], d);
        EXPECT_GE (printed[1] - printed[0], 30.0f);
        // As near as a pixel at the pointer's tip allows, and no nearer than 4 degrees.
        const auto tolerance = juce::jmax (4.0f, juce::radiansToDegrees (std::atan (1.0f / d.radius)));
        EXPECT_NEAR (pointer, printed[(size_t) m], tolerance) << "printed " << printed[0] << " and " << printed[1];
    }
}

INSTANTIATE_TEST_SUITE_P (UiDriverRoomAndCloseUps, UiDriverGateSwitch, ::testing::ValuesIn (switchViews()), [] (const ::testing::TestParamInfo<SwitchView>& view)
                          { return std::string (view.param.unit); });

// Every close-up the bundle describes with the switch in it is one of those read above.
TEST (UiDriverGateSwitchViews, EveryCloseUpShowingTheSwitchIsRead)
{
    juce::StringArray read;
    for (const auto& view : switchViews())
        read.add (view.unit);
    for (const auto& entry : juce::RangedDirectoryIterator (e2e::bundle().getChildFile ("Contents/Resources/render/ui/close"), false, "*.json", juce::File::findFiles))
    {
        const auto unit = entry.getFile().getFileNameWithoutExtension();
        if (const auto dial = gateSwitchIn (unit))
        {
            const auto d = inSwitchEditor (*dial);
            const bool whole = juce::Rectangle<float> (0.0f, 0.0f, (float) switchEditorW, (float) switchEditorH).contains (Box (d.centre, d.centre).expanded (d.radius * 2.1f));
            EXPECT_TRUE (!whole || read.contains (unit)) << unit;
        }
    }
}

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
