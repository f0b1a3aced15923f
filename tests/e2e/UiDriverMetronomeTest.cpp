// The metronome driven through the built bundle by "tov_host ui" as a user would: open its
// close-up from the room, turn host sync off on its face (seen by the host as the
// "metro_sync" parameter), then start and stop it with Space and read its state off the face.

#include "e2e/UiDriverSupport.h"
#include "tools/room_art/Layout.h"

namespace TOV_UNITY_ID
{

namespace
{
using Pt = juce::Point<float>;

/** A face point (1000 x 583 units) on the close-up's screen, in editor pixels. The screen is
    nearly a rectangle, so blending its corners is within a pixel of the true projection. */
Pt metroFaceInEditor (Pt face)
{
    const auto quad = RoomArt::metronomeCamera.map (RoomArt::metronomeScreen());
    const auto u = face.x / 1000.0f, v = face.y / 583.0f;
    const auto top = quad[0] + (quad[1] - quad[0]) * u;
    const auto bottom = quad[3] + (quad[2] - quad[3]) * u;
    return (top + (bottom - top) * v).transformedBy (e2e::roomCover());
}

class UiDriverMetronome : public e2e::UiDriverGuideSeenFixture
{
protected:
    /** Pixels near the colour of the face's "RUNNING" inside the state readout's value. */
    static int runningGreen (const juce::Image& image)
    {
        const auto a = metroFaceInEditor ({ 784.0f, 46.0f }), b = metroFaceInEditor ({ 970.0f, 100.0f });
        const auto box = juce::Rectangle<int>::leftTopRightBottom ((int) a.x, (int) a.y, (int) b.x + 1, (int) b.y + 1);
        return pixelsNear (image, box, juce::Colour (0xff1f7a4d), 60);
    }
};

TEST_F (UiDriverMetronome, SpaceStartsAndStopsTheMetronomeOnItsFace)
{
    const juce::StringArray script{
        awaitRoom(),
        e2e::pointCommand ("click", RoomArt::metronomeBox.getCentre().transformedBy (e2e::roomCover())),
        "wait 1500",
        e2e::pointCommand ("click", metroFaceInEditor ({ 501.88f, 57.0f })), // the face's DAW SYNC toggle
        "expect-param metro_sync 0",
        "snapshot metronome_stopped",
        "key space",
        "wait 400",
        "snapshot metronome_running",
        "key space",
        "wait 400",
        "snapshot metronome_stopped_again",
    };

    const auto result = run (script.joinIntoString ("\n"));
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err << result.out;
    EXPECT_NE (result.out.find ("Opened the editor at 1064x588"), std::string::npos) << result.out;

    const auto stopped = snapshot ("metronome_stopped"), running = snapshot ("metronome_running"),
               again = snapshot ("metronome_stopped_again");
    ASSERT_TRUE (stopped.isValid() && running.isValid() && again.isValid());
    EXPECT_EQ (runningGreen (stopped), 0) << "STOPPED is grey";
    EXPECT_GT (runningGreen (running), 20) << "RUNNING in green";
    EXPECT_EQ (runningGreen (again), 0);
}
} // namespace
} // namespace TOV_UNITY_ID
