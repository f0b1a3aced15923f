/*
 * Checks how the onboarding guide chooses its starting scene, stores its progress and marks itself
 * as done. Resume tests lay out a marker, a step file, a scene file and a ZB_GUIDE value first and
 * build the main UI afterwards, because the starting scene is read from what exists by then.
 * Marker and save tests call Onboarding directly on a temporary folder and read the files back.
 * One round trip joins the halves by saving a scene and letting a new UI resume it. The last tests
 * cover the spoken lines and their typing time.
 */
#include "common/AppPaths.h"
#include "audio/Presets.h"
#include "ui/editor/TovUiTestSupport.h"
#include "ui/office/Onboarding.h"

#include "support/HostileFiles.h"
#include "support/UniqueFolder.h"

#include <optional>

namespace TOV_UNITY_ID
{

using namespace tovuitest;

namespace
{
// What stands at the marker's path before the code under test runs. A folder is kept apart from a
// file because only a regular file counts as onboarded; a folder of that name leaves the guide
// running.
enum class Marker
{
    none,
    file,
    folder
};

struct ResumeCase
{
    const char* name;
    Marker marker;
    // nullopt means the file is not written or the variable not set. That differs from an empty
    // string, which gives an empty file or a variable that is set but empty: an empty ZB_GUIDE
    // still forces the first step.
    std::optional<const char*> step, scene, forced;
    // The scene is 0 when the guide is done, else 4 or 8. The forced step is 0 without ZB_GUIDE
    // and otherwise lies within 1 to 4, so "9" gives 4 and "0" or "abc" gives 1.
    int expectScene, expectForced;
};

// Lets GoogleTest print a failing case by its name instead of dumping the struct's bytes. It has
// to stay in the struct's namespace to be found.
std::ostream& operator<< (std::ostream& out, const ResumeCase& c) { return out << c.name; }

class OnboardingResume : public ::testing::TestWithParam<ResumeCase>
{
};

// Sources are ranked: ZB_GUIDE beats everything, even the marker; then a marker file ends the
// guide; then a valid scene file beats the step file; with nothing usable the guide starts at
// scene 4.
TEST_P (OnboardingResume, TheGuideStartsWhereTheFilesAndTheVariableSay)
{
    const auto& c = GetParam();
    Rig rig;
    const auto folder = rig.environment.productFolder();
    ASSERT_TRUE (folder.createDirectory());

    const auto marker = folder.getChildFile ("onboarded");
    // Each line has the form "not wanted, or done": the short circuit skips the write when the
    // case doesn't ask for it, and a write that fails stops the test before it can mislead.
    ASSERT_TRUE (c.marker != Marker::file || marker.replaceWithText ("1"));
    ASSERT_TRUE (c.marker != Marker::folder || marker.createDirectory());
    ASSERT_TRUE (!c.step || folder.getChildFile ("onboarded-progress").replaceWithText (*c.step));
    ASSERT_TRUE (!c.scene || folder.getChildFile ("onboarded-dialogue-progress").replaceWithText (*c.scene));
    if (c.forced)
        rig.environment.set ("ZB_GUIDE", *c.forced);

    auto& ui = rig.build();
    EXPECT_EQ (ui.onboardedFile, marker);
    EXPECT_EQ (ui.dialogue.scene, c.expectScene);
    EXPECT_EQ (ui.dialogue.time, 0.0);
    EXPECT_EQ (ui.forcedStep, c.expectForced);
    EXPECT_EQ (ui.savedRevision, -1);
    // Building alone shows neither the guide nor its card, even in the cases that resume at scene
    // 4 or 8.
    EXPECT_FALSE (ui.guide.isVisible());
    EXPECT_FALSE (ui.guide.card.isVisible());
}

// Keeps the table's columns short. It doesn't clash with Marker::none, since that enum is scoped.
const auto none = std::nullopt;

// Columns are name, marker, step file, scene file, ZB_GUIDE, expected scene and expected forced
// step. In a step file "1:n", n is held to the range, so "1:0" and "1:-4" give scene 4 and "1:7"
// gives 8; 2 and 3 both lead to 8. In a scene file, 5 and 6 lead to 8 while 1, 9 and 10 lead to 4.
// Numbers outside 1 to 10, or a first part other than 1, are ignored and the step file decides:
// "1:3" with "1:11" gives 8.
INSTANTIATE_TEST_SUITE_P (
    Files,
    OnboardingResume,
    ::testing::Values (
        ResumeCase{ "fresh", Marker::none, none, none, none, 4, 0 },
        ResumeCase{ "onboarded", Marker::file, "1:3", "1:8", none, 0, 0 },
        ResumeCase{ "folderNamedOnboarded", Marker::folder, "1:3", none, none, 8, 0 },
        ResumeCase{ "stepFirst", Marker::none, "1:1", none, none, 4, 0 },
        ResumeCase{ "stepSecond", Marker::none, "1:2", none, none, 8, 0 },
        ResumeCase{ "stepLast", Marker::none, "1:3", none, none, 8, 0 },
        ResumeCase{ "stepZeroReadsAsFirst", Marker::none, "1:0", none, none, 4, 0 },
        ResumeCase{ "stepSevenReadsAsLast", Marker::none, "1:7", none, none, 8, 0 },
        ResumeCase{ "stepNegative", Marker::none, "1:-4", none, none, 4, 0 },
        ResumeCase{ "stepWrongFirstPart", Marker::none, "2:3", none, none, 4, 0 },
        ResumeCase{ "stepLoneOne", Marker::none, "1", none, none, 4, 0 },
        ResumeCase{ "stepThreeParts", Marker::none, "1:3:1", none, none, 4, 0 },
        ResumeCase{ "stepEmpty", Marker::none, "", none, none, 4, 0 },
        ResumeCase{ "stepAsAtoiReads", Marker::none, " +1:3\r\n", none, none, 8, 0 },
        ResumeCase{ "sceneNineBelongsToTheFirst", Marker::none, "1:3", "1:9", none, 4, 0 },
        ResumeCase{ "sceneTenBelongsToTheFirst", Marker::none, "1:3", "1:10", none, 4, 0 },
        ResumeCase{ "sceneOneBelongsToTheFirst", Marker::none, "1:3", "1:1", none, 4, 0 },
        ResumeCase{ "sceneSixBelongsToTheLast", Marker::none, none, "1:6", none, 8, 0 },
        ResumeCase{ "sceneFiveBelongsToTheLast", Marker::none, none, "1:5", none, 8, 0 },
        ResumeCase{ "sceneFour", Marker::none, "1:3", "1:4", none, 4, 0 },
        ResumeCase{ "sceneEight", Marker::none, "1:1", "1:8", none, 8, 0 },
        ResumeCase{ "sceneWithLineEnd", Marker::none, "1:3", "1:4\r\n", none, 4, 0 },
        ResumeCase{ "sceneWrongFirstPartIgnored", Marker::none, "1:3", "2:4", none, 8, 0 },
        ResumeCase{ "sceneElevenIgnored", Marker::none, "1:3", "1:11", none, 8, 0 },
        ResumeCase{ "sceneZeroIgnored", Marker::none, "1:3", "1:0", none, 8, 0 },
        ResumeCase{ "sceneLoneOneIgnored", Marker::none, "1:3", "1", none, 8, 0 },
        ResumeCase{ "sceneLoneOneIgnoredWithoutStep", Marker::none, none, "1", none, 4, 0 },
        ResumeCase{ "forcedThree", Marker::none, none, none, "3", 8, 3 },
        ResumeCase{ "forcedTwo", Marker::none, "1:1", none, "2", 8, 2 },
        ResumeCase{ "forcedNineHeldAtFour", Marker::none, none, none, "9", 8, 4 },
        ResumeCase{ "forcedZero", Marker::none, "1:3", none, "0", 4, 1 },
        ResumeCase{ "forcedText", Marker::none, "1:3", none, "abc", 4, 1 },
        ResumeCase{ "forcedEmpty", Marker::none, "1:3", "1:8", "", 4, 1 },
        ResumeCase{ "forcedAfterOnboarding", Marker::file, none, none, "3", 8, 3 }),
    [] (const ::testing::TestParamInfo<ResumeCase>& param)
    { return std::string (param.param.name); });

// A pipe or an endless device under any of the three names reads as a missing file: the main
// UI is built at once and resumes from whatever the other files say.
TEST (OnboardingResume, APipeOrDeviceReadsAsAMissingFile)
{
    struct Case
    {
        const char* hostile;
        const char *step, *scene;
        int expectScene;
    };
    // Each expected scene shows that the blocked name was passed over. In the first row a marker
    // taken as present would give 0 instead of 4; in the third the scene file is unusable, so step
    // "1:3" leads to 8.
    const Case cases[]{
        { "onboarded", "1:3", "1:4", 4 },
        { "onboarded-progress", nullptr, "1:8", 8 },
        { "onboarded-dialogue-progress", "1:3", nullptr, 8 },
    };
    for (const auto& kind : tov::test::hostileKinds())
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (kind.name) + " as " + c.hostile);
            Rig rig;
            const auto folder = rig.environment.productFolder();
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_TRUE (kind.make (folder.getChildFile (c.hostile)));
            ASSERT_TRUE (c.step == nullptr || folder.getChildFile ("onboarded-progress").replaceWithText (c.step));
            ASSERT_TRUE (c.scene == nullptr || folder.getChildFile ("onboarded-dialogue-progress").replaceWithText (c.scene));

