#pragma once

// The one table of where everything is. The room is laid out here in the pixels of the room
// plate (1900 x 1050); every close-up is a camera on that same room, so each close-up
// coordinate is a room coordinate seen through its camera. The pictures are drawn from
// these numbers and the documents are written from them, so what is drawn and what is
// clickable cannot drift apart.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>
#include <vector>

namespace RoomArt
{
using Pt = juce::Point<float>;
using Box = juce::Rectangle<float>;
using Quad = std::array<Pt, 4>;

constexpr int pictureWidth = 1900;
constexpr int pictureHeight = 1050;

inline Box box (float x0, float y0, float x1, float y1) { return { x0, y0, x1 - x0, y1 - y0 }; }

/** Where a close-up looks: the room point at the picture's centre and the magnification. */
struct Camera
{
    Pt centre{ 950.0f, 525.0f };
    float zoom = 1.0f;

    juce::AffineTransform toPicture() const
    {
        return juce::AffineTransform::translation (-centre.x, -centre.y).scaled (zoom).translated (pictureWidth * 0.5f, pictureHeight * 0.5f);
    }
    Pt map (Pt p) const { return p.transformedBy (toPicture()); }
    Box map (Box b) const { return Box (map (b.getTopLeft()), map (b.getBottomRight())); }
    Quad map (const Quad& q) const { return { map (q[0]), map (q[1]), map (q[2]), map (q[3]) }; }
};

/** The square picture area of one frame of a knob's strip: the knob and a margin. */
inline juce::Rectangle<int> knobFrame (const Camera& camera, Pt centre, float radius)
{
    const auto c = camera.map (centre);
    const auto tile = (int) std::ceil (radius * camera.zoom * 2.0f + 6.0f);
    return { (int) std::floor (c.x - (float) tile * 0.5f), (int) std::floor (c.y - (float) tile * 0.5f), tile, tile };
}

/** The picture area of one frame of a fader's strip: the whole track and the cap at either end. */
inline juce::Rectangle<int> faderFrame (const Camera& camera, Pt lo, Pt hi, float width)
{
    return Box (camera.map (hi), camera.map (lo)).expanded (width * 1.8f * camera.zoom, width * 1.4f * camera.zoom).getSmallestIntegerContainer();
}

// ---- Room architecture.
constexpr float floorLine = 648.0f;     // where the back wall meets the floor
constexpr float skirtingHeight = 16.0f; // skirting board above the floor line
const Pt vanishingPoint{ 940.0f, 430.0f };
const Pt lampBulb{ 1360.0f, 146.0f };
const Pt lightPool{ 1120.0f, 640.0f }; // centre of the lamp's pool of light

// ---- Pedals: six on the board, each box [x0, pedalTop, x0 + 100, pedalTop + 170]; local
// coordinates below run from the box's top-left corner. The board stands clear of the room's
// bottom-left key strip at every window size (at the smallest, the strip covers the room below
// y 930 as far right as x 1177).
struct KnobDesign
{
    const char* param; // the knob's key in the scene, bound by the main UI
    const char* label; // what is printed under (or over) it
    float x, y, r;     // local centre and radius
    bool selector;     // a pointer-only selector knob (mode switches)
    std::vector<const char*> positions; // a selector's printed positions, from its left stop
    std::vector<float> stops;           // where they stand in the knob's travel; none: evenly from end to end
};

// The gate's MODE is a two-way switch. The view turns its pointer to 0.4142857 (GATE) or
// 0.5428572 (MUTE) of a knob's travel on any strip but one of two frames, which shows the two
// positions as its frames: they are printed there, 29 and 38 steps of 70 (-24 and +12 degrees).
constexpr int gateModeSteps = 70;

inline const std::vector<float>& gateModeStops()
{
    static const std::vector<float> stops{ 29.0f / (float) gateModeSteps, 38.0f / (float) gateModeSteps };
    return stops;
}

/** Where a selector's printed position i stands, as a fraction of the knob's travel. */
inline float selectorStop (const KnobDesign& knob, size_t i)
{
    if (i < knob.stops.size())
        return knob.stops[i];
    return knob.positions.size() < 2 ? 0.0f : (float) i / (float) (knob.positions.size() - 1);
}

struct LedDesign
{
    const char* key;
    float x, y;
    float radius;        // fraction of 900, as the scene document stores it
    juce::uint32 colour; // the lit colour
};

struct PedalDesign
{
    const char* name;
    const char* label;
    juce::uint32 body;
    juce::uint32 ink;
    std::vector<KnobDesign> knobs;
    std::vector<LedDesign> leds;
};

constexpr float pedalTop = 744.0f;
constexpr float pedalWidth = 100.0f;
constexpr float pedalHeight = 170.0f;
inline float pedalX0 (int k) { return 360.0f + 120.0f * (float) k; }
inline Box pedalBox (int k) { return { pedalX0 (k), pedalTop, pedalWidth, pedalHeight }; }
inline Box pedalSwitchLocal() { return box (32.0f, 122.0f, 68.0f, 158.0f); }

inline const std::vector<PedalDesign>& pedals()
{
    static const std::vector<PedalDesign> all{
        { "gate", "NOISE GATE", 0xff2d5f86, 0xfff2efe6, { { "THRESHOLD", "THRESHOLD", 27, 36, 10, false, {}, {} }, { "DECAY", "RELEASE", 73, 36, 10, false, {}, {} }, { "MODE", "MODE", 50, 74, 7, true, { "GATE", "MUTE" }, gateModeStops() } }, { { "gate", 66, 13, 0.005f, 0xffff3a20 }, { "gate_reduction", 34, 13, 0.004f, 0xffffb020 } } },
        { "comp", "COMPRESSOR", 0xff3d8f5a, 0xfff6f1e2, { { "OUTPUT", "OUTPUT", 28, 40, 12, false, {}, {} }, { "SENSITIVITY", "SENSITIVITY", 72, 40, 12, false, {}, {} } }, { { "comp", 50, 13, 0.005f, 0xffff3a20 } } },
        { "drive", "OVERDRIVE", 0xffd9a520, 0xff1d1a16, { { "LEVEL", "LEVEL", 28, 40, 12, false, {}, {} }, { "GAIN", "DRIVE", 72, 40, 12, false, {}, {} } }, { { "drive", 50, 13, 0.005f, 0xffff3a20 } } },
        { "eq", "GRAPHIC EQ", 0xffd8d3c8, 0xff23201c, {}, { { "eq", 50, 12, 0.005f, 0xffff3a20 } } },
        { "delay", "ANALOG DELAY", 0xff6c3d8c, 0xfff3ecf6, { { "ELEVEL", "MIX", 26, 34, 10, false, {}, {} }, { "FBACK", "REPEATS", 74, 34, 10, false, {}, {} }, { "DTIME", "TIME", 26, 72, 10, false, {}, {} }, { "MODE", "MODE", 74, 72, 8, true, { "LONG", "MED", "SHORT", "HOLD" }, {} } }, { { "delay", 50, 13, 0.005f, 0xffff3a20 } } },
        { "reverb", "REVERB", 0xff1f2327, 0xffd9dde0, { { "MIX", "MIX", 26, 34, 10, false, {}, {} }, { "DECAY", "DECAY", 74, 34, 10, false, {}, {} }, { "TONE", "TONE", 26, 72, 10, false, {}, {} }, { "MODE", "MODE", 74, 72, 8, true, { "PLATE", "HALL", "SPRING", "MOD" }, {} } }, { { "reverb", 50, 13, 0.005f, 0xff3a9cff } } },
    };
    return all;
}

// The graphic EQ's seven faders, local: x = 15 + 11.7 i, from lo (bottom) to hi (top).
inline const std::array<const char*, 7>& eqBands()
{
    static const std::array<const char*, 7> bands{ "100", "200", "400", "800", "1K6", "3K2", "LEVEL" };
    return bands;
}
constexpr float eqFaderLoY = 86.0f, eqFaderHiY = 30.0f, eqFaderW = 3.0f;
inline float eqFaderX (int i) { return 15.0f + 11.66f * (float) i; }

// The pedalboard, a trapezoid on the floor (its room outline).
inline Quad boardOutline() { return { Pt (350.0f, pedalTop - 15.0f), Pt (1070.0f, pedalTop - 15.0f), Pt (1080.0f, pedalTop + pedalHeight + 12.0f), Pt (340.0f, pedalTop + pedalHeight + 12.0f) }; }

/** Where the room's bottom-left key strip lies over the room at the smallest window: nothing
    that can be clicked may lie under it. */
const Box stripShadowAtSmallest = box (0.0f, 930.0f, 1178.0f, 1050.0f);

// ---- Amplifier head on its cabinet.
const Box ampHead = box (630.0f, 255.0f, 1170.0f, 425.0f);
const Box ampHeadTarget = box (620.0f, 250.0f, 1180.0f, 420.0f);
const Box ampPanel = box (650.0f, 336.0f, 1150.0f, 410.0f);
struct AmpKnob
{
    const char* param;
    const char* label;
    float x;
};
inline const std::array<AmpKnob, 5>& ampKnobs()
{
    static const std::array<AmpKnob, 5> all{ { { "VOLUME", "VOLUME", 752.0f }, { "BASS", "BASS", 822.0f }, { "MIDDLE", "MIDDLE", 892.0f }, { "TREBLE", "TREBLE", 962.0f }, { "PRESENCE", "PRESENCE", 1032.0f } } };
    return all;
}
constexpr float ampKnobY = 378.0f, ampKnobR = 14.0f;
const Pt ampJewel{ 1105.0f, 375.0f };
// The power toggle beside the jewel, with the margin a finger needs; the close-up's click on it
// switches the power as the strip's power key does.
const Box ampPowerSwitch = box (1124.0f, 366.0f, 1140.0f, 390.0f);
constexpr float ampJewelR = 9.0f;
// The cabinet stands on the floor behind the pedalboard.
const Box cabBody = box (640.0f, 428.0f, 1160.0f, 722.0f);
const Box cabGrille = box (666.0f, 452.0f, 1134.0f, 698.0f);

// ---- Shelf with the meter and the metronome; desk with the tape deck and the paper.
const Box shelf = box (1205.0f, 585.0f, 1815.0f, 600.0f);
const Box meterBox = box (1240.0f, 425.0f, 1500.0f, 585.0f); // printed "AUDIO STATION"
constexpr int meterLedsPerRow = 12; // IN row, then OUT row: 24 LEDs
constexpr float meterInY = 452.0f, meterOutY = 476.0f, meterLedX0 = 1300.0f, meterLedPitch = 14.0f, meterLedRadius = 0.0055f;
inline Pt meterLed (int row, int k) { return { meterLedX0 + meterLedPitch * (float) k, row == 0 ? meterInY : meterOutY }; }
struct MeterKnob
{
    const char* key;
    const char* label;
    float x;
};
inline const std::array<MeterKnob, 3>& meterKnobs()
{
    static const std::array<MeterKnob, 3> all{ { { "meter_INPUT", "INPUT", 1290.0f }, { "meter_MASTER", "MASTER", 1370.0f }, { "meter_WIDTH", "WIDTH", 1450.0f } } };
    return all;
}
constexpr float meterKnobY = 528.0f, meterKnobR = 15.0f;
// The keys sit high enough that the close-up shows them above the key strip at every window
// size (at the smallest, the strip covers the close-up below y 930 as far right as x 1047).
const Box meterAudioButton = box (1256.0f, 556.0f, 1290.0f, 570.0f);
const Box meterResetButton = box (1450.0f, 556.0f, 1484.0f, 570.0f);

const Box metronomeBox = box (1540.0f, 380.0f, 1780.0f, 585.0f);
inline Quad metronomeScreen() { return { Pt (1566.0f, 401.0f), Pt (1754.0f, 399.0f), Pt (1755.0f, 509.5f), Pt (1565.0f, 510.5f) }; }
const Pt metronomeLed{ 1594.0f, 548.0f };
const Box metronomeRun = box (1650.0f, 534.0f, 1698.0f, 562.0f);
const Box metronomeTap = box (1708.0f, 534.0f, 1756.0f, 562.0f);
const Box metronomeNamePlate = box (1610.0f, 571.0f, 1710.0f, 581.0f); // where "TOVMARK  METRO" is printed

const Box desk = box (1180.0f, 610.0f, 1900.0f, 862.0f); // the desk top as seen
const Box tableBox = box (1180.0f, 862.0f, 1900.0f, 1050.0f);
const Box tapeBox = box (1220.0f, 630.0f, 1620.0f, 800.0f);
inline Quad tapeScreen() { return { Pt (1240.0f, 652.0f), Pt (1472.0f, 651.0f), Pt (1472.0f, 716.5f), Pt (1240.0f, 717.5f) }; }
inline Quad tapeWindow() { return { Pt (1240.0f, 727.0f), Pt (1400.0f, 727.0f), Pt (1400.0f, 788.0f), Pt (1240.0f, 788.0f) }; }
const std::array<Pt, 2> tapeHubs{ Pt (1283.0f, 757.5f), Pt (1357.0f, 757.5f) };
constexpr float tapeHubR = 15.0f;
inline const std::array<const char*, 9>& tapeButtons()
{
    static const std::array<const char*, 9> names{ "play", "stop", "rec", "rew", "ff", "a", "b", "loop", "rtz" };
    return names;
}
inline Box tapeButton (int i)
{
    const auto row = i < 5 ? 0 : 1;
    const auto col = i < 5 ? i : i - 5;
    return { 1412.0f + 39.0f * (float) col, 730.0f + 32.0f * (float) row, 34.0f, 26.0f };
}
const Pt tapeLoopLed{ 1596.0f, 664.0f };
const Pt tapeFaderLo{ 1500.0f, 712.0f }, tapeFaderHi{ 1500.0f, 656.0f };
constexpr float tapeFaderW = 3.0f;

const Box paperBox = box (1660.0f, 640.0f, 1880.0f, 862.0f);
// A few magazines lying in front of the tape deck's right half: the tape close-up sees them at
// its bottom right, clear of the key strip.
const Box magazinesBox = box (1448.0f, 806.0f, 1656.0f, 860.0f);
inline Quad paperSheet() { return { Pt (1701.0f, 660.0f), Pt (1841.0f, 662.0f), Pt (1843.0f, 858.0f), Pt (1699.0f, 856.0f) }; }

// ---- Wall: eight picture frames, the clock, the post-it spot; the lamp hangs above the desk.
inline Box frameBox (int i)
{
    const auto side = 122.0f + 8.0f * (float) (i % 3);
    const auto y0 = 40.0f + 12.0f * (float) ((i * 2) % 3);
    return { 40.0f + 150.0f * (float) i, y0, side, side };
}
// A frame never hangs quite straight: each is turned a little about its centre.
inline juce::AffineTransform frameTilt (int i)
{
    const auto c = frameBox (i).getCentre();
    return juce::AffineTransform::rotation ((float) ((i * 5) % 7 - 3) * 0.0035f, c.x, c.y);
}
inline Quad framePicture (int i)
{
    const auto b = frameBox (i).reduced (17.0f);
    const auto t = frameTilt (i);
    return { b.getTopLeft().transformedBy (t), b.getTopRight().transformedBy (t), b.getBottomRight().transformedBy (t), b.getBottomLeft().transformedBy (t) };
}
// The case runs on below the screen, so the mode keys of the close-up lie on it at every
// window size (they need up to 55 room units at the smallest), and the name sits above.
const Box clockCase = box (1520.0f, 30.0f, 1860.0f, 240.0f);
const Box clockScreen = box (1550.0f, 66.0f, 1830.0f, 166.0f);
// The metal lip round the screen. The close-up's keys start 0.45 of a key's height below the
// screen, which at the largest window is only 2.25 room units: a wider bezel lies under them.
constexpr float clockBezel = 2.0f;
const Box noteSpot = box (1240.0f, 210.0f, 1400.0f, 370.0f);
inline Quad noteQuad() { return { Pt (1254.0f, 226.0f), Pt (1385.0f, 220.0f), Pt (1391.0f, 352.0f), Pt (1259.0f, 357.0f) }; }
const Box lampTarget = box (1260.0f, 0.0f, 1460.0f, 170.0f);
// The enamel sign on the wall beside the lamp's cord; a click on it looks from above.
const Box signBox = box (1264.0f, 8.0f, 1346.0f, 66.0f);
const Box guitarTarget = box (30.0f, 240.0f, 330.0f, 1040.0f);

// Cables on the floor: guitar to the first pedal, last pedal to the amplifier.
inline std::vector<std::vector<Pt>> cables()
{
    std::vector<Pt> guitarLead, ampLead;
    for (int i = 0; i < 16; ++i)
    {
        const auto t = (float) i / 15.0f;
        // From the guitar's output jack down to the floor and into the first pedal.
        const auto jack = pedalTop + 35.0f;
        guitarLead.push_back ({ 262.0f + 96.0f * t, 975.0f + 110.0f * t * (1.0f - t) - (975.0f - jack) * t * t });
        // Along the floor from the last pedal to behind the cabinet's right corner.
        ampLead.push_back ({ 1062.0f + 110.0f * t - 20.0f * t * t, jack + 3.0f - 80.0f * t + 30.0f * t * (1.0f - t) });
    }
    return { guitarLead, ampLead };
}

// ---- Cameras of the close-ups.
// A close-up's controls (and the pedals, the metronome's name and the magazines) stay clear of
// the key strip at its bottom left: at the smallest window it covers the picture below y 930
// as far right as x 1047.
// A pedal sits a little above the middle, so its foot and its neighbours' clear the strip.
inline Camera pedalCamera (int k) { return { pedalBox (k).getCentre().translated (0.0f, 9.0f), 5.2f }; }
const Camera pedalboardCamera{ { 710.0f, pedalTop + 88.0f }, 2.45f };
const Camera ampCamera{ { 900.0f, 345.0f }, 3.3f };
const Camera meterCamera{ { 1370.0f, 505.0f }, 6.1f };
const Camera metronomeCamera{ { 1660.0f, 492.0f }, 4.4f };
const Camera tapeCamera{ { 1420.0f, 715.0f }, 4.4f };
// The sheet fills the view's height, a little right of the middle so its page keys clear the strip.
const Camera paperCamera{ { 1750.0f, 757.0f }, 5.1f };
const Camera tableCamera{ { 1520.0f, 700.0f }, 1.7f };
const Camera clockCamera{ { 1690.0f, 135.0f }, 4.0f };
const Camera guitarCamera{ { 120.0f, 600.0f }, 1.25f }; // keeps the left of the picture bare for the tuner
const Camera aboveCamera{ { 950.0f, 525.0f }, 1.03f };
inline Camera frameCamera (int i) { return { frameBox (i).getCentre(), 5.4f }; }
const Camera noteCamera{ noteSpot.getCentre(), 5.5f };

// ---- The office (its own 1900 x 1050 canvas).
const Box officeDesk = box (300.0f, 640.0f, 1700.0f, 760.0f);
// The telephone sits left of the middle, under the help map's "Phone" leader, and the post-it
// sticks to its top edge, under the "Notes" leader.
const Box phoneBody = box (520.0f, 600.0f, 840.0f, 760.0f);
struct PhoneKey
{
    const char* name;
    const char* label;
};
inline const std::array<PhoneKey, 5>& phoneKeys()
{
    static const std::array<PhoneKey, 5> keys{ { { "support", "Support" }, { "bug", "Report a bug" }, { "website", "Website" }, { "manual", "Manual" }, { "whatsnew", "What's new" } } };
    return keys;
}
inline Box phoneKeyRow (int i) { return { phoneBody.getX() + 206.0f, 624.0f + 24.0f * (float) i, 100.0f, 20.0f }; }
inline Box phoneKeyCap (int i) { return { phoneBody.getX() + 286.0f, 627.0f + 24.0f * (float) i, 16.0f, 14.0f }; }
const Box officeNoteBox = box (680.0f, 500.0f, 800.0f, 615.0f);
inline Quad officeNoteQuad() { return { Pt (691.0f, 510.0f), Pt (789.0f, 506.0f), Pt (793.0f, 604.0f), Pt (694.0f, 608.0f) }; }
const Camera phoneCamera{ phoneBody.getCentre().translated (0.0f, -10.0f), 5.0f };
const Camera officeNoteCamera{ officeNoteBox.getCentre(), 7.0f };
const Pt officeLamp{ 420.0f, 360.0f };
// The office is lit by the room's light function moved so its pool lies under the desk lamp.
const Pt officeLightShift{ 640.0f, -10.0f };
} // namespace RoomArt
