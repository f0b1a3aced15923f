// The eleven generated sound assets: that they load, and that they behave like the parts of a
// guitar rig they stand for (measured, not compared with the generator's numbers).

#include "LstmTestSupport.h"
#include "support/DirectConvolution.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstring>
#include <limits>
#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

using namespace LstmTest;

namespace
{
    const char* const modelNames[] = { "dod.zbm", "ampL.zbm", "ampR.zbm", "wr_a.zbm", "wr_b.zbm" };
    const char* const ampNames[] = { "ampL.zbm", "ampR.zbm", "wr_a.zbm", "wr_b.zbm" };
    const char* const irNames[] = { "cabL.wav", "cabR.wav", "tone.wav", "wr_ir_a.wav", "wr_ir_b.wav", "wr_tone.wav" };

    ::testing::AssertionResult loadAsset (LstmModel& m, const char* name)
    {
        const auto bytes = asset (name);
        if (bytes.empty())
            return ::testing::AssertionFailure() << "missing generated asset " << name << " in "
                                                 << assetsDir().getFullPathName() << " (build tov_asset_files)";
        if (! load (m, bytes))
            return ::testing::AssertionFailure() << name << " does not load";
        return ::testing::AssertionSuccess();
    }

    struct Ir
    {
        double rate = 0.0;
        int channels = 0, bits = 0;
        bool floatingPoint = false;
        std::vector<float> samples;
    };

    Ir readIr (const juce::File& file)
    {
        Ir ir;
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        const auto* p = static_cast<const std::uint8_t*> (block.getData());
        const std::vector<std::uint8_t> bytes (p, p + block.getSize());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (bytes.data(), bytes.size(), false), true));
        if (reader == nullptr)
            return ir;
        ir.rate = reader->sampleRate;
        ir.channels = static_cast<int> (reader->numChannels);
        ir.bits = static_cast<int> (reader->bitsPerSample);
        ir.floatingPoint = reader->usesFloatingPointData;
        juce::AudioBuffer<float> buffer (ir.channels, static_cast<int> (reader->lengthInSamples));
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        ir.samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        return ir;
    }

    Ir readIr (const char* name)
    {
        return readIr (assetsDir().getChildFile (name));
    }

    /** Magnitude response in dB at frequency f (48 kHz). */
    double responseDb (const std::vector<float>& h, double f)
    {
        std::complex<double> acc;
        for (size_t i = 0; i < h.size(); ++i)
            acc += static_cast<double> (h[i]) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f * static_cast<double> (i) / 48000.0);
        return 20.0 * std::log10 (std::abs (acc) + 1e-20);
    }

    double meanDb (const std::vector<float>& h, double lo, double hi)
    {
        double power = 0.0;
        int n = 0;
        for (double f = lo; f <= hi; f += 25.0, ++n)
            power += std::pow (10.0, responseDb (h, f) / 10.0);
        return 10.0 * std::log10 (power / n);
    }

    bool allFinite (const std::vector<float>& v)
    {
        return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
    }

    juce::File committedModelsDir()
    {
        return juce::File (TOV_TEST_TOOLS_DIR).getParentDirectory().getParentDirectory().getChildFile ("resources/models");
    }

    /** Runs the asset generator; its exit code, with what it printed in `output`. */
    int runGenerator (const juce::StringArray& args, juce::String& output)
    {
        const auto tool = assetsDir().getParentDirectory().getChildFile ("tools/assets/tov_make_assets");
        if (! tool.existsAsFile())
        {
            output = "not built: " + tool.getFullPathName();
            return -1;
        }
        juce::StringArray command { tool.getFullPathName() };
        command.addArray (args);
        juce::ChildProcess process;
        if (! process.start (command))
        {
            output = "could not start " + tool.getFullPathName();
            return -1;
        }
        output = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        return static_cast<int> (process.getExitCode());
    }

    /** Each cabinet and the amplifier whose output it takes in the chain. */
    struct CabinetAfter
    {
        const char* cabinet;
        const char* amp;
    };
    const CabinetAfter cabinetsAfter[] = { { "cabL.wav", "ampL" }, { "cabR.wav", "ampR" }, { "wr_ir_a.wav", "wr_a" }, { "wr_ir_b.wav", "wr_b" } };

    /** The whole of a convolved with b, tail included. */
    std::vector<float> convolve (std::vector<float> a, const std::vector<float>& b)
    {
        a.resize (a.size() + b.size() - 1, 0.0f);
        const auto out = tov::test::directConvolution (b, a);
        return std::vector<float> (out.begin(), out.end());
    }

    double worstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        if (a.size() != b.size())
            return std::numeric_limits<double>::infinity();
        double worst = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max (worst, std::abs (static_cast<double> (a[i]) - b[i]));
        return worst;
    }

    /** The generator's cabinets with no trained model and so no response folded in: the
        speakers alone. */
    struct PlainAssets
    {
        PlainAssets() { ok = runGenerator ({ folder.dir.getFullPathName() }, output) == 0; }
        ModelFolder folder;
        juce::String output;
        bool ok = false;
    };
}

