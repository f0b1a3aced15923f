/*
 * Drives Engine, and the TovCore that holds one, with generated sines, noise, an impulse and maps
 * of asset bytes, then checks samples, levels, messages and fingerprints. The chain tests that
 * need sounds hand a map to acceptModels first, then call prepare with a host rate and block size,
 * then push signal through render. Chain state lives in the core between render calls, and several
 * tests rely on that by rendering twice with a parameter changed in between. The intake tests look
 * only at what acceptModels and assetsArrived report and at the flags they leave behind.
 */
#include "TestAssets.h"

#include "audio/TovCore.h"
#include "tools/assets/BundledAssets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace TOV_UNITY_ID
{

namespace
{
    // The phase starts at 0 on each call, so equal arguments give equal samples and two signals
    // rendered in a row may meet with a jump. At 1000 Hz and 48000 Hz a cycle is 48 samples, and
    // sample 12 is the peak, equal to amp.
    std::vector<float> sine (double hz, double rate, int n, float amp = 0.25f)
    {
        std::vector<float> v ((size_t) n);
        for (int i = 0; i < n; ++i)
            v[(size_t) i] = amp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
        return v;
    }

    // Level over the half-open range from..to. Squares are summed in double so long ranges lose
    // little precision.
    double rmsBetween (const float* x, int from, int to)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) x[i] * x[i];
        // The divisor is at least 1, so an empty range gives 0 instead of dividing by zero.
        return std::sqrt (sum / std::max (1, to - from));
    }

    /** Runs a signal through the whole chain in blocks, the way the audio callback does. */
    std::pair<std::vector<float>, std::vector<float>> render (TovCore& core, const std::vector<float>& in, int block)
    {
        std::vector<float> left (in.size()), right (in.size());
        float inPeak = 0, outPeak = 0;
        for (size_t offset = 0; offset < in.size(); offset += (size_t) block)
        {
            // The last block may be short: 2000 samples in blocks of 128 make 15 full ones and one
            // of 80.
            const int n = (int) std::min ((size_t) block, in.size() - offset);
            // The input is copied into the left output first because processChunk gets that buffer
            // as both its input and its left output. The caller's signal stays intact for later
            // comparison.
            std::copy (in.begin() + (long) offset, in.begin() + (long) offset + n, left.begin() + (long) offset);
            // The chunk's start position goes in along with its length. The two peaks are there
            // because the call needs them and are dropped afterwards.
            core.processChunk (left.data() + offset, left.data() + offset, right.data() + offset, n, (int) offset, inPeak, outPeak);
        }
        return { left, right };
    }

    // Sets the core's own block size, rate and buffers (one dry channel, two backing channels)
    // before preparing the engine with the same values. Blocks passed to render later must not
    // exceed the size given here.
    void prepare (TovCore& core, double rate, int block)
    {
        core.blockSize = block;
        core.sampleRate = rate;
        core.dryInput.setSize (1, block);
        core.backing.setSize (2, block);
        core.engine.prepare (rate, block);
    }
}

namespace
{
// One host rate with the rate lock state and latency in samples expected for it, and the block
// size to prepare with.
struct RateCase { double rate; bool active; int latency; int block; };

class EngineRates : public ::testing::TestWithParam<RateCase> {};
} // namespace

TEST_P (EngineRates, RateLockLatencyFollowsTheHostRate)
{
    const auto c = GetParam();
    Engine engine;
    engine.prepare (c.rate, c.block);
    EXPECT_EQ (engine.rateLockActive(), c.active);
    EXPECT_EQ (engine.latencySamples(), c.latency);
}

// A rate half a hertz off 48000 still counts as 48000, with no lock and no latency. The other
// rates turn the lock on. The block size varies too and must not matter: 44100 Hz gives 91 here
// with 512, and the bypass test below expects 91 with 128.
INSTANTIATE_TEST_SUITE_P (Table, EngineRates, ::testing::Values (
    RateCase { 48000.0, false, 0, 512 }, RateCase { 48000.5, false, 0, 512 }, RateCase { 44100.0, true, 91, 512 },
    RateCase { 96000.0, true, 160, 64 }, RateCase { 88200.0, true, 150, 1 }, RateCase { 8000.0, true, 43, 17 }));

