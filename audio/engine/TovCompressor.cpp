#include "audio/engine/TovCompressor.h"

#include "common/UnityId.h"

#include <algorithm>
#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
constexpr float compFlushLevel = 1.0e-20f;

float coefFor (double seconds, double rate) noexcept
{
    return (float) std::exp (-1.0 / (seconds * rate));
}

struct Targets
{
    float thresholdDb, slope;
};

// Above 0.75 the threshold drops and the ratio rises along a smoothstep,
// so the last quarter of the knob turns the compressor into a squasher.
Targets targetsFor (float s) noexcept
{
    const float t = std::clamp (4.0f * (s - 0.75f), 0.0f, 1.0f);
    const float k = t * t * (3.0f - 2.0f * t);
    return { -8.0f - 24.0f * s * s - 18.0f * k, 1.0f - 1.0f / (4.0f + 4.0f * k) };
}
} // namespace
} // namespace TOV_UNITY_ID

void TovCompressor::prepare (double frontRate, bool compOn) noexcept
{
    using namespace TOV_UNITY_ID;
    rate = frontRate >= 8000.0 ? frontRate : 8000.0;

    sideChain.setLowPass (rate, std::min (0.4 * rate, 4000.0), 0.707);

    fastRiseCoef = coefFor (0.005, rate);
    fastFallCoef = coefFor (0.120, rate);
    slowRiseCoef = coefFor (0.100, rate);
    slowFallCoef = coefFor (0.350, rate);
    reductionCoef = coefFor (0.002, rate);

    for (auto* r : { &thresholdRamp, &outputRamp, &slopeRamp })
        r->prepare (rate);

    // Until the first block applies the settings, sit at the default ones.
    const auto start = targetsFor (sensitivity);
    thresholdRamp.jumpTo (start.thresholdDb);
    slopeRamp.jumpTo (start.slope);
    outputRamp.jumpTo (outputDb);

    wasOn = compOn;
    reset();
}

void TovCompressor::reset() noexcept
{
    sideChain.reset();
    fastEnv = slowEnv = 0.0f;
    reductionDb = 0.0f;
    gain = 1.0f;
}

void TovCompressor::startBlock (bool compOn, float compSens, float compOutDb, float mixNow) noexcept
{
    using namespace TOV_UNITY_ID;
    if (compOn)
    {
        sensitivity = std::isfinite (compSens) ? std::clamp (compSens, 0.0f, 1.0f) : 0.5f;
        outputDb = std::isfinite (compOutDb) ? std::clamp (compOutDb, -12.0f, 12.0f) : outputDb;

        const auto t = targetsFor (sensitivity);
        thresholdRamp.setTarget (t.thresholdDb);
        slopeRamp.setTarget (t.slope);
        outputRamp.setTarget (outputDb);

        // Fully faded out since it was last on: what the detector holds is
        // stale, so start clean and at the new settings.
        if (!wasOn && mixNow == 0.0f)
        {
            sideChain.reset();
            fastEnv = slowEnv = 0.0f;
            reductionDb = 0.0f;
            thresholdRamp.jumpToTarget();
            slopeRamp.jumpToTarget();
            outputRamp.jumpToTarget();
        }
    }

    wasOn = compOn;
}

float TovCompressor::process (float x) noexcept
{
    using namespace TOV_UNITY_ID;
    float y = sideChain.processSample (x);

    // A non-finite sample would stay in the filter and silence every later
    // one; start the side chain afresh instead.
    if (!std::isfinite (y))
    {
        sideChain.reset();
        y = 0.0f;
    }
    if (std::abs (y) < compFlushLevel)
        y = 0.0f;
    if (std::abs (sideChain.z1) < compFlushLevel)
        sideChain.z1 = 0.0f;
    if (std::abs (sideChain.z2) < compFlushLevel)
        sideChain.z2 = 0.0f;

    const float e = std::abs (y);
    const float cf = e > fastEnv ? fastRiseCoef : fastFallCoef;
    fastEnv = cf * fastEnv + (1.0f - cf) * e;

    const float cs = fastEnv > slowEnv ? slowRiseCoef : slowFallCoef;
    slowEnv = cs * slowEnv + (1.0f - cs) * fastEnv;

    if (fastEnv < compFlushLevel)
        fastEnv = 0.0f;
    if (slowEnv < compFlushLevel)
        slowEnv = 0.0f;

    const float level = 20.0f * std::log10 (std::max ({ fastEnv, slowEnv, 1.0e-12f }));
    const float over = level - thresholdRamp.next();
    const float k = slopeRamp.next();

    float reduction = 0.0f;
    if (over >= 5.0f)
        reduction = k * over;
    else if (over > -5.0f)
        reduction = k * (over + 5.0f) * (over + 5.0f) / 20.0f;
    reduction = std::min (reduction, 36.0f);

    reductionDb = reductionCoef * reductionDb + (1.0f - reductionCoef) * reduction;

    gain = std::pow (10.0f, (outputRamp.next() - reductionDb) * 0.05f);
    return x * gain;
}
