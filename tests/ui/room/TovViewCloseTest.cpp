// The close-up painting on hand-made pictures: the lit warp and its two caches, film-strip
// frames, the pedal pointer cut-out, fader caps, feathering, lamp amounts, the live region,
// the per-view composite cache and the close-up picture lookups.

#include "RoomSceneSupport.h"

#include "practice/Metronome.h"
#include "practice/Tape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
using Pt = juce::Point<float>;

// The image is created without clearing, since the fill that follows writes all of its pixels.
juce::Image solidPicture (int w, int h, juce::Colour c, juce::Image::PixelFormat format = juce::Image::ARGB)
{
    juce::Image image (format, w, h, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), c);
    return image;
}

// White and without alpha, so a pixel nothing was drawn on reads back as exactly 0xffffffff;
// several tests rely on that.
juce::Image canvas (int w, int h)
{
    return solidPicture (w, h, juce::Colours::white, juce::Image::RGB);
}

/** An empty scene: the view knows nothing but what a test puts into it. Its cover stays the
    identity (no room plate), so picture pixels are view pixels. */
struct EmptyRoom : ::testing::Test
{
    // Declared ahead of the view, which is made from it: members are built in this order and
    // destroyed in reverse, so the folder outlives the view.
    RoomTest::SceneFolder folder;
    std::unique_ptr<TovView> view = folder.view();

    // The cut-off rectangles in the LiveRegion table are worked out for this size.
    void SetUp() override { view->setSize (400, 300); }
};

//==============================================================================
using LitWarp = EmptyRoom;

