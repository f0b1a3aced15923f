// The room's input end to end: the built bundle in "tov_host ui", clicked, dragged and typed at
// through the X server as a user would, at the editor's default size. Where things are comes
// from the art's layout table, mapped by the room's cover fit and the close-ups' cameras; what
// happened is read off the host's parameters and the editor's picture.

#include "e2e/UiDriverSupport.h"
#include "e2e/E2eSupport.h"
#include "tools/host/HostCommand.h"
#include "tools/room_art/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>


namespace TOV_UNITY_ID
{

namespace
{
using Pt = juce::Point<float>;

using e2e::inCloseUp;
using e2e::inRoom;
using e2e::roomCover;
using e2e::roomEditorH;
using e2e::roomEditorW;

/** A point of a quad's unit square (bilinear: the quads are nearly rectangles, so this is within
    a pixel of the projection). */
Pt onQuad (const RoomArt::Quad& q, float u, float v)
{
    const auto top = q[0] + (q[1] - q[0]) * u, bottom = q[3] + (q[2] - q[3]) * u;
    return top + (bottom - top) * v;
}

juce::String dragCommand (Pt from, Pt to, int steps)
{
    return e2e::pointCommand ("drag", from) + " " + juce::String (juce::roundToInt (to.x)) + " " + juce::String (juce::roundToInt (to.y)) + " " + juce::String (steps);
}

Pt pedalLocal (int pedal, Pt local)
{
    return RoomArt::pedalBox (pedal).getTopLeft() + local;
}

// The help strip's keys at the bottom left, laid out in view pixels whatever the size.
const Pt powerKeyCentre{ 72.0f, (float) roomEditorH - 20.5f };
const Pt monoKeyCentre{ 185.0f, (float) roomEditorH - 20.5f };
const Pt helpKeyCentre{ 337.5f, (float) roomEditorH - 20.5f };

class UiDriverRoom : public e2e::UiDriverGuideSeenFixture
{
public:
    using UiDriverFixture::awaitRoom;
    using UiDriverFixture::snapshot;

    static juce::File art() { return e2e::bundle().getChildFile ("Contents/Resources/render/ui"); }

    using UiDriverFixture::awaitArt;
    using UiDriverFixture::redAround;
    using UiDriverFixture::runAtDefaultSize;

    /** Pixels of a box that differ between two pictures by more than a little. */
    static int differing (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> box)
    {
        int n = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                n += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue()) > 60 ? 1 : 0;
            }
        return n;
    }

};

struct RoomUnit
{
    juce::String name;
    Pt room;        // where it is clicked in the room, room pixels
    int difference; // how far the open close-up may look from its bare picture
};

// Each unit's allowance lies between what its close-up measures with its lamps, faces and
// pictures drawn (the metronome's bright face most) and what the nearest other close-up or the
// room measures; the room itself measures about 7.5 with its motes and glow.
std::vector<RoomUnit> roomUnits()
{
    const int pedalAllowance[] = { 10, 11, 14, 17, 18, 15 };
    std::vector<RoomUnit> units;
    for (int k = 0; k < (int) RoomArt::pedals().size(); ++k)
        units.push_back ({ RoomArt::pedals()[(size_t) k].name, RoomArt::pedalBox (k).getCentre(), pedalAllowance[k] });
    units.push_back ({ "pedalboard", { 710.0f, RoomArt::pedalTop + RoomArt::pedalHeight + 6.0f }, 15 }); // the board's front
    units.push_back ({ "amp", RoomArt::ampHead.getCentre(), 20 });
    units.push_back ({ "meter", RoomArt::meterBox.getCentre(), 20 });
    units.push_back ({ "metronome", RoomArt::metronomeBox.getCentre(), 54 });
    units.push_back ({ "tape", RoomArt::tapeBox.getCentre(), 30 });
    units.push_back ({ "paper", RoomArt::paperBox.getCentre(), 18 });
    units.push_back ({ "table", RoomArt::tableBox.getCentre(), 21 });
    units.push_back ({ "clock", RoomArt::clockCase.getCentre(), 10 });
    units.push_back ({ "guitar", RoomArt::guitarTarget.getCentre(), 10 });
    units.push_back ({ "above", RoomArt::lampTarget.getCentre(), 13 });
    return units;
}

