#pragma once

#include "audio/engine/Convolver.h"
#include "audio/engine/DelayModes.h"
#include "audio/engine/GraphicEq.h"
#include "audio/engine/LstmModel.h"
#include "audio/engine/NoiseGate.h"
#include "audio/engine/RateLock.h"
#include "audio/engine/ReverbModes.h"
#include "audio/engine/ToneSection.h"
#include "audio/engine/TovCompressor.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <map>
#include <vector>

/** The DSP engine: drive pedal, gate, compressor, neural amplifier models, cabinets, tone,
    equaliser, width, delay and reverb. Its settings record is written by host parameters,
    the UI and presets and read by the audio thread once per block. */
class Engine
{
public:
    /** Every setting the engine reads: one atomic per field, no lock, no snapshot. Ranges,
        defaults and host parameters are in the settings table (audio/Settings.h). */
    struct Params
    {
        /** Every field at its default from the settings table (audio/Settings.h). */
        Params() noexcept;

        std::atomic<float> inputTrimDb;
        std::atomic<bool> driveOn;
        std::atomic<float> dist;
        std::atomic<float> level;
        std::atomic<float> outputDb;
        std::atomic<bool> bypass;
        std::atomic<bool> mono;
        std::atomic<bool> powerOff;
        std::atomic<float> width;
        std::atomic<float> room;
        std::atomic<float> roomTail;
        std::atomic<float> roomNear;
        std::atomic<bool> liftOn;
        std::atomic<float> liftAmount;
        std::atomic<float> liftKnee;
        std::atomic<float> liftRiseMs;
        std::atomic<float> liftFallMs;
        std::atomic<bool> correctionIrOn;
        std::atomic<bool> gateOn;
        std::atomic<bool> gateMuteMode;
        std::atomic<float> gateThreshDb;
        std::atomic<float> gateReleaseMs;
        std::atomic<float> gateDepthDb;
        std::atomic<bool> reverbOn;
        std::atomic<float> reverbMode;
        std::atomic<float> reverbTone;
        std::atomic<float> delayMode;
        std::atomic<bool> delayHold;
        std::atomic<float> reverbMix;
        std::atomic<float> reverbDecay;
        std::atomic<bool> compOn;
        std::atomic<float> compSens;
        std::atomic<float> compOutDb;
        std::atomic<bool> eqOn;
        std::atomic<bool> eqWarm;
        std::array<std::atomic<float>, 6> eqDb;
        std::atomic<float> eqLevelDb;
        std::atomic<bool> delayOn;
        std::atomic<float> delayTimeMs;
        std::atomic<float> delayShortTimeMs;
        std::atomic<float> delayFeedback;
        std::atomic<float> delayMix;
        std::atomic<bool> rateLockOn;
        std::atomic<bool> correctionOn;
        std::atomic<float> bassDb;
        std::atomic<float> midDb;
        std::atomic<float> trebleDb;
        std::atomic<float> presenceDb;
        /** The UI's stereo switch: 1 off, 0 on; neither saved nor reset. */
        std::atomic<int> stereoOff { 1 };
    };

    /** A decoded impulse response kept at its own rate, so it can be loaded again when the
        host rate changes. */
    struct OwnedIr
    {
        Convolver* target = nullptr;
        juce::AudioBuffer<float> samples;
        double sourceRate = 48000.0;
    };

    using AssetMap = std::map<juce::String, juce::MemoryBlock>;

    static constexpr double modelRate = 48000.0;

    Engine();
    ~Engine();

    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    Params params;

    /** Front-chain runs since construction; the UI waits for a few before it judges whether
        the cabinets are missing. */
    std::atomic<int> frontRunCount { 0 };
    /** Incremented after every successful asset intake. */
    std::atomic<int> assetGeneration { 0 };
    /** 1 - the gate's gain at the end of the last front-chain block, while the gate is in use. */
    std::atomic<float> gateActivity { 0.0f };

    /** Sizes everything for a host rate and a largest block, then warms the chain up with
        silence when the models are loaded. [preparing thread, under TovCore's busy flag] */
    void prepare (double sampleRate, int blockSize);

    /** The whole chain in one pass at the host rate. [audio thread] */
    void runChain (const float* in, float* outL, float* outR, int n) noexcept;

    /** One host sub-block while the rate lock is active: power-off and bypass through the
        latency line, otherwise the front chain at the model rate between two resamplers.
        in must not alias outL. [audio thread] */
    void runLocked (const float* in, float* outL, float* outR, int n) noexcept;

    /** The dry input delayed by the reported latency through the bypass line, as the bypass
        passes it while the rate lock is active; a plain copy while the line is empty. in may
        equal out. [audio thread] */
    void delayDry (const float* in, float* out, int n) noexcept;

    /** First half: trim, drive, gate, compressor, amplifier models, at the front rate. */
    void runFront (const float* in, float* outL, float* outR, int n) noexcept;

    /** Second half: cabinets, tone, lift, equaliser, loudness match, width, delay, reverb and
        the output stage, at the host rate. inL and inR are modified. outL may equal outR. */
    void runBack (float* inL, float* inR, float* outL, float* outR, int n) noexcept;

    /** The room hook: the room settings do not change the sound. [message thread] */
    void applyRoom();

    /** Loads every owned impulse response into its convolver at a host rate; nothing
        happens when the rate moved by less than 1 Hz since the last load. */
    void pushIrs (double rate);

    /** Decodes a WAV held in memory into an owned impulse response for a convolver. */
    bool decodeIr (Convolver& target, const juce::MemoryBlock& bytes);

