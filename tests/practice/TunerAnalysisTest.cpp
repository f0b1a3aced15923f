#include "practice/TunerAnalysis.h"
#include "practice/Tuner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
constexpr double tunerTwoPi = 2.0 * juce::MathConstants<double>::pi;

double tunerCentsBetween (double f, double truth)
{
    return 1200.0 * std::log2 (f / truth);
}

double tunerMidiHz (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

/** A sample source: one call per sample, at the given rate. */
using TunerSource = std::function<float()>;

TunerSource tunerSine (double hz, double rate, double amplitude)
{
    return [phase = 0.0, step = tunerTwoPi * hz / rate, amplitude]() mutable
    {
        const auto s = amplitude * std::sin (phase);
        phase = std::fmod (phase + step, tunerTwoPi);
        return static_cast<float> (s);
    };
}

struct TunerToneShape
{
    double inharmonicity = 0.0;
    bool withoutFundamental = false;
    double vibratoCents = 0.0;
};

/** A plucked-string-like tone: 20 partials stretched by inharmonicity, amplitudes of a pluck at
    a fifth of the string (partials 5, 10, ... absent), higher partials dying faster, a short
    noise burst at the attack and an optional 5 Hz vibrato. Partial 1 sits at
    f0 sqrt(1 + B), the pitch a tuner should read. */
TunerSource tunerPluck (double f0, double rate, double amplitude, TunerToneShape shape, unsigned seed = 1)
{
    struct State
    {
        std::vector<double> freq, amp, decay, phase;
        double t = 0.0, vibPhase = 0.0;
        std::mt19937 noise;
    };
    auto st = std::make_shared<State>();
    st->noise.seed (seed);
    for (int n = 1; n <= 20; ++n)
    {
        const auto f = n * f0 * std::sqrt (1.0 + shape.inharmonicity * n * n);
        if (f >= rate * 0.45 || (n == 1 && shape.withoutFundamental))
            continue;
        st->freq.push_back (f);
        st->amp.push_back (amplitude / n * std::abs (std::sin (juce::MathConstants<double>::pi * n * 0.2)) / 1.3);
        st->decay.push_back (0.6 + 0.35 * n);
        st->phase.push_back (0.37 * n);
    }
    return [st, rate, shape]() mutable
    {
        double s = 0.0;
        const auto bend = std::pow (2.0, shape.vibratoCents * std::sin (st->vibPhase) / 1200.0);
        for (size_t i = 0; i < st->freq.size(); ++i)
        {
            s += st->amp[i] * std::exp (-st->decay[i] * st->t) * std::sin (st->phase[i]);
            st->phase[i] = std::fmod (st->phase[i] + tunerTwoPi * st->freq[i] * bend / rate, tunerTwoPi);
        }
        if (st->t < 0.005)
            s += 0.3 * (std::uniform_real_distribution<double> (-1.0, 1.0) (st->noise));
        st->t += 1.0 / rate;
        st->vibPhase += tunerTwoPi * 5.0 / rate;
        return static_cast<float> (s);
    };
}

/** A tuner, its analysis and a source, stepped in simulated 16 ms ticks. */
struct TunerRig
{
    explicit TunerRig (double rate)
    {
        tuner.inputRate.store (rate);
        tuner.active.store (true);
    }

    void feed (TunerSource& source, int count)
    {
        block.resize ((size_t) count);
        for (auto& x : block)
            x = source();
        tuner.push (block.data(), count);
    }

    int tickSamples() const { return (int) std::lround (tuner.inputRate.load() * 0.016); }

    TunerAnalysis::Outcome tick (TunerSource& source)
    {
        feed (source, tickSamples());
        return analysis.step (tuner);
    }

    /** Fills one frame, then runs ticks; returns the published reading of the last one. */
    Tuner::Reading listen (TunerSource source, int ticks)
    {
        feed (source, TunerAnalysis::frameSize * TunerAnalysis::decimationFor (tuner.inputRate.load()).h);
        for (int i = 0; i < ticks; ++i)
            tick (source);
        return analysis.published;
    }

    Tuner tuner;
    TunerAnalysis analysis;
    std::vector<float> block;
};

const double tunerRates[] = { 44100, 48000, 64000, 88200, 96000, 176400, 192000 };

//==============================================================================
TEST (TunerAnalysis, DecimatesEachHostRateToItsAnalysisRate)
{
    struct TunerRateCase
    {
        double rate;
        int h;
        double fs;
        int minLag, maxLag;
    };
    const TunerRateCase cases[] = {
        { 44100, 1, 44100, 16, 275 },
        { 48000, 1, 48000, 18, 300 },
        { 60000, 1, 60000, 22, 375 },
        { 64000, 2, 32000, 12, 200 },
        { 88200, 2, 44100, 16, 275 },
        { 96000, 2, 48000, 18, 300 },
        { 176400, 4, 44100, 16, 275 },
        { 192000, 4, 48000, 18, 300 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto d = TunerAnalysis::decimationFor (c.rate);
        EXPECT_EQ (d.h, c.h);
        EXPECT_DOUBLE_EQ (d.fs, c.fs);
        EXPECT_EQ ((int) std::ceil (d.fs / 4 / TunerAnalysis::maxPitch), c.minLag);
        EXPECT_EQ (std::min ((int) (d.fs / 4 / 40), 2046), c.maxLag);

        // The first reading needs a whole frame at the host rate, not a sample sooner.
        TunerRig rig (c.rate);
        auto tone = tunerSine (110.0, c.rate, 0.5);
        rig.feed (tone, TunerAnalysis::frameSize * c.h - 1);
        rig.analysis.step (rig.tuner);
        EXPECT_FALSE (rig.analysis.published.valid);
        rig.feed (tone, 1);
        rig.analysis.step (rig.tuner);
        EXPECT_TRUE (rig.analysis.published.valid);
        EXPECT_NEAR (rig.analysis.published.frequency, 110.0, 0.1);
    }
}

// Pure sines at every host rate, across the guitar's range, tuned off by various amounts and at
// levels from just above the gate to near full scale.
class TunerSineAccuracy : public ::testing::TestWithParam<double>
{
};

TEST_P (TunerSineAccuracy, ReadsWithinATenthOfACentAfterTheMedian)
{
    const auto rate = GetParam();
    const double notes[] = { 41.2, 55, 73.42, 82.41, 110, 146.83, 196, 246.94, 329.63, 440, 493.88 };
    const double detunes[] = { -37, -10, -1.3, 0, 0.7, 12, 49 };
    const double levels[] = { 1e-3, 0.1, 0.9 };

    double worst = 0.0;
    for (const auto note : notes)
        for (size_t i = 0; i < std::size (detunes); ++i)
        {
            // Every detune is tried at one level, every level at some detune of every note.
            const auto level = levels[(i + (size_t) (note * 10)) % std::size (levels)];
            const auto hz = note * std::pow (2.0, detunes[i] / 1200.0);
            SCOPED_TRACE (testing::Message() << hz << " Hz at level " << level);

            TunerRig rig (rate);
            const auto r = rig.listen (tunerSine (hz, rate, level), 6);
            ASSERT_TRUE (r.valid && r.fresh);
            EXPECT_EQ (r.midiNote, (int) std::lround (69 + 12 * std::log2 (hz / 440.0)));
            const auto error = tunerCentsBetween (r.frequency, hz);
            EXPECT_LT (std::abs (error), 0.1); // measured: under 0.015 cent
            worst = std::max (worst, std::abs (error));
        }
    RecordProperty ("worstCents", std::to_string (worst));
}

INSTANTIATE_TEST_SUITE_P (HostRates, TunerSineAccuracy, ::testing::ValuesIn (tunerRates));

// Plucked tones: inharmonic partials, missing partials, decay, an attack burst and vibrato.
class TunerPluckAccuracy : public ::testing::TestWithParam<double>
{
};

TEST_P (TunerPluckAccuracy, ReadsTheFirstPartialWithoutOctaveOrFifthErrors)
{
    const auto rate = GetParam();
    // Open strings of standard tuning, drop D and C#, and two fretted notes up to 500 Hz.
    const double notes[] = { 38, 37, 40, 45, 50, 55, 59, 64, 69, 71 };
    const double stretch[] = { 0.0, 5e-5, 2e-4 };

    double worst = 0.0;
    for (size_t i = 0; i < std::size (notes); ++i)
        for (const auto B : stretch)
        {
            const auto f0 = tunerMidiHz (notes[i]) * std::pow (2.0, (double) ((int) i % 5 - 2) * 7.0 / 1200.0);
            const auto truth = f0 * std::sqrt (1.0 + B);
            SCOPED_TRACE (testing::Message() << "note " << notes[i] << ", f0 " << f0 << ", B " << B);

            TunerRig rig (rate);
            auto source = tunerPluck (f0, rate, 0.5, { B, false, 0.0 }, (unsigned) i + 1);
            rig.feed (source, TunerAnalysis::frameSize * TunerAnalysis::decimationFor (rate).h);
            for (int tick = 0; tick < 24; ++tick)
            {
                rig.tick (source);
                const auto& r = rig.analysis.published;
                ASSERT_TRUE (r.valid) << "tick " << tick;
                // No reading ever lands on another note, an octave or a fifth away included.
                ASSERT_LT (std::abs (tunerCentsBetween (r.frequency, truth)), 50.0) << "tick " << tick;
            }
            const auto& r = rig.analysis.published;
            EXPECT_EQ (r.midiNote, (int) notes[i]);
            EXPECT_LT (std::abs (tunerCentsBetween (r.frequency, truth)), 0.2); // measured: under 0.07 cent
            worst = std::max (worst, std::abs (tunerCentsBetween (r.frequency, truth)));
        }
    RecordProperty ("worstCents", std::to_string (worst));
}

INSTANTIATE_TEST_SUITE_P (HostRates, TunerPluckAccuracy, ::testing::ValuesIn (tunerRates));

TEST (TunerAnalysis, HardCasesStayOnTheRightNote)
{
    // A missing fundamental leaves the phase step nothing to refine, so the period alone
    // answers, and with stretched partials the period is not the first partial's (measured:
    // 4 cents at B = 5e-5, 11 cents at B = 2e-4); vibrato moves the reading with the pitch. Neither may jump to another note.
    struct TunerHardCase
    {
        double note, B, vibrato;
        bool noFundamental;
        double tolerance;
    };
    const TunerHardCase cases[] = {
        { 40, 0.0, 0.0, true, 2.0 },
        { 45, 5e-5, 0.0, true, 5.0 },
        { 50, 2e-4, 0.0, true, 15.0 },
        { 40, 5e-5, 5.0, false, 6.0 },
        { 55, 0.0, 5.0, false, 6.0 },
        // Vibrato scatters the phase of the bins beside the peak, so on its moving ticks the
        // stretched period answers alone (measured: up to 10.4 cents at this extreme stretch).
        { 64, 2e-4, 5.0, false, 11.0 },
    };
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz rate, note " << c.note << ", B " << c.B << ", vibrato " << c.vibrato);
            const auto f0 = tunerMidiHz (c.note);
            const auto truth = f0 * std::sqrt (1.0 + c.B);
            TunerRig rig (rate);
            auto source = tunerPluck (f0, rate, 0.5, { c.B, c.noFundamental, c.vibrato });
            rig.feed (source, TunerAnalysis::frameSize * TunerAnalysis::decimationFor (rate).h);
            double worst = 0.0;
            for (int tick = 0; tick < 40; ++tick)
            {
                rig.tick (source);
                const auto& r = rig.analysis.published;
                ASSERT_TRUE (r.valid && r.fresh) << "tick " << tick;
                EXPECT_EQ (r.midiNote, (int) c.note) << "tick " << tick;
                worst = std::max (worst, std::abs (tunerCentsBetween (r.frequency, truth)));
            }
            EXPECT_LT (worst, c.tolerance);
        }
}

TEST (TunerAnalysis, NoiseAndHumUnderAStringKeepTheNote)
{
    // A ringing string with white noise 20 dB below it, or with mains hum and its harmonics.
    struct TunerInterferenceCase
    {
        const char* what;
        double note, noiseRms, humHz, humLevel;
        double tolerance;
    };
    const TunerInterferenceCase cases[] = {
        { "E2, noise at 20 dB", 40, 0.02, 0, 0, 1.0 },
        { "A2, noise at 20 dB", 45, 0.02, 0, 0, 1.0 },
        { "E2, 50 Hz hum", 40, 0.0, 50, 0.03, 1.0 },
        { "D3, 60 Hz hum", 50, 0.0, 60, 0.03, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto f0 = tunerMidiHz (c.note);
        TunerRig rig (48000);
        auto string = tunerPluck (f0, 48000, 0.5, {});
        std::mt19937 gen (11);
        std::normal_distribution<double> white (0.0, c.noiseRms > 0 ? c.noiseRms : 1e-12);
        double t = 0.0;
        TunerSource mix = [&]
        {
            double s = string() + white (gen);
            for (int k = 1; k <= 3; ++k)
                s += c.humLevel / k * std::sin (tunerTwoPi * k * c.humHz * t);
            t += 1.0 / 48000.0;
            return (float) s;
        };
        rig.feed (mix, TunerAnalysis::frameSize);
        double worst = 0.0;
        for (int tick = 0; tick < 30; ++tick)
        {
            rig.tick (mix);
            const auto& r = rig.analysis.published;
            ASSERT_TRUE (r.valid) << tick;
            EXPECT_EQ (r.midiNote, (int) c.note) << tick;
            if (tick >= 5)
                worst = std::max (worst, std::abs (tunerCentsBetween (r.frequency, f0)));
        }
        EXPECT_LT (worst, c.tolerance);
    }
}

TEST (TunerAnalysis, NoiseAloneGivesNoReading)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        TunerRig rig (rate);
        std::mt19937 gen (7);
        std::normal_distribution<float> white (0.0f, 0.1f); // about -20 dBFS
        TunerSource noise = [&]
        { return white (gen); };
        rig.feed (noise, TunerAnalysis::frameSize * TunerAnalysis::decimationFor (rate).h);
        int valid = 0;
        for (int tick = 0; tick < 120; ++tick)
        {
            rig.tick (noise);
            valid += rig.analysis.published.valid ? 1 : 0;
            EXPECT_GT (rig.analysis.published.level, 0.02f); // averaging at high rates lowers white noise
        }
        EXPECT_EQ (valid, 0);
    }
}

