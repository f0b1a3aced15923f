/*
 * Builds model files in memory, drives an LstmModel with test signals and measures the output. A
 * ZbmFile is filled through its accessors or randomise(), turned into the file layout by bytes()
 * and handed to load(); run() and sineThd() then push samples through the model one at a time. The
 * same bytes can go to reference(), which writes them to a temporary folder beside the input, runs
 * a Python script there and reads its output back. Random values come from a seeded Lcg, so a seed
 * repeats its weights and notes exactly.
 */
#pragma once

#include "audio/engine/LstmModel.h"

#include <juce_core/juce_core.h>
#include "support/UniqueFolder.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

/** Helpers shared by the model tests: model files made in code, the generated assets, the
    Python reference and a few measurements. */
namespace LstmTest
{
    /** A seeded generator with the same numbers everywhere, values in [-1, 1). */
    struct Lcg
    {
        std::uint32_t state;
        float next()
        {
            state = state * 1664525u + 1013904223u;
            // Drops the low 8 bits, the least random ones of such a generator, and keeps 24, which
            // a float holds exactly. A shifted state of 0 gives -1, 8388608 gives 0 and 16777215
            // gives just under 1.
            return static_cast<float> ((state >> 8) * (1.0 / 16777216.0) * 2.0 - 1.0);
        }
    };

    /** A ".zbm" file under construction, in the file's own layout. */
    struct ZbmFile
    {
        ZbmFile (std::uint32_t h, std::uint32_t in) : hidden (h), inputs (in)
        {
            // The 9 * h term is two bias vectors of 4 * h plus h output weights; the final 1 is
            // the output bias. With h = 2 and in = 1 that is 8 + 16 + 18 + 1 = 43 values.
            values.assign (static_cast<size_t> (4 * h * in + 4 * h * h + 9 * h + 1), 0.0f);
        }

        std::uint32_t hidden, inputs;
        // The accessors below compute their offsets from this order, and bout() relies on b_out
        // being last. Matrices lie row by row, with 4 * hidden rows; indices are not checked.
        std::vector<float> values; // W_ih, W_hh, b_ih, b_hh, w_out, b_out

        float& wih (int row, int k) { return values[static_cast<size_t> (row) * inputs + static_cast<size_t> (k)]; }
        float& whh (int row, int j)
        {
            return values[4 * hidden * inputs + static_cast<size_t> (row) * hidden + static_cast<size_t> (j)];
        }
        float& bih (int row) { return values[4 * hidden * inputs + 4 * hidden * hidden + static_cast<size_t> (row)]; }
        float& bhh (int row) { return values[4 * hidden * inputs + 4 * hidden * hidden + 4 * hidden + static_cast<size_t> (row)]; }
        // Skips both matrices and both bias vectors. With hidden 2 and inputs 3 the offset is 24 +
        // 16 + 16 = 56, so the weights sit at 56 and 57 and b_out at 58.
        float& wout (int j) { return values[4 * hidden * inputs + 4 * hidden * hidden + 8 * hidden + static_cast<size_t> (j)]; }
        float& bout() { return values.back(); }

        /** Every value drawn uniformly from [-scale, scale); the recurrent weights from
            [-recurrentScale, recurrentScale) when that is given. */
        ZbmFile& randomise (std::uint32_t seed, float scale, float recurrentScale = -1.0f)
        {
            Lcg rng { seed };
            const size_t recurrentFrom = 4 * hidden * inputs, recurrentTo = recurrentFrom + 4 * hidden * hidden;
            for (size_t i = 0; i < values.size(); ++i)
            {
                const bool recurrent = i >= recurrentFrom && i < recurrentTo;
                // Takes one draw per value whichever scale applies, so changing recurrentScale
                // leaves a seed's other weights as they were. A scale of 0 counts as given and
                // silences the recurrent block; a negative one means not given.
                values[i] = (recurrent && recurrentScale >= 0.0f ? recurrentScale : scale) * rng.next();
            }
            return *this;
        }

        std::vector<std::uint8_t> bytes() const
        {
            std::vector<std::uint8_t> out { 'Z', 'B', 'M', '1' };
            auto u32 = [&] (std::uint32_t v)
            {
                // Shifting puts the lowest byte first on any host: 0x01020304 goes out as 04 03 02
                // 01.
                for (int i = 0; i < 4; ++i)
                    out.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
            };
            u32 (hidden);
            u32 (inputs);
            for (float f : values)
            {
                std::uint32_t bits;
                std::memcpy (&bits, &f, 4);
                u32 (bits);
            }
            return out;
        }
    };

