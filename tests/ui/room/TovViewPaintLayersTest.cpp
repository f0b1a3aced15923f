// The room's live layers on a small hand-made scene whose plate fills the view one to one:
// painted meter LEDs and their colours, knob strip frames, pedal LEDs and cable pulses.

#include "RoomSceneSupport.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
constexpr int side = 200;

juce::Image layersOf (TovView& view)
{
    juce::Image image (juce::Image::RGB, side, side, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    view.paintEntireComponent (g, false);
    return image;
}

/** A strip of count square frames of tile pixels; frame k is coloured (step k, 100, 40). */
juce::Image strip (int tile, int count, int step)
{
    juce::Image image (juce::Image::ARGB, tile, tile * count, false, juce::SoftwareImageType());
    for (int k = 0; k < count; ++k)
        image.clear ({ 0, k * tile, tile, tile }, juce::Colour ((juce::uint8) (step * k), 100, 40));
    return image;
}

juce::String points (int n, float y)
{
    juce::StringArray list;
    for (int i = 0; i < n; ++i)
        list.add ("[" + juce::String (10 + 12 * i) + ", " + juce::String (y) + "]");
    return "[" + list.joinIntoString (", ") + "]";
}

class RoomLayers : public ::testing::Test
{
protected:
    RoomTest::SceneFolder folder;
    std::unique_ptr<TovView> view;
    juce::Slider compOutput, gateMode;
    juce::ToggleButton gateOn, compOn;

    void SetUp() override
    {
        juce::Image plate (juce::Image::RGB, side, side, false, juce::SoftwareImageType());
        plate.clear (plate.getBounds(), juce::Colour (0xff202020));
        ArtTest::writePng (folder.art.getChildFile ("room.png"), plate);
        ArtTest::writePng (folder.art.getChildFile ("room_off.png"), plate);
        ArtTest::writePng (folder.art.getChildFile ("sprites/out.png"), strip (10, 64, 4));
        ArtTest::writePng (folder.art.getChildFile ("sprites/mode.png"), strip (10, 7, 30));
        ArtTest::writePng (folder.art.getChildFile ("sprites/one.png"), strip (10, 1, 0));

        // Meter: six LEDs a row, IN at y 20 and OUT at y 45; they are painted (no lamp patches).
        juce::StringArray leds;
        for (int row = 0; row < 2; ++row)
            for (int j = 0; j < 6; ++j)
                leds.add ("{\"px\": [" + juce::String (20 + 25 * j) + ", " + juce::String (20 + 25 * row) + "], \"radius\": 0.006}");

        folder.write ("scene.json", R"({
          "pedals": {
            "gate": {"box": [0, 150, 50, 200], "leds": [{"key": "gate", "px": [20, 160], "radius": 0.005},
                                                        {"key": "gate_reduction", "px": [40, 160], "radius": 0.005}]},
            "comp": {"box": [60, 150, 110, 200], "leds": [{"key": "comp", "px": [80, 160], "radius": 0.005}]}
          },
          "meter": {"box": [0, 0, 200, 60], "leds": [)" +
                                        leds.joinIntoString (", ") + R"(]},
          "cables": [{"points": )" + points (13, 100) +
                                        R"(}, {"points": )" + points (14, 120) + R"(}]
        })");
        folder.write ("sprites/index.json", R"({"knobs": {
            "comp_OUTPUT": {"pedal": "comp", "param": "OUTPUT", "tile": 10, "count": 64, "origin": [120, 140], "file": "out.png"},
            "gate_MODE": {"pedal": "gate", "param": "MODE", "tile": 10, "count": 7, "origin": [140, 140], "file": "mode.png"},
            "drive_GAIN": {"pedal": "drive", "param": "GAIN", "tile": 10, "count": 1, "origin": [160, 140], "file": "one.png"}}})");

        view = folder.view();
        view->setSize (side, side);
        view->warm = 1.0f;
        view->lampFade = 1.0f;
        view->glowClock = 42.84f;
        compOutput.setRange (0.0, 1.0);
        gateMode.setRange (0.0, 1.0, 1.0);
        view->controls.at ("comp_OUTPUT").slider = &compOutput;
        view->controls.at ("gate_MODE").slider = &gateMode;
        gateOn.setToggleState (true, juce::dontSendNotification);
        compOn.setToggleState (true, juce::dontSendNotification);
        view->pedals.at (0).button = &gateOn;
        view->pedals.at (1).button = &compOn;
    }
};

TEST_F (RoomLayers, MeterLedsArePaintedGreenAmberAndRed)
{
    view->inLevel = 1.0f;
    view->outLevel = 0.4f; // sqrt 0.63: positions 0 to 0.6 light
    const auto image = layersOf (*view);
    enum Hue
    {
        dark,
        green,
        amber,
        red
    };
    auto hueAt = [&image] (int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        if (c.getRed() < 60 && c.getGreen() < 60)
            return dark;
        if (c.getGreen() > c.getRed())
            return green;
        return c.getGreen() > 150 ? amber : red;
    };
    const Hue in[] = { green, green, green, green, amber, red };
    const Hue out[] = { green, green, green, green, dark, dark };
    for (int j = 0; j < 6; ++j)
    {
        SCOPED_TRACE (j);
        EXPECT_EQ (hueAt (20 + 25 * j, 20), in[j]);
        EXPECT_EQ (hueAt (20 + 25 * j, 45), out[j]);
    }

    // A dim lamp hides the meter altogether.
    view->lampFade = 0.019f;
    const auto dim = layersOf (*view);
    EXPECT_LT (dim.getPixelAt (20, 20).getGreen(), 60);
}

