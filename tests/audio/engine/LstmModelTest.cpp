#include "LstmTestSupport.h"

#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <limits>

namespace TOV_UNITY_ID
{

using namespace LstmTest;

namespace
{
    std::vector<float> testSignal (size_t n, std::uint32_t seed, float amplitude)
    {
        Lcg rng { seed };
        std::vector<float> v (n);
        for (size_t i = 0; i < n; ++i)
            v[i] = amplitude * (0.7f * static_cast<float> (std::sin (0.031 * static_cast<double> (i))) + 0.3f * rng.next());
        return v;
    }

    /** Largest difference between two outputs, relative to max(1, |reference|). */
    double worstError (const std::vector<float>& ours, const std::vector<float>& ref)
    {
        double worst = 0.0;
        for (size_t i = 0; i < ours.size(); ++i)
        {
            const double scale = std::max (1.0, std::abs (static_cast<double> (ref[i])));
            worst = std::max (worst, std::abs (static_cast<double> (ours[i]) - ref[i]) / scale);
        }
        return worst;
    }

    /** Models loaded while this lives take the plain path; the automatic choice comes back after. */
    struct PlainPath
    {
        explicit PlainPath (bool force) { LstmModel::forcePlainPath (force); }
        ~PlainPath() { LstmModel::forcePlainPath (false); }
        PlainPath (const PlainPath&) = delete;
        PlainPath& operator= (const PlainPath&) = delete;
    };

    bool cpuHasAvx2Fma()
    {
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }

    /** Runs a fresh model from `bytes` over `in` on the widest path up to `widest`. */
    std::vector<float> runOnPath (LstmModel::Path widest, const std::vector<std::uint8_t>& bytes,
                                  const std::vector<float>& in, const std::vector<float>& cond)
    {
        LstmModel m;
        LstmModel::limitPath (widest);
        const bool loaded = load (m, bytes);
        LstmModel::limitPath (LstmModel::Path::avx512);
        if (! loaded)
            return {};
        return run (m, in, cond.empty() ? nullptr : cond.data(), static_cast<int> (cond.size()));
    }

    /** Every path this processor can run, each to be held to the reference on its own. */
    std::vector<LstmModel::Path> pathsHere()
    {
        std::vector<LstmModel::Path> paths { LstmModel::Path::plain };
        for (auto p : { LstmModel::Path::avx2, LstmModel::Path::avx512 })
            if (LstmModel::widestPath() >= p)
                paths.push_back (p);
        return paths;
    }

    const char* pathName (LstmModel::Path p)
    {
        return p == LstmModel::Path::plain ? "plain path" : p == LstmModel::Path::avx2 ? "AVX2 path" : "AVX-512 path";
    }

