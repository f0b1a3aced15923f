#include "TovCore.h"

#include "update/ProductSite.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

TovCore::~TovCore()
{
    // The handler must never run on a half-destroyed core.
    if (updateRequest != nullptr)
        updateRequest->cancel();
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
    juce::String text;
    for (const auto& [name, bytes] : assets)
        text << name << ":" << juce::SHA256 (bytes).toHexString().toLowerCase() << "\n";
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
        if (! alive.expired() && onStatus)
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

void TovCore::processChunk (const float* in, float* outL, float* outR, int n, int offset,
                            float& inPeak, float& outPeak) noexcept
{
    // outL may overwrite in: everything after this reads the dry copy.
    auto* dry = dryInput.getWritePointer (0);
    std::copy (in, in + n, dry);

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

    juce::ignoreUnused (offset);

    juce::FloatVectorOperations::add (outL, songL, n);
    juce::FloatVectorOperations::add (outR, songR, n);

    if (peakGuardOn())
    {
        peakGuard (outL, n);
        if (outR != outL)
            peakGuard (outR, n);
    }

    outPeak = std::max ({ outPeak, largestMagnitude (outL, n), largestMagnitude (outR, n) });
}
