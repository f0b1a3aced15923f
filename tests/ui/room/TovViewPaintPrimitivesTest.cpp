// The room view's drawing primitives, drawn into small pictures with the identity cover (a
// view without art), checked by the colour at known points.

#include "RoomViewSupport.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
using Pt = juce::Point<float>;

// Unlit segments are painted in this dark red rather than left out. Its red of 30 is far enough
// from the canvas's black for the tolerance of 3 to tell a dark segment from an unpainted spot.
const juce::Colour unlit{ 0xff1e0b0a };
const juce::Colour green{ 0xff00ff00 };

// A cleared software picture to draw into. Without alpha it starts opaque black, which suits
// checks of colour; with alpha it starts transparent, so the alpha read back shows how much was
// painted.
struct Canvas
{
    juce::Image image;
    explicit Canvas (int w = 200, int h = 200, bool alpha = false)
        : image (alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, true, juce::SoftwareImageType())
    {
    }
    juce::Colour at (int x, int y) const { return image.getPixelAt (x, y); }
};

bool nearEnough (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return RoomTest::nearColour (a, b, tolerance);
}

juce::Image filled (int w, int h, juce::Colour c)
{
    // The picture is created uncleared, so its pixels are undefined until the next line fills them
    // all.
    juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), c);
    return image;
}

class Primitives : public ::testing::Test
{
protected:
    TovView view{ juce::File() };
};

// ---- drawTime

struct DigitCase
{
    juce::juce_wchar c;
    const char* lit; // segments a..g lit
};

// One digit in (0, 0, 73, 100): s = 100, digit width 58, thickness 11.6; segment centres.
const Pt segmentCentre[7] = { { 29, 5.8f }, { 52.2f, 28 }, { 52.2f, 74 }, { 29, 94 }, { 5.8f, 74 }, { 5.8f, 28 }, { 29, 50 } };

TEST_F (Primitives, DrawTimeLightsEachDigitsSegments)
{
    // A character with no segments of its own, such as '-' or 'x', still takes a digit's place and
    // shows all seven segments unlit.
    const DigitCase cases[] = { { '0', "abcdef" }, { '1', "bc" }, { '2', "abdeg" }, { '3', "abcdg" }, { '4', "bcfg" }, { '5', "acdfg" }, { '6', "acdefg" }, { '7', "abc" }, { '8', "abcdefg" }, { '9', "abcdfg" }, { '-', "" }, { 'x', "" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::charToString (c.c));
        Canvas canvas (73, 100);
        {
            juce::Graphics g (canvas.image);
            view.drawTime (g, { 0, 0, 73, 100 }, juce::String::charToString (c.c), green, true);
        }
        for (int i = 0; i < 7; ++i)
        {
            // Index i stands for the letter 'a' + i: for '4', index 6 is 'g', which "bcfg" holds,
            // so the middle bar must be lit, while index 0 is 'a' and must be dark.
            const bool lit = juce::String (c.lit).containsChar ((juce::juce_wchar) ('a' + i));
            const auto p = segmentCentre[i];
            EXPECT_TRUE (nearEnough (canvas.at ((int) p.x, (int) p.y), lit ? green : unlit)) << "segment " << (char) ('a' + i);
        }
    }
}

TEST_F (Primitives, DrawTimeKeepsALitVerticalLitWhereTheMiddleBarMeetsIt)
{
    // Points inside both a vertical and the middle bar: lit whenever the vertical is, so an
    // unlit middle never draws a dark bar across a lit 0, 7 or 1.
    struct Junction
    {
        Pt p;
        char vertical;
    };
    const Junction junctions[] = { { { 48.7f, 47.7f }, 'b' }, { { 48.7f, 54.0f }, 'c' }, { { 9.3f, 54.0f }, 'e' }, { { 9.3f, 47.7f }, 'f' } };
    // The digits 0, 1 and 7 have a dark middle bar that must not cover a lit vertical. The digits
    // 4 and 2 have a lit one that must show even where the vertical is dark, as at 'e' of the 4 or
    // 'f' of the 2.
    const DigitCase cases[] = { { '0', "abcdef" }, { '1', "bc" }, { '7', "abc" }, { '4', "bcfg" }, { '2', "abdeg" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::charToString (c.c));
        Canvas canvas (73, 100);
        {
            juce::Graphics g (canvas.image);
            view.drawTime (g, { 0, 0, 73, 100 }, juce::String::charToString (c.c), green, true);
        }
        for (const auto& j : junctions)
        {
            const bool lit = juce::String (c.lit).containsChar ((juce::juce_wchar) j.vertical) || juce::String (c.lit).containsChar ('g');
            EXPECT_TRUE (nearEnough (canvas.at ((int) j.p.x, (int) j.p.y), lit ? green : unlit)) << "segment " << j.vertical;
        }
    }
}