std::vector<RoomUnit> frameUnits()
{
    // Higher than the pedals': a frame close-up also shows the pictures of its neighbours,
    // which its bare picture leaves empty.
    const int frameAllowance[] = { 36, 36, 36, 36, 36, 36, 36, 36 };
    std::vector<RoomUnit> units;
    for (int i = 0; i < 8; ++i)
        units.push_back ({ "frame" + juce::String (i), RoomArt::frameBox (i).getCentre(), frameAllowance[i] });
    return units;
}

/** Opens each unit from the room, waits for its close-up, closes it by a press in the close-up's
    top left corner (far from every unit's controls) and waits for the room again. */
void openAndCloseEach (const std::vector<RoomUnit>& units, const juce::String& snapshotName)
{
    const Pt away{ 12.0f, 12.0f };
    juce::StringArray script{ UiDriverRoom::awaitRoom() };
    for (const auto& u : units)
    {
        ASSERT_TRUE (UiDriverRoom::art().getChildFile ("close/" + u.name + ".png").existsAsFile()) << u.name;
        script.add ("# " + u.name);
        script.add (e2e::pointCommand ("click", inRoom (u.room)));
        script.add (UiDriverRoom::awaitArt ("close/" + u.name + ".png", u.difference));
        script.add (e2e::pointCommand ("click", away));
        script.add (UiDriverRoom::awaitArt ("room.png", 15));
    }
    script.add ("snapshot " + snapshotName);

    const auto [code, out] = UiDriverRoom::runAtDefaultSize (script);
    ASSERT_EQ (code, tovhost::exitOk) << out;
    EXPECT_TRUE (UiDriverRoom::snapshot (snapshotName).isValid());
}

TEST_F (UiDriverRoom, EveryDeviceAndPedalOpensFromTheRoomAndClosesAgain)
{
    openAndCloseEach (roomUnits(), "room_after_every_unit");
}

TEST_F (UiDriverRoom, EveryFrameOpensFromTheRoomAndClosesAgain)
{
    openAndCloseEach (frameUnits(), "room_after_every_frame");
}

TEST_F (UiDriverRoom, AnEqFaderDraggedAlongItsTrackMovesItsBand)
{
    // The 100 Hz fader of the equaliser's close-up, from the bottom of its track to the top:
    // faders move 0.3 of the pointer's travel, so 0 dB becomes 0.3 x 24 dB - 12 dB + 12 dB.
    const auto& eqCamera = RoomArt::pedalCamera (3);
    const auto lo = inCloseUp (eqCamera, pedalLocal (3, { RoomArt::eqFaderX (0), RoomArt::eqFaderLoY }));
    const auto hi = inCloseUp (eqCamera, pedalLocal (3, { RoomArt::eqFaderX (0), RoomArt::eqFaderHiY }));
    const juce::StringArray script{
        awaitRoom(),
        "expect-param eq_100 0",
        e2e::pointCommand ("click", inRoom (RoomArt::pedalBox (3).getCentre())),
        awaitArt ("close/eq.png", 20),
        // The picture is near enough before the zoom has quite ended; the drag needs the fader
        // where the settled close-up puts it.
        "settle 5000",
        dragCommand (lo, hi, 12),
        "expect-param eq_100 7.2 0.25",
        "snapshot eq_fader_moved",
    };
    const auto [code, out] = runAtDefaultSize (script);
    ASSERT_EQ (code, tovhost::exitOk) << out;
    EXPECT_TRUE (snapshot ("eq_fader_moved").isValid());
}

