#include "audio/engine/ReverbModes.h"

#include "audio/engine/Biquad.h"

#include "EngineTestSignals.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace TOV_UNITY_ID
{

using namespace EngineTest;

namespace
{
    enum Mode
    {
        plate = 0,
        hall = 1,
        spring = 2,
        modulate = 3
    };

    const char* modeName (int m)
    {
        static const char* names[] = { "Plate", "Hall", "Spring", "Modulate" };
        return names[std::clamp (m, 0, 3)];
    }

    std::vector<float> run (ReverbModes& r, const std::vector<float>& in)
    {
        std::vector<float> out;
        out.reserve (in.size());
        for (auto x : in)
            out.push_back (r.process (x));
        return out;
    }

    std::vector<float> runSilence (ReverbModes& r, std::size_t n) { return run (r, std::vector<float> (n, 0.0f)); }

    /** A reverb prepared at rate in mode m with decay seconds, settled (the
        mode fade and the decay glide are over) and silent. */
    void setUp (ReverbModes& r, double rate, int m, float decay, float scale = 1.0f)
    {
        r.prepare (rate, scale);
        r.setDecaySeconds (decay);
        r.setMode (m);
        runSilence (r, (std::size_t) (0.05 * rate));
    }

    std::vector<float> impulseResponse (ReverbModes& r, double rate, double seconds)
    {
        std::vector<float> in ((std::size_t) (seconds * rate), 0.0f);
        in[0] = 1.0f;
        return run (r, in);
    }

    /** RT60 from the backward-integrated energy decay: a straight line fitted to
        the curve between -5 and -25 dB, extended to -60 dB. */
    double rt60 (const std::vector<float>& ir, double rate)
    {
        std::vector<double> edc (ir.size());
        double acc = 0.0;
        for (auto i = ir.size(); i-- > 0;)
        {
            acc += (double) ir[i] * (double) ir[i];
            edc[i] = acc;
        }

        double n = 0.0, st = 0.0, sd = 0.0, stt = 0.0, std_ = 0.0;
        for (std::size_t i = 0; i < edc.size(); ++i)
        {
            const double db = 10.0 * std::log10 (edc[i] / edc[0]);
            if (db > -5.0)
                continue;
            if (db < -25.0)
                break;
            const double t = (double) i / rate;
            n += 1.0;
            st += t;
            sd += db;
            stt += t * t;
            std_ += t * db;
        }
        const double slope = (n * std_ - st * sd) / (n * stt - st * st); // dB per second
        return -60.0 / slope;
    }

    double energy (const std::vector<float>& v, std::size_t from, std::size_t to)
    {
        double e = 0.0;
        for (auto i = from; i < to; ++i)
            e += (double) v[i] * (double) v[i];
        return e;
    }

    //==============================================================================
    struct DecayCase
    {
        int mode;
        float decay;
        double rate;
        double expectSeconds;
    };

    std::ostream& operator<< (std::ostream& os, const DecayCase& c)
    {
        return os << modeName (c.mode) << " decay " << c.decay << " s @ " << c.rate;
    }

    class ReverbDecay : public ::testing::TestWithParam<DecayCase> {};

    // Low and middle frequencies ring for the set time. Damping takes the
    // highs down faster, so the broadband decay comes out somewhat shorter,
    // never longer.
    TEST_P (ReverbDecay, EnergyDecayTracksTheDecaySetting)
    {
        const auto c = GetParam();
        ReverbModes r;
        setUp (r, c.rate, c.mode, c.decay);
        const auto ir = impulseResponse (r, c.rate, 1.2 * c.expectSeconds + 0.5);

        auto band = ir;
        Biquad first, second;
        first.setBandPass (c.rate, 400.0, 1.0);
        second.setBandPass (c.rate, 400.0, 1.0);
        for (auto& v : band)
            v = second.processSample (first.processSample (v));

        EXPECT_NEAR (rt60 (band, c.rate), c.expectSeconds, 0.2 * c.expectSeconds) << "around 400 Hz";

        const double broadband = rt60 (ir, c.rate);
        EXPECT_GT (broadband, 0.7 * c.expectSeconds);
        EXPECT_LT (broadband, 1.05 * c.expectSeconds);
    }

    INSTANTIATE_TEST_SUITE_P (
        ModesDecaysRates, ReverbDecay,
        ::testing::Values (
            DecayCase { plate, 0.6f, 48000, 0.6 }, DecayCase { plate, 2.4f, 48000, 2.4 },
            DecayCase { plate, 5.0f, 48000, 5.0 }, DecayCase { hall, 0.6f, 48000, 0.6 },
            DecayCase { hall, 2.4f, 48000, 2.4 }, DecayCase { hall, 5.0f, 48000, 5.0 },
            DecayCase { spring, 0.6f, 48000, 0.6 }, DecayCase { spring, 2.4f, 48000, 2.4 },
            DecayCase { spring, 5.0f, 48000, 5.0 }, DecayCase { modulate, 0.6f, 48000, 0.6 },
            DecayCase { modulate, 2.4f, 48000, 2.4 }, DecayCase { modulate, 5.0f, 48000, 5.0 },
            // The networks hold their decay to 0.3 .. 6 s.
            DecayCase { hall, 0.05f, 48000, 0.3 }, DecayCase { spring, 20.0f, 48000, 6.0 },
            DecayCase { modulate, std::numeric_limits<float>::quiet_NaN(), 48000, 2.4 },
            // Other rates, including one below the output low-pass's design frequency x 2.
            DecayCase { plate, 2.0f, 44100, 2.0 }, DecayCase { hall, 2.0f, 96000, 2.0 },
            DecayCase { plate, 2.0f, 16000, 2.0 }, DecayCase { hall, 2.0f, 16000, 2.0 },
            DecayCase { spring, 2.0f, 16000, 2.0 }, DecayCase { modulate, 2.0f, 16000, 2.0 }));

    //==============================================================================
    // The right instance is built 3.1 % larger: the same input gives a tail of
    // the same strength but a different fine structure.
    TEST (ReverbModes, LeftAndRightTailsDiffer)
    {
        for (int m = plate; m <= modulate; ++m)
        {
            SCOPED_TRACE (modeName (m));
            ReverbModes left, right;
            setUp (left, 48000.0, m, 2.4f, 1.0f);
            setUp (right, 48000.0, m, 2.4f, 1.031f);
            const auto l = impulseResponse (left, 48000.0, 1.0);
            const auto r = impulseResponse (right, 48000.0, 1.0);

            const std::size_t from = 2400, to = l.size();
            double lr = 0.0;
            for (auto i = from; i < to; ++i)
                lr += (double) l[i] * (double) r[i];
            const double el = energy (l, from, to), er = energy (r, from, to);
            EXPECT_LT (std::abs (lr) / std::sqrt (el * er), 0.3);
            EXPECT_NEAR (10.0 * std::log10 (el / er), 0.0, 3.0);
        }
    }

    //==============================================================================
    struct ToneCase
    {
        float tone;
        double hz;
        double lowDb, highDb;
    };

    std::ostream& operator<< (std::ostream& os, const ToneCase& c) { return os << "tone " << c.tone << " at " << c.hz << " Hz"; }

    class ReverbTone : public ::testing::TestWithParam<ToneCase> {};

    // Level of the wet signal with the tone set, against tone 0, for a steady
    // sine. The split is a one-pole at 2200 Hz: the part above it is scaled by
    // 10^(±6/20), so the full ±6 dB is approached toward the top of the band.
    TEST_P (ReverbTone, TiltsThePartAbove2200Hz)
    {
        const auto c = GetParam();
        const double rate = 48000.0;
        const auto in = makeSine (c.hz, rate, 1.5, 0.5f);

        ReverbModes flat, tilted;
        setUp (flat, rate, plate, 2.4f);
        setUp (tilted, rate, plate, 2.4f);
        tilted.setTone (c.tone);
        const auto y0 = run (flat, in);
        const auto yt = run (tilted, in);

        const auto from = (std::size_t) (0.5 * rate);
        const double db = toDb (rms (yt, from, yt.size()) / rms (y0, from, y0.size()));
        EXPECT_GE (db, c.lowDb);
        EXPECT_LE (db, c.highDb);
    }

    INSTANTIATE_TEST_SUITE_P (
        UpAndDown, ReverbTone,
        ::testing::Values (ToneCase { 1.0f, 100, -0.1, 0.1 }, ToneCase { -1.0f, 100, -0.1, 0.1 },
                           ToneCase { 1.0f, 2200, 2.5, 5.0 }, ToneCase { -1.0f, 2200, -3.5, -1.0 },
                           ToneCase { 1.0f, 16000, 4.8, 6.1 }, ToneCase { -1.0f, 16000, -6.1, -4.3 },
                           ToneCase { 5.0f, 16000, 4.8, 6.1 }, // held to +1
                           ToneCase { 0.0f, 16000, 0.0, 0.0 }));

    // Both directions scale one and the same part of the signal, by 10^(6/20)
    // and 10^(-6/20); back at tone 0 the engines' sum passes untouched.
    TEST (ReverbModes, ToneScalesOnePartAndReturnsToUnchanged)
    {
        const double rate = 48000.0;
        const auto in = noise (48000, 21);
        ReverbModes flat, up, down;
        for (auto* r : { &flat, &up, &down })
            setUp (*r, rate, plate, 2.4f);
        up.setTone (1.0f);
        down.setTone (-1.0f);

        const auto y0 = run (flat, in);
        const auto yu = run (up, in);
        const auto yd = run (down, in);

        const double ratio = (std::pow (10.0, 0.3) - 1.0) / (std::pow (10.0, -0.3) - 1.0);
        for (std::size_t i = 960; i < in.size(); ++i)
            ASSERT_NEAR (yu[i] - y0[i], ratio * (yd[i] - y0[i]), 1.0e-5) << i;

        up.setTone (0.0f);
        const auto back = run (up, in);
        const auto ref = run (flat, in);
        for (std::size_t i = 960; i < in.size(); ++i)
            ASSERT_EQ (back[i], ref[i]) << i;
    }

    //==============================================================================
    // After a reset nothing of the earlier tail is heard, and a new sound
    // starts no earlier than the mode's pre-delay.
    TEST (ReverbModes, ResetGivesSilence)
    {
        const double predelayMs[] = { 11.93, 19.0, 4.0, 19.0 };
        for (int m = plate; m <= modulate; ++m)
        {
            SCOPED_TRACE (modeName (m));
            ReverbModes r;
            setUp (r, 48000.0, m, 6.0f);
            run (r, noise (24000, 30));
            r.reset();

            for (auto v : runSilence (r, 48000))
                ASSERT_EQ (v, 0.0f);

            const auto ir = impulseResponse (r, 48000.0, 0.2);
            const auto first = (std::size_t) (std::find_if (ir.begin(), ir.end(), [] (float v) { return v != 0.0f; }) - ir.begin());
            EXPECT_GE ((double) first, predelayMs[m] * 48.0 - 1.0);
            EXPECT_LT (first, ir.size());
        }
    }

    // Plate -> Hall -> Plate inside 20 ms: the plate never faded out, so its tail
    // goes on exactly as if nothing had happened once the fades are over.
    TEST (ReverbModes, QuickPlateHallPlateKeepsThePlateTail)
    {
        const double rate = 48000.0;
        const auto burst = noise (14400, 40);
        ReverbModes steady, switched;
        setUp (steady, rate, plate, 2.4f);
        setUp (switched, rate, plate, 2.4f);
        run (steady, burst);
        run (switched, burst);

        auto a = runSilence (steady, 480);
        switched.setMode (hall);
        auto b = runSilence (switched, 480);
        switched.setMode (plate);

        const auto restA = runSilence (steady, 48000);
        const auto restB = runSilence (switched, 48000);
        // The plate dipped to half and comes back over 960 samples.
        EXPECT_LT (rms (b, 380, 480), rms (a, 380, 480));
        for (std::size_t i = 960; i < restA.size(); ++i)
            ASSERT_EQ (restB[i], restA[i]) << i;
        EXPECT_GT (rms (restA, 960, restA.size()), 1.0e-3);
    }

    // An engine that faded out completely starts afresh when it is chosen again:
    // the hall's old tail, still in its buffers, is never heard.
    TEST (ReverbModes, FadedOutEngineStartsFromSilence)
    {
        const double rate = 48000.0;
        ReverbModes withOldTail, clean;
        setUp (withOldTail, rate, hall, 6.0f);
        setUp (clean, rate, hall, 6.0f);
        run (withOldTail, noise (24000, 50));
        runSilence (clean, 24000);

        for (auto* r : { &withOldTail, &clean })
        {
            r->setMode (plate);
            runSilence (*r, 4800); // the hall fades out, its tail left in the buffers
        }
        const auto burst = noise (14400, 51);
        EXPECT_EQ (run (withOldTail, burst), run (clean, burst));

        for (auto* r : { &withOldTail, &clean })
            r->setMode (hall);
        EXPECT_EQ (runSilence (withOldTail, 4800), runSilence (clean, 4800));
        for (auto* r : { &withOldTail, &clean })
            r->setMode (plate);
        EXPECT_EQ (runSilence (withOldTail, 48000), runSilence (clean, 48000));
    }

    //==============================================================================
    TEST (ReverbModes, NonFiniteInputRecovers)
    {
        for (int m = plate; m <= modulate; ++m)
        {
            SCOPED_TRACE (modeName (m));
            ReverbModes r;
            setUp (r, 48000.0, m, 2.4f);
            auto in = noise (24000, 60);
            in[100] = std::numeric_limits<float>::quiet_NaN();
            in[101] = std::numeric_limits<float>::infinity();
            in[5000] = -std::numeric_limits<float>::infinity();
            const auto out = run (r, in);
            for (auto v : out)
                ASSERT_TRUE (std::isfinite (v));
            EXPECT_GT (rms (out, 12000, out.size()), 1.0e-3);
        }
    }

    // Every mode, mode changes mid-tail, the tone and decay at their extremes:
    // the output stays finite and of sensible size at every rate.
    TEST (ReverbModes, StaysFiniteAtEveryRate)
    {
        for (const double rate : { 16000.0, 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (rate);
            ReverbModes r;
            setUp (r, rate, plate, 6.0f);
            const auto quarter = (std::size_t) (0.25 * rate);
            const auto in = noise (quarter, 70, 1.0f);
            float peak = 0.0f;
            for (int step = 0; step < 16; ++step)
            {
                r.setMode (step % 5);
                r.setTone (step % 2 == 0 ? 1.0f : -1.0f);
                r.setDecaySeconds (step % 3 == 0 ? 6.0f : 0.05f);
                for (auto v : run (r, step % 4 == 3 ? std::vector<float> (quarter, 0.0f) : in))
                {
                    ASSERT_TRUE (std::isfinite (v)) << step;
                    peak = std::max (peak, std::abs (v));
                }
            }
            EXPECT_LT (peak, 4.0f);
            EXPECT_GT (peak, 0.01f);
        }
    }

    // The block form runs the plate alone in chunks and everything else a sample at a time;
    // either way it gives the per-sample form's bits, through mode cross-fades, tone glides,
    // decay changes, non-finite input and resets.
    TEST (ReverbModes, BlocksGiveThePerSampleBits)
    {
        const double rate = 48000.0;
        ReverbModes blocks, samples;
        setUp (blocks, rate, plate, 2.4f, 1.031f);
        setUp (samples, rate, plate, 2.4f, 1.031f);
        auto in = noise (96000, 81);
        in[700] = std::numeric_limits<float>::quiet_NaN();
        in[20000] = -std::numeric_limits<float>::infinity();
        std::vector<float> got (in.size()), want (in.size());
        const int sizes[] = { 512, 64, 1, 300, 1024, 33 };
        std::size_t start = 0;
        for (int step = 0; start < in.size(); ++step)
        {
            for (auto* r : { &blocks, &samples })
            {
                if (step == 10 || step == 14 || step == 40)
                    r->setMode (step == 10 ? hall : plate);
                if (step == 20)
                    r->setTone (0.7f);
                if (step == 25)
                    r->setDecaySeconds (0.5f);
                if (step == 50)
                    r->reset();
            }
            const auto n = std::min ((std::size_t) sizes[step % (int) std::size (sizes)], in.size() - start);
            blocks.process (in.data() + start, got.data() + start, (int) n);
            for (std::size_t k = start; k < start + n; ++k)
                want[k] = samples.process (in[k]);
            start += n;
        }
        for (std::size_t k = 0; k < in.size(); ++k)
            ASSERT_EQ (std::memcmp (&got[k], &want[k], sizeof (float)), 0) << "sample " << k << ": " << got[k] << " against " << want[k];
        EXPECT_GT (rms (want, 0, want.size()), 1.0e-3);
    }

    TEST (ReverbModes, ProcessingAllocatesNothing)
    {
        ReverbModes r;
        r.prepare (48000.0, 1.031f);
        const auto in = noise (12000, 80);

        TestAlloc::Scope scope;
        float acc = 0.0f;
        for (int m = 0; m < 8; ++m)
        {
            r.setMode (m % 4);
            r.setTone ((float) (m % 3) - 1.0f);
            r.setDecaySeconds (0.5f + (float) m);
            for (auto x : in)
                acc += r.process (x);
            float block[512];
            r.process (in.data(), block, 512);
            acc += block[511];
        }
        r.reset();
        acc += r.process (1.0f);
        EXPECT_EQ (scope.count(), 0);
        EXPECT_TRUE (std::isfinite (acc));
    }
} // namespace
} // namespace TOV_UNITY_ID