TEST_F (Primitives, DrawTimeOfNoDigitsDrawsNothing)
{
    // Colons alone give no digit to size the display by, so they count as empty text.
    for (const auto* text : { "", ":", "::" })
    {
        Canvas canvas (100, 100);
        {
            juce::Graphics g (canvas.image);
            view.drawTime (g, { 0, 0, 100, 100 }, text, green, true);
        }
        // Every third pixel each way is sampled. The assertion ends the test at the first painted
        // point instead of reporting hundreds of them.
        for (int y = 0; y < 100; y += 3)
            for (int x = 0; x < 100; x += 3)
                ASSERT_EQ (canvas.at (x, y).getARGB(), 0xff000000u) << text;
    }
}

TEST_F (Primitives, DrawTimeFitsFourDigitsAndAColonAndLightsTheColonOnlyWhenAsked)
{
    // 4 x 0.73 + 0.28 = 3.2 digit heights fill the width: s = 100, centred vertically at y 450.
    for (const bool colonLit : { true, false })
    {
        // The height is far more than needed, so the width alone sets the digit size: 320 / 3.2 =
        // 100, and (1000 - 100) / 2 = 450 is the top of the digits.
        Canvas canvas (320, 1000);
        {
            juce::Graphics g (canvas.image);
            view.drawTime (g, { 0, 0, 320, 1000 }, "12:34", green, colonLit);
        }
        // Segment b's centre in a digit is (52.2, 28); the first digit starts at x 0 and y 450,
        // which gives (52, 478).
        EXPECT_TRUE (nearEnough (canvas.at (52, 478), green));                     // '1' segment b
        EXPECT_TRUE (nearEnough (canvas.at (29, 456), unlit));                     // '1' segment a
        // Two digits of 73 put the colon between x 146 and 174, so both dots are read near its
        // middle. Unlit dots are painted dark, not left out.
        EXPECT_TRUE (nearEnough (canvas.at (158, 482), colonLit ? green : unlit)); // upper dot
        EXPECT_TRUE (nearEnough (canvas.at (158, 516), colonLit ? green : unlit)); // lower dot
        // The third digit starts after two digits and the colon, 2 x 73 + 28 = 174, and the fourth
        // at 174 + 73 = 247.
        EXPECT_TRUE (nearEnough (canvas.at (174 + 29, 500), green));               // '3' segment g
        EXPECT_TRUE (nearEnough (canvas.at (247 + 6, 478), green));                // '4' segment f
        EXPECT_EQ (canvas.at (160, 300).getARGB(), 0xff000000u);             // above the digits
    }
}

// ---- clockText

struct ClockCase
{
    // 0 counts up from clockStart, 1 shows the local time and 2 shows what is left of the
    // countdown.
    int mode;
    juce::int64 leftMs;
    const char* expected;
};

TEST_F (Primitives, ClockTextOfTheCountdown)
{
    // Part seconds are dropped: 3723999 ms is 3723 whole seconds, or 1 h 2 min 3 s. Time below
    // zero shows as zero, and the hours grow to three digits at 100 rather than wrapping.
    const ClockCase cases[] = { { 2, -5000, "00:00:00" }, { 2, 0, "00:00:00" }, { 2, 3723999, "01:02:03" }, { 2, 360000000, "100:00:00" }, { 2, 59999, "00:00:59" } };
    for (const auto& c : cases)
    {
        view.clockMode = c.mode;
        view.countdownLeftMs = c.leftMs;
        EXPECT_EQ (view.clockText(), c.expected) << c.leftMs;
    }
}

TEST_F (Primitives, ClockTextOfTheTimerCountsFromItsStart)
{
    view.clockMode = 0;
    // Ahead by a second's margin: the text holds while the test takes less than a second.
    view.clockStart = juce::Time::getMillisecondCounterHiRes() - 3725000.0;
    EXPECT_EQ (view.clockText(), "01:02:05");
    view.clockStart = juce::Time::getMillisecondCounterHiRes() + 5000.0; // not started yet
    // A start in the future gives a negative elapsed time, which is held at zero.
    EXPECT_EQ (view.clockText(), "00:00:00");
    view.clockStart = juce::Time::getMillisecondCounterHiRes() - 360000000.0;
    EXPECT_EQ (view.clockText(), "100:00:00");
}

