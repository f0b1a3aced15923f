#include "PlateReverb.h"

#include "common/UnityId.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <juce_core/juce_core.h>

#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
    // The eight lines side by side fill one AVX register. No multiply-add fusing: the chunk
    // must give the per-sample form's bits, which runs on any x86-64.
    #define TOV_PLATE_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default"), optimize ("fp-contract=off")))
#else
    #define TOV_PLATE_CLONES
#endif

namespace TOV_UNITY_ID
{
namespace
{
    constexpr double lineSeconds[] = { 0.0237, 0.0293, 0.0371, 0.0419, 0.0473, 0.0539, 0.0591, 0.0677 };
    constexpr double diffuserSeconds[] = { 0.00477, 0.00359, 0.01273, 0.00931 };
    constexpr float diffuserGain = 0.62f;
    constexpr float wobbleSamples = 6.0f;
} // namespace
} // namespace TOV_UNITY_ID

void PlateReverb::setSizeScale (float scale) noexcept
{
    sizeScale = std::isfinite (scale) && scale > 0.0f ? scale : 1.0f;
}

void PlateReverb::prepare (double newRate)
{
    using namespace TOV_UNITY_ID;
    rate = (std::isfinite (newRate) && newRate > 0.0) ? newRate : 48000.0;

    dampCoef = (float) std::min (std::max (std::exp (-juce::MathConstants<double>::twoPi * (double) dampingHz / rate), 0.0), 0.999);
    lfoStep = (float) (0.6 / rate);
    lfoPhase = 0.0f;

    for (int i = 0; i < numLines; ++i)
    {
        const int d = (int) ((double) sizeScale * rate * lineSeconds[i]);
        lineDelay[(size_t) i] = d + 1;
        lines[(size_t) i].allocate (d + 65);
        lineGainRamps[(size_t) i].prepare (rate);
    }

    for (int k = 0; k < numDiffusers; ++k)
    {
        diffuserLength[(size_t) k] = (int) (rate * diffuserSeconds[k]) + 1;
        diffusers[(size_t) k].allocate (diffuserLength[(size_t) k]);
    }

    // A chunk must end before the shortest line, wobbled back by its most and read one sample
    // further for the interpolation, reaches what the chunk writes.
    chunkLimit = std::max (1, *std::min_element (lineDelay.begin(), lineDelay.end()) - (int) wobbleSamples - 2);

    predelay.allocate ((int) (0.2 * rate) + 2);
    predelaySamples = std::min ((int) ((double) predelayMs * 0.001 * rate), predelay.size() - 1);

    // Nor may a chunk overwrite what a diffuser or the pre-delay still has to read in it.
    chunkLimit = std::min ({ chunkLimit, *std::min_element (diffuserLength.begin(), diffuserLength.end()),
                             predelay.size() - predelaySamples });

    applyDecay();
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        lineGainRamps[i].jumpToTarget();
        lineGainNow[i] = lineGainRamps[i].getCurrent();
    }
    rampSamplesLeft = 0;
    allWritten = true;

    lineWrite.fill (0);
    diffuserIndex.fill (0);
    predelayIndex = 0;
    lineState.fill (0.0f);
}

void PlateReverb::reset() noexcept
{
    for (auto& b : lines)
        b.clear();
    for (auto& b : diffusers)
        b.clear();
    predelay.clear();

    lineWrite.fill (0);
    diffuserIndex.fill (0);
    predelayIndex = 0;
    lineState.fill (0.0f);
    // The wobble restarts too, so what follows a reset does not depend on how long the
    // plate ran before it (the warm-up's length varies with the host's block size).
    lfoPhase = 0.0f;
    allWritten = false;
}

void PlateReverb::setDecaySeconds (float seconds) noexcept
{
    decaySeconds = std::isfinite (seconds) ? std::max (seconds, 0.05f) : 2.4f;
    applyDecay();
}

void PlateReverb::applyDecay() noexcept
{
    // Each pass through a line loses its share of 60 dB, so every line decays
    // at the same rate in time whatever its length.
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        lineGain[i] = (float) std::pow (10.0, -3.0 * lineDelay[i] / (rate * (double) decaySeconds));
        lineGainRamps[i].setTarget (lineGain[i]);
    }
    // Every glide ends within this many samples; after that the gains stand still.
    rampSamplesLeft = lineGainRamps[0].getSteps();
}

float PlateReverb::process (float x) noexcept
{
    if (predelay.data.empty())
        return 0.0f;

    if (allWritten)
        return run<true> (x);

    const float out = run<false> (x);
    const auto full = [] (const ReverbBuffer& b) { return b.filled == b.size(); };
    allWritten = full (predelay) && std::all_of (lines.begin(), lines.end(), full)
                 && std::all_of (diffusers.begin(), diffusers.end(), full);
    return out;
}