TEST (TunerAnalysis, DcOffsetAndClippingKeepThePitch)
{
    struct TunerDistortCase
    {
        double offset;
        float clip;
    };
    for (const auto& c : { TunerDistortCase{ 0.3, 10.0f }, TunerDistortCase{ 0.0, 0.2f } })
    {
        SCOPED_TRACE (testing::Message() << "offset " << c.offset << ", clip " << c.clip);
        TunerRig rig (48000);
        auto sine = tunerSine (98.0, 48000, 0.6);
        const auto r = rig.listen ([&]
                                   { return juce::jlimit (-c.clip, c.clip, sine()) + (float) c.offset; },
                                   6);
        ASSERT_TRUE (r.valid);
        EXPECT_EQ (r.midiNote, 43);
        EXPECT_LT (std::abs (tunerCentsBetween (r.frequency, 98.0)), 0.5);
    }
}

//==============================================================================
// A slow double-precision version of the frame, NSDF, cross-correlation and phase steps with a
// direct autocorrelation and a direct DFT of the one bin; the fast stages must agree with it.
struct TunerReference
{
    int lag = 0;
    double coarse = 0, refined = 0, f0 = 0, f1 = 0;
};

TunerReference tunerReferenceOf (const std::vector<double>& input, double rate, const Tuner& tuner, const TunerAnalysis& fast)
{
    const auto dec = TunerAnalysis::decimationFor (rate);
    const auto fs = dec.fs;
    const int N = TunerAnalysis::frameSize;
    std::vector<double> frame ((size_t) N);
    const auto first = input.size() - (size_t) (N * dec.h);
    for (int i = 0; i < N; ++i)
    {
        double s = 0;
        for (int j = 0; j < dec.h; ++j)
            s += input[first + (size_t) (i * dec.h + j)];
        frame[(size_t) i] = s / dec.h;
    }
    double mean = 0;
    for (auto x : frame)
        mean += x;
    mean /= N;
    for (auto& x : frame)
        x -= mean;
    for (int i = 0; i < N; ++i)
        EXPECT_NEAR (fast.frame[(size_t) i], frame[(size_t) i], 2e-6) << "frame " << i;

    std::vector<double> x (2048);
    for (int m = 0; m < 2048; ++m)
        x[(size_t) m] = 0.25 * (frame[(size_t) (512 + 4 * m)] + frame[(size_t) (513 + 4 * m)] + frame[(size_t) (514 + 4 * m)] + frame[(size_t) (515 + 4 * m)]) * (0.5 - 0.5 * std::cos (tunerTwoPi * m / 2047));
    std::vector<double> r (2048), nsdf (2048);
    for (int t = 0; t < 2048; ++t)
    {
        double s = 0, m = 0;
        for (int j = 0; j + t < 2048; ++j)
        {
            s += x[(size_t) j] * x[(size_t) (j + t)];
            m += x[(size_t) j] * x[(size_t) j] + x[(size_t) (j + t)] * x[(size_t) (j + t)];
        }
        r[(size_t) t] = s;
        nsdf[(size_t) t] = m > 1e-12 ? 2 * s / m : 0;
    }
    for (int t = 0; t < 2048; ++t)
        EXPECT_NEAR (fast.autocorr[(size_t) t], r[(size_t) t], 1e-4 * r[0]) << "lag " << t;

    const int maxLag = std::min ((int) (fs / 160), 2046), minLag = (int) std::ceil (fs / 2800);
    int start = 2047;
    for (int t = 1; t <= 2046 && start == 2047; ++t)
        if (nsdf[(size_t) t] <= 0)
            start = t;
    std::vector<std::pair<int, double>> keys;
    for (int t = start; t < maxLag; ++t)
    {
        if (nsdf[(size_t) t] <= 0)
            continue;
        int best = t;
        for (; t < maxLag && nsdf[(size_t) t] > 0; ++t)
            if (nsdf[(size_t) t] > nsdf[(size_t) best])
                best = t;
        // Peaks compete at the height of the parabola through them and their neighbours.
        const auto a = nsdf[(size_t) best - 1], b = nsdf[(size_t) best], c = nsdf[(size_t) best + 1];
        const auto height = b >= a && b >= c ? b + (a - c) * (a - c) / (8 * (2 * b - a - c)) : b;
        if (best >= minLag)
            keys.push_back ({ best, height });
    }
    TunerReference ref;
    if (keys.empty())
        return ref;
    double top = 0;
    for (auto& k : keys)
        top = std::max (top, k.second);
    for (auto& k : keys)
        if (k.second >= 0.9 * top)
        {
            ref.lag = k.first;
            break;
        }
    const auto a = nsdf[(size_t) ref.lag - 1], b = nsdf[(size_t) ref.lag], c = nsdf[(size_t) ref.lag + 1];
    ref.coarse = 4 * (ref.lag + 0.5 * (a - c) / (a - 2 * b + c));

    const int L = (int) std::lround (ref.coarse), lo = std::max (L, 5) - 3, n = 8189 - L;
    std::vector<double> ncc;
    for (int u = lo; u <= L + 3; ++u)
    {
        double cr = 0, e0 = 0, e1 = 0;
        for (int k = 0; k < n; ++k)
        {
            const auto y0 = frame[(size_t) (512 + k)], y1 = frame[(size_t) (512 + k + u)];
            cr += y0 * y1;
            e0 += y0 * y0;
            e1 += y1 * y1;
        }
        ncc.push_back (cr / std::sqrt (e0 * e1));
    }
    const auto best = (int) (std::max_element (ncc.begin(), ncc.end()) - ncc.begin());
    double offset = 0;
    if (best > 0 && best < (int) ncc.size() - 1)
        offset = 0.5 * (ncc[(size_t) best - 1] - ncc[(size_t) best + 1]) / (ncc[(size_t) best - 1] - 2 * ncc[(size_t) best] + ncc[(size_t) best + 1]);
    ref.refined = lo + best + offset;
    ref.f0 = fs / ref.refined;

    // Direct DFT of the bin the fast version chose, for both frames.
    const auto p = fast.trace.bin;
    std::complex<double> A, Bs;
    for (int i = 0; i < 8192; ++i)
    {
        const auto w = (0.5 - 0.5 * std::cos (tunerTwoPi * i / 8191)) * std::polar (1.0, -tunerTwoPi * p * i / 8192);
        A += frame[(size_t) i] * w;
        Bs += frame[(size_t) (512 + i)] * w;
    }
    auto dev = std::arg (Bs) - std::arg (A) - tunerTwoPi * 512 * p / 8192;
    dev = std::remainder (dev, tunerTwoPi);
    ref.f1 = fs * (p + dev * 8192 / (tunerTwoPi * 512)) / 8192;
    (void) tuner;
    return ref;
}

