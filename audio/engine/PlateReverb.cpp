#include "PlateReverb.h"

#include "ReverbLines.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr double lineSeconds[] = { 0.0237, 0.0293, 0.0371, 0.0419, 0.0473, 0.0539, 0.0591, 0.0677 };
    constexpr double diffuserSeconds[] = { 0.00477, 0.00359, 0.01273, 0.00931 };
    constexpr float diffuserGain = 0.62f;
    constexpr float wobbleSamples = 6.0f;
} // namespace

void PlateReverb::setSizeScale (float scale) noexcept
{
    sizeScale = std::isfinite (scale) && scale > 0.0f ? scale : 1.0f;
}

void PlateReverb::prepare (double newRate)
{
    rate = (std::isfinite (newRate) && newRate > 0.0) ? newRate : 48000.0;

    dampCoef = (float) std::min (std::max (std::exp (-twoPi * (double) dampingHz / rate), 0.0), 0.999);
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

    predelay.allocate ((int) (0.2 * rate) + 2);
    predelaySamples = std::min ((int) ((double) predelayMs * 0.001 * rate), predelay.size() - 1);

    applyDecay();
    for (auto& r : lineGainRamps)
        r.jumpToTarget();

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
}

float PlateReverb::process (float x) noexcept
{
    if (predelay.data.empty())
        return 0.0f;

    predelay.store (predelayIndex, x);
    float v = predelay.readBehind (predelayIndex, (float) predelaySamples);
    if (++predelayIndex == predelay.size())
        predelayIndex = 0;

    for (size_t k = 0; k < (size_t) numDiffusers; ++k)
    {
        auto& idx = diffuserIndex[k];
        const float d = diffusers[k].at (idx);
        const float w = v - diffuserGain * d;
        diffusers[k].store (idx, w);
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
    float sum = 0.0f;
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        const float delay = (float) lineDelay[i] + (i < 2 ? wobbleSamples * tri : 0.0f);
        y[i] = lines[i].readBehind (lineWrite[i], delay);
        sum += y[i];
    }

    feedBackLines (lines, lineWrite, lineState, lineGainRamps, y, sum, diffused, dampCoef);

    return 0.125f * sum;
}