TEST_F (UiDriverRoom, AFootSwitchLightsItsPedalAndSwitchesItsParameter)
{
    const auto& eqCamera = RoomArt::pedalCamera (3);
    const auto foot = inCloseUp (eqCamera, pedalLocal (3, RoomArt::pedalSwitchLocal().getCentre()));
    const auto lamp = inCloseUp (eqCamera, pedalLocal (3, { 50.0f, 12.0f }));
    const juce::StringArray script{
        awaitRoom(),
        "expect-param eq Off",
        e2e::pointCommand ("click", inRoom (RoomArt::pedalBox (3).getCentre())),
        awaitArt ("close/eq.png", 20),
        "snapshot eq_switch_off",
        e2e::pointCommand ("click", foot),
        "expect-param eq On",
        "snapshot eq_switch_on",
        e2e::pointCommand ("click", foot),
        "expect-param eq Off",
        "snapshot eq_switch_off_again",
    };
    const auto [code, out] = runAtDefaultSize (script);
    ASSERT_EQ (code, tovhost::exitOk) << out;

    const auto off = snapshot ("eq_switch_off"), on = snapshot ("eq_switch_on"), again = snapshot ("eq_switch_off_again");
    ASSERT_TRUE (off.isValid() && on.isValid() && again.isValid());
    EXPECT_LT (redAround (off, lamp, 8), 5);
    EXPECT_GT (redAround (on, lamp, 8), 40);
    EXPECT_LT (redAround (again, lamp, 8), 5);
}

TEST_F (UiDriverRoom, WithThePowerOffOnlyTheMeterAndTheStripKeysAnswer)
{
    const juce::StringArray script{
        awaitRoom(),
        e2e::pointCommand ("click", powerKeyCentre),
        "expect-param power Off",
        awaitArt ("room_off.png", 15),
        "snapshot power_off",
        // Units that open with the power on stay shut.
        e2e::pointCommand ("click", inRoom (RoomArt::ampHead.getCentre())),
        e2e::pointCommand ("click", inRoom (RoomArt::pedalBox (1).getCentre())),
        e2e::pointCommand ("click", inRoom (RoomArt::metronomeBox.getCentre())),
        e2e::pointCommand ("click", inRoom (RoomArt::clockCase.getCentre())),
        "wait 300",
        awaitArt ("room_off.png", 15),
        // The mono key still switches.
        e2e::pointCommand ("click", monoKeyCentre),
        "wait 300",
        "snapshot power_off_mono",
        e2e::pointCommand ("click", monoKeyCentre),
        // The meter asks about the audio settings: a card over the room.
        e2e::pointCommand ("click", inRoom (RoomArt::meterBox.getCentre())),
        "wait 300",
        "snapshot power_off_meter",
        "key return",
        e2e::pointCommand ("click", powerKeyCentre),
        "expect-param power On",
        awaitArt ("room.png", 15),
    };
    const auto [code, out] = runAtDefaultSize (script);
    ASSERT_EQ (code, tovhost::exitOk) << out;

    const auto off = snapshot ("power_off"), mono = snapshot ("power_off_mono"), meter = snapshot ("power_off_meter");
    ASSERT_TRUE (off.isValid() && mono.isValid() && meter.isValid());
    const juce::Rectangle<int> monoKey{ 136, roomEditorH - 36, 98, 31 };
    EXPECT_GT (differing (off, mono, monoKey), 20) << "STEREO became MONO";
    EXPECT_GT (differing (off, meter, { roomEditorW / 2 - 150, roomEditorH / 2 - 40, 300, 80 }), 1500) << "the card";
}

TEST_F (UiDriverRoom, TheAmpsPowerSwitchSwitchesThePowerOffAsThePowerKeyDoes)
{
    const juce::StringArray script{
        awaitRoom(),
        e2e::pointCommand ("click", inRoom (RoomArt::ampHead.getCentre())),
        awaitArt ("close/amp.png", 20),
        e2e::pointCommand ("click", inCloseUp (RoomArt::ampCamera, RoomArt::ampPowerSwitch.getCentre())),
        "expect-param power Off",
        awaitArt ("room_off.png", 15),
        e2e::pointCommand ("click", powerKeyCentre),
        "expect-param power On",
        awaitArt ("room.png", 15),
    };
    const auto [code, out] = runAtDefaultSize (script);
    ASSERT_EQ (code, tovhost::exitOk) << out;
}

