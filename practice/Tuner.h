#pragma once

#include <array>
#include <atomic>
#include <cstdint>

/** The tuner's shared state: switches written by the UI and the input ring the audio
    thread fills while the tuner is showing. */
class Tuner
{
public:
    static constexpr int ringSize = 65536;

    std::atomic<bool> active { false };
    std::atomic<bool> mute { false };

    /** Input ring; the write count is stored with release ordering after the samples. */
    std::array<float, ringSize> ring {};
    std::atomic<std::uint64_t> written { 0 };

    /** Rate of the samples in the ring. [preparing thread] */
    std::atomic<double> inputRate { 48000.0 };

    /** Appends n input samples to the ring. [audio thread] */
    void push (const float* in, int n) noexcept
    {
        const auto start = written.load (std::memory_order_relaxed);
        for (int i = 0; i < n; ++i)
            ring[static_cast<size_t> ((start + static_cast<std::uint64_t> (i)) & (ringSize - 1))] = in[i];
        written.store (start + static_cast<std::uint64_t> (n), std::memory_order_release);
    }
};
