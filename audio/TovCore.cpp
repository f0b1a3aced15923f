#include "TovCore.h"

#include "common/UnityId.h"
#include "update/ProductSite.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

TovCore::~TovCore()
{
    // The handler must never run on a half-destroyed core.
    if (updateRequest != nullptr)
        updateRequest->cancel();
    if (tidyRequest != nullptr)
        tidyRequest->cancel();
}

double TovCore::workingRate (double hostRate) noexcept
{
    return hostRate > 1000.0 ? hostRate : 48000.0;
}

void TovCore::checkForUpdate()
{
    if (updateRequest != nullptr && updateRequest->isRunning())
        return;

    auto base = ZB::ProductSite::baseAddress();
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    auto request = UpdateCheck::check (base, TOV_VERSION_STRING, [this] (UpdateCheck::Info info)
    {
        latestUpdate = info;
        if (onUpdateAvailable)
            onUpdateAvailable (info);
    });
    std::swap (updateRequest, request);
}

juce::String TovCore::fingerprint (const Engine::AssetMap& assets)
{
    // Every instance in a process is handed the same bundled assets: comparing them with the
    // last map hashed costs a small fraction of hashing them again.
    static std::mutex lastLock;
    static Engine::AssetMap lastAssets;
    static juce::String lastText;
    {
        const std::lock_guard<std::mutex> guard (lastLock);
        if (!lastText.isEmpty() && assets == lastAssets)
            return lastText;
    }

    juce::String text;
    for (const auto& [name, bytes] : assets)
        text << name << ":" << juce::SHA256 (bytes).toHexString().toLowerCase() << "\n";

    const std::lock_guard<std::mutex> guard (lastLock);
    lastAssets = assets;
    lastText = text;
    return text;
}

bool TovCore::acceptModels (const Engine::AssetMap& assets, juce::String& message)
{
    message.clear();
    const auto print = fingerprint (assets);

    const std::lock_guard<std::mutex> guard (prepareLock);
    if (engine.modelsReady())
    {
        // Sounds in use are never swapped under the player's hands.
        if (print != assetFingerprint)
            message = "Updated sounds are ready. Restart Tovmark when you finish playing.";
        return true;
    }

    while (busy.exchange (true, std::memory_order_acquire))
        std::this_thread::yield();

    const bool ok = engine.loadAssets (assets, message);
    if (ok)
    {
        assetFingerprint = print;
        if (blockSize > 0)
            engine.prepare (workingRate (sampleRate), blockSize);
    }

    busy.store (false, std::memory_order_release);
    return ok;
}

void TovCore::assetsArrived (const Engine::AssetMap& assets)
{
    juce::String message;
    const bool ok = acceptModels (assets, message);
    if (message.isEmpty())
        message = ok ? "Sounds loaded." : "Sounds unavailable.";

    // The status slot belongs to the message thread.
    const auto post = [this, message, alive = std::weak_ptr<int> (lifetime)]
    {
        if (alive.expired())
            return;
        lastStatus = message;
        if (onStatus)
            onStatus (message);
    };
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstance()->isThisTheMessageThread())
        post();
    else
        juce::MessageManager::callAsync (post);
}

TovCore::Reconfigure::Reconfigure (TovCore& c)
    : core (c), guard (c.prepareLock)
{
    while (core.busy.exchange (true, std::memory_order_acquire))
        std::this_thread::yield();
}

TovCore::Reconfigure::~Reconfigure()
{
    core.busy.store (false, std::memory_order_release);
}

void TovCore::limitOutput (float* samples, int n, bool guard) noexcept
{
    // Nothing that is not a number ever reaches the host, guard or no guard.
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
    if (guard)
        peakGuard (samples, n);
}

void TovCore::peakGuard (float* samples, int n) noexcept
{
    constexpr float knee = 0.8913f;
    constexpr float range = 0.1087f;
    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];
        const float a = std::abs (x);
        if (a > knee)
            samples[i] = std::copysign (knee + range * std::tanh ((a - knee) / range), x);
    }
}

namespace TOV_UNITY_ID
{
namespace
{
    float largestMagnitude (const float* samples, int n) noexcept
    {
        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (samples[i]));
        return peak;
    }

    bool peakGuardOn() noexcept
    {
        // Read once per process: testing switches the guard off for the whole run.
        static const bool on = std::getenv ("ZB_PEAK_GUARD_OFF") == nullptr;
        return on;
    }
}
} // namespace TOV_UNITY_ID

void TovCore::processChunk (const float* in, float* outL, float* outR, int n, int offset,
                            float& inPeak, float& outPeak) noexcept
{
    using namespace TOV_UNITY_ID;
    // outL may overwrite in: everything after this reads the dry copy.
    auto* dry = dryInput.getWritePointer (0);
    std::copy (in, in + n, dry);

    // A non-finite input sample would stay in the models', filters' and convolvers' state
    // for good; it counts as silence.
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (dry[i]))
            dry[i] = 0.0f;

    inPeak = std::max (inPeak, largestMagnitude (dry, n));

    if (tuner.active.load (std::memory_order_relaxed))
        tuner.push (dry, n);

    const auto& p = engine.params;
    if (! engine.modelsReady() && ! p.bypass.load (std::memory_order_relaxed))
    {
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
    }
    else if (engine.rateLockActive())
    {
        engine.runLocked (dry, outL, outR, n);
    }
    else
    {
        engine.runChain (dry, outL, outR, n);
    }

    if (tuner.active.load (std::memory_order_relaxed) && tuner.mute.load (std::memory_order_relaxed))
    {
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
    }

    auto* songL = backing.getWritePointer (0);
    auto* songR = backing.getWritePointer (1);
    std::fill (songL, songL + n, 0.0f);
    std::fill (songR, songR + n, 0.0f);
    tape.process (songL, songR, n);

    recorder.capture (outL, outR, songL, songR, dry, n);

    // Clicks go in after the recorder and are never muted: they stay out of takes and stay
    // audible with power off or the tuner's mute on. The working rate keeps a host rate of
    // 0 from turning the sub-block's position into a division by zero.
    if (transport.present)
    {
        Metronome::HostPosition host;
        host.playing = transport.playing;
        host.bpm = transport.bpm;
        host.ppq = transport.ppq + offset * transport.bpm / (workingRate (sampleRate) * 60.0);
        host.barStartPpq = transport.barStartPpq;
        host.numerator = transport.numerator;
        host.denominator = transport.denominator;
        metronome.processSynced (outL, outR, n, host);
    }
    else
    {
        metronome.hostSynced.store (false, std::memory_order_relaxed);
        metronome.process (outL, outR, n);
    }

    juce::FloatVectorOperations::add (outL, songL, n);
    juce::FloatVectorOperations::add (outR, songR, n);

    const bool guard = peakGuardOn();
    limitOutput (outL, n, guard);
    if (outR != outL)
        limitOutput (outR, n, guard);

    outPeak = std::max ({ outPeak, largestMagnitude (outL, n), largestMagnitude (outR, n) });
}

void TovCore::processHostBypass (float* samples, int n) noexcept
{
    using namespace TOV_UNITY_ID;
    // Cleaned as processChunk cleans its input, so the latency line never holds a NaN.
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;

    engine.delayDry (samples, samples, n);
    limitOutput (samples, n, peakGuardOn());
}