    std::vector<std::uint8_t> withHeader (std::vector<std::uint8_t> bytes, std::uint32_t h, std::uint32_t in)
    {
        if (bytes.size() < 12)
            return bytes;
        for (int i = 0; i < 4; ++i)
        {
            bytes[static_cast<size_t> (4 + i)] = static_cast<std::uint8_t> (h >> (8 * i));
            bytes[static_cast<size_t> (8 + i)] = static_cast<std::uint8_t> (in >> (8 * i));
        }
        return bytes;
    }
}

TEST (LstmModel, ActivationsHitTheirAnchorValues)
{
    EXPECT_NEAR (LstmModel::sigmoidApprox (100.0f), 0.99349f, 5e-6f);
    EXPECT_NEAR (LstmModel::tanhApprox (100.0f), 0.98698f, 5e-6f);
    EXPECT_NEAR (LstmModel::tanhApprox (8.0f), 0.98698f, 5e-6f);
    EXPECT_NEAR (LstmModel::tanhApprox (-100.0f), -0.98698f, 5e-6f);
    EXPECT_NEAR (LstmModel::sigmoidApprox (-100.0f), 1.0f - 0.99349f, 5e-6f);
    EXPECT_EQ (LstmModel::tanhApprox (0.0f), 0.0f);
    EXPECT_EQ (LstmModel::sigmoidApprox (0.0f), 0.5f);
    EXPECT_NEAR (LstmModel::tanhApprox (0.5f), std::tanh (0.5f), 1e-6f);
    // The approximant peaks just above u = 4.37, so the most open gate is at about +8.75.
    EXPECT_NEAR (LstmModel::sigmoidApprox (8.75f), 0.99964f, 1e-5f);
    EXPECT_LT (LstmModel::sigmoidApprox (16.0f), LstmModel::sigmoidApprox (8.75f));
}

// Every path's activations against the approximant evaluated in double precision, over a table
// of points and a dense sweep of the range where they are not flat: the vector paths divide
// through a refined reciprocal estimate, so this is where their accuracy is pinned down.
TEST (LstmModel, ActivationsOnEveryPathMatchTheApproximant)
{
    const auto pade = [] (double v)
    {
        const double u = std::min (std::max (v, -8.0), 8.0), u2 = u * u;
        const double t = u * (10395.0 + u2 * (1260.0 + u2 * 21.0)) / (10395.0 + u2 * (4725.0 + u2 * (210.0 + u2)));
        return std::min (std::max (t, -1.0), 1.0);
    };
    const float big = std::numeric_limits<float>::max(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> in = { 0.0f,   1e-40f, 1e-30f, 1e-7f, 1e-3f,  0.1f, 0.5f, 1.0f,    1.5f,  2.0f,  3.0f,
                              4.0f,   5.0f,   7.0f,   7.99f, 8.0f,   8.01f, 15.99f, 16.0f, 16.01f, 17.0f, 100.0f,
                              1e4f,   1e30f,  big,    inf };
    const size_t tableSize = in.size();
    for (size_t i = 0; i < tableSize; ++i)
        in.push_back (-in[i]);
    for (int i = -400000; i <= 400000; ++i)
        in.push_back (static_cast<float> (i) * 5e-5f);
    const int n = static_cast<int> (in.size());

    std::vector<float> plainTanh (in.size()), plainSigmoid (in.size());
    LstmModel::tanhOnPath (LstmModel::Path::plain, in.data(), plainTanh.data(), n);
    LstmModel::sigmoidOnPath (LstmModel::Path::plain, in.data(), plainSigmoid.data(), n);
    for (const auto path : pathsHere())
    {
        SCOPED_TRACE (pathName (path));
        std::vector<float> t (in.size()), s (in.size());
        LstmModel::tanhOnPath (path, in.data(), t.data(), n);
        LstmModel::sigmoidOnPath (path, in.data(), s.data(), n);

        double worstTanh = 0.0, worstSigmoid = 0.0, worstAgainstPlain = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const double v = in[i];
            const double refT = pade (v), refS = 0.5 * pade (0.5 * v) + 0.5;
            ASSERT_TRUE (std::isfinite (t[i]) && std::isfinite (s[i])) << "at " << v;
            ASSERT_TRUE (std::abs (t[i]) <= 1.0f && s[i] >= 0.0f && s[i] <= 1.0f) << "at " << v;
            // tanh relative to its size (it is odd, and small near 0); the logistic, which rides
            // on 0.5, absolutely.
            worstTanh = std::max (worstTanh, std::abs (t[i] - refT) / std::max (std::abs (refT), 1e-30));
            worstSigmoid = std::max (worstSigmoid, std::abs (s[i] - refS));
            worstAgainstPlain = std::max ({ worstAgainstPlain, std::abs (static_cast<double> (t[i]) - plainTanh[i]),
                                            std::abs (static_cast<double> (s[i]) - plainSigmoid[i]) });
        }
        // A few units in the last place: the float evaluation of the approximant itself
        // accounts for most of it on every path.
        EXPECT_LT (worstTanh, 4e-7);
        EXPECT_LT (worstSigmoid, 2e-7);
        EXPECT_LT (worstAgainstPlain, 5e-7);

        // Saturated: everything beyond the clamp gives the clamp's own value, exactly.
        for (size_t i = 0; i < tableSize * 2; ++i)
        {
            if (std::abs (in[i]) < 16.0f)
                continue;
            const float edge = in[i] > 0.0f ? 16.0f : -16.0f;
            float edgeT = 0.0f, edgeS = 0.0f;
            LstmModel::tanhOnPath (path, &edge, &edgeT, 1);
            LstmModel::sigmoidOnPath (path, &edge, &edgeS, 1);
            EXPECT_EQ (t[i], edgeT) << "at " << in[i];
            EXPECT_EQ (s[i], edgeS) << "at " << in[i];
        }

        const float nan = std::numeric_limits<float>::quiet_NaN();
        float out = 0.0f;
        LstmModel::tanhOnPath (path, &nan, &out, 1);
        EXPECT_TRUE (std::isnan (out));
    }
}

TEST (LstmModel, NeverLoadedModelPassesInputThrough)
{
    LstmModel m;
    EXPECT_FALSE (m.isLoaded());
    EXPECT_EQ (m.hiddenSize(), 0);
    const float cond = 0.5f;
    for (float x : { 0.0f, 0.25f, -1.5f, 3.0f })
    {
        EXPECT_EQ (m.process (x, nullptr), x);
        EXPECT_EQ (m.process (x, &cond, 1), x);
    }
}

TEST (LstmModel, ZeroWeightsGiveIdentity)
{
    for (std::uint32_t h : { 1u, 5u, 16u })
    {
        SCOPED_TRACE (h);
        LstmModel m;
        ASSERT_TRUE (load (m, ZbmFile (h, 3).bytes()));
        EXPECT_EQ (m.hiddenSize(), static_cast<int> (h));
        EXPECT_EQ (m.inputCount(), 3);
        const float cond[] = { 0.7f, -2.0f };
        for (float x : testSignal (500, 3, 2.0f))
            ASSERT_EQ (m.process (x, cond), x);
    }
}

// One unit with every gate driven hard by its bias: i = o = S(100), f = S(-100), g = T'(100).
TEST (LstmModel, SaturatedSingleUnitMatchesHandComputation)
{
    ZbmFile f (1, 1);
    f.bih (0) = 60.0f;  // input gate, 60 + 40 = 100 after the two biases are added
    f.bhh (0) = 40.0f;
    f.bih (1) = -100.0f; // forget gate
    f.bih (2) = 100.0f;  // cell candidate
    f.bhh (3) = 100.0f;  // output gate
    f.wout (0) = 2.0f;
    f.bout() = 0.25f;
    LstmModel m;
    ASSERT_TRUE (load (m, f.bytes()));

    const double s = 0.99349, sOff = 1.0 - s, t = 0.98698;
    double c = 0.0;
    for (int n = 0; n < 4; ++n)
    {
        c = sOff * c + s * t;
        const double expected = 0.1 + 0.25 + 2.0 * s * std::tanh (c);
        EXPECT_NEAR (m.process (0.1f, nullptr), expected, 2e-4) << "sample " << n;
    }
}

TEST (LstmModel, MalformedFilesAreRefusedAndThePreviousModelKeepsRunning)
{
    const auto good = ZbmFile (6, 2).randomise (11, 0.8f).bytes();
    const std::vector<std::uint8_t> shortByOne (good.begin(), good.end() - 1);
    auto badMagic = good;
    badMagic[3] = '2';

    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        { "empty", {} },
        { "11 bytes", std::vector<std::uint8_t> (good.begin(), good.begin() + 11) },
        { "header only", std::vector<std::uint8_t> (good.begin(), good.begin() + 12) },
        { "bad magic", badMagic },
        { "H = 0", withHeader (good, 0, 2) },
        { "H = 513", withHeader (ZbmFile (513, 1).bytes(), 513, 1) },
        { "H = 2^32 - 1", withHeader (good, 0xffffffffu, 2) },
        { "I = 0", withHeader (good, 6, 0) },
        { "I = 9", withHeader (ZbmFile (6, 9).bytes(), 6, 9) },
        { "one byte short", shortByOne },
        { "larger H than the data", withHeader (good, 7, 2) },
    };

