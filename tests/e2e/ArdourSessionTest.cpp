// The built bundle in Debian's Ardour, through its headless session tool (ardour7-lua) on the
// Dummy backend: Ardour's scanner indexes the bundle, a session gets a default mono track (one
// input, Strict I/O), a mono track without Strict I/O and a stereo track, each with Tovmark,
// and the tracks' meters are read while the backend's noise plays into them. Ardour 7.3 sets a
// mono output on the default mono track and then passes two output channels.

#include "audio/TestHome.h"
#include "e2e/E2eSupport.h"
#include "tools/host/Vst3Factory.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <map>

namespace TOV_UNITY_ID
{

namespace
{
const juce::File luaSession ("/usr/bin/ardour7-lua");
const juce::File ardourLibraries ("/usr/lib/ardour7");
const juce::File vst3Scanner ("/usr/lib/ardour7/ardour-vst3-scanner");

struct Run
{
    bool finished = false;
    int exitCode = -1;
    juce::String output;
};

/** Runs a program with settings of its environment to its end, or stops it after `seconds`;
    stdout and stderr together. */
Run runProgram (const juce::StringArray& environment, const juce::StringArray& args, int seconds)
{
    // timeout(1) ends a hung program, so reading its output to the end returns.
    juce::StringArray command { "/usr/bin/timeout", juce::String (seconds), "/usr/bin/env" };
    command.addArray (environment);
    command.addArray (args);

    Run run;
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;

    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    run.exitCode = (int) process.getExitCode();
    run.finished = run.exitCode != 124; // timeout's own code
    return run;
}

/** "level TRACK CHANNEL DB" lines: the dB of each track's channel; silence is -inf. */
std::map<std::pair<juce::String, int>, double> levels (const juce::String& output)
{
    std::map<std::pair<juce::String, int>, double> result;
    juce::StringArray lines;
    lines.addLines (output);

    for (const auto& line : lines)
    {
        auto words = juce::StringArray::fromTokens (line.trim(), " ", {});
        if (words.size() != 4 || words[0] != "level")
            continue;
        const auto db = words[3].containsIgnoreCase ("inf") ? -std::numeric_limits<double>::infinity() : words[3].getDoubleValue();
        result[{ words[1], words[2].getIntValue() }] = db;
    }

    return result;
}
} // namespace

TEST (ArdourSession, TovmarkSoundsOnMonoAndStereoTracks)
{
    if (! luaSession.existsAsFile() || ! vst3Scanner.existsAsFile())
        GTEST_SKIP() << "Debian's Ardour is not installed (apt-get install ardour gives ardour7-lua and its VST3 scanner).";

    TestHome home;
    const auto plugins = home.home().getChildFile (".vst3");
    ASSERT_TRUE (plugins.createDirectory());
    const auto installed = plugins.getChildFile ("Tovmark.vst3");
    ASSERT_TRUE (e2e::bundle().createSymbolicLink (installed, true));

    // Ardour takes an index entry for stale when the module is newer than it, and keeps whole
    // seconds: a module linked in the second of the scan would be passed over.
    const auto module = tovhost::vst3ModuleFile (e2e::bundle());
    while (juce::Time::getCurrentTime() - module.getLastModificationTime() < juce::RelativeTime::seconds (2.0))
        juce::Thread::sleep (100);

    const auto homeSetting = "HOME=" + home.home().getFullPathName();

    // Ardour's session tool lists only what its scanner has indexed.
    const auto scanned = runProgram ({ homeSetting, "LD_LIBRARY_PATH=" + ardourLibraries.getFullPathName() },
                                     { vst3Scanner.getFullPathName(), "-q", installed.getFullPathName() }, 60);
    ASSERT_TRUE (scanned.finished && scanned.exitCode == 0) << scanned.output;

    const auto ran = runProgram ({ homeSetting, "TOV_SESSION_DIR=" + home.home().getChildFile ("session").getFullPathName() },
                                 { luaSession.getFullPathName(), juce::File (TOV_SOURCE_DIR).getChildFile ("tests/e2e/ardour/tovmark-tracks.lua").getFullPathName() }, 90);
    ASSERT_TRUE (ran.finished) << "ardour7-lua did not end within 90 s:\n" << ran.output;
    ASSERT_TRUE (ran.output.contains ("\ndone")) << ran.output;

    const auto measured = levels (ran.output);
    for (const auto& [key, db] : measured)
        std::cout << "[ measured ] " << key.first << " channel " << key.second << ": " << db << " dBFS\n";

    // The backend's noise reaches the tracks.
    ASSERT_TRUE (measured.count ({ "Dry", 0 }));
    EXPECT_GT (measured.at ({ "Dry", 0 }), -20.0);

    // A track's meter shows one channel per channel it carries after the plug-in: one on the
    // default mono track, two where Tovmark's stereo output reaches the track.
    const std::pair<const char*, int> channels[] = { { "Mono", 1 }, { "MonoToStereo", 2 }, { "Stereo", 2 } };
    for (const auto& [track, count] : channels)
        for (int ch = 0; ch < count; ++ch)
        {
            SCOPED_TRACE (juce::String (track) + " channel " + juce::String (ch));
            ASSERT_TRUE (measured.count ({ track, ch }));
            EXPECT_GT (measured.at ({ track, ch }), -40.0) << "the guitar must come out of Tovmark";
            EXPECT_LE (measured.at ({ track, ch }), 0.0);
        }

    EXPECT_FALSE (measured.count ({ "Mono", 1 })) << "the default mono track carries one channel";
}
} // namespace TOV_UNITY_ID
