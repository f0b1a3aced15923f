#include "e2e/E2eSupport.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

// The same render in two separate host processes gives the same bits, with the delay's feedback
// carrying any difference along. Nothing in the chain may depend on timing: FFTW's measured
// plans did (chosen by timing, so they and their rounding changed from one process to the next).
TEST (RenderRepeats, TwoHostProcessesGiveTheSameBits)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tov_render_repeats_" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());

    juce::MemoryBlock renders[2];
    for (int run = 0; run < 2; ++run)
    {
        const auto out = folder.getChildFile ("render" + juce::String (run) + ".wav");
        juce::ChildProcess host;
        ASSERT_TRUE (host.start (juce::StringArray { TOV_HOST, "render", e2e::bundle().getFullPathName(),
                                                     out.getFullPathName(), "--set", "delay=On", "--block", "512" },
                                 juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto log = host.readAllProcessOutput();
        ASSERT_TRUE (host.waitForProcessToFinish (60000)) << log;
        ASSERT_EQ (host.getExitCode(), 0u) << log;
        ASSERT_TRUE (out.loadFileAsData (renders[run]));
    }
    folder.deleteRecursively();

    ASSERT_GT (renders[0].getSize(), 48000u);
    EXPECT_TRUE (renders[0] == renders[1]);
}

} // namespace TOV_UNITY_ID