            auto& ui = rig.build();
            EXPECT_EQ (ui.dialogue.scene, c.expectScene);
            // Resuming must not rewrite the progress files. Only the regular ones are read back
            // here, as reading the pipe or device could block.
            if (c.step != nullptr)
            {
                EXPECT_EQ (folder.getChildFile ("onboarded-progress").loadFileAsString(), c.step);
            }
            if (c.scene != nullptr)
            {
                EXPECT_EQ (folder.getChildFile ("onboarded-dialogue-progress").loadFileAsString(), c.scene);
            }
        }
}

//==============================================================================
struct MarkerCase
{
    const char* name;
    // nullopt leaves both the marker and its parent folder missing.
    std::optional<const char*> before;
    const char* after;
};

// The old text is read as a number and written back bare, so "5\r\n" becomes "5". Zero, negatives,
// words and an empty file all end as "1".
TEST (OnboardingComplete, TheMarkerKeepsANumberAboveOneAndElseHoldsOne)
{
    for (const auto& c : { MarkerCase{ "missing", std::nullopt, "1" },
                           MarkerCase{ "one", "1", "1" },
                           MarkerCase{ "five", "5", "5" },
                           MarkerCase{ "fiveWithLineEnd", "5\r\n", "5" },
                           MarkerCase{ "zero", "0", "1" },
                           MarkerCase{ "negative", "-7", "1" },
                           MarkerCase{ "text", "done", "1" },
                           MarkerCase{ "empty", "", "1" } })
    {
        SCOPED_TRACE (c.name);
        const auto folder = tov::test::makeUniqueFolder ("onboarding-marker");
        // The preset folder itself may be missing: it is made.
        const auto marker = folder.getChildFile ("Tovmark").getChildFile ("onboarded");
        if (c.before)
        {
            ASSERT_TRUE (marker.getParentDirectory().createDirectory());
            ASSERT_TRUE (marker.replaceWithText (*c.before));
        }

        Onboarding::complete (marker);
        EXPECT_TRUE (marker.existsAsFile());
        EXPECT_EQ (marker.loadFileAsString(), c.after);
        folder.deleteRecursively();
    }
}

