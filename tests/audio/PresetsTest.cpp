/*
 * Pins down how settings are written to and read from preset XML: the exact attribute text, the
 * defaults and clamps applied on reading, and which files are refused. The first tests turn
 * Engine::Params into an element and back in memory; the PresetFiles tests go through real files
 * in a temporary home. Refusal tests put a marker value into dist first and expect it to survive,
 * because a load must either apply a whole document or leave the settings as they were.
 */
#include "TestHome.h"

#include "audio/Presets.h"
#include "practice/Metronome.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
    // Callers dereference the result unchecked, so the attribute text has to be well-formed XML;
    // an empty string gives a bare root.
    std::unique_ptr<juce::XmlElement> element (const juce::String& attributes)
    {
        return juce::parseXML ("<Tovmark " + attributes + "/>");
    }

    // Joins name and value pairs in document order, for example "width=1.0 dist=0.5", so one
    // string comparison notices a changed name, order or number text.
    juce::String attributeList (const juce::XmlElement& e)
    {
        juce::StringArray parts;
        for (int i = 0; i < e.getNumAttributes(); ++i)
            parts.add (e.getAttributeName (i) + "=" + e.getAttributeValue (i));
        return parts.joinIntoString (" ");
    }
}

// Saved files and host state depend on every name, its order and the exact number text.
TEST (Presets, DefaultSettingsElementHasExactKeysOrderAndNumberText)
{
    Engine::Params params;
    const auto xml = Presets::toXml (params);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Tovmark");
    EXPECT_EQ (xml->getNumChildElements(), 0);
    // Floats are widened to double before they become text: 0.8f reads 0.800000011920929 and 0.35f
    // reads 0.3499999940395355, while values such as 0.25 stay short because a float holds them
    // exactly.
    EXPECT_EQ (attributeList (*xml),
               "inputTrimDb=0.0 outputDb=-6.0 width=1.0 dist=0.800000011920929 level=1.0 "
               "gateOn=1.0 gateMuteMode=0.0 gateThreshDb=-51.5 gateReleaseMs=505.0 gateDepthDb=-60.0 "
               "driveOn=1.0 compOn=0.0 compSens=0.5 compOutDb=0.0 bassDb=0.0 midDb=0.0 trebleDb=0.0 "
               "presenceDb=0.0 room=1.0 roomTail=1.0 roomNear=0.0 correctionOn=1.0 eqOn=0.0 eqWarm=0.0 "
               "eqLevelDb=0.0 eqDb0=0.0 eqDb1=0.0 eqDb2=0.0 eqDb3=0.0 eqDb4=0.0 eqDb5=0.0 delayOn=0.0 "
               "delayTimeMs=400.0 delayShortTimeMs=50.0 delayFeedback=0.3499999940395355 delayMix=0.25 "
               "reverbOn=1.0 reverbMix=0.1710000038146973 reverbDecay=2.400000095367432 reverbMode=0.0 "
               "reverbTone=0.0 delayMode=0.0");
}

// Writes settings that differ from the defaults, reads them into a fresh object and compares the
// text of both. A changed key that fromXml skipped would keep its default and show up as a
// difference.
TEST (Presets, EveryValueRoundTripsThroughTheElement)
{
    Engine::Params written;
    written.inputTrimDb = 3.25f;
    written.outputDb = -12.5f;
    written.width = 1.7f;
    written.dist = 0.33f;
    written.gateOn = false;
    written.gateMuteMode = true;
    written.compOn = true;
    written.correctionOn = false;
    written.eqDb[3] = -7.5f;
    written.eqDb[5] = 11.0f;
    written.delayTimeMs = 812.0f;
    written.delayShortTimeMs = 17.0f;
    written.reverbMode = 3.0f;
    written.delayMode = 2.0f;
    written.roomNear = 0.4f;

    Engine::Params read;
    Presets::fromXml (*Presets::toXml (written), read);

    EXPECT_EQ (attributeList (*Presets::toXml (read)), attributeList (*Presets::toXml (written)));
    // Of the two switches written changed just correctionOn, so this shows that reading the one
    // key clears the second as well.
    EXPECT_FALSE (read.correctionIrOn.load());
}

namespace
{
struct ReadCase
{
    const char* attributes;
    const char* key;
    // A double because attributes are read back as doubles; a default of 0.8f therefore has to be
    // widened the same way, not written as 0.8.
    double expected;
};

class PresetsReading : public ::testing::TestWithParam<ReadCase> {};
} // namespace