// With no light picture and an identity view, the warp is a plain copy into the quad's box, and
// the scene-space area and the output area are the same.
TEST_F (LitWarp, AxisAlignedQuadFillsItsBoxWithThePicture)
{
    const auto picture = solidPicture (50, 40, juce::Colour (0xff804020));
    TovView::Warped warped;
    juce::Image out;
    juce::Rectangle<int> area;
    juce::AffineTransform made;
    const TovView::Quad quad{ Pt (100, 100), Pt (300, 100), Pt (300, 200), Pt (100, 200) };
    view->warpLitCachedInto (out, area, made, warped, picture, quad, {}, {});

    ASSERT_TRUE (warped.image.isValid());
    EXPECT_EQ (warped.area, juce::Rectangle<int> (100, 100, 200, 100));
    EXPECT_EQ (area, warped.area);
    ASSERT_TRUE (out.isValid());
    EXPECT_EQ (out.getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    // The far corner is (199, 99) because the box is half-open; exact colours there show that the
    // edges are not blended away.
    for (const auto p : { juce::Point<int> (0, 0), juce::Point<int> (199, 99), juce::Point<int> (100, 50) })
        EXPECT_EQ (warped.image.getPixelAt (p.x, p.y).getARGB(), 0xff804020u);
}

// A grey light, the picture's colour under it and the colour expected in the warp.
struct LightCase
{
    const char* name;
    juce::uint8 light;
    juce::Colour picture;
    juce::Colour expected;
};

class LitWarpLight : public EmptyRoom, public ::testing::WithParamInterface<LightCase>
{
};

// The light's brightness becomes a factor for each channel. A grey of 184 is a factor of 1 and
// leaves the picture as it is; the result is cut off at 255.
TEST_P (LitWarpLight, LightPictureScalesEachChannel)
{
    const auto c = GetParam();
    // Large enough to cover the whole quad, so cutting at the light's edge plays no part here.
    const auto light = solidPicture (1900, 1050, juce::Colour (c.light, c.light, c.light), juce::Image::RGB);
    TovView::Warped warped;
    juce::Image out;
    juce::Rectangle<int> area;
    juce::AffineTransform made;
    view->warpLitCachedInto (out, area, made, warped, solidPicture (8, 8, c.picture), { Pt (10, 10), Pt (30, 10), Pt (30, 30), Pt (10, 30) },
                             {}, light);
    ASSERT_TRUE (warped.image.isValid());
    // The quad is 20 x 20, so (10, 10) is its middle in the warp's own pixels, whose origin is the
    // quad's corner.
    const auto got = warped.image.getPixelAt (10, 10);
    EXPECT_EQ (got.getAlpha(), 255) << "alpha is never carried over";
    EXPECT_NEAR (got.getRed(), c.expected.getRed(), 1);
    EXPECT_NEAR (got.getGreen(), c.expected.getGreen(), 1);
    EXPECT_NEAR (got.getBlue(), c.expected.getBlue(), 1);
}

// White light is a factor of 1.15: 200 becomes 230, 100 becomes 115 and 50 becomes 57. For 250 the
// product is 287.5, which is capped at 255. A fully transparent picture comes out as opaque black.
INSTANTIATE_TEST_SUITE_P (Cases, LitWarpLight,
                          ::testing::Values (LightCase{ "neutral", 184, juce::Colour (200, 100, 50), juce::Colour (200, 100, 50) },
                                             LightCase{ "white", 255, juce::Colour (200, 100, 50), juce::Colour (230, 115, 57) },
                                             LightCase{ "whiteCapped", 255, juce::Colour (250, 250, 250), juce::Colour (255, 255, 255) },
                                             LightCase{ "black", 0, juce::Colour (200, 100, 50), juce::Colour (0, 0, 0) },
                                             LightCase{ "transparentPicture", 184, juce::Colour (0x00000000), juce::Colour (0, 0, 0) }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The light picture sets the limits of the scene. The quad runs from x 150 to 260 and the light
// ends at 200, which leaves a width of 50; the height of 60 is untouched.
TEST_F (LitWarp, QuadCrossingTheLightIsCutAtItsEdge)
{
    const auto light = solidPicture (200, 200, juce::Colour (184, 184, 184), juce::Image::RGB);
    TovView::Warped warped;
    juce::Image out;
    juce::Rectangle<int> area;
    juce::AffineTransform made;
    view->warpLitCachedInto (out, area, made, warped, solidPicture (10, 10, juce::Colours::red), { Pt (150, 20), Pt (260, 20), Pt (260, 80), Pt (150, 80) },
                             {}, light);
    ASSERT_TRUE (warped.image.isValid());
    EXPECT_EQ (warped.area, juce::Rectangle<int> (150, 20, 50, 60));

    // Entirely outside: no warp and no output.
    TovView::Warped outside;
    juce::Image none;
    view->warpLitCachedInto (none, area, made, outside, solidPicture (10, 10, juce::Colours::red), { Pt (300, 20), Pt (360, 20), Pt (360, 80), Pt (300, 80) },
                             {}, light);
    EXPECT_FALSE (outside.image.isValid());
    EXPECT_FALSE (none.isValid());
}

// There are two stages: the warp in scene space, and the output scaled for the current view. The
// pixel-data pointers tell whether either was made again.
TEST_F (LitWarp, SameViewDoesNoWorkAndANewViewOnlyRedrawsTheOutput)
{
    const auto picture = solidPicture (16, 16, juce::Colours::green);
    TovView::Warped warped;
    juce::Image out;
    juce::Rectangle<int> area;
    juce::AffineTransform made;
    const TovView::Quad quad{ Pt (100, 100), Pt (300, 100), Pt (300, 200), Pt (100, 200) };
    view->warpLitCachedInto (out, area, made, warped, picture, quad, {}, {});
    const auto warpedPixels = warped.image.getPixelData();
    const auto outPixels = out.getPixelData();

    // The picture changes, but nothing is looked at again for the same view.
    const auto other = solidPicture (16, 16, juce::Colours::red);
    // Same quad and same view, so the call returns with both images as they were, although the
    // picture handed in is another one.
    view->warpLitCachedInto (out, area, made, warped, other, quad, {}, {});
    EXPECT_EQ (warped.image.getPixelData(), warpedPixels);
    EXPECT_EQ (out.getPixelData(), outPixels);

    const auto half = juce::AffineTransform::scale (0.5f);
    // A new view renders the output again from the kept warp: the box at (100, 100) of 200 x 100
    // halves to (50, 50) of 100 x 50. A caller that wants a new picture shown has to clear the
    // warp first.
    view->warpLitCachedInto (out, area, made, warped, other, quad, half, {});
    EXPECT_EQ (warped.image.getPixelData(), warpedPixels) << "the scene-space warp is kept";
    EXPECT_EQ (made, half);
    EXPECT_EQ (area, juce::Rectangle<int> (50, 50, 100, 50));
    EXPECT_EQ (out.getPixelAt (50, 25).getARGB(), juce::Colours::green.getARGB()) << "still the first picture";
}

// Stale images must not survive a call that cannot draw, so the output starts out filled.
TEST_F (LitWarp, DegenerateQuadOrMissingPictureClearsBoth)
{
    TovView::Warped warped;
    juce::Image out = solidPicture (4, 4, juce::Colours::red);
    juce::Rectangle<int> area;
    // Differs from the identity view passed below, so the call cannot take the shortcut for an
    // unchanged view.
    juce::AffineTransform made (2, 0, 0, 0, 2, 0);
    view->warpLitCachedInto (out, area, made, warped, solidPicture (4, 4, juce::Colours::red), {}, {}, {});
    EXPECT_FALSE (warped.image.isValid());
    EXPECT_FALSE (out.isValid());

    // The second way to have nothing to draw: the quad is sound, but there is no picture.
    view->warpLitCachedInto (out, area, made, warped, {}, { Pt (0, 0), Pt (10, 0), Pt (10, 10), Pt (0, 10) }, {}, {});
    EXPECT_FALSE (out.isValid());
}

//==============================================================================
/** A strip of count frames of w x h, frame k filled with a colour of its own. */
TovView::CloseSprite stripOf (int count, int w, int h, juce::Point<int> origin)
{
    TovView::CloseSprite s;
    s.count = count;
    s.w = w;
    s.h = h;
    s.origin = origin;
    // The frames are stacked from top to bottom, so the strip is one frame wide and count frames
    // high.
    s.strip = juce::Image (juce::Image::ARGB, w, h * count, true, juce::SoftwareImageType());
    // Frame k has a red of 10 + k, so a drawn pixel tells which frame it came from: red 17 is
    // frame 7.
    for (int k = 0; k < count; ++k)
        s.strip.clear ({ 0, k * h, w, h }, juce::Colour ((juce::uint8) (10 + k), 0, 0));
    return s;
}

// A strip length, a knob position and the frame that has to be shown for it.
struct FrameCase
{
    int count;
    float t;
    int frame;
};

class SpriteFrame : public EmptyRoom, public ::testing::WithParamInterface<FrameCase>
{
};

// The frame is t x (count - 1), rounded and clamped. With 8 frames 0.0714 gives 0.4998 and frame
// 0, while 0.0715 gives 0.5005 and frame 1; 1.7 gives 11.9 and stops at frame 7.
TEST_P (SpriteFrame, NearestFrameHalvesAwayFromZeroClamped)
{
    const auto c = GetParam();
    const auto sprite = stripOf (c.count, 6, 5, { 20, 30 });
    auto image = canvas (64, 64);
    {
        juce::Graphics g (image);
        view->blitCloseSprite (g, sprite, c.t, 1.0f);
    }
    // The frame is drawn at its origin (20, 30) and is 6 x 5, so (22, 32) lies inside it and x 27
    // is past its right edge at 26.
    EXPECT_EQ (image.getPixelAt (22, 32).getRed(), 10 + c.frame);
    EXPECT_EQ (image.getPixelAt (27, 32).getRed(), 255) << "nothing beyond the frame's width";
}

// With 65 frames the middle position is exactly 32. With two frames 0.5 falls half-way between
// them and goes up to frame 1.
INSTANTIATE_TEST_SUITE_P (Table, SpriteFrame,
                          ::testing::Values (FrameCase{ 1, 0.0f, 0 }, FrameCase{ 1, 0.9f, 0 }, FrameCase{ 8, 0.0714f, 0 },
                                             FrameCase{ 8, 0.0715f, 1 }, FrameCase{ 8, 1.0f, 7 }, FrameCase{ 8, -0.3f, 0 },
                                             FrameCase{ 8, 1.7f, 7 }, FrameCase{ 65, 0.5f, 32 }, FrameCase{ 2, 0.5f, 1 }));

// The clip covers 40 to 60 each way and the sprite ends at x 26, so the two do not meet and the
// canvas stays white.
TEST_F (EmptyRoom, SpriteOutsideTheClipIsNotDrawn)
{
    const auto sprite = stripOf (3, 6, 5, { 20, 30 });
    auto image = canvas (64, 64);
    {
        juce::Graphics g (image);
        g.reduceClipRegion (40, 40, 20, 20);
        view->blitCloseSprite (g, sprite, 0.0f, 1.0f);
    }
    EXPECT_EQ (image.getPixelAt (22, 32).getRed(), 255);
}

// Feeds the reader one good fader among bad ones. A bad entry is dropped by itself and does not
// take the rest of the index with it.
TEST_F (EmptyRoom, SpriteIndexReadsObjectsOnceAndSkipsBadEntries)
{
    // The unit needs a close-up picture as well, since the index is read just for units that have
    // one.
    folder.picture ("close/delay.png", 20, 20);
    view->closeFiles["delay"] = folder.art.getChildFile ("close/delay.png");
    // Ten pixels wide and 40 high: four frames of 10 x 10, as the good entry says.
    folder.picture ("close/sprites/delay/strip.png", 10, 40);
    // The bad entries are a count of zero, a file that does not exist, a path that climbs out of
    // the unit's sprite folder to a picture that does exist, and a width too large for a double.
    folder.write ("close/sprites/delay/index.json", R"({
        "knobs": [ {"file": "strip.png"} ],
        "faders": {
            "eq_100": {"file": "strip.png", "count": 4, "w": 10, "h": 10, "origin": [12.9, -3.7]},
            "zero": {"file": "strip.png", "count": 0, "w": 10, "h": 10},
            "gone": {"file": "missing.png", "count": 4, "w": 10, "h": 10},
            "escape": {"file": "../../delay.png", "count": 1, "w": 10, "h": 10},
            "inf": {"file": "strip.png", "count": 4, "w": 1e400, "h": 10}
        },
        "faderBackground": {"__background": {"file": "strip.png", "count": 1, "w": 10, "h": 40}}
    })");

    view->ensureCloseSprites ("delay");
    const auto caches = view->closeCaches();
    EXPECT_TRUE (caches.knobSprites.at ("delay").empty()) << "an array of knobs gives none";
    ASSERT_EQ (caches.faderSprites.at ("delay").size(), 1u);
    const auto& s = caches.faderSprites.at ("delay").at ("eq_100");
    // Fractions are cut towards zero: 12.9 becomes 12 and -3.7 becomes -3, not -4.
    EXPECT_EQ (s.origin, juce::Point<int> (12, -3));
    EXPECT_EQ (s.count, 4);
    EXPECT_EQ (caches.faderBackgrounds.at ("delay").count ("__background"), 1u);

    // Read once: a second call does not pick up a changed index.
    folder.write ("close/sprites/delay/index.json", R"({"faders": {"eq_200": {"file": "strip.png", "count": 4, "w": 10, "h": 10}}})");
    view->ensureCloseSprites ("delay");
    ASSERT_EQ (caches.faderSprites.at ("delay").size(), 1u);
    EXPECT_EQ (caches.faderSprites.at ("delay").count ("eq_100"), 1u);

    // A unit without a picture has no index to read.
    view->ensureCloseSprites ("nothing");
    // Not even an empty entry is made for such a name.
    EXPECT_EQ (caches.faderSprites.count ("nothing"), 0u);
}

//==============================================================================
/** A knob strip whose middle frame has a bright pointer at 12 o'clock over a dark photo. */
struct PointerRig
{
    TovView::CloseSprite sprite;
    // The same grey as the strip's body. The pointer is found as what differs from the photo, so
    // with equal greys the white bar is all that remains.
    juce::Image photo = solidPicture (200, 200, juce::Colour (0xff202020), juce::Image::RGB);
    Pt centre{ 100, 100 };

    explicit PointerRig (bool withPointer)
    {
        sprite.count = 3;
        sprite.w = sprite.h = 60;
        // A frame of 60 placed at 70 has its middle at 100, which is the knob's centre below.
        sprite.origin = { 70, 70 };
        sprite.strip = juce::Image (juce::Image::ARGB, 60, 180, true, juce::SoftwareImageType());
        sprite.strip.clear (sprite.strip.getBounds(), juce::Colour (0xff202020));
        // Frame 1 starts at y 60 and has its centre at y 90; the bar covers y 65 to 85.
        if (withPointer) // frame 1, x 30, from 4 to 25 px above the centre
            sprite.strip.clear ({ 29, 60 + 5, 3, 21 }, juce::Colours::white);
    }
};

// The pointer is cut from the middle frame and turned, instead of showing the strip's frame for
// the position. Travel from 0 to 1 is -140 to 140 degrees, so 0.5 is straight up.
TEST_F (EmptyRoom, PedalPointerTurnsInTheKnobsEllipse)
{
    struct Case
    {
        float t;
        Pt lit;   // a point on the turned pointer
        Pt unlit; // where the pointer was at mid travel
    };
    // Radius 30, pointer 4..25 above the centre; at +-140 degrees it points down and sideways.
    const auto at = [] (float degrees, float r)
    {
        // Angles run clockwise from 12 o'clock. For 140 degrees and a radius of 15 this gives
        // (109.6, 111.5), right of the centre and below it.
        const auto a = juce::degreesToRadians (degrees);
        return Pt (100.0f + r * std::sin (a), 100.0f - r * std::cos (a));
    };
    for (const auto& c : { Case{ 0.5f, at (0, 15), at (140, 15) }, Case{ 0.0f, at (-140, 15), at (0, 15) }, Case{ 1.0f, at (140, 15), at (0, 15) } })
    {
        SCOPED_TRACE (c.t);
        PointerRig rig (true);
        auto image = canvas (200, 200);
        {
            juce::Graphics g (image);
            // The two axes are the knob's sideways and upward radii in the picture; here they are
            // equal and at right angles, so the ellipse is a circle of 30.
            ASSERT_TRUE (view->drawStablePedalPointer (g, rig.sprite, rig.photo, rig.centre, { 30, 0 }, { 0, -30 }, c.t, 1.0f));
        }
        EXPECT_LT (image.getPixelAt ((int) c.lit.x, (int) c.lit.y).getBrightness(), 1.01f);
        EXPECT_GT (image.getPixelAt ((int) c.lit.x, (int) c.lit.y).getBrightness(), 0.9f);
        // The knob's body is dark, so had it been drawn with the pointer, this place would no
        // longer be white.
        EXPECT_EQ (image.getPixelAt ((int) c.unlit.x, (int) c.unlit.y).getARGB(), 0xffffffffu) << "only the pointer is drawn";
        // The sprite remembers that the cut was made.
        EXPECT_TRUE (rig.sprite.pointerTried);
    }
}

// The function returns false when it has drawn no pointer, which lets the caller choose another
// way to show the knob.
TEST_F (EmptyRoom, PedalPointerFallsBackWithoutPointerOrWithDegenerateAxes)
{
    PointerRig flat (false);
    auto image = canvas (200, 200);
    juce::Graphics g (image);
    EXPECT_FALSE (view->drawStablePedalPointer (g, flat.sprite, flat.photo, flat.centre, { 30, 0 }, { 0, -30 }, 0.5f, 1.0f));
    // The attempt is recorded even though nothing was found, so the flag and a valid pointer
    // picture are two separate facts.
    EXPECT_TRUE (flat.sprite.pointerTried);
    EXPECT_FALSE (flat.sprite.pointer.isValid());

    PointerRig degenerate (true);
    // Both axes lie along x, so their cross product, 30 x 0 - 0 x 60, is zero. This is checked
    // before anything is cut, and the sprite can still be tried with proper axes.
    EXPECT_FALSE (view->drawStablePedalPointer (g, degenerate.sprite, degenerate.photo, degenerate.centre, { 30, 0 }, { 60, 0 }, 0.5f, 1.0f));
    EXPECT_FALSE (degenerate.sprite.pointerTried) << "nothing is cut for axes that span no area";

    // A strip shorter than its frames say, a knob at the photo's edge: pixels outside are skipped.
    PointerRig edge (true);
    // The middle of 9 frames is number 4, which would start at y 240 in a strip that is 180 high.
    edge.sprite.count = 9;
    // The frame reaches from 170 to 230 while the photo ends at 200.
    edge.sprite.origin = { 170, 170 };
    EXPECT_FALSE (view->drawStablePedalPointer (g, edge.sprite, edge.photo, { 200, 200 }, { 30, 0 }, { 0, -30 }, 0.5f, 1.0f));
}

//==============================================================================
struct CapCase
{
    // The slider's value and the two ends of its range.
    double value, lo, hi;
    float expectedY; // where the cap's centre sits along a track from y 150 (lo) to 50 (hi)
};

class FaderCap : public EmptyRoom, public ::testing::WithParamInterface<CapCase>
{
};

// The cap's centre moves linearly from the lo end to the hi end: y is 150 - 100 x the normalised
// value, so 0 in a range of -12 to 12 sits at 100.
TEST_P (FaderCap, CapSitsAtTheValueAlongTheTrack)
{
    const auto c = GetParam();
    juce::Slider slider;
    slider.setRange (c.lo, c.hi);
    slider.setValue (c.value, juce::dontSendNotification);
    // The name, the track's lower and upper ends, and the width W from which the cap's size is
    // taken.
    TovView::Fader fader{ "eq_100", { 100, 150 }, { 100, 50 }, 10.0f };
    auto image = canvas (200, 200);
    {
        juce::Graphics g (image);
        view->drawCap (g, fader, slider, 1.0f);
    }
    EXPECT_LT (image.getPixelAt (100, (int) c.expectedY).getBrightness(), 0.4f) << "cap body";
    // W = 10: the cap spans 19 pixels across the track and 7.8 along it.
    EXPECT_LT (image.getPixelAt (91, (int) c.expectedY).getBrightness(), 0.4f);
    // Half of 19 is 9.5, so the cap reaches from 90.5 to 109.5 across the track: x 91 is still on
    // it and 111 is clear of it. Along the track it ends 3.9 from the centre, well short of 12.
    EXPECT_EQ (image.getPixelAt (111, (int) c.expectedY).getARGB(), 0xffffffffu);
    EXPECT_EQ (image.getPixelAt (100, (int) c.expectedY - 12).getARGB(), 0xffffffffu);
}

// The last row has a range of no length; its cap rests at the lo end instead of dividing by zero.
INSTANTIATE_TEST_SUITE_P (Table, FaderCap,
                          ::testing::Values (CapCase{ 0.0, 0.0, 1.0, 150.0f }, CapCase{ 1.0, 0.0, 1.0, 50.0f },
                                             CapCase{ 0.0, -12.0, 12.0, 100.0f }, CapCase{ 5.0, 5.0, 5.0, 150.0f }));

// The cap is 1.9 W across and 0.78 W along the track. For W = 2 the length would be 1.56, too thin
// to see, so it is held at 3.
TEST_F (EmptyRoom, CapOfAThinFaderKeepsItsMinimumLength)
{
    juce::Slider slider;
    slider.setRange (0.0, 1.0);
    TovView::Fader thin{ "x", { 100, 150 }, { 100, 50 }, 2.0f };
    auto image = canvas (200, 200);
    {
        juce::Graphics g (image);
        view->drawCap (g, thin, slider, 0.0f);
    }
    // 3.8 across (98.1 .. 101.9), 3 along (148.5 .. 151.5).
    EXPECT_LT (image.getPixelAt (100, 150).getBrightness(), 0.5f);
    EXPECT_EQ (image.getPixelAt (104, 150).getARGB(), 0xffffffffu);
    EXPECT_EQ (image.getPixelAt (100, 146).getARGB(), 0xffffffffu);

    // The track is 0.0005 pixels long and so gives the cap no direction; nothing is drawn.
    TovView::Fader point{ "x", { 100, 150 }, { 100, 150.0005f }, 10.0f };
    auto blank = canvas (200, 200);
    {
        juce::Graphics g (blank);
        view->drawCap (g, point, slider, 1.0f);
    }
    EXPECT_EQ (blank.getPixelAt (100, 150).getARGB(), 0xffffffffu);
}

//==============================================================================
TEST (Feathering, AlphaFallsFromTwoThirdsToTheEllipse)
{
    // An odd size, so that row 25 runs through the middle of the ellipse.
    const auto patch = TovView::feathered (solidPicture (101, 51, juce::Colour (0xffff8000)));
    ASSERT_EQ (patch.getFormat(), juce::Image::ARGB);
    struct Case
    {
        int x;
        int alpha;
    };
    // Along row 25 of a 101 x 51 patch, r = |x - 50.5| / 50.5 (nearly): 0.02, 0.64, 0.82, 0.98.
    for (const auto& c : { Case{ 50, 255 }, Case{ 83, 255 }, Case{ 92, 134 }, Case{ 100, 15 } })
    {
        SCOPED_TRACE (c.x);
        const auto got = patch.getPixelAt (c.x, 25);
        EXPECT_NEAR (got.getAlpha(), c.alpha, 3);
        // The colour is stored multiplied by its alpha, so reading it back at a low alpha can be
        // off by a step or two.
        EXPECT_NEAR (got.getRed(), 255, 3) << "colour is kept";
    }
    EXPECT_EQ (patch.getPixelAt (0, 0).getAlpha(), 0) << "corners outside the ellipse";
}

//==============================================================================
TEST_F (EmptyRoom, LampAmountPerName)
{
    // Two bound switches, one on and one off. A pedal with no switch at all is a third case and
    // counts as on.
    juce::ToggleButton gateOn, compOff;
    gateOn.setToggleState (true, juce::dontSendNotification);
    view->pedals = { { "gate", {}, {}, &gateOn }, { "comp", {}, {}, &compOff }, { "delay", {}, {}, nullptr } };
    // Six fillers put the pedal called ninth at index 9, past the end of the eight levels below.
    for (int i = 0; i < 6; ++i)
        view->pedals.push_back ({ "p" + juce::String (i), {}, {}, nullptr });
    view->pedals.push_back ({ "ninth", {}, {}, nullptr });
    // The levels belong to the pedals by index: gate 1, comp 1 and delay 0.5. Comp's switch is
    // off, so its full level must not show.
    view->pedalLevels = { 1.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    view->lampFade = 0.5f;
    view->zoom = 1.0f;
    view->delayBlink = 0.25f;

    struct Case
    {
        const char* name;
        float jewel;
        float expected;
    };
    // A lit lamp is (0.55 + 0.45 x level) x lampFade with the level held to 0..1; a jewel of -0.2
    // therefore gives 0.275 and one of 3 gives 0.5. The delay is also multiplied by its blink:
    // 0.775 x 0.5 x 0.25 = 0.097. A pedal without a level uses 0. Names are matched with their
    // case, and an unknown name gives 0.
    for (const auto& c : { Case{ "amp", -0.2f, 0.55f * 0.5f }, Case{ "amp", 3.0f, 0.5f }, Case{ "gate", 0.0f, 0.5f },
                           Case{ "comp", 0.0f, 0.0f }, Case{ "delay", 0.0f, (0.55f + 0.45f * 0.5f) * 0.5f * 0.25f },
                           Case{ "ninth", 0.0f, 0.55f * 0.5f }, Case{ "tape", 0.0f, 0.0f }, Case{ "GATE", 0.0f, 0.0f } })
    {
        SCOPED_TRACE (c.name);
        view->jewelLevel = c.jewel;
        EXPECT_NEAR (view->lampAmount (c.name), c.expected, 1.0e-6f);
    }
    // With no close-up open the lamps give 0 whatever their switches and levels say.
    view->zoom = 0.0f;
    EXPECT_EQ (view->lampAmount ("gate"), 0.0f);
    EXPECT_EQ (view->lampAmount ("amp"), 0.0f);
}

// A close-up's baked lamps are lit as the room lights the lamp of that name.
TEST_F (EmptyRoom, CloseLampAmountFollowsWhatTheRoomShows)
{
    juce::ToggleButton gateOff;
    // The gate's switch is off and drive has none, which separates lamps that ask the switch from
    // lamps that do not.
    view->pedals = { { "gate", {}, {}, &gateOff }, { "drive", {}, {}, nullptr } };
    view->pedalLevels = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    view->lampFade = 0.5f;
    view->zoom = 1.0f;
    view->gateReduction.store (0.8f);
    view->inLevel = 0.25f; // 0.5 on the lamps' scale: the first six of twelve
    view->outLevel = 1.0f;
    Metronome metronome;
    metronome.flash.store (0.6f);
    ZB::Tape tape;
    tape.loop.store (true);
    view->metronome = &metronome;
    view->tape = &tape;

    struct Case
    {
        const char* name;
        float expected;
    };
    // Each amount is multiplied by the lampFade of 0.5, so the reduction is 0.8 x 0.5 = 0.4. A
    // meter name needs its side and a number: a missing number, a trailing letter or a third digit
    // gives 0. With half the scale lit, IN5 is the last one on.
    for (const auto& c : { Case{ "gate_check", 0.0f }, Case{ "gate_reduction", 0.8f * 0.5f }, Case{ "drive", 0.55f * 0.5f },
                           Case{ "meter_IN0", 0.5f }, Case{ "meter_IN5", 0.5f }, Case{ "meter_IN6", 0.0f }, Case{ "meter_OUT11", 0.5f },
                           Case{ "meter_IN", 0.0f }, Case{ "meter_IN1x", 0.0f }, Case{ "meter_OUT123", 0.0f },
                           Case{ "metronome", 0.6f * 0.5f }, Case{ "tape", 0.5f }, Case{ "lamp", 0.0f } })
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (view->closeLampAmount (c.name), c.expected, 1.0e-6f);
    }

    // The gate's switch on lights its check lamp; the reducing lamp never asked the switch.
    gateOff.setToggleState (true, juce::dontSendNotification);
    EXPECT_NEAR (view->closeLampAmount ("gate_check"), 0.5f, 1.0e-6f);
    tape.loop.store (false);
    EXPECT_EQ (view->closeLampAmount ("tape"), 0.0f);
    // The zoom cuts off these lamps as well, even with a gate reduction of 0.8 still stored.
    view->zoom = 0.0f;
    EXPECT_EQ (view->closeLampAmount ("gate_reduction"), 0.0f);
    // The fixture's view is destroyed after these locals, so it must not keep pointers to them.
    view->metronome = nullptr;
    view->tape = nullptr;
}

// The radius comes from the unit's own entry; a unit without an entry gets 6.
TEST_F (EmptyRoom, LedRadiusDefaultsToSix)
{
    view->ledRadius["meter"] = 12.0f;
    EXPECT_EQ (view->closeR ("meter"), 12.0f);
    EXPECT_EQ (view->closeR ("amp"), 6.0f);
}

//==============================================================================
struct RegionCase
{
    const char* name;
    // Runs after the test has opened the tape unit, so a case may also switch to another one, as
    // the guitar case does.
    std::function<void (TovView&)> setUp;
    juce::Rectangle<int> expected;
};

class LiveRegion : public EmptyRoom, public ::testing::WithParamInterface<RegionCase>
{
};

// The region joins the unit's patches, screen, quad and buttons, each grown by a margin of its
// own, and is then cut to the view of 400 x 300.
TEST_P (LiveRegion, UnionOfWhatMovesClippedToTheView)
{
    const auto& c = GetParam();
    view->unit = "tape";
    c.setUp (*view);
    EXPECT_EQ (view->liveCloseRegion(), c.expected);
}

// The patches join to 100..160 by 100..130, and 64 more on each side gives 36..224 by 36..194.
// Names of other units, even tapes/x, do not count. The screen starts at 50 - 12 = 38 and the
// button ends at 210 + 8 = 218, a width of 180. The button at 390 starts at 382 and is cut at 400,
// which leaves 18. The guitar's region runs from (80, 120) to the far corner.
INSTANTIATE_TEST_SUITE_P (
    Table,
    LiveRegion,
    ::testing::Values (
        RegionCase{ "nothing", [] (TovView&) {}, {} },
        RegionCase{ "ownPatchesGrowBy64", [] (TovView& v)
                    {
                        v.patches["tape"] = { {}, { 100, 100, 10, 10 } };
                        v.patches["tape/button_play_on"] = { {}, { 150, 120, 10, 10 } };
                        v.patches["tapes/x"] = { {}, { 0, 0, 5, 5 } };
                        v.patches["amp"] = { {}, { 0, 0, 5, 5 } }; },
                    { 36, 36, 188, 158 } },
        RegionCase{ "screenBy12ButtonsBy8", [] (TovView& v)
                    {
                        v.screens["tape"] = { 50, 50, 20, 20 };
                        v.buttons["tape"]["play"] = { 200, 200, 10, 10 }; },
                    { 38, 38, 180, 180 } },
        RegionCase{ "quadIsItsBoxPlusOneBy12", [] (TovView& v)
                    { v.windowQuads["tape"] = { Pt (100, 100), Pt (120, 100), Pt (120, 110), Pt (100, 110) }; },
                    { 88, 88, 45, 35 } },
        RegionCase{ "cutAtTheView", [] (TovView& v)
                    { v.buttons["tape"]["x"] = { 390, 290, 40, 40 }; },
                    { 382, 282, 18, 18 } },
        RegionCase{ "outsideIsEmpty", [] (TovView& v)
                    { v.buttons["tape"]["x"] = { 500, 500, 40, 40 }; },
                    {} },
        RegionCase{ "guitar", [] (TovView& v)
                    { v.unit = "guitar"; },
                    { 80, 120, 320, 180 } },
        RegionCase{ "emptyButtonSkipped", [] (TovView& v)
                    { v.buttons["tape"]["x"] = { 10, 10, -30, 10 }; },
                    {} }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST_F (EmptyRoom, CloseImagesLoadOnceAndFailuresStay)
{
    // Three situations: a sound picture, a file that is no picture, and a name that was not
    // registered at all.
    folder.picture ("close/good.png", 30, 20);
    folder.write ("close/bad.png", "not a picture");
    view->closeFiles["good"] = folder.art.getChildFile ("close/good.png");
    view->closeFiles["bad"] = folder.art.getChildFile ("close/bad.png");
    view->lightFiles["good"] = folder.art.getChildFile ("close/good.png");

    const auto& good = view->closeImage ("good");
    EXPECT_EQ (good.getWidth(), 30);
    // The same pixel data as before means that the second request did not read the file.
    EXPECT_EQ (view->closeImage ("good").getPixelData(), good.getPixelData());
    EXPECT_EQ (view->closeLight ("good").getHeight(), 20);
    EXPECT_FALSE (view->closeLight ("bad").isValid());
    EXPECT_FALSE (view->closeImage ("missing").isValid());
    // An unknown name leaves no entry behind, so asking for odd names does not make the cache
    // grow.
    EXPECT_EQ (view->closeCaches().images.count ("missing"), 0u);

    EXPECT_FALSE (view->closeImage ("bad").isValid());
    // The file is sound from here on, yet the earlier failure still stands: the view does not go
    // back to the disk on each paint for a picture it could not read.
    folder.picture ("close/bad.png", 30, 20);
    EXPECT_FALSE (view->closeImage ("bad").isValid()) << "a failed close-up is not read again";
}

/** A view whose units are small flat pictures; cover stays the identity. */
struct Units : EmptyRoom
{
    // Writes the picture to the folder and registers it, as the view expects of a unit with a
    // close-up. Calling it again with the same name replaces the file but not what the view has
    // cached.
    void addUnit (const juce::String& name, juce::Colour colour = juce::Colour (0xff806040), int width = 20, int height = 10)
    {
        const auto file = folder.art.getChildFile ("close/" + name + ".png");
        ArtTest::writePng (file, solidPicture (width, height, colour, juce::Image::RGB));
        view->closeFiles[name] = file;
    }

    // The image is thrown away; the callers look at what the painting leaves in the view's caches.
    // The zoom of 1 is needed, as nothing is drawn when it is close to zero.
    void paintUnit (const juce::String& name)
    {
        view->unit = name;
        view->zoom = 1.0f;
        juce::Image image (juce::Image::RGB, juce::jmax (1, view->getWidth()), juce::jmax (1, view->getHeight()), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        view->drawCloseUp (g);
    }

    bool cached (const juce::String& name) const { return view->closeCaches().composites.count (name) != 0; }
};

// Paints 32 units to fill the cache, uses the oldest again and then adds one more. The entry
// dropped has to be the one unused for longest, u1, not the one painted first.
TEST_F (Units, CompositeCacheKeeps32LeastRecentlyUsedGoFirst)
{
    view->setSize (20, 10);
    for (int i = 0; i <= 32; ++i)
        addUnit ("u" + juce::String (i));
    for (int i = 0; i < 32; ++i)
        paintUnit ("u" + juce::String (i));
    EXPECT_EQ (view->closeCaches().composites.size(), 32u);

    paintUnit ("u0"); // used again: u1 is now the oldest
    paintUnit ("u32");
    EXPECT_EQ (view->closeCaches().composites.size(), 32u);
    EXPECT_TRUE (cached ("u0"));
    EXPECT_FALSE (cached ("u1"));
    EXPECT_TRUE (cached ("u2"));
    // The order list runs from the least recently used at the front to the latest at the back.
    EXPECT_EQ (view->closeCaches().compositeOrder.back(), "u32");
    EXPECT_EQ (view->closeCaches().compositeOrder.front(), "u2");
    EXPECT_EQ (view->closeCaches().composite.getWidth(), 20);
}

// The second limit is by size. A composite of 2000 x 1000 at 4 bytes a pixel is 8,000,000 bytes,
// and 192 MiB is 201,326,592, so 25 fit. One of 8000 x 8000 takes 256,000,000 and is over the
// limit by itself; the latest is kept all the same.
TEST_F (Units, CompositeCacheHoldsAtMost192MiB)
{
    struct Case
    {
        int width, height;
        size_t kept;
    };
    for (const auto& c : { Case{ 2000, 1000, 25 }, Case{ 8000, 8000, 1 } })
    {
        SCOPED_TRACE (c.width);
        view->setSize (c.width, c.height);
        // One more than fits, so that the first has to go.
        const int units = (int) c.kept + 1;
        for (int i = 0; i < units; ++i)
        {
            addUnit ("big" + juce::String (i));
            paintUnit ("big" + juce::String (i));
        }
        EXPECT_EQ (view->closeCaches().composites.size(), c.kept);
        EXPECT_FALSE (cached ("big0"));
        EXPECT_TRUE (cached ("big" + juce::String (units - 1)));
    }
    // Small again, so what is dropped here goes because of the new size and not for lack of room.
    view->setSize (20, 10);
    paintUnit ("big0");
    EXPECT_EQ (view->closeCaches().composites.size(), 1u) << "a new size drops every composite";
}

// Tells by the pixel-data pointer whether the composite was rendered again; the colours would be
// the same either way.
TEST_F (Units, UnchangedCloseUpReusesItsCompositeAndAResizeRendersAgain)
{
    view->setSize (40, 20);
    addUnit ("amp", juce::Colours::red);
    paintUnit ("amp");
    const auto first = view->closeCaches().composite.getPixelData();
    paintUnit ("amp");
    EXPECT_EQ (view->closeCaches().composite.getPixelData(), first);
    view->setSize (60, 30);
    paintUnit ("amp");
    EXPECT_NE (view->closeCaches().composite.getPixelData(), first);
    EXPECT_EQ (view->closeCaches().composite.getWidth(), 60);
}

// Paints the lamp's close-up near both ends of the fade and in its middle. Pure red and pure blue
// pictures let each channel show the share of one of them: at 0.5 they are 128 and 127.
TEST_F (Units, LampCloseUpCrossFadesItsOffPicture)
{
    view->setSize (20, 10);
    addUnit ("above", juce::Colour (0xffff0000));
    addUnit ("above_off", juce::Colour (0xff0000ff));
    view->unit = "above";
    view->zoom = 1.0f;

    struct Case
    {
        float fade;
        juce::uint8 red, blue;
    };
    for (const auto& c : { Case{ 0.002f, 0, 255 }, Case{ 0.5f, 128, 127 }, Case{ 0.998f, 254, 0 } })
    {
        SCOPED_TRACE (c.fade);
        view->lampFade = c.fade;
        juce::Image image (juce::Image::RGB, 20, 10, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            view->drawCloseUp (g);
        }
        const auto px = image.getPixelAt (5, 5);
        EXPECT_NEAR (px.getRed(), c.red, 2);
        EXPECT_NEAR (px.getBlue(), c.blue, 2);
    }
    // Each of the two pictures has a composite under its own name.
    EXPECT_TRUE (cached ("above_off"));
    EXPECT_TRUE (cached ("above"));
}

// The limit is 0.004 and belongs to the drawn side. The smaller zoom has to come first, because a
// composite made by the larger one would stay valid.
TEST_F (Units, NothingBelowTheSmallestZoom)
{
    view->setSize (20, 10);
    addUnit ("amp", juce::Colours::red);
    view->unit = "amp";
    for (const auto& [zoom, drawn] : { std::pair{ 0.0039f, false }, std::pair{ 0.004f, true } })
    {
        view->zoom = zoom;
        juce::Image image (juce::Image::RGB, 20, 10, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            view->drawCloseUp (g);
        }
        EXPECT_EQ (view->closeCaches().composite.isValid(), drawn) << zoom;
    }
}

// Patches are registered with a file and an area, and their images are filled in when the unit is
// first painted. The flag beside the file says whether the edges are to be feathered.
TEST_F (Units, DeferredPatchesLoadOnFirstPaintFeatheredOrNot)
{
    view->setSize (20, 10);
    addUnit ("delay");
    ArtTest::writePng (folder.art.getChildFile ("close/lit/delay/ledon.png"), solidPicture (21, 21, juce::Colours::orange));
    ArtTest::writePng (folder.art.getChildFile ("close/lit/delay/key.png"), solidPicture (21, 21, juce::Colours::orange));
    view->deferredPatches["delay"] = { folder.art.getChildFile ("close/lit/delay/ledon.png"), true };
    view->deferredPatches["delay/button_x_on"] = { folder.art.getChildFile ("close/lit/delay/key.png"), false };
    // A file that does not exist; it has to leave an invalid image without holding up the other
    // two.
    view->deferredPatches["delay/gone"] = { folder.art.getChildFile ("close/lit/delay/gone.png"), true };
    view->unitPatches["delay"] = { "delay", "delay/button_x_on", "delay/gone" };
    // Just the areas are set, as for patches whose picture is still to be read.
    for (const auto& key : view->unitPatches["delay"])
        view->patches[key] = { {}, { 0, 0, 21, 21 } };

    paintUnit ("delay");
    // These entries live in the view's map; they are looked up after the paint, which is when the
    // images are there.
    const auto& lit = view->patches["delay"].first;
    const auto& key = view->patches["delay/button_x_on"].first;
    ASSERT_TRUE (lit.isValid());
    ASSERT_TRUE (key.isValid());
    EXPECT_EQ (lit.getPixelAt (0, 0).getAlpha(), 0) << "feathered";
    EXPECT_EQ (lit.getPixelAt (10, 10).getAlpha(), 255);
    EXPECT_EQ (key.getPixelAt (0, 0).getAlpha(), 255) << "key art is not feathered";
    EXPECT_FALSE (view->patches["delay/gone"].first.isValid());
}

// There are no sprite strips for this unit, so the pointers are painted. Most of the travel is
// linear, but the mode knob has two positions: 0.49 gives -24 degrees and 0.5 gives 12, where a
// linear knob would show -2.8 and 0.
TEST_F (Units, PaintedKnobPointerFollowsItsSlider)
{
    view->setSize (200, 200);
    addUnit ("gate", juce::Colours::black);
    juce::Slider mode, other;
    mode.setRange (0.0, 1.0);
    other.setRange (0.0, 1.0);
    view->controls["gate_MODE"].slider = &mode;
    view->controls["gate_DECAY"].slider = &other;
    // The key, the centre, the radius and the two axes. Equal axes at right angles make the knob a
    // circle of 40.
    view->closeKnobs["gate"] = { { "gate_MODE", { 60, 100 }, 40, { 40, 0 }, { 0, -40 } },
                                 { "gate_DECAY", { 150, 100 }, 40, { 40, 0 }, { 0, -40 } } };

    struct Case
    {
        double modeValue, otherValue;
        float modeDegrees, otherDegrees;
    };
    for (const auto& c : { Case{ 0.49, 0.0, -24.0f, -140.0f }, Case{ 0.5, 1.0, 12.0f, 140.0f } })
    {
        mode.setValue (c.modeValue, juce::dontSendNotification);
        other.setValue (c.otherValue, juce::dontSendNotification);
        view->unit = "gate";
        view->zoom = 1.0f;
        juce::Image image (juce::Image::RGB, 200, 200, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            view->drawCloseUp (g);
        }
        for (const auto& [centre, degrees] : { std::pair{ Pt (60, 100), c.modeDegrees }, std::pair{ Pt (150, 100), c.otherDegrees } })
        {
            SCOPED_TRACE (degrees);
            const auto a = juce::degreesToRadians (degrees);
            // The y part is negated because y grows downwards while 0 degrees points up.
            const auto on = centre + Pt (std::sin (a), -std::cos (a)) * 20.0f; // half-way along the pointer
            EXPECT_GT (image.getPixelAt ((int) std::round (on.x), (int) std::round (on.y)).getBrightness(), 0.6f);
            // The opposite side has to stay dark, which tells a pointer from a line across the
            // whole knob.
            const auto back = centre - Pt (std::sin (a), -std::cos (a)) * 20.0f;
            EXPECT_LT (image.getPixelAt ((int) back.x, (int) back.y).getBrightness(), 0.1f);
        }
    }
}

// A unit named frame shows slot 0 and frame3 shows slot 3. The table has a list of quads, each
// with the slot it shows. Numbers without a slot draw nothing in either form.
TEST_F (Units, FramePicturesOnlyInTheirSlots)
{
    view->setSize (200, 100);
    for (const auto* name : { "frame", "frame3", "frame8", "frame-1", "table" })
    {
        addUnit (name, juce::Colours::black, 200, 100);
        // The units without a slot get a quad as well, so a picture drawn for them by mistake
        // would show at (40, 40).
        view->screenQuads[name] = { Pt (20, 20), Pt (60, 20), Pt (60, 60), Pt (20, 60) };
    }
    for (auto& slot : view->frames)
        slot.picture = solidPicture (10, 10, juce::Colours::white);
    // Slot 2 is sound. The entries for -1 and 9 share a quad around x 170, where the photograph
    // has to stay black.
    view->frameQuads["table"] = { { 2, { Pt (100, 20), Pt (140, 20), Pt (140, 60), Pt (100, 60) } },
                                  { -1, { Pt (150, 20), Pt (190, 20), Pt (190, 60), Pt (150, 60) } },
                                  { 9, { Pt (150, 20), Pt (190, 20), Pt (190, 60), Pt (150, 60) } } };

    struct Case
    {
        const char* unit;
        std::optional<Pt> white; // where a frame picture shows
        Pt black;                // where only the photograph shows
    };
    for (const auto& c : { Case{ "frame", Pt (40, 40), { 80, 40 } }, Case{ "frame3", Pt (40, 40), { 80, 40 } },
                           Case{ "frame8", {}, { 40, 40 } }, Case{ "frame-1", {}, { 40, 40 } },
                           Case{ "table", Pt (120, 40), { 170, 40 } } })
    {
        SCOPED_TRACE (c.unit);
        view->unit = c.unit;
        view->zoom = 1.0f;
        // Filled with white, so that a black pixel proves the photograph was drawn there.
        juce::Image image (juce::Image::RGB, 200, 100, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colours::white);
        {
            juce::Graphics g (image);
            view->drawCloseUp (g);
        }
        if (c.white)
        {
            EXPECT_EQ (image.getPixelAt ((int) c.white->x, (int) c.white->y).getARGB(), 0xffffffffu);
        }
        EXPECT_EQ (image.getPixelAt ((int) c.black.x, (int) c.black.y).getARGB(), 0xff000000u);
    }
    // A frame's own close-up keeps its output in the slot itself, while pictures within another
    // unit are kept under that unit's name.
    EXPECT_TRUE (view->frames[0].closeOut.isValid());
    EXPECT_TRUE (view->frames[3].closeOut.isValid());
    EXPECT_TRUE (view->frames[2].closeWarps["table"].image.isValid());
    EXPECT_EQ (view->frames[2].roomWarps.count ("table"), 1u);
}

// A lamp with a patch named after the unit and the lamp shows that photograph; one without is
// painted as a disc. Both stay dark at an amount of 0.0039.
TEST_F (Units, LampsArePatchesWithAGlowElsePaintedDiscs)
{
    view->setSize (200, 100);
    view->unit = "delay";
    view->zoom = 1.0f;
    view->ledRadius["delay"] = 4.0f;
    view->patches["delay/eq"] = { solidPicture (10, 10, juce::Colour (0xff00ff00)), { 20, 20, 10, 10 } };
    // The first place is the middle of the patch; the second has no patch near it.
    const std::vector<Pt> patched{ Pt (25, 25) }, painted{ Pt (100, 50) };

    struct Case
    {
        float amount;
        bool drawn;
    };
    for (const auto& c : { Case{ 0.0039f, false }, Case{ 1.0f, true } })
    {
        SCOPED_TRACE (c.amount);
        auto image = solidPicture (200, 100, juce::Colours::black, juce::Image::RGB);
        {
            juce::Graphics g (image);
            view->drawOneLamp (g, "eq", patched, c.amount);
            view->drawOneLamp (g, "reverb", painted, c.amount);
        }
        // Off the patch's middle but still within it, so the check sees the photograph and not
        // just the glow's core.
        EXPECT_EQ (image.getPixelAt (22, 22).getGreen() > 200, c.drawn) << "the patch photograph";
        EXPECT_EQ (image.getPixelAt (100, 50).getRed() > 200, c.drawn) << "a painted lamp without a patch";
        // 2.1 x 4 is 8.4, so a point 10 below the centre is outside the disc and its glow.
        EXPECT_EQ (image.getPixelAt (100, 60).getRed(), 0) << "radius 2.1 x 4";
    }
}

// Patches are looked up under the open unit's name. The same lamp has a green patch for one unit
// and a blue one for the other, so the colour shows whose patch was used.
TEST_F (Units, PedalboardAndLampCloseUpsDrawOnlyBakedLamps)
{
    view->setSize (200, 100);
    juce::ToggleButton on;
    on.setToggleState (true, juce::dontSendNotification);
    view->pedals = { { "eq", {}, {}, &on } };
    view->closeLeds["pedalboard"] = { Pt (50, 50) }; // never painted on the board
    view->patches["above/eq"] = { solidPicture (10, 10, juce::Colour (0xff00ff00)), { 20, 20, 10, 10 } };
    view->patches["pedalboard/eq"] = { solidPicture (10, 10, juce::Colour (0xff0000ff)), { 120, 20, 10, 10 } };
    // The baked lamps each description lists.
    view->closeLamps["above"] = { "eq" };
    view->closeLamps["pedalboard"] = { "eq" };

    struct Case
    {
        const char* unit;
        float fade;
        bool green, blue;
    };
    // At a fade of 0.019 the lamp's close-up already draws no lamps, although the switch is still
    // on.
    for (const auto& c : { Case{ "above", 1.0f, true, false }, Case{ "above", 0.019f, false, false }, Case{ "pedalboard", 1.0f, false, true } })
    {
        SCOPED_TRACE (juce::String (c.unit) + " " + juce::String (c.fade));
        view->unit = c.unit;
        view->zoom = 1.0f;
        view->lampFade = c.fade;
        auto image = solidPicture (200, 100, juce::Colours::black, juce::Image::RGB);
        {
            juce::Graphics g (image);
            view->drawCloseLamps (g);
        }
        // Compared with zero alone, since the brightness also depends on the lamp's amount.
        EXPECT_EQ (image.getPixelAt (25, 25).getGreen() > 0, c.green);
        EXPECT_EQ (image.getPixelAt (125, 25).getBlue() > 0, c.blue);
        EXPECT_EQ (image.getPixelAt (50, 50).getARGB(), 0xff000000u);
    }
}

//==============================================================================
TEST_F (EmptyRoom, CloseQuadPrefersTheScreenQuadThenTheScreen)
{
    // Four uneven corners, so that a quad rebuilt from a box would not match. Unit a has a quad
    // and a screen; b has a screen alone and gets its corners clockwise from the top left; c has
    // neither and gets zeros.
    const TovView::Quad q{ Pt (1, 2), Pt (3, 4), Pt (5, 6), Pt (7, 8) };
    view->screenQuads["a"] = q;
    view->screens["a"] = { 0, 0, 9, 9 };
    view->screens["b"] = { 10, 20, 30, 40 };
    EXPECT_TRUE (RoomTest::sameQuad (view->closeQuad ("a"), q));
    EXPECT_TRUE (RoomTest::sameQuad (view->closeQuad ("b"), { Pt (10, 20), Pt (40, 20), Pt (40, 60), Pt (10, 60) }));
    EXPECT_TRUE (RoomTest::sameQuad (view->closeQuad ("c"), RoomTest::zeroQuad()));
}

// A slider bound to the control comes first, then the meter's input, master and width sliders,
// then the named sliders. An unknown name gives null.
TEST_F (EmptyRoom, SliderLookupOrderAndNormalisedValue)
{
    juce::Slider bound, input, master, width, band;
    view->controls["meter_MASTER"].slider = &bound;
    // The lookup itself creates this entry with a null slider. It must not end the search:
    // amp_BASS is still found among the named sliders.
    view->controls["amp_BASS"]; // no slider bound
    view->inputSlider = &input;
    view->masterSlider = &master;
    view->widthSlider = &width;
    view->sliders["eq_100"] = &band;
    view->sliders["amp_BASS"] = &band;
    EXPECT_EQ (view->sliderFor ("meter_MASTER"), &bound);
    EXPECT_EQ (view->sliderFor ("meter_IN"), &input);
    EXPECT_EQ (view->sliderFor ("meter_INPUT"), &input);
    EXPECT_EQ (view->sliderFor ("meter_WIDTH"), &width);
    EXPECT_EQ (view->sliderFor ("eq_100"), &band);
    EXPECT_EQ (view->sliderFor ("amp_BASS"), &band);
    EXPECT_EQ (view->sliderFor ("nothing"), nullptr);

    band.setRange (-12.0, 12.0);
    band.setValue (6.0);
    // (6 + 12) / 24 = 0.75.
    EXPECT_FLOAT_EQ (TovView::normalised (band), 0.75f);
    juce::Slider empty;
    // A range of no length gives 0, not the result of a division by zero.
    empty.setRange (3.0, 3.0);
    EXPECT_EQ (TovView::normalised (empty), 0.0f);
}

// The layout is derived from the screen's rectangle: B is 0.8 of its width, and L is 100 + (400 -
// 320) / 2 = 140, which centres the rows below it.
TEST_F (EmptyRoom, ClockButtonsUnderA400By200Screen)
{
    // Without a screen there is nothing to place the buttons by, so the list is empty.
    EXPECT_TRUE (view->clockButtons().empty());
    view->screens["clock"] = { 100, 50, 400, 200 };
    const auto hits = view->clockButtons();
    ASSERT_EQ (hits.size(), 8u);
    // The modes are 0 to 2, then come 10 to 13 and the last button, 20. The order is part of the
    // contract, since other tests pick buttons by their place.
    const int ids[] = { 0, 1, 2, 10, 11, 12, 13, 20 };
    for (size_t i = 0; i < hits.size(); ++i)
        EXPECT_EQ (hits[i].id, ids[i]);
    // A = 24, B = 320, L = 140.
    EXPECT_NEAR (hits[0].rect.getWidth(), 102.0f, 1.0e-4f);
    EXPECT_NEAR (hits[0].rect.getX(), 140.0f, 1.0e-4f);
    EXPECT_NEAR (hits[0].rect.getY(), 250.0f + 0.45f * 24.0f, 1.0e-4f);
    EXPECT_NEAR (hits[0].rect.getHeight(), 24.0f, 1.0e-4f);
    EXPECT_NEAR (hits[2].rect.getX(), 140.0f + 2.0f * 109.0f, 1.0e-4f);
    EXPECT_NEAR (hits[3].rect.getWidth(), 58.4f, 1.0e-4f);
    // The second row is one button height and one gap lower, 24 + 7 = 31.
    EXPECT_NEAR (hits[3].rect.getY(), 250.0f + 0.45f * 24.0f + 31.0f, 1.0e-4f);
    EXPECT_NEAR (hits[7].rect.getX(), 140.0f + 4.0f * 65.4f, 1.0e-3f);
    // Null until the meter has buttons, so callers have to check before they use it.
    EXPECT_EQ (view->meterBtns(), nullptr);
    view->buttons["meter"]["audio"] = { 1, 2, 3, 4 };
    ASSERT_NE (view->meterBtns(), nullptr);
    EXPECT_EQ (view->meterBtns()->size(), 1u);
}

/** The close-up as drawn, copied out of the view's composite. */
juce::Image drawnCloseUp (Units& room, const juce::String& name)
{
    room.paintUnit (name);
    // An Image is a handle to shared pixels, so a true copy is taken that later paintings cannot
    // change.
    return room.view->closeCaches().composite.createCopy();
}

// Fills the caches with several units, releases them with one unit open and then with none, and
// checks what is left each time.
TEST_F (Units, ReleasedCloseUpsLetGoOfTheirPicturesAndDrawTheSameWhenReopened)
{
    view->setSize (40, 20);
    addUnit ("amp", juce::Colours::red);
    addUnit ("eq", juce::Colours::blue);
    addUnit ("above", juce::Colours::yellow);
    addUnit ("above_off", juce::Colours::darkgrey);
    const auto amp = drawnCloseUp (*this, "amp");
    drawnCloseUp (*this, "eq");
    // Half-way through its fade the lamp's close-up needs both of its pictures, which makes four
    // with amp and eq.
    view->lampFade = 0.5f;
    drawnCloseUp (*this, "above");
    ASSERT_EQ (view->closeCaches().images.size(), 4u);

    struct Case
    {
        const char* open;
        std::vector<juce::String> kept;
    };
    // The open lamp keeps its off picture as well, though it is stored under another name. The
    // names are listed in the order of the cache's keys, as the comparison below goes by position.
    for (const auto& c : { Case{ "above", { "above", "above_off" } }, Case{ "", {} } })
    {
        SCOPED_TRACE (c.open);
        view->unit = c.open;
        view->releaseCloseArt();
        std::vector<juce::String> images, composited;
        for (const auto& entry : view->closeCaches().images)
            images.push_back (entry.first);
        for (const auto& entry : view->closeCaches().composites)
            composited.push_back (entry.first);
        EXPECT_EQ (images, c.kept);
        EXPECT_TRUE (std::all_of (composited.begin(), composited.end(), [&c] (const juce::String& key)
                                  { return std::find (c.kept.begin(), c.kept.end(), key) != c.kept.end(); }));
        // The order list has to lose the same names as the cache, or it would later evict by names
        // that are gone.
        EXPECT_EQ (view->closeCaches().compositeOrder.size(), view->closeCaches().composites.size());
    }
    EXPECT_FALSE (view->closeCaches().composite.isValid()) << "with no close-up open the last composite goes too";
    EXPECT_FALSE (view->closeCaches().compositeSource.isValid());

    EXPECT_TRUE (ArtTest::samePixels (drawnCloseUp (*this, "amp"), amp)) << "a released close-up reads its picture again";
}

// The warped frame pictures are caches too, held in the slots. Releasing drops those of closed
// units and leaves the user's pictures themselves.
TEST_F (Units, ReleasedCloseUpsLetGoOfWhatTheyMadeOfTheUsersPictures)
{
    view->setSize (200, 100);
    for (const auto* name : { "frame3", "table" })
    {
        addUnit (name, juce::Colours::black, 200, 100);
        view->screenQuads[name] = { Pt (20, 20), Pt (60, 20), Pt (60, 60), Pt (20, 60) };
    }
    for (auto& slot : view->frames)
        slot.picture = solidPicture (10, 10, juce::Colours::white);
    view->frameQuads["table"] = { { 2, { Pt (100, 20), Pt (140, 20), Pt (140, 60), Pt (100, 60) } } };

    const auto draw = [this] (const char* unitName)
    {
        view->unit = unitName;
        view->zoom = 1.0f;
        juce::Image image (juce::Image::RGB, 200, 100, false, juce::SoftwareImageType());
        juce::Graphics g (image);
        view->drawCloseUp (g);
        return image;
    };
    // The table is drawn first, so frame3 is the open unit when the art is released.
    const auto table = draw ("table");
    const auto frame = draw ("frame3");
    // Without these caches in place the checks after the release would pass for no reason.
    ASSERT_TRUE (view->frames[2].closeWarps.count ("table") == 1 && view->frames[3].closeOut.isValid());

    view->releaseCloseArt();
    EXPECT_EQ (view->frames[2].closeWarps.count ("table"), 0u);
    EXPECT_EQ (view->frames[2].roomWarps.count ("table"), 0u);
    EXPECT_TRUE (view->frames[3].closeOut.isValid()) << "the open close-up keeps what it draws";
    EXPECT_EQ (view->frames[3].roomWarps.count ("frame3"), 1u);

    // With no unit open, frame3 loses what it was allowed to keep a moment ago.
    view->unit = "";
    view->releaseCloseArt();
    EXPECT_FALSE (view->frames[3].closeOut.isValid());
    EXPECT_EQ (view->frames[3].roomWarps.count ("frame3"), 0u);

    // Drawn again from the slots' pictures, both units have to match their first painting pixel
    // for pixel.
    EXPECT_TRUE (ArtTest::samePixels (draw ("table"), table));
    EXPECT_TRUE (ArtTest::samePixels (draw ("frame3"), frame));
}
} // namespace
} // namespace TOV_UNITY_ID