// In the smallest window the strip's keys take a large share of a close-up's bottom left, and
// they are tested before the close-up's own controls: the meter's AUDIO key once lay half under
// POWER ON, so a press on its lower half switched the power off.
TEST_F (UiDriverRoom, AtTheSmallestSizeTheMetersKeysAnswerAllOverAndThePowerStaysOn)
{
    constexpr int w = 570, h = 315;
    const auto s = (float) w / (float) RoomArt::pictureWidth; // the room covers it exactly
    const auto atSmallest = [s] (Pt picture)
    { return picture * s; };
    const auto audio = RoomArt::meterCamera.map (RoomArt::meterAudioButton);
    // Just inside the key's bottom corners, where the strip would be if it reached that far.
    const auto bottomLeft = atSmallest ({ audio.getX() + 2.0f / s, audio.getBottom() - 1.5f / s });
    const auto bottomRight = atSmallest ({ audio.getRight() - 2.0f / s, audio.getBottom() - 1.5f / s });
    const juce::StringArray script{
        awaitRoom(),
        e2e::pointCommand ("click", atSmallest (RoomArt::meterBox.getCentre())),
        awaitArt ("close/meter.png", 20),
        "snapshot smallest_meter",
        e2e::pointCommand ("click", bottomLeft),
        "wait 400",
        "snapshot smallest_meter_audio",
        "expect-param power On",
        "key return",
        e2e::pointCommand ("click", bottomRight),
        "wait 400",
        "expect-param power On",
        "key return",
    };
    const auto result = UiDriverFixture::run (script.joinIntoString ("\n"), juce::String (w) + "x" + juce::String (h));
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err << result.out;

    // The key answered with its card over the close-up.
    const auto before = snapshot ("smallest_meter"), after = snapshot ("smallest_meter_audio");
    ASSERT_TRUE (before.isValid() && after.isValid());
    ASSERT_EQ (before.getWidth(), w);
    EXPECT_GT (differing (before, after, { w / 2 - 100, h / 2 - 30, 200, 60 }), 1000) << "the card";
}

/** An environment variable set for one scope (the host runs the plug-in in this process). */
struct ScopedEnvironment
{
    const char* name;
    explicit ScopedEnvironment (const char* n, const char* value) : name (n) { ::setenv (name, value, 1); }
    ~ScopedEnvironment() { ::unsetenv (name); }
};