TEST (Engine, CoreIsSilentUntilTheSoundsArriveExceptInBypass)
{
    // One rate runs without the rate lock and one with it.
    for (double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        TovCore core;
        prepare (core, rate, 256);
        const auto in = sine (440.0, rate, 1024);
        auto [l, r] = render (core, in, 256);
        // Exact zero is required, not merely a low level, because no models have been accepted
        // yet.
        EXPECT_EQ (rmsBetween (l.data(), 0, 1024), 0.0);
        EXPECT_EQ (rmsBetween (r.data(), 0, 1024), 0.0);

        core.engine.params.bypass = true;
        auto [bl, br] = render (core, in, 256);
        const int lead = core.engine.latencySamples();
        // The first lead outputs cannot come from this render's input, so they go unchecked. After
        // that the match is bit for bit: at 44100 Hz output 91 is input 0, at 48000 Hz output 0 is
        // input 0.
        for (int i = lead; i < 1024; ++i)
        {
            ASSERT_EQ (bl[(size_t) i], in[(size_t) (i - lead)]) << i;
            ASSERT_EQ (br[(size_t) i], in[(size_t) (i - lead)]) << i;
        }
    }
}

TEST (Engine, NeverPreparedEnginePassesTheInputThrough)
{
    Engine engine;
    // The outputs start uninitialised, so the values checked below must have been written by
    // runChain, with the one input going to both sides.
    float in[4] = { 0.1f, -0.2f, 0.3f, 0.4f }, l[4], r[4];
    engine.runChain (in, l, r, 4);
    EXPECT_EQ (l[2], 0.3f);
    EXPECT_EQ (r[3], 0.4f);
}

//==============================================================================
namespace
{
struct IntakeCase
{
    // Becomes part of the test name, so it must be unique in the table and made of letters and
    // digits.
    const char* label;
    std::function<void (Engine::AssetMap&)> edit;
    bool ok;
    const char* message;
    // Expected even when the set is refused: a missing wr_ir_b.wav fails the intake, yet the mode
    // is already whole chain because both wr models are there.
    bool wholeChain;
};

class AssetIntake : public ::testing::TestWithParam<IntakeCase> {};
} // namespace

TEST_P (AssetIntake, AcceptsUsableSetsAndNamesWhatIsMissing)
{
    const auto& c = GetParam();
    // Each case starts from the full set of both kinds, so its edit only has to take away or spoil
    // what the case is about. A name in both maps gets the whole-chain bytes.
    auto map = TestAssets::ampPair();
    for (auto& [name, bytes] : TestAssets::wholeChain())
        map[name] = bytes;
    c.edit (map);

    TovCore core;
    juce::String message;
    EXPECT_EQ (core.acceptModels (map, message), c.ok);
    EXPECT_EQ (message, c.message);
    EXPECT_EQ (core.engine.modelsReady(), c.ok);
    EXPECT_EQ (core.engine.wholeChainMode(), c.wholeChain);
    EXPECT_EQ (core.assetFingerprint.isNotEmpty(), c.ok);
    // The busy flag must be released after a refusal as well as after a success.
    EXPECT_FALSE (core.busy.load());
}

namespace
{
const auto drop = [] (std::initializer_list<const char*> list)
{
    // The names are copied into a vector because the list's own storage ends with the call, while
    // the returned function lives on in the test table. The pointers stay valid since they point
    // to string literals.
    return [names = std::vector<const char*> (list)] (Engine::AssetMap& m) { for (auto* n : names) m.erase (n); };
};
const auto garble = [] (const char* name)
{
    // The entry stays present with eight meaningless bytes, so the case reaches the unreadable
    // message and not the missing one.
    return [name] (Engine::AssetMap& m) { m[name] = juce::MemoryBlock ("not this", 8); };
};
const auto noWhole = drop ({ "wr_a.zbm", "wr_b.zbm", "wr_ir_a.wav", "wr_ir_b.wav" });
} // namespace