    const auto signal = testSignal (300, 5, 0.8f);
    const float cond = 0.6f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LstmModel model, twin;
        ASSERT_TRUE (load (model, good));
        ASSERT_TRUE (load (twin, good));
        for (size_t i = 0; i < 100; ++i)
            ASSERT_EQ (model.process (signal[i], &cond, 1), twin.process (signal[i], &cond, 1));

        EXPECT_FALSE (model.load (c.bytes.data(), c.bytes.size()));
        EXPECT_EQ (model.hiddenSize(), 6);
        EXPECT_EQ (model.inputCount(), 2);
        // The same network and the same states: the outputs go on exactly as the twin's.
        for (size_t i = 100; i < signal.size(); ++i)
            ASSERT_EQ (model.process (signal[i], &cond, 1), twin.process (signal[i], &cond, 1)) << i;
    }

    LstmModel empty;
    EXPECT_FALSE (empty.load (nullptr, 100));
    EXPECT_FALSE (load (empty, shortByOne));
    EXPECT_FALSE (empty.isLoaded());
    EXPECT_EQ (empty.process (0.5f, nullptr), 0.5f);
}

TEST (LstmModel, TrailingBytesAreIgnored)
{
    const auto good = ZbmFile (4, 1).randomise (21, 1.0f).bytes();
    auto longer = good;
    for (int i = 0; i < 9; ++i)
        longer.push_back (0xab);

    LstmModel a, b;
    ASSERT_TRUE (load (a, good));
    ASSERT_TRUE (load (b, longer));
    for (float x : testSignal (200, 8, 1.0f))
        ASSERT_EQ (a.process (x, nullptr), b.process (x, nullptr));
}