TEST_F (Primitives, ClockTextOfTheClockIsTheLocalTime)
{
    view.clockMode = 1;
    const auto text = view.clockText();
    const auto now = juce::Time::getCurrentTime();
    // The length is asserted first because the checks below pick characters by position. Minutes
    // and seconds are not compared, as they may move on between the two readings of the clock.
    ASSERT_EQ (text.length(), 8);
    EXPECT_EQ (text.substring (0, 2).getIntValue(), now.getHours());
    EXPECT_EQ (text[2], ':');
    EXPECT_EQ (text[5], ':');
}

// ---- lamp and bloom

/** A software context that counts the paths filled into it (an ellipse is a path). */
struct CountingContext : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
    int fills = 0;
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        // The fill is counted and then passed on, so the picture is still drawn as usual.
        ++fills;
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (p, t);
    }
};

TEST_F (Primitives, LampDrawsFromTwoThousandthsAndAtLeastOnePointTwoPixels)
{
    // At 0.002 the lamp is fainter than one step of alpha: count the fill instead of a pixel.
    for (const auto& [amount, drawn] : { std::pair{ 0.001f, false }, std::pair{ 0.0019f, false }, std::pair{ 0.002f, true }, std::pair{ 1.0f, true } })
    {
        Canvas canvas (40, 40, true);
        CountingContext context (canvas.image);
        {
            juce::Graphics g (context);
            view.lamp (g, { 20, 20 }, 6.0f, juce::Colour (0xffff2f10), amount);
        }
        EXPECT_EQ (context.fills > 0, drawn) << amount;
    }

    // A radius of 0.1 is raised to 1.2. Around the middle of pixel 20 the lamp then reaches from
    // 19.3 to 21.7, which covers that pixel and stays clear of pixel 23.
    Canvas canvas (40, 40, true);
    {
        juce::Graphics g (canvas.image);
        view.lamp (g, { 20.5f, 20.5f }, 0.1f, juce::Colour (0xffff2f10), 1.0f);
    }
    EXPECT_GT (canvas.at (20, 20).getAlpha(), 100);
    EXPECT_EQ (canvas.at (23, 20).getAlpha(), 0);
    EXPECT_EQ (canvas.at (20, 23).getAlpha(), 0);
}

TEST_F (Primitives, LampsInnerColourIsTheBrightenedColour)
{
    // The colour is read at the lamp's very centre, before the gradient moves away from its inner
    // colour. For red, 0x29 is 41 and 255 - 214 / 1.85 = 139.3, cut to 139.
    Canvas canvas (80, 80);
    {
        juce::Graphics g (canvas.image);
        view.lamp (g, { 40.5f, 40.5f }, 30.0f, juce::Colour (0xff29d94d), 1.0f);
    }
    // Each channel trunc (255 - (255 - c) / 1.85): 0x29 -> 136, 0xd9 -> 234, 0x4d -> 156.
    EXPECT_TRUE (nearEnough (canvas.at (40, 40), juce::Colour (139, 234, 158), 4));
}

TEST_F (Primitives, BloomOfAmountTwoIsOpaqueAtItsCentreAndFortyFivePercentAtAThirdOut)
{
    // The centre is at 110 and the radius is 100, so x 145 lies 35 out, where 0.45 x 255 is about
    // 115, and y 9 lies 101 away, just past the edge.
    Canvas canvas (220, 220, true);
    {
        juce::Graphics g (canvas.image);
        view.bloom (g, { 110, 110 }, 100.0f, juce::Colours::white, 2.0f);
    }
    EXPECT_NEAR (canvas.at (110, 110).getAlpha(), 255, 3);
    EXPECT_NEAR (canvas.at (145, 110).getAlpha(), 115, 4);
    EXPECT_EQ (canvas.at (110, 9).getAlpha(), 0);
}

// ---- baked lamps and key art

