/*
 * Turns one mono input into two outputs in two stages that share state through the engine's
 * members. runFront trims, drives, gates and compresses the signal, then feeds it to two recurrent
 * networks; it also leaves their unblended output in a reference buffer. runBack takes the result
 * through in-place sections (convolution, tone, lift, equaliser, loudness match, widener, delay,
 * reverb, output), with the reference passing through the same sections as far as the match. With
 * the rate lock on, the front runs at the models' rate between two resamplers while the back stays
 * at the host rate. Settings are read from atomics at block start and mostly glide through
 * smoothers. prepare sizes the buffers and has to run before audio is processed; loadAssets
 * supplies models and impulse responses.
 */
#include "Engine.h"

#include "audio/engine/ImpulseResponse.h"
#include "audio/engine/IrResample.h"
#include "common/UnityId.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TOV_UNITY_ID
{
namespace
{
    constexpr float piF = juce::MathConstants<float>::pi;

    // The floor makes a control at -100 dB or lower give exact silence instead of a tiny residue.
    // Above it the usual amplitude law holds: -6 dB gives 10^(-0.3), about 0.501.
    float dbToGainOrZero (float db) noexcept
    {
        return db <= -100.0f ? 0.0f : std::pow (10.0f, db * 0.05f);
    }

    // Resetting sets the ramp length; setting current and target together then leaves the smoother
    // at rest on the value, so the first block after preparing doesn't glide in from an old
    // setting.
    template <typename SmoothT>
    void resetSmooth (SmoothT& s, double rate, double seconds, float value)
    {
        s.reset (rate, seconds);
        s.setCurrentAndTargetValue (value);
    }

    // Reallocates when the shape differs, but zeroes the contents either way, so preparing again
    // with the same sizes still removes old audio.
    void ensureSize (juce::AudioBuffer<float>& b, int channels, int samples)
    {
        if (b.getNumChannels() != channels || b.getNumSamples() != samples)
            b.setSize (channels, samples);
        b.clear();
    }

    /** sin (pi x) for x in [0, 1], to float rounding: the series to the 13th power on the
        half that is at most pi/2 from zero. Cheaper than std::sin, which also reduces any
        argument, and the widener needs two per sample. */
    inline float sinPiUnit (float x) noexcept
    {
        // sin (pi x) is symmetric about x = 0.5, so the upper half is folded onto the lower: x =
        // 0.75 becomes u = pi / 4 and gives 0.7071. The argument then stays at or below pi / 2,
        // where the series is accurate.
        const auto u = piF * (x <= 0.5f ? x : 1.0f - x);
        const auto u2 = u * u;
        return u * (1.0f + u2 * (-1.0f / 6.0f + u2 * (1.0f / 120.0f + u2 * (-1.0f / 5040.0f
                   + u2 * (1.0f / 362880.0f + u2 * (-1.0f / 39916800.0f + u2 * (1.0f / 6227020800.0f)))))));
    }

    /** The lift's exp (-env / knee), carried from sample to sample. An envelope step is a few
        millionths of the knee, so exp of the step is its series to the cube to double
        precision; the value is taken afresh at a block's start, every 256 samples and after
        any larger step, so it never drifts from std::exp by more than float rounding. */
    struct LiftCurve
    {
        // Held in double because up to 255 products are chained between exact values; the rounding
        // of a float would add up over them.
        double value = 1.0;
        float env = 0.0f;
        // Starting at 0 sends the first call through the exact branch, so the initial value and
        // env need not match the signal.
        int countdown = 0;

        float next (float newEnv, float knee) noexcept
        {
            // The step is measured in knees, which is why the knee must not be 0; runLiftAndDc
            // limits it to at least 0.0001.
            const auto x = (double) (newEnv - env) / (double) knee;
            env = newEnv;
            // A step that is not a number fails this comparison too and falls through to the exact
            // branch.
            if (countdown > 0 && std::abs (x) < 1.0e-3)
            {
                --countdown;
                // Nested form of 1 - x + x^2/2 - x^3/6, the start of exp (-x). Multiplying by it
                // moves the value from exp (-env / knee) to that of the new envelope: x = 0.001
                // scales it by about 0.9990005.
                value *= 1.0 - x * (1.0 - x * (0.5 - x * (1.0 / 6.0)));
                return (float) value;
            }

            countdown = 255;
            const auto exact = std::exp (-newEnv / knee);
            value = exact;
            return exact;
        }
    };

    /** Weight of the neural models against the low-drive substitute. */
    float modelWeight (float c, float driveOn) noexcept
    {
        // Returns 1 for models only. Below c = 0.4 a smoothstep of the squared ratio lowers the
        // weight: at c = 0.24, v = 0.36 and s = 0.1296 * 2.28, about 0.295. driveOn then scales
        // how far the weight leaves 1, so at half drive fade the same c gives about 0.648.
        if (driveOn <= 0.0f || c >= 0.4f)
            return 1.0f;
        const auto u = juce::jlimit (0.0f, 1.0f, c / 0.4f);
        const auto v = u * u;
        const auto s = v * v * (3.0f - 2.0f * v);
        return 1.0f - (1.0f - s) * driveOn;
    }
}
} // namespace TOV_UNITY_ID

Engine::Engine() = default;

Engine::~Engine() = default;

// Squeezes drive settings from 0.001 to 0.4 into 0.24 to 0.4 and leaves higher ones alone; both
// branches give 0.4 at the joint, so there is no step. A drive of 0.2 becomes 0.24 + 0.16 * 0.499,
// about 0.32. Front and back both use this mapping, which keeps the blend and the loudness match
// in agreement about when low drive begins.
float Engine::driveCondition (float d) const noexcept
{
    return d >= 0.4f ? d : 0.24f + 0.16f * juce::jlimit (0.0f, 1.0f, (d - 0.001f) / 0.399f);
}

// Identifies the convolver by its address in the array, so the argument has to be a reference to
// the member itself; a copy would be reported as having no response.
bool Engine::hasIr (const Convolver& c) const noexcept
{
    for (size_t i = 0; i < convolvers.size(); ++i)
        if (&convolvers[i] == &c)
            return convolverHasIr[i];
    return false;
}