TEST (TunerAnalysis, StagesMatchASlowDoublePrecisionReference)
{
    std::mt19937 gen (2024);
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    for (int trial = 0; trial < 20; ++trial)
    {
        const auto rate = tunerRates[(size_t) trial % std::size (tunerRates)];
        const auto f0 = 45.0 + 440.0 * uni (gen);
        SCOPED_TRACE (testing::Message() << "trial " << trial << ": " << f0 << " Hz at " << rate);

        std::vector<double> amps;
        for (int n = 0; n < 6; ++n)
            amps.push_back (uni (gen) / (n + 1));
        amps[0] = 0.3 + 0.5 * uni (gen);
        std::vector<double> input ((size_t) (TunerAnalysis::frameSize * TunerAnalysis::decimationFor (rate).h + 700));
        for (size_t i = 0; i < input.size(); ++i)
        {
            double s = 0.05;
            for (size_t n = 0; n < amps.size(); ++n)
                s += amps[n] * std::sin (tunerTwoPi * (double) (n + 1) * f0 * (double) i / rate + (double) n);
            input[i] = (double) (float) (0.4 * s);
        }

        TunerRig rig (rate);
        std::vector<float> asFloat (input.begin(), input.end());
        rig.tuner.push (asFloat.data(), (int) asFloat.size());
        rig.analysis.step (rig.tuner);
        ASSERT_TRUE (rig.analysis.published.valid);

        const auto ref = tunerReferenceOf (input, rate, rig.tuner, rig.analysis);
        const auto& fast = rig.analysis.trace;
        EXPECT_EQ (fast.lag, ref.lag);
        EXPECT_NEAR (fast.coarse, ref.coarse, 1e-3 * ref.coarse);
        EXPECT_NEAR (fast.refined, ref.refined, 1e-6 * ref.refined);
        EXPECT_LT (std::abs (tunerCentsBetween (fast.f0, ref.f0)), 0.01);
        EXPECT_LT (std::abs (tunerCentsBetween (fast.f1, ref.f1)), 0.01);
    }
}

