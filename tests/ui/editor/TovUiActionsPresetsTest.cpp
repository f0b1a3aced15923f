/*
 * Checks saving, loading, deleting and resetting through the editor, using real files in
 * Presets::folder() and comparing folders and engine parameters before and after. Each test builds
 * its rig before asking for the preset or home folder. Tables list names and files that must be
 * refused next to those that must work. Loading and resetting have to update the parameters and
 * also bring the controls into line, so the tests look at both sides.
 */
#include "TovUiActionsRig.h"

#include "audio/Presets.h"

namespace TOV_UNITY_ID
{

using actionstest::ActionsRig;

namespace
{
// Lists files and folders of the top level only. The order of a directory listing isn't fixed, so
// the names are sorted, with letter case counting; an expected list has to be sorted the same way
// before it is compared.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

// The XML text made from p, used as a snapshot: two equal texts mean that every value toXml writes
// is unchanged. It says nothing about parameters that toXml leaves out.
juce::String savedSettings (const Engine::Params& p)
{
    return Presets::toXml (p)->toString();
}

struct SaveCase
{
    const char* name;
    bool saved;
    const char* fileName; // in the preset folder; empty when nothing may be written
};

// The extension is appended even to a name that already has it, so "x.xml" becomes "x.xml.xml".
// Two names without any path in them are refused as well, one of them written with capitals. The
// last two contain a slash and would end up above the preset folder or in a sub-folder.
const SaveCase saveCases[] = {
    { "x", true, "x.xml" },
    { "x.xml", true, "x.xml.xml" },
    { "plugin-window", false, "" },
    { "Standalone-Window", false, "" },
    { "../evil", false, "" },
    { "sub/x", false, "" },
};
} // namespace

TEST (TovUiActionsPresets, SaveWritesTheNameWithXmlAppendedAndNothingOutsideTheFolder)
{
    for (const auto& c : saveCases)
    {
        SCOPED_TRACE (c.name);
        ActionsRig rig;
        const auto folder = Presets::folder();
        // Both listings are taken after the rig is built, so files that were already there don't
        // count as written by the save.
        const auto before = namesIn (folder);
        const auto homeBefore = namesIn (rig.home.home());
        rig.params().bassDb = 4.5f;

        EXPECT_EQ (rig.ui->savePreset (c.name), c.saved);

        // Starts as the old listing and gains one name only for a successful save, so a refused
        // name must leave the folder exactly as it was.
        auto expected = before;
        if (c.saved)
        {
            const auto file = folder.getChildFile (c.fileName);
            ASSERT_TRUE (file.existsAsFile());
            const auto root = juce::XmlDocument::parse (file);
            ASSERT_NE (root, nullptr);
            EXPECT_EQ (root->getTagName(), "Tovmark");
            // 4.5 is exact in binary, so it comes through the text form without a rounding error.
            EXPECT_DOUBLE_EQ (root->getDoubleAttribute ("bassDb"), 4.5);
            expected.add (c.fileName);
            expected.sort (false);
        }
        EXPECT_EQ (namesIn (folder), expected);
        EXPECT_EQ (namesIn (rig.home.home()), homeBefore);
        // "../evil" would land beside the preset folder, a place the listing of that folder can't
        // show.
        EXPECT_FALSE (folder.getParentDirectory().getChildFile ("evil.xml").exists());
    }
}

TEST (TovUiActionsPresets, RootInAnotherLetterCaseLoads)
{
    ActionsRig rig;
    rig.params().bassDb = 4.5f;
    rig.params().gateOn = false;
    ASSERT_TRUE (rig.ui->savePreset ("shout"));
    const auto file = Presets::folder().getChildFile ("shout.xml");
    const auto text = file.loadFileAsString();
    // Makes sure the text has the form that the replacement looks for. Otherwise the file would
    // stay as it was and the test would pass without trying another letter case. Both tags are
    // changed, since an XML end tag must match its start tag.
    ASSERT_TRUE (text.contains ("<Tovmark "));
    ASSERT_TRUE (file.replaceWithText (text.replace ("<Tovmark ", "<TOVMARK ").replace ("</Tovmark>", "</TOVMARK>")));

    // Moves both values away from the saved ones, so finding 4.5 and false afterwards proves that
    // they came from the file.
    rig.params().bassDb = 0.0f;
    rig.params().gateOn = true;
    rig.ui->loadPreset (file);

    EXPECT_EQ (rig.params().bassDb.load(), 4.5f);
    EXPECT_FALSE (rig.params().gateOn.load());
}

TEST (TovUiActionsPresets, LoadLeavesPowerBypassAndMonoAlone)
{
    ActionsRig rig;
    ASSERT_TRUE (rig.ui->savePreset ("plain"));
    // Set after saving, so a load that wrote these flags from the file or put them back to false
    // would show.
    rig.params().bypass = true;
    rig.params().mono = true;
    rig.params().powerOff = true;

    rig.ui->loadPreset (Presets::folder().getChildFile ("plain.xml"));

    EXPECT_TRUE (rig.params().bypass.load());
    EXPECT_TRUE (rig.params().mono.load());
    EXPECT_TRUE (rig.params().powerOff.load());
}

TEST (TovUiActionsPresets, RefusedFilesChangeNothingButTheControlsAreStillSynced)
{
    struct Case
    {
        const char* what;
        std::function<juce::File (const juce::File& folder)> make;
    };
    // Each make prepares its path in the rig's preset folder. "other root" has attributes with
    // real parameter names, so a loader that ignored the root tag would change bassDb and gateOn.
    // "missing" returns a path that was never created, and "a folder" has the right extension but
    // is a directory.
    const std::vector<Case> cases{
        { "other root", [] (const juce::File& folder)
          {
              auto f = folder.getChildFile ("other.xml");
              f.replaceWithText ("<Other bassDb=\"7\" gateOn=\"0\"/>");
              return f;
          } },
        { "not xml", [] (const juce::File& folder)
          {
              auto f = folder.getChildFile ("junk.xml");
              f.replaceWithText ("bassDb=7");
              return f;
          } },
        { "missing", [] (const juce::File& folder)
          { return folder.getChildFile ("gone.xml"); } },
        { "a folder", [] (const juce::File& folder)
          {
              auto f = folder.getChildFile ("folder.xml");
              f.createDirectory();
              return f;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ActionsRig rig;
        const auto file = c.make (Presets::folder());

        // Changed behind the controls' back, as automation would.
        rig.params().delayOn = true;
        // Taken after delayOn was written, so that change belongs to the expected state. The
        // parameter was set without touching the switch; finding the switch on at the end shows
        // that the controls are synced even though the file was refused.
        const auto before = savedSettings (rig.params());

        rig.ui->loadPreset (file);

        EXPECT_EQ (savedSettings (rig.params()), before);
        EXPECT_TRUE (rig.ui->delayToggle.getToggleState());
    }
}

TEST (TovUiActionsPresets, DeleteRemovesOnlyAPresetFileDirectlyInTheFolder)
{
    struct Case
    {
        const char* what;
        std::function<juce::File (const juce::File& folder, const juce::File& home)> make;
        bool deleted;
    };
    // All four paths end in .xml, so the extension can't be what decides: only the location, and
    // being a file and not a directory, can make the difference.
    const std::vector<Case> cases{
        { "listed preset", [] (const juce::File& folder, const juce::File&)
          {
              auto f = folder.getChildFile ("mine.xml");
              f.replaceWithText ("<Tovmark/>");
              return f;
          },
          true },
        { "outside the folder", [] (const juce::File&, const juce::File& home)
          {
              auto f = home.getChildFile ("keep.xml");
              f.replaceWithText ("<Tovmark/>");
              return f;
          },
          false },
        { "in a sub-folder", [] (const juce::File& folder, const juce::File&)
          {
              auto f = folder.getChildFile ("sub").getChildFile ("deep.xml");
              // create also makes the missing parent folder "sub".
              f.create();
              return f;
          },
          false },
        { "a folder", [] (const juce::File& folder, const juce::File&)
          {
              auto f = folder.getChildFile ("dir.xml");
              f.createDirectory();
              return f;
          },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ActionsRig rig;
        const auto file = c.make (Presets::folder(), rig.home.home());
        // Without this check, a preset that was never written would look like one that was
        // deleted.
        ASSERT_TRUE (file.exists());
        rig.ui->deletePreset (file);
        EXPECT_EQ (file.exists(), !c.deleted);
    }
}

TEST (TovUiActionsPresets, DeletingAFileThatVanishedIsSilent)
{
    ActionsRig rig;
    const auto file = Presets::folder().getChildFile ("vanished.xml");
    ASSERT_TRUE (file.replaceWithText ("<Tovmark/>"));
    // A juce::File is just a path, so this copy stays usable after the file is gone, like an entry
    // in a list that hasn't been refreshed.
    const auto listed = file;
    ASSERT_TRUE (file.deleteFile()); // another program got there first

    rig.ui->deletePreset (listed);
    EXPECT_FALSE (listed.exists());
    // A file that is already gone counts as deleted, so no error card may appear.
    EXPECT_FALSE (rig.ui->popup.isVisible());
}

TEST (TovUiActionsPresets, ResetWritesTheDefaultsAndLeavesTheRestAlone)
{
    using P = Engine::Params;
    struct FloatField
    {
        const char* name;
        // A pointer to member lets one table row reach the same field in both p and fresh, and
        // lets short loops set, check and name every field.
        std::atomic<float> P::*field;
        float value;
    };
    const FloatField floats[] = {
        { "inputTrimDb", &P::inputTrimDb, 0.0f },
        { "dist", &P::dist, 0.8f },
        { "level", &P::level, 1.0f },
        { "outputDb", &P::outputDb, -6.0f },
        { "width", &P::width, 1.0f },
        { "liftAmount", &P::liftAmount, 1.4f },
        { "liftKnee", &P::liftKnee, 0.08f },
        { "liftRiseMs", &P::liftRiseMs, 6000.0f },
        { "liftFallMs", &P::liftFallMs, 4000.0f },
        { "gateThreshDb", &P::gateThreshDb, -51.5f },
        { "gateReleaseMs", &P::gateReleaseMs, 505.0f },
        { "gateDepthDb", &P::gateDepthDb, -60.0f },
        { "reverbMix", &P::reverbMix, 0.171f },
        { "reverbDecay", &P::reverbDecay, 2.4f },
        { "reverbMode", &P::reverbMode, 0.0f },
        { "reverbTone", &P::reverbTone, 0.0f },
        { "delayMode", &P::delayMode, 0.0f },
        { "compSens", &P::compSens, 0.5f },
        { "compOutDb", &P::compOutDb, 0.0f },
        { "eqLevelDb", &P::eqLevelDb, 0.0f },
        { "delayTimeMs", &P::delayTimeMs, 400.0f },
        { "delayShortTimeMs", &P::delayShortTimeMs, 50.0f },
        { "delayFeedback", &P::delayFeedback, 0.35f },
        { "delayMix", &P::delayMix, 0.25f },
        { "bassDb", &P::bassDb, 0.0f },
        { "midDb", &P::midDb, 0.0f },
        { "trebleDb", &P::trebleDb, 0.0f },
        { "presenceDb", &P::presenceDb, 0.0f },
        { "room", &P::room, 1.0f },
        { "roomTail", &P::roomTail, 1.0f },
        { "roomNear", &P::roomNear, 0.0f },
    };
    struct BoolField
    {
        const char* name;
        std::atomic<bool> P::*field;
        bool value;
    };
    const BoolField bools[] = {
        { "liftOn", &P::liftOn, true },
        { "correctionIrOn", &P::correctionIrOn, true },
        { "gateOn", &P::gateOn, true },
        { "gateMuteMode", &P::gateMuteMode, false },
        { "reverbOn", &P::reverbOn, true },
        { "delayHold", &P::delayHold, false },
        { "compOn", &P::compOn, false },
        { "eqOn", &P::eqOn, false },
        { "eqWarm", &P::eqWarm, false },
        { "driveOn", &P::driveOn, true },
        { "delayOn", &P::delayOn, false },
        { "correctionOn", &P::correctionOn, true },
    };

    ActionsRig rig;
    auto& p = rig.params();

    // Moves each listed field off its default: outputDb goes from -6 to -2.75, and the switches
    // below are inverted. A field that the reset forgets keeps the moved value and fails under its
    // own name.
    for (const auto& f : floats)
        p.*f.field = f.value + 3.25f;
    for (const auto& b : bools)
        p.*b.field = !b.value;
    for (auto& band : p.eqDb)
        band = 5.0f;
    rig.ui->syncControlsFromParams(); // the "Delay" switch now shows on

    // Not the reset's business.
    p.bypass = true;
    p.mono = true;
    p.powerOff = true;
    p.rateLockOn = false;
    p.stereoOff = 0;
    rig.core.metronome.setUiMode ("learn");
    rig.core.metronome.toggle();
    // toggle only flips the state, so this confirms that the metronome really runs before the
    // reset is asked to leave it running.
    ASSERT_TRUE (rig.core.metronome.running.load());

    rig.ui->resetSettings();

    // Exact comparison is fine here, because a reset has to store the default itself, with no
    // arithmetic that could round it.
    for (const auto& f : floats)
        EXPECT_EQ ((p.*f.field).load(), f.value) << f.name;
    for (const auto& b : bools)
        EXPECT_EQ ((p.*b.field).load(), b.value) << b.name;
    for (auto& band : p.eqDb)
        EXPECT_EQ (band.load(), 0.0f);

    EXPECT_TRUE (p.bypass.load());
    EXPECT_TRUE (p.mono.load());
    EXPECT_TRUE (p.powerOff.load());
    EXPECT_FALSE (p.rateLockOn.load());
    EXPECT_EQ (p.stereoOff.load(), 0);
    EXPECT_EQ (rig.core.metronome.uiMode, "learn");
    EXPECT_TRUE (rig.core.metronome.running.load());

    // The table's values are the engine's own defaults.
    const Engine::Params fresh;
    // Ties the table to the initial values in Engine::Params. When a default changes there, this
    // fails until the table is updated too, and the loops above then hold the reset to the new
    // value.
    for (const auto& f : floats)
        EXPECT_EQ ((fresh.*f.field).load(), f.value) << f.name;
    for (const auto& b : bools)
        EXPECT_EQ ((fresh.*b.field).load(), b.value) << b.name;

    // The switch was on after the sync above, so seeing it off proves that the reset reached the
    // controls as well as the parameters.
    EXPECT_FALSE (rig.ui->delayToggle.getToggleState());
}
} // namespace TOV_UNITY_ID