//==============================================================================
void Engine::prepare (double fs, int block)
{
    using namespace TOV_UNITY_ID;
    block = std::max (1, block);
    auto& p = params;

    // 1-4: rates, the rate lock and the buffers that depend on it.
    hostRate = hostRateBack = fs;
    // Rates within 1 Hz of each other count as equal and skip resampling. The switch is read here
    // because the latency, the front buffers and the front smoothers all depend on the outcome.
    lockActive = p.rateLockOn.load() && std::abs (fs - modelRate) > 1.0;
    if (lockActive)
    {
        mainLock.prepare (fs, modelRate, block);
        referenceLock.prepare (fs, modelRate, block);
        // Front buffers are sized by this value, and runLocked writes as many samples into them as
        // convertInput returns, so it has to cover the largest such count for one host block.
        frontBlock = RateLock::frontBlock (block, fs, modelRate);
        latency = RateLock::latencySamples (fs, modelRate);
    }
    else
    {
        frontBlock = block;
        latency = 0;
    }
    // The ring's length is the delay itself: delayDry reads a slot just before overwriting it.
    // Without the lock the length is 0 and the dry signal is copied straight through.
    bypassLine.assign ((size_t) latency, 0.0f);
    bypassIndex = 0;
    ensureSize (modelL, 1, frontBlock);
    ensureSize (modelR, 1, frontBlock);
    frontRate = lockActive ? modelRate : fs;

    // 5-9: back-chain smoothers and state.
    resetSmooth (outputFade, fs, 0.015, 0.0f);
    // Feedback factor of a DC blocker with its corner near 5 Hz: at 48 kHz it is 1 - 31.4 / 48000,
    // about 0.99935.
    dcCoef = 1.0f - 2.0f * piF * 5.0f / (float) fs;
    dcX1.fill (0.0f);
    dcY1.fill (0.0f);
    useHostReference = false;

    // The reference and main detectors need identical filters; a difference between the pairs
    // would be measured as a level difference and turned into gain.
    matchHpRef.setHighPass (fs, 38.0, 0.5);
    matchHpMain.setHighPass (fs, 38.0, 0.5);
    matchShelfRef.setHighShelf (fs, 1500.0, 0.9, 4.0);
    matchShelfMain.setHighShelf (fs, 1500.0, 0.9, 4.0);
    for (auto* b : { &matchHpRef, &matchHpMain, &matchShelfRef, &matchShelfMain })
        b->reset();
    powerRef = powerMain = 0.0;
    matchGain = 1.0;
    // One-pole coefficients for time constants of 3 ms (power) and 0.5 ms (gain). At 48 kHz those
    // are 144 and 24 samples, giving about 0.0069 and 0.041.
    matchK1 = 1.0 - std::exp (-1.0 / (0.003 * fs));
    matchK2 = 1.0 - std::exp (-1.0 / (0.0005 * fs));

    const auto dist = juce::jlimit (0.001f, 1.0f, p.dist.load());
    const auto driveOnNow = p.driveOn.load() ? 1.0f : 0.0f;
    // The back keeps its own drive smoothers next to the front's driveAmount and driveOnSmooth.
    // The stages may run at different rates, and a smoother stepped by both would finish its ramp
    // too early.
    resetSmooth (backDrive, fs, 0.05, dist);
    resetSmooth (backDriveOn, fs, 0.02, driveOnNow);
    // The furthest tap lies 17 + 20 = 37 ms back and interpolation reads one sample beyond it. At
    // 48 kHz that is about 1777 samples against a line of 2888. A longer sweep or tap offset needs
    // a longer line.
    widenLine.assign ((size_t) (0.06 * fs) + 8, 0.0f);
    widenIndex = 0;
    widenHp.setHighPass (fs, 200.0, 0.707);
    widenHp.reset();
    phase1 = phase2 = 0.0f;
    // At 48 kHz the phase gains about 4.8 millionths per sample, so one sweep lasts roughly 4.3 s.
    // Multiplied by sweepSpan the rate cancels out: the tap's delay changes by about 0.0046
    // samples per sample at any host rate, so the detuning stays the same. The slightly different
    // second increment lets the two sweeps drift apart.
    phaseInc1 = (float) (0.004610320896770936 / (0.02 * fs));
    phaseInc2 = (float) (0.004631674402053809 / (0.02 * fs));
    sweepSpan = (float) (0.020 * fs);
    tapOffset1 = (float) (0.011 * fs);
    tapOffset2 = (float) (0.017 * fs);

    // Smoothers stepped in runFront are set up for frontRate, those stepped in the back sections
    // for the host rate. Swapping the two would stretch or shorten the ramps while the rate lock
    // is on.
    resetSmooth (pedalLevel, frontRate, 0.02, p.level.load());
    resetSmooth (driveOnSmooth, frontRate, 0.02, driveOnNow);
    resetSmooth (gateMix, frontRate, 0.02, NoiseGate::mixTarget (p.gateOn.load(), p.gateMuteMode.load()));
    resetSmooth (muteSmooth, frontRate, 0.02, NoiseGate::muteTarget (p.gateOn.load(), p.gateMuteMode.load()));
    resetSmooth (compMix, frontRate, 0.02, p.compOn.load() ? 1.0f : 0.0f);
    resetSmooth (eqMix, fs, 0.02, p.eqOn.load() ? 1.0f : 0.0f);
    resetSmooth (delayMix, fs, 0.02, p.delayOn.load() ? 1.0f : 0.0f);
    resetSmooth (reverbMix, fs, 0.02, p.reverbOn.load() ? p.reverbMix.load() : 0.0f);

    const auto widthNow = juce::jlimit (0.0f, 2.0f, p.width.load());
    resetSmooth (outputWidth, fs, 0.03, widthNow);
    resetSmooth (widenerWidth, fs, 0.03, widthNow);
    resetSmooth (reverbComp, fs, 0.03, 1.0f);
    resetSmooth (monoFold1, fs, 0.03, p.mono.load() ? 1.0f : 0.0f);
    resetSmooth (monoFold2, fs, 0.03, p.mono.load() ? 1.0f : 0.0f);
    // Makes the next setUpWidth jump to its targets instead of gliding to them.
    widthStarted = false;

    // 10-12: impulse responses, convolvers, reverbs. The responses for a new rate are queued
    // before the convolvers are prepared, because preparing installs queued responses at
    // once; queued afterwards, the cabinets would fade from the old rate's responses during
    // the first 50 ms of playing.
    pushIrs (fs);
    for (int i : { cabinetL, cabinetR, correctionL, correctionR })
        convolver (i).prepare (fs);
    reverbL.prepare (fs, 1.0f);
    reverbR.prepare (fs, 1.031f);
    lastReverbDecay = p.reverbDecay.load();
    reverbL.setDecaySeconds (lastReverbDecay);
    reverbR.setDecaySeconds (lastReverbDecay);
    // Far outside the -1 to 1 that runReverb limits the tone to, so the first block with the
    // reverb running has to pass the tone on.
    lastReverbTone = 1.0e9f;
    for (int i : { wholeCabinetA, wholeCabinetB, wholeCorrection, refCabinetL, refCabinetR, refCorrectionL, refCorrectionR })
        convolver (i).prepare (fs);
    // Marks the reference as idle, so its first use goes through restartReference.
    referenceConvolversInUse = false;

    // 13-20: models' scratch, dynamics, delays, tone, equalisers, gate, work buffers.
    wholeModelA.reset();
    wholeModelB.reset();
    ensureSize (frontPair, 3, frontBlock);
    ensureSize (reference, 2, frontBlock);
    ensureSize (hostReference, 2, block);
    compressor.prepare (frontRate, p.compOn.load());
    delayL.prepare (fs);
    delayR.prepare (fs);
    delayActive = reverbActive = false;
    for (auto* t : { &toneL, &toneR, &refToneL, &refToneR })
        t->prepare (fs);
    for (auto* e : { &eqL, &eqR, &refEqL, &refEqR })
        e->prepare (fs);
    // Start values far from any plausible setting make the first runFront hand the real threshold,
    // release and depth to the gate. liftRate, trimDbSeen and masterDbSeen below work the same
    // way.
    gateThreshSeen = 1.0e9f;
    gateReleaseSeen = -1.0f;
    gateDepthSeen = 1.0e9f;
    liftRate = -1.0;
    gate.prepare (frontRate);
    ensureSize (workL, 1, block);
    ensureSize (workR, 1, block);

    // 21-22: model states and the trim, master and drive smoothers.
    driveModel.reset();
    ampModelL.reset();
    ampModelR.reset();
    trimDbSeen = 1.0e9f;
    resetSmooth (trimGain, frontRate, 0.02, dbToGainOrZero (p.inputTrimDb.load()));
    masterDbSeen = 1.0e9f;
    resetSmooth (master, fs, 0.02, dbToGainOrZero (p.outputDb.load()));
    resetSmooth (driveAmount, frontRate, 0.05, dist);

    // 23: settle models, filters and smoothers before the first audible sample.
    if (modelsReady())
        warmUp();
}

// Sends 0.4 s of silence through front and back directly, without the resamplers, and throws the
// output away. At 48 kHz with pieces of 512 that is 37 full pieces and a last one of 256. It
// allocates, so it belongs to preparing and not to the audio thread.
void Engine::warmUp()
{
    // A piece has to fit both the host-sized work buffers and the front-sized ones, which differ
    // under the rate lock.
    const int k = std::max (1, std::min (workL.getNumSamples(), modelL.getNumSamples()));
    std::vector<float> zeros ((size_t) k, 0.0f), left ((size_t) k), right ((size_t) k);

    // The switches are overridden inside the engine only: the host, the UI and the saved
    // state keep seeing the user's settings while this runs.
    warmingUp = true;
    // While warmingUp is set, runDelay and runReverb treat their switches as off.
    for (int total = (int) (0.4 * frontRate); total > 0;)
    {
        const int m = std::min (total, k);
        runFront (zeros.data(), workL.getWritePointer (0), workR.getWritePointer (0), m);
        runBack (workL.getWritePointer (0), workR.getWritePointer (0), left.data(), right.data(), m);
        total -= m;
    }
    warmingUp = false;
    clearAfterWarmUp();
}

