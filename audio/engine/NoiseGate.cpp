#include "audio/engine/NoiseGate.h"

#include "common/UnityId.h"

#include <algorithm>
#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
constexpr float flushLevel = 1.0e-20f;

// The close threshold sits 3 dB under the open threshold.
constexpr float closeRatio = 0.70794582f;

// Starting values until the first block applies the real settings.
constexpr float initialThreshold = 0.00266967f;
constexpr float initialFloor = 0.001f;

float attackCoefFor (double rate) noexcept
{
    return (float) std::exp (-1.0 / (0.001 * rate));
}

// Falls 60 dB (ln 0.001) over the release time.
float releaseCoefFor (float releaseMs, double rate) noexcept
{
    return std::exp (-6.9077554f / (releaseMs * 0.001f * (float) rate));
}
} // namespace
} // namespace TOV_UNITY_ID

void NoiseGate::prepare (double frontRate) noexcept
{
    using namespace TOV_UNITY_ID;
    rate = frontRate >= 8000.0 ? frontRate : 8000.0;

    keyFilterCoef = (float) std::exp (-2.0 * 3.14159265358979323846 * 20.0 / rate);
    envRiseCoef = (float) std::exp (-1.0 / (0.00015 * rate));
    envFallCoef = (float) std::exp (-1.0 / (0.015 * rate));

    const auto hold = (int) (0.005 * rate);
    holdSamples = hold < 2 ? 1 : hold;

    for (auto* r : { &thresholdRamp, &floorRamp, &attackRamp, &releaseRamp })
        r->prepare (rate);

    threshold = initialThreshold;
    floor = initialFloor;
    attackMs = 1.0f;
    thresholdRamp.jumpTo (threshold);
    floorRamp.jumpTo (floor);
    attackRamp.jumpTo (attackCoefFor (rate));
    releaseRamp.jumpTo (releaseCoefFor (releaseMs, rate));

    reset();
}

void NoiseGate::reset() noexcept
{
    keyPrev = keyHp = 0.0f;
    envelope = 0.0f;
    holdLeft = 0;
    open = false;
    gain = floorRamp.getCurrent();
}

void NoiseGate::setSettings (float thresholdDb, float newReleaseMs, float depthDb) noexcept
{
    using namespace TOV_UNITY_ID;
    if (std::isfinite (thresholdDb))
    {
        const float linear = thresholdDb <= -100.0f ? 0.0f : std::pow (10.0f, thresholdDb / 20.0f);
        threshold = std::clamp (linear, 1.0e-4f, 0.1f);
        thresholdRamp.setTarget (threshold);
    }

    attackMs = 1.0f;
    attackRamp.setTarget (attackCoefFor (rate));

    if (std::isfinite (newReleaseMs))
    {
        releaseMs = std::clamp (newReleaseMs, 20.0f, 1500.0f);
        releaseRamp.setTarget (releaseCoefFor (releaseMs, rate));
    }

    if (std::isfinite (depthDb))
    {
        floor = depthDb < -80.0f ? 1.0e-4f : std::pow (10.0f, std::min (depthDb, 0.0f) / 20.0f);
        floorRamp.setTarget (floor);
    }
}

float NoiseGate::process (float in, float key) noexcept
{
    using namespace TOV_UNITY_ID;
    const float thr = thresholdRamp.next();
    const float fl = floorRamp.next();
    const float a = attackRamp.next();
    const float r = releaseRamp.next();

    float h = keyFilterCoef * keyHp + (key - keyPrev);
    keyPrev = key;
    if (std::abs (h) < flushLevel)
        h = 0.0f;

    // A non-finite key would stay in the filter forever and hold the gate
    // open; start the key afresh instead.
    if (!std::isfinite (h))
        h = keyPrev = 0.0f;
    keyHp = h;

    const float e = std::abs (h);
    envelope = e + (envelope - e) * (e > envelope ? envRiseCoef : envFallCoef);
    if (envelope < flushLevel)
        envelope = 0.0f;

    float target = 1.0f;
    bool closedRule = true;
    const float tc = thr * closeRatio;

    if (envelope >= thr)
    {
        open = true;
        holdLeft = holdSamples;
        closedRule = false;
    }
    else if (open)
    {
        if (envelope >= tc)
        {
            holdLeft = holdSamples;
            closedRule = false;
        }
        else if (holdLeft > 0)
        {
            --holdLeft;
            closedRule = false;
        }
        else
        {
            open = false;
        }
    }

    if (closedRule)
    {
        const float ratio = std::min (1.0f, envelope / tc);
        target = std::max (fl, ratio * ratio);
    }

    const float coef = gain < target ? a : r;
    float g = target + (gain - target) * coef;
    g = std::clamp (g, fl, 1.0f);

    // Rising towards 1, the float step stalls a few ulps short of 0.999999
    // (the last bit of the remaining distance rounds back to itself), so a
    // stalled gain counts as arrived too; an open gate is then exactly 1.
    if (target == 1.0f && (g > 0.999999f || g == gain))
        g = 1.0f;

    gain = g;
    return in * g;
}