// With both wr models present the amp pair may be absent altogether, so the cases about a missing
// amp-pair file also erase a wr model to fall back to the pair. A file that is present but
// unreadable is refused in either mode, as the spoilt cabL.wav shows. The tone file may be
// missing, but not unreadable.
INSTANTIATE_TEST_SUITE_P (Table, AssetIntake, ::testing::Values (
    IntakeCase { "AmpPairOnly", noWhole, true, "", false },
    IntakeCase { "AllElevenSelectWholeChain", [] (Engine::AssetMap&) {}, true, "", true },
    IntakeCase { "WholeChainWithoutAmpPair", drop ({ "dod.zbm", "ampL.zbm", "ampR.zbm", "cabL.wav", "cabR.wav", "tone.wav" }), true, "", true },
    IntakeCase { "HalfAWholeChainNeedsTheAmpPair", [] (Engine::AssetMap& m) { m.erase ("wr_b.zbm"); m.erase ("ampR.zbm"); }, false, "Missing or unreadable model: ampR.zbm", false },
    IntakeCase { "NoToneIsFine", drop ({ "tone.wav", "wr_a.zbm" }), true, "", false },
    IntakeCase { "MissingWholeIr", drop ({ "wr_ir_b.wav" }), false, "Missing whole-tov IR: wr_ir_b.wav", true },
    IntakeCase { "UnreadableWholeIr", garble ("wr_ir_a.wav"), false, "Unreadable whole-tov IR: wr_ir_a.wav", true },
    IntakeCase { "MissingDrive", [] (Engine::AssetMap& m) { m.erase ("wr_a.zbm"); m.erase ("dod.zbm"); }, false, "Missing or unreadable model: dod.zbm", false },
    IntakeCase { "EmptyModelBytes", [] (Engine::AssetMap& m) { m.erase ("wr_a.zbm"); m["ampL.zbm"] = {}; }, false, "Missing or unreadable model: ampL.zbm", false },
    IntakeCase { "MissingCabinet", [] (Engine::AssetMap& m) { m.erase ("wr_a.zbm"); m.erase ("cabR.wav"); }, false, "Missing impulse response: cabR.wav", false },
    IntakeCase { "UnreadableCabinetEvenInWholeChain", garble ("cabL.wav"), false, "Unreadable impulse response: cabL.wav", true },
    IntakeCase { "UnreadableTone", [] (Engine::AssetMap& m) { m.erase ("wr_a.zbm"); m["tone.wav"] = juce::MemoryBlock ("RIFF", 4); }, false, "Unreadable impulse response: tone.wav", false },
    IntakeCase { "Empty", [] (Engine::AssetMap& m) { m.clear(); }, false, "No sounds were delivered, so none could be loaded.", false }),
    [] (const auto& row) { return std::string (row.param.label); });

TEST (AssetIntakeRepeat, SameMapAgainIsQuietAndADifferentOneAsksForARestart)
{
    TovCore core;
    juce::String message;
    auto map = TestAssets::ampPair();
    ASSERT_TRUE (core.acceptModels (map, message));
    // Taken after the first load, to show below that a later set does not move it.
    const auto generation = core.engine.assetGeneration.load();

    EXPECT_TRUE (core.acceptModels (map, message));
    EXPECT_EQ (message, "");

    // The sounds themselves are unchanged; one extra entry is enough to make the map count as a
    // different set.
    map["extra.bin"] = juce::MemoryBlock ("x", 1);
    EXPECT_TRUE (core.acceptModels (map, message));
    EXPECT_EQ (message, "Updated sounds are ready. Restart Tovmark when you finish playing.");
    // True here means the set was accepted, not that it replaced the sounds in use: the generation
    // stays where the first load put it.
    EXPECT_EQ (core.engine.assetGeneration.load(), generation);
}