TEST_F (Primitives, BakedLampsComeFromTheRoomsOrTheUnitsPatches)
{
    // A patch is a picture with the place it is drawn at. The three pictures lie side by side
    // without overlap, so the pixel read in each row tells which one was drawn.
    view.roomPatches["metronome"] = { filled (10, 10, juce::Colours::red), { 5, 5, 10, 10 } };
    view.patches["meter/meter_IN0"] = { filled (10, 10, juce::Colours::blue), { 20, 5, 10, 10 } };
    view.patches["meter"] = { filled (10, 10, juce::Colours::yellow), { 35, 5, 10, 10 } };
    // An entry whose picture is null must count as not found.
    view.patches["meter/empty"] = { juce::Image(), { 0, 0, 10, 10 } };

    struct Case
    {
        const char* unit;
        const char* name;
        bool found;
        int x;
        juce::Colour colour;
    };
    // The room looks only in its own patches and a unit only in the units' ones. A unit's lamp is
    // filed under "unit/name", but "meter" of the meter is found under the bare name. Rows that
    // find nothing read the spot where the wrong patch would have shown.
    const Case cases[] = { { "room", "metronome", true, 10, juce::Colours::red },
                           { "meter", "meter_IN0", true, 25, juce::Colours::blue },
                           { "meter", "meter", true, 40, juce::Colours::yellow },
                           { "room", "meter_IN0", false, 25, juce::Colours::black },
                           { "meter", "empty", false, 5, juce::Colours::black },
                           { "meter", "metronome", false, 10, juce::Colours::black } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.unit) + "/" + c.name);
        Canvas canvas (60, 20);
        bool drawn = false;
        {
            juce::Graphics g (canvas.image);
            drawn = view.drawBakedLamp (g, c.unit, c.name, 1.0f);
        }
        EXPECT_EQ (drawn, c.found);
        EXPECT_TRUE (nearEnough (canvas.at (c.x, 10), c.colour));
    }
}

TEST_F (Primitives, HardwareKeyArtFollowsItsStateAndPress)
{
    view.patches["tape/button_play_on"] = { filled (10, 10, juce::Colours::red), { 5, 5, 10, 10 } };
    view.patches["tape/button_play_pressed"] = { filled (10, 10, juce::Colours::blue), { 5, 5, 10, 10 } };

    struct Case
    {
        bool on;
        float pressed, opacity;
        juce::Colour expected;
    };
    // The pressed picture wins over the lit one as soon as a lit key moves at all, even at 0.005.
    // An unlit key pressed that little draws nothing, and neither does a lit key at an opacity of
    // 0.009.
    const Case cases[] = { { false, 0.005f, 1.0f, juce::Colours::black }, { true, 0.0f, 1.0f, juce::Colours::red }, { true, 0.3f, 1.0f, juce::Colours::blue }, { false, 0.3f, 1.0f, juce::Colours::blue }, { true, 0.0f, 0.009f, juce::Colours::black }, { true, 0.005f, 1.0f, juce::Colours::blue } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.on) + " " + juce::String (c.pressed) + " " + juce::String (c.opacity));
        Canvas canvas (20, 20);
        {
            juce::Graphics g (canvas.image);
            view.drawHardwareKey (g, "tape", "play", c.on, c.pressed, c.opacity);
        }
        EXPECT_TRUE (nearEnough (canvas.at (10, 10), c.expected));
    }
}

// ---- the help strip's key face

struct FaceCase
{
    float lit, press;
    float result;
    bool halo;
};

TEST_F (Primitives, KeyFaceReportsThePressAndGlowsOnlyWhenLit)
{
    // The result is 0 or 1 and nothing between: a press of exactly 0.5 still gives 0, while 0.6
    // gives 1. It does not depend on the light, and a light of 0.025 is too faint for a halo.
    const FaceCase cases[] = { { 1.0f, 0.0f, 0.0f, true }, { 0.0f, 0.0f, 0.0f, false }, { 0.025f, 0.6f, 1.0f, false }, { 1.0f, 0.6f, 1.0f, true }, { 1.0f, 0.5f, 0.0f, true }, { 0.0f, 1.0f, 1.0f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lit) + " " + juce::String (c.press));
        Canvas canvas (60, 60, true);
        // Starts at a value no case expects, so a result that was never assigned cannot pass.
        float result = -1.0f;
        {
            juce::Graphics g (canvas.image);
            result = TovView::drawKeyFace (g, { 10, 10, 40, 30 }, c.lit, c.press, juce::Colour (0xff6d5a34), juce::Colour (0xffb08a48));
        }
        EXPECT_EQ (result, c.result);
        // The face begins at y 10, so anything seen at y 8 comes from the halo.
        EXPECT_EQ (canvas.at (30, 8).getAlpha() > 0, c.halo); // between the face and the halo's edge
        EXPECT_GT (canvas.at (30, 25).getAlpha(), 200);       // the face
    }
}

