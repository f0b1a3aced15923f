// The room view as an object: what a new view holds, its dust motes, the cover fit, pedal
// lookup, its place among the shared cache's clients and the lamp-lit plate.

#include "RoomSceneSupport.h"

#include "ui/foundation/FittedArtCache.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
using RoomTest::SceneFolder;

TEST (TovView, NewViewWithoutArtStartsAtItsInitialState)
{
    TovView view ({});
    EXPECT_EQ (view.getName(), "TovmarkRoom");
    EXPECT_TRUE (view.getWantsKeyboardFocus());
    bool self = false, children = false;
    view.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self && children);
    EXPECT_FALSE (view.isTimerRunning()); // not showing

    EXPECT_EQ (view.fittedCache, &ZB::FittedArtCache::shared());
    EXPECT_FALSE (view.roomPlate.isValid());
    EXPECT_TRUE (view.closeFiles.empty());
    EXPECT_TRUE (view.cover.isIdentity());
    EXPECT_EQ (view.coverScale, 1.0f);
    EXPECT_EQ (view.layoutStamp, 0.0f);
    EXPECT_EQ (view.zoom, 0.0f);
    EXPECT_TRUE (view.powerOn);
    EXPECT_EQ (view.lampFade, 1.0f);
    EXPECT_EQ (view.warm, 0.0f);
    EXPECT_TRUE (view.roomActive);
    EXPECT_EQ (view.meterLedRadius, 1.0f);
    EXPECT_EQ (view.delayBlink, 1.0f);
    EXPECT_EQ (view.paintCaches().plateStamp, -1.0f);
    EXPECT_TRUE (view.clockBlink);
    EXPECT_EQ (view.clockMode, 0);
    EXPECT_GT (view.clockStart, 0.0);
    EXPECT_EQ (view.clockStart, view.clockLastTick);
    EXPECT_EQ (view.note.kind, ZB::Postit::Kind::blue);
    EXPECT_EQ (view.motes.size(), 130u);
    for (const auto& frame : view.frames)
    {
        EXPECT_FALSE (frame.hasQuad);
        EXPECT_TRUE (frame.roomTransform.isIdentity());
        EXPECT_TRUE (frame.closeOutTransform.isIdentity());
    }
    EXPECT_EQ (view.importThread.getNumJobs(), 0);
    EXPECT_EQ (view.frameChooser, nullptr);

    // Without a plate a resize changes nothing: hits then run in view pixels.
    view.setSize (800, 600);
    EXPECT_TRUE (view.cover.isIdentity());
    EXPECT_EQ (view.coverScale, 1.0f);
    EXPECT_EQ (view.layoutStamp, 0.0f);
}

TEST (TovView, DustMotesAreTheSameAtEveryConstruction)
{
    const TovView first ({});
    ASSERT_EQ (first.motes.size(), 130u);
    const auto& m0 = first.motes[0];
    EXPECT_NEAR (m0.x, 122.49f, 0.01f);
    EXPECT_NEAR (m0.y, 45.82f, 0.01f);
    EXPECT_NEAR (m0.size, 0.1365f, 0.0001f);
    EXPECT_NEAR (m0.speed, 0.8594f, 0.0001f);
    EXPECT_NEAR (m0.phase, 1.4363f, 0.0001f);
    EXPECT_NEAR (first.motes[2].x, 1824.90f, 0.01f);
    EXPECT_NEAR (first.motes[2].y, 244.97f, 0.01f);

    for (const auto& m : first.motes)
    {
        EXPECT_TRUE (m.x >= 0.0f && m.x < 1900.0f);
        EXPECT_TRUE (m.y >= 0.0f && m.y < 660.0f);
        EXPECT_TRUE (m.size >= 0.0f && m.size < 1.0f);
        EXPECT_NEAR (m.speed, 0.6f + 1.9f * m.size, 1.0e-5f);
        EXPECT_TRUE (m.phase >= 0.0f && m.phase < 6.2831855f);
    }

    const TovView second ({});
    for (size_t i = 0; i < first.motes.size(); ++i)
    {
        EXPECT_EQ (first.motes[i].x, second.motes[i].x);
        EXPECT_EQ (first.motes[i].phase, second.motes[i].phase);
    }
}

TEST (TovView, CoverFitCentresThePlateAndMeetsTheBottomEdge)
{
    struct Case
    {
        int width, height;
        float scale, dx, dy;
    };
    const Case cases[] = {
        { 1520, 840, 0.8f, 0.0f, 0.0f },
        { 1520, 900, 0.857143f, -54.29f, 0.0f },
        { 1900, 900, 1.0f, 0.0f, -150.0f },
        { 1900, 1050, 1.0f, 0.0f, 0.0f },
        { 950, 525, 0.5f, 0.0f, 0.0f },
        { 0, 0, 0.0f, 0.0f, 0.0f },
    };
    SceneFolder f;
    f.picture ("room.png", 1900, 1050);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        const auto view = f.view();
        // The load fits the plate to the view's size then, which is none: nothing is drawn
        // until the view is resized.
        EXPECT_EQ (view->coverScale, 0.0f);
        EXPECT_EQ (view->layoutStamp, 1.0f);
        view->setSize (c.width, c.height);
        view->coverFit();
        EXPECT_NEAR (view->coverScale, c.scale, 1.0e-5f);
        EXPECT_NEAR (view->cover.mat00, c.scale, 1.0e-5f);
        EXPECT_NEAR (view->cover.mat11, c.scale, 1.0e-5f);
        EXPECT_EQ (view->cover.mat01, 0.0f);
        EXPECT_EQ (view->cover.mat10, 0.0f);
        EXPECT_NEAR (view->cover.mat02, c.dx, 0.01f);
        EXPECT_NEAR (view->cover.mat12, c.dy, 0.01f);
        // The plate's bottom corners land on the view's bottom edge whenever it has a size.
        if (c.height > 0)
        {
            EXPECT_NEAR (juce::Point<float> (0.0f, 1050.0f).transformedBy (view->cover).y, (float) c.height, 0.01f);
        }
    }
}