TEST (OnboardingComplete, AFolderNamedLikeTheMarkerIsLeftAlone)
{
    const auto folder = tov::test::makeUniqueFolder ("onboarding-marker");
    const auto marker = folder.getChildFile ("onboarded");
    // Creating the child also makes the marker itself a folder, and one with content, so a delete
    // or replace would show.
    ASSERT_TRUE (marker.getChildFile ("inside").createDirectory());

    Onboarding::complete (marker);
    EXPECT_TRUE (marker.isDirectory());
    EXPECT_TRUE (marker.getChildFile ("inside").isDirectory());
    folder.deleteRecursively();
}

// A marker that is a regular file but cannot be read (here far larger than any count) already
// marks the guide as done and is kept; a pipe or a device is no marker and is replaced.
TEST (OnboardingComplete, AnUnreadableMarkerIsKeptAndAPipeOrDeviceIsReplaced)
{
    {
        const auto folder = tov::test::makeUniqueFolder ("onboarding-marker");
        const auto marker = folder.getChildFile ("onboarded");
        // The text still begins with a 7, so code that read and normalised it would leave a bare
        // "7". Comparing the full 8193 characters proves the file was not rewritten.
        const auto large = "7" + juce::String::repeatedString (" ", 8192);
        ASSERT_TRUE (marker.replaceWithText (large));
        Onboarding::complete (marker);
        EXPECT_EQ (marker.loadFileAsString(), large);
        folder.deleteRecursively();
    }
    for (const auto& kind : tov::test::hostileKinds())
    {
        SCOPED_TRACE (kind.name);
        const auto folder = tov::test::makeUniqueFolder ("onboarding-marker");
        const auto marker = folder.getChildFile ("onboarded");
        ASSERT_TRUE (kind.make (marker));
        Onboarding::complete (marker);
        // loadFileAsString could wait forever here if the pipe or device were still in place, so
        // the read is a limited one.
        EXPECT_EQ (AppPaths::readRegularText (marker, 64), juce::String ("1"));
        folder.deleteRecursively();
    }
}

//==============================================================================
struct SaveCase
{
    const char* name;
    Onboarding::Scene scene;
    Marker marker;
    std::optional<const char*> step, sceneFile; // nullopt: no file written
};

