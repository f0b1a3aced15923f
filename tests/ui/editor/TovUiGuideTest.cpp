#include "TovUiTestSupport.h"

#include <optional>

namespace TOV_UNITY_ID
{

using namespace tovuitest;

namespace
{
enum class Marker
{
    none,
    file,
    folder
};

struct Case
{
    const char* name;
    Marker marker;
    std::optional<const char*> progress, dialogue, forced;
    int scene, chapter, revision, debugStep;
};

std::ostream& operator<< (std::ostream& out, const Case& c) { return out << c.name; }

class GuideRestore : public ::testing::TestWithParam<Case>
{
};

TEST_P (GuideRestore, StartsWhereTheFilesAndTheVariableSay)
{
    const auto& c = GetParam();
    Rig rig;
    const auto folder = rig.environment.productFolder();
    ASSERT_TRUE (folder.createDirectory());

    const auto marker = folder.getChildFile ("onboarded");
    EXPECT_TRUE (c.marker != Marker::file || marker.replaceWithText ("1"));
    EXPECT_TRUE (c.marker != Marker::folder || marker.createDirectory());
    EXPECT_TRUE (!c.progress || folder.getChildFile ("onboarded-progress").replaceWithText (*c.progress));
    EXPECT_TRUE (!c.dialogue || folder.getChildFile ("onboarded-dialogue-progress").replaceWithText (*c.dialogue));
    if (c.forced)
        rig.environment.set ("ZB_GUIDE", *c.forced);

    auto& ui = rig.build();
    EXPECT_EQ (ui.onboardedFile, folder.getChildFile ("onboarded"));
    EXPECT_EQ (ui.guideScene, c.scene);
    EXPECT_EQ (ui.guideChapter, c.chapter);
    EXPECT_EQ (ui.guideRevision, c.revision);
    EXPECT_EQ (ui.guideDebugStep, c.debugStep);
    EXPECT_FALSE (ui.guideWaitsForLight);
    EXPECT_EQ (ui.guideSceneStartMs, 0.0);
    EXPECT_EQ (ui.guideLineMs, 0.0);
}

const auto none = std::nullopt;

INSTANTIATE_TEST_SUITE_P (
    TovUi,
    GuideRestore,
    ::testing::Values (
        Case{ "fresh", Marker::none, none, none, none, 4, 1, 1, 0 },
        Case{ "onboarded", Marker::file, "1:3", "1:9", none, 0, 0, 0, 0 },
        Case{ "onboardedFolder", Marker::folder, none, none, none, 4, 1, 1, 0 },
        Case{ "progress13", Marker::none, "1:3", none, none, 8, 3, 1, 0 },
        Case{ "progress11", Marker::none, "1:1", none, none, 4, 1, 1, 0 },
        Case{ "progress12", Marker::none, "1:2", none, none, 8, 3, 1, 0 },
        Case{ "progress19", Marker::none, "1:9", none, none, 8, 3, 1, 0 },
        Case{ "progress10", Marker::none, "1:0", none, none, 4, 1, 1, 0 },
        Case{ "progress23", Marker::none, "2:3", none, none, 4, 1, 1, 0 },
        Case{ "progressLone1", Marker::none, "1", none, none, 4, 1, 1, 0 },
        Case{ "progressEmpty", Marker::none, "", none, none, 4, 1, 1, 0 },
        Case{ "progressThreeTokens", Marker::none, "1:3:1", none, none, 4, 1, 1, 0 },
        Case{ "progressAtoi", Marker::none, " +1:3rd", none, none, 8, 3, 1, 0 },
        Case{ "dialogue9", Marker::none, none, "1:9", none, 4, 1, 4, 0 },
        Case{ "dialogue10", Marker::none, "1:3", "1:10", none, 4, 1, 4, 0 },
        Case{ "dialogue11", Marker::none, none, "1:11", none, 4, 1, 1, 0 },
        Case{ "dialogue0", Marker::none, "1:3", "1:0", none, 8, 3, 1, 0 },
        Case{ "dialogue2", Marker::none, none, "1:2", none, 4, 1, 3, 0 },
        Case{ "dialogue4", Marker::none, "1:3", "1:4", none, 4, 1, 2, 0 },
        Case{ "dialogue6", Marker::none, none, "1:6", none, 8, 3, 3, 0 },
        Case{ "dialogue8", Marker::none, none, "1:8", none, 8, 3, 2, 0 },
        Case{ "dialogueWrongFirst", Marker::none, none, "2:8", none, 4, 1, 1, 0 },
        Case{ "forced7", Marker::none, none, none, "7", 8, 4, 2, 4 },
        Case{ "forced0", Marker::none, none, none, "0", 4, 1, 2, 1 },
        Case{ "forcedText", Marker::none, none, none, "abc", 4, 1, 2, 1 },
        Case{ "forcedEmpty", Marker::none, "1:3", none, "", 4, 1, 2, 1 },
        Case{ "forced2", Marker::none, none, none, "2", 8, 2, 2, 2 },
        Case{ "forced3", Marker::none, none, none, "3", 8, 3, 2, 3 },
        Case{ "forcedOnboarded", Marker::file, none, none, "3", 8, 3, 1, 3 }),
    [] (const ::testing::TestParamInfo<Case>& param)
    { return std::string (param.param.name); });
} // namespace

TEST (TovUiGuide, FinishingWritesTheMarkerAndHidesTheGuide)
{
    Rig rig;
    auto& ui = rig.build();
    ASSERT_EQ (ui.guideScene, 4);
    ui.guide.setVisible (true);
    ui.guide.card.setVisible (true);

    ui.finishGuide();
    EXPECT_EQ (ui.guideScene, 0);
    EXPECT_FALSE (ui.guide.isVisible());
    EXPECT_FALSE (ui.guide.card.isVisible());
    EXPECT_EQ (ui.onboardedFile.loadFileAsString(), "1");

    // The next main UI finds the guide done.
    auto next = std::make_unique<TovUi> (rig.core, false);
    EXPECT_EQ (next->guideScene, 0);
}

TEST (TovUiGuide, TheSkipHooksEndTheGuide)
{
    Rig rig;
    for (const auto* hook : { "guide", "card" })
    {
        SCOPED_TRACE (hook);
        rig.ui.reset();
        rig.environment.productFolder().getChildFile ("onboarded").deleteFile();
        auto& ui = rig.build();
        ASSERT_NE (ui.guideScene, 0);
        if (juce::String (hook) == "guide")
            ui.guide.onSkip();
        else
            ui.guide.card.onClose();
        EXPECT_EQ (ui.guideScene, 0);
        EXPECT_TRUE (ui.onboardedFile.existsAsFile());
    }
}

TEST (TovUiGuide, TheHelpMapVariableOpensTheMapASecondLater)
{
    Rig rig;
    rig.environment.set ("ZB_HELPMAP", "");
    auto& ui = rig.build();
    EXPECT_FALSE (ui.helpMap.isVisible());

    for (int waited = 0; waited < 5000 && !ui.helpMap.isVisible(); waited += 50)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (ui.helpMap.isVisible());
    EXPECT_EQ (ui.helpMap.place, 0);
    EXPECT_TRUE (ui.view->helpOpen);
}

TEST (TovUiGuide, TheHelpMapVariableIsHarmlessOnceTheMainUiIsGone)
{
    Rig rig;
    rig.environment.set ("ZB_HELPMAP", "1");
    rig.build();
    rig.ui.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1200);
    SUCCEED();
}

TEST (TovUiDebug, TheTapeVariableLoadsOnlyWithTheViewVariable)
{
    struct Case
    {
        const char* name;
        const char* viewName;
        const char* tape;
        bool loads;
    };
    for (const auto& c : { Case{ "tape without view", nullptr, "/nonexistent/song.wav", false },
                           Case{ "empty tape", "", "", false },
                           Case{ "view and tape", "", "/nonexistent/song.wav", true },
                           Case{ "office and tape", "office", "/nonexistent/song.wav", true } })
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        if (c.viewName != nullptr)
            rig.environment.set ("ZB_VIEW", c.viewName);
        rig.environment.set ("ZB_TAPE", c.tape);
        rig.build();
        // The tape clears its loading mark on the message thread, so nothing has cleared it yet.
        EXPECT_EQ (rig.core.tape.loading.load(), c.loads);

        for (int waited = 0; waited < 5000 && rig.core.tape.loading.load(); waited += 20)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_FALSE (rig.core.tape.loading.load());
    }
}
} // namespace TOV_UNITY_ID