// Keeps what the warm-up settled, such as the networks' memory and the filters of the main path,
// and drops the states that should begin empty: widener line and sweeps, reverb tails and delay
// lines.
void Engine::clearAfterWarmUp() noexcept
{
    widthStarted = false;
    reverbL.reset();
    reverbR.reset();
    std::fill (widenLine.begin(), widenLine.end(), 0.0f);
    widenIndex = 0;
    phase1 = phase2 = 0.0f;
    widenHp.reset();
    delayL.reset();
    delayR.reset();
    // The warm-up has already run this ramp up to 1; back at 0, the first audible block fades in
    // over 15 ms.
    outputFade.setCurrentAndTargetValue (0.0f);
}

//==============================================================================
void Engine::clearForPowerOff() noexcept
{
    // The networks carry memory from sample to sample. Without this, playing would resume after
    // power-off from the state of the last note before it.
    for (auto* m : { &driveModel, &ampModelL, &ampModelR, &wholeModelA, &wholeModelB })
        m->reset();
    for (auto* e : { &eqL, &eqR, &refEqL, &refEqR })
        e->reset();
    // beginBackBlock sets the target back to 1, so the return of power is a 15 ms fade-in.
    outputFade.setCurrentAndTargetValue (0.0f);
    // A DC blocker left holding the last sample before power-off would start the fade-in
    // with a step.
    dcX1.fill (0.0f);
    dcY1.fill (0.0f);
}

// The path in which front and back run on the same samples without resampling. outL may be the
// input buffer itself: runFront reads the input completely and writes to the work buffers before
// runBack stores anything in the outputs.
void Engine::runChain (const float* in, float* outL, float* outR, int n) noexcept
{
    const int l0 = workL.getNumSamples();
    // A block longer than the prepared size is cut into pieces the work buffers can hold: 1000
    // samples with room for 512 run as 512 and 488. The inner calls satisfy n <= l0, so the
    // recursion is one level deep.
    if (l0 > 0 && n > l0)
    {
        for (int offset = 0; offset < n; offset += l0)
        {
            const int m = std::min (l0, n - offset);
            runChain (in + offset, outL + offset, outR + offset, m);
        }
        return;
    }

    // memmove is used for the first copy because input and output may overlap. The right side is
    // taken from the finished left one, so it stays correct even if outR was the input.
    const auto copyThrough = [&]
    {
        if (in != outL)
            std::memmove (outL, in, (size_t) n * sizeof (float));
        if (outR != outL)
            std::memcpy (outR, outL, (size_t) n * sizeof (float));
    };

    // Before prepare the work buffers hold no samples, and the input is passed on unprocessed.
    if (l0 <= 0)
    {
        copyThrough();
        return;
    }

    // Tested before bypass, so silence wins when both switches are on.
    if (params.powerOff.load (std::memory_order_relaxed))
    {
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
        clearForPowerOff();
        return;
    }

    // Bypass leaves the states as they are: nothing is run or cleared, and processing later picks
    // up from where it stopped.
    if (! modelsReady() || params.bypass.load (std::memory_order_relaxed))
    {
        copyThrough();
        return;
    }

    workL.setNotClear();
    workR.setNotClear();
    runFront (in, workL.getWritePointer (0), workR.getWritePointer (0), n);
    runBack (workL.getWritePointer (0), workR.getWritePointer (0), outL, outR, n);
}

// The path with the rate lock: input converted to the models' rate, front at that rate, result
// pulled back at the host rate, back as usual. n may not exceed the prepared block, since nothing
// is split here. The dry line is fed on each route through the method, so switching to bypass
// continues with recent input instead of old audio.
void Engine::runLocked (const float* in, float* outL, float* outR, int n) noexcept
{
    const auto lineLength = bypassLine.size();
    const auto writeLine = [&]
    {
        // The length test also keeps the modulo below from dividing by zero when there is no
        // latency.
        for (int i = 0; i < n && lineLength > 0; ++i)
        {
            bypassLine[bypassIndex] = in[i];
            bypassIndex = (bypassIndex + 1) % lineLength;
        }
    };

    if (params.powerOff.load (std::memory_order_relaxed))
    {
        // Stored before the outputs are zeroed, because outL may be the input buffer.
        writeLine();
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
        clearForPowerOff();
        // Otherwise the resamplers would replay audio from before power-off when it returns.
        mainLock.reset();
        referenceLock.reset();
        return;
    }

    if (params.bypass.load (std::memory_order_relaxed) || ! modelsReady())
    {
        // delayDry writes the line as well as reading it; calling writeLine on this route too
        // would store each sample twice and halve the delay.
        delayDry (in, outL, n);
        if (outR != outL)
            std::memcpy (outR, outL, (size_t) n * sizeof (float));
        return;
    }

    writeLine();

    // A short host block may yield no converted sample. The front is then skipped, but the pulls
    // below still run with m = 0 to deliver the n samples the back needs.
    const int m = mainLock.convertInput (in, n);
    if (m > 0)
    {
        modelL.setNotClear();
        modelR.setNotClear();
        runFront (mainLock.getConverted(), modelL.getWritePointer (0), modelR.getWritePointer (0), m);
    }
    // Main and reference pass through two resamplers with the same m and n, which keeps them
    // aligned in time for the loudness match.
    mainLock.pushResultAndPull (modelL.getReadPointer (0), modelR.getReadPointer (0), m,
                                workL.getWritePointer (0), workR.getWritePointer (0), n);
    referenceLock.pushResultAndPull (reference.getReadPointer (0), reference.getReadPointer (1), m,
                                     hostReference.getWritePointer (0), hostReference.getWritePointer (1), n);
    // Has to follow runFront, which clears the flag. runBack uses it up when it picks its
    // reference buffer.
    useHostReference = true;
    workL.setNotClear();
    workR.setNotClear();
    runBack (workL.getWritePointer (0), workR.getWritePointer (0), outL, outR, n);
}

// With a line of 100 samples, the slot read now was filled 100 samples ago.
void Engine::delayDry (const float* in, float* out, int n) noexcept
{
    // The dry signal is delayed by the reported latency, like the processed sound.
    const auto lineLength = bypassLine.size();
    if (lineLength == 0)
    {
        if (in != out)
            std::memmove (out, in, (size_t) n * sizeof (float));
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        // Taken before the output is written, since both may be the same buffer.
        const auto x = in[i];
        out[i] = bypassLine[bypassIndex];
        bypassLine[bypassIndex] = x;
        bypassIndex = (bypassIndex + 1) % lineLength;
    }
}