TEST_F (Primitives, KeyFaceIsBrightenedByLightAndDarkenedByPress)
{
    // Draws on opaque black with black for the two other colours, so the face's own colour decides
    // the pixel read at its middle.
    auto faceAt = [this] (float lit, float press)
    {
        Canvas canvas (60, 60);
        {
            juce::Graphics g (canvas.image);
            TovView::drawKeyFace (g, { 10, 10, 40, 30 }, lit, press, juce::Colours::black, juce::Colours::black);
        }
        return canvas.at (30, 25);
    };
    // 0xeb17171a over black: 23 x 235 / 255 = 21; lit 1 brightens by 0.35: 255 - 232 / 1.35 = 83 -> 76.
    EXPECT_TRUE (nearEnough (faceAt (0.0f, 0.0f), juce::Colour (21, 21, 24), 2));
    // Blue is worked out like the others: 0x1a is 26, brightened to 255 - 229 / 1.35 = 85, and
    // over black 85 x 235 / 255 = 78.
    EXPECT_TRUE (nearEnough (faceAt (1.0f, 0.0f), juce::Colour (76, 76, 78), 2));
    EXPECT_LT (faceAt (0.0f, 1.0f).getRed(), 16);
}

// ---- screens

TEST_F (Primitives, ScreenIntersectsClipOnlyForASetQuadNearTheClip)
{
    // Nothing is drawn here; the context only supplies the clip, which ends at 50 both ways.
    Canvas canvas (100, 100);
    juce::Graphics g (canvas.image);
    g.reduceClipRegion (0, 0, 50, 50);
    const TovView::Quad inside{ Pt (10, 10), Pt (30, 10), Pt (30, 30), Pt (10, 30) };
    const TovView::Quad justOutside{ Pt (51, 10), Pt (60, 10), Pt (60, 30), Pt (51, 30) };
    const TovView::Quad farOutside{ Pt (60, 60), Pt (90, 60), Pt (90, 90), Pt (60, 90) };
    // All four corners are at (0, 0), which lies inside the clip, so this quad has to be refused
    // for being unset and not for its position.
    const TovView::Quad unset{};
    EXPECT_TRUE (view.screenIntersectsClip (g, inside));
    EXPECT_TRUE (view.screenIntersectsClip (g, justOutside)); // within the 2-pixel margin
    EXPECT_FALSE (view.screenIntersectsClip (g, farOutside));
    EXPECT_FALSE (view.screenIntersectsClip (g, unset));
}

// The pictures and keys that drawScreenOn keeps between calls. The caller owns them and passes
// them by reference, so each screen needs a set of its own. The warped key holds the source's key
// and the area covered; the reduced key holds the source's key and the reduced size.
struct ScreenCaches
{
    juce::Image warped, reduced;
    juce::String warpedKey, reducedKey;
};

TEST_F (Primitives, ScreenIsWarpedOnceWhileItsKeyHolds)
{
    const auto source = filled (200, 100, juce::Colours::red);
    const TovView::Quad quad{ Pt (20, 20), Pt (180, 22), Pt (178, 100), Pt (22, 98) };
    ScreenCaches caches;
    Canvas canvas;
    {
        juce::Graphics g (canvas.image);
        view.drawScreenOn (g, quad, 1.0f, source, "face1", caches.warped, caches.warpedKey, caches.reduced, caches.reducedKey);
    }
    ASSERT_TRUE (caches.warped.isValid());
    // The quad's bounds run from 20 to 180 and from 20 to 100. Grown by one pixel on each side
    // they become the area at (19, 19), 162 wide and 82 high.
    EXPECT_TRUE (caches.warpedKey.startsWith ("face1|19 19 162 82|"));
    // The area is 162 wide for a source of 200, or 0.81 of its width, so the source is warped
    // directly and the reduced cache stays empty.
    EXPECT_FALSE (caches.reduced.isValid()); // shown at more than half its width
    EXPECT_TRUE (nearEnough (canvas.at (100, 60), juce::Colours::red));

    // The address of the pixels stands for the picture's identity: the second call has the same
    // key and quad and must leave it as it is.
    const auto* pixels = juce::Image::BitmapData (caches.warped, juce::Image::BitmapData::readOnly).data;
    {
        juce::Graphics g (canvas.image);
        view.drawScreenOn (g, quad, 1.0f, source, "face1", caches.warped, caches.warpedKey, caches.reduced, caches.reducedKey);
    }
    EXPECT_EQ (juce::Image::BitmapData (caches.warped, juce::Image::BitmapData::readOnly).data, pixels);

    {
        juce::Graphics g (canvas.image);
        // Only the source's key differs, with the same picture and quad. The key is what tells the
        // cache that a face has changed, so a caller must change it whenever the face does.
        view.drawScreenOn (g, quad, 1.0f, source, "face2", caches.warped, caches.warpedKey, caches.reduced, caches.reducedKey);
    }
    EXPECT_TRUE (caches.warpedKey.startsWith ("face2|"));
}

