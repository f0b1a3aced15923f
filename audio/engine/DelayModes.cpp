#include "DelayModes.h"

#include "common/FiniteValues.h"
#include "common/UnityId.h"

#include <algorithm>
#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
    constexpr float minTimeMs[] = { 20.0f, 50.0f, 12.5f, 200.0f };
    constexpr float maxTimeMs[] = { 2000.0f, 200.0f, 50.0f, 800.0f };

    // One-pole glide of the read position: a time change bends the pitch of
    // the echoes rather than jumping (about 23 ms at 48 kHz).
    constexpr double glideCoef = 0.0009;

} // namespace
} // namespace TOV_UNITY_ID

DelayModes::~DelayModes() = default;

void DelayModes::prepare (double newRate)
{
    // A host that reports no usable rate still gets a working delay.
    rate = (std::isfinite (newRate) && newRate > 0.0) ? newRate : 48000.0;
    holdRate = rate;

    line.assign ((std::size_t) (2.2 * rate) + 4, 0.0f);
    captureRing.assign ((std::size_t) (0.81 * rate) + 4, 0.0f);
    loop.assign (captureRing.size(), 0.0f);

    lowPass.setLowPass (rate, 3200.0, 0.707);
    highPass.setHighPass (rate, 180.0, 0.707);

    for (auto* r : { &wetRamp, &feedbackRamp, &holdFadeRamp, &loopGainRamp })
        r->prepare (rate);

    lfoStep = (float) (0.33 / rate);
    modDepth = 3.0f;
    timeSamples = (float) (rate * (double) timeMs * 0.001);

    reset();
}

void DelayModes::reset() noexcept
{
    filled = 0;
    writeIndex = 0;
    lowPass.reset();
    highPass.reset();
    captureIndex = 0;
    loopPos = 0;
    loopLen = 0;
    crossfade = 0;
    captureFilled = 0;
    captured = false;
    hold = false;
    holdFadeRamp.jumpTo (0.0f);
    glideFromTarget = true;
    // The wander restarts as well, so echoes after a clear never depend on how long the
    // delay happened to run before it.
    lfoPhase = 0.0f;
}

void DelayModes::configure (float delayMode, float delayTimeMs, float delayShortTimeMs,
                            float delayFeedback, float delayMix, bool holdPressed) noexcept
{
    using namespace TOV_UNITY_ID;
    // Clamped before truncating: a huge float does not fit an int.
    const int m = std::isfinite (delayMode) ? (int) std::clamp (delayMode, 0.0f, 3.0f) : 0;
    mode = m;

    const float t = ZB::finiteOr (m == 2 ? delayShortTimeMs : delayTimeMs, 400.0f);
    timeSetting = t;
    timeMs = std::clamp (std::clamp (t, minTimeMs[m], maxTimeMs[m]), 12.5f, 2000.0f);
    timeSamples = (float) (rate * (double) timeMs * 0.001);

    if (glideFromTarget)
    {
        smoothedDelay = (double) timeSamples;
        glideFromTarget = false;
    }

    hold = m == 3 && holdPressed;

    // A non-finite amount would poison the line for good; it counts as none.
    feedback = std::clamp (ZB::finiteOr (delayFeedback, 0.0f), 0.0f, 0.95f);
    mix = std::clamp (ZB::finiteOr (delayMix, 0.0f), 0.0f, 1.0f);
    mixSetting = mix;
    loopGainRamp.setTarget (mixSetting);
}

void DelayModes::capture() noexcept
{
    const auto ringLength = captureRing.size();
    const double holdMs = (double) std::clamp (ZB::finiteOr (timeSetting, 400.0f), 200.0f, 800.0f);
    auto len = (std::size_t) std::llround (holdMs * 0.001 * holdRate) + (std::size_t) (0.004 * holdRate);
    len = std::min (len, ringLength);

    // Newest first, counting back from the last written ring position; a
    // position not written since the last clear is silence.
    for (std::size_t back = 0; back < len; ++back)
    {
        const auto ringPos = (captureIndex + 2 * ringLength - 1 - back) % ringLength;
        loop[len - 1 - back] = back < captureFilled ? captureRing[ringPos] : 0.0f;
    }

    loopLen = len;
    crossfade = std::min (len / 4, (std::size_t) (0.004 * holdRate));
    loopPos = crossfade;
    holdFadeRamp.setTarget (1.0f);
    captured = true;
}

float DelayModes::process (float x) noexcept
{
    using namespace TOV_UNITY_ID;
    if (line.empty())
        return x;

    if (! std::isfinite (x))
        x = 0.0f;

    if (hold && ! captured)
        capture();
    else if (! hold && captured)
    {
        captured = false;
        holdFadeRamp.setTarget (0.0f);
    }

    const auto ringLength = captureRing.size();
    captureRing[captureIndex] = x;
    captureFilled = std::min (captureFilled + 1, ringLength);
    if (++captureIndex == ringLength)
        captureIndex = 0;

    wetRamp.setTarget (mix);
    feedbackRamp.setTarget (feedback);

    smoothedDelay += ((double) timeSamples - smoothedDelay) * glideCoef;

    lfoPhase += lfoStep;
    if (lfoPhase > 4.0f)
        lfoPhase -= 4.0f;
    const float tri = lfoPhase <= 1.0f ? lfoPhase : (lfoPhase <= 3.0f ? 2.0f - lfoPhase : lfoPhase - 4.0f);

    const auto length = line.size();
    double pos = (double) writeIndex - ((double) (tri * modDepth) + smoothedDelay);
    while (pos < 0.0)
        pos += (double) length;

    // pos is not negative here, so truncation is its floor.
    auto i = (std::size_t) pos;
    const auto frac = (float) (pos - (double) i);
    if (i >= length) // pos a hair below zero rounds up to the length itself
        i -= length;
    const auto j = i + 1 == length ? std::size_t { 0 } : i + 1;
    const float a = i < filled ? line[i] : 0.0f;
    const float b = j < filled ? line[j] : 0.0f;
    const float c = a + frac * (b - a);

    const float y = highPass.processSample (lowPass.processSample (c));
    line[(std::size_t) writeIndex] = x + 0.83f * std::tanh (1.2f * y) * feedbackRamp.next();
    filled = std::min (filled + 1, length);
    if ((std::size_t) ++writeIndex == length)
        writeIndex = 0;

    const float out = x + c * wetRamp.next();

    const float k = holdFadeRamp.next();
    const float g = loopGainRamp.next();
    if (k != 0.0f && loopLen > 0)
    {
        float p = loop[loopPos];
        if (crossfade > 0 && loopPos >= loopLen - crossfade)
        {
            // The loop's end fades into its start. Float weights: in whole
            // numbers j / crossfade would always be 0 and the seam would click.
            const auto from = loopPos + crossfade - loopLen;
            const float w = (float) from / (float) crossfade;
            p = p * (1.0f - w) + w * loop[from];
        }
        loopPos = loopPos + 1 == loopLen ? crossfade : loopPos + 1;

        const float h = x + p * g;
        return k == 1.0f ? h : out + (h - out) * k;
    }

    return out;
}