//==============================================================================
void Engine::runFront (const float* in, float* outL, float* outR, int n) noexcept
{
    using namespace TOV_UNITY_ID;
    auto& p = params;
    frontRunCount.fetch_add (1, std::memory_order_relaxed);
    useHostReference = false;

    // Block start: targets and the settings that need exp or pow only when they changed.
    const auto trimDb = p.inputTrimDb.load (std::memory_order_relaxed);
    // Comparing in dB avoids a pow per block; the smoother still steps per sample.
    if (trimDb != trimDbSeen)
    {
        trimDbSeen = trimDb;
        trimGain.setTargetValue (dbToGainOrZero (trimDb));
    }

    const bool gateOn = p.gateOn.load (std::memory_order_relaxed);
    const bool gateMute = p.gateMuteMode.load (std::memory_order_relaxed);
    const bool compOn = p.compOn.load (std::memory_order_relaxed);
    driveAmount.setTargetValue (juce::jlimit (0.001f, 1.0f, p.dist.load (std::memory_order_relaxed)));
    pedalLevel.setTargetValue (juce::jlimit (0.0f, 2.0f, p.level.load (std::memory_order_relaxed)));
    driveOnSmooth.setTargetValue (p.driveOn.load (std::memory_order_relaxed) ? 1.0f : 0.0f);
    gateMix.setTargetValue (NoiseGate::mixTarget (gateOn, gateMute));
    muteSmooth.setTargetValue (NoiseGate::muteTarget (gateOn, gateMute));
    compMix.setTargetValue (compOn ? 1.0f : 0.0f);

    const auto thr = p.gateThreshDb.load (std::memory_order_relaxed);
    const auto rel = p.gateReleaseMs.load (std::memory_order_relaxed);
    const auto depth = p.gateDepthDb.load (std::memory_order_relaxed);
    if (thr != gateThreshSeen || rel != gateReleaseSeen || depth != gateDepthSeen)
    {
        gate.setSettings (thr, rel, depth);
        gateThreshSeen = thr;
        gateReleaseSeen = rel;
        gateDepthSeen = depth;
    }

    compressor.startBlock (compOn, p.compSens.load (std::memory_order_relaxed),
                           p.compOutDb.load (std::memory_order_relaxed), compMix.getCurrentValue());

    // The networks' raw outputs go here, before the low-drive substitute is blended in. The back
    // uses them as the loudness to aim for.
    auto* refL = reference.getWritePointer (0);
    auto* refR = reference.getWritePointer (1);
    // In whole-chain mode the three channels carry the pedal signal, the substitute and the model
    // weight from the first loop to the second.
    auto* pBuf = frontPair.getWritePointer (0);
    auto* sBuf = frontPair.getWritePointer (1);
    auto* wBuf = frontPair.getWritePointer (2);

    for (int i = 0; i < n; ++i)
    {
        const auto gt = trimGain.getNextValue();
        const auto gm = gateMix.getNextValue();
        const auto cm = compMix.getNextValue();
        const auto d = driveAmount.getNextValue();
        const auto level = pedalLevel.getNextValue();
        const auto driveOn = driveOnSmooth.getNextValue();
        const auto mute = muteSmooth.getNextValue();

        const float c = driveCondition (d);
        const float x = in[i] * gt;
        // Runs even while the drive is off and its result unused, so the network's memory follows
        // the input and switching the drive on doesn't start from a stale state.
        const float y = driveModel.process (x, &c, 1);

        // With w below 1 a plain tanh curve, s, stands in for part of the networks' output. It
        // skips the amp networks, so the level, gate, mute and compressor gains have to be applied
        // to it separately below.
        float w = modelWeight (c, driveOn);
        float s = 0.0f;
        if (w < 1.0f)
        {
            // k runs from 0 at c = 0.24 to 1 at c = 0.4, and m follows it on a smoothstep from 1
            // to 7. At c = 0.32, k is 0.5 and m is 4.
            const auto k = juce::jlimit (0.0f, 1.0f, (c - 0.24f) / 0.16f);
            const auto m = 1.0f + 6.0f * k * k * (3.0f - 2.0f * k);
            // Dividing by m outside and multiplying inside cancels for small signals: the slope
            // stays at -0.8 * 3.2 = -2.56. What m changes is the ceiling, from 0.8 at m = 1 to 0.2
            // at m = 4, so more drive saturates earlier without raising quiet playing.
            s = (-0.8f / m) * std::tanh (3.2f * m * x) * level;
        }

        // At driveOn 0 this is the trimmed input without pedal level, at 1 the network's output
        // times level. The exact test for 1 skips the blend and its rounding once the fade has
        // finished.
        float pedal = driveOn == 1.0f ? y * level : x + (y * level - x) * driveOn;

        // Called on each sample, whatever the gate's mix, so its state is current when the gate
        // fades in. It receives the signal from before the drive as well.
        const auto q = gate.process (pedal, x);
        if (gm > 0.0f)
        {
            pedal += (q - pedal) * gm;
            // Gives the substitute the gain the gate put on the pedal signal, faded by the same
            // mix: a gain of 0.2 at half mix becomes 1 - 0.8 * 0.5 = 0.6.
            s *= 1.0f + (gate.getGain() - 1.0f) * gm;
        }

        pedal *= mute;
        s *= mute;

        // Keeps the compressor working until its mix has faded to 0 after switching off; stopping
        // at once would cut the fade short.
        if (compOn || cm > 0.0f)
        {
            const auto r = compressor.process (pedal);
            pedal += (r - pedal) * cm;
            s *= 1.0f + (compressor.getGain() - 1.0f) * cm;
        }

        if (wholeChain)
        {
            pBuf[i] = pedal;
            sBuf[i] = s;
            wBuf[i] = w;
            continue;
        }

        // Both amp networks get the same mono signal; the stereo difference arises from the
        // networks and their cabinets.
        const auto a = ampModelL.process (pedal, nullptr, 0);
        const auto b = ampModelR.process (pedal, nullptr, 0);
        refL[i] = a;
        refR[i] = b;
        // Blends from the substitute at w = 0 to the network at w = 1. Both sides share s, so the
        // image narrows as the drive goes down.
        outL[i] = w < 1.0f ? s + (a - s) * w : a;
        outR[i] = w < 1.0f ? s + (b - s) * w : b;
    }

    if (wholeChain)
    {
        // Both networks step together: each step of one waits on its own previous step, so
        // the other's work fills that wait. Their weights fit the first-level cache together.
        for (int i = 0; i < n; ++i)
        {
            const auto a = wholeModelA.process (pBuf[i], nullptr, 0);
            const auto b = wholeModelB.process (pBuf[i], nullptr, 0);
            refL[i] = a;
            refR[i] = b;
            outL[i] = wBuf[i] < 1.0f ? sBuf[i] + (a - sBuf[i]) * wBuf[i] : a;
            outR[i] = wBuf[i] < 1.0f ? sBuf[i] + (b - sBuf[i]) * wBuf[i] : b;
        }
    }

    // Reports gain reduction: 0 with the gate open, towards 1 as it closes, and 0 while gate and
    // mute mode are both off.
    gateActivity.store ((gateOn || gateMute) ? 1.0f - gate.getGain() : 0.0f, std::memory_order_relaxed);
}

//==============================================================================
void Engine::convolve (Convolver& c, float* data, int n) noexcept
{
    // A convolver without an impulse response of its own passes the signal untouched, even
    // when an earlier intake had given it one.
    if (hasIr (c))
        c.process (data, n);
}

// Clears what the reference sections held when they last ran, so an old tail can't distort the
// first loudness comparison.
void Engine::restartReference() noexcept
{
    for (int i : { refCabinetL, refCabinetR, refCorrectionL, refCorrectionR })
        convolver (i).reset();
    for (auto* t : { &refToneL, &refToneR })
        t->reset();
    for (auto* e : { &refEqL, &refEqR })
        e->reset();
    // Slots 2 and 3 are the reference's left and right DC blockers; 0 and 1 belong to the main
    // signal and stay untouched.
    for (size_t k : { 2u, 3u })
        dcX1[k] = dcY1[k] = 0.0f;
    envRef = 0.0f;
    matchHpRef.reset();
    matchShelfRef.reset();
    // Level-neutral until the reference's own power has built up (a few milliseconds).
    powerRef = powerMain;
}