//==============================================================================
/** Feeds a whole frame of a new sine per tick, so each tick's pitch is exactly that sine's. */
struct TunerFrameFeeder
{
    Tuner::Reading feed (double hz, double level = 0.5)
    {
        auto s = tunerSine (hz, 48000, level);
        rig.feed (s, TunerAnalysis::frameSize);
        rig.analysis.step (rig.tuner);
        return rig.analysis.published;
    }
    TunerRig rig{ 48000 };
};

TEST (TunerAnalysis, MedianOfTheNewestFiveReadings)
{
    // Cents off A3 fed in order; the median picks from the newest up to five.
    const double fed[] = { 10, -20, 30, 0, -40, 25, 26 };
    const double expect[] = { 10, 10, 10, 10, 0, 0, 25 };
    TunerFrameFeeder f;
    for (size_t i = 0; i < std::size (fed); ++i)
    {
        SCOPED_TRACE (i);
        const auto r = f.feed (220.0 * std::pow (2.0, fed[i] / 1200.0));
        EXPECT_NEAR (tunerCentsBetween (r.frequency, 220.0), expect[i], 0.05);
    }
}

TEST (TunerAnalysis, SteadyNeedsEightCloseReadingsNearTheTarget)
{
    TunerFrameFeeder f;
    const double offsets[] = { 0.2, -0.5, 0.9, 0.1, -0.3, 0.4, 0.0, -0.9 };
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (f.feed (110.0 * std::pow (2.0, offsets[i] / 1200.0)).steady, i == 7) << i;

    // One reading 3.5 cents away breaks it until it has left the eight.
    EXPECT_FALSE (f.feed (110.0 * std::pow (2.0, 3.5 / 1200.0)).steady);
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE (f.feed (110.0).steady) << i;
    EXPECT_TRUE (f.feed (110.0).steady);

    // Eight close readings 2 cents off the note are settled but not in tune.
    TunerFrameFeeder off;
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE (off.feed (110.0 * std::pow (2.0, 2.0 / 1200.0)).steady);
}