void PlateReverb::process (const float* in, float* out, int n) noexcept
{
    int done = 0;
    while (done < n)
    {
        if (! allWritten || rampSamplesLeft > 0 || predelay.data.empty())
        {
            out[done] = process (in[done]);
            ++done;
            continue;
        }
        const int m = std::min ({ n - done, maxChunk, chunkLimit });
        runChunk (in + done, out + done, m);
        done += m;
    }
}

namespace TOV_UNITY_ID
{
namespace
{
    /** Calls f (k, position, count) for the one or two stretches in which a ring buffer of
        `length` samples holds n samples from `start` on: chunk samples k to k + count - 1 sit
        at position to position + count - 1. start lies in (-length, length). */
    template <typename F>
    inline void forStretches (int start, int length, int n, F&& f) noexcept
    {
        if (start < 0)
            start += length;
        const int first = std::min (n, length - start);
        f (0, start, first);
        if (first < n)
            f (first, 0, n - first);
    }
}
} // namespace TOV_UNITY_ID

TOV_PLATE_CLONES
void PlateReverb::runChunk (const float* in, float* out, int n) noexcept
{
    using namespace TOV_UNITY_ID;
    // The same arithmetic as run<true>, in the same order for every sample, so the results
    // are the same bits. No buffer reads in this chunk what the chunk writes into it (n is at
    // most chunkLimit), so the pre-delay and each diffuser take the whole chunk at a time.
    using Lines = float __attribute__ ((vector_size (4 * numLines)));
    static_assert (numLines == 8);

    float diffused[maxChunk];
    {
        float* buffer = predelay.data.data();
        forStretches (predelayIndex, predelay.size(), n, [&] (int k, int at, int count) noexcept
                      { std::memcpy (buffer + at, in + k, sizeof (float) * (size_t) count); });
        forStretches (predelayIndex - predelaySamples, predelay.size(), n, [&] (int k, int at, int count) noexcept
                      { std::memcpy (diffused + k, buffer + at, sizeof (float) * (size_t) count); });
        predelayIndex += n;
        if (predelayIndex >= predelay.size())
            predelayIndex -= predelay.size();
    }

    for (size_t d = 0; d < (size_t) numDiffusers; ++d)
    {
        float* __restrict buffer = diffusers[d].data.data();
        const int length = diffusers[d].size();
        forStretches (diffuserIndex[d], length, n, [&] (int k, int at, int count) noexcept
        {
            float* __restrict v = diffused + k;
            float* __restrict b = buffer + at;
            for (int j = 0; j < count; ++j)
            {
                const float delayed = b[j];
                const float w = v[j] - diffuserGain * delayed;
                b[j] = w;
                v[j] = diffuserGain * w + delayed;
            }
        });
        diffuserIndex[d] += n;
        if (diffuserIndex[d] >= length)
            diffuserIndex[d] -= length;
    }

    float tri[maxChunk];
    for (int k = 0; k < n; ++k)
    {
        lfoPhase += lfoStep;
        if (lfoPhase > 4.0f)
            lfoPhase -= 4.0f;
        tri[k] = lfoPhase <= 1.0f ? lfoPhase : (lfoPhase <= 3.0f ? 2.0f - lfoPhase : lfoPhase - 4.0f);
    }

    // Every line's outputs for the whole chunk, one sample's eight lines side by side.
    alignas (32) float y[maxChunk][numLines];
    for (size_t i = 0; i < 2; ++i)
    {
        const float* data = lines[i].data.data();
        const int length = lines[i].size();
        for (int k = 0, w = lineWrite[i]; k < n; ++k)
        {
            const float delay = (float) lineDelay[i] + wobbleSamples * tri[k];
            float pos = (float) w - delay;
            if (pos < 0.0f)
                pos += (float) length;
            int a = (int) pos;
            const float frac = pos - (float) a;
            if (a >= length)
                a -= length;
            const int b = a + 1 == length ? 0 : a + 1;
            const float ya = data[a];
            y[k][i] = ya + frac * (data[b] - ya);
            if (++w == length)
                w = 0;
        }
    }
    for (size_t i = 2; i < (size_t) numLines; ++i)
    {
        const float* data = lines[i].data.data();
        const int length = lines[i].size();
        int a = lineWrite[i] - lineDelay[i];
        if (a < 0)
            a += length;
        // Up to the buffer's end, then on from its start.
        const int first = std::min (n, length - a);
        for (int k = 0; k < first; ++k)
            y[k][i] = data[a + k];
        for (int k = first; k < n; ++k)
            y[k][i] = data[k - first];
    }

    Lines gains, state;
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        gains[i] = lineGainNow[i];
        state[i] = lineState[i];
    }
    const float keep = dampCoef, take = 1.0f - dampCoef;

    alignas (32) float written[maxChunk][numLines];
    for (int k = 0; k < n; ++k)
    {
        Lines yk;
        std::memcpy (&yk, y[k], sizeof (yk));
        float sum = 0.0f;
        for (size_t i = 0; i < (size_t) numLines; ++i)
            sum += yk[i];

        const Lines lineIn = (yk - 0.25f * sum) * gains + diffused[k];
        state = keep * state + take * lineIn;
        std::memcpy (written[k], &state, sizeof (state));
        out[k] = 0.125f * sum;
    }
    for (size_t i = 0; i < (size_t) numLines; ++i)
        lineState[i] = state[i];

    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        float* data = lines[i].data.data();
        const int length = lines[i].size();
        int& w = lineWrite[i];
        const int first = std::min (n, length - w);
        for (int k = 0; k < first; ++k)
            data[w + k] = written[k][i];
        for (int k = first; k < n; ++k)
            data[k - first] = written[k][i];
        w += n;
        if (w >= length)
            w -= length;
    }
}