// L and R are worked on in place and are overwritten. The reference buffer is modified too, so a
// front result can be taken through the back once.
void Engine::runBack (float* L, float* R, float* outL, float* outR, int n) noexcept
{
    auto& refBuffer = useHostReference ? hostReference : reference;
    useHostReference = false;

    const bool refInUse = beginBackBlock();
    // Positional initialisation: the values have to follow the field order of BackBlock, and the
    // structured bindings in the sections rely on the same order.
    const BackBlock block { L, R, refBuffer.getWritePointer (0), refBuffer.getWritePointer (1), n, ! wholeChain,
                        refInUse, params.stereoOff.load (std::memory_order_relaxed) == 0 };

    // The main signal and reference get equal treatment up to the match, so the level ratio there
    // reflects the substitute's blend. Widener, delay and reverb come after it; placed earlier,
    // their tails would enter the main power but not the reference's.
    runCabinets (block);
    runToneSections (block);
    runLiftAndDc (block);
    runEqualiser (block);
    runLoudnessMatch (block);

    // Whole-chain mode carries one signal from here.
    if (! block.pair)
        std::memcpy (R, L, (size_t) n * sizeof (float));

    // A single output buffer can only take a mono fold.
    const bool monoOut = params.mono.load (std::memory_order_relaxed) || outL == outR;
    setUpWidth (block, monoOut ? 1.0f : 0.0f);
    runWidener (block);
    runDelay (block);
    runReverb (block);
    runOutput (block, outL, outR);
}

/** Block-start targets and coefficients; whether the reference is in use this block. */
bool Engine::beginBackBlock() noexcept
{
    using namespace TOV_UNITY_ID;
    auto& p = params;
    const double fs = hostRateBack;
    backDrive.setTargetValue (juce::jlimit (0.001f, 1.0f, p.dist.load (std::memory_order_relaxed)));
    backDriveOn.setTargetValue (p.driveOn.load (std::memory_order_relaxed) ? 1.0f : 0.0f);
    outputFade.setTargetValue (1.0f);

    const auto riseMs = p.liftRiseMs.load (std::memory_order_relaxed);
    const auto fallMs = p.liftFallMs.load (std::memory_order_relaxed);
    // The exp calls run when a time or the rate has changed. Times below 1 ms count as 1 ms, which
    // also avoids dividing by zero. A rise of 10 ms at 48 kHz gives 1 - exp (-1 / 480), about
    // 0.0021.
    if (fs != liftRate || riseMs != liftRiseMsSeen || fallMs != liftFallMsSeen)
    {
        liftRate = fs;
        liftRiseMsSeen = riseMs;
        liftFallMsSeen = fallMs;
        liftRise = (float) (1.0 - std::exp (-1.0 / (std::max (riseMs, 1.0f) * 0.001 * fs)));
        liftFall = (float) (1.0 - std::exp (-1.0 / (std::max (fallMs, 1.0f) * 0.001 * fs)));
    }
    const auto outDb = p.outputDb.load (std::memory_order_relaxed);
    if (outDb != masterDbSeen)
    {
        masterDbSeen = outDb;
        master.setTargetValue (dbToGainOrZero (outDb));
    }

    // The match can engage below a drive of 0.4; testing against 0.55 leaves a margin for the
    // reference to build up first. Taking the lower of target and current catches both directions:
    // turning from 0.8 down to 0.3 starts the reference at once, and turning back up keeps it
    // until the ramp has passed 0.55.
    const bool refInUse = (backDriveOn.getCurrentValue() > 0.0f || backDriveOn.getTargetValue() > 0.0f)
                       && std::min (backDrive.getTargetValue(), backDrive.getCurrentValue()) < 0.55f;
    // The reference only feeds the low-drive loudness match; while that cannot engage, its
    // sections stand still and start afresh when it can again, as its convolvers do.
    if (refInUse && ! referenceConvolversInUse)
        restartReference();
    referenceConvolversInUse = refInUse;
    return refInUse;
}

/** Cabinet and correction responses. */
void Engine::runCabinets (const BackBlock& block) noexcept
{
    auto& p = params;
    [[maybe_unused]] const auto [L, R, RL, RR, n, pair, refInUse, stereoOn] = block;
    if (pair)
    {
        convolve (convolver (cabinetL), L, n);
        convolve (convolver (cabinetR), R, n);
        if (refInUse)
        {
            convolve (convolver (refCabinetL), RL, n);
            convolve (convolver (refCabinetR), RR, n);
        }
    }
    else
    {
        // Here L and R are not left and right but the outputs of the two whole-chain networks,
        // each with its own cabinet response.
        convolve (convolver (wholeCabinetA), L, n);
        convolve (convolver (wholeCabinetB), R, n);
        if (refInUse)
        {
            convolve (convolver (refCabinetL), RL, n);
            convolve (convolver (refCabinetR), RR, n);
        }
    }

    if (p.correctionIrOn.load (std::memory_order_relaxed))
    {
        if (pair)
        {
            convolve (convolver (correctionL), L, n);
            convolve (convolver (correctionR), R, n);
            if (refInUse)
            {
                convolve (convolver (refCorrectionL), RL, n);
                convolve (convolver (refCorrectionR), RR, n);
            }
        }
        else
        {
            // The two paths are added first because convolution is linear: one correction of the
            // sum equals the sum of two corrections at half the cost. From here L holds the
            // signal, and runBack copies it to R after the match.
            for (int i = 0; i < n; ++i)
            {
                L[i] += R[i];
                R[i] = 0.0f;
                RL[i] += RR[i];
                RR[i] = 0.0f;
            }
            convolve (convolver (wholeCorrection), L, n);
            if (refInUse)
                convolve (convolver (refCorrectionL), RL, n);
        }
    }
}

// Settings go to all four sections even while the reference is idle, so it restarts with the
// current ones. In whole-chain mode the right-hand sections are not run, since L carries the
// signal.
void Engine::runToneSections (const BackBlock& block) noexcept
{
    auto& p = params;
    [[maybe_unused]] const auto [L, R, RL, RR, n, pair, refInUse, stereoOn] = block;
    const bool correctionOn = p.correctionOn.load (std::memory_order_relaxed);
    const auto bass = p.bassDb.load (std::memory_order_relaxed);
    const auto mid = p.midDb.load (std::memory_order_relaxed);
    const auto treble = p.trebleDb.load (std::memory_order_relaxed);
    const auto presence = p.presenceDb.load (std::memory_order_relaxed);
    for (auto* t : { &toneL, &toneR, &refToneL, &refToneR })
    {
        t->setCorrectionOn (correctionOn);
        t->setGainsDb (bass, mid, treble, presence);
    }
    if (refInUse)
    {
        refToneL.process (RL, n);
        if (pair)
            refToneR.process (RR, n);
    }
    toneL.process (L, n);
    if (pair)
        toneR.process (R, n);
}

/** Fade-in, low-level lift and DC blocker. */
void Engine::runLiftAndDc (const BackBlock& block) noexcept
{
    using namespace TOV_UNITY_ID;
    auto& p = params;
    [[maybe_unused]] const auto [L, R, RL, RR, n, pair, refInUse, stereoOn] = block;
    const bool liftOn = p.liftOn.load (std::memory_order_relaxed);
    const auto liftAmount = p.liftAmount.load (std::memory_order_relaxed);
    const auto knee = std::max (p.liftKnee.load (std::memory_order_relaxed), 1.0e-4f);
    // The states live in locals through the block: kept in the engine, every store to the
    // signal (which might alias them) would send them back to memory after each sample.
    auto fade = outputFade;
    auto dcX = dcX1, dcY = dcY1;
    auto envM = envMain, envR = envRef;
    const auto c = dcCoef, rise = liftRise, fall = liftFall;
    const auto dcBlock = [&dcX, &dcY, c] (int which, float x) noexcept
    {
        // Output is the change in the input plus a slowly decaying share of the last output. A
        // constant input therefore dies away by the factor c per sample, while audible changes
        // pass.
        const auto y = c * dcY[(size_t) which] + x - dcX[(size_t) which];
        dcX[(size_t) which] = x;
        dcY[(size_t) which] = y;
        return y;
    };
    // New curves per block take their first value from std::exp, so no approximation is carried
    // across blocks.
    LiftCurve curveMain, curveRef;
    for (int i = 0; i < n; ++i)
    {
        const auto f = fade.getNextValue();
        L[i] *= f;
        if (pair)
            R[i] *= f;

        if (liftOn)
        {
            // The envelope follows L and its gain is applied to both sides, which keeps their
            // balance. A rising level uses the rise coefficient, a falling one the fall
            // coefficient.
            const auto aL = std::abs (L[i]);
            envM += (aL - envM) * (aL > envM ? rise : fall);
            // The gain is 1 + liftAmount in silence and sinks towards 1 as the level grows. With
            // an amount of 1 and an envelope equal to the knee it is 1.37.
            const auto gMain = 1.0f + liftAmount * curveMain.next (envM, knee);
            L[i] *= gMain;
            if (pair)
                R[i] *= gMain;
        }

        L[i] = dcBlock (0, L[i]);
        if (pair)
            R[i] = dcBlock (1, R[i]);

        // The reference needs the same fade, lift and DC blocking before it can be compared. It
        // has its own envelope, because its level differs while the substitute is blended in.
        if (! refInUse)
            continue;

        RL[i] *= f;
        if (pair)
            RR[i] *= f;

        if (liftOn)
        {
            const auto aR = std::abs (RL[i]);
            envR += (aR - envR) * (aR > envR ? rise : fall);
            const auto gRef = 1.0f + liftAmount * curveRef.next (envR, knee);
            RL[i] *= gRef;
            if (pair)
                RR[i] *= gRef;
        }

        RL[i] = dcBlock (2, RL[i]);
        if (pair)
            RR[i] = dcBlock (3, RR[i]);
    }
    outputFade = fade;
    dcX1 = dcX;
    dcY1 = dcY;
    envMain = envM;
    envRef = envR;
}

