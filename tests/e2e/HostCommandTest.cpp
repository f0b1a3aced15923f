/*
 * Runs the plug-in host's command inside the test process and checks its exit code, its text and
 * the files it leaves. Arguments go through run(), which hands back a CommandResult; the fixture
 * supplies a folder, path() names files in it and readWav() loads a rendered file for comparison.
 * Two render tests switch the plug-in to bypass, so the output can be compared sample by sample
 * with a guitar clip made here from the same rate and seed. The state test closes the loop
 * differently: it loads the saved file into a new plug-in session and reads the parameters back.
 */
#include "tools/host/HostCommand.h"
#include "e2e/E2eSupport.h"
#include "tools/host/GuitarClip.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sstream>

namespace TOV_UNITY_ID
{

namespace
{
struct CommandResult
{
    int code;
    std::string out;
    std::string err;
};

// Calls the command as a function instead of starting a program, so both streams are caught in
// memory and a failing expectation can print the error text.
CommandResult run (const juce::StringArray& args)
{
    std::ostringstream out, err;
    const auto code = tovhost::runHostCommand (args, out, err);
    return { code, out.str(), err.str() };
}

/** A folder of its own per test, removed afterwards. */
class HostCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The random part of the name keeps tests running at the same time, or a folder left by a
        // killed run, from getting in each other's way.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tov_host_test_" + juce::Uuid().toString());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE (folder.createDirectory());
    }

    // GoogleTest calls this even when an ASSERT ended the test body early, so rendered files do
    // not pile up in the temporary directory.
    void TearDown() override { folder.deleteRecursively(); }

    // Builds the name without creating anything, so it serves both for files to be written and for
    // files that must be missing.
    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

    // Returns an empty buffer and leaves sampleRate as it was when the file is missing or has no
    // known format. Callers therefore start the rate at 0 and check the channel or sample count.
    static juce::AudioBuffer<float> readWav (const juce::String& file, double& sampleRate)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (file)));
        juce::AudioBuffer<float> audio;

        if (reader != nullptr)
        {
            // The buffer takes its size from the file before reading, since read() fills existing
            // channels and does not add any.
            audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
            sampleRate = reader->sampleRate;
        }

        return audio;
    }

    juce::File folder;
};
} // namespace

