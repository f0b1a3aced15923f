#include "Tuner.h"

#include "common/UnityId.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
    std::vector<float> hann (int size)
    {
        std::vector<float> w (static_cast<size_t> (size));
        for (int i = 0; i < size; ++i)
            w[static_cast<size_t> (i)] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (size - 1)));
        return w;
    }
}
} // namespace TOV_UNITY_ID

Tuner::Tuner()
    : ring (ringSize, 0.0f)
    , hannShort (TOV_UNITY_ID::hann (shortWindowSize))
    , hannLong (TOV_UNITY_ID::hann (longWindowSize))
{
}

juce::String Tuner::noteName (int note) const
{
    static const char* const sharps[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    static const char* const flats[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };

    const auto i = static_cast<size_t> (((note % 12) + 12) % 12);

    // The tunings a half step away from E read more naturally in flats.
    return (tuning == 1 || tuning == 3) ? flats[i] : sharps[i];
}

juce::String Tuner::tuningName (int index)
{
    static const char* const names[] = { "Standard", "1/2 step down", "1 step down", "1 1/2 steps down", "Drop D" };
    return names[std::clamp (index, 0, 4)];
}

// The ring's floats are touched through atomic_ref so the writer and the lock-free reader
// never race in the language's sense; relaxed loads and stores are plain moves on this platform.
void Tuner::push (const float* in, int n) noexcept
{
    if (n <= 0)
        return;

    const auto start = written.load (std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        const auto index = (start + static_cast<std::uint64_t> (i)) & Tuner::ringMask;
        std::atomic_ref<float> (ring[static_cast<size_t> (index)]).store (in[i], std::memory_order_relaxed);
    }
    written.store (start + static_cast<std::uint64_t> (n), std::memory_order_release);
}

std::uint64_t Tuner::copyNewest (float* dest, int count) const noexcept
{
    const auto total = written.load (std::memory_order_acquire);
    count = std::clamp (count, 0, ringSize);

    for (int i = 0; i < count; ++i)
    {
        // Sample number total - count + i; before the first sample there is only silence.
        const auto back = static_cast<std::uint64_t> (count - i);
        if (back > total)
        {
            dest[i] = 0.0f;
            continue;
        }

        const auto index = (total - back) & Tuner::ringMask;
        dest[i] = std::atomic_ref<float> (const_cast<float&> (ring[static_cast<size_t> (index)])).load (std::memory_order_relaxed);
    }
    return total;
}