void Engine::runEqualiser (const BackBlock& block) noexcept
{
    auto& p = params;
    [[maybe_unused]] const auto [L, R, RL, RR, n, pair, refInUse, stereoOn] = block;
    const bool eqOn = p.eqOn.load (std::memory_order_relaxed);
    eqMix.setTargetValue (eqOn ? 1.0f : 0.0f);
    // When the fade-out has ended the equalisers are neither updated nor run. During the fade they
    // keep working, since the mix still takes part of their output.
    if (eqOn || eqMix.isSmoothing())
    {
        float bands[GraphicEq::numBands];
        for (size_t b = 0; b < (size_t) GraphicEq::numBands; ++b)
            bands[b] = p.eqDb[b].load (std::memory_order_relaxed);
        const auto eqLevel = p.eqLevelDb.load (std::memory_order_relaxed);
        const auto warm = p.eqWarm.load (std::memory_order_relaxed) ? 0.28f : 0.0f;
        for (auto* e : { &eqL, &eqR, &refEqL, &refEqR })
        {
            e->setWarmAmount (warm);
            e->set (bands, eqLevel);
        }
        for (int i = 0; i < n; ++i)
        {
            // Stepped once per sample and shared by the four equalisers, so main and reference
            // fade alike.
            const auto m = eqMix.getNextValue();
            L[i] += (eqL.process (L[i]) - L[i]) * m;
            if (pair)
                R[i] += (eqR.process (R[i]) - R[i]) * m;
            if (refInUse)
            {
                RL[i] += (refEqL.process (RL[i]) - RL[i]) * m;
                if (pair)
                    RR[i] += (refEqR.process (RR[i]) - RR[i]) * m;
            }
        }
    }
}

/** Low-drive loudness match against the unblended reference. */
void Engine::runLoudnessMatch (const BackBlock& block) noexcept
{
    using namespace TOV_UNITY_ID;
    [[maybe_unused]] const auto [L, R, RL, RR, n, pair, refInUse, stereoOn] = block;
    for (int i = 0; i < n; ++i)
    {
        // Both smoothers advance on each sample, active or not, to stay in step with the front's
        // copies of the same settings.
        const auto d = backDrive.getNextValue();
        const auto c = driveCondition (d);
        const auto D = backDriveOn.getNextValue();
        // True exactly where the substitute can have a share in the main signal; elsewhere there
        // is nothing to match.
        const bool active = c < 0.4f && D > 0.0f && modelWeight (c, D) < 1.0f;

        const auto main = pair ? L[i] + R[i] : L[i];
        const double yMain = matchShelfMain.processSample (matchHpMain.processSample (main));
        // Power is measured before the match gain is applied, so the gain doesn't feed back into
        // its own measurement. It is also tracked while the match is inactive, ready for when it
        // engages.
        powerMain += (yMain * yMain - powerMain) * matchK1;
        if (refInUse)
        {
            const auto ref = pair ? RL[i] + RR[i] : RL[i];
            const double yRef = matchShelfRef.processSample (matchHpRef.processSample (ref));
            powerRef += (yRef * yRef - powerRef) * matchK1;
        }

        if (active)
        {
            // Below the floor the ratio would be noise, so the last gain is held through silence.
            // The square root turns a power ratio into an amplitude gain: four times the power
            // asks for a gain of 2. Limits of 0.25 and 4 are about 12 dB either way.
            if (powerRef > 1.0e-10 && powerMain > 1.0e-10)
                matchGain += (juce::jlimit (0.25, 4.0, std::sqrt (powerRef / powerMain)) - matchGain) * matchK2;
            L[i] *= (float) matchGain;
            R[i] *= (float) matchGain;
        }
        else
        {
            // The next engagement starts from unity instead of from the gain of an earlier
            // passage.
            matchGain = 1.0;
        }
    }
}

/** Width targets and the reverb's level compensation for this block. */
void Engine::setUpWidth (const BackBlock& block, float monoOut) noexcept
{
    auto& p = params;
    [[maybe_unused]] const auto [L, R, RL, RR, n, pair, refInUse, stereoOn] = block;
    const auto wd = juce::jlimit (0.0f, 2.0f, p.width.load (std::memory_order_relaxed));
    float K = 1.0f;
    // The compensation applies where runOutput will boost the side signal: width above 1, not
    // folded to mono, and not the plain sum of the pair.
    if (monoOut == 0.0f && (! pair || stereoOn) && wd > 1.0f)
    {
        // b is the side gain runOutput uses at this width. Raising the side raises the reverb with
        // it, so K lowers the reverb in advance: at width 2, a = 1.4 and b = 1.8 give sqrt (2.96 /
        // 4.24), about 0.84.
        const auto a = 1.0f + 0.4f * (wd - 1.0f);
        const auto b = 1.0f + 0.8f * (wd - 1.0f);
        K = std::sqrt ((1.0f + a * a) / (1.0f + b * b));
    }
    // Width and mono fold have two smoothers each because the widener and the output step them in
    // separate loops. Sharing one would advance it twice per block and leave the later section
    // behind.
    outputWidth.setTargetValue (wd);
    widenerWidth.setTargetValue (wd);
    // Without this distinction the first block after preparing would glide from the start values,
    // for example from unfolded stereo into a shared mono buffer.
    if (widthStarted)
    {
        reverbComp.setTargetValue (K);
        monoFold1.setTargetValue (monoOut);
        monoFold2.setTargetValue (monoOut);
    }
    else
    {
        widthStarted = true;
        reverbComp.setCurrentAndTargetValue (K);
        monoFold1.setCurrentAndTargetValue (monoOut);
        monoFold2.setCurrentAndTargetValue (monoOut);
    }
}