    inline bool load (LstmModel& m, const std::vector<std::uint8_t>& bytes)
    {
        return m.load (bytes.data(), bytes.size());
    }

    inline juce::File assetsDir()
    {
#ifdef TOV_TEST_ASSETS_DIR
        return juce::File (TOV_TEST_ASSETS_DIR);
#else
        // The generator writes into <build>/assets; the tests are configured in <source>/tests.
        return juce::File (TOV_TEST_TOOLS_DIR).getChildFile ("../../build/assets");
#endif
    }

    /** The bytes of a generated asset; empty when it is missing. */
    inline std::vector<std::uint8_t> asset (const juce::String& name)
    {
        juce::MemoryBlock block;
        assetsDir().getChildFile (name).loadFileAsData (block);
        const auto* p = static_cast<const std::uint8_t*> (block.getData());
        return std::vector<std::uint8_t> (p, p + block.getSize());
    }

    /** Plucked-string notes (Karplus-Strong, seeded) scaled to -20 dBFS RMS. */
    inline std::vector<float> pluckedNotes (double rate = 48000.0)
    {
        const double notes[] = { 110.0, 146.83, 196.0, 82.41 };
        std::vector<double> out;
        Lcg rng { 777u };
        for (double f : notes)
        {
            // One period of the note, filled with noise: 48000 / 110 rounds to 436 samples. It
            // must not be empty, because the position below wraps modulo its length.
            std::vector<double> line (static_cast<size_t> (std::lround (rate / f)));
            for (auto& v : line)
                v = rng.next();
            size_t pos = 0;
            for (int i = 0; i < static_cast<int> (0.5 * rate); ++i)
            {
                const size_t next = (pos + 1) % line.size();
                out.push_back (line[pos]);
                // Averaging neighbours damps high frequencies faster than low ones, and 0.995
                // makes the whole note fade. At the end of the line, next is slot 0, which already
                // holds this round's new value.
                line[pos] = 0.995 * 0.5 * (line[pos] + line[next]);
                pos = next;
            }
        }
        double sum = 0.0;
        for (double v : out)
            sum += v * v;
        // An RMS of 0.1 is -20 dBFS, so a measured 0.05 gives a gain of 2. One gain covers all the
        // notes, which keeps their levels relative to each other.
        const double gain = 0.1 / std::sqrt (sum / static_cast<double> (out.size()));
        std::vector<float> result;
        for (double v : out)
            result.push_back (static_cast<float> (v * gain));
        return result;
    }

    inline std::vector<float> run (LstmModel& m, const std::vector<float>& in, const float* cond = nullptr,
                                   int condCount = 0)
    {
        // The model is not reset here, so state left by earlier samples carries into this run;
        // call reset() first for a fresh start.
        std::vector<float> out;
        out.reserve (in.size());
        for (float x : in)
            out.push_back (m.process (x, cond, condCount));
        return out;
    }

    inline double rms (const std::vector<float>& v)
    {
        double sum = 0.0;
        for (float x : v)
            sum += static_cast<double> (x) * x;
        return std::sqrt (sum / static_cast<double> (v.size()));
    }

    inline double mean (const std::vector<float>& v)
    {
        double sum = 0.0;
        for (float x : v)
            sum += x;
        return sum / static_cast<double> (v.size());
    }

    // The means are not removed, so a constant offset changes the result while a positive gain
    // does not; a flipped sign gives -1. b must be at least as long as a, and an all-zero signal
    // gives NaN.
    inline double correlation (const std::vector<float>& a, const std::vector<float>& b)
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