TEST (LstmModel, LargestDeclaredSizesLoad)
{
    LstmModel m;
    ASSERT_TRUE (load (m, ZbmFile (512, 8).randomise (3, 0.05f).bytes()));
    EXPECT_EQ (m.hiddenSize(), 512);
    EXPECT_EQ (m.inputCount(), 8);
    const float cond[7] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f };
    for (float x : testSignal (20, 4, 0.5f))
        EXPECT_TRUE (std::isfinite (m.process (x, cond)));
}

TEST (LstmModel, LoadReplacesTheNetworkAndClearsItsState)
{
    const auto a = ZbmFile (5, 1).randomise (31, 0.9f).bytes();
    const auto b = ZbmFile (9, 2).randomise (32, 0.9f).bytes();
    const auto signal = testSignal (200, 9, 0.7f);

    LstmModel fresh;
    ASSERT_TRUE (load (fresh, a));
    const auto expected = run (fresh, signal);

    LstmModel m;
    ASSERT_TRUE (load (m, b));
    run (m, signal);
    ASSERT_TRUE (load (m, a));
    EXPECT_EQ (m.hiddenSize(), 5);
    EXPECT_EQ (run (m, signal), expected);

    // reset() clears the states as well.
    m.reset();
    EXPECT_EQ (run (m, signal), expected);
}

TEST (LstmModel, NullConditioningCountsAsZero)
{
    const auto bytes = ZbmFile (7, 2).randomise (41, 0.9f).bytes();
    LstmModel a, b;
    ASSERT_TRUE (load (a, bytes));
    ASSERT_TRUE (load (b, bytes));
    const float zero = 0.0f;
    for (float x : testSignal (300, 10, 1.0f))
        ASSERT_EQ (a.process (x, nullptr), b.process (x, &zero));
}