TEST_F (HostCommand, RefusesBadArgumentsAndMissingFilesWithTheirOwnCodes)
{
    // The real bundle is used for the option cases, so a refusal comes from the argument under
    // test and not from a missing plug-in.
    const auto plugin = e2e::bundle().getFullPathName();
    const auto out = path ("out.wav");

    // A bundle whose module is not a shared library.
    const auto fake = folder.getChildFile ("Fake.vst3");
    // The fake has the folder layout of a Linux bundle, so it gets as far as "Could not load";
    // plain.txt exists but is no bundle, and Missing.vst3 does not exist. The three must give
    // different messages.
    ASSERT_TRUE (fake.getChildFile ("Contents/x86_64-linux").createDirectory());
    ASSERT_TRUE (fake.getChildFile ("Contents/x86_64-linux/Fake.so").replaceWithText ("not a module"));
    ASSERT_TRUE (folder.getChildFile ("plain.txt").replaceWithText ("text"));

    struct Case
    {
        juce::StringArray args;
        int code;
        // A part of the expected error text; the paths and the rest of the wording around it may
        // change freely.
        const char* message;
    };

    // Mistakes that lie in the arguments expect exitBadArguments, while files that are missing or
    // cannot be used expect exitFailed. Values are checked as well as syntax: "1-0" has the right
    // IN-OUT form but is refused for its zero outputs, and 1.5 is refused as a normalised value
    // because those run from 0 to 1.
    const Case cases[] = {
        { {}, tovhost::exitBadArguments, "No command given." },
        { { "frobnicate", plugin }, tovhost::exitBadArguments, "Unknown command \"frobnicate\"." },
        { { "render", plugin }, tovhost::exitBadArguments, "takes a bundle and an output file" },
        { { "render", plugin, out, "--rate", "0" }, tovhost::exitBadArguments, "sample rate" },
        { { "render", plugin, out, "--rate" }, tovhost::exitBadArguments, "needs a value" },
        { { "render", plugin, out, "--block", "1.5" }, tovhost::exitBadArguments, "block size" },
        { { "render", plugin, out, "--set", "input" }, tovhost::exitBadArguments, "takes ID=VALUE" },
        { { "render", plugin, out, "--set", "nosuch=1" }, tovhost::exitBadArguments, "no parameter \"nosuch\"" },
        { { "render", plugin, out, "--set", "input=loud" }, tovhost::exitBadArguments, "\"loud\" is not a number" },
        { { "render", plugin, out, "--set", "reverb_mode=Cathedral" }, tovhost::exitBadArguments, "is not a value of Reverb Mode" },
        { { "render", plugin, out, "--set-normalised", "input=1.5" }, tovhost::exitBadArguments, "not a normalised value" },
        { { "render", plugin, out, "--layout", "quad-stereo" }, tovhost::exitBadArguments, "The layout must be" },
        { { "render", plugin, out, "--pass-channels", "2" }, tovhost::exitBadArguments, "--pass-channels takes IN-OUT" },
        { { "render", plugin, out, "--pass-channels", "1-0" }, tovhost::exitBadArguments, "--pass-channels takes IN-OUT" },
        { { "clip", out, "--host-bypass" }, tovhost::exitBadArguments, "does not apply to \"clip\"" },
        { { "info", path ("Missing.vst3") }, tovhost::exitFailed, "No such plug-in" },
        { { "info", path ("plain.txt") }, tovhost::exitFailed, "is not a VST3 bundle" },
        { { "info", fake.getFullPathName() }, tovhost::exitFailed, "Could not load" },
        { { "render", plugin, out, "--input", path ("missing.wav") }, tovhost::exitFailed, "Could not read" },
        { { "render", plugin, out, "--load-state", path ("missing.state") }, tovhost::exitFailed, "Could not read the state file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = run (c.args);
        EXPECT_EQ (result.code, c.code);
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
    }

    // The refused render and clip cases name this same file, so one check after the loop shows
    // that none of them left an output behind.
    EXPECT_FALSE (juce::File (out).exists());
}

TEST_F (HostCommand, InfoDescribesFactoryParametersAndLatency)
{
    const auto result = run ({ "info", e2e::bundle().getFullPathName(), "--rate", "44100" });
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err;

    // The texts are looked for one by one, so their order is not checked. They include the
    // plug-in's version and parameter count, and this list has to follow when either changes.
    for (const auto* expected : { "\"Audio Module Class\" \"Tovmark\" Fx|Distortion", "\"Component Controller Class\"", "Plug-in: Tovmark 0.6.5", "\"Input\": mono", "\"Output\": stereo", "Parameters (43):", "Short Delay Time", "(the wrapper's host bypass)", "at 44100 Hz", "Tail: 6 s" })
        EXPECT_NE (result.out.find (expected), std::string::npos) << expected << "\n"
                                                                  << result.out;
}

TEST_F (HostCommand, RendersTheGeneratedClipThroughThePlugin)
{
    const auto plugin = e2e::bundle().getFullPathName();
    // The rate and seed must match the --rate and --seed given below, or the comparison would be
    // between two different clips.
    const auto clip = tovhost::GuitarClip::make (48000.0, 3);

    struct Case
    {
        const char* name;
        juce::StringArray extra;
    };

    // Either bypass passes the guitar to both outputs.
    const Case cases[] = {
        { "own bypass", { "--set", "bypass=1" } },
        { "host bypass", { "--host-bypass" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray args { "render", plugin, path ("render.wav"), "--rate", "48000", "--block", "100", "--seed", "3" };
        args.addArray (c.extra);

        const auto result = run (args);
        ASSERT_EQ (result.code, tovhost::exitOk) << result.err;

        double rate = 0.0;
        const auto output = readWav (path ("render.wav"), rate);
        EXPECT_EQ (rate, 48000.0);
        ASSERT_EQ (output.getNumChannels(), 2);
        // The file is as long as the clip: the tail that the info command reports is not added to
        // it.
        ASSERT_EQ (output.getNumSamples(), clip.getNumSamples());

        // At 48 kHz there is no latency; a float WAV keeps the samples exactly.
        EXPECT_EQ (e2e::maxDifferenceDelayed (output, 0, clip, 0, 0), 0.0f);
        EXPECT_EQ (e2e::maxDifferenceDelayed (output, 1, clip, 0, 0), 0.0f);
    }
}

// As Ardour 7.3 on a mono track: a mono output set, two output channels passed.
TEST_F (HostCommand, PassesTheChannelCountsItIsGivenWhateverTheLayout)
{
    const auto clip = tovhost::GuitarClip::make (48000.0, 3);
    // No --rate is passed, so comparing with a clip made at 48000 Hz relies on that being the
    // command's default.
    const auto result = run ({ "render", e2e::bundle().getFullPathName(), path ("passed.wav"), "--layout", "mono-mono", "--pass-channels", "1-2",
                               "--set", "bypass=1", "--seed", "3", "--block", "256" });
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err;
    EXPECT_NE (result.out.find ("Passing 1 input and 2 output channel(s)"), std::string::npos) << result.out;

    double rate = 0.0;
    const auto output = readWav (path ("passed.wav"), rate);
    ASSERT_EQ (output.getNumChannels(), 2);
    ASSERT_EQ (output.getNumSamples(), clip.getNumSamples());
    EXPECT_EQ (e2e::maxDifferenceDelayed (output, 0, clip, 0, 0), 0.0f) << "the layout's one output carries the guitar";
    EXPECT_EQ (output.getMagnitude (1, 0, output.getNumSamples()), 0.0f) << "the passed channel the layout lacks is silent";
}

TEST_F (HostCommand, RendersAnInputFileAtAnotherRate)
{
    // The clip command makes the input, at a rate that differs from the render's, so the render
    // has to convert it.
    ASSERT_EQ (run ({ "clip", path ("in.wav"), "--rate", "44100" }).code, tovhost::exitOk);

    const auto result = run ({ "render", e2e::bundle().getFullPathName(), path ("out.wav"), "--input", path ("in.wav"), "--rate", "96000", "--layout", "mono-mono" });
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err;

    double rate = 0.0;
    const auto output = readWav (path ("out.wav"), rate);
    EXPECT_EQ (rate, 96000.0);
    EXPECT_EQ (output.getNumChannels(), 1);
    // The duration must survive the conversion: a second of input is 44100 samples and has to
    // become 96000. One sample of tolerance covers rounding.
    EXPECT_NEAR (output.getNumSamples(), tovhost::GuitarClip::lengthSeconds() * 96000.0, 1.0);
}

TEST_F (HostCommand, SavedStateCarriesTheSettingsToAnotherInstance)
{
    // Sets values in both forms: --set takes them in the parameter's own units or by choice name,
    // --set-normalised takes the 0 to 1 value directly.
    const auto result = run ({ "state", e2e::bundle().getFullPathName(), "--set", "width=150", "--set", "reverb_mode=Hall", "--set-normalised", "master=0.25", "--save-state", path ("saved.state") });
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err;

    juce::MemoryBlock state;
    ASSERT_TRUE (juce::File (path ("saved.state")).loadFileAsData (state));

    // A new session starts from the defaults, so the values below can only come from the restored
    // state.
    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);
    session->restoreState (state);

    // getValue() is normalised: a width of 150 on a scale up to 200 gives 0.75, and Hall, at index
    // 1 of choices numbered 0 to 3, gives 1/3.
    EXPECT_NEAR (session->findParameter ("width")->getValue(), 0.75f, 1.0e-6f);
    EXPECT_NEAR (session->findParameter ("reverb_mode")->getValue(), 1.0f / 3.0f, 1.0e-6f);
    EXPECT_NEAR (session->findParameter ("master")->getValue(), 0.25f, 1.0e-6f);
    EXPECT_NEAR (session->findParameter ("input")->getValue(), 0.5f, 1.0e-6f); // untouched: its default
}
} // namespace TOV_UNITY_ID
