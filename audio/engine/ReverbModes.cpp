/*
 * Mixes four reverb engines through one gain glide each, then tilts the sum with a one-pole tone
 * filter. setMode() and setTone() just set glide targets; process() advances the glides sample by
 * sample and runs the engines whose gain is not 0. When the plate stands alone at full level, the
 * block form hands it whole chunks and must still give the same output as the per-sample form.
 * prepare() has to come before any sound, as process() returns silence until then.
 */
#include "ReverbModes.h"

#include "common/UnityId.h"

#include <algorithm>
#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
    constexpr double modesTwoPi = 6.283185307179586476925286766559;

    // One-pole low-pass coefficient for a 2200 Hz corner, about 0.25 at 48000 Hz.
    float toneCoefFor (double rate) noexcept { return (float) (1.0 - std::exp (-modesTwoPi * 2200.0 / rate)); }
} // namespace
} // namespace TOV_UNITY_ID

ReverbModes::ReverbModes()
{
    using namespace TOV_UNITY_ID;
    for (auto* r : { &plateGain, &hallGain, &springGain, &modulateGain, &toneGain })
        r->prepare (48000.0);

    // The other engine gains already start at 0, so these two jumps complete the flat Plate state.
    plateGain.jumpTo (1.0f);
    toneGain.jumpTo (1.0f);
    toneCoef = toneCoefFor (48000.0);
}

ReverbModes::~ReverbModes() = default;

void ReverbModes::prepare (double newRate, float sizeScale)
{
    using namespace TOV_UNITY_ID;
    const double rate = (std::isfinite (newRate) && newRate > 0.0) ? newRate : 48000.0;
    networkScale = (std::isfinite (sizeScale) && sizeScale > 0.0f) ? sizeScale : 1.0f;

    // The plate reads its size scale during prepare, so this must come first.
    plate.setSizeScale (networkScale);
    plate.prepare (rate);
    hall.prepare (rate, networkScale, false, false);
    spring.prepare (rate, networkScale, true, false);
    modulate.prepare (rate, networkScale, false, true);

    for (auto* r : { &plateGain, &hallGain, &springGain, &modulateGain, &toneGain })
        r->prepare (rate);

    mode = 0;
    plateGain.jumpTo (1.0f);
    hallGain.jumpTo (0.0f);
    springGain.jumpTo (0.0f);
    modulateGain.jumpTo (0.0f);

    toneGain.jumpTo (1.0f);
    // Must match the flat toneGain: with an older value left here, setTone() would take that same
    // tone as unchanged and return early.
    lastTone = 0.0f;
    toneState = 0.0f;
    toneCoef = toneCoefFor (rate);

    prepared = true;
}

void ReverbModes::reset() noexcept
{
    for (int m = 0; m < 4; ++m)
        clearEngine (m);
    toneState = 0.0f;
}

void ReverbModes::clearEngine (int which) noexcept
{
    switch (which)
    {
        case 0: plate.reset(); break;
        case 1: hall.reset(); break;
        case 2: spring.reset(); break;
        default: modulate.reset(); break;
    }
}

void ReverbModes::setMode (int newMode) noexcept
{
    const int m = std::clamp (newMode, 0, 3);
    if (m == mode)
        return;

    // The order must follow the mode numbers and the cases in clearEngine().
    Ramp* gains[] = { &plateGain, &hallGain, &springGain, &modulateGain };

    // Only an engine that has gone fully quiet starts afresh; one still fading
    // out keeps its tail and simply comes back up.
    if (gains[m]->getCurrent() == 0.0f)
        clearEngine (m);

    mode = m;
    // From a settled mode the two gains cross linearly, both 0.5 after 480 of 960 samples at 48000
    // Hz. An engine already fading out keeps its glide, since its target is unchanged.
    for (int i = 0; i < 4; ++i)
        gains[i]->setTarget (i == m ? 1.0f : 0.0f);
}

void ReverbModes::setTone (float tone) noexcept
{
    const float t = std::isfinite (tone) ? std::clamp (tone, -1.0f, 1.0f) : 0.0f;
    if (t == lastTone)
        return;

    lastTone = t;
    // Full tilt is 6 dB, so a tone of 0.5 gives 3 dB, a gain of about 1.41.
    toneGain.setTarget ((float) std::pow (10.0, 6.0 * (double) t / 20.0));
}

void ReverbModes::setDecaySeconds (float seconds) noexcept
{
    // Silent engines get the decay too, so a later mode change finds them up to date.
    plate.setDecaySeconds (seconds);
    hall.setDecay (seconds);
    spring.setDecay (seconds);
    modulate.setDecay (seconds);
}

void ReverbModes::process (const float* in, float* out, int n) noexcept
{
    // The exact comparison works because a finished Ramp lands exactly on its target.
    const auto still = [] (const Ramp& r, float v) { return ! r.isRamping() && r.getCurrent() == v; };
    const bool plateAlone = prepared && still (plateGain, 1.0f) && still (hallGain, 0.0f) && still (springGain, 0.0f)
                            && still (modulateGain, 0.0f);
    if (! plateAlone)
    {
        for (int k = 0; k < n; ++k)
            out[k] = process (in[k]);
        return;
    }

    // The plate alone at full level, the usual case: it runs a chunk at a time.
    constexpr int chunk = 64;
    float wet[chunk];
    for (int done = 0; done < n; done += chunk)
    {
        // The last chunk may be short: 150 samples run as 64, 64 and 22.
        const int m = std::min (chunk, n - done);
        for (int k = 0; k < m; ++k)
            wet[k] = std::isfinite (in[done + k]) ? in[done + k] : 0.0f;
        // The engine gains are not advanced here; next() on a resting Ramp changes nothing.
        plate.process (wet, wet, m);
        for (int k = 0; k < m; ++k)
        {
            // Repeats the arithmetic of process (x) at gain 1; adding to 0.0f also turns a
            // negative zero positive, as it does there.
            const float c = 0.0f + 1.0f * wet[k];
            toneState += (c - toneState) * toneCoef;
            const float w = toneGain.next();
            out[done + k] = w == 1.0f ? c : toneState + (c - toneState) * w;
        }
    }
}

float ReverbModes::process (float x) noexcept
{
    if (! prepared)
        return 0.0f;

    // One bad sample would otherwise ring in the networks until the next reset.
    if (! std::isfinite (x))
        x = 0.0f;

    float c = 0.0f;
    // The glide advances even when the engine is skipped. Once the gain reaches 0 the engine's
    // state freezes, which is why setMode() clears it before reuse.
    if (const float g = plateGain.next(); g != 0.0f)
        c += g * plate.process (x);
    if (const float g = hallGain.next(); g != 0.0f)
        c += g * hall.process (x);
    if (const float g = springGain.next(); g != 0.0f)
        c += g * spring.process (x);
    if (const float g = modulateGain.next(); g != 0.0f)
        c += g * modulate.process (x);

    // Runs even while the tone is flat, so the filter already follows the signal when a tilt
    // begins.
    toneState += (c - toneState) * toneCoef;
    const float w = toneGain.next();
    // Only the part above the low-pass is scaled: c 0.6, state 0.2 and w 2 give 0.2 + 0.4 x 2 =
    // 1.0. At w 1 c passes without rounding.
    return w == 1.0f ? c : toneState + (c - toneState) * w;
}
