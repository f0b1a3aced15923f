// The picture frames drawn in the room from the generated art set: the built-in pictures on a
// first start and an imported picture, lit by the room's light plate, at the lamp's strength,
// at two view sizes. Expected colours are computed at points inside the frame quads of the
// generator's layout table; the scenes are saved under snapshots/room for a person to look at.

#include "RoomSceneSupport.h"

#include "support/UniqueFolder.h"
#include "tools/room_art/Layout.h"
#include "ui/art/ArtFolders.h"
#include "ui/foundation/PreparedArt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace TOV_UNITY_ID
{

#if defined(TOV_TEST_ART_DIR)

namespace
{
struct PrivateHome : tov::test::ScopedHome
{
    PrivateHome() : tov::test::ScopedHome ("tov-frames-draw-home") {}
};

/** The room plate and its frames, as the room composition lays them. */
juce::Image paintFrames (TovView& view, int width, int height, const juce::String& name = {})
{
    view.setSize (width, height);
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.drawImageTransformed (view.roomPlate, view.cover);
        view.drawRoomFrames (g);
    }
    if (name.isEmpty())
        return image;
    const auto file = juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("room/frames_" + name + ".png");
    file.getParentDirectory().createDirectory();
    ArtTest::writePng (file, image);
    return image;
}

/** A picture's colour lit as the room lights it at a scene point. */
juce::Colour lit (juce::Colour c, juce::Colour light)
{
    const auto channel = [] (juce::uint8 value, juce::uint8 l)
    {
        const auto factor = juce::jmin (1.15f, (float) l / 255.0f * 1.3888888f);
        return (juce::uint8) juce::jlimit (0, 255, (int) ((float) value / 255.0f * factor * 255.0f));
    };
    return juce::Colour (channel (c.getRed(), light.getRed()), channel (c.getGreen(), light.getGreen()), channel (c.getBlue(), light.getBlue()));
}

juce::Point<float> onQuad (const RoomArt::Quad& q, float u, float v)
{
    const auto p = ZB::Persp::fromQuad (q);
    const auto w = p.g * u + p.h * v + 1.0;
    return { (float) ((p.a * u + p.b * v + p.c) / w), (float) ((p.d * u + p.e * v + p.f) / w) };
}

/** Sample points well inside a frame's picture, in unit-square coordinates. */
std::vector<juce::Point<float>> insidePoints()
{
    std::vector<juce::Point<float>> points;
    for (int i = 0; i <= 14; ++i)
        for (int j = 0; j <= 14; ++j)
            points.push_back ({ 0.15f + 0.05f * (float) i, 0.15f + 0.05f * (float) j });
    return points;
}

juce::Colour blendOver (juce::Colour under, juce::Colour over, float alpha)
{
    return under.interpolatedWith (over, alpha);
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}

struct FrameMean
{
    double r = 0, g = 0, b = 0;
    int n = 0;
    void add (juce::Colour c)
    {
        r += c.getRed();
        g += c.getGreen();
        b += c.getBlue();
        ++n;
    }
    double maxDifference (const FrameMean& o) const
    {
        return juce::jmax (std::abs (r - o.r), std::abs (g - o.g), std::abs (b - o.b)) / juce::jmax (1, n);
    }
};


TEST (TovViewFramesDraw, DefaultPicturesAreWarpedLitIntoEveryFrame)
{
    PrivateHome home;
    TovView view (artDir());
    const auto& light = view.roomLight();
    ASSERT_TRUE (light.isValid());

    const auto image = paintFrames (view, RoomArt::pictureWidth, RoomArt::pictureHeight, "defaults");

    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        const auto& picture = view.frames[(size_t) i].picture;
        ASSERT_TRUE (picture.isValid());
        const auto quad = RoomArt::framePicture (i);
        // Averages over the picture's middle: a misplaced, unlit, unwarped or missing picture
        // moves them far; one pixel of registration does not.
        FrameMean shown, expected, plate;
        for (const auto uv : insidePoints())
        {
            const auto p = onQuad (quad, uv.x, uv.y);
            const auto source = picture.getPixelAt ((int) (uv.x * (float) picture.getWidth()), (int) (uv.y * (float) picture.getHeight()));
            expected.add (lit (source, light.getPixelAt ((int) p.x, (int) p.y)));
            shown.add (image.getPixelAt ((int) p.x, (int) p.y));
            plate.add (view.roomPlate.getPixelAt ((int) p.x, (int) p.y));
        }
        EXPECT_LT (shown.maxDifference (expected), 6.0);
        EXPECT_GT (shown.maxDifference (plate), 12.0);
    }
}

