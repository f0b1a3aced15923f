#pragma once

#include "audio/engine/Engine.h"
#include "practice/Metronome.h"
#include "practice/Tape.h"
#include "practice/TapeRecorder.h"
#include "practice/Tuner.h"
#include "update/UpdateCheck.h"
#include "update/Updater.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>

/** The application core, owned by the processor: the engine, the practice tools, the audio
    callback's scratch and the version check. The UI holds a reference to it. */
class TovCore
{
public:
    /** Transport of the current block; written by the audio thread only. */
    struct HostTransport
    {
        bool present = false;
        bool playing = false;
        double bpm = 120.0;
        double ppq = 0.0;
        double barStartPpq = 0.0;
        int numerator = 4;
        int denominator = 4;
    };

    TovCore() = default;
    ~TovCore();

    TovCore (const TovCore&) = delete;
    TovCore& operator= (const TovCore&) = delete;

    /** Starts one background version check unless one is running. [message thread] */
    void checkForUpdate();

    /** Takes the model and impulse-response assets into the engine and prepares it again;
        true when the engine holds a usable set afterwards. message says what the user should
        know (empty when nothing). [any thread] */
    bool acceptModels (const Engine::AssetMap& assets, juce::String& message);

    /** Receives the asset map once at start-up and posts the status text for the UI to the
        message thread. [any thread] */
    void assetsArrived (const Engine::AssetMap& assets);

    /** The fingerprint of an asset map: name, SHA-256 and a line end per entry. */
    static juce::String fingerprint (const Engine::AssetMap& assets);

    /** One sub-block of n samples (1 to blockSize) at offset samples into the host block.
        in may alias outL, and outR may alias outL. Raises the two peaks. [audio thread] */
    void processChunk (const float* in, float* outL, float* outR, int n, int offset,
                       float& inPeak, float& outPeak) noexcept;

    /** The host's bypass over a whole host block, in place: the dry input cleaned, delayed by
        the reported latency and limited as the bypass switch passes it, through the same
        latency line, so switching between the two or to processing keeps the timing. Nothing
        else of the block runs: no meters, tuner, tape, recorder or clicks.
        [audio thread, holding busy] */
    void processHostBypass (float* samples, int n) noexcept;

    /** The rate every rate-dependent part works at: the host rate, or 48000 when the host
        gives 1000 Hz or less or no number at all. */
    static double workingRate (double hostRate) noexcept;

    Engine engine;
    Metronome metronome;
    Tuner tuner;
    ZB::Tape tape;
    ZB::TapeRecorder recorder;
    std::atomic<bool> monoTrack { false };
    /** Set by the editor after it replaced the settings wholesale (a preset loaded from the
        paper): the processor then hands every setting to the host, so that a host edit the
        audio thread has not taken in yet cannot win over the load. [message thread] */
    std::atomic<bool> hostResyncPending { false };
    bool monoNoticeShown = false;
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::function<void (const juce::String&)> onStatus;
    /** The last status text the asset intake produced; empty until one was. [message thread] */
    juce::String lastStatus;
    HostTransport transport;
    std::function<void (UpdateCheck::Info)> onUpdateAvailable;
    std::unique_ptr<ZB::BackgroundRequest<UpdateCheck::Info>> updateRequest;
    UpdateCheck::Info latestUpdate;
    /** How the companion program's last install ended: read once, by the first main UI
        built (the first moment the user can be told; a host may build processors only to
        scan them), which tells it. [message thread] */
    std::optional<ZB::Updater::InstallOutcome> installOutcome;
    /** The removal of what an interrupted install left, while it runs. */
    std::unique_ptr<ZB::Updater::Request> tidyRequest;
    double sampleRate = 48000.0;
    std::mutex prepareLock;
    std::atomic<bool> busy { false };
    juce::String assetFingerprint;
    int blockSize = 0;
    juce::AudioBuffer<float> dryInput;
    juce::AudioBuffer<float> backing;

    /** Takes the busy flag for a reconfiguration, waiting (yielding) for the audio thread's
        block to end. [any thread but the audio thread] */
    class Reconfigure
    {
    public:
        explicit Reconfigure (TovCore& c);
        ~Reconfigure();

    private:
        TovCore& core;
        std::lock_guard<std::mutex> guard;
    };

private:
    /** Lets calls posted to the message thread see that the core is gone. */
    std::shared_ptr<int> lifetime = std::make_shared<int> (0);

    /** Soft limit above 0.8913 that approaches but never exceeds full scale. */
    static void peakGuard (float* samples, int n) noexcept;
    /** Non-finite samples to silence, then the peak guard when it is on. */
    static void limitOutput (float* samples, int n, bool guard) noexcept;
};