double luminance (juce::Colour c)
{
    const auto linear = [] (juce::uint8 v)
    {
        const auto s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

// Over the lit room the update card's glass let the amplifier, the meter and the deck show
// through its text; the room behind its body's empty lower part measured 2.8:1 from its lightest
// to its darkest point.
TEST_F (UiDriverRoom, TheUpdateCardsGlassKeepsTheRoomFaintBehindItsText)
{
    const ScopedEnvironment view ("ZB_VIEW", ""), card ("ZB_CARD", "1");
    // The card at the default size: 560 x 280, centred; "Install now" amber at its lower left.
    const juce::Rectangle<int> area (roomEditorW / 2 - 280, roomEditorH / 2 - 140, 560, 280);
    const juce::StringArray script{
        // The card comes up over the room 900 ms after the room is built.
        "await-colour " + juce::String (area.getX() + 33) + " " + juce::String (area.getY() + 221) + " 140 30 ffb452 30 500 120000",
        "wait 500",
        "snapshot update_card",
    };
    const auto [code, out] = runAtDefaultSize (script);
    ASSERT_EQ (code, tovhost::exitOk) << out;
    const auto image = snapshot ("update_card");
    ASSERT_TRUE (image.isValid());

    double lightest = 0.0, darkest = 1.0;
    for (int y = area.getY() + 166; y < area.getY() + 210; ++y)
        for (int x = area.getX() + 12; x < area.getRight() - 12; ++x)
        {
            const auto l = luminance (image.getPixelAt (x, y));
            lightest = juce::jmax (lightest, l);
            darkest = juce::jmin (darkest, l);
        }
    EXPECT_LT ((lightest + 0.05) / (darkest + 0.05), 1.7);
}

TEST_F (UiDriverRoom, APostItOpensFromTheRoomAndItsAnswerTakesItDown)
{
    // The meter's audio key leaves a note about the host's audio settings on the wall.
    const auto audioKey = inCloseUp (RoomArt::meterCamera, RoomArt::meterAudioButton.getCentre());
    const auto noteCentre = inRoom (onQuad (RoomArt::noteQuad(), 0.5f, 0.5f));
    // Its only word, "ok", answers no: the decline area of the note's 720 x 720 close-up.
    const auto decline = onQuad (RoomArt::noteCamera.map (RoomArt::noteQuad()), 430.0f / 720.0f, 605.0f / 720.0f).transformedBy (roomCover());
    const juce::StringArray script{
        awaitRoom(),
        e2e::pointCommand ("click", inRoom (RoomArt::meterBox.getCentre())),
        awaitArt ("close/meter.png", 20),
        e2e::pointCommand ("click", audioKey),
        "wait 300",
        "key return",
        e2e::pointCommand ("click", { 12.0f, 12.0f }),
        awaitArt ("room.png", 15),
        "snapshot note_in_room",
        e2e::pointCommand ("click", noteCentre),
        awaitArt ("close/note_pink.png", 25),
        "snapshot note_open",
        e2e::pointCommand ("click", decline),
        awaitArt ("room.png", 15),
        "snapshot note_answered",
    };
    const auto [code, out] = runAtDefaultSize (script);
    ASSERT_EQ (code, tovhost::exitOk) << out;

    const auto shown = snapshot ("note_in_room"), answered = snapshot ("note_answered");
    ASSERT_TRUE (shown.isValid() && answered.isValid());
    // The note was on the wall and is gone again: its spot shows the bare plate.
    const auto spot = RoomArt::noteSpot.transformedBy (roomCover()).toNearestInt();
    const auto plate = tovhost::readPicture (art().getChildFile ("room.png")).rescaled (roomEditorW, roomEditorH);
    EXPECT_GT (differing (plate, shown, spot), 300);
    EXPECT_LT (differing (plate, answered, spot), 60);
}

TEST_F (UiDriverRoom, TheHelpKeyOpensTheHelpMapAClickElsewhereClosesItAndF1ReplaysTheGuide)
{
    // The help key shows a cross while the map is open.
    const juce::StringArray script{
        awaitRoom(),
        e2e::pointCommand ("click", helpKeyCentre),
        "snapshot help_open",
        "click 700 130",
        "snapshot help_closed",
        "key F1",
        // Not the map: the first-run guide speaks again, its title typing itself on the card
        // in the middle of the room.
        "await-colour 410 286 244 19 E0D6BC 24 20 20000",
        "snapshot help_f1",
    };
    const auto [code, out] = runAtDefaultSize (script);
    ASSERT_EQ (code, tovhost::exitOk) << out;

    const auto crossInk = [] (const juce::Image& image)
    {
        int n = 0;
        for (const auto d : { -4, -3, 3, 4 })
            for (const auto& p : { helpKeyCentre.translated ((float) d, (float) d), helpKeyCentre.translated ((float) d, (float) -d) })
                n += image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y)).getBrightness() > 0.6f ? 1 : 0;
        return n;
    };
    const auto open = snapshot ("help_open"), closed = snapshot ("help_closed"), f1 = snapshot ("help_f1");
    ASSERT_TRUE (open.isValid() && closed.isValid() && f1.isValid());
    EXPECT_GE (crossInk (open), 4);
    EXPECT_EQ (crossInk (closed), 0);
    EXPECT_EQ (crossInk (f1), 0);
}
} // namespace
} // namespace TOV_UNITY_ID
