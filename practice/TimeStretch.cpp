#include "practice/TimeStretch.h"

#include "common/UnityId.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace ZB
{
namespace TOV_UNITY_ID
{
namespace
{
    using Stretcher = RubberBand::RubberBandStretcher;

    // Input is handed over in calls of at most this size, with the output collected after
    // each: one large call can overflow the stretcher's own buffers and make it grow them.
    constexpr int maxCall = 1024;

    // The stretcher is built at the largest stretch the player uses (speed 0.5), so its
    // buffers are sized once for the worst case and later ratio changes never reallocate.
    constexpr double largestRatio = 2.0;

    // The output lags the input by up to three start pads (at speed 0.5); one more pad of
    // cushion keeps a piece from ever running dry.
    constexpr int latencyPads = 4;

    /** Start pad of the short-window engine below, by rate band: up to 8192 Hz, then up to
        each doubling of it. The pad follows the engine's transform sizes, which step with
        the rate's power of two. */
    constexpr int startPads[] = { 544, 576, 640, 1280, 2560, 5120 };

    size_t stretcherRate (double sampleRate) noexcept
    {
        // Also turns a rate that is not a number into the lowest one.
        return static_cast<size_t> (sampleRate > 8000.0 ? std::min (sampleRate, 192000.0) : 8000.0);
    }

    constexpr auto stretcherOptions = Stretcher::OptionProcessRealTime | Stretcher::OptionEngineFiner | Stretcher::OptionWindowShort | Stretcher::OptionThreadingNever;

    /** The stretcher would otherwise write warnings to the console from the audio thread. */
    struct SilentLogger : Stretcher::Logger
    {
        void log (const char*) override {}
        void log (const char*, double) override {}
        void log (const char*, double, double) override {}
    };
} // namespace
} // namespace TOV_UNITY_ID

TimeStretch::TimeStretch() = default;
TimeStretch::~TimeStretch() = default;

int TimeStretch::latencyFor (double sampleRate) noexcept
{
    using namespace TOV_UNITY_ID;
    const auto rate = stretcherRate (sampleRate);
    size_t band = 0;
    while (band + 1 < std::size (startPads) && rate > (size_t{ 8192 } << band))
        ++band;
    return latencyPads * startPads[band];
}

void TimeStretch::configure (double sampleRate, int maxPiece)
{
    plan (sampleRate, maxPiece);
    build();
}

void TimeStretch::plan (double sampleRate, int maxPiece)
{
    using namespace TOV_UNITY_ID;
    const std::lock_guard<std::mutex> sl (buildLock);
    const auto rate = stretcherRate (sampleRate);
    if (owned != nullptr && rate != plannedRate)
    {
        published.store (nullptr, std::memory_order_release);
        stretcher = nullptr;
        owned.reset();
    }
    plannedRate = rate;
    plannedPiece = std::max (1, maxPiece);
    latency = latencyFor (sampleRate);
    if (owned != nullptr)
        sizeBuffers();
    reset();
}

void TimeStretch::sizeBuffers()
{
    using namespace TOV_UNITY_ID;
    fifo.assign (static_cast<size_t> (latency + 2 * plannedPiece + 16 * maxCall), 0.0f);
    scratch.assign (4 * maxCall, 0.0f);
    zeros.assign (maxCall, 0.0f);
}

bool TimeStretch::build()
{
    using namespace TOV_UNITY_ID;
    const std::lock_guard<std::mutex> sl (buildLock);
    if (owned != nullptr)
        return true;
    if (plannedRate == 0)
        return false;

    try
    {
        // The audio thread touches these only once it has taken up the stretcher below.
        sizeBuffers();
        // The R3 engine with its short window keeps pitch cleanly at a third of the cost of
        // its standard window, and its output timing does not depend on the music.
        owned = std::make_unique<Stretcher> (plannedRate, size_t{ 1 }, std::make_shared<SilentLogger>(), stretcherOptions, largestRatio, 1.0);
        owned->setMaxProcessSize (maxCall);
    }
    catch (const std::bad_alloc&)
    {
        owned.reset();
        return false;
    }
    published.store (owned.get(), std::memory_order_release);
    return true;
}

int TimeStretch::builtLatency()
{
    using namespace TOV_UNITY_ID;
    const std::lock_guard<std::mutex> sl (buildLock);
    return owned != nullptr ? latencyPads * static_cast<int> (owned->getPreferredStartPad()) : 0;
}

void TimeStretch::reset() noexcept
{
    // Priming waits for the next piece, where the speed it runs at is known.
    primed = false;
    fifoRead = 0;
    fifoCount = 0;
    discardLeft = 0;
}

void TimeStretch::prime() noexcept
{
    using namespace TOV_UNITY_ID;
    stretcher->reset();

    // Silence for the whole latency first; the stretcher's own start delay is fed with
    // padding and its output dropped, so what follows lines up with the input exactly.
    std::fill (fifo.begin(), fifo.begin() + latency, 0.0f);
    fifoRead = 0;
    fifoCount = latency;
    discardLeft = static_cast<int> (stretcher->getStartDelay());

    auto pad = static_cast<int> (stretcher->getPreferredStartPad());
    while (pad > 0)
    {
        const auto k = std::min (pad, maxCall);
        feed (zeros.data(), k);
        pad -= k;
    }
    primed = true;
}

void TimeStretch::feed (const float* in, int count) noexcept
{
    using namespace TOV_UNITY_ID;
    for (int done = 0; done < count; done += maxCall)
    {
        const float* part = in + done;
        stretcher->process (&part, static_cast<size_t> (std::min (maxCall, count - done)), false);
        drain();
    }
}

void TimeStretch::drain() noexcept
{
    const auto capacity = static_cast<int> (fifo.size());

    for (;;)
    {
        const auto available = stretcher->available();
        if (available <= 0)
            return;

        if (discardLeft > 0)
        {
            float* dst = scratch.data();
            const auto k = std::min ({ available, discardLeft, static_cast<int> (scratch.size()) });
            const auto got = static_cast<int> (stretcher->retrieve (&dst, static_cast<size_t> (k)));
            if (got <= 0)
                return;
            discardLeft -= got;
            continue;
        }

        if (fifoCount == capacity)
        {
            // Never expected; the oldest output gives way so the delay cannot grow.
            const auto drop = std::min (available, capacity);
            fifoRead = (fifoRead + drop) % capacity;
            fifoCount -= drop;
        }

        const auto writePos = (fifoRead + fifoCount) % capacity;
        const auto k = std::min ({ available, capacity - fifoCount, capacity - writePos });
        float* dst = fifo.data() + writePos;
        const auto got = static_cast<int> (stretcher->retrieve (&dst, static_cast<size_t> (k)));
        if (got <= 0)
            return;
        fifoCount += got;
    }
}

void TimeStretch::process (const float* in, int inCount, float* out, int outCount, float speed) noexcept
{
    using namespace TOV_UNITY_ID;
    if (outCount <= 0)
        return;

    if (auto* built = published.load (std::memory_order_acquire); built != stretcher)
    {
        // A stretcher built since the last piece starts at the ratio it was built with.
        stretcher = built;
        timeRatio = largestRatio;
        primed = false;
    }

    if (stretcher == nullptr)
    {
        std::fill (out, out + outCount, 0.0f);
        return;
    }

    const auto s = speed >= 0.5f ? std::min (speed, 1.0f) : 0.5f; // also catches NaN
    const auto ratio = 1.0 / static_cast<double> (s);
    if (ratio != timeRatio)
    {
        stretcher->setTimeRatio (ratio);
        timeRatio = ratio;
    }

    if (!primed)
        prime();

    if (inCount > 0)
        feed (in, inCount);

    const auto capacity = static_cast<int> (fifo.size());
    const auto n = std::min (outCount, fifoCount);
    const auto first = std::min (n, capacity - fifoRead);
    std::memcpy (out, fifo.data() + fifoRead, static_cast<size_t> (first) * sizeof (float));
    std::memcpy (out + first, fifo.data(), static_cast<size_t> (n - first) * sizeof (float));
    fifoRead = (fifoRead + n) % capacity;
    fifoCount -= n;

    std::fill (out + n, out + outCount, 0.0f);
}
} // namespace ZB