TEST (AssetIntakeRepeat, StatusReachesTheUiOnTheMessageThread)
{
    TovCore core;
    juce::StringArray statuses;
    // The list has no lock, which is sound only while the callback runs on the message thread, as
    // checked inside.
    core.onStatus = [&] (const juce::String& s)
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        statuses.add (s);
    };
    core.assetsArrived (TestAssets::ampPair());
    // A repeated delivery still reports that sounds are loaded, although acceptModels leaves its
    // message empty for the same map.
    core.assetsArrived (TestAssets::ampPair());

    Engine::AssetMap broken;
    // With only the drive model present, the intake gets past dod.zbm and stops at ampL.zbm, the
    // name expected in the last status.
    broken["dod.zbm"] = TestAssets::identityModel();
    TovCore other;
    other.onStatus = core.onStatus;
    other.assetsArrived ({});
    std::thread worker ([&] { other.assetsArrived (broken); });
    // Joining first means the worker's delivery has finished before the loop below runs, and the
    // objects it refers to outlive it.
    worker.join();
    // A status from another thread has to be handed over to this one, so the message loop runs for
    // 50 ms to let it arrive.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (statuses.joinIntoString ("|"),
               "Sounds loaded.|Sounds loaded.|No sounds were delivered, so none could be loaded.|Missing or unreadable model: ampL.zbm");
}