    /** Amplitude of frequency `cyclesPerSample` in v[from, from + count). */
    inline double amplitudeAt (const std::vector<float>& v, size_t from, size_t count, double cyclesPerSample)
    {
        // Correlates with one complex tone. A sine of amplitude 0.5 over 128 samples at 1/128 sums
        // to magnitude 32, and 2 * 32 / 128 returns 0.5. This is exact only when count spans whole
        // cycles; otherwise other components leak in.
        std::complex<double> acc;
        for (size_t i = 0; i < count; ++i)
            acc += static_cast<double> (v[from + i])
                   * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * cyclesPerSample * static_cast<double> (i));
        return 2.0 * std::abs (acc) / static_cast<double> (count);
    }

    /** Total harmonic distortion (harmonics 2..20 against the fundamental) of the model's answer
        to a 375 Hz sine at 48 kHz, measured after the model has settled. */
    inline double sineThd (LstmModel& m, float amplitude, const float* cond, int condCount)
    {
        // 48000 / 375 is exactly 128, so each harmonic completes whole cycles in the measured
        // window and does not leak into the others.
        constexpr int period = 128;
        std::vector<float> in (period * 100);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * static_cast<double> (i) / period));
        m.reset();
        const auto out = run (m, in, cond, condCount);
        // Skips 40 periods, about 107 ms, for settling and measures the remaining 60 of the 100
        // generated.
        const size_t from = period * 40, count = period * 60;
        const double fundamental = amplitudeAt (out, from, count, 1.0 / period);
        double harmonics = 0.0;
        for (int k = 2; k <= 20; ++k)
        {
            const double a = amplitudeAt (out, from, count, static_cast<double> (k) / period);
            harmonics += a * a;
        }
        // A plain ratio, not a percentage: harmonics of 0.03 and 0.04 on a fundamental of 1 give
        // 0.05.
        return std::sqrt (harmonics) / fundamental;
    }

    /** A folder of its own under the temporary directory, deleted with this object. */
    struct ModelFolder
    {
        ModelFolder() : dir (tov::test::makeUniqueFolder ("tov-lstm-test")) {}
        ~ModelFolder() { dir.deleteRecursively(); }
        juce::File dir;
    };

    inline void writeFloats (const juce::File& f, const std::vector<float>& v)
    {
        std::vector<std::uint8_t> bytes;
        for (float x : v)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &x, 4);
            for (int i = 0; i < 4; ++i)
                bytes.push_back (static_cast<std::uint8_t> (bits >> (8 * i)));
        }
        f.replaceWithData (bytes.data(), bytes.size());
    }

    inline std::vector<float> readFloats (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        const auto* p = static_cast<const std::uint8_t*> (block.getData());
        std::vector<float> v;
        // Stops before an incomplete value, so 10 bytes yield two floats and the last 2 bytes are
        // ignored.
        for (size_t i = 0; i + 4 <= block.getSize(); i += 4)
        {
            const std::uint32_t bits = static_cast<std::uint32_t> (p[i]) | (static_cast<std::uint32_t> (p[i + 1]) << 8)
                                       | (static_cast<std::uint32_t> (p[i + 2]) << 16)
                                       | (static_cast<std::uint32_t> (p[i + 3]) << 24);
            float x;
            std::memcpy (&x, &bits, 4);
            v.push_back (x);
        }
        return v;
    }

    /** Runs tests/tools/lstm_reference.py on a model file and an input signal; returns its
        output (empty on failure, with the reason in `error`). */
    inline std::vector<float> reference (const std::vector<std::uint8_t>& model, const std::vector<float>& in,
                                         const std::vector<float>& cond, juce::String& error)
    {
        // Must outlive the child process and the final readFloats(), since its destructor deletes
        // the three files.
        ModelFolder temp;
        const auto modelFile = temp.dir.getChildFile ("model.zbm");
        const auto inFile = temp.dir.getChildFile ("in.f32");
        const auto outFile = temp.dir.getChildFile ("out.f32");
        modelFile.replaceWithData (model.data(), model.size());
        writeFloats (inFile, in);

        juce::StringArray args { TOV_TEST_PYTHON,
                                 juce::File (TOV_TEST_TOOLS_DIR).getChildFile ("lstm_reference.py").getFullPathName(),
                                 modelFile.getFullPathName(), inFile.getFullPathName(), outFile.getFullPathName() };
        if (! cond.empty())
        {
            juce::StringArray values;
            for (float c : cond)
                values.add (juce::String (static_cast<double> (c), 9));
            args.add ("--cond");
            args.add (values.joinIntoString (","));
        }

        juce::ChildProcess process;
        if (! process.start (args))
        {
            error = "could not start " + args.joinIntoString (" ");
            return {};
        }
        // Reads until the output closes before waiting for the exit; a child blocked on a full
        // pipe would otherwise never finish.
        const auto text = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        if (process.getExitCode() != 0)
        {
            error = "reference failed (" + juce::String (process.getExitCode()) + "): " + text;
            return {};
        }
        return readFloats (outFile);
    }
}