TEST (TunerAnalysis, SilenceKeepsTheReadingElevenTicksThenClears)
{
    TunerFrameFeeder f;
    for (int i = 0; i < 3; ++i)
        f.feed (146.83);
    for (int tick = 1; tick <= 12; ++tick)
    {
        SCOPED_TRACE (tick);
        const auto r = f.feed (100.0, 0.0);
        EXPECT_FALSE (r.fresh);
        EXPECT_FALSE (r.steady);
        EXPECT_EQ (r.valid, tick <= 11);
        EXPECT_EQ (r.midiNote, tick <= 11 ? 50 : 0);
        EXPECT_EQ (f.rig.analysis.historyCount, tick <= 11 ? 3 : 0);
    }
}

TEST (TunerAnalysis, TicksWithoutNewSamplesLeaveTheReadingUntilTheInputStops)
{
    TunerFrameFeeder f;
    f.feed (146.83);
    const auto before = f.rig.analysis.published;
    for (int tick = 1; tick < TunerAnalysis::stallTicks; ++tick)
    {
        EXPECT_EQ (f.rig.analysis.step (f.rig.tuner), TunerAnalysis::Outcome::unchanged) << tick;
        EXPECT_TRUE (f.rig.analysis.published.fresh);
        EXPECT_EQ (f.rig.analysis.published.level, before.level);
    }
    // Then the host counts as stopped: misses without level, kept for eleven, then cleared.
    for (int tick = 0; tick < 12; ++tick)
    {
        SCOPED_TRACE (tick);
        EXPECT_EQ (f.rig.analysis.step (f.rig.tuner), TunerAnalysis::Outcome::published);
        EXPECT_EQ (f.rig.analysis.published.level, 0.0f);
        EXPECT_FALSE (f.rig.analysis.published.fresh);
        EXPECT_EQ (f.rig.analysis.published.valid, tick < 11);
    }
}

