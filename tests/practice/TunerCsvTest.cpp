// The tuner's command-line tool over a small generated WAV file.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace TOV_UNITY_ID
{

#if defined(TOV_TUNER_CSV)
namespace
{
/** One second of 196 Hz then 1.2 s of silence, 16-bit at 44.1 kHz, in a fresh file. */
juce::File tunerCsvWav (const juce::File& folder)
{
    constexpr double rate = 44100.0;
    // That is 97020 samples. The loop below fills the first 44100, and clear() leaves the
    // remaining 52920 silent.
    juce::AudioBuffer<float> audio (1, (int) (2.2 * rate));
    audio.clear();
    for (int i = 0; i < (int) rate; ++i)
        audio.setSample (0, i, 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 196.0 * i / rate));

    const auto file = folder.getChildFile ("g3.wav");
    juce::WavAudioFormat wav;
    // The writer takes over the released stream. It is destroyed on return, which finishes the WAV
    // header and closes the file before the tool opens it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 1, 16, {}, 0));
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

TEST (TunerCsv, PrintsOneRowPerTickWithTheReadings)
{
    const auto folder = juce::File::createTempFile ("tuner_csv");
    // createTempFile only picks an unused name, so the folder has to be made here.
    ASSERT_TRUE (folder.createDirectory());
    const auto wav = tunerCsvWav (folder);

    // A tick is 0.016 s, or 705.6 samples. One size is shorter than that and the other spans
    // almost three ticks.
    for (const auto block : { 256, 2048 })
    {
        SCOPED_TRACE (block);
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (juce::StringArray{ TOV_TUNER_CSV, wav.getFullPathName(), "--block", juce::String (block) }));
        // Reading until the output ends comes before the wait, since a tool blocked on a full pipe
        // would never exit.
        const auto text = tool.readAllProcessOutput();
        tool.waitForProcessToFinish (10000);
        ASSERT_EQ (tool.getExitCode(), 0u) << text;

        auto lines = juce::StringArray::fromLines (text.trim());
        ASSERT_EQ (lines[0], "tick,time_s,published,valid,fresh,frequency_hz,midi_note,note_cents,target_note,target_cents,string,steady,level");
        lines.remove (0);
        // 97020 / 705.6 is 137.5, so 137 rows are due: the half tick at the end prints none.
        EXPECT_EQ (lines.size(), (int) (2.2 * 44100 / (44100 * 0.016)));

        // Counts rows whose published column is 0. Blocks of 256 must give none, blocks of 2048 at
        // least one.
        int unchanged = 0;
        for (const auto& line : lines)
        {
            const auto f = juce::StringArray::fromTokens (line, ",", {});
            ASSERT_EQ (f.size(), 13) << line;
            const auto t = f[1].getDoubleValue();
            unchanged += f[2] == "0" ? 1 : 0;
            // Keeps clear of the onset and of the tone's end at 1 s. 196 Hz is G3, MIDI note 55.
            if (t >= 0.3 && t <= 0.95)
            {
                EXPECT_EQ (f[3], "1") << line;
                EXPECT_EQ (f[6], "55") << line;
                EXPECT_NEAR (f[5].getDoubleValue(), 196.0, 0.05) << line;
            }
            // Cleared after twelve analysed ticks of silence, which long blocks spread out.
            if (t >= 2.0)
            {
                EXPECT_EQ (f[3], "0") << line;
            }
        }
        // Blocks longer than a tick leave ticks without new samples.
        EXPECT_EQ (unchanged > 0, block > 706) << unchanged;
    }

    juce::ChildProcess bad;
    ASSERT_TRUE (bad.start (juce::StringArray{ TOV_TUNER_CSV, folder.getChildFile ("missing.wav").getFullPathName() }));
    bad.readAllProcessOutput();
    bad.waitForProcessToFinish (10000);
    EXPECT_EQ (bad.getExitCode(), 1u);
    folder.deleteRecursively();
}
} // namespace
#endif
} // namespace TOV_UNITY_ID