// Adds two slowly detuned copies of the high-passed mono sum. Each copy is read by two moving taps
// that take turns: while one jumps back to the start of its sweep, the other carries the sound.
void Engine::runWidener (const BackBlock& block) noexcept
{
    using namespace TOV_UNITY_ID;
    // Plain names, not a structured binding: the lambdas below capture them.
    float* const L = block.L;
    float* const R = block.R;
    const int n = block.n;
    const bool pair = block.pair, stereoOn = block.stereoOn;
    if (! pair || stereoOn)
    {
        const auto lineLength = widenLine.size();
        // Every tap lies within the line (at most 37 ms of its 60), so the read positions wrap
        // once at most and need no division.
        const auto back = [&] (size_t whole) noexcept
        {
            // The indices are unsigned, so the comparison has to come before the subtraction: at
            // index 10, 500 samples back in a line of 2888 is slot 2398.
            return widenIndex >= whole ? widenIndex - whole : widenIndex + lineLength - whole;
        };
        const auto tap = [&] (float delay) noexcept
        {
            // Linear interpolation between neighbouring samples: a delay of 528.25 takes three
            // quarters of the sample 528 back and one quarter of the one 529 back. Without it the
            // slow sweep would click from sample to sample.
            const auto whole = (size_t) delay;
            const auto frac = delay - (float) whole;
            const auto a = widenLine[back (whole)];
            const auto b = widenLine[back (whole + 1)];
            return a + (b - a) * frac;
        };
        const auto opposite = [] (float ph) noexcept { return ph >= 0.5f ? ph - 0.5f : ph + 0.5f; };

        // At 100 % width and below (the default), or folded to mono, the widener adds
        // nothing; while neither setting moves, only its line and sweeps keep going, so that it
        // joins in unchanged when the width rises.
        const bool addsNothing = ! widenerWidth.isSmoothing() && ! monoFold2.isSmoothing()
                              && (widenerWidth.getCurrentValue() <= 1.0f || monoFold2.getCurrentValue() == 1.0f);
        const auto writeAndSweep = [&] (int i) noexcept
        {
            // The new sample is stored before the taps are read, and the index moves on after
            // them, so a delay counts back from the current sample.
            widenLine[widenIndex] = widenHp.processSample ((L[i] + R[i]) * 0.5f);
            phase1 += phaseInc1;
            if (phase1 >= 1.0f)
                phase1 -= 1.0f;
            phase2 += phaseInc2;
            if (phase2 >= 1.0f)
                phase2 -= 1.0f;
        };
        // The smoothers are at rest here, so leaving them unstepped loses nothing.
        if (addsNothing)
        {
            for (int i = 0; i < n; ++i)
            {
                writeAndSweep (i);
                if (++widenIndex == lineLength)
                    widenIndex = 0;
            }
            return;
        }

        for (int i = 0; i < n; ++i)
        {
            const auto w = widenerWidth.getNextValue();
            const auto v = monoFold2.getNextValue();
            writeAndSweep (i);
            const auto ph1b = opposite (phase1);
            const auto ph2b = opposite (phase2);

            const auto s1 = sinPiUnit (phase1);
            const auto s2 = sinPiUnit (phase2);
            // The weights are sin^2 and 1 - sin^2, which add up to 1. At phase 0 the first tap
            // jumps from its longest to its shortest delay with weight 0; half a cycle later the
            // second does the same while the first has weight 1.
            const auto o1 = tap (tapOffset1 + sweepSpan * phase1) * s1 * s1
                          + tap (tapOffset1 + sweepSpan * ph1b) * (1.0f - s1 * s1);
            // Mirrored sweep: this delay shrinks while the first one grows, so one copy is pitched
            // slightly up and the other slightly down.
            const auto o2 = tap (tapOffset2 + sweepSpan * (1.0f - phase2)) * s2 * s2
                          + tap (tapOffset2 + sweepSpan * (1.0f - ph2b)) * (1.0f - s2 * s2);

            if (++widenIndex == lineLength)
                widenIndex = 0;

            // Grows from 0 at width 1 to 0.2 at width 2 and disappears as the signal folds to
            // mono.
            const auto A = 0.2f * (1.0f - v) * std::max (w - 1.0f, 0.0f);
            // runOutput later multiplies the side by 1 + 0.8 * (w - 1); dividing by it here
            // cancels that. In unfolded stereo, the first copy therefore ends up on the left and
            // the second on the right. Changing the side gain there means changing it here and in
            // setUpWidth.
            const auto dW = A > 0.0f ? A * (o1 - o2) / (1.0f + 0.8f * (w - 1.0f)) : 0.0f;
            L[i] += A * (o1 + o2) + dW;
            R[i] += A * (o1 + o2) - dW;
        }
    }
}

void Engine::runDelay (const BackBlock& block) noexcept
{
    auto& p = params;
    [[maybe_unused]] const auto [L, R, RL, RR, n, pair, refInUse, stereoOn] = block;
    // Off during warm-up, so the delay doesn't run on the silence.
    const bool delayOn = p.delayOn.load (std::memory_order_relaxed) && ! warmingUp;
    delayMix.setTargetValue (delayOn ? 1.0f : 0.0f);
    if (delayOn || delayMix.isSmoothing())
    {
        const auto mode = p.delayMode.load (std::memory_order_relaxed);
        const auto time = p.delayTimeMs.load (std::memory_order_relaxed);
        const auto shortTime = p.delayShortTimeMs.load (std::memory_order_relaxed);
        const auto feedback = p.delayFeedback.load (std::memory_order_relaxed);
        const auto mixSetting = p.delayMix.load (std::memory_order_relaxed);
        // Tied to the switch as well, so turning the delay off releases a held loop while the fade
        // is still running.
        const bool hold = delayOn && p.delayHold.load (std::memory_order_relaxed);
        delayL.configure (mode, time, shortTime, feedback, mixSetting, hold);
        delayR.configure (mode, time, shortTime, feedback, mixSetting, hold);
        delayActive = true;
        for (int i = 0; i < n; ++i)
        {
            const auto m = delayMix.getNextValue();
            // process returns the input plus its echo, so the mix fades between the dry signal and
            // that sum and the dry part keeps its level.
            L[i] += (delayL.process (L[i]) - L[i]) * m;
            R[i] += (delayR.process (R[i]) - R[i]) * m;
        }
    }
    else if (delayActive)
    {
        delayActive = false;
        delayL.reset();
        delayR.reset();
    }
}

void Engine::runReverb (const BackBlock& block) noexcept
{
    auto& p = params;
    [[maybe_unused]] const auto [L, R, RL, RR, n, pair, refInUse, stereoOn] = block;
    const bool reverbOn = p.reverbOn.load (std::memory_order_relaxed) && ! warmingUp;
    reverbMix.setTargetValue (reverbOn ? juce::jlimit (0.0f, 0.6f, p.reverbMix.load (std::memory_order_relaxed)) : 0.0f);
    if (reverbOn || reverbMix.isSmoothing())
    {
        auto modeSetting = p.reverbMode.load (std::memory_order_relaxed);
        // The finite test comes first because converting a NaN or infinity to int is undefined.
        // The cast truncates: 2.9 selects mode 2.
        const int mode = std::isfinite (modeSetting) ? juce::jlimit (0, 3, (int) modeSetting) : 0;
        reverbL.setMode (mode);
        reverbR.setMode (mode);
        auto tone = p.reverbTone.load (std::memory_order_relaxed);
        tone = std::isfinite (tone) ? juce::jlimit (-1.0f, 1.0f, tone) : 0.0f;
        if (tone != lastReverbTone)
        {
            lastReverbTone = tone;
            reverbL.setTone (tone);
            reverbR.setTone (tone);
        }
        const auto decay = p.reverbDecay.load (std::memory_order_relaxed);
        // The comparison is with the last value handed over, not the last one seen, so slow
        // movement still gets through: from 2.000, 2.006 is skipped and 2.012 is passed on.
        if (std::isfinite (decay) && std::abs (decay - lastReverbDecay) > 0.01f)
        {
            lastReverbDecay = decay;
            reverbL.setDecaySeconds (decay);
            reverbR.setDecaySeconds (decay);
        }
        reverbActive = true;
        // The reverbs run a piece of the block at a time, which lets the plate work on its
        // lines side by side.
        constexpr int piece = 64;
        float wetL[piece], wetR[piece];
        // 200 samples run as three pieces of 64 and one of 8. The reverbs return the wet part
        // alone, into stack buffers, so their input is read in full before anything is added to L
        // and R.
        for (int start = 0; start < n; start += piece)
        {
            const int m = std::min (piece, n - start);
            reverbL.process (L + start, wetL, m);
            reverbR.process (R + start, wetR, m);
            for (int i = 0; i < m; ++i)
            {
                const auto g = reverbMix.getNextValue() * reverbComp.getNextValue();
                L[start + i] += wetL[i] * g;
                R[start + i] += wetR[i] * g;
            }
        }
    }
    else if (reverbActive)
    {
        // Reached in the first block after the fade has ended: the tails are cleared once, and the
        // flag keeps later blocks from clearing again.
        reverbActive = false;
        reverbL.reset();
        reverbR.reset();
    }
}

