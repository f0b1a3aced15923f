/*
 * Holds the plate reverb to two standards: a plainly written model of the same plate, and
 * agreement between its own block and per-sample forms. ReferencePlate sends each sample through a
 * predelay and four diffusers in series into eight delay lines, which feed back through a mixing
 * step, decay gains and damping. The first test allows a tiny error relative to the peak, the
 * second demands identical bits. In both, resets and decay changes must reach both plates before
 * the same sample, or their states drift apart for reasons unrelated to the sound.
 */
#include "audio/engine/PlateReverb.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <vector>

namespace TOV_UNITY_ID
{

using namespace EngineTest;

namespace
{
    /** The plate written plainly, one checked read at a time: what the engine's
        plate must sound like, whatever its shortcuts. */
    class ReferencePlate
    {
    public:
        explicit ReferencePlate (float scale) : sizeScale (scale) {}

        void prepare (double newRate)
        {
            rate = newRate;
            // Coefficient of a one-pole low-pass at 6500 Hz, about 0.427 at 48 kHz; the clamp
            // keeps the filter stable.
            dampCoef = (float) std::min (std::max (std::exp (-twoPi * 6500.0 / rate), 0.0), 0.999);
            // A cycle of the phase is 4 units long, so 0.6 units a second is 0.15 Hz.
            lfoStep = (float) (0.6 / rate);

            for (size_t i = 0; i < 8; ++i)
            {
                const int d = (int) ((double) sizeScale * rate * lineSeconds[i]);
                // At 48 kHz and scale 1 the first line has d = 1137, a delay of 1138 and a buffer
                // of 1202. The spare length leaves room for the modulated read, which reaches up
                // to 6 samples further back.
                lineDelay[i] = d + 1;
                lines[i].allocate (d + 65);
                ramps[i].prepare (rate);
            }
            for (size_t k = 0; k < 4; ++k)
            {
                diffuserLength[k] = (int) (rate * diffuserSeconds[k]) + 1;
                diffusers[k].allocate (diffuserLength[k]);
            }
            predelay.allocate ((int) (0.2 * rate) + 2);
            predelaySamples = std::min ((int) (11.93f * 0.001 * rate), predelay.size() - 1);

            // Comes after the delays are set, because the gains are derived from them. Jumping to
            // the targets then makes the first sample use the final gains instead of a glide.
            applyDecay();
            for (auto& r : ramps)
                r.jumpToTarget();
        }

        void reset()
        {
            // The old samples stay in memory; at() returns 0 for slots not yet rewritten. That
            // works only because the write positions also restart at 0. The ramps are left alone,
            // so a decay glide carries on across a reset.
            for (auto& b : lines)
                b.filled = 0;
            for (auto& b : diffusers)
                b.filled = 0;
            predelay.filled = 0;
            lineWrite.fill (0);
            diffuserIndex.fill (0);
            predelayIndex = 0;
            lineState.fill (0.0f);
            lfoPhase = 0.0f;
        }

        void setDecaySeconds (float seconds)
        {
            // Infinity and NaN select the default of 2.4 s, while zero and negative values end up
            // at 0.05 s.
            decaySeconds = std::isfinite (seconds) ? std::max (seconds, 0.05f) : 2.4f;
            applyDecay();
        }

        float process (float x)
        {
            predelay.store (predelayIndex, x);
            float v = predelay.readBehind (predelayIndex, (float) predelaySamples);
            if (++predelayIndex == predelay.size())
                predelayIndex = 0;

            for (size_t k = 0; k < 4; ++k)
            {
                const float d = diffusers[k].at (diffuserIndex[k]);
                // An all-pass step: it smears the signal in time and leaves the level of each
                // frequency unchanged. An impulse of 1 comes out as 0.62 at once, then as 1 - 0.62
                // * 0.62 = 0.6156 one buffer length later.
                const float w = v - 0.62f * d;
                diffusers[k].store (diffuserIndex[k], w);
                if (++diffuserIndex[k] == diffusers[k].size())
                    diffuserIndex[k] = 0;
                v = 0.62f * w + d;
            }

            lfoPhase += lfoStep;
            if (lfoPhase > 4.0f)
                lfoPhase -= 4.0f;
            // A triangle between -1 and 1: it peaks at phase 1, bottoms at 3 and is back at 0 at
            // 4. Phase 2.5 gives -0.5.
            const float tri = lfoPhase <= 1.0f ? lfoPhase : (lfoPhase <= 3.0f ? 2.0f - lfoPhase : lfoPhase - 4.0f);

            std::array<float, 8> y;
            float sum = 0.0f;
            for (size_t i = 0; i < 8; ++i)
            {
                // All eight lines are read before any is written, since the mix needs the complete
                // sum. Only the first two have a moving delay, up to 6 samples either way.
                y[i] = lines[i].readBehind (lineWrite[i], (float) lineDelay[i] + (i < 2 ? 6.0f * tri : 0.0f));
                sum += y[i];
            }

            // Subtracting a quarter of the sum from each of eight outputs is a reflection, which
            // preserves energy. A lone 1 becomes 0.75 and seven times -0.25, whose squares add up
            // to 1, so decay comes from the gains and damping alone.
            const float mixed = 0.25f * sum;
            for (size_t i = 0; i < 8; ++i)
            {
                const float in = (y[i] - mixed) * ramps[i].next() + v;
                lineState[i] = dampCoef * lineState[i] + (1.0f - dampCoef) * in;
                lines[i].store (lineWrite[i], lineState[i]);
                if (++lineWrite[i] == lines[i].size())
                    lineWrite[i] = 0;
            }
            return 0.125f * sum;
        }

