// tov_lv2_render, the offline LV2 host that makes the models' reference renders, against
// Guitarix's plug-ins (Debian guitarix-lv2); the tests that need them skip where they are missing.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace TOV_UNITY_ID
{

#if defined(TOV_LV2_RENDER)
namespace
{
// Runs the renderer named by TOV_LV2_RENDER as a child process and checks its exit status and the
// WAV it writes. Each test makes a Folder and hands a generated signal to render, which writes
// in.wav, starts the tool and reads out.wav back into a Run. Status comes first: 77 means the
// plug-in is missing and skips a test that needs it, and samples are compared only after status 0.
constexpr const char* ampUri = "http://guitarix.sourceforge.net/plugins/gx_amp#GUITARIX";
constexpr const char* driveUri = "http://guitarix.sourceforge.net/plugins/gxts9#ts9sim";
// Written into the input file, and used to turn seconds into samples and Hz into FFT bins.
constexpr double rate = 48000.0;

// The member initialiser of dir runs before the constructor body, so the path is chosen before the
// directory is created there.
struct Folder
{
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
    juce::File dir = juce::File::createTempFile ("lv2_render");
};

void writeWav (const juce::File& file, const std::vector<float>& x)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 1, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    const float* channels[] = { x.data() };
    // ASSERT_ macros need a void function and leave only this helper, not the test that called it.
    ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) x.size()));
}

// Gives an empty vector when no reader can be made; otherwise the first channel only.
std::vector<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b (1, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, false);
    return { b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples() };
}

// The fixed seed makes each run use the same samples. With a mean of zero, the deviation is the
// RMS; 0.1 s gives 4800 samples.
std::vector<float> noise (double seconds, float rms, unsigned seed)
{
    std::mt19937 gen (seed);
    std::normal_distribution<float> dist (0.0f, rms);
    std::vector<float> x ((size_t) (seconds * rate));
    for (auto& v : x)
        v = dist (gen);
    return x;
}

struct Run
{
    // Stays -1 when the tool could not be started, so that case matches none of 0, 1 and 77.
    int status = -1;
    juce::String text;
    std::vector<float> output;
};

Run render (const Folder& f, const char* uri, const std::vector<float>& input, juce::StringArray extra)
{
    const auto in = f.dir.getChildFile ("in.wav"), out = f.dir.getChildFile ("out.wav");
    writeWav (in, input);
    // A test renders several times into one folder; without this an earlier result could be read
    // as the new one.
    out.deleteFile();
    juce::StringArray args { TOV_LV2_RENDER, uri, in.getFullPathName(), out.getFullPathName() };
    args.addArray (extra);
    juce::ChildProcess tool;
    Run r;
    if (! tool.start (args))
        return r;
    // Reading first drains the pipe until the tool closes it; a tool with much to say could
    // otherwise block on a full pipe.
    r.text = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (60000);
    r.status = (int) tool.getExitCode();
    if (r.status == 0)
        r.output = readWav (out);
    return r;
}

/** Mean power of x between lo and hi Hz, in dB, from one long DFT by bins. */
double bandDb (const std::vector<float>& x, double lo, double hi)
{
    // Blocks of 32768 samples, bins about 1.46 Hz apart. Two seconds (96000 samples) fill two
    // blocks and the rest is dropped.
    const int order = 15;
    juce::dsp::FFT fft (order);
    const int n = 1 << order;
    std::vector<float> buf ((size_t) (2 * n), 0.0f);
    double sum = 0.0;
    int count = 0;
    for (size_t start = 0; start + (size_t) n <= x.size(); start += (size_t) n)
    {
        // The transform works in place, so the last block's result must be cleared away.
        std::fill (buf.begin(), buf.end(), 0.0f);
        std::copy (x.begin() + (long) start, x.begin() + (long) start + n, buf.begin());
        fft.performFrequencyOnlyForwardTransform (buf.data());
        for (int k = (int) (lo * n / rate); k < (int) (hi * n / rate); ++k, ++count)
            sum += (double) buf[(size_t) k] * buf[(size_t) k];
    }
    // The small term makes silence -300 dB instead of minus infinity.
    return 10.0 * std::log10 (sum / std::max (1, count) + 1e-30);
}
} // namespace

TEST (Lv2Render, AMissingPlugInIsReportedForCallersToSkip)
{
    Folder f;
    const auto r = render (f, "http://example.invalid/no-such-plugin", noise (0.1, 0.01f, 1), {});
    EXPECT_EQ (r.status, 77) << r.text;
}

// Settings must reach the plug-in: the cabinet switched off leaves the top octaves in place,
// where the default cabinet takes them away.
TEST (Lv2Render, TheAmplifiersCabinetSwitchedOffKeepsTheHighs)
{
    Folder f;
    const auto x = noise (2.0, 0.003f, 2);
    const auto withCab = render (f, ampUri, x, {});
    if (withCab.status == 77)
        GTEST_SKIP() << "Guitarix's LV2 plug-ins are not installed (guitarix-lv2)";
    ASSERT_EQ (withCab.status, 0) << withCab.text;
    const auto off = render (f, ampUri, x, { "--set", "c_model=Off" });
    ASSERT_EQ (off.status, 0) << off.text;
    ASSERT_EQ (off.output.size(), x.size());

    // Measured against the 1 to 4 kHz band, so a plain change of level cancels out.
    auto highs = [] (const std::vector<float>& y) { return bandDb (y, 8000, 16000) - bandDb (y, 1000, 4000); };
    EXPECT_GT (highs (off.output), highs (withCab.output) + 15.0);

    // An unknown control name must fail the run, not be ignored.
    const auto bad = render (f, ampUri, x, { "--set", "NoSuchKnob=1" });
    EXPECT_EQ (bad.status, 1) << bad.text;
}

// Output sample n belongs to input sample n: a click comes out where it went in, negated on
// request, for any block size.
TEST (Lv2Render, OutputIsAlignedWithTheInputAndInvertsOnRequest)
{
    Folder f;
    std::vector<float> x ((size_t) rate, 0.0f);
    x[20000] = 0.05f;
    // Neither size divides 48000, so both runs end in a partial block; the click falls inside a
    // block, at offset 32 or 20.
    for (const auto* block : { "512", "37" })
    {
        SCOPED_TRACE (block);
        const auto plain = render (f, driveUri, x, { "--set", "Drive=0", "--block", block });
        if (plain.status == 77)
            GTEST_SKIP() << "Guitarix's LV2 plug-ins are not installed (guitarix-lv2)";
        ASSERT_EQ (plain.status, 0) << plain.text;
        const auto inverted = render (f, driveUri, x, { "--set", "Drive=0", "--block", block, "--invert" });
        ASSERT_EQ (inverted.status, 0) << inverted.text;
        ASSERT_EQ (plain.output.size(), x.size());
        ASSERT_EQ (inverted.output.size(), x.size());

        size_t loudest = 0;
        for (size_t i = 0; i < plain.output.size(); ++i)
        {
            if (std::abs (plain.output[i]) > std::abs (plain.output[loudest]))
                loudest = i;
            // Exact comparison works because negating a float loses nothing.
            EXPECT_EQ (inverted.output[i], -plain.output[i]) << i;
        }
        // The peak may come up to four samples late, never early.
        EXPECT_GE (loudest, 20000u);
        EXPECT_LE (loudest, 20004u);
        for (size_t i = 0; i < 19990; ++i)
            ASSERT_LT (std::abs (plain.output[i]), 1e-4f) << i;
    }
}
#endif

} // namespace TOV_UNITY_ID
