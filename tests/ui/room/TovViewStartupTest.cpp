// The start-up's pre-painting of the room view: every close-up and then the room, one a call,
// and what each leaves behind.

#include "RoomSceneSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace TOV_UNITY_ID
{
namespace
{
/** A room plate and four close-ups with their descriptions (the lamp with its dark twin). */
struct StartupRoom : ::testing::Test
{
    RoomTest::SceneFolder folder;
    std::unique_ptr<TovView> view;

    void SetUp() override
    {
        folder.picture ("room.png", 190, 105);
        folder.write ("scene.json", "{}");
        for (const auto* name : { "amp", "eq", "tape", "above" })
        {
            folder.picture ("close/" + juce::String (name) + ".png", 190, 105);
            folder.write ("close/" + juce::String (name) + ".json", "{}");
        }
        folder.picture ("close/above_off.png", 190, 105);
        view = folder.view();
        view->setSize (380, 210);
    }

    std::vector<juce::String> composited() const
    {
        std::vector<juce::String> keys;
        for (const auto& entry : view->closeCaches().composites)
            keys.push_back (entry.first);
        return keys;
    }

    std::vector<juce::String> closePictures() const
    {
        std::vector<juce::String> keys;
        for (const auto& entry : view->closeCaches().images)
            keys.push_back (entry.first);
        return keys;
    }
};

TEST_F (StartupRoom, EachCloseUpIsPaintedThenLetGoOfSoNoneWaitsForTheEnd)
{
    ASSERT_TRUE (view->closeCaches().composites.empty());

    int steps = 0;
    for (float done = 0.0f; done < 1.0f; ++steps)
    {
        done = view->prepareNextStartupView();
        SCOPED_TRACE (steps);
        // The close-up was drawn (its photograph read, its picture fitted) and is gone again.
        EXPECT_TRUE (composited().empty());
        EXPECT_TRUE (closePictures().empty());
    }
    // amp, eq, tape, above, then the dark lamp and the room.
    EXPECT_EQ (steps, 6);
    EXPECT_EQ (view->startupEntries, (std::vector<juce::String> { "above", "amp", "eq", "tape", "above_off", "" }));
    EXPECT_TRUE (view->startupScratch.isValid());
}

TEST_F (StartupRoom, AnOpenCloseUpKeepsWhatItDraws)
{
    // A close-up opened while the start-up runs (as the debug view does) keeps its pictures
    // through the pre-painting of the others.
    view->unit = "eq";
    view->zoom = 1.0f;
    while (view->prepareNextStartupView() < 1.0f)
    {
        for (const auto& key : composited())
            EXPECT_EQ (key, "eq");
        for (const auto& key : closePictures())
            EXPECT_EQ (key, "eq");
    }
    EXPECT_EQ (composited(), std::vector<juce::String> { "eq" });
    EXPECT_EQ (view->unit, "eq");
}
} // namespace
} // namespace TOV_UNITY_ID