TEST (TovView, ResizingRefitsTheCover)
{
    SceneFolder f;
    f.picture ("room.png", 1900, 1050);
    const auto view = f.view();
    view->setSize (950, 525);
    EXPECT_NEAR (view->coverScale, 0.5f, 1.0e-6f);
    view->setSize (1900, 900);
    EXPECT_NEAR (view->coverScale, 1.0f, 1.0e-6f);
    EXPECT_NEAR (view->cover.getTranslationY(), -150.0f, 1.0e-3f);
}

TEST (TovView, PedalIndexIsTheFirstExactNameMatch)
{
    SceneFolder f;
    const auto view = f.viewOfScene (R"({"pedals": {"gate": {}, "comp": {}, "drive": {}, "gate ": {}}})");
    view->pedals.push_back ({ "comp", {}, {}, nullptr }); // a second comp: the first one counts
    struct Case
    {
        const char* name;
        int index;
    };
    const Case cases[] = { { "gate", 0 }, { "comp", 1 }, { "drive", 2 }, { "gate ", 3 }, { "GATE", -1 }, { "", -1 }, { "eq", -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (view->pedalIndexOf (c.name), c.index) << c.name;

    const TovView empty ({});
    EXPECT_EQ (empty.pedalIndexOf ("gate"), -1);
}

TEST (TovView, EveryViewIsAClientOfTheSharedCacheUntilItIsGone)
{
    // The shared cache keeps pictures only while it has clients, and the last one to leave
    // empties it; so its contents show how many views hold it.
    auto& cache = ZB::FittedArtCache::shared();
    juce::Image source (juce::Image::ARGB, 4, 4, true, juce::SoftwareImageType());
    ZB::FittedArtCache::Key key;
    key.source = source;
    key.width = 8;
    key.height = 8;
    const auto cached = [&]
    {
        auto found = cache.lookup (key);
        return found.pending == nullptr && found.picture.isValid();
    };
    ASSERT_FALSE (cached()) << "another view of this process is still alive";

    auto first = std::make_unique<TovView> (juce::File());
    auto second = std::make_unique<TovView> (juce::File());
    auto looked = cache.lookup (key);
    ASSERT_NE (looked.pending, nullptr);
    const auto picture = ZB::FittedArtCache::render (key); // held here, so it is kept
    cache.complete (looked.pending, picture);
    looked = {};
    EXPECT_TRUE (cached());

    first.reset();
    EXPECT_TRUE (cached());
    second.reset();
    EXPECT_FALSE (cached());

    // Without any view, nothing is kept at all.
    looked = cache.lookup (key);
    ASSERT_NE (looked.pending, nullptr);
    cache.complete (looked.pending, picture);
    looked = {};
    EXPECT_FALSE (cached());
}

TEST (TovView, RoomLightIsReadOnceAndMissingMeansNull)
{
    SceneFolder lit;
    lit.picture ("room_light.png", 38, 21);
    const auto view = lit.view();
    // Read by the constructor already.
    ASSERT_TRUE (view->roomLightPlate.isValid());
    const auto* pixels = view->roomLightPlate.getPixelData();
    EXPECT_EQ (view->roomLight().getPixelData(), pixels);
    lit.art.getChildFile ("room_light.png").deleteFile();
    EXPECT_EQ (view->roomLight().getPixelData(), pixels);

    SceneFolder dark;
    const auto unlitView = dark.view();
    EXPECT_EQ (unlitView->roomLightFile, dark.art.getParentDirectory().getChildFile ("out/scene_v19_white.png"));
    EXPECT_FALSE (unlitView->roomLight().isValid());
    EXPECT_FALSE (unlitView->roomLight().isValid());
    // A lit plate that appears later is picked up.
    SceneFolder::picture (unlitView->roomLightFile, 19, 11);
    EXPECT_EQ (unlitView->roomLight().getWidth(), 19);
}

TEST (TovView, UnreadableRoomLightIsNotReadAgainUntilItChanges)
{
    SceneFolder f;
    juce::Image image (juce::Image::RGB, 38, 21, true, juce::SoftwareImageType());
    const auto good = ArtTest::pngBytes (image);
    auto bad = good;
    static_cast<char*> (bad.getData())[20] ^= 0x40; // the header's width: its checksum fails
    const auto file = ArtTest::writeBytes (f.art.getChildFile ("room_light.png"), bad);
    const auto view = f.view();
    EXPECT_FALSE (view->roomLight().isValid());

    // The same size and date as the file that failed: taken as the same file.
    const auto date = file.getLastModificationTime();
    ArtTest::writeBytes (file, good);
    ASSERT_TRUE (file.setLastModificationTime (date));
    EXPECT_FALSE (view->roomLight().isValid());

    ASSERT_TRUE (file.setLastModificationTime (date + juce::RelativeTime::seconds (5.0)));
    EXPECT_EQ (view->roomLight().getWidth(), 38);
}
} // namespace
} // namespace TOV_UNITY_ID
