#include "audio/engine/ReverbModes.h"
#include "audio/engine/Biquad.h"

#include "EngineTestSignals.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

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

    std::vector<float> noise (std::size_t n, unsigned seed, float amplitude = 0.5f)
    {
        std::mt19937 gen (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        std::vector<float> v (n);
        for (auto& s : v)
            s = dist (gen);
        return v;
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

    // Damping takes the highs down faster than the set time, so the broadband
    // decay may come out somewhat shorter, never much longer.
    TEST_P (ReverbDecay, EnergyDecayTracksTheDecaySetting)
    {
        const auto c = GetParam();
        ReverbModes r;
        setUp (r, c.rate, c.mode, c.decay);
        const auto ir = impulseResponse (r, c.rate, 1.2 * c.expectSeconds + 0.5);

        const double measured = rt60 (ir, c.rate);
        auto low = ir;
        Biquad bp1, bp2;
        bp1.setBandPass (c.rate, 400.0, 1.0);
        bp2.setBandPass (c.rate, 400.0, 1.0);
        for (auto& v : low) v = bp2.processSample (bp1.processSample (v));
        std::printf ("  band 400: %.3f\n", rt60 (low, c.rate));
        std::printf ("%s %.2f @%.0f -> %.3f (expect %.2f)\n", modeName (c.mode), c.decay, c.rate, measured, c.expectSeconds);
        EXPECT_GT (measured, 0.7 * c.expectSeconds);
        EXPECT_LT (measured, 1.15 * c.expectSeconds);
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
} // namespace