TEST (TunerAnalysis, EveryHostBlockSizeGivesAFreshReadingOnEveryTickWithSamples)
{
    // Hosts deliver in blocks; ticks between blocks see nothing new, and the reading stays.
    for (const auto blockSize : { 64, 256, 512, 1024, 2048, 4096 })
    {
        SCOPED_TRACE (blockSize);
        TunerRig rig (48000);
        auto source = tunerSine (110.0, 48000, 0.3);
        double samplesDue = 0.0;
        int published = 0, unchanged = 0;
        for (int tick = 0; tick < 80; ++tick)
        {
            samplesDue += 768.0;
            while (samplesDue >= blockSize)
            {
                rig.feed (source, blockSize);
                samplesDue -= blockSize;
            }
            const auto outcome = rig.analysis.step (rig.tuner);
            if (tick < 20)
                continue;
            (outcome == TunerAnalysis::Outcome::published ? published : unchanged)++;
            const auto& r = rig.analysis.published;
            ASSERT_TRUE (r.valid && r.fresh) << "tick " << tick;
            EXPECT_GT (r.level, 0.1f);
        }
        EXPECT_GT (published, 0);
        if (blockSize > 768)
        {
            EXPECT_GT (unchanged, 0);
        }
    }
}

TEST (TunerAnalysis, ASettingsChangeRestartsTheHistory)
{
    TunerFrameFeeder f;
    for (int i = 0; i < 4; ++i)
        f.feed (110.0);
    ASSERT_EQ (f.rig.analysis.historyCount, 4);

    const std::function<void (Tuner&)> changes[] = {
        [] (Tuner& t)
        { t.chromatic = false; },
        [] (Tuner& t)
        { t.tuning = 4; },
        [] (Tuner& t)
        { t.targetString = 2; },
        [] (Tuner& t)
        { t.referenceHz = 441.0f; },
    };
    for (size_t i = 0; i < std::size (changes); ++i)
    {
        SCOPED_TRACE (i);
        changes[i](f.rig.tuner);
        f.feed (110.0);
        EXPECT_EQ (f.rig.analysis.historyCount, 1);
        f.feed (110.0);
        EXPECT_EQ (f.rig.analysis.historyCount, 2);
    }
    // The reference moves the cents: A = 441 reads A2 at 110 Hz about 3.9 cents flat.
    EXPECT_NEAR (f.feed (110.0).frequency, 110.0, 0.01);
}