    private:
        struct Buffer
        {
            std::vector<float> data;
            int filled = 0;

            void allocate (int length)
            {
                data.assign ((size_t) std::max (length, 1), 0.0f);
                filled = size();
            }
            int size() const { return (int) data.size(); }
            float at (int i) const { return i < filled ? data[(size_t) i] : 0.0f; }
            void store (int i, float v)
            {
                data[(size_t) i] = v;
                filled = std::min (filled + 1, size());
            }
            // Interpolates between two neighbours. From 10 with a delay of 12.25 in a buffer of
            // 100, pos is -2.25, wraps to 97.75 and blends a quarter of slot 97 with three
            // quarters of slot 98.
            float readBehind (int from, float delay) const
            {
                float pos = (float) from - delay;
                while (pos < 0.0f)
                    pos += (float) size();
                int i = (int) pos;
                const float frac = pos - (float) i;
                // Adding the size to a tiny negative position can round to exactly the size, one
                // past the last slot.
                if (i >= size())
                    i -= size();
                const int j = i + 1 == size() ? 0 : i + 1;
                return at (i) + frac * (at (j) - at (i));
            }
        };

        void applyDecay()
        {
            // Gives each line a loss of 60 dB per decaySeconds, so longer lines get smaller gains
            // and all fade together. A delay of 1138 at 48 kHz and 2.4 s gives about 0.934.
            for (size_t i = 0; i < 8; ++i)
                ramps[i].setTarget ((float) std::pow (10.0, -3.0 * lineDelay[i] / (rate * (double) decaySeconds)));
        }

        static constexpr double twoPi = 6.283185307179586476925286766559;
        static constexpr double lineSeconds[] = { 0.0237, 0.0293, 0.0371, 0.0419, 0.0473, 0.0539, 0.0591, 0.0677 };
        static constexpr double diffuserSeconds[] = { 0.00477, 0.00359, 0.01273, 0.00931 };

        double rate = 48000.0;
        float sizeScale;
        float decaySeconds = 2.4f;
        float dampCoef = 0.0f, lfoPhase = 0.0f, lfoStep = 0.0f;
        std::array<Buffer, 8> lines;
        std::array<int, 8> lineDelay {}, lineWrite {};
        std::array<float, 8> lineState {};
        std::array<Ramp, 8> ramps;
        std::array<Buffer, 4> diffusers;
        std::array<int, 4> diffuserLength {}, diffuserIndex {};
        Buffer predelay;
        int predelayIndex = 0, predelaySamples = 0;
    };

    struct PlateCase
    {
        double rate;
        float scale;
    };

    class PlateMatchesReference : public ::testing::TestWithParam<PlateCase>
    {
    };