TEST_F (Primitives, ScreenSeenSmallIsReducedToAboutItsWidthFirst)
{
    const auto source = filled (400, 100, juce::Colours::red);
    // Bounds 10..48 grow to an area 40 wide: 40 / 400 = 0.1, and a tenth more, so 44 x 11.
    const TovView::Quad quad{ Pt (10, 10), Pt (48, 10), Pt (48, 20), Pt (10, 20) };
    ScreenCaches caches;
    Canvas canvas;
    juce::Graphics g (canvas.image);
    view.drawScreenOn (g, quad, 1.0f, source, "face", caches.warped, caches.warpedKey, caches.reduced, caches.reducedKey);
    // The reduced size is 400 x 0.11 = 44 by 100 x 0.11 = 11. The spare tenth leaves the warp
    // slightly more pixels than it shows.
    ASSERT_TRUE (caches.reduced.isValid());
    EXPECT_EQ (caches.reduced.getWidth(), 44);
    EXPECT_EQ (caches.reduced.getHeight(), 11);
    EXPECT_EQ (caches.reducedKey, "face|44x11");
    // The warped picture has the area's own width, 38 + 2 = 40, not that of the reduced source.
    EXPECT_EQ (caches.warped.getWidth(), 40);

    // A tiny screen never reduces below 8 x 8.
    const TovView::Quad tiny{ Pt (10, 10), Pt (11, 10), Pt (11, 11), Pt (10, 11) };
    // The area is now 3 wide, so the source would shrink to about 3 x 1 without the lower limit.
    // The caches still hold the 44 x 11 picture under the same source key, and the size within the
    // reduced key is what makes it render again.
    view.drawScreenOn (g, tiny, 1.0f, source, "face", caches.warped, caches.warpedKey, caches.reduced, caches.reducedKey);
    EXPECT_EQ (caches.reduced.getWidth(), 8);
    EXPECT_EQ (caches.reduced.getHeight(), 8);
}

TEST_F (Primitives, ScreenIsRefusedFaintDegenerateOrHuge)
{
    const auto source = filled (200, 100, juce::Colours::red);
    const TovView::Quad good{ Pt (20, 20), Pt (180, 20), Pt (180, 100), Pt (20, 100) };
    // The first and third corners coincide, so one diagonal has no length and the quad has no
    // usable shape to warp into.
    const TovView::Quad firstIsThird{ Pt (20, 20), Pt (180, 20), Pt (20, 20), Pt (20, 100) };
    const TovView::Quad huge{ Pt (0, 0), Pt (9000, 0), Pt (9000, 100), Pt (0, 100) };
    struct Case
    {
        const TovView::Quad* quad;
        float opacity;
        const juce::Image* source;
    };
    const juce::Image none;
    // Each row breaks a single condition and keeps the rest good, so no refusal can hide behind
    // another.
    const Case cases[] = { { &good, 0.019f, &source }, { &firstIsThird, 1.0f, &source }, { &huge, 1.0f, &source }, { &good, 1.0f, &none } };
    for (const auto& c : cases)
    {
        // New caches for each row, so that anything found in them afterwards comes from this call
        // alone.
        ScreenCaches caches;
        Canvas canvas;
        {
            juce::Graphics g (canvas.image);
            view.drawScreenOn (g, *c.quad, c.opacity, *c.source, "face", caches.warped, caches.warpedKey, caches.reduced, caches.reducedKey);
        }
        // A refusal must come before the caches are touched: a key stored without its picture
        // would make the next good call take an empty cache for a current one.
        EXPECT_FALSE (caches.warped.isValid());
        EXPECT_TRUE (caches.warpedKey.isEmpty());
        // The point (100, 60) is the middle of the good quad, where a screen drawn in spite of the
        // refusal would show red.
        EXPECT_EQ (canvas.at (100, 60).getARGB(), 0xff000000u);
    }
}
} // namespace
} // namespace TOV_UNITY_ID