TEST (TunerAnalysis, TargetsTheNoteOrTheString)
{
    struct TunerTargetCase
    {
        double note;
        bool chromatic;
        int tuning, targetString;
        int stringIndex, targetNote;
        double targetCents;
    };
    const TunerTargetCase cases[] = {
        { 47.4, false, 0, -1, 1, 45, 240 },  // between A (2.4 away) and D (2.6 away)
        { 38.0, false, 4, -1, 0, 38, 0 },    // drop D's low string
        { 38.0, false, 0, -1, 0, 40, -200 }, // the same note against standard E
        { 52.0, false, 0, 5, 5, 64, -1200 }, // a chosen string does not follow the note
        { 47.4, true, 0, -1, -1, 47, 40 },
        { 44.0, false, 1, -1, 1, 44, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << " tuning " << c.tuning << " string " << c.targetString);
        TunerFrameFeeder f;
        f.rig.tuner.chromatic = c.chromatic;
        f.rig.tuner.tuning = c.tuning;
        f.rig.tuner.targetString = c.targetString;
        const auto r = f.feed (tunerMidiHz (c.note));
        EXPECT_EQ (r.stringIndex, c.stringIndex);
        EXPECT_EQ (r.targetNote, c.targetNote);
        EXPECT_NEAR (r.targetCents, c.targetCents, 0.05);
    }

    // An exact tie between two strings goes to the lower one.
    EXPECT_EQ (TunerAnalysis::nearestString (42.5, 0), 0);
    EXPECT_EQ (TunerAnalysis::nearestString (42.5001, 0), 1);
    EXPECT_EQ (TunerAnalysis::nearestString (57.0, 0), 3);
    EXPECT_EQ (TunerAnalysis::nearestString (30.0, 3), 0);
    EXPECT_EQ (TunerAnalysis::nearestString (90.0, 7), 5);
    EXPECT_EQ (TunerAnalysis::stringsOf (7), TunerAnalysis::stringsOf (0));
}

