// Writes the eleven sound assets of the product: five LSTM model files (".zbm") and six impulse
// responses (48 kHz mono 32-bit float WAV). A model whose trained weights are committed is
// copied from them (after checking that it loads and has the shape the engine feeds it); every
// other model gets hand-built weights. No training here: every number comes from the committed
// files or the recipes below, so each run writes the same bytes.
//
//   tov_make_assets OUTPUT_DIR [--trained DIR] [--report]
//
// The hand-built models are evaluated with the product's own inference while they are built,
// to set output levels and the silence offset; --report prints the measured properties.

#include "audio/engine/LstmModel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr double pi = 3.14159265358979323846;

    // ------------------------------------------------------------------------------------------
    // Model files

    enum Gate
    {
        inputGate = 0,
        forgetGate = 1,
        cellGate = 2,
        outputGate = 3
    };

    /** A network in the file's own layout (gate rows input, forget, cell, output). */
    struct Net
    {
        Net (int h, int in)
            : hidden (h), inputs (in), wih (static_cast<size_t> (4 * h * in), 0.0),
              whh (static_cast<size_t> (4 * h * h), 0.0), bias (static_cast<size_t> (4 * h), 0.0),
              wout (static_cast<size_t> (h), 0.0)
        {
        }

        int hidden, inputs;
        std::vector<double> wih, whh, bias, wout;
        double bout = 0.0;
        int used = 0;

        double& in (int gate, int unit, int k) { return wih[static_cast<size_t> ((gate * hidden + unit) * inputs + k)]; }
        double& rec (int gate, int unit, int from) { return whh[static_cast<size_t> ((gate * hidden + unit) * hidden + from)]; }
        double& b (int gate, int unit) { return bias[static_cast<size_t> (gate * hidden + unit)]; }

        int addUnit()
        {
            if (used >= hidden)
            {
                std::fprintf (stderr, "network too small\n");
                std::exit (1);
            }
            return used++;
        }

        std::vector<std::uint8_t> bytes() const
        {
            std::vector<std::uint8_t> out;
            auto u32 = [&] (std::uint32_t v)
            {
                for (int i = 0; i < 4; ++i)
                    out.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
            };
            auto f32 = [&] (double v)
            {
                const float f = static_cast<float> (v);
                std::uint32_t bits;
                std::memcpy (&bits, &f, 4);
                u32 (bits);
            };
            for (char ch : { 'Z', 'B', 'M', '1' })
                out.push_back (static_cast<std::uint8_t> (ch));
            u32 (static_cast<std::uint32_t> (hidden));
            u32 (static_cast<std::uint32_t> (inputs));
            for (double v : wih)
                f32 (v);
            for (double v : whh)
                f32 (v);
            // The file carries two bias vectors that the loader adds: store each bias as two
            // halves, whose float sum is exactly the float of the whole.
            for (double v : bias)
                f32 (0.5 * static_cast<float> (v));
            for (double v : bias)
                f32 (static_cast<float> (v) - 0.5f * static_cast<float> (v));
            for (double v : wout)
                f32 (v);
            f32 (bout);
            return out;
        }
    };

    /** The pre-activation at which the approximated logistic is largest (about +8.75). */
    double openBias()
    {
        double best = 8.0, bestValue = 0.0;
        for (int i = 0; i <= 2000; ++i)
        {
            const double v = 8.0 + i * 0.001;
            const double s = LstmModel::sigmoidApprox (static_cast<float> (v));
            if (s > bestValue)
            {
                bestValue = s;
                best = v;
            }
        }
        return best;
    }

    double sigmoidOf (double v) { return LstmModel::sigmoidApprox (static_cast<float> (v)); }

    /** Pre-activation giving the logistic value s, inside the approximant's monotone range. */
    double sigmoidInverse (double s)
    {
        double lo = -8.7, hi = 8.7;
        for (int i = 0; i < 60; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            (sigmoidOf (mid) < s ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }

    const double open = openBias();

    /** A unit without memory: h = T'(T'(pre)) scaled by the (open) gates. */
    int addStatic (Net& n, double outputGateBias)
    {
        const int u = n.addUnit();
        n.b (inputGate, u) = open;
        n.b (forgetGate, u) = -open;
        n.b (outputGate, u) = outputGateBias;
        return u;
    }

    /** A leaky integrator: c follows its cell input through a one-pole low-pass at cornerHz
        with unity gain at DC (before the two soft limiters). */
    int addLowPass (Net& n, double cornerHz)
    {
        const int u = n.addUnit();
        const double pole = std::exp (-2.0 * pi * cornerHz / sampleRate);
        const double bf = sigmoidInverse (pole);
        n.b (forgetGate, u) = bf;
        n.b (inputGate, u) = -bf;
        n.b (outputGate, u) = open;
        return u;
    }

    /** Small-signal gain from a low-pass unit's cell input to its h (at DC). */
    double lowPassGain (double cornerHz)
    {
        const double pole = std::exp (-2.0 * pi * cornerHz / sampleRate);
        const double bf = sigmoidInverse (pole);
        return sigmoidOf (-bf) / (1.0 - sigmoidOf (bf)) * sigmoidOf (open);
    }

    /** Small-signal gain from a static unit's cell input to its h. */
    double staticGain() { return sigmoidOf (open) * sigmoidOf (open); }

    // ------------------------------------------------------------------------------------------
    // Test signals and measurements used while building

    /** A seeded linear congruential generator: the same numbers on every machine. */
    struct Lcg
    {
        std::uint32_t state;
        double next()
        {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) * (1.0 / 16777216.0) * 2.0 - 1.0;
        }
    };

    /** Plucked-string notes (Karplus-Strong) at about -20 dBFS RMS. */
    std::vector<float> pluckedNotes()
    {
        const double notes[] = { 82.41, 164.81, 110.0, 246.94, 196.0 };
        const int noteLength = static_cast<int> (0.6 * sampleRate);
        std::vector<double> out;
        Lcg rng { 12345u };
        for (double f : notes)
        {
            const int period = static_cast<int> (std::lround (sampleRate / f));
            std::vector<double> line (static_cast<size_t> (period));
            double prev = 0.0;
            for (auto& v : line)
            {
                prev = 0.5 * prev + 0.5 * rng.next(); // a softer pick
                v = prev;
            }
            size_t pos = 0;
            for (int i = 0; i < noteLength; ++i)
            {
                const size_t nextPos = (pos + 1) % line.size();
                const double v = line[pos];
                line[pos] = 0.996 * 0.5 * (line[pos] + line[nextPos]);
                pos = nextPos;
                out.push_back (v);
            }
        }
        double sum = 0.0;
        for (double v : out)
            sum += v * v;
        const double gain = 0.1 / std::sqrt (sum / static_cast<double> (out.size()));
        std::vector<float> result;
        for (double v : out)
            result.push_back (static_cast<float> (v * gain));
        return result;
    }

    double rms (const std::vector<float>& v, size_t from = 0)
    {
        double sum = 0.0;
        for (size_t i = from; i < v.size(); ++i)
            sum += static_cast<double> (v[i]) * v[i];
        return std::sqrt (sum / static_cast<double> (v.size() - from));
    }

    double mean (const std::vector<float>& v)
    {
        double sum = 0.0;
        for (float x : v)
            sum += x;
        return sum / static_cast<double> (v.size());
    }

    double peak (const std::vector<float>& v)
    {
        double p = 0.0;
        for (float x : v)
            p = std::max (p, std::abs (static_cast<double> (x)));
        return p;
    }

    std::vector<float> run (const std::vector<std::uint8_t>& file, const std::vector<float>& in, float cond = 0.0f)
    {
        LstmModel m;
        m.load (file.data(), file.size());
        std::vector<float> out;
        out.reserve (in.size());
        for (float x : in)
            out.push_back (m.process (x, &cond, 1));
        return out;
    }

    std::vector<float> run (const Net& net, const std::vector<float>& in, float cond = 0.0f)
    {
        return run (net.bytes(), in, cond);
    }

    /** Sets the output bias so that silence gives silence once the network has settled. */
    void cancelSilenceOffset (Net& net, float cond = 0.0f)
    {
        const std::vector<float> silence (static_cast<size_t> (sampleRate), 0.0f);
        for (int pass = 0; pass < 2; ++pass)
            net.bout -= run (net, silence, cond).back();
    }

    /** Harmonic distortion of a 375 Hz sine (exactly 128 samples per period); with `onlyK`
        the level of that one harmonic against the fundamental. */
    double thd (const std::vector<std::uint8_t>& file, double amplitude, float cond, int onlyK = 0)
    {
        const int period = 128;
        std::vector<float> in (static_cast<size_t> (period * 120));
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float> (amplitude * std::sin (2.0 * pi * static_cast<double> (i) / period));
        const auto out = run (file, in, cond);
        const size_t start = static_cast<size_t> (period * 40), count = static_cast<size_t> (period * 80);
        double fundamental = 0.0, harmonics = 0.0;
        for (int k = 1; k <= 20; ++k)
        {
            std::complex<double> acc;
            for (size_t i = 0; i < count; ++i)
                acc += static_cast<double> (out[start + i])
                       * std::polar (1.0, -2.0 * pi * k * static_cast<double> (i) / period);
            const double power = std::norm (acc);
            if (k == 1)
                fundamental += power;
            else if (onlyK == 0 || k == onlyK)
                harmonics += power;
        }
        return std::sqrt (harmonics / fundamental);
    }

    std::vector<std::uint8_t> readFile (const std::filesystem::path& path)
    {
        std::ifstream file (path, std::ios::binary);
        return std::vector<std::uint8_t> (std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>());
    }

    /** The committed trained weights for `name` under `dir`: empty when there are none. A file
        that is there but unusable stops the build rather than shipping the hand-set stand-in
        in its place unnoticed. */
    std::vector<std::uint8_t> trainedWeights (const std::string& dir, const char* name, int inputs)
    {
        if (dir.empty())
            return {};
        const auto path = std::filesystem::path (dir) / name;
        std::error_code error;
        if (! std::filesystem::is_regular_file (path, error))
            return {};
        auto bytes = readFile (path);
        LstmModel m;
        if (! m.load (bytes.data(), bytes.size()))
        {
            std::fprintf (stderr, "tov_make_assets: %s is not a usable model file\n", path.c_str());
            std::exit (1);
        }
        if (m.inputCount() != inputs)
        {
            std::fprintf (stderr, "tov_make_assets: %s takes %d inputs, the engine gives it %d\n", path.c_str(),
                          m.inputCount(), inputs);
            std::exit (1);
        }
        return bytes;
    }

    /** The committed linear response that follows the trained model `name` (its stem +
        ".response.f32": little-endian float taps at 48 kHz), empty when there is none. Like the
        weights, a file that is there but unusable stops the build. */
    std::vector<double> trainedResponse (const std::string& dir, const std::string& name, bool modelTrained, bool amplifier)
    {
        if (dir.empty())
            return {};
        const auto path = std::filesystem::path (dir) / (name.substr (0, name.rfind ('.')) + ".response.f32");
        std::error_code error;
        if (! std::filesystem::is_regular_file (path, error))
            return {};
        const auto fail = [&path] (const char* why)
        {
            std::fprintf (stderr, "tov_make_assets: %s %s\n", path.c_str(), why);
            std::exit (1);
        };
        if (! amplifier)
            fail ("is for an amplifier: nothing but a cabinet may follow a model with it");
        if (! modelTrained)
            fail ("belongs to trained weights, and there are none beside it");
        // A response is a few milliseconds; anything near a second is not one.
        constexpr size_t maxTaps = 8192;
        const auto bytes = readFile (path);
        if (bytes.empty() || bytes.size() % 4 != 0 || bytes.size() / 4 > maxTaps)
            fail ("is not a response: up to 8192 float32 taps");
        std::vector<double> taps;
        for (size_t i = 0; i < bytes.size(); i += 4)
        {
            const std::uint32_t bits = (std::uint32_t) bytes[i] | ((std::uint32_t) bytes[i + 1] << 8)
                                       | ((std::uint32_t) bytes[i + 2] << 16) | ((std::uint32_t) bytes[i + 3] << 24);
            float v;
            std::memcpy (&v, &bits, 4);
            if (! std::isfinite (v))
                fail ("holds a value that is not a number");
            taps.push_back (v);
        }
        return taps;
    }

    std::vector<double> convolve (const std::vector<double>& a, const std::vector<double>& b)
    {
        std::vector<double> out (a.size() + b.size() - 1, 0.0);
        for (size_t i = 0; i < a.size(); ++i)
            for (size_t j = 0; j < b.size(); ++j)
                out[i + j] += a[i] * b[j];
        return out;
    }

    double correlation (const std::vector<float>& a, const std::vector<float>& b)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            ab += static_cast<double> (a[i]) * b[i];
            aa += static_cast<double> (a[i]) * a[i];
            bb += static_cast<double> (b[i]) * b[i];
        }
        return ab / std::sqrt (aa * bb);
    }

    // ------------------------------------------------------------------------------------------
    // The drive pedal: I = 2 (audio and the drive conditioning value c in 0.24 .. 1).
    //
    // output = 0.35 x + LP(clip(G(c) * (x - 0.85 LP650(x))))
    // The gain path is high-passed (a tight, mid-forward overdrive), the clipper's gain rises with
    // c through a chain of cross-faded units, and each gain stage's level is set so that the
    // output level hardly depends on c. All clippers are symmetric: silence gives exactly 0.

    struct DriveStage
    {
        double gain, centre;
    };

    Net makeDrive (const std::vector<float>& pluck)
    {
        Net n (16, 2);
        const DriveStage stages[] = { { 1.6, 0.24 }, { 4.5, 0.46 }, { 12.0, 0.68 }, { 36.0, 0.9 } };
        constexpr int stageCount = 4;
        const double slope = 13.0;      // steepness of the cross-fades over c
        const double lowCut = 650.0;    // corner of the low-pass subtracted from the gain path
        const double lowKeep = 0.15;    // share of the lows kept in the gain path
        const double lowInput = 0.25;   // input scale of the low-pass unit (keeps it linear)
        const double dryShare = 0.35;   // share of the input passed through unclipped
        const double tone = 5200.0;     // output low-pass corner
        const double toneInput = 0.25;
        const double targetRms = 0.14;  // output RMS for the -20 dBFS plucked notes

        const int lows = addLowPass (n, lowCut);
        n.in (cellGate, lows, 0) = lowInput;
        const double lowScale = lowInput * lowPassGain (lowCut);

        // Clipper units: unit list with (stage, sign, fade index); fade -1 = always on.
        struct Clip
        {
            int unit, stage, sign, fade;
        };
        std::vector<Clip> clips;
        auto addClip = [&] (int stage, int sign, int fade)
        {
            const double fadeBias = fade < 0 ? open
                                             : -slope * 0.5 * (stages[fade - 1].centre + stages[fade].centre);
            const int u = addStatic (n, fadeBias);
            if (fade >= 0)
                n.in (outputGate, u, 1) = slope;
            const double g = stages[stage].gain;
            n.in (cellGate, u, 0) = g;
            n.rec (cellGate, u, lows) = -g * (1.0 - lowKeep) / lowScale;
            clips.push_back ({ u, stage, sign, fade });
        };
        addClip (0, 1, -1);
        for (int s = 1; s < stageCount; ++s)
        {
            addClip (s, 1, s);
            addClip (s - 1, -1, s);
        }

        const int toneUnit = addLowPass (n, tone);
        const double toneScale = toneInput * lowPassGain (tone);
        n.wout[static_cast<size_t> (toneUnit)] = 1.0 / toneScale;

        const int dry = addStatic (n, open);
        const double dryInput = 0.05;
        n.in (cellGate, dry, 0) = dryInput;
        n.wout[static_cast<size_t> (dry)] = -(1.0 - dryShare) / (dryInput * staticGain());

        // Stage levels, found by measuring the finished network at each stage's centre.
        double level[stageCount] = { 1.0, 0.5, 0.3, 0.25 };
        auto applyLevels = [&]
        {
            for (const auto& c : clips)
                n.rec (cellGate, toneUnit, c.unit) = toneInput * c.sign * level[c.stage];
        };
        for (int pass = 0; pass < 12; ++pass)
        {
            applyLevels();
            for (int s = 0; s < stageCount; ++s)
            {
                const double measured = rms (run (n, pluck, static_cast<float> (stages[s].centre)));
                level[s] *= std::pow (targetRms / measured, 0.8);
            }
        }
        applyLevels();
        return n;
    }

    // ------------------------------------------------------------------------------------------
    // The amplifiers (amp pair L/R and whole-chain pair A/B): I = 1, H = 32, inverting.
    //
    // Preamp: coupling high-pass and a mid scoop in front of an asymmetric soft clipper built
    // from three units; an interstage coupling high-pass (removes the clipper's DC); power
    // stage: two slightly asymmetric soft clippers; optional output low-pass; the output is the
    // negated power stage (the residual input is cancelled by a linear unit).

    struct AmpVoice
    {
        double couplingHz;  // preamp input high-pass
        double scoopHz;     // upper edge of the mid scoop band
        double scoopDepth;  // share of the band [couplingHz, scoopHz] removed
        double preGain;
        double asymmetry;   // tilt of the preamp clippers' output gates
        double powerGain;
        double powerTilt;
        double outputLowPassHz; // 0: none
        double targetRms;   // output RMS for the reference drive output
    };

    Net makeAmp (const AmpVoice& v, const std::vector<float>& reference)
    {
        Net n (32, 1);
        const double lowInput = 0.25;

        const int coupling = addLowPass (n, v.couplingHz);
        n.in (cellGate, coupling, 0) = lowInput;
        const double couplingScale = lowInput * lowPassGain (v.couplingHz);
        const int scoop = addLowPass (n, v.scoopHz);
        n.in (cellGate, scoop, 0) = lowInput;
        const double scoopScale = lowInput * lowPassGain (v.scoopHz);

        // Preamp clipper units. Asymmetry comes from the output gate, which opens further on one
        // half-wave: h = S(open bias + tilt * s) T'(T'(g s)) for the filtered input s. Every unit
        // is exactly 0 at silence, so a cleared network starts silent, with no settling thump.
        const double shapeGain[] = { 0.6, 1.0, 1.7 };
        const double shapeMix[] = { 0.3, 0.45, 0.25 };
        const double shapeTilt[] = { 1.0, 0.7, 0.4 };
        const double tiltBias = 1.5;
        int pre[3];
        for (int k = 0; k < 3; ++k)
        {
            const double g = v.preGain * shapeGain[k];
            pre[k] = addStatic (n, tiltBias);
            // s = x - LPc - d (LPs - LPc)  =  x - (1 - d) LPc - d LPs
            const double fromCoupling = -(1.0 - v.scoopDepth) / couplingScale;
            const double fromScoop = -v.scoopDepth / scoopScale;
            n.in (cellGate, pre[k], 0) = g;
            n.rec (cellGate, pre[k], coupling) = g * fromCoupling;
            n.rec (cellGate, pre[k], scoop) = g * fromScoop;
            const double tilt = v.asymmetry * shapeTilt[k];
            n.in (outputGate, pre[k], 0) = tilt;
            n.rec (outputGate, pre[k], coupling) = tilt * fromCoupling;
            n.rec (outputGate, pre[k], scoop) = tilt * fromScoop;
        }

        // Interstage coupling: a 12 Hz low-pass of the preamp mix, subtracted in the power stage,
        // takes away the DC that the asymmetric preamp makes.
        const double interstageHz = 12.0;
        const double interInput = 0.25;
        const int inter = addLowPass (n, interstageHz);
        for (int k = 0; k < 3; ++k)
            n.rec (cellGate, inter, pre[k]) = interInput * shapeMix[k];
        const double interScale = interInput * lowPassGain (interstageHz);

        // Power stage: two soft clippers with a slight tilt of their own.
        const double powerShape[] = { 1.0, 0.55 };
        const double powerMix[] = { 0.7, 0.3 };
        int power[2];
        for (int k = 0; k < 2; ++k)
        {
            const double g = v.powerGain * powerShape[k];
            power[k] = addStatic (n, 2.5);
            for (int p = 0; p < 3; ++p)
            {
                n.rec (cellGate, power[k], pre[p]) = g * shapeMix[p];
                n.rec (outputGate, power[k], pre[p]) = v.powerTilt * shapeMix[p];
            }
            n.rec (cellGate, power[k], inter) = -g / interScale;
            n.rec (outputGate, power[k], inter) = -v.powerTilt / interScale;
        }

        // Output: either the power units directly or through a low-pass unit.
        int lowPassUnit = -1;
        double lowPassInput = 0.25, lowPassScale = 1.0;
        if (v.outputLowPassHz > 0.0)
        {
            lowPassUnit = addLowPass (n, v.outputLowPassHz);
            lowPassScale = lowPassInput * lowPassGain (v.outputLowPassHz);
        }

        const int cancel = addStatic (n, open);
        const double cancelInput = 0.05;
        n.in (cellGate, cancel, 0) = cancelInput;
        n.wout[static_cast<size_t> (cancel)] = -1.0 / (cancelInput * staticGain());

        double level = 0.8;
        auto applyLevel = [&]
        {
            for (int k = 0; k < 2; ++k)
            {
                if (lowPassUnit >= 0)
                    n.rec (cellGate, lowPassUnit, power[k]) = lowPassInput * powerMix[k];
                else
                    n.wout[static_cast<size_t> (power[k])] = -level * powerMix[k];
            }
            if (lowPassUnit >= 0)
                n.wout[static_cast<size_t> (lowPassUnit)] = -level / lowPassScale;
        };
        for (int pass = 0; pass < 6; ++pass)
        {
            applyLevel();
            n.bout = 0.0;
            cancelSilenceOffset (n);
            level *= v.targetRms / rms (run (n, reference));
        }
        applyLevel();
        n.bout = 0.0;
        cancelSilenceOffset (n);
        return n;
    }

    // ------------------------------------------------------------------------------------------
    // Impulse responses: minimum-phase biquad cascades (RBJ designs) applied to a unit impulse,
    // with short reflections and a faded tail.

    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;

        double process (double x)
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }

        static Biquad make (double b0, double b1, double b2, double a0, double a1, double a2)
        {
            Biquad q;
            q.b0 = b0 / a0;
            q.b1 = b1 / a0;
            q.b2 = b2 / a0;
            q.a1 = a1 / a0;
            q.a2 = a2 / a0;
            return q;
        }

        static Biquad lowPass (double f, double q)
        {
            const double w = 2 * pi * f / sampleRate, c = std::cos (w), alpha = std::sin (w) / (2 * q);
            return make ((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
        }

        static Biquad highPass (double f, double q)
        {
            const double w = 2 * pi * f / sampleRate, c = std::cos (w), alpha = std::sin (w) / (2 * q);
            return make ((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
        }

        static Biquad peak (double f, double q, double db)
        {
            const double a = std::pow (10.0, db / 40.0), w = 2 * pi * f / sampleRate;
            const double c = std::cos (w), alpha = std::sin (w) / (2 * q);
            return make (1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
        }

        static Biquad highShelf (double f, double db)
        {
            const double a = std::pow (10.0, db / 40.0), w = 2 * pi * f / sampleRate;
            const double c = std::cos (w), alpha = std::sin (w) / 2 * std::sqrt (2.0);
            const double sa = 2 * std::sqrt (a) * alpha;
            return make (a * ((a + 1) + (a - 1) * c + sa), -2 * a * ((a - 1) + (a + 1) * c),
                         a * ((a + 1) + (a - 1) * c - sa), (a + 1) - (a - 1) * c + sa,
                         2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - sa);
        }
    };

    /** Butterworth section Q values for an even order. */
    std::vector<double> butterworthQs (int order)
    {
        std::vector<double> qs;
        for (int k = 0; k < order / 2; ++k)
            qs.push_back (1.0 / (2.0 * std::cos (pi * (2.0 * k + 1.0) / (2.0 * order))));
        return qs;
    }

    struct Reflection
    {
        double delayMs, gain;
    };

    std::vector<double> impulseResponse (std::vector<Biquad> filters, int length, int fadeLength,
                                         const std::vector<Reflection>& reflections)
    {
        std::vector<double> h (static_cast<size_t> (length), 0.0);
        for (int i = 0; i < length; ++i)
        {
            double v = i == 0 ? 1.0 : 0.0;
            for (auto& f : filters)
                v = f.process (v);
            h[static_cast<size_t> (i)] = v;
        }
        if (! reflections.empty())
        {
            const auto direct = h;
            for (const auto& r : reflections)
            {
                const auto d = static_cast<size_t> (std::lround (r.delayMs * 0.001 * sampleRate));
                for (size_t i = d; i < h.size(); ++i)
                    h[i] += r.gain * direct[i - d];
            }
        }
        for (int i = 0; i < fadeLength; ++i)
        {
            const double w = 0.5 * (1.0 + std::cos (pi * (i + 1.0) / fadeLength));
            h[static_cast<size_t> (length - fadeLength + i)] *= w;
        }
        return h;
    }

    double magnitudeDb (const std::vector<double>& h, double f)
    {
        std::complex<double> acc;
        for (size_t i = 0; i < h.size(); ++i)
            acc += h[i] * std::polar (1.0, -2.0 * pi * f * static_cast<double> (i) / sampleRate);
        return 20.0 * std::log10 (std::abs (acc) + 1e-30);
    }

    /** Scales h so that its mean power over [lo, hi] Hz is `db`. */
    void normalise (std::vector<double>& h, double lo, double hi, double db)
    {
        double sum = 0.0;
        int count = 0;
        for (double f = lo; f <= hi; f += 50.0, ++count)
            sum += std::pow (10.0, magnitudeDb (h, f) / 10.0);
        const double gain = std::pow (10.0, db / 20.0) / std::sqrt (sum / count);
        for (auto& v : h)
            v *= gain;
    }

    struct CabVoice
    {
        double highPassHz, resonanceHz, resonanceDb, dipHz, dipDb, presenceHz, presenceDb;
        double lowPassHz, breakupHz, breakupDb;
        std::vector<Reflection> reflections;
    };

    std::vector<double> makeCabinet (const CabVoice& v)
    {
        std::vector<Biquad> f;
        for (double q : butterworthQs (4))
            f.push_back (Biquad::highPass (v.highPassHz, q));
        f.push_back (Biquad::peak (v.resonanceHz, 1.4, v.resonanceDb));
        f.push_back (Biquad::peak (v.dipHz, 0.9, v.dipDb));
        f.push_back (Biquad::peak (v.presenceHz, 1.3, v.presenceDb));
        f.push_back (Biquad::peak (v.breakupHz, 3.0, v.breakupDb));
        for (double q : butterworthQs (8))
            f.push_back (Biquad::lowPass (v.lowPassHz, q));
        auto h = impulseResponse (f, 2048, 512, v.reflections);
        normalise (h, 1000.0, 3000.0, 0.0);
        return h;
    }

    std::vector<double> makeCorrection (double lowDb, double midHz, double midDb, double shelfDb, double gainDb)
    {
        std::vector<Biquad> f { Biquad::peak (220.0, 0.8, lowDb), Biquad::peak (midHz, 1.2, midDb),
                                Biquad::highShelf (6000.0, shelfDb) };
        auto h = impulseResponse (f, 1024, 256, {});
        normalise (h, 500.0, 2000.0, gainDb);
        return h;
    }

    std::vector<std::uint8_t> wavFile (const std::vector<double>& samples)
    {
        std::vector<std::uint8_t> out;
        auto u16 = [&] (std::uint32_t v)
        {
            out.push_back (static_cast<std::uint8_t> (v));
            out.push_back (static_cast<std::uint8_t> (v >> 8));
        };
        auto u32 = [&] (std::uint32_t v)
        {
            u16 (v & 0xffff);
            u16 (v >> 16);
        };
        auto tag = [&] (const char* t)
        {
            for (int i = 0; i < 4; ++i)
                out.push_back (static_cast<std::uint8_t> (t[i]));
        };
        const auto count = static_cast<std::uint32_t> (samples.size());
        const std::uint32_t dataBytes = count * 4;
        tag ("RIFF");
        u32 (4 + (8 + 18) + (8 + 4) + (8 + dataBytes));
        tag ("WAVE");
        tag ("fmt ");
        u32 (18);
        u16 (3); // IEEE float
        u16 (1);
        u32 (static_cast<std::uint32_t> (sampleRate));
        u32 (static_cast<std::uint32_t> (sampleRate) * 4);
        u16 (4);
        u16 (32);
        u16 (0);
        tag ("fact");
        u32 (4);
        u32 (count);
        tag ("data");
        u32 (dataBytes);
        for (double v : samples)
        {
            const float f = static_cast<float> (v);
            std::uint32_t bits;
            std::memcpy (&bits, &f, 4);
            u32 (bits);
        }
        return out;
    }

    bool writeFile (const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream file (path, std::ios::binary | std::ios::trunc);
        file.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
        return static_cast<bool> (file);
    }
}

int main (int argc, char** argv)
{
    std::string dir, trainedDir;
    bool report = false, usable = true;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--report")
            report = true;
        else if (arg == "--trained" && i + 1 < argc)
            trainedDir = argv[++i];
        else if (dir.empty() && arg.rfind ("--", 0) != 0)
            dir = arg;
        else
            usable = false;
    }
    if (dir.empty() || ! usable)
    {
        std::fprintf (stderr, "usage: tov_make_assets OUTPUT_DIR [--trained DIR] [--report]\n");
        return 1;
    }

    // The vector path rounds differently; the files must come out the same on every machine.
    LstmModel::forcePlainPath (true);

    struct ModelFile
    {
        const char* name;
        int inputs; // the engine gives the drive one conditioning value, the amplifiers none
        std::vector<std::uint8_t> bytes;
        bool trained = false;
        std::vector<double> response; // trained amplifiers: the filter that follows them
    };
    ModelFile models[] = { { "dod.zbm", 2, {} }, { "ampL.zbm", 1, {} }, { "ampR.zbm", 1, {} },
                           { "wr_a.zbm", 1, {} }, { "wr_b.zbm", 1, {} } };
    // Committed weights are checked first, so an unusable file stops the run at once.
    for (auto& m : models)
    {
        m.bytes = trainedWeights (trainedDir, m.name, m.inputs);
        m.trained = ! m.bytes.empty();
        m.response = trainedResponse (trainedDir, m.name, m.trained, m.inputs == 1);
    }

    const auto pluck = pluckedNotes();

    // The hand-set amplifiers are levelled on the hand-set pedal's output, whatever pedal ships,
    // so that a trained drive leaves them as they were.
    const Net drive = makeDrive (pluck);
    const auto driven = run (drive, pluck, 0.8f);

    //                  coupling scoop depth preGain tilt powerGain tilt lowPass target
    const AmpVoice ampL { 90.0, 900.0, 0.35, 2.0, 1.6, 1.5, 0.6, 0.0, 0.2 };
    const AmpVoice ampR { 110.0, 1000.0, 0.30, 1.9, 2.1, 1.4, 0.9, 0.0, 0.2 };
    const AmpVoice wrA { 85.0, 800.0, 0.40, 2.4, 1.7, 1.7, 0.5, 6500.0, 0.2 };
    const AmpVoice wrB { 100.0, 950.0, 0.35, 2.3, 2.2, 1.6, 0.8, 7000.0, 0.2 };

    if (! models[0].trained)
        models[0].bytes = drive.bytes();
    const AmpVoice* amps[] = { &ampL, &ampR, &wrA, &wrB };
    for (size_t k = 1; k < 5; ++k)
        if (! models[k].trained)
            models[k].bytes = makeAmp (*amps[k - 1], driven).bytes();

    //                  HP    resonance    dip          presence     LP      breakup     reflections (ms, gain)
    const CabVoice cabL { 80.0, 110.0, 3.0, 500.0, -2.0, 2500.0, 4.0, 5500.0, 3600.0, 2.0, { { 0.31, 0.10 }, { 0.57, -0.05 } } };
    const CabVoice cabR { 82.0, 118.0, 3.0, 560.0, -1.5, 2900.0, 4.0, 5700.0, 3900.0, 2.5, { { 0.37, 0.10 }, { 0.61, -0.04 } } };
    const CabVoice wrCabA { 72.0, 100.0, 4.0, 450.0, -2.0, 2200.0, 3.5, 5300.0, 3300.0, 2.0, { { 0.29, 0.09 } } };
    const CabVoice wrCabB { 78.0, 108.0, 3.5, 520.0, -2.0, 3100.0, 4.0, 5800.0, 4100.0, 2.0, { { 0.41, 0.09 } } };

    struct IrFile
    {
        const char* name;
        std::vector<double> samples;
    };
    // A trained amplifier's response goes into the cabinet that follows it: nothing but linear
    // convolution lies between them in the chain.
    const auto cabinetAfter = [&] (const CabVoice& voice, const ModelFile& amp)
    {
        auto cabinet = makeCabinet (voice);
        return amp.response.empty() ? cabinet : convolve (cabinet, amp.response);
    };
    const IrFile irs[] = { { "cabL.wav", cabinetAfter (cabL, models[1]) },
                           { "cabR.wav", cabinetAfter (cabR, models[2]) },
                           { "tone.wav", makeCorrection (1.5, 3200.0, -2.0, -1.5, 0.0) },
                           { "wr_ir_a.wav", cabinetAfter (wrCabA, models[3]) },
                           { "wr_ir_b.wav", cabinetAfter (wrCabB, models[4]) },
                           // The whole-chain correction sees the sum of both sides: -6 dB.
                           { "wr_tone.wav", makeCorrection (1.0, 3000.0, -1.5, -1.0, -6.0) } };

    std::error_code error;
    std::filesystem::create_directories (dir, error);
    bool ok = true;
    for (const auto& m : models)
        ok = writeFile (dir + "/" + m.name, m.bytes) && ok;
    for (const auto& ir : irs)
        ok = writeFile (dir + "/" + ir.name, wavFile (ir.samples)) && ok;
    if (! ok)
    {
        std::fprintf (stderr, "tov_make_assets: could not write into %s\n", dir.c_str());
        return 1;
    }

    if (report)
    {
        for (const auto& m : models)
            std::printf ("%s: %s weights%s\n", m.name, m.trained ? "trained" : "hand-set",
                         m.response.empty() ? "" : (", response of " + std::to_string (m.response.size()) + " taps").c_str());
        const auto& shippedDrive = models[0].bytes;
        std::printf ("input: rms %.4f peak %.4f\n", rms (pluck), peak (pluck));
        for (float c : { 0.24f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f })
        {
            const auto out = run (shippedDrive, pluck, c);
            std::printf ("dod c=%.2f: rms %.4f (%.2f dB) peak %.4f mean %+.5f corr %+.3f thd(0.2) %.4f thd(0.05) %.4f\n", c,
                         rms (out), 20 * std::log10 (rms (out) / rms (pluck)), peak (out), mean (out),
                         correlation (pluck, out), thd (shippedDrive, 0.2, c), thd (shippedDrive, 0.05, c));
        }
        for (size_t k = 1; k < 5; ++k)
        {
            for (float c : { 0.24f, 0.8f, 1.0f })
            {
                const auto in = run (shippedDrive, pluck, c);
                const auto out = run (models[k].bytes, in);
                std::printf ("%s after dod c=%.2f: rms %.4f peak %.4f mean %+.5f corr %+.3f\n", models[k].name, c,
                             rms (out), peak (out), mean (out), correlation (in, out));
            }
            std::printf ("%s: thd(sine 0.1) %.4f thd(sine 0.4) %.4f h2(0.1) %.4f h2(0.4) %.4f\n", models[k].name,
                         thd (models[k].bytes, 0.1, 0), thd (models[k].bytes, 0.4, 0), thd (models[k].bytes, 0.1, 0, 2),
                         thd (models[k].bytes, 0.4, 0, 2));
        }
        for (const auto& ir : irs)
        {
            std::printf ("%-12s", ir.name);
            for (double f : { 40.0, 80.0, 110.0, 250.0, 500.0, 1000.0, 2000.0, 2500.0, 3000.0, 4000.0, 5000.0,
                              6000.0, 8000.0, 10000.0, 15000.0 })
                std::printf (" %g:%+.1f", f, magnitudeDb (ir.samples, f));
            std::printf ("\n");
        }
    }
    return 0;
}
