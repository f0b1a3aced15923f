/*
 * Converts a host-rate stream to a model rate and two channels of results back again, keeping
 * leftovers queued between calls. convertInput() appends to pending and pulls as many model-rate
 * samples as the queue allows; the caller hands its results to pushResultAndPull(), which queues
 * them and pulls the host samples asked for. Samples a pull has used up are then dropped from the
 * front of the queue. prepare() sizes the queues and sets both steps, so until it has run the
 * input side yields nothing and the output side gives silence.
 */
#include "RateLock.h"

#include "common/UnityId.h"

#include <algorithm>
#include <cmath>

namespace TOV_UNITY_ID
{
namespace
{
constexpr double defaultModelRate = 48000.0;
constexpr double lowestRate = 1000.0;
constexpr double highestRate = 768000.0;
constexpr int largestBlock = 1 << 18;
// Used twice: reset() queues this many zeros and latencySamples() reports them, so the two stay in
// agreement.
constexpr int headStart = 32;

// Keeps odd host values away from divisions by zero and from absurd queue sizes.
double usableRateOr (double rate, double fallback) noexcept
{
    if (!(std::isfinite (rate) && rate > 0.0))
        return fallback;
    return std::clamp (rate, lowestRate, highestRate);
}

double usableModelRate (double rate) noexcept { return usableRateOr (rate, defaultModelRate); }

int usableBlock (int block) noexcept { return std::clamp (block, 1, largestBlock); }

// Removes the first `count` samples of a queue holding `held`.
void dropFront (std::vector<float>& queue, int held, int count) noexcept
{
    // A count of 0 must leave here, because std::copy does not allow a destination that equals the
    // start of its source.
    if (count <= 0)
        return;
    std::copy (queue.begin() + count, queue.begin() + held, queue.begin());
}
} // namespace
} // namespace TOV_UNITY_ID

int RateLock::latencySamples (double hostRate, double modelRate) noexcept
{
    using namespace TOV_UNITY_ID;
    const auto model = usableModelRate (modelRate);
    // An unusable host rate falls back to the model rate, a ratio of 1, which gives 64 + 32 = 96
    // samples.
    const auto host = usableRateOr (hostRate, model);
    return (int) std::ceil (64.0 * host / model + headStart);
}

int RateLock::frontBlock (int block, double hostRate, double modelRate) noexcept
{
    using namespace TOV_UNITY_ID;
    const auto model = usableModelRate (modelRate);
    const auto host = usableRateOr (hostRate, model);
    return (int) std::ceil ((double) usableBlock (block) * model / host) + 48;
}

void RateLock::prepare (double newHostRate, double newModelRate, int block)
{
    using namespace TOV_UNITY_ID;
    // The model rate is settled first because it is the fallback for the host rate.
    modelRate = usableModelRate (newModelRate);
    hostRate = usableRateOr (newHostRate, modelRate);
    block = usableBlock (block);

    inputStep = hostRate / modelRate;
    outputStep = modelRate / hostRate;
    maxModelBlock = frontBlock (block, hostRate, modelRate);

    // Room for a full block beside samples held back earlier: a block of 512 gives 1088.
    pending.assign ((size_t) (2 * block + 64), 0.0f);
    converted.assign ((size_t) maxModelBlock, 0.0f);
    resultL.assign ((size_t) (2 * maxModelBlock + 64), 0.0f);
    resultR.assign ((size_t) (2 * maxModelBlock + 64), 0.0f);

    inputSinc.prepare (inputStep);
    outputSincL.prepare (outputStep);
    outputSincR.prepare (outputStep);

    // Comes after the sizing, as it fills the new queues and limits the head start to their size.
    reset();
}

void RateLock::reset() noexcept
{
    using namespace TOV_UNITY_ID;
    inputSinc.reset();
    outputSincL.reset();
    outputSincR.reset();

    std::fill (pending.begin(), pending.end(), 0.0f);
    std::fill (converted.begin(), converted.end(), 0.0f);
    std::fill (resultL.begin(), resultL.end(), 0.0f);
    std::fill (resultR.begin(), resultR.end(), 0.0f);

    pendingCount = 0;
    // The output side starts this far ahead, so it always finds queued samples even when the
    // input side has just held a sample or two back.
    resultCount = std::min (headStart, (int) resultL.size());
}

int RateLock::convertInput (const float* in, int n) noexcept
{
    using namespace TOV_UNITY_ID;
    if (maxModelBlock <= 0)
        return 0;

    // Input beyond the free room is dropped, and a negative n counts as 0.
    n = std::clamp (n, 0, (int) pending.size() - pendingCount);
    std::copy (in, in + n, pending.begin() + pendingCount);
    pendingCount += n;

    // Two samples stay behind, so the last pull never needs a sample that has not arrived.
    const auto room = std::floor ((double) (pendingCount - 2) / inputStep);
    // With 512 samples pending at 44100 Hz and a 48000 Hz model, 510 / 0.91875 gives 555. Fewer
    // than three pending samples give 0.
    const int m = room > 0.0 ? (int) std::min ((double) maxModelBlock, room) : 0;

    const int taken = inputSinc.pull (pending.data(), pendingCount, converted.data(), m, inputStep);
    const int removed = std::min (taken, pendingCount);
    dropFront (pending, pendingCount, removed);
    pendingCount -= removed;

    return m;
}

void RateLock::pushResultAndPull (const float* srcL, const float* srcR, int m, float* outL, float* outR, int n) noexcept
{
    using namespace TOV_UNITY_ID;
    if (maxModelBlock <= 0)
    {
        std::fill (outL, outL + std::max (n, 0), 0.0f);
        std::fill (outR, outR + std::max (n, 0), 0.0f);
        return;
    }

    // With m at 0 the sources are never touched, so they may be null.
    m = std::clamp (m, 0, (int) resultL.size() - resultCount);
    if (m > 0)
    {
        std::copy (srcL, srcL + m, resultL.begin() + resultCount);
        std::copy (srcR, srcR + m, resultR.begin() + resultCount);
        resultCount += m;
    }

    // Results queued above stay for a later call when no output is wanted.
    if (n < 1)
        return;

    // Both channels share their read position, so both take in the same samples.
    const int taken = outputSincL.pull (resultL.data(), resultCount, outL, n, outputStep);
    outputSincR.pull (resultR.data(), resultCount, outR, n, outputStep);

    // The limit keeps resultCount from going negative if the pull moved past the queued samples.
    const int removed = std::min (taken, resultCount);
    dropFront (resultL, resultCount, removed);
    dropFront (resultR, resultCount, removed);
    resultCount -= removed;
}