TEST (GeneratedAssets, ModelsLoadWithTheirExpectedShapes)
{
    for (const char* name : modelNames)
    {
        SCOPED_TRACE (name);
        LstmModel m;
        ASSERT_TRUE (loadAsset (m, name));
        const bool drive = juce::String (name) == "dod.zbm";
        // The drive model takes exactly one conditioning value; the amplifiers none.
        EXPECT_EQ (m.inputCount(), drive ? 2 : 1);
        if (! drive)
        {
            EXPECT_EQ (m.hiddenSize(), 32);
        }
        EXPECT_LE (m.hiddenSize(), 32);
    }
}

TEST (GeneratedAssets, ImpulseResponsesAreShortMonoFloatWavAt48k)
{
    for (const char* name : irNames)
    {
        SCOPED_TRACE (name);
        const auto ir = readIr (name);
        ASSERT_FALSE (ir.samples.empty()) << "missing or unreadable in " << assetsDir().getFullPathName();
        EXPECT_EQ (ir.rate, 48000.0);
        EXPECT_EQ (ir.channels, 1);
        EXPECT_EQ (ir.bits, 32);
        EXPECT_TRUE (ir.floatingPoint);
        EXPECT_LE (ir.samples.size(), 4096u);
        EXPECT_TRUE (allFinite (ir.samples));
        // Faded out: no click at the end of the response.
        EXPECT_LT (std::abs (ir.samples.back()), 1e-4f);
    }
}

TEST (GeneratedAssets, CabinetsSoundLikeAGuitarSpeaker)
{
    const PlainAssets plain;
    ASSERT_TRUE (plain.ok) << plain.output;
    for (const char* name : { "cabL.wav", "cabR.wav", "wr_ir_a.wav", "wr_ir_b.wav" })
    {
        SCOPED_TRACE (name);
        const auto h = readIr (plain.folder.dir.getChildFile (name)).samples;
        ASSERT_FALSE (h.empty());
        const double passband = meanDb (h, 1000.0, 3000.0);
        EXPECT_NEAR (passband, 0.0, 1.0);                          // about unity where the guitar lives
        EXPECT_LT (responseDb (h, 40.0), passband - 15.0);         // high-pass around 80 Hz
        EXPECT_GT (responseDb (h, 120.0), passband - 6.0);
        EXPECT_LT (responseDb (h, 10000.0), passband - 40.0);      // steep low-pass above ~5 kHz
        EXPECT_LT (responseDb (h, 8000.0), passband - 20.0);
        EXPECT_GT (meanDb (h, 2000.0, 4000.0), meanDb (h, 300.0, 1000.0) + 2.0); // presence bump
    }
    // Left and right are alike but not identical.
    const auto l = readIr (plain.folder.dir.getChildFile ("cabL.wav")).samples;
    const auto r = readIr (plain.folder.dir.getChildFile ("cabR.wav")).samples;
    EXPECT_NE (l, r);
    EXPECT_GT (correlation (l, r), 0.5);
}