/** Output level, stereo width and mono fold. */
void Engine::runOutput (const BackBlock& block, float* outL, float* outR) noexcept
{
    [[maybe_unused]] const auto [L, R, RL, RR, n, pair, refInUse, stereoOn] = block;
    const bool sharedOut = outL == outR;
    // With stereo switched off the two sides are added, not averaged. Width and fold smoothers are
    // not stepped on this route.
    if (pair && ! stereoOn)
    {
        for (int i = 0; i < n; ++i)
            outL[i] = (L[i] + R[i]) * master.getNextValue();
        if (! sharedOut)
            std::memcpy (outR, outL, (size_t) n * sizeof (float));
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const auto ws = outputWidth.getNextValue();
        // The side gain equals the width up to 1 and rises more gently above: 0.5 gives 0.5, 1.5
        // gives 1.4, 2 gives 1.8.
        const auto sg = ws <= 1.0f ? ws : 1.0f + 0.8f * (ws - 1.0f);
        const auto F = master.getNextValue();
        const auto v = monoFold1.getNextValue();
        // The mono fold uses the left channel alone, raised by about 1 dB, rather than the average
        // of both sides.
        const auto e = L[i] * 1.1220185f;
        if (v >= 1.0f)
        {
            outL[i] = F * e;
            outR[i] = F * e;
            continue;
        }
        const auto midS = (L[i] + R[i]) * 0.5f;
        const auto side = (L[i] - R[i]) * 0.5f * sg;
        // v moves each side from the stereo result at 0 to e at 1, so a change of the mono switch
        // is a crossfade instead of a jump.
        const auto left = F * (midS + side + (e - (midS + side)) * v);
        const auto right = F * (midS - side + (e - (midS - side)) * v);
        outL[i] = left;
        outR[i] = right; // one buffer: the right side wins, but monoOut made v 1 there
    }
}

//==============================================================================
void Engine::applyRoom()
{
    const juce::ScopedLock lock (irLock);
}

void Engine::pushIrs (double rate)
{
    // Nothing to do when the responses were already pushed for this rate. loadAssets sets
    // pushedRate to 0 to force a push after new assets arrive.
    if (std::abs (rate - pushedRate) < 1.0 || ownedIrs.empty())
        return;

    const juce::ScopedLock lock (irLock);
    pushedRate = rate;
    for (auto& ir : ownedIrs)
    {
        // Resampled from the stored original at its own source rate, so repeated rate changes
        // don't pile up conversion losses.
        const auto resampled = IrResample::to (ir.samples, ir.sourceRate, rate);
        ir.target->loadImpulseResponse (resampled.getReadPointer (0), resampled.getNumSamples());
    }
}

// Registers a decoded response without handing it to the convolver; pushIrs does that once the
// rate is known. On failure neither the flag nor the list changes.
bool Engine::decodeIr (Convolver& target, const juce::MemoryBlock& bytes)
{
    DecodedIr decoded;
    // The leading :: selects the free function; the plain name would find this method itself.
    if (::decodeIr (bytes, decoded).failed())
        return false;

    for (size_t i = 0; i < convolvers.size(); ++i)
        if (&convolvers[i] == &target)
            convolverHasIr[i] = true;
    ownedIrs.push_back ({ &target, std::move (decoded.samples), decoded.sourceRate });
    return true;
}

bool Engine::loadAssets (const AssetMap& assets, juce::String& message)
{
    // Dropped before models and responses are replaced and raised again at the very end, so a
    // failed load leaves the engine not ready.
    ready.store (false, std::memory_order_release);
    wholeChain = false;
    ownedIrs.clear();
    convolverHasIr.fill (false);
    pushedRate = 0.0;

    const auto lookup = [&assets] (const char* name) -> const juce::MemoryBlock*
    {
        const auto it = assets.find (name);
        return it == assets.end() ? nullptr : &it->second;
    };
    const auto loadModel = [] (LstmModel& model, const juce::MemoryBlock* bytes)
    {
        return bytes != nullptr && model.load (bytes->getData(), bytes->getSize());
    };

    if (assets.empty())
    {
        message = "No sounds were delivered, so none could be loaded.";
        return false;
    }

    // Both networks have to load before whole-chain mode is chosen; with one missing, loading goes
    // on with the separate models.
    if (loadModel (wholeModelA, lookup ("wr_a.zbm")) && loadModel (wholeModelB, lookup ("wr_b.zbm")))
    {
        wholeChain = true;
        const std::pair<const char*, int> irs[] = { { "wr_ir_a.wav", wholeCabinetA },
                                                    { "wr_ir_b.wav", wholeCabinetB },
                                                    { "wr_tone.wav", wholeCorrection } };
        for (const auto& [name, index] : irs)
        {
            const auto* bytes = lookup (name);
            if (bytes == nullptr)
            {
                // The correction is optional: its convolver stays without a response, and convolve
                // then leaves the signal as it is. A missing cabinet ends the load.
                if (index == wholeCorrection)
                    continue;
                message = juce::String ("Missing whole-tov IR: ") + name;
                return false;
            }
            if (! decodeIr (convolver (index), *bytes))
            {
                message = juce::String ("Unreadable whole-tov IR: ") + name;
                return false;
            }
        }
    }

    const std::pair<const char*, LstmModel*> models[] = { { "dod.zbm", &driveModel },
                                                          { "ampL.zbm", &ampModelL },
                                                          { "ampR.zbm", &ampModelR } };
    for (const auto& [name, model] : models)
    {
        if (! loadModel (*model, lookup (name)))
        {
            if (wholeChain)
                break;
            message = juce::String ("Missing or unreadable model: ") + name;
            return false;
        }
    }

    // The tone response is listed twice because each side's convolver needs its own entry.
    const std::pair<const char*, int> irs[] = { { "cabL.wav", cabinetL }, { "cabR.wav", cabinetR },
                                                { "tone.wav", correctionL }, { "tone.wav", correctionR } };
    for (const auto& [name, index] : irs)
    {
        const auto* bytes = lookup (name);
        if (bytes == nullptr)
        {
            // A missing file is tolerated here, an unreadable one below is not, even if the
            // response is optional.
            if (index == correctionL || index == correctionR || wholeChain)
                continue;
            message = juce::String ("Missing impulse response: ") + name;
            return false;
        }
        if (! decodeIr (convolver (index), *bytes))
        {
            message = juce::String ("Unreadable impulse response: ") + name;
            return false;
        }
    }

    // The reference has to sound through the same responses as the main path, or the match would
    // correct for the cabinet. Whole-chain mode needs one correction copy, since its paths are
    // summed before it.
    const auto copies = wholeChain
        ? std::vector<std::pair<int, int>> { { wholeCabinetA, refCabinetL }, { wholeCabinetB, refCabinetR }, { wholeCorrection, refCorrectionL } }
        : std::vector<std::pair<int, int>> { { cabinetL, refCabinetL }, { cabinetR, refCabinetR }, { correctionL, refCorrectionL }, { correctionR, refCorrectionR } };
    for (const auto& [from, to] : copies)
    {
        for (size_t i = 0; i < ownedIrs.size(); ++i)
        {
            if (ownedIrs[i].target != &convolver (from))
                continue;
            // Copied completely before the push_back, which may move the list's storage. The break
            // then ends the search; if the source has no response, the reference convolver passes
            // its signal through too.
            OwnedIr copy { &convolver (to), ownedIrs[i].samples, ownedIrs[i].sourceRate };
            ownedIrs.push_back (std::move (copy));
            convolverHasIr[(size_t) to] = true;
            break;
        }
    }

    pushIrs (hostRate);
    // The release store comes after all loading, so a thread that reads the flag with acquire and
    // sees true also sees the finished models and lists.
    ready.store (true, std::memory_order_release);
    assetGeneration.fetch_add (1);
    return true;
}