TEST_P (PresetsReading, AppliesDefaultAndClamp)
{
    const auto c = GetParam();
    Engine::Params params;
    params.dist = 0.1f; // proves a missing key resets to its default
    Presets::fromXml (*element (c.attributes), params);
    const auto xml = Presets::toXml (params);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute (c.key), c.expected) << c.attributes;
}

INSTANTIATE_TEST_SUITE_P (Table, PresetsReading, ::testing::Values (
    ReadCase { "gateThreshDb=\"-100\"", "gateThreshDb", -80.0 },
    ReadCase { "width=\"3\"", "width", 2.0 },
    ReadCase { "room=\"0.1\"", "room", 0.25 },
    ReadCase { "gateOn=\"0.5\"", "gateOn", 0.0 },
    ReadCase { "gateOn=\"0.51\"", "gateOn", 1.0 },
    ReadCase { "gateOn=\"yes\"", "gateOn", 0.0 },
    ReadCase { "gateOn=\"7\"", "gateOn", 1.0 },
    ReadCase { "dist=\"abc\"", "dist", 0.0 },
    ReadCase { "", "dist", static_cast<double> (0.8f) },
    ReadCase { "dist=\"nan\"", "dist", static_cast<double> (0.8f) },
    ReadCase { "dist=\"inf\"", "dist", static_cast<double> (0.8f) },
    ReadCase { "dist=\"1e999\"", "dist", static_cast<double> (0.8f) },
    ReadCase { "dist=\"0.25xyz\"", "dist", 0.25 },
    ReadCase { "reverbMode=\"2.9\"", "reverbMode", 2.0 },
    ReadCase { "reverbMode=\"-1\"", "reverbMode", 0.0 },
    ReadCase { "reverbMode=\"7\"", "reverbMode", 3.0 },
    ReadCase { "eqDb4=\"-20\"", "eqDb4", -12.0 },
    ReadCase { "delayTimeMs=\"30\"", "delayShortTimeMs", 30.0 },
    ReadCase { "delayTimeMs=\"400\"", "delayShortTimeMs", 50.0 },
    ReadCase { "delayTimeMs=\"5\"", "delayShortTimeMs", 12.5 },
    ReadCase { "", "delayShortTimeMs", 50.0 },
    ReadCase { "", "delayTimeMs", 400.0 },
    ReadCase { "delayTimeMs=\"30\" delayShortTimeMs=\"nan\"", "delayShortTimeMs", 30.0 },
    ReadCase { "delayTimeMs=\"30\" delayShortTimeMs=\"40\"", "delayShortTimeMs", 40.0 },
    ReadCase { "delayShortTimeMs=\"99\"", "delayShortTimeMs", 50.0 }));

TEST (Presets, CorrectionKeyDrivesBothCorrectionSwitches)
{
    Engine::Params params;
    Presets::fromXml (*element ("correctionOn=\"0.0\""), params);
    EXPECT_FALSE (params.correctionOn.load());
    EXPECT_FALSE (params.correctionIrOn.load());

    // With the key missing both switches return to on, even though the previous call had turned
    // them off.
    Presets::fromXml (*element (""), params);
    EXPECT_TRUE (params.correctionOn.load());
    EXPECT_TRUE (params.correctionIrOn.load());
}

namespace
{
// home is the first member, so HOME is redirected before the other members exist and put back
// after they are gone; each test gets a new fixture and thus an empty folder.
class PresetFiles : public ::testing::Test
{
protected:
    TestHome home;
    Engine::Params params;
    Metronome metronome;

    juce::File write (const juce::String& name, const juce::String& text)
    {
        auto f = Presets::folder().getChildFile (name);
        f.replaceWithText (text);
        return f;
    }
};
} // namespace

TEST_F (PresetFiles, FolderIsTheProductFolderInTheUsersConfigAndIsCreated)
{
    const auto dir = Presets::folder();
    EXPECT_EQ (dir, home.home().getChildFile (".config/Tovmark"));
    EXPECT_TRUE (dir.isDirectory());
}

TEST_F (PresetFiles, SavedFileHasDeclarationCrlfAndMetronomeChild)
{
    const auto file = Presets::folder().getChildFile ("Crunch.xml");
    ASSERT_TRUE (Presets::save (params, metronome, file));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Tovmark "));
    // With the CRLF pairs removed, a line feed still present must have stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto root = juce::parseXML (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getNumAttributes(), 42);
    ASSERT_EQ (root->getNumChildElements(), 1);
    EXPECT_EQ (root->getChildElement (0)->getTagName(), "Metronome");
}

