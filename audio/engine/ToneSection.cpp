#include "audio/engine/ToneSection.h"

#include "common/UnityId.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
struct CorrectionPeak
{
    double hz, gainDb;
};

// The fixed correction curve; every peak has Q 0.9.
constexpr std::array<CorrectionPeak, 6> correctionPeaks{ {
    { 84.0, -2.50 },
    { 173.0, -1.57 },
    { 353.0, 1.01 },
    { 707.0, 1.93 },
    { 2828.0, -1.03 },
    { 9165.0, -0.57 },
} };

constexpr double correctionQ = 0.9;
constexpr double shelfSlope = 0.9;

// Coefficients are redesigned at most once per this many samples of a glide.
constexpr int refreshMask = 15;
} // namespace
} // namespace TOV_UNITY_ID

void ToneSection::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;

    bassRamp.prepare (rate);
    midRamp.prepare (rate);
    trebleRamp.prepare (rate);
    presenceRamp.prepare (rate);

    bassRamp.jumpTo (bassDb);
    midRamp.jumpTo (midDb);
    trebleRamp.jumpTo (trebleDb);
    presenceRamp.jumpTo (presenceDb);
    updateCount = 0;

    updateCorrection();
    updateTone();
    reset();
}

void ToneSection::reset() noexcept
{
    for (auto& c : correction)
        c.reset();

    bass.reset();
    mid.reset();
    treble.reset();
    presence.reset();
}

void ToneSection::setCorrectionOn (bool on) noexcept
{
    // Left alone, the curve would replay whatever it held when it was last switched off.
    if (on && !correctionOn)
        for (auto& c : correction)
            c.reset();

    correctionOn = on;
}

void ToneSection::setGainsDb (float newBassDb, float newMidDb, float newTrebleDb, float newPresenceDb) noexcept
{
    // A non-finite gain would leave NaN in the filter state for good.
    const auto take = [] (float value, float& stored, Ramp& ramp) noexcept
    {
        if (std::isfinite (value) && value != stored)
        {
            stored = value;
            ramp.setTarget (value);
        }
    };

    take (newBassDb, bassDb, bassRamp);
    take (newMidDb, midDb, midRamp);
    take (newTrebleDb, trebleDb, trebleRamp);
    take (newPresenceDb, presenceDb, presenceRamp);
}

float ToneSection::process (float x) noexcept
{
    using namespace TOV_UNITY_ID;
    const bool gliding = bassRamp.isRamping() || midRamp.isRamping() || trebleRamp.isRamping() || presenceRamp.isRamping();

    bassRamp.next();
    midRamp.next();
    trebleRamp.next();
    presenceRamp.next();

    if (gliding)
    {
        // Only the count modulo 16 matters; wrapping keeps a long session from overflowing it.
        updateCount = (updateCount + 1) & refreshMask;

        const bool ended = !(bassRamp.isRamping() || midRamp.isRamping() || trebleRamp.isRamping() || presenceRamp.isRamping());

        if (updateCount == 0 || ended)
            updateTone();
    }

    if (correctionOn)
        for (auto& c : correction)
            x = c.processSample (x);

    x = bass.processSample (x);
    x = mid.processSample (x);
    x = treble.processSample (x);
    return presence.processSample (x);
}

void ToneSection::process (float* data, int n) noexcept
{
    // While a setting glides, the coefficients change within the block: a sample at a time.
    int i = 0;
    for (; i < n && (bassRamp.isRamping() || midRamp.isRamping() || trebleRamp.isRamping() || presenceRamp.isRamping()); ++i)
        data[i] = process (data[i]);

    // Then the filters stand still. Worked on copies, their states stay in registers instead
    // of going back to memory after every sample (the data might alias them).
    std::array<Biquad, 10> f;
    std::copy (correction.begin(), correction.end(), f.begin());
    f[6] = bass;
    f[7] = mid;
    f[8] = treble;
    f[9] = presence;
    const auto run = [&] (auto first) noexcept
    {
        for (; i < n; ++i)
        {
            float x = data[i];
            #pragma GCC unroll 10
            for (size_t k = first; k < f.size(); ++k)
                x = f[k].processSample (x);
            data[i] = x;
        }
    };
    if (correctionOn)
        run (std::integral_constant<size_t, 0>());
    else
        run (std::integral_constant<size_t, 6>());
    std::copy (f.begin(), f.begin() + (long) correction.size(), correction.begin());
    bass = f[6];
    mid = f[7];
    treble = f[8];
    presence = f[9];
}

void ToneSection::updateCorrection() noexcept
{
    using namespace TOV_UNITY_ID;
    for (size_t i = 0; i < correction.size(); ++i)
        correction[i].setPeaking (rate, correctionPeaks[i].hz, correctionQ, correctionPeaks[i].gainDb);
}

void ToneSection::updateTone() noexcept
{
    using namespace TOV_UNITY_ID;
    bass.setLowShelf (rate, 120.0, shelfSlope, bassRamp.getCurrent());
    mid.setPeaking (rate, 650.0, 0.7, midRamp.getCurrent());
    treble.setHighShelf (rate, 2600.0, shelfSlope, trebleRamp.getCurrent());
    presence.setPeaking (rate, 4200.0, 0.8, presenceRamp.getCurrent());
}
