#include "audio/engine/GraphicEq.h"

#include "common/UnityId.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
constexpr double bandQ = 1.4;

// Band coefficients are redesigned at most once per this many samples of a glide.
constexpr int eqRefreshMask = 15;

// Warm shaper: tanh (drive z + bias), normalised to unit slope and zero output at 0.
constexpr double drive = 1.8;
constexpr double bias = 0.12;
constexpr double lnCoshBias = 0.007182786066480595;
constexpr double ln2 = 0.69314718055994530942;
constexpr double closeInputs = 1.0e-5;

const double biasTanh = std::tanh (bias);
const double unitSlope = drive * (1.0 - biasTanh * biasTanh);

// ln cosh without overflow for large arguments.
double lnCosh (double t) noexcept
{
    const double a = std::abs (t);
    return a + std::log1p (std::exp (-2.0 * a)) - ln2;
}

// The harmonics the shaper adds: the shaped signal less the input.
double shaped (double z) noexcept
{
    return (std::tanh (drive * z + bias) - biasTanh) / unitSlope - z;
}

// Antiderivative of shaped().
double shapedIntegral (double z) noexcept
{
    return ((lnCosh (drive * z + bias) - lnCoshBias) / drive - biasTanh * z) / unitSlope - 0.5 * z * z;
}
} // namespace
} // namespace TOV_UNITY_ID

void GraphicEq::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;

    dcCoef = 1.0 - std::exp (-juce::MathConstants<double>::twoPi * 15.0 / rate);
    levelCoef = (float) (1.0 - std::exp (-1.0 / (0.02 * rate)));

    warmRamp.prepare (rate);
    warmRamp.jumpTo (0.0f);

    for (int b = 0; b < numBands; ++b)
    {
        bandRamps[(size_t) b].prepare (rate);
        bandRamps[(size_t) b].jumpTo (bandDb[(size_t) b]);
        designBand (b);
    }

    levelGain = std::pow (10.0f, levelDb / 20.0f);
    updateCount = 0;
    dirty = true;
    reset();
}

void GraphicEq::reset() noexcept
{
    for (auto& band : bands)
        band.reset();

    prevIn = 0.0;
    prevF = 0.0;
    dc = 0.0;
    hasPrev = false;
    hasPrevF = false;
    level = levelGain;
}

void GraphicEq::set (const float* bandsDb, float newLevelDb) noexcept
{
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const float v = bandsDb[b];

        // The dead band keeps tiny host jitter from restarting a glide every block.
        if (std::isfinite (v) && std::abs (v - bandDb[b]) > 1.0e-4f)
        {
            bandDb[b] = v;
            bandRamps[b].setTarget (v);
            dirty = true;
        }
    }

    if (std::isfinite (newLevelDb) && newLevelDb != levelDb)
    {
        levelDb = newLevelDb;
        levelGain = std::pow (10.0f, levelDb / 20.0f);
    }

    if (dirty)
    {
        for (int b = 0; b < numBands; ++b)
            designBand (b);
        dirty = false;
    }
}

float GraphicEq::process (float x) noexcept
{
    using namespace TOV_UNITY_ID;
    // Only the count modulo 16 matters; wrapping keeps a long session from overflowing it.
    updateCount = (updateCount + 1) & eqRefreshMask;

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        auto& ramp = bandRamps[b];

        if (ramp.isRamping())
        {
            ramp.next();

            if (!ramp.isRamping() || updateCount == 0)
                designBand ((int) b);
        }

        x = bands[b].processSample (x);
    }

    level += (levelGain - level) * levelCoef;

    const float a = warmRamp.next();

    if (a == 0.0f)
    {
        prevIn = x;
        hasPrev = true;
        hasPrevF = false;
        dc = 0.0;
        return x * level;
    }

    const double in = x;
    double h;

    if (!hasPrev)
    {
        h = shaped (in);
        hasPrevF = false;
    }
    else if (std::abs (in - prevIn) < closeInputs)
    {
        // The difference quotient would lose its precision here; the midpoint is its limit.
        h = shaped (0.5 * (prevIn + in));
        hasPrevF = false;
    }
    else
    {
        const double fPrev = hasPrevF ? prevF : shapedIntegral (prevIn);
        const double fNow = shapedIntegral (in);
        h = (fNow - fPrev) / (in - prevIn);
        prevF = fNow;
        hasPrevF = true;
    }

    prevIn = in;
    hasPrev = true;

    dc += (h - dc) * dcCoef;
    return (float) ((in + (double) a * (h - dc)) * (double) level);
}

void GraphicEq::designBand (int band) noexcept
{
    using namespace TOV_UNITY_ID;
    const auto b = (size_t) band;
    bands[b].setPeaking (rate, centre[b], bandQ, bandRamps[b].getCurrent());
}
