// The room's painting caches (fitted plates, grille swell steps, glow pictures) must never show
// a picture of an earlier state: a view that painted a run of states paints each of them as a
// view painting it first does. Checked on the generated art, pixel for pixel.

#include "RoomSceneSupport.h"

#include "ui/art/ArtFolders.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
#if defined(TOV_TEST_ART_DIR)

struct Frame
{
    int w, h;
    float lampFade, coneLevel, glowClock;
};

void pose (TovView& view, const Frame& f)
{
    view.setSize (f.w, f.h);
    view.warm = 1.0f;
    view.lampFade = f.lampFade;
    view.powerOn = f.lampFade > 0.5f;
    view.coneLevel = f.coneLevel;
    view.glowClock = f.glowClock;
    view.moteClock = 0.0f;
    // A still clock: the wall clock would move between the two paints.
    view.clockMode = 2;
    view.countdownMs = 0;
    view.countdownLeftMs = 0;
}

juce::Image paintOf (TovView& view)
{
    juce::Image image (juce::Image::RGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    view.paintEntireComponent (g, false);
    return image;
}

/** The largest channel difference between two pictures of one size, and where it is. */
int largestDifference (const juce::Image& a, const juce::Image& b, juce::Point<int>& where)
{
    int worst = 0;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
            const auto d = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()));
            if (d > worst)
            {
                worst = d;
                where = { x, y };
            }
        }
    return worst;
}

TEST (RoomPaintCaches, AViewThatPaintedOtherStatesPaintsLikeAFreshOne)
{
    // Each row changes what one cache is keyed on: the grille's swell step (cone level), the
    // lamp (fitted plates, glow strength), the glow's place, and the view size (every cache).
    const Frame frames[] = {
        { 1064, 588, 1.0f, 0.0f, 0.0f },   { 1064, 588, 1.0f, 1.0f, 0.0f },  { 1064, 588, 0.4f, 0.5f, 3.0f },
        { 1064, 588, 0.7f, 0.5f, 3.0f },   { 532, 294, 0.7f, 0.5f, 9.0f },   { 532, 294, 1.0f, 0.25f, 9.0f },
        { 1064, 588, 1.0f, 0.25f, 20.0f }, { 1064, 588, 0.0f, 0.25f, 20.0f }, { 1064, 588, 1.0f, 1.0f, 0.0f },
    };
    TovView kept (artDir());
    for (const auto& f : frames)
    {
        SCOPED_TRACE (juce::String (f.w) + "x" + juce::String (f.h) + " lamp " + juce::String (f.lampFade) + " cone " + juce::String (f.coneLevel) + " glow " + juce::String (f.glowClock));
        pose (kept, f);
        const auto seen = paintOf (kept);

        TovView fresh (artDir());
        pose (fresh, f);
        const auto expected = paintOf (fresh);

        juce::Point<int> where;
        EXPECT_EQ (largestDifference (seen, expected, where), 0) << "at " << where.x << ", " << where.y;
    }
}

#endif
} // namespace
} // namespace TOV_UNITY_ID