TEST (AssetIntakeRepeat, FingerprintListsNameAndDigestPerEntry)
{
    Engine::AssetMap map;
    map["a"] = juce::MemoryBlock ("abc", 3);
    // One line per entry: the name, a colon, the digest of the bytes in lower-case hex, and a
    // newline.
    EXPECT_EQ (TovCore::fingerprint (map), "a:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
}

TEST (AssetIntakeRepeat, FingerprintFollowsEveryByteAndNameAcrossCalls)
{
    // The maps differ from abc in one way each: the last byte, the name alone, or an added entry
    // with equal bytes.
    Engine::AssetMap abc, abd, renamed, more;
    abc["a"] = juce::MemoryBlock ("abc", 3);
    abd["a"] = juce::MemoryBlock ("abd", 3);
    renamed["b"] = juce::MemoryBlock ("abc", 3);
    more = abc;
    more["c"] = juce::MemoryBlock ("abc", 3);

    const auto first = TovCore::fingerprint (abc);
    // Alternating maps, so a remembered answer is never given for another map.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ (TovCore::fingerprint (abc), first);
        EXPECT_EQ (TovCore::fingerprint (abd), "a:a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9\n");
        EXPECT_EQ (TovCore::fingerprint (renamed), "b:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
        EXPECT_EQ (TovCore::fingerprint (more), first + "c:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
        EXPECT_EQ (TovCore::fingerprint ({}), "");
    }
}

//==============================================================================
namespace
{
class EngineChain : public ::testing::TestWithParam<double> {};
} // namespace

// With identity models and unit impulses the chain is a plain gain: (L + R) x master.
TEST_P (EngineChain, IdentityAssetsGiveTheSummedPairWithOrWithoutTone)
{
    const double rate = GetParam();
    for (bool withTone : { true, false })
    {
        SCOPED_TRACE (withTone);
        TovCore core;
        TestAssets::neutralise (core.engine.params);
        juce::String message;
        ASSERT_TRUE (core.acceptModels (TestAssets::ampPair (withTone), message));
        prepare (core, rate, 256);

        // Half a second of signal, 22050 samples at 44100 Hz.
        const auto in = sine (1000.0, rate, (int) rate / 2);
        auto [l, r] = render (core, in, 256);
        const int n = (int) in.size();
        // Only the second half is measured, so latency and start-up do not pull the level down.
        const auto gain = rmsBetween (l.data(), n / 2, n) / rmsBetween (in.data(), n / 2, n);
        // 6.02 dB is a factor of 2, the sum of two unit-gain sides.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (gain), 6.02, 0.1);
        EXPECT_EQ (l, r);
    }
}

TEST_P (EngineChain, SameResultWhateverTheBlockSize)
{
    const double rate = GetParam();
    std::vector<float> reference;
    for (int block : { 512, 64, 17, 1 })
    {
        SCOPED_TRACE (block);
        TovCore core;
        juce::String message;
        ASSERT_TRUE (core.acceptModels (TestAssets::ampPair(), message));
        // The delay gives the chain a memory far longer than a block, so state lost or shifted at
        // block edges would show.
        core.engine.params.delayOn = true;
        prepare (core, rate, block);
        const auto in = sine (220.0, rate, 8000, 0.3f);
        auto [l, r] = render (core, in, block);
        if (reference.empty())
        {
            // The first pass, at 512, becomes the reference for the smaller sizes. A size of 17
            // does not divide 8000, so that pass also ends on a short block of 10.
            reference = l;
            continue;
        }
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_NEAR (l[i], reference[i], 2e-4f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, EngineChain, ::testing::Values (44100.0, 48000.0, 96000.0));

// Up to 100 % width the widener adds nothing and only keeps its line and sweeps going; raised
// later, it must sound as one that ran its taps all along (here: a hair above 100 %, where the
// taps run and add next to nothing).
TEST (EngineWidener, RaisedWidthJoinsInWhereTheQuietStretchLeftIt)
{
    const double rate = 48000.0;
    const auto quiet = sine (330.0, rate, 36000, 0.3f);
    const auto wide = sine (330.0, rate, 24000, 0.3f);
    std::vector<float> left[2], right[2];
    for (int k = 0; k < 2; ++k)
    {
        TovCore core;
        TestAssets::neutralise (core.engine.params);
        juce::String message;
        ASSERT_TRUE (core.acceptModels (TestAssets::ampPair(), message));
        core.engine.params.stereoOff = 0;
        // The added 1e-6 is about eight float steps above 1, so it does not round back to exactly
        // 100 %.
        core.engine.params.width = k == 0 ? 1.0f : 1.0f + 1.0e-6f;
        prepare (core, rate, 512);
        render (core, quiet, 512);
        // The width rises with no new prepare in between, so the delay line and sweeps carry over
        // from the quiet stretch.
        core.engine.params.width = 2.0f;
        std::tie (left[k], right[k]) = render (core, wide, 512);
    }

    std::vector<float> side (wide.size());
    for (size_t i = 0; i < wide.size(); ++i)
    {
        ASSERT_NEAR (left[0][i], left[1][i], 1.0e-5f) << i;
        ASSERT_NEAR (right[0][i], right[1][i], 1.0e-5f) << i;
        // Two wideners that did nothing would also agree with each other, so the difference
        // between the channels is kept to prove that the raised width took effect.
        side[i] = left[0][i] - right[0][i];
    }
    // The widener is heard: the channels part.
    EXPECT_GT (rmsBetween (side.data(), 12000, 24000), 0.01);
}

TEST (EngineChainBypass, RateLockedBypassIsTheInputDelayedByTheLatency)
{
    TovCore core;
    juce::String message;
    ASSERT_TRUE (core.acceptModels (TestAssets::ampPair(), message));
    prepare (core, 44100.0, 128);
    core.engine.params.bypass = true;
    ASSERT_EQ (core.engine.latencySamples(), 91);

    // Noise does not repeat as a sine does, so a delay wrong by even one sample cannot match by
    // chance. The fixed seed keeps the run repeatable.
    juce::Random random (3);
    std::vector<float> in (2000);
    for (auto& x : in)
        x = random.nextFloat() - 0.5f;
    auto [l, r] = render (core, in, 128);
    for (size_t i = 0; i < in.size(); ++i)
    {
        // The core is fresh, so the first 91 outputs must be exactly zero, and output 91 is input
        // 0.
        const float expected = i < 91 ? 0.0f : in[i - 91];
        ASSERT_EQ (l[i], expected) << i;
        ASSERT_EQ (r[i], expected) << i;
    }
}

TEST (EngineChainPower, PowerOffIsExactSilenceAndPowerOnFadesIn)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        TovCore core;
        TestAssets::neutralise (core.engine.params);
        juce::String message;
        ASSERT_TRUE (core.acceptModels (TestAssets::ampPair(), message));
        prepare (core, rate, 256);
        const auto tone = sine (200.0, rate, 4096, 0.2f);
        // Fills the chain with sound first, so that power-off has something to cut.
        render (core, tone, 256);

        core.engine.params.powerOff = true;
        auto [off, offR] = render (core, tone, 256);
        for (auto x : off)
            ASSERT_EQ (x, 0.0f);

        // The fade-in takes 15 ms from the moment power returns.
        core.engine.params.powerOff = false;
        auto [on, onR] = render (core, tone, 256);
        const int lead = core.engine.latencySamples();
        // 720 samples at 48000 Hz and 661 at 44100 Hz.
        const int fade = (int) (0.015 * rate);
        EXPECT_LT (std::abs (on[0]), 1e-3f);
        EXPECT_LT (rmsBetween (on.data(), 0, fade / 8), 0.04);
        // The tone peaks at 0.2 and the summed pair doubles it to 0.4, which is about 0.283 RMS
        // once the fade is over.
        EXPECT_NEAR (rmsBetween (on.data(), lead + fade + 100, 4096), 0.4 / std::sqrt (2.0), 0.02);
        // Past what the convolvers held from before power-off, the rise is smooth.
        for (size_t i = (size_t) lead + 170; i < on.size(); ++i)
            ASSERT_LT (std::abs (on[i] - on[i - 1]), 0.02f) << i;
    }
}

TEST (EngineWarmUp, LeavesSwitchesAloneAndNoTailBehind)
{
    TovCore core;
    juce::String message;
    ASSERT_TRUE (core.acceptModels (TestAssets::ampPair(), message));
    auto& p = core.engine.params;
    p.delayOn = true;
    p.reverbMix = 0.6f;
    prepare (core, 48000.0, 256);

    std::vector<float> impulse (2048, 0.0f);
    impulse[0] = 0.9f;
    render (core, impulse, 256);

    // The second prepare must clear the delay and reverb tails the impulse left, and its warm-up
    // must put back the switches it touches.
    prepare (core, 48000.0, 256);
    EXPECT_TRUE (p.delayOn.load());
    EXPECT_TRUE (p.reverbOn.load());
    EXPECT_FALSE (p.powerOff.load());
    // A full second of silence, so a late echo would be caught as well.
    auto [l, r] = render (core, std::vector<float> (48000, 0.0f), 256);
    EXPECT_LT (rmsBetween (l.data(), 0, (int) l.size()), 1e-6);
}

TEST (EngineWarmUp, IntakeBeforePreparationLoadsTheCabinetsAtTheHostRate)
{
    TovCore core;
    juce::String message;
    ASSERT_TRUE (core.acceptModels (TestAssets::ampPair(), message));
    prepare (core, 44100.0, 256);
    EXPECT_TRUE (core.engine.hasIr (core.engine.convolver (Engine::cabinetL)));
    // 256 x 44100 / 48000 is 235.2, rounded up to 236.
    EXPECT_EQ (core.engine.convolver (Engine::cabinetL).getResponseLength(), 236); // ceil (256 x 44100 / 48000)
}

// The warm-up after preparation runs in pieces of the prepared block size; what the chain
// sounds like afterwards must not depend on it (reverb and delay wobbles included).
TEST (EngineWarmUp, PreparedBlockSizeDoesNotChangeTheSound)
{
    const auto renderWith = [] (int preparedBlock, int reverbMode)
    {
        TovCore core;
        juce::String message;
        // A fatal assertion cannot be used in a lambda that returns a value, so this one only
        // records the failure.
        EXPECT_TRUE (core.acceptModels (ZB::bundledAssets(), message));
        core.engine.params.reverbMode = (float) reverbMode;
        core.engine.params.delayOn = true;
        prepare (core, 48000.0, preparedBlock);
        // The same seed on each call gives both renders identical input.
        juce::Random random (5);
        std::vector<float> in (24576);
        for (auto& x : in)
            x = (random.nextFloat() - 0.5f) * 0.2f;
        // The render block stays at 512, which fits both prepared sizes, so the prepared size is
        // the only thing that differs.
        return render (core, in, 512).first;
    };
    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE (mode);
        // The two results are compared bit for bit, with none of the tolerance that the render
        // block size test allows.
        const auto a = renderWith (512, mode);
        const auto b = renderWith (4096, mode);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (a[i], b[i]) << i;
    }
}
} // namespace TOV_UNITY_ID