// A trained amplifier's committed response reaches the chain inside the cabinet after it: the
// shipped cabinet is the speaker convolved with it, and a cabinet after an amplifier without
// one is the speaker alone.
TEST (GeneratedAssets, CabinetsCarryTheResponseOfTheAmplifierBeforeThem)
{
    const PlainAssets plain;
    ASSERT_TRUE (plain.ok) << plain.output;

    ModelFolder trained, out;
    const auto weights = ZbmFile (8, 1).randomise (43u, 0.3f).bytes();
    trained.dir.getChildFile ("ampL.zbm").replaceWithData (weights.data(), weights.size());
    trained.dir.getChildFile ("ampR.zbm").replaceWithData (weights.data(), weights.size());
    const std::vector<float> response { 0.8f, 0.0f, -0.3f, 0.0f, 0.0f, 0.15f };
    writeFloats (trained.dir.getChildFile ("ampL.response.f32"), response);
    juce::String output;
    ASSERT_EQ (runGenerator ({ out.dir.getFullPathName(), "--trained", trained.dir.getFullPathName() }, output), 0) << output;
    const auto speakerL = readIr (plain.folder.dir.getChildFile ("cabL.wav")).samples;
    EXPECT_LT (worstDifference (readIr (out.dir.getChildFile ("cabL.wav")).samples, convolve (speakerL, response)), 1e-7);
    EXPECT_EQ (readIr (out.dir.getChildFile ("cabR.wav")).samples, readIr (plain.folder.dir.getChildFile ("cabR.wav")).samples);

    // What ships.
    for (const auto& c : cabinetsAfter)
    {
        SCOPED_TRACE (c.cabinet);
        const auto speaker = readIr (plain.folder.dir.getChildFile (c.cabinet)).samples;
        const auto committed = committedModelsDir().getChildFile (juce::String (c.amp) + ".response.f32");
        const auto expected = committed.existsAsFile() ? convolve (speaker, readFloats (committed)) : speaker;
        EXPECT_LT (worstDifference (readIr (c.cabinet).samples, expected), 1e-7);
    }
}

TEST (GeneratedAssets, CorrectionsAreNearlyFlat)
{
    struct Case
    {
        const char* name;
        double levelDb;
    };
    // The whole-chain correction sees the sum of both sides, so it sits 6 dB lower.
    for (const auto& c : { Case { "tone.wav", 0.0 }, Case { "wr_tone.wav", -6.0 } })
    {
        SCOPED_TRACE (c.name);
        const auto h = readIr (c.name).samples;
        ASSERT_FALSE (h.empty());
        EXPECT_LE (h.size(), 1024u);
        for (double f : { 60.0, 120.0, 250.0, 500.0, 1000.0, 2000.0, 3000.0, 5000.0, 8000.0, 12000.0 })
            EXPECT_NEAR (responseDb (h, f), c.levelDb, 3.0) << f << " Hz";
    }
}

// Plucked notes at -20 dBFS RMS through the drive model, then each amplifier model.
TEST (GeneratedAssets, DriveThenAmpOnPluckedNotes)
{
    const auto notes = pluckedNotes();
    for (float c : { 0.24f, 0.6f, 1.0f })
    {
        LstmModel drive;
        ASSERT_TRUE (loadAsset (drive, "dod.zbm"));
        const auto driven = run (drive, notes, &c, 1);
        SCOPED_TRACE ("c = " + juce::String (c));
        ASSERT_TRUE (allFinite (driven));
        // The pedal keeps the polarity (the overdrive it stands for measures 0.49-0.51 here).
        EXPECT_GT (correlation (notes, driven), 0.3);
        EXPECT_LT (std::abs (mean (driven)), 0.01);

        for (const char* name : ampNames)
        {
            SCOPED_TRACE (name);
            LstmModel amp;
            ASSERT_TRUE (loadAsset (amp, name));
            const auto out = run (amp, driven);
            ASSERT_TRUE (allFinite (out));
            EXPECT_LT (correlation (driven, out), -0.5); // the amplifiers invert
            EXPECT_LT (std::abs (mean (out)), 0.02);
            const double peak = std::abs (*std::max_element (out.begin(), out.end(), [] (float a, float b)
                                                              { return std::abs (a) < std::abs (b); }));
            EXPECT_GT (peak, 0.2);
            EXPECT_LT (peak, 0.9);
        }
    }
}