    /** Takes the models and impulse responses of an asset map; the message names what was
        missing or unreadable. [intake thread, under TovCore's busy flag] */
    bool loadAssets (const AssetMap& assets, juce::String& message);

    bool modelsReady() const noexcept { return ready.load (std::memory_order_acquire); }
    bool wholeChainMode() const noexcept { return wholeChain; }
    bool rateLockActive() const noexcept { return lockActive; }
    /** Host samples the rate lock adds; 0 while it is not active. */
    int latencySamples() const noexcept { return latency; }
    /** True when a convolver holds an impulse response of its own. */
    bool hasIr (const Convolver& c) const noexcept;

    /** Convolvers, in the order the asset intake fills them. */
    enum ConvolverIndex
    {
        cabinetL, cabinetR, correctionL, correctionR,
        wholeCabinetA, wholeCabinetB, wholeCorrection,
        refCabinetL, refCabinetR, refCorrectionL, refCorrectionR,
        numConvolvers
    };
    Convolver& convolver (int index) noexcept { return convolvers[(size_t) index]; }

private:
    using Smooth = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void clearForPowerOff() noexcept;
    void convolve (Convolver& c, float* data, int n) noexcept;
    void restartReference() noexcept;

    /** One block of the back chain as its stages see it. */
    struct BackBlock
    {
        float* L;
        float* R;
        float* RL; // the unblended reference pair
        float* RR;
        int n;
        bool pair;     // the amp pair, not the whole-chain pair
        bool refInUse; // the loudness match may engage this block
        bool stereoOn;
    };

    // The back chain's stages, in the order runBack calls them.
    bool beginBackBlock() noexcept;
    void runCabinets (const BackBlock&) noexcept;
    void runToneSections (const BackBlock&) noexcept;
    void runLiftAndDc (const BackBlock&) noexcept;
    void runEqualiser (const BackBlock&) noexcept;
    void runLoudnessMatch (const BackBlock&) noexcept;
    void setUpWidth (const BackBlock&, float monoOut) noexcept;
    void runWidener (const BackBlock&) noexcept;
    void runDelay (const BackBlock&) noexcept;
    void runReverb (const BackBlock&) noexcept;
    void runOutput (const BackBlock&, float* outL, float* outR) noexcept;
    void warmUp();
    void clearAfterWarmUp() noexcept;
    float driveCondition (float d) const noexcept;

    std::atomic<bool> ready { false };
    bool wholeChain = false;

    LstmModel driveModel, ampModelL, ampModelR, wholeModelA, wholeModelB;
    NoiseGate gate;
    TovCompressor compressor;
    DelayModes delayL, delayR;
    ToneSection toneL, toneR, refToneL, refToneR;
    GraphicEq eqL, eqR, refEqL, refEqR;
    ReverbModes reverbL, reverbR;

    std::array<Convolver, numConvolvers> convolvers;
    std::array<bool, numConvolvers> convolverHasIr {};
    bool referenceConvolversInUse = false;

    std::vector<OwnedIr> ownedIrs;
    juce::CriticalSection irLock;
    double pushedRate = 0.0;

    juce::AudioBuffer<float> workL, workR;
    juce::AudioBuffer<float> frontPair;         // p, s and w per sample for the whole-chain pair
    juce::AudioBuffer<float> reference;         // the unblended model pair at the front rate
    juce::AudioBuffer<float> hostReference;     // the same pair at the host rate
    bool useHostReference = false;

    // Back-chain state.
    Smooth backDrive, backDriveOn, outputFade, master, eqMix, delayMix, reverbMix;
    Smooth outputWidth, widenerWidth, reverbComp, monoFold1, monoFold2;
    float liftRise = 0.0f, liftFall = 0.0f, envMain = 0.0f, envRef = 0.0f;
    double liftRate = -1.0;
    float liftRiseMsSeen = -1.0f, liftFallMsSeen = -1.0f;
    float dcCoef = 0.0f;
    std::array<float, 4> dcX1 {}, dcY1 {};
    Biquad matchHpRef, matchShelfRef, matchHpMain, matchShelfMain;
    double powerRef = 0.0, powerMain = 0.0, matchGain = 1.0;
    double matchK1 = 0.0, matchK2 = 0.0;
    std::vector<float> widenLine;
    size_t widenIndex = 0;
    Biquad widenHp;
    float phase1 = 0.0f, phase2 = 0.0f, phaseInc1 = 0.0f, phaseInc2 = 0.0f;
    float sweepSpan = 0.0f, tapOffset1 = 0.0f, tapOffset2 = 0.0f;
    bool widthStarted = false;
    bool delayActive = false, reverbActive = false;
    float lastReverbDecay = -1.0f;
    float lastReverbTone = 1.0e9f;
    float masterDbSeen = 1.0e9f;

    // Front-chain state.
    Smooth trimGain, driveAmount, pedalLevel, driveOnSmooth, gateMix, muteSmooth, compMix;
    float trimDbSeen = 1.0e9f;
    float gateThreshSeen = 1.0e9f, gateReleaseSeen = -1.0f, gateDepthSeen = 1.0e9f;

    // Rates and the rate lock.
    double hostRate = 48000.0, hostRateBack = 48000.0, frontRate = 48000.0;
    bool lockActive = false;
    int latency = 0;
    int frontBlock = 0;
    RateLock mainLock, referenceLock;
    juce::AudioBuffer<float> modelL, modelR;
    std::vector<float> bypassLine;
    size_t bypassIndex = 0;

    // Switches the warm-up overrides inside the engine, never in the shared settings.
    bool warmingUp = false;
};
