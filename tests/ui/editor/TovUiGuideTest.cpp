/*
 * Covers environment variables that act on the main UI as it starts: ZB_HELPMAP, and ZB_TAPE
 * together with ZB_VIEW. The tests set them on a Rig before build(), then run the JUCE message
 * loop, because the map's opening and the end of a tape load arrive as messages.
 */
#include "TovUiTestSupport.h"

namespace TOV_UNITY_ID
{

using namespace tovuitest;

TEST (TovUiGuide, TheHelpMapVariableOpensTheMapASecondLater)
{
    Rig rig;
    rig.environment.set ("ZB_HELPMAP", "");
    auto& ui = rig.build();
    EXPECT_FALSE (ui.helpMap.isVisible());

    // Waits in 50 ms slices, so the test goes on as soon as the map shows and a slow machine still
    // has five seconds.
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
    // Runs past the map's one-second delay with the UI already destroyed; getting to the end
    // without a crash is the whole check.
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