struct LayerKnobCase
{
    double comp, gate;
    int compFrame, gateFrame;
};

/** The frame a strip shows, from its red under the room's faint wandering glow, which is
    measured on the one-frame strip beside it (always frame 0, red 0). */
int frameAt (const juce::Image& image, int x, int step)
{
    const auto glow = (float) image.getPixelAt (165, 145).getRed();
    const auto red = ((float) image.getPixelAt (x, 145).getRed() - glow) / (1.0f - glow / 255.0f);
    return juce::roundToInt (red / (float) step);
}

TEST_F (RoomLayers, KnobStripsShowTheFrameOfTheirValue)
{
    // 64 frames at 0.5 show frame 32 (31.5 away from zero); gate_MODE on 7 frames shows 2 or 3;
    // a strip of one frame always shows frame 0.
    const LayerKnobCase cases[] = { { 0.5, 0.0, 32, 2 }, { 0.0, 1.0, 0, 3 }, { 1.0, 0.0, 63, 2 }, { 0.25, 1.0, 16, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.comp);
        compOutput.setValue (c.comp, juce::dontSendNotification);
        gateMode.setValue (c.gate, juce::dontSendNotification);
        const auto image = layersOf (*view);
        EXPECT_EQ (frameAt (image, 125, 4), c.compFrame);
        EXPECT_EQ (frameAt (image, 145, 30), c.gateFrame);
    }

    // An unbound knob shows its middle frame.
    view->controls.at ("comp_OUTPUT").slider = nullptr;
    EXPECT_EQ (frameAt (layersOf (*view), 125, 4), 32);
}

/** A software context that counts the knob strips (pictures 10 pixels wide) drawn into it. */
struct StripCounter : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
    int strips = 0;
    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
    {
        strips += image.getWidth() == 10 ? 1 : 0;
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (image, t);
    }
};

TEST_F (RoomLayers, KnobStripsOutsideTheRepaintedAreaAreSkipped)
{
    // The knobs' squares: (120, 140), (140, 140) and (160, 140), 10 pixels each.
    const std::pair<juce::Rectangle<int>, int> cases[] = { { { 0, 0, 200, 200 }, 3 }, { { 0, 0, 100, 100 }, 0 }, { { 116, 136, 2, 2 }, 0 }, { { 125, 145, 2, 2 }, 1 }, { { 128, 145, 14, 2 }, 2 } };
    for (const auto& [clip, drawn] : cases)
    {
        SCOPED_TRACE (clip.toString());
        juce::Image image (juce::Image::RGB, side, side, true, juce::SoftwareImageType());
        StripCounter context (image);
        {
            juce::Graphics g (context);
            g.reduceClipRegion (clip);
            view->paint (g);
        }
        EXPECT_EQ (context.strips, drawn);
    }
}

TEST_F (RoomLayers, PedalLedsFollowLevelSwitchAndGateReduction)
{
    const auto none = layersOf (*view);
    auto lit = [&none] (const juce::Image& image, int x)
    { return image.getPixelAt (x, 160).getRed() > none.getPixelAt (x, 160).getRed() + 10; };

    view->pedalLevels = { 1.0f, 1.0f };
    view->gateReduction = 1.0f;
    auto image = layersOf (*view);
    EXPECT_TRUE (lit (image, 20));
    EXPECT_TRUE (lit (image, 40));
    EXPECT_TRUE (lit (image, 80));

    // A switched-off pedal is dark whatever its level; its gain-reduction LED is not gated.
    gateOn.setToggleState (false, juce::dontSendNotification);
    image = layersOf (*view);
    EXPECT_FALSE (lit (image, 20));
    EXPECT_TRUE (lit (image, 40));
    EXPECT_TRUE (lit (image, 80));

    // Dark for the first 55 % of the warm-up.
    view->warm = 0.55f;
    image = layersOf (*view);
    EXPECT_FALSE (lit (image, 40));
    EXPECT_FALSE (lit (image, 80));
}

TEST_F (RoomLayers, CablePulsesNeedFourteenPoints)
{
    view->cableLevel = 1.0f;
    view->cablePhase = 0.0f;
    const auto start = layersOf (*view);
    view->cablePhase = 1.0f;
    const auto end = layersOf (*view);
    // The 13-point cable at y 100 never shows a pulse; the 14-point one at y 120 shows its last
    // segment once the head reaches the end, and nothing at the start.
    EXPECT_EQ (end.getPixelAt (148, 100), start.getPixelAt (148, 100));
    EXPECT_GT (end.getPixelAt (160, 120).getBlue(), start.getPixelAt (160, 120).getBlue() + 20);
    view->cableLevel = 0.0f;
    EXPECT_EQ (layersOf (*view).getPixelAt (16, 120), start.getPixelAt (16, 120));
}
} // namespace
} // namespace TOV_UNITY_ID