    // Noise with silent gaps, decay changes (some inside a glide, some inside the
    // warm-up after a reset) and resets mid-tail: sample for sample the reference.
    TEST_P (PlateMatchesReference, OverNoiseDecayChangesAndResets)
    {
        const auto [rate, scale] = GetParam();
        PlateReverb plate;
        plate.setSizeScale (scale);
        plate.prepare (rate);
        ReferencePlate reference (scale);
        reference.prepare (rate);

        const auto at = [rate] (double seconds) { return (std::size_t) (seconds * rate); };
        struct Event
        {
            std::size_t sample;
            float decay; // < 0: reset
        };
        const Event events[] = { { at (0.3), 0.4f },
                                 { at (0.305), 9.0f },
                                 { at (0.9), -1.0f },
                                 { at (0.95), 0.05f },
                                 { at (1.4), std::numeric_limits<float>::infinity() },
                                 { at (2.0), -1.0f },
                                 { at (2.0), 20.0f },
                                 { at (2.6), 1.2f } };

        auto in = noise (at (3.0), 17);
        std::fill (in.begin() + (long) at (0.6), in.begin() + (long) at (0.9), 0.0f);
        std::fill (in.begin() + (long) at (2.3), in.end(), 0.0f);

        float peak = 0.0f, worst = 0.0f;
        std::size_t next = 0;
        for (std::size_t n = 0; n < in.size(); ++n)
        {
            // Fires events on an exact sample match, so the table must stay sorted by time. The
            // two events at 2.0 s both run before that sample, in table order.
            for (; next < std::size (events) && events[next].sample == n; ++next)
            {
                if (events[next].decay < 0.0f)
                {
                    plate.reset();
                    reference.reset();
                }
                else
                {
                    plate.setDecaySeconds (events[next].decay);
                    reference.setDecaySeconds (events[next].decay);
                }
            }
            const float want = reference.process (in[n]);
            const float got = plate.process (in[n]);
            peak = std::max (peak, std::abs (want));
            worst = std::max (worst, std::abs (got - want));
            // Needed on its own, because std::max keeps the old value when compared with NaN and
            // worst would hide it.
            ASSERT_TRUE (std::isfinite (got)) << "sample " << n;
        }
        ASSERT_EQ (next, std::size (events));
        EXPECT_GT (peak, 0.05f);
        EXPECT_LE (worst, 1.0e-6f * peak);
    }

    // The block form takes shortcuts (lines side by side, chunks up to the shortest line);
    // it must give the per-sample form's bits, in place or not, at block sizes below and above
    // its chunk and the shortest line, through decay glides, the warm-up after a reset and a
    // rate so low that the shortest line is shorter than a chunk.
    TEST (PlateReverb, BlocksGiveThePerSampleBits)
    {
        for (const double rate : { 48000.0, 44100.0, 8000.0, 2000.0 })
        {
            SCOPED_TRACE (rate);
            PlateReverb blocks, samples;
            for (auto* p : { &blocks, &samples })
            {
                p->setSizeScale (1.031f);
                p->prepare (rate);
            }
            const auto in = noise ((std::size_t) (2.5 * rate), 29);
            std::vector<float> got (in.size()), want (in.size());
            // The list has eight entries and the mode alternates by step, so 512, 7, 65 and 1500
            // run in place and the others from a separate input.
            const int sizes[] = { 512, 1, 7, 64, 65, 200, 1500, 3000 };
            std::size_t start = 0;
            for (int step = 0; start < in.size(); ++step)
            {
                if (step == 9 || step == 30)
                    for (auto* p : { &blocks, &samples })
                        p->setDecaySeconds (step == 9 ? 0.3f : 6.0f);
                if (step == 17)
                    for (auto* p : { &blocks, &samples })
                        p->reset();

                const auto n = std::min ((std::size_t) sizes[step % (int) std::size (sizes)], in.size() - start);
                if (step % 2 == 0)
                {
                    std::copy (in.begin() + (long) start, in.begin() + (long) (start + n), got.begin() + (long) start);
                    blocks.process (got.data() + start, got.data() + start, (int) n);
                }
                else
                    blocks.process (in.data() + start, got.data() + start, (int) n);
                for (std::size_t k = start; k < start + n; ++k)
                    want[k] = samples.process (in[k]);
                start += n;
            }
            float peak = 0.0f;
            for (std::size_t k = 0; k < in.size(); ++k)
            {
                // Comparing bits also tells 0 from -0, which == would accept as equal.
                ASSERT_EQ (std::bit_cast<std::uint32_t> (got[k]), std::bit_cast<std::uint32_t> (want[k]))
                    << "sample " << k << ": " << got[k] << " against " << want[k];
                peak = std::max (peak, std::abs (want[k]));
            }
            EXPECT_GT (peak, 0.05f);
        }
    }

    INSTANTIATE_TEST_SUITE_P (Rates,
                              PlateMatchesReference,
                              ::testing::Values (PlateCase { 48000.0, 1.0f },
                                                 PlateCase { 48000.0, 1.031f },
                                                 PlateCase { 44100.0, 1.0f },
                                                 PlateCase { 96000.0, 1.031f },
                                                 PlateCase { 16000.0, 1.0f }));
} // namespace
} // namespace TOV_UNITY_ID