// A quiet note (-30 dBFS sine) grows from nearly clean at knob 0 to clipped at knob 1; louder
// notes clip at every setting, as on the overdrive itself.
TEST (GeneratedAssets, DriveDistortionRisesWithConditioning)
{
    LstmModel drive;
    ASSERT_TRUE (loadAsset (drive, "dod.zbm"));
    double previous = 0.0, first = 0.0;
    for (float c : { 0.24f, 0.4f, 0.6f, 0.8f, 1.0f })
    {
        const double thd = sineThd (drive, 0.03f, &c, 1);
        SCOPED_TRACE ("c = " + juce::String (c) + ", THD " + juce::String (thd));
        EXPECT_GT (thd, previous);
        if (previous == 0.0)
            first = thd;
        previous = thd;
    }
    EXPECT_GT (previous, 0.08);
    EXPECT_GT (previous, 4.0 * first);
}

TEST (GeneratedAssets, DriveLevelHardlyDependsOnConditioning)
{
    const auto notes = pluckedNotes();
    double lo = 1e9, hi = -1e9;
    for (float c : { 0.24f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f })
    {
        LstmModel drive;
        ASSERT_TRUE (loadAsset (drive, "dod.zbm"));
        const double db = 20.0 * std::log10 (rms (run (drive, notes, &c, 1)) / rms (notes));
        lo = std::min (lo, db);
        hi = std::max (hi, db);
    }
    EXPECT_LT (hi - lo, 3.0);
    EXPECT_GT (lo, -6.0); // about unity at level 1
    EXPECT_LT (hi, 6.0);
}

// Silence settles to a constant: nothing rings or hums. The trained models rest a little off
// zero (the pedal up to about 0.01 at full drive, the amplifiers about 0.001, where the amplifier
// they learnt from rests at exactly 0), which the chain removes before the output
// (TrainedDrive.ASilentGuitarStaysSilentAtTheOutput).
TEST (GeneratedAssets, SilenceStaysSilent)
{
    const std::vector<float> silence (48000, 0.0f);
    for (const char* name : modelNames)
    {
        SCOPED_TRACE (name);
        const bool drive = juce::String (name) == "dod.zbm";
        for (float c : { 0.24f, 0.6f, 1.0f })
        {
            LstmModel m;
            ASSERT_TRUE (loadAsset (m, name));
            const auto out = run (m, silence, &c, 1);
            EXPECT_LT (std::abs (out.back()), drive ? 0.015f : 0.002f);
            EXPECT_LT (std::abs (out.back() - out[out.size() - 4800]), 1e-5f);
            EXPECT_LT (std::abs (out[100]), 1e-2f);
        }
    }
}

TEST (GeneratedAssets, GeneratorWritesTheSameBytesEveryRun)
{
    ModelFolder temp;
    juce::String output;
    ASSERT_EQ (runGenerator ({ temp.dir.getFullPathName(), "--trained", committedModelsDir().getFullPathName() }, output),
               0)
        << output;

    for (const char* name : modelNames)
        EXPECT_TRUE (temp.dir.getChildFile (name).hasIdenticalContentTo (assetsDir().getChildFile (name))) << name;
    for (const char* name : irNames)
        EXPECT_TRUE (temp.dir.getChildFile (name).hasIdenticalContentTo (assetsDir().getChildFile (name))) << name;
}