// Scene 4 is stored as step 1 and scene 8 as step 3. Scene 0, or a marker file, must leave no
// progress files at all.
TEST (OnboardingSave, TheTwoProgressFilesNameTheScene)
{
    for (const auto& c : { SaveCase{ "first", 4, Marker::none, "1:1", "1:4" },
                           SaveCase{ "last", 8, Marker::none, "1:3", "1:8" },
                           SaveCase{ "off", 0, Marker::none, std::nullopt, std::nullopt },
                           SaveCase{ "onboarded", 8, Marker::file, std::nullopt, std::nullopt },
                           SaveCase{ "folderNamedOnboarded", 8, Marker::folder, "1:3", "1:8" } })
    {
        SCOPED_TRACE (c.name);
        const auto folder = tov::test::makeUniqueFolder ("onboarding-save");
        // The parent folder is not created here, so in the cases without a marker, saving has to
        // make it.
        const auto marker = folder.getChildFile ("Tovmark").getChildFile ("onboarded");
        if (c.marker == Marker::file)
        {
            // An empty file is enough: the marker's presence counts, not its content.
            ASSERT_TRUE (marker.create().wasOk());
        }
        if (c.marker == Marker::folder)
        {
            ASSERT_TRUE (marker.createDirectory().wasOk());
        }

        Onboarding::Dialogue dialogue;
        dialogue.setScene (c.scene);
        dialogue.save (marker);

        const auto step = marker.getSiblingFile ("onboarded-progress");
        const auto sceneFile = marker.getSiblingFile ("onboarded-dialogue-progress");
        EXPECT_EQ (Onboarding::Dialogue::stateFile (marker), sceneFile);
        EXPECT_EQ (step.existsAsFile(), c.step.has_value());
        EXPECT_EQ (sceneFile.existsAsFile(), c.sceneFile.has_value());
        if (c.step)
        {
            EXPECT_EQ (step.loadFileAsString(), *c.step);
        }
        if (c.sceneFile)
        {
            EXPECT_EQ (sceneFile.loadFileAsString(), *c.sceneFile);
        }
        folder.deleteRecursively();
    }
}

// Guards the agreement between writer and reader: a change to the file names, format or folder on
// one side alone fails here.
TEST (OnboardingSave, WhatIsSavedIsWhatTheNextMainUiResumes)
{
    for (const auto scene : { 4, 8 })
    {
        SCOPED_TRACE (scene);
        Rig rig;
        Onboarding::Dialogue saved;
        saved.setScene (scene);
        // Must come before build(), which picks the scene.
        saved.save (Presets::folder().getChildFile ("onboarded"));
        EXPECT_EQ (rig.build().dialogue.scene, scene);
    }
}

//==============================================================================
TEST (OnboardingScript, OnlyTheTwoScenesSpeak)
{
    // Includes 1, 5 and 9, which a scene file may hold but which resume as 4 or 8, plus values
    // beyond both ends of the range.
    for (const auto scene : { -1, 0, 1, 3, 5, 7, 9, 10 })
    {
        SCOPED_TRACE (scene);
        const auto line = Onboarding::speech (scene);
        EXPECT_TRUE (line.title.isEmpty());
        EXPECT_TRUE (line.body.isEmpty());
        EXPECT_EQ (line.seconds, 0.0);
    }
    for (const auto scene : { 4, 8 })
    {
        SCOPED_TRACE (scene);
        const auto line = Onboarding::speech (scene);
        EXPECT_TRUE (line.title.isNotEmpty());
        EXPECT_TRUE (line.body.isNotEmpty());
        EXPECT_GT (line.seconds, 0.0);
    }
}

// The expected times also include a fixed 60 ms. "café" has 4 code points: 4 x 32 + 60 = 188 ms,
// where counting its 5 bytes would give 220. By the same sum, the titles have 31 and 22 code
// points, so rewording one changes its number here.
TEST (OnboardingScript, TitlesTypeAtThirtyTwoMillisecondsACodePoint)
{
    EXPECT_NEAR (Onboarding::typingSeconds (Onboarding::speech (4)), 1.052, 1e-9);
    EXPECT_NEAR (Onboarding::typingSeconds (Onboarding::speech (8)), 0.764, 1e-9);
    // Characters, not bytes: "é" is two bytes in UTF-8.
    EXPECT_NEAR (Onboarding::typingSeconds ({ juce::String::fromUTF8 ("caf\xc3\xa9"), {}, 0.0 }), 0.188, 1e-9);
}
} // namespace
} // namespace TOV_UNITY_ID