TEST (TunerAnalysis, AReopenedTunerWaitsForAFrameOfNewSamples)
{
    // The ring still holds the last note when the tuner is opened again; it must not be read.
    TunerFrameFeeder f;
    for (int i = 0; i < 8; ++i)
        f.feed (110.0);
    ASSERT_TRUE (f.rig.analysis.published.steady);

    f.rig.analysis.restartAt (f.rig.tuner.written.load());
    auto next = tunerSine (196.0, 48000, 0.5);
    for (int tick = 0; tick < 11; ++tick)
    {
        f.rig.tick (next);
        EXPECT_FALSE (f.rig.analysis.published.valid) << tick;
    }
    f.rig.tick (next);
    EXPECT_TRUE (f.rig.analysis.published.valid);
    EXPECT_EQ (f.rig.analysis.published.midiNote, 55);
    EXPECT_EQ (f.rig.analysis.historyCount, 1);
}

TEST (TunerAnalysis, ARateChangeDropsSamplesTakenAtTheOldRate)
{
    TunerRig rig (44100);
    auto before = tunerSine (110.0, 44100, 0.5);
    rig.listen (before, 3);
    ASSERT_TRUE (rig.analysis.published.valid);

    // 44.1 kHz samples read as 48 kHz would say 119.7 Hz: nothing until the new rate fills a frame.
    rig.tuner.inputRate.store (48000);
    auto after = tunerSine (110.0, 48000, 0.5);
    for (int tick = 0; tick < 11; ++tick)
    {
        rig.tick (after);
        EXPECT_FALSE (rig.analysis.published.valid) << tick;
    }
    rig.tick (after);
    ASSERT_TRUE (rig.analysis.published.valid);
    EXPECT_NEAR (rig.analysis.published.frequency, 110.0, 0.05);
}

TEST (TunerAnalysis, ReadsWhileTheAudioThreadWrites)
{
    // The writer appends blocks of varying size while the analysis copies; it never runs more
    // than a few blocks ahead of the last step, so it cannot lap the copy on a slow machine.
    Tuner tuner;
    tuner.active.store (true);
    TunerAnalysis analysis;
    std::atomic<std::uint64_t> seen{ 0 };
    std::atomic<bool> stop{ false };
    std::thread writer ([&]
                        {
        auto tone = tunerSine (146.83, 48000, 0.4);
        std::vector<float> block (4096);
        std::mt19937 gen (5);
        std::uniform_int_distribution<int> size (64, 4096);
        while (! stop.load())
        {
            if (tuner.written.load() - seen.load() > 12000)
            {
                std::this_thread::yield();
                continue;
            }
            const auto n = size (gen);
            for (int i = 0; i < n; ++i)
                block[(size_t) i] = tone();
            tuner.push (block.data(), n);
        } });

    // Steps without new samples wait a little for the writer, however slow the machine. A step
    // that sees only part of a frame publishes a stale reading, and how many of those come
    // between fresh ones depends on how the two threads are scheduled: the bound on them only
    // stops a broken analysis from spinning for ever.
    int readings = 0, published = 0;
    while (readings < 20 && published < 1000000)
    {
        const auto outcome = analysis.step (tuner);
        seen.store (analysis.lastCount);
        if (outcome == TunerAnalysis::Outcome::unchanged)
        {
            std::this_thread::sleep_for (std::chrono::microseconds (100));
            continue;
        }
        ++published;
        const auto& r = analysis.published;
        if (r.valid && r.fresh)
        {
            ++readings;
            EXPECT_EQ (r.midiNote, 50);
            EXPECT_LT (std::abs (tunerCentsBetween (r.frequency, 146.83)), 0.5);
        }
    }
    stop.store (true);
    writer.join();
    EXPECT_GE (readings, 20);
}

TEST (TunerAnalysis, NoteChangeFollowsWithinAFewTicks)
{
    // From E2 to A2: the median turns once most of the newest five frames hold the new note.
    TunerRig rig (48000);
    auto e = tunerPluck (82.41, 48000, 0.5, {});
    rig.listen (e, 10);
    ASSERT_EQ (rig.analysis.published.midiNote, 40);
    auto a = tunerPluck (110.0, 48000, 0.5, {});
    int ticks = 0;
    while (rig.analysis.published.midiNote != 45 && ticks < 40)
    {
        rig.tick (a);
        ++ticks;
    }
    EXPECT_LE (ticks, 16);
    RecordProperty ("noteChangeTicks", ticks);
}
} // namespace
} // namespace TOV_UNITY_ID