// Committed trained weights ship as they are; the other models keep their hand-set weights.
TEST (GeneratedAssets, GeneratorShipsCommittedWeightsAndHandSetOnesForTheRest)
{
    ModelFolder trained, out, handSet;
    const auto weights = ZbmFile (8, 2).randomise (41u, 0.3f).bytes();
    trained.dir.getChildFile ("dod.zbm").replaceWithData (weights.data(), weights.size());
    juce::String output;
    ASSERT_EQ (runGenerator ({ out.dir.getFullPathName(), "--trained", trained.dir.getFullPathName() }, output), 0)
        << output;
    ASSERT_EQ (runGenerator ({ handSet.dir.getFullPathName() }, output), 0) << output;

    EXPECT_TRUE (out.dir.getChildFile ("dod.zbm").hasIdenticalContentTo (trained.dir.getChildFile ("dod.zbm")));
    // The hand-set amplifiers do not follow the pedal that ships.
    for (const char* name : ampNames)
        EXPECT_TRUE (out.dir.getChildFile (name).hasIdenticalContentTo (handSet.dir.getChildFile (name))) << name;
}

// A committed file (weights or a response) that the engine could not use stops the build instead
// of shipping the hand-set stand-in, or a cabinet without it, unnoticed.
TEST (GeneratedAssets, GeneratorRefusesUnusableCommittedWeights)
{
    struct File
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    struct Case
    {
        const char* what;
        std::vector<File> files; // the last one is the one refused
        const char* message;
    };
    auto truncated = ZbmFile (8, 2).randomise (42u, 0.3f).bytes();
    truncated.pop_back();
    const auto amp = ZbmFile (8, 1).randomise (44u, 0.3f).bytes();
    const auto floats = [] (std::vector<float> v)
    {
        std::vector<std::uint8_t> bytes (v.size() * 4);
        std::memcpy (bytes.data(), v.data(), bytes.size());
        return bytes;
    };
    const Case cases[] = {
        { "truncated", { { "dod.zbm", truncated } }, "is not a usable model file" },
        { "drive without its conditioning input", { { "dod.zbm", ZbmFile (8, 1).bytes() } }, "takes 1 inputs, the engine gives it 2" },
        { "amplifier with a conditioning input", { { "ampL.zbm", ZbmFile (8, 2).bytes() } }, "takes 2 inputs, the engine gives it 1" },
        { "response without its model", { { "wr_a.response.f32", floats ({ 1.0f }) } }, "there are none beside it" },
        { "response for the drive", { { "dod.zbm", ZbmFile (8, 2).randomise (45u, 0.3f).bytes() }, { "dod.response.f32", floats ({ 1.0f }) } }, "is for an amplifier" },
        { "response cut inside a tap", { { "ampL.zbm", amp }, { "ampL.response.f32", { 0, 0, 128, 63, 0 } } }, "is not a response" },
        { "empty response", { { "ampL.zbm", amp }, { "ampL.response.f32", {} } }, "is not a response" },
        { "response of a second", { { "ampL.zbm", amp }, { "ampL.response.f32", floats (std::vector<float> (48000, 0.0f)) } }, "is not a response" },
        { "response with a NaN", { { "ampR.zbm", amp }, { "ampR.response.f32", floats ({ 1.0f, std::numeric_limits<float>::quiet_NaN() }) } }, "not a number" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ModelFolder trained, out;
        for (const auto& f : c.files)
        {
            // (Writing no bytes would delete the file rather than leave it empty.)
            const auto file = trained.dir.getChildFile (f.name);
            ASSERT_TRUE (f.bytes.empty() ? file.create().wasOk() : file.replaceWithData (f.bytes.data(), f.bytes.size()));
        }
        juce::String output;
        EXPECT_NE (runGenerator ({ out.dir.getFullPathName(), "--trained", trained.dir.getFullPathName() }, output), 0);
        EXPECT_TRUE (output.contains (c.files.back().name) && output.contains (c.message)) << output;
        EXPECT_FALSE (out.dir.getChildFile ("cabL.wav").existsAsFile());
    }
}
} // namespace TOV_UNITY_ID