TEST_F (PresetFiles, LoadRestoresSettingsAndLeavesSwitchesOfTheStateAlone)
{
    params.dist = 0.2f;
    params.reverbMix = 0.5f;
    const auto file = Presets::folder().getChildFile ("Mine.xml");
    ASSERT_TRUE (Presets::save (params, metronome, file));

    Engine::Params other;
    other.bypass = true;
    other.mono = true;
    other.powerOff = true;
    other.delayHold = true;
    ASSERT_TRUE (Presets::load (other, metronome, file));
    EXPECT_FLOAT_EQ (other.dist.load(), 0.2f);
    EXPECT_FLOAT_EQ (other.reverbMix.load(), 0.5f);
    EXPECT_TRUE (other.bypass.load());
    EXPECT_TRUE (other.mono.load());
    EXPECT_TRUE (other.powerOff.load());
    // Hold is the exception: it is not among the saved keys, and a load still clears it.
    EXPECT_FALSE (other.delayHold.load());
}

// These three belong to the host's state, not to a preset; the file still loads and its other key
// is applied.
TEST_F (PresetFiles, PowerBypassAndMonoInAFileAreIgnored)
{
    const auto file = write ("State.xml", "<Tovmark power=\"0\" bypass=\"1\" mono=\"1\" dist=\"0.5\"/>");
    ASSERT_TRUE (Presets::load (params, metronome, file));
    EXPECT_FALSE (params.powerOff.load());
    EXPECT_FALSE (params.bypass.load());
    EXPECT_FALSE (params.mono.load());
    EXPECT_FLOAT_EQ (params.dist.load(), 0.5f);
}

TEST_F (PresetFiles, RootInOtherLetterCaseLoads)
{
    EXPECT_TRUE (Presets::load (params, metronome, write ("a.xml", "<TOVMARK dist=\"0.5\"/>")));
    EXPECT_FLOAT_EQ (params.dist.load(), 0.5f);
}

TEST_F (PresetFiles, UnusableFilesAreRefusedAndChangeNothing)
{
    // The marker differs from the default 0.8 and from the 0.1 in the files, so both a reset and a
    // partial load would be noticed.
    params.dist = 0.42f;
    std::vector<juce::File> cases = {
        write ("foreign.xml", "<Other dist=\"0.1\"/>"),
        write ("empty.xml", ""),
        write ("garbage.xml", "\x01\x02 not xml <<"),
        write ("truncated.xml", "<Tovmark dist=\"0.1\""),
        write ("trailing.xml", "<Tovmark dist=\"0.1\"/>\r\nmore text>"),
        // The framework's number reader would wrap this exponent round to 2.
        write ("exponent.xml", "<Tovmark dist=\"0.1\" inputTrimDb=\"1e4294967298\"/>"),
        Presets::folder().getChildFile ("missing.xml"),
        Presets::folder(),
        juce::File(),
        // A good preset padded past the largest size read is not read at all.
        write ("huge.xml", "<Tovmark dist=\"0.1\"/>" + juce::String::repeatedString (" ", (int) Presets::maxFileBytes)),
    };
    // Refused at once rather than waited on or read without end.
    for (const auto& kind : tov::test::hostileKinds())
    {
        const auto f = Presets::folder().getChildFile (juce::String (kind.name).replaceCharacter (' ', '_') + ".xml");
        // A file that was not created would be refused as missing, which would prove nothing about
        // its kind.
        ASSERT_TRUE (kind.make (f));
        cases.push_back (f);
    }
    for (const auto& f : cases)
    {
        SCOPED_TRACE (f.getFullPathName());
        EXPECT_FALSE (Presets::load (params, metronome, f));
        EXPECT_FLOAT_EQ (params.dist.load(), 0.42f);
    }

    // A real preset cut anywhere is refused.
    Engine::Params saved;
    saved.dist = 0.1f;
    const auto whole = Presets::folder().getChildFile ("whole.xml");
    ASSERT_TRUE (Presets::save (saved, metronome, whole));
    const auto text = whole.loadFileAsString();
    // The declaration, the blank line and the opening of the root take 51 characters, so the first
    // cut at 60 falls inside the first attribute name; steps of 97 then move through the document.
    for (int cut = 60; cut < text.length() - 1; cut += 97)
    {
        SCOPED_TRACE (cut);
        whole.replaceWithText (text.substring (0, cut));
        EXPECT_FALSE (Presets::load (params, metronome, whole));
        EXPECT_FLOAT_EQ (params.dist.load(), 0.42f);
    }
}

