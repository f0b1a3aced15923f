#pragma once

#include <array>
#include <atomic>

/** The DSP engine. Its settings record is written by host parameters, the UI and presets
    and read by the audio thread once per block. */
class Engine
{
public:
    /** Every setting the engine reads: one atomic per field, no lock, no snapshot. */
    struct Params
    {
        std::atomic<float> inputTrimDb { 0.0f };
        std::atomic<bool> driveOn { true };
        std::atomic<float> dist { 0.8f };
        std::atomic<float> level { 1.0f };
        std::atomic<float> outputDb { -6.0f };
        std::atomic<bool> bypass { false };
        std::atomic<bool> mono { false };
        std::atomic<bool> powerOff { false };
        std::atomic<float> width { 1.0f };
        std::atomic<float> room { 1.0f };
        std::atomic<float> roomTail { 1.0f };
        std::atomic<float> roomNear { 0.0f };
        std::atomic<bool> liftOn { true };
        std::atomic<float> liftAmount { 1.4f };
        std::atomic<float> liftKnee { 0.08f };
        std::atomic<float> liftRiseMs { 6000.0f };
        std::atomic<float> liftFallMs { 4000.0f };
        std::atomic<bool> correctionIrOn { true };
        std::atomic<bool> gateOn { true };
        std::atomic<bool> gateMuteMode { false };
        std::atomic<float> gateThreshDb { -51.5f };
        std::atomic<float> gateReleaseMs { 505.0f };
        std::atomic<float> gateDepthDb { -60.0f };
        std::atomic<bool> reverbOn { true };
        std::atomic<float> reverbMode { 0.0f };
        std::atomic<float> reverbTone { 0.0f };
        std::atomic<float> delayMode { 0.0f };
        std::atomic<bool> delayHold { false };
        std::atomic<float> reverbMix { 0.171f };
        std::atomic<float> reverbDecay { 2.4f };
        std::atomic<bool> compOn { false };
        std::atomic<float> compSens { 0.5f };
        std::atomic<float> compOutDb { 0.0f };
        std::atomic<bool> eqOn { false };
        std::atomic<bool> eqWarm { false };
        std::array<std::atomic<float>, 6> eqDb { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        std::atomic<float> eqLevelDb { 0.0f };
        std::atomic<bool> delayOn { false };
        std::atomic<float> delayTimeMs { 400.0f };
        std::atomic<float> delayShortTimeMs { 50.0f };
        std::atomic<float> delayFeedback { 0.35f };
        std::atomic<float> delayMix { 0.25f };
        std::atomic<bool> rateLockOn { true };
        std::atomic<bool> correctionOn { true };
        std::atomic<float> bassDb { 0.0f };
        std::atomic<float> midDb { 0.0f };
        std::atomic<float> trebleDb { 0.0f };
        std::atomic<float> presenceDb { 0.0f };
        std::atomic<int> stereoOff { 1 };
    };

    Params params;

    /** Sizes the engine for a host rate and block size. [preparing thread, under TovCore's busy flag] */
    void prepare (double sampleRate, int maxBlock);

    /** True once the model assets are loaded. [any thread] */
    bool modelsReady() const noexcept { return ready.load (std::memory_order_acquire); }

    /** True while the front chain runs at the models' fixed rate between two resamplers. */
    bool rateLockActive() const noexcept { return lockActive; }

    /** Latency the engine adds, in host samples. */
    int latencySamples() const noexcept { return latency; }

    /** Whole chain for one sub-block; bypass or models not ready copy the input. [audio thread] */
    void runChain (const float* in, float* outL, float* outR, int n) noexcept;

    /** Applies a changed room setting; the room settings do not change the sound. [message thread] */
    void applyRoom() noexcept {}

private:
    std::atomic<bool> ready { false };
    bool lockActive = false;
    int latency = 0;
};