// The front chain gives the drive model exactly one conditioning value. A drive model file that
// declares more inputs must not make the audio thread read beyond it: the rest count as 0.
TEST (LstmModel, DriveConditioningNeverReadsPastTheGivenValue)
{
    for (std::uint32_t inputs : { 3u, 8u })
    {
        SCOPED_TRACE (inputs);
        const auto bytes = ZbmFile (6, inputs).randomise (51, 0.9f).bytes();
        LstmModel guarded, padded, unguarded;
        ASSERT_TRUE (load (guarded, bytes));
        ASSERT_TRUE (load (padded, bytes));
        ASSERT_TRUE (load (unguarded, bytes));

        const float nan = std::numeric_limits<float>::quiet_NaN();
        // The one value, followed by memory that is not the caller's to give.
        const float given[8] = { 0.8f, nan, nan, nan, nan, nan, nan, nan };
        const float zeroPadded[7] = { 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        for (float x : testSignal (200, 12, 0.8f))
        {
            const float y = guarded.process (x, given, 1);
            ASSERT_TRUE (std::isfinite (y));
            ASSERT_EQ (y, padded.process (x, zeroPadded));
        }
        // Without the count the model reads I - 1 values, so the guard is what keeps it clean.
        EXPECT_TRUE (std::isnan (unguarded.process (0.1f, given)));
    }
}

TEST (LstmModel, ProcessAllocatesNothing)
{
    LstmModel m;
    ASSERT_TRUE (load (m, ZbmFile (32, 2).randomise (61, 0.3f).bytes()));
    const float cond = 0.5f;
    const auto signal = testSignal (256, 13, 0.5f);
    float sink = 0.0f;
    TestAlloc::Scope scope;
    for (float x : signal)
        sink += m.process (x, &cond, 1) + m.process (x, nullptr);
    m.reset();
    EXPECT_EQ (scope.count(), 0);
    EXPECT_TRUE (std::isfinite (sink));
}

// An independent implementation (Python, double precision, untransposed weights) agrees.
TEST (LstmModel, MatchesReferenceImplementationOnHandMadeModels)
{
    struct Case
    {
        std::uint32_t hidden, inputs, seed;
        float scale, recurrentScale, amplitude;
        std::vector<float> cond;
    };
    const Case cases[] = {
        { 1, 1, 71, 1.5f, 1.5f, 1.0f, {} },
        { 3, 2, 72, 1.0f, 1.0f, 1.0f, { 0.4f } },
        { 5, 3, 73, 0.8f, 0.8f, 2.0f, { 0.3f, -0.9f } },
        { 8, 1, 74, 0.6f, 0.6f, 0.5f, {} },
        { 13, 4, 75, 0.5f, 0.5f, 1.0f, { 1.0f, 0.0f, -0.5f } },
        // Large input weights and biases: saturated gates and a clamped approximant. (Large
        // recurrent weights as well would make the network chaotic, and then no two precisions
        // agree for long.)
        { 24, 2, 76, 12.0f, 0.05f, 3.0f, { 0.7f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hidden) + "x" + juce::String (c.inputs));
        const auto bytes = ZbmFile (c.hidden, c.inputs).randomise (c.seed, c.scale, c.recurrentScale).bytes();
        const auto signal = testSignal (1500, c.seed, c.amplitude);

        juce::String error;
        const auto expected = reference (bytes, signal, c.cond, error);
        ASSERT_EQ (expected.size(), signal.size()) << error;

        for (auto path : pathsHere())
        {
            SCOPED_TRACE (pathName (path));
            const auto ours = runOnPath (path, bytes, signal, c.cond);
            ASSERT_EQ (ours.size(), signal.size());
            EXPECT_LT (worstError (ours, expected), 2e-5);
        }
    }
}

TEST (LstmModel, MatchesReferenceImplementationOnShippedModels)
{
    const auto pluck = pluckedNotes();
    const std::vector<float> notes (pluck.begin(), pluck.begin() + 3000);

    struct Case
    {
        const char* name;
        std::vector<float> cond;
    };
    const Case cases[] = { { "dod.zbm", { 0.24f } }, { "dod.zbm", { 0.8f } }, { "dod.zbm", { 1.0f } },
                           { "ampL.zbm", {} },       { "ampR.zbm", {} },      { "wr_a.zbm", {} },
                           { "wr_b.zbm", {} } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name + (c.cond.empty() ? juce::String() : " c=" + juce::String (c.cond[0])));
        const auto bytes = asset (c.name);
        ASSERT_FALSE (bytes.empty()) << "missing generated asset in " << assetsDir().getFullPathName()
                                     << " (build the tov_asset_files target)";
        // Louder input than usual, so the clippers work hard.
        std::vector<float> in;
        for (float x : notes)
            in.push_back (3.0f * x);

        juce::String error;
        const auto expected = reference (bytes, in, c.cond, error);
        ASSERT_EQ (expected.size(), in.size()) << error;

        for (auto path : pathsHere())
        {
            SCOPED_TRACE (pathName (path));
            const auto ours = runOnPath (path, bytes, in, c.cond);
            ASSERT_EQ (ours.size(), in.size());
            EXPECT_LT (worstError (ours, expected), 2e-5);
        }
    }
}