TEST_F (PresetFiles, InstructionsCommentsAndWideFilesNeverHangTheLoad)
{
    Engine::Params saved;
    saved.dist = 0.1f;
    const auto file = Presets::folder().getChildFile ("shared.xml");
    ASSERT_TRUE (Presets::save (saved, metronome, file));
    const auto text = file.loadFileAsString();

    struct Case
    {
        const char* name;
        juce::String text;
        bool loads;
    };
    const Case cases[] = {
        { "instruction then text inside the root", text.replace ("<Metronome", "<?x?>t<Metronome"), true },
        { "comments and instructions inside an element", text.replace ("<Metronome", "<!-- c --><?pi data?>\n<Metronome"), true },
        { "a document type inside the root", text.replace ("<Metronome", "<!DOCTYPE x><Metronome"), false },
        { "90,000 attributes", "<Tovmark dist=\"0.1\"" + [] {
              juce::MemoryOutputStream s;
              for (int i = 0; i < 90000; ++i)
                  s << " n" << i << "=\"\"";
              return s.toString(); }() + "/>", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set again for each case, since a successful load before it leaves 0.1 behind.
        params.dist = 0.42f;
        file.replaceWithText (c.text);
        EXPECT_EQ (Presets::load (params, metronome, file), c.loads);
        EXPECT_FLOAT_EQ (params.dist.load(), c.loads ? 0.1f : 0.42f);
    }
}

TEST_F (PresetFiles, DeeplyNestedFilesAreRefusedAndChangeNothing)
{
    // Nests the given number of elements below the root, so 63 levels make a depth of 64, the
    // deepest that loads, and 64 levels make 65.
    const auto presetWith = [] (int levels)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Tovmark dist=\"0.5\">" + juce::String::repeatedString ("<Metronome>", levels) + juce::String::repeatedString ("</Metronome>", levels) + "</Tovmark>\r\n";
    };

    struct Case
    {
        const char* name;
        juce::String text;
        bool loads;
    };
    const Case cases[] = {
        { "root and 63 levels below it", presetWith (63), true },
        { "root and 64 levels below it", presetWith (64), false },
        { "100,000 levels", presetWith (100000), false },
        { "undeclared entity", "<Tovmark dist=\"0.5\">&x;</Tovmark>", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = write ("deep.xml", c.text);
        params.dist = 0.42f;
        EXPECT_EQ (Presets::load (params, metronome, file), c.loads);
        EXPECT_FLOAT_EQ (params.dist.load(), c.loads ? 0.5f : 0.42f);
        EXPECT_EQ (file.loadFileAsString(), c.text);
    }
}

// The two names are refused whatever their letter case and with .xml, .txt or no extension, and
// the refused save leaves no file behind.
TEST_F (PresetFiles, ReservedWindowFileNamesAreNeverWritten)
{
    for (auto name : { "plugin-window.xml", "PLUGIN-WINDOW.txt", "Standalone-Window", "standalone-window.xml" })
    {
        SCOPED_TRACE (name);
        const auto file = Presets::folder().getChildFile (name);
        EXPECT_FALSE (Presets::save (params, metronome, file));
        EXPECT_FALSE (file.exists());
    }
}

TEST_F (PresetFiles, FailedSaveKeepsTheOldFileWhole)
{
    auto dir = Presets::folder().getChildFile ("locked");
    dir.createDirectory();
    const auto file = dir.getChildFile ("Keep.xml");
    params.dist = 0.3f;
    ASSERT_TRUE (Presets::save (params, metronome, file));
    const auto before = file.loadFileAsString();

    dir.setReadOnly (true);
    params.dist = 0.9f;
    const bool written = Presets::save (params, metronome, file);
    // Made writable again before the checks, so the temporary home can be deleted however they
    // turn out.
    dir.setReadOnly (false);

    if (::geteuid() != 0) // root writes into read-only folders anyway
    {
        EXPECT_FALSE (written);
    }
    // When the save went through, as it does for root, the file rightly holds the new value and
    // there is nothing to compare.
    if (! written)
    {
        EXPECT_EQ (file.loadFileAsString(), before);
    }

    EXPECT_FALSE (Presets::save (params, metronome, dir.getChildFile ("no/such/folder/x.xml")));
}

TEST_F (PresetFiles, NamesThatWouldLeaveTheFolderGetNoFile)
{
    for (auto name : { "", "   ", ".", "..", "../evil", "a/b", "/etc/passwd", "..\\x", "sub/../../x" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (Presets::fileForName (name), juce::File());
    }

    EXPECT_EQ (Presets::fileForName ("Crunch"), Presets::folder().getChildFile ("Crunch.xml"));
    // The extension is appended even when the name already has it, so "x" and "x.xml" stay two
    // presets.
    EXPECT_EQ (Presets::fileForName ("x.xml"), Presets::folder().getChildFile ("x.xml.xml"));
}
} // namespace TOV_UNITY_ID
