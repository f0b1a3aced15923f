#pragma once

#include "tools/host/HostSession.h"

#include <atomic>
#include <optional>

namespace tovhost
{
/** Processes blocks of a prepared session on its own thread at real-time pace, as a host's
    audio device would: silence on every input, or a sine when a tone is given. A pump that
    falls behind (a slow machine, a stalled display) does not catch up in a burst; it goes on
    from the present. [message thread: construction, destruction] */
class AudioPump : private juce::Thread
{
public:
    /** Starts at once. toneHz: the input's sine, at a quarter of full scale; none: silence. */
    AudioPump (HostSession& session, double sampleRate, int blockSize, std::optional<double> toneHz);

    /** Stops after the block in progress. */
    ~AudioPump() override;

    /** Blocks processed so far. [any thread] */
    juce::int64 blocksProcessed() const noexcept { return blocks.load(); }

private:
    void run() override;

    HostSession& session;
    const double sampleRate;
    const int blockSize;
    const std::optional<double> toneHz;
    std::atomic<juce::int64> blocks{ 0 };
};
} // namespace tovhost
