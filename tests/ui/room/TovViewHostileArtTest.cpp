// The room's art from a damaged bundle or pack: documents that are pipes or devices, pictures
// out of scale with the places their documents name, and documents listing far more entries
// than the room can use.

#include "RoomSceneSupport.h"
#include "RoomViewSupport.h"

#include "support/HostileFiles.h"
#include "ui/art/ArtFolders.h"
#include "ui/room/TovViewSupport.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
using RoomTest::SceneFolder;

/** The view painted once at its size with the room's lamps lit. */
void paintRoom (TovView& view)
{
    RoomTest::lightTheRoom (view);
    juce::ignoreUnused (RoomTest::paintWithUnit (view, {}));
}
} // namespace

// Each document the room reads, replaced by a pipe or an endless device, reads as unreadable at
// once; the other documents are still read.
TEST (TovViewHostileArt, APipeOrDeviceAsADocumentReadsAsUnreadable)
{
    const char* documents[] = { "scene.json", "sprites/index.json", "note.json", "close/amp.json" };
    for (const auto& kind : tov::test::hostileKinds())
        for (const auto* hostile : documents)
        {
            SCOPED_TRACE (juce::String (kind.name) + " as " + hostile);
            SceneFolder f;
            f.picture ("room.png", 190, 105);
            f.picture ("close/amp.png", 190, 105);
            f.write ("scene.json", R"({"pedals": {"gate": {"box": [10, 80, 20, 100]}}})");
            f.write ("sprites/index.json", R"({"knobs": {"amp_BASS": {"px": [50, 40]}}})");
            f.write ("note.json", R"({"yellow": {"box": [1, 2, 11, 12]}})");
            f.write ("close/amp.json", R"({"screen": [1, 2, 3, 4]})");
            const auto target = f.art.getChildFile (hostile);
            ASSERT_TRUE (target.deleteFile());
            ASSERT_TRUE (kind.make (target));

            const auto view = f.view();
            const juce::String name (hostile);
            EXPECT_EQ (view->pedals.size(), name == "scene.json" ? 0u : 1u);
            EXPECT_EQ (view->controls.count ("amp_BASS"), name == "sprites/index.json" ? 0u : 1u);
            EXPECT_EQ (view->noteSpots.count ("yellow"), name == "note.json" ? 0u : 1u);
            EXPECT_EQ (view->screens.count ("amp"), name == "close/amp.json" ? 0u : 1u);
            EXPECT_TRUE (view->roomPlate.isValid());
        }
}

#if defined(TOV_TEST_ART_DIR)
// A valid 1x1 room plate under the shipped documents: the places they name would be stretched
// by the cover fit to millions of pixels. The plates count as missing and the room paints, its
// framed pictures no larger than the view.
TEST (TovViewHostileArt, APlateFarSmallerThanItsSceneCountsAsMissing)
{
    SceneFolder f;
    ASSERT_TRUE (artDir().getChildFile ("scene.json").copyFileTo (f.art.getChildFile ("scene.json")));
    f.picture ("room.png", 1, 1);
    f.picture ("room_off.png", 1, 1);

    const auto view = f.view();
    EXPECT_FALSE (view->roomPlate.isValid());
    EXPECT_FALSE (view->offPlate.isValid());
    EXPECT_FALSE (view->pedals.empty()) << "the composition itself is still read";

    paintRoom (*view);
    EXPECT_EQ (view->coverScale, 1.0f);
    for (const auto& slot : view->frames)
    {
        EXPECT_LE (slot.roomImage.getWidth(), view->getWidth());
        EXPECT_LE (slot.roomImage.getHeight(), view->getHeight());
    }

    // The same documents over the shipped plate keep it.
    SceneFolder matching;
    ASSERT_TRUE (artDir().getChildFile ("scene.json").copyFileTo (matching.art.getChildFile ("scene.json")));
    ASSERT_TRUE (artDir().getChildFile ("room.png").copyFileTo (matching.art.getChildFile ("room.png")));
    EXPECT_TRUE (matching.view()->roomPlate.isValid());
}
#endif

// A plate whose places all lie within it but whose shape is far from the view's: the cover fit
// scales a thin plate by a hundred. What is drawn from it (the framed picture's warp, the
// lamp's glow) is never allocated larger than about the view.
TEST (TovViewHostileArt, PicturesDrawnFromAStretchedPlateStayWithinTheView)
{
    SceneFolder f;
    f.picture ("room.png", 10, 1000);
    const auto view = f.viewOfScene (R"({"targets": [{"name": "wall", "kind": "art", "box": [0, 0, 10, 1000],
                                                      "quad": [[0, 0], [10, 0], [10, 1000], [0, 1000]]}]})");
    ASSERT_TRUE (view->roomPlate.isValid());
    ASSERT_TRUE (view->frames[0].hasQuad);
    view->frames[0].picture = juce::Image (juce::Image::RGB, 64, 64, true, juce::SoftwareImageType());

    paintRoom (*view);
    EXPECT_GT (view->coverScale, 100.0f);
    const auto& painted = view->frames[0].roomImage;
    ASSERT_TRUE (painted.isValid()) << "the visible part is still drawn";
    EXPECT_LE (painted.getWidth(), view->getWidth());
    EXPECT_LE (painted.getHeight(), view->getHeight());
    EXPECT_TRUE (view->getLocalBounds().contains (view->frames[0].roomArea));

    const auto& glow = view->paintCaches().glow;
    EXPECT_LE (glow.getWidth(), 2 * view->getWidth() + 64);
    EXPECT_LE (glow.getHeight(), 2 * view->getWidth() + 64);
}

// Tens of thousands of LEDs against hundreds of LED sprites (the widest lists the document
// reader still accepts): only the entries the room can use are read, the first ones in the
// document's order, and each still takes its sprite's tile.
TEST (TovViewHostileArt, HugeListsAreReadUpToWhatTheRoomCanUse)
{
    SceneFolder f;
    f.picture ("room.png", 190, 105);

    juce::MemoryOutputStream scene;
    scene << R"({"pedals": {"p": {"leds": [)";
    for (int i = 0; i < 20000; ++i)
        scene << (i == 0 ? "" : ",") << R"({"px": [)" << (i % 150) + 20 << ", 50]}";
    scene << "]}}}";
    f.write ("scene.json", scene.toString());

    juce::MemoryOutputStream index;
    index << R"({"ledson": {)";
    for (int i = 0; i < 500; ++i)
        index << (i == 0 ? "" : ",") << "\"p" << i << R"(": {"tile": 7, "origin": [3, 4]})";
    index << "}}";
    f.write ("sprites/index.json", index.toString());

    const auto view = f.view();
    ASSERT_FALSE (view->pedalLeds.empty());
    EXPECT_LE (view->pedalLeds.size(), (size_t) tovroom::maxEntries);
    EXPECT_EQ (view->pedalLeds[0].px, juce::Point<float> (20.0f, 50.0f));
    EXPECT_EQ (view->pedalLeds[1].px, juce::Point<float> (21.0f, 50.0f));
    for (const auto& led : view->pedalLeds)
    {
        EXPECT_EQ (led.tile, 7);
        EXPECT_EQ (led.origin, juce::Point<int> (3, 4));
    }
    EXPECT_TRUE (view->roomPlate.isValid());
}
} // namespace TOV_UNITY_ID
