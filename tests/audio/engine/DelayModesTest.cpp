#include "audio/engine/DelayModes.h"

#include "EngineTestSignals.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace TOV_UNITY_ID
{

using namespace EngineTest;

namespace
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    struct Settings
    {
        float mode = 0.0f, timeMs = 400.0f, shortMs = 50.0f, feedback = 0.0f, mix = 1.0f;
        bool hold = false;
    };

    void apply (DelayModes& d, const Settings& s)
    {
        d.configure (s.mode, s.timeMs, s.shortMs, s.feedback, s.mix, s.hold);
    }

    /** Runs in through the delay sample by sample, appending to out. */
    void runDelay (DelayModes& d, const std::vector<float>& in, std::vector<float>& out)
    {
        for (auto x : in)
            out.push_back (d.process (x));
    }

    void runSilence (DelayModes& d, std::size_t n, std::vector<float>& out)
    {
        for (std::size_t i = 0; i < n; ++i)
            out.push_back (d.process (0.0f));
    }

    /** Where an echo sits: the centroid of |echo| over [from, to). */
    double centroid (const std::vector<float>& v, std::size_t from, std::size_t to)
    {
        double weighted = 0.0, total = 0.0;
        for (auto i = from; i < to; ++i)
        {
            weighted += (double) i * std::abs (v[i]);
            total += std::abs (v[i]);
        }
        return total > 0.0 ? weighted / total : -1.0;
    }

    double sum (const std::vector<float>& v, std::size_t from, std::size_t to)
    {
        double s = 0.0;
        for (auto i = from; i < to; ++i)
            s += v[i];
        return s;
    }

    float largestJump (const std::vector<float>& v, std::size_t from, std::size_t to)
    {
        float m = 0.0f;
        for (auto i = from + 1; i < to; ++i)
            m = std::max (m, std::abs (v[i] - v[i - 1]));
        return m;
    }

    //==============================================================================
    struct EchoCase
    {
        double rate;
        Settings settings;
        float expectMs;
        const char* what;
    };

    std::ostream& operator<< (std::ostream& os, const EchoCase& c) { return os << c.what << " @ " << c.rate; }

    class DelayEchoTime : public ::testing::TestWithParam<EchoCase> {};

    // The read position glides to a new time; once it has settled, an impulse
    // comes back once, whole, at the mode's time within the ±3-sample wander.
    TEST_P (DelayEchoTime, EchoArrivesAtTheModesTimeAfterTheGlide)
    {
        const auto c = GetParam();
        DelayModes d;
        d.prepare (c.rate);

        Settings start;
        start.timeMs = 1000.0f; // far from every target, so the glide has work to do
        start.shortMs = 25.0f;
        apply (d, start);

        std::vector<float> out;
        runSilence (d, (std::size_t) (0.05 * c.rate), out);
        apply (d, c.settings);
        runSilence (d, (std::size_t) (1.2 * c.rate), out);
        ASSERT_FLOAT_EQ (d.getTimeMs(), c.expectMs);

        const auto hit = out.size();
        out.push_back (d.process (1.0f));
        runSilence (d, (std::size_t) (2.1 * c.rate), out);

        const double expect = c.expectMs * 0.001 * c.rate;
        const auto from = hit + 1;
        const auto to = std::min (out.size(), hit + (std::size_t) (1.5 * expect) + 8);
        EXPECT_NEAR (centroid (out, from, to) - (double) hit, expect, 3.5);
        // The first echo is the plain delayed input, at the mix level.
        EXPECT_NEAR (sum (out, from, to), 1.0, 1.0e-3);
    }

    Settings mk (float mode, float timeMs, float shortMs)
    {
        Settings s;
        s.mode = mode;
        s.timeMs = timeMs;
        s.shortMs = shortMs;
        return s;
    }

    INSTANTIATE_TEST_SUITE_P (
        ModesAndRates, DelayEchoTime,
        ::testing::Values (
            EchoCase { 48000, mk (0, 400, 30), 400, "Long ignores the short time" },
            EchoCase { 48000, mk (0, 2000, 30), 2000, "Long at its longest" },
            EchoCase { 48000, mk (0, 5, 30), 20, "Long below its range" },
            EchoCase { 48000, mk (1, 400, 30), 200, "Medium above its range" },
            EchoCase { 48000, mk (1, 10, 30), 50, "Medium below its range" },
            EchoCase { 48000, mk (1, 120, 30), 120, "Medium in range" },
            EchoCase { 48000, mk (2, 400, 30), 30, "Short takes its own time" },
            EchoCase { 48000, mk (2, 30, 100), 50, "Short above its range" },
            EchoCase { 48000, mk (2, 400, 5), 12.5f, "Short below its range" },
            EchoCase { 48000, mk (2.7f, 400, 40), 40, "mode 2.7 is Short" },
            EchoCase { 48000, mk (3, 1000, 30), 800, "Hold above its range" },
            EchoCase { 48000, mk (3, 100, 30), 200, "Hold below its range" },
            EchoCase { 48000, mk (7, 500, 30), 500, "mode above 3 is Hold" },
            EchoCase { 48000, mk (nan, 300, 30), 300, "non-finite mode is Long" },
            EchoCase { 48000, mk (0, nan, 30), 400, "non-finite time is 400 ms" },
            EchoCase { 48000, mk (2, 400, nan), 50, "non-finite short time is 400 ms, limited" },
            EchoCase { 44100, mk (0, 733, 30), 733, "Long at 44.1 kHz" },
            EchoCase { 96000, mk (0, 2000, 30), 2000, "Long at 96 kHz" },
            EchoCase { 96000, mk (2, 400, 12.5f), 12.5f, "Short at 96 kHz" },
            EchoCase { 16000, mk (0, 1500, 30), 1500, "Long at 16 kHz" },
            EchoCase { 16000, mk (2, 400, 20), 20, "Short at 16 kHz" }));

    //==============================================================================
    // A freshly prepared or cleared delay has nothing to glide through: its first
    // echo already sits at the set time instead of sweeping up from zero.
    TEST (DelayModes, FirstEchoAfterPrepareOrResetNeedsNoGlide)
    {
        DelayModes d;
        d.prepare (48000.0);

        for (const float timeMs : { 500.0f, 150.0f })
        {
            SCOPED_TRACE (timeMs);
            apply (d, mk (0, timeMs, 50));

            std::vector<float> out;
            out.push_back (d.process (1.0f));
            runSilence (d, 30000, out);

            const double expect = timeMs * 48.0;
            EXPECT_NEAR (centroid (out, 1, out.size()), expect, 3.5);
            EXPECT_NEAR (sum (out, 1, out.size()), 1.0, 1.0e-3);

            d.reset();
        }
    }

    // Every repeat after the first passes the band limits and the saturation,
    // so even at the highest feedback a loud sustained input stays bounded.
    TEST (DelayModes, RepeatsStayBoundedAtHighestFeedback)
    {
        for (const double rate : { 16000.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (rate);
            DelayModes d;
            d.prepare (rate);
            Settings s = mk (0, 120, 50);
            s.feedback = 5.0f; // limited to 0.95
            apply (d, s);

            const auto in = noise ((std::size_t) (6.0 * rate), 7, 1.0f);
            std::vector<float> out;
            runDelay (d, in, out);

            float largestEcho = 0.0f;
            for (std::size_t i = 0; i < in.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (out[i]));
                largestEcho = std::max (largestEcho, std::abs (out[i] - in[i]));
            }
            // Input plus a saturated repeat: at most 1 + 0.83 x 0.95.
            EXPECT_LE (largestEcho, 1.0f + 0.83f * 0.95f + 1.0e-4f);
            EXPECT_GT (largestEcho, 1.2f); // the feedback path is really there

            // An impulse rings on through many repeats but dies away.
            d.reset();
            apply (d, s);
            std::vector<float> ring;
            ring.push_back (d.process (1.0f));
            runSilence (d, (std::size_t) (0.12 * rate * 40), ring);
            const auto period = (std::size_t) (0.12 * rate);
            const double first = rms (ring, period / 2, period + period / 2);
            const double tenth = rms (ring, 10 * period - period / 2, 10 * period + period / 2);
            const double fortieth = rms (ring, 39 * period, 40 * period);
            EXPECT_GT (tenth, 0.05 * first);
            EXPECT_LT (tenth, first);
            EXPECT_LT (fortieth, tenth);
        }
    }

    //==============================================================================
    struct HoldRig
    {
        DelayModes d;
        std::vector<float> in, out;
        Settings s;

        explicit HoldRig (double rate)
        {
            d.prepare (rate);
            s = mk (3, 800, 50);
            apply (d, s);
        }

        void play (const std::vector<float>& x)
        {
            in.insert (in.end(), x.begin(), x.end());
            runDelay (d, x, out);
        }

        void silence (std::size_t n) { play (std::vector<float> (n, 0.0f)); }

        void setHold (bool h)
        {
            s.hold = h;
            apply (d, s);
        }
    };

    // 800 ms at 48 kHz freezes 38400 + 192 samples; the loop repeats every
    // 800 ms and starts exactly where the input was 800 ms before the press.
    TEST (DelayModes, HoldFreezesTheLastDelayTimeIntoAnExactLoop)
    {
        HoldRig r (48000.0);
        r.play (noise (60000, 3));
        const auto press = r.in.size();
        r.setHold (true);
        r.silence (3 * 38400);

        ASSERT_TRUE (r.d.isHolding());
        EXPECT_EQ (r.d.getLoopLength(), 38592u);

        // After the 20 ms fade-in the loop alone plays, one period = 38400.
        for (std::size_t n = 960; n < 38400 - 192; ++n)
            ASSERT_EQ (r.out[press + n], r.in[press - 38400 + n]) << n;
        for (std::size_t n = 960; n < 2 * 38400; ++n)
            ASSERT_EQ (r.out[press + n + 38400], r.out[press + n]) << n;
    }

    // A sine whose period does not divide the loop meets itself out of phase at
    // the seam; the crossfade must keep the join as smooth as the sine itself.
    TEST (DelayModes, HoldSeamIsClickFree)
    {
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (rate);
            HoldRig r (rate);
            const double hz = 441.3;
            r.play (makeSine (hz, rate, 1.0, 0.8f));
            const auto press = r.in.size();
            r.setHold (true);
            r.silence ((std::size_t) (2.0 * rate));

            const float natural = 0.8f * (float) (2.0 * pi * hz / rate);
            const auto settled = press + (std::size_t) (0.02 * rate);
            EXPECT_LE (largestJump (r.out, settled, r.out.size()), 1.25f * natural);
            EXPECT_GT (rms (r.out, settled, r.out.size()), 0.4); // still the sine, not a fade to nothing
        }
    }

    // A press right after a clear freezes what is there: the unwritten part of
    // the capture reads as silence, and the material keeps its order.
    TEST (DelayModes, HoldSoonAfterClearFreezesSilenceThenTheMaterial)
    {
        HoldRig r (48000.0);
        r.play (noise (20000, 11)); // leaves content in the arrays
        r.d.reset();
        r.in.clear();
        r.out.clear();

        const auto fresh = noise (14400, 12); // 300 ms
        r.play (fresh);
        const auto press = r.in.size();
        r.setHold (true);
        r.silence (38400);

        const std::size_t silent = 38592 - 14400 - 192; // played from loop position 192
        for (std::size_t n = 0; n < silent; ++n)
            ASSERT_EQ (r.out[press + n], 0.0f) << n;
        for (std::size_t m = 0; m < 14400 - 192; ++m)
            ASSERT_EQ (r.out[press + silent + m], fresh[m]) << m;
    }

    // Release fades the loop out over exactly 20 ms back to the echoes (silent
    // here); a second press captures the new material.
    TEST (DelayModes, ReleaseReturnsOverTwentyMsAndPressingAgainCapturesAnew)
    {
        HoldRig r (48000.0);
        r.play (noise (48000, 5));
        r.setHold (true);
        r.silence (48000); // the echoes of the old input have passed

        const auto release = r.in.size();
        r.setHold (false);
        r.silence (2000);
        EXPECT_FALSE (r.d.isHolding());

        // Halfway through the fade the loop sounds at half level.
        const float loopHere = r.out[release + 479 - 38400];
        EXPECT_NEAR (r.out[release + 479], 0.5f * loopHere, 1.0e-3f * std::abs (loopHere) + 1.0e-6f);
        EXPECT_GT (rms (r.out, release + 900, release + 959), 0.0);
        for (std::size_t n = release + 959; n < r.out.size(); ++n)
            ASSERT_EQ (r.out[n], 0.0f) << n - release;

        const auto fresh = noise (48000, 6);
        r.play (fresh);
        const auto press = r.in.size();
        r.setHold (true);
        r.silence (38400);
        for (std::size_t n = 960; n < 38400 - 192; ++n)
            ASSERT_EQ (r.out[press + n], r.in[press - 38400 + n]) << n;
    }

    // Hold only acts in Hold mode; leaving the mode releases the loop.
    TEST (DelayModes, HoldActsOnlyInHoldMode)
    {
        HoldRig r (48000.0);
        r.s.mode = 0;
        r.play (noise (48000, 8));
        r.setHold (true);
        r.silence (100);
        EXPECT_FALSE (r.d.isHolding());

        r.s.mode = 3;
        r.setHold (true);
        r.silence (100);
        EXPECT_TRUE (r.d.isHolding());

        r.s.mode = 1;
        apply (r.d, r.s);
        r.silence (100);
        EXPECT_FALSE (r.d.isHolding());
    }

    //==============================================================================
    // After a clear the line and the capture read as silence, though the arrays
    // still hold the old samples.
    TEST (DelayModes, ResetGivesSilence)
    {
        DelayModes d;
        d.prepare (48000.0);
        Settings s = mk (3, 800, 50);
        s.feedback = 0.9f;
        apply (d, s);
        std::vector<float> out;
        runDelay (d, noise (96000, 9), out);

        d.reset();
        s.hold = true;
        apply (d, s);
        out.clear();
        runSilence (d, 96000, out);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], 0.0f) << i;
    }

    // Non-finite samples count as silence: the output stays finite and later
    // echoes are intact.
    TEST (DelayModes, NonFiniteInputRecovers)
    {
        DelayModes d;
        d.prepare (48000.0);
        Settings s = mk (0, 100, 50);
        s.feedback = 0.6f;
        apply (d, s);

        auto in = noise (9600, 10);
        in[100] = nan;
        in[200] = inf;
        in[300] = -inf;
        std::vector<float> out;
        runDelay (d, in, out);
        runSilence (d, 5 * 48000, out); // the noise's repeats die away
        const auto hit = out.size();
        out.push_back (d.process (1.0f));
        runSilence (d, 9600, out);

        for (auto v : out)
            ASSERT_TRUE (std::isfinite (v));
        EXPECT_NEAR (centroid (out, hit + 4000, hit + 5600) - (double) hit, 4800.0, 3.5);
    }

    TEST (DelayModes, ProcessingAllocatesNothing)
    {
        DelayModes d;
        d.prepare (48000.0);
        const auto in = noise (48000, 13);

        TestAlloc::Scope scope;
        Settings s = mk (3, 700, 50);
        s.feedback = 0.5f;
        float acc = 0.0f;
        for (int round = 0; round < 2; ++round)
        {
            for (bool h : { false, true, false })
            {
                s.hold = h;
                apply (d, s);
                for (auto x : in)
                    acc += d.process (x);
            }
            apply (d, mk (2, 400, 20));
            for (auto x : in)
                acc += d.process (x);
            d.reset();
        }
        EXPECT_EQ (scope.count(), 0);
        EXPECT_TRUE (std::isfinite (acc));
    }
} // namespace
} // namespace TOV_UNITY_ID