// Where the processor has AVX2 and FMA the models run a vector path that rounds differently; it
// must give the plain path's outputs over long runs, at every hidden size including those that
// leave a partly filled block of eight units, with saturated gates, and after a reset.
TEST (LstmModel, VectorAndPlainPathsAgree)
{
    if (! cpuHasAvx2Fma())
        GTEST_SKIP() << "no AVX2/FMA on this processor: only the plain path runs";

    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<float> cond;
        float amplitude;
        double tolerance = 1e-5;
    };
    std::vector<Case> cases;
    for (std::uint32_t h : { 1u, 5u, 8u, 16u, 24u, 31u, 32u, 33u, 64u })
    {
        // Recurrent weights scaled with the size, so the network is not chaotic.
        const float recurrent = 1.5f / std::sqrt (static_cast<float> (h));
        cases.push_back ({ "random", ZbmFile (h, 1).randomise (80 + h, 0.9f, recurrent).bytes(), {}, 1.0f });
        cases.push_back (
            { "random, 3 inputs", ZbmFile (h, 3).randomise (90 + h, 0.7f, recurrent).bytes(), { 0.5f, -0.8f }, 1.5f });
        // Large input weights and biases drive the gates into the clamps. The output weights are
        // brought back to a usual size: at 12 each, rounding alone in a float sum of 64 terms
        // nears the tolerance, whatever the order.
        ZbmFile saturated (h, 2);
        saturated.randomise (100 + h, 12.0f, 0.05f);
        for (int j = 0; j < static_cast<int> (h); ++j)
            saturated.wout (j) /= 12.0f;
        cases.push_back ({ "saturated", saturated.bytes(), { 0.7f }, 3.0f });
    }
    for (const char* name : { "dod.zbm", "ampL.zbm", "ampR.zbm", "wr_a.zbm", "wr_b.zbm" })
    {
        auto bytes = asset (name);
        ASSERT_FALSE (bytes.empty()) << "missing generated asset " << name;
        // A trained network's recurrence carries a rounding difference further: the same
        // inputs one ulp apart already move a shipped amp's output by about 4e-6. Each path is
        // held to the double-precision reference on its own (MatchesReferenceImplementation...).
        cases.push_back ({ name, std::move (bytes), { 0.8f }, 3.0f, 2e-5 });
    }

    const auto pluck = pluckedNotes();
    int casesThatDiffer = 0;
    for (const auto& c : cases)
    {
        const std::uint32_t h = c.bytes[4] | (c.bytes[5] << 8u);
        SCOPED_TRACE (juce::String (c.name) + ", H = " + juce::String (h));
        std::vector<float> in;
        for (size_t i = 0; i < 4000; ++i)
            in.push_back (c.amplitude * pluck[i]);

        LstmModel plainModel, vectorModel, narrowModel;
        {
            const PlainPath path (true);
            ASSERT_TRUE (load (plainModel, c.bytes));
        }
        ASSERT_TRUE (load (vectorModel, c.bytes));
        LstmModel::limitPath (LstmModel::Path::avx2);
        const bool narrowLoaded = load (narrowModel, c.bytes);
        LstmModel::limitPath (LstmModel::Path::avx512);
        ASSERT_TRUE (narrowLoaded);
        ASSERT_EQ (narrowModel.path(), LstmModel::Path::avx2);
        const float* cond = c.cond.empty() ? nullptr : c.cond.data();
        const int condCount = static_cast<int> (c.cond.size());

        const auto a = run (plainModel, in, cond, condCount);
        const auto b = run (vectorModel, in, cond, condCount);
        EXPECT_LT (worstError (b, a), c.tolerance);
        if (a != b)
            ++casesThatDiffer;
        // Where the widest path is AVX-512, the AVX2 path is checked as well.
        EXPECT_LT (worstError (run (narrowModel, in, cond, condCount), a), c.tolerance);

        plainModel.reset();
        vectorModel.reset();
        const std::vector<float> head (in.begin(), in.begin() + 500);
        const auto restartedPlain = run (plainModel, head, cond, condCount);
        EXPECT_LT (worstError (run (vectorModel, head, cond, condCount), restartedPlain), c.tolerance);
    }
    // The paths round differently somewhere, so this is not the same code agreeing with
    // itself (a tiny, fully saturated model may well come out bit for bit the same).
    EXPECT_GT (casesThatDiffer, 0);
}

// Both paths keep the activations' NaN behaviour: a NaN conditioning value makes the output NaN
// (the clamps pass NaN on), while an infinite input only saturates the gates and leaves the
// model's own contribution finite.
TEST (LstmModel, BothPathsTreatNonFiniteInputsAlike)
{
    const auto bytes = ZbmFile (13, 2).randomise (111, 0.8f).bytes();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float zero = 0.0f;
    for (bool plain : { true, false })
    {
        SCOPED_TRACE (plain ? "plain path" : "automatic path");
        LstmModel m;
        {
            const PlainPath path (plain);
            ASSERT_TRUE (load (m, bytes));
        }
        EXPECT_TRUE (std::isnan (m.process (0.5f, &nan, 1)));
        m.reset();
        for (int i = 0; i < 5; ++i)
        {
            const float y = m.process (inf, &zero, 1);
            EXPECT_TRUE (std::isinf (y) && y > 0.0f) << i;
        }
        EXPECT_TRUE (std::isfinite (m.process (0.5f, &zero, 1)));
    }
}
} // namespace TOV_UNITY_ID