template <bool fullyWritten>
float PlateReverb::run (float x) noexcept
{
    using namespace TOV_UNITY_ID;
    // Until every buffer has been written through, positions not yet written read as silence.
    const auto read = [] (const ReverbBuffer& b, int i) noexcept
    {
        if constexpr (fullyWritten)
            return b.data[(size_t) i];
        else
            return b.at (i);
    };
    const auto write = [] (ReverbBuffer& b, int i, float v) noexcept
    {
        if constexpr (fullyWritten)
            b.data[(size_t) i] = v;
        else
            b.store (i, v);
    };

    // A whole number of samples behind: nothing to interpolate.
    write (predelay, predelayIndex, x);
    int p = predelayIndex - predelaySamples;
    if (p < 0)
        p += predelay.size();
    float v = read (predelay, p);
    if (++predelayIndex == predelay.size())
        predelayIndex = 0;

    for (size_t k = 0; k < (size_t) numDiffusers; ++k)
    {
        auto& idx = diffuserIndex[k];
        const float d = read (diffusers[k], idx);
        const float w = v - diffuserGain * d;
        write (diffusers[k], idx, w);
        if (++idx == diffusers[k].size())
            idx = 0;
        v = diffuserGain * w + d;
    }
    const float diffused = v;

        lfoPhase += lfoStep;
    if (lfoPhase > 4.0f)
        lfoPhase -= 4.0f;
    const float tri = lfoPhase <= 1.0f ? lfoPhase : (lfoPhase <= 3.0f ? 2.0f - lfoPhase : lfoPhase - 4.0f);

    std::array<float, numLines> y;

    // The two wobbling lines interpolate; each is longer than its delay plus the
    // wobble, so one wrap is enough.
    for (size_t i = 0; i < 2; ++i)
    {
        const int length = lines[i].size();
        const float delay = (float) lineDelay[i] + wobbleSamples * tri;
        float pos = (float) lineWrite[i] - delay;
        if (pos < 0.0f)
            pos += (float) length;

        // pos is not negative here, so truncation is its floor.
        int a = (int) pos;
        const float frac = pos - (float) a;
        if (a >= length) // a hair below zero rounds up to the length itself
            a -= length;
        const int b = a + 1 == length ? 0 : a + 1;
        const float ya = read (lines[i], a);
        y[i] = ya + frac * (read (lines[i], b) - ya);
    }

    // The others are a whole number of samples long.
    for (size_t i = 2; i < (size_t) numLines; ++i)
    {
        int a = lineWrite[i] - lineDelay[i];
        if (a < 0)
            a += lines[i].size();
        y[i] = read (lines[i], a);
    }

    float sum = 0.0f;
    for (auto yi : y)
        sum += yi;

    if (rampSamplesLeft > 0)
    {
        --rampSamplesLeft;
        for (size_t i = 0; i < (size_t) numLines; ++i)
            lineGainNow[i] = lineGainRamps[i].next();
    }

    // Householder mixing (I - J/4), lossless for eight lines: the decay comes only
    // from the line gains and the damping.
    const float mixed = 0.25f * sum;
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        const float in = (y[i] - mixed) * lineGainNow[i] + diffused;
        lineState[i] = dampCoef * lineState[i] + (1.0f - dampCoef) * in;
    }

    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        write (lines[i], lineWrite[i], lineState[i]);
        if (++lineWrite[i] == lines[i].size())
            lineWrite[i] = 0;
    }

    return 0.125f * sum;
}
