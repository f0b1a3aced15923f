/*
 * Turns one mono sample at a time into reverb: the input is high-passed and stored in the
 * pre-delay, and a delayed tap of it runs through a chain of allpasses before it is fed to eight
 * recirculating delay lines. prepare converts times and frequencies into sample counts and
 * coefficients that process only reads, so a new rate or shape needs prepare again, while setDecay
 * alters the line gains alone.
 */
#include "AmbientNetwork.h"

#include "ReverbLines.h"
#include "common/UnityId.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
    constexpr double hallSeconds[] = { 0.0311, 0.0437, 0.0593, 0.0679, 0.0797, 0.0893, 0.1019, 0.1133 };
    constexpr double springSeconds[] = { 0.0293, 0.0377, 0.0431, 0.0533, 0.0611, 0.0719, 0.0833, 0.0971 };
    constexpr double earlySeconds[] = { 0.027, 0.047, 0.071 };
    constexpr float earlyGains[] = { 0.19f, 0.13f, -0.08f };
} // namespace
} // namespace TOV_UNITY_ID

void AmbientNetwork::prepare (double newRate, float scale, bool spring, bool modulate)
{
    using namespace TOV_UNITY_ID;
    rate = (std::isfinite (newRate) && newRate > 0.0) ? newRate : 48000.0;
    const double s = (std::isfinite (scale) && scale > 0.0f) ? (double) scale : 1.0;
    springShape = spring;
    modulated = modulate;

    const auto* seconds = springShape ? springSeconds : hallSeconds;
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        // The size scale stretches lines and allpasses but not the pre-delay or early taps, so two
        // differently scaled networks keep the same early timing.
        lineDelay[i] = (float) (rate * seconds[i] * s);
        // The 32 extra samples leave room for the sweep: at 48 kHz and scale 1 the first hall line
        // is 1492.8 samples, and a depth of 12 reads back as far as 1504.8.
        lines[i].allocate ((int) lineDelay[i] + 32);
        lineGainRamps[i].prepare (rate);
    }

    for (size_t k = 0; k < (size_t) numDiffusers; ++k)
    {
        diffuserDelay[k] = std::max (1, (int) ((0.00031 + (double) k * 0.000113) * rate * s));
        diffusers[k].allocate (diffuserDelay[k] + 1);
    }

    predelay.allocate ((int) (0.15 * rate) + 1);

    inputHighPass.setHighPass (rate, springShape ? 180.0 : 100.0, 0.707);
    outputLowPass.setLowPass (rate, springShape ? 4600.0 : 10000.0, 0.707);
    dampCoef = (float) std::exp (-juce::MathConstants<double>::twoPi * (springShape ? 3600.0 : 5700.0) / rate);
    lfoStep = (float) ((modulated ? 0.43 : 0.13) / rate);

    diffusersUsed = springShape ? 16 : 4;
    diffuserGain = springShape ? 0.72f : 0.57f;
    // Spring takes precedence over modulated and keeps its lines still.
    modDepth = springShape ? 0.0f : (modulated ? 12.0f : 1.2f);
    tapSamples = (float) ((springShape ? 0.004 : 0.019) * rate);
    for (size_t e = 0; e < earlySamples.size(); ++e)
        earlySamples[e] = (float) (earlySeconds[e] * rate);

    applyDecay();
    // Without this jump the gains would glide from those of the previous rate or shape.
    for (auto& r : lineGainRamps)
        r.jumpToTarget();

    restartState();
}

void AmbientNetwork::reset() noexcept
{
    for (auto& b : lines)
        b.clear();
    for (auto& b : diffusers)
        b.clear();
    predelay.clear();

    // The decay gains are left alone, so a glide under way carries on.
    restartState();
}

void AmbientNetwork::restartState() noexcept
{
    lineWrite.fill (0);
    diffuserWrite.fill (0);
    predelayWrite = 0;
    lineState.fill (0.0f);
    inputHighPass.reset();
    outputLowPass.reset();
    lfoPhase = 0.0f;
}

void AmbientNetwork::setDecay (float seconds) noexcept
{
    const float d = std::isfinite (seconds) ? std::clamp (seconds, 0.3f, 6.0f) : 2.4f;
    if (d == decaySeconds)
        return;

    decaySeconds = d;
    applyDecay();
}

void AmbientNetwork::applyDecay() noexcept
{
    // Each pass of d seconds must lose 60 d / decay dB, so longer lines get smaller gains and all
    // fade at the same speed. With 2.4 s, the 0.0311 s line gets 10^(-0.0389), about 0.914.
    for (size_t i = 0; i < (size_t) numLines; ++i)
        lineGainRamps[i].setTarget ((float) std::pow (10.0, -3.0 * (double) lineDelay[i] / (rate * (double) decaySeconds)));
}

float AmbientNetwork::process (float x) noexcept
{
    using namespace TOV_UNITY_ID;
    // Before prepare there is no storage to write to or wrap around in.
    if (predelay.data.empty())
        return 0.0f;

    const float u = inputHighPass.processSample (x);
    predelay.store (predelayWrite, u);
    if (++predelayWrite == predelay.size())
        predelayWrite = 0;

    float v = predelay.readBehind (predelayWrite, tapSamples);

    float early = 0.0f;
    if (! springShape)
        for (size_t e = 0; e < earlySamples.size(); ++e)
            early += earlyGains[e] * predelay.readBehind (predelayWrite, earlySamples[e]);

    for (size_t k = 0; k < (size_t) diffusersUsed; ++k)
    {
        auto& buffer = diffusers[k];
        auto& w = diffuserWrite[k];
        int readPos = w - diffuserDelay[k];
        if (readPos < 0)
            readPos += buffer.size();

        const float d = buffer.at (readPos);
        // Allpass step: echoes are spread while the level at every frequency stays the same. With
        // gain 0.57, an impulse of 1 gives 0.57 at once and 1 - 0.57 x 0.57 = 0.675 one delay
        // later.
        const float a = v - diffuserGain * d;
        buffer.store (w, a);
        if (++w == buffer.size())
            w = 0;
        v = diffuserGain * a + d;
    }
    const float diffused = v;

    lfoPhase += lfoStep;
    if (lfoPhase >= 1.0f)
        lfoPhase -= 1.0f;

    std::array<float, numLines> y;
    float sum = 0.0f;
    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        float delay = lineDelay[i];
        if (! springShape)
        {
            // Each line's triangle is an eighth of a cycle on from the last,
            // so the lines never move together.
            float ph = lfoPhase + (float) i * 0.125f;
            if (ph >= 1.0f)
                ph -= 1.0f;
            // The triangle runs from -1 at phase 0 through 0 at 0.25 to +1 at 0.5, so the delay
            // swings by modDepth either way.
            delay += (1.0f - 4.0f * std::abs (ph - 0.5f)) * modDepth;
        }
        y[i] = lines[i].readBehind (lineWrite[i], delay);
        sum += y[i];
    }

    feedBackLines (lines, lineWrite, lineState, lineGainRamps, y, sum, diffused, dampCoef);

    // Alternating signs make whatever the lines have in common cancel, unlike the plain sum handed
    // to the feedback.
    const float alternating = y[0] - y[1] + y[2] - y[3] + y[4] - y[5] + y[6] - y[7];
    return outputLowPass.processSample (0.125f * alternating + early);
}