TEST (TovViewFramesDraw, AnImportedPictureIsShownLitAtTheLampsStrength)
{
    const juce::Colour chosen (0xff3080c0);
    struct Case
    {
        const char* name;
        int width, height;
        float lampFade;
    };
    const Case cases[] = {
        { "imported", RoomArt::pictureWidth, RoomArt::pictureHeight, 1.0f },
        { "imported_lamp_off", RoomArt::pictureWidth, RoomArt::pictureHeight, 0.0f },
        { "imported_half_size", RoomArt::pictureWidth / 2, RoomArt::pictureHeight / 2, 1.0f },
        { "imported_wide", 1520, 900, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PrivateHome home;
        TovView view (artDir());
        juce::Image flat (juce::Image::RGB, 900, 600, false, juce::SoftwareImageType());
        flat.clear (flat.getBounds(), chosen);
        const auto file = home.home.getChildFile ("chosen.png");
        ArtTest::writePng (file, flat);
        // The default is drawn first, so the import has warps to drop.
        paintFrames (view, c.width, c.height);
        view.setFramePicture (2, file);
        for (int i = 0; i < 2000 && view.importThread.getNumJobs() > 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        ASSERT_EQ (view.frames[2].picture.getWidth(), 600);

        view.lampFade = c.lampFade;
        const auto image = paintFrames (view, c.width, c.height, c.name);
        const auto& light = view.roomLight();
        const auto alpha = 0.12f + 0.88f * c.lampFade;

        // Under the frames, the plate as the view shows it.
        juce::Image bare (juce::Image::RGB, c.width, c.height, true, juce::SoftwareImageType());
        {
            juce::Graphics g (bare);
            g.drawImageTransformed (view.roomPlate, view.cover);
        }

        // Every point of the picture's middle: the chosen colour, lit there, over the plate.
        const auto quad = RoomArt::framePicture (2);
        int worst = 0;
        for (const auto uv : insidePoints())
        {
            const auto p = onQuad (quad, uv.x, uv.y);
            const auto v = p.transformedBy (view.cover);
            const auto under = image.getPixelAt ((int) v.x, (int) v.y);
            const auto expected = blendOver (bare.getPixelAt ((int) v.x, (int) v.y), lit (chosen, light.getPixelAt ((int) p.x, (int) p.y)), alpha);
            worst = juce::jmax (worst, colourDistance (under, expected));
        }
        EXPECT_LE (worst, 4);

        // The frames either side still show their built-in pictures, not the import.
        for (const int other : { 1, 3 })
        {
            const auto centre = onQuad (RoomArt::framePicture (other), 0.5f, 0.5f).transformedBy (view.cover);
            EXPECT_GT (colourDistance (image.getPixelAt ((int) centre.x, (int) centre.y), chosen), 20) << other;
        }

        // Just outside the picture, on the frame's mat, the plate is untouched.
        const auto mat = RoomArt::frameBox (2).reduced (12.0f).getTopLeft().transformedBy (view.cover);
        EXPECT_LE (colourDistance (image.getPixelAt ((int) mat.x, (int) mat.y), bare.getPixelAt ((int) mat.x, (int) mat.y)), 2);
    }
}

TEST (TovViewFramesDraw, AFrameCloseUpShowsTheNeighboursPicturesToo)
{
    PrivateHome home;
    TovView view (artDir());
    view.setSize (1064, 588);
    view.warm = 1.0f;
    view.unit = "frame2";
    juce::Image image (juce::Image::RGB, 1064, 588, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
    }
    ArtTest::writePng (juce::File (TOV_TEST_SNAPSHOT_DIR).getChildFile ("room/frames_close_neighbours.png"), image);

    juce::Image bare (juce::Image::RGB, 1064, 588, true, juce::SoftwareImageType());
    {
        juce::Graphics g (bare);
        g.drawImageTransformed (ZB::PreparedArt::load (view.closeFiles.at ("frame2")), view.cover);
    }
    // Over the visible part of each neighbour's picture, the built-in picture and not the
    // close-up's empty mat.
    for (const int other : { 1, 2, 3 })
    {
        SCOPED_TRACE (other);
        const auto quad = RoomArt::frameCamera (2).map (RoomArt::framePicture (other));
        FrameMean shown, plate;
        for (const auto uv : insidePoints())
        {
            const auto p = onQuad (quad, uv.x, uv.y).transformedBy (view.cover);
            if (!image.getBounds().reduced (2).contains (p.toInt()))
                continue;
            shown.add (image.getPixelAt ((int) p.x, (int) p.y));
            plate.add (bare.getPixelAt ((int) p.x, (int) p.y));
        }
        ASSERT_GT (shown.n, 20);
        EXPECT_GT (shown.maxDifference (plate), 12.0);
    }
}

TEST (TovViewFramesDraw, AClosedUpRoomAndEmptyOrUnplacedSlotsDrawNothing)
{
    PrivateHome home;
    TovView view (artDir());
    view.setSize (RoomArt::pictureWidth, RoomArt::pictureHeight);
    juce::Image bare (juce::Image::RGB, RoomArt::pictureWidth, RoomArt::pictureHeight, true, juce::SoftwareImageType());
    {
        juce::Graphics g (bare);
        g.drawImageTransformed (view.roomPlate, view.cover);
    }

    struct Case
    {
        const char* what;
        std::function<void (TovView&)> set;
    };
    const Case cases[] = {
        { "a close-up covers the room", [] (TovView& v)
          { v.zoom = 1.0f; } },
        { "every slot cleared", [] (TovView& v)
          {
              for (int n = 0; n < 8; ++n)
                  v.clearFramePicture (n);
          } },
        { "no slot has a quad", [] (TovView& v)
          {
              for (auto& slot : v.frames)
                  slot.hasQuad = false;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PrivateHome fresh;
        TovView v (artDir());
        v.setSize (RoomArt::pictureWidth, RoomArt::pictureHeight);
        c.set (v);
        juce::Image image (juce::Image::RGB, RoomArt::pictureWidth, RoomArt::pictureHeight, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.drawImageTransformed (v.roomPlate, v.cover);
            v.drawRoomFrames (g);
        }
        EXPECT_TRUE (ArtTest::samePixels (image, bare));
    }
}
} // namespace

#endif
} // namespace TOV_UNITY_ID
