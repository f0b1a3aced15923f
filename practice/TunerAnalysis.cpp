#include "TunerAnalysis.h"

#include "common/UnityId.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace TOV_UNITY_ID
{
namespace
{
constexpr int nsdfSize = 2048;
constexpr int longSize = 8192;
constexpr int hop = 512;
constexpr int recentSize = 1024;   // about 21 ms: the newest part of the frame
constexpr float goneRatio = 0.2f;  // newest part this far under the frame: the note has stopped

/** Height of the parabola through a peak sample and its neighbours, and its offset. */
struct Vertex
{
    float offset, height;
};

Vertex vertexOf (float a, float b, float c) noexcept
{
    if (b < a || b < c)
        return { 0.0f, b }; // a region cut off by the lag range: no vertex to interpolate
    const float d = a - 2.0f * b + c;
    const float delta = std::abs (d) > 1e-12f ? 0.5f * (a - c) / d : 0.0f;
    return { delta, b - 0.25f * (a - c) * delta };
}

float ringAt (const Tuner& tuner, std::uint64_t n) noexcept
{
    return std::atomic_ref<float> (const_cast<float&> (tuner.ring[static_cast<size_t> (n & Tuner::ringMask)])).load (std::memory_order_relaxed);
}

struct KeyMax
{
    int lag;
    float value;
};
} // namespace
} // namespace TOV_UNITY_ID

/** Real transforms of 4096 points (forward and inverse) and 8192 points (forward), planned
    once per analysis on its own buffers; unaligned plans, as the buffers are plain vectors. */
struct TunerAnalysis::Transforms
{
    Transforms (TunerAnalysis& a)
        : padded (4096, 0.0f)
        , power (2 * 2049, 0.0f)
        , windowed (TOV_UNITY_ID::longSize, 0.0f)
    {
        using namespace TOV_UNITY_ID;
        static std::once_flag threadSafe;
        std::call_once (threadSafe, []
                        { fftwf_make_planner_thread_safe(); });
        constexpr unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
        forward4096 = fftwf_plan_dft_r2c_1d (4096, padded.data(), complex (power), flags);
        inverse4096 = fftwf_plan_dft_c2r_1d (4096, complex (power), a.autocorr.data(), flags | FFTW_DESTROY_INPUT);
        forward8192 = fftwf_plan_dft_r2c_1d (longSize, windowed.data(), complex (a.spectrumA), flags);
        if (forward4096 == nullptr || inverse4096 == nullptr || forward8192 == nullptr)
            throw std::bad_alloc();
    }

    ~Transforms()
    {
        fftwf_destroy_plan (forward4096);
        fftwf_destroy_plan (inverse4096);
        fftwf_destroy_plan (forward8192);
    }

    static fftwf_complex* complex (std::vector<float>& v) { return reinterpret_cast<fftwf_complex*> (v.data()); }

    std::vector<float> padded, power, windowed;
    fftwf_plan forward4096 = nullptr, inverse4096 = nullptr, forward8192 = nullptr;
};

TunerAnalysis::TunerAnalysis()
    : frame (frameSize, 0.0f)
    , nsdfInput (TOV_UNITY_ID::nsdfSize, 0.0f)
    , autocorr (4096, 0.0f)
    , nsdf (TOV_UNITY_ID::nsdfSize, 0.0f)
    , spectrumA (2 * TOV_UNITY_ID::longSize, 0.0f)
    , spectrumB (2 * TOV_UNITY_ID::longSize, 0.0f)
    , prefixSums (TOV_UNITY_ID::nsdfSize + 1, 0.0)
{
    transforms = std::make_unique<Transforms> (*this);
}

TunerAnalysis::~TunerAnalysis() = default;

TunerAnalysis::Decimation TunerAnalysis::decimationFor (double hostRate) noexcept
{
    Decimation d;
    d.h = hostRate > 60000.0 ? std::clamp (static_cast<int> (std::lround (hostRate / 48000.0)), 2, 4) : 1;
    d.fs = hostRate / d.h;
    return d;
}

TunerAnalysis::Settings TunerAnalysis::settingsOf (const Tuner& tuner) noexcept
{
    return { tuner.chromatic, tuner.tuning, tuner.targetString, tuner.referenceHz };
}

std::array<int, 6> TunerAnalysis::stringsOf (int tuning) noexcept
{
    switch (tuning)
    {
        case 1:
            return { 39, 44, 49, 54, 58, 63 };
        case 2:
            return { 38, 43, 48, 53, 57, 62 };
        case 3:
            return { 37, 42, 47, 52, 56, 61 };
        case 4:
            return { 38, 45, 50, 55, 59, 64 };
        default:
            return { 40, 45, 50, 55, 59, 64 };
    }
}

int TunerAnalysis::nearestString (double midiNote, int tuning) noexcept
{
    const auto strings = stringsOf (tuning);
    int nearest = 0;
    for (int i = 1; i < 6; ++i)
        if (std::abs (midiNote - strings[(size_t) i]) < std::abs (midiNote - strings[(size_t) nearest]))
            nearest = i;
    return nearest;
}

void TunerAnalysis::clearHistory() noexcept
{
    correctionAge = -1;
    misses = 0;
    historyCount = 0;
    historyIndex = 0;
    reading = {};
}

void TunerAnalysis::restartAt (std::uint64_t count) noexcept
{
    clearHistory();
    published = {};
    startCount = count;
    stalls = 0;
}

void TunerAnalysis::miss (float level)
{
    const auto before = misses++;
    if (before > 10 || !reading.valid)
    {
        correctionAge = -1;
        historyCount = 0;
        reading = {};
        published = {};
    }
    else
    {
        published = reading;
        published.fresh = false;
        published.steady = false;
    }
    published.level = level;
}

TunerAnalysis::Outcome TunerAnalysis::step (const Tuner& tuner)
{
    using namespace TOV_UNITY_ID;
    if (const auto settings = settingsOf (tuner); settings != lastSettings)
    {
        clearHistory();
        lastSettings = settings;
    }

    const auto c = tuner.written.load (std::memory_order_acquire);

    // Samples analysed at another rate than they were taken at read as another note.
    const auto rate = tuner.inputRate.load();
    if (lastRate != 0.0 && rate != lastRate)
        restartAt (lastCount);
    lastRate = rate;

    if (c == lastCount)
    {
        // Hosts with blocks longer than a tick leave ticks empty; only a longer pause means
        // the input has stopped.
        if (++stalls < stallTicks)
            return Outcome::unchanged;
        miss (0.0f);
        return Outcome::published;
    }
    stalls = 0;
    lastCount = c;

    const auto dec = decimationFor (rate);
    analysisRate = dec.fs;
    const auto h = static_cast<std::uint64_t> (dec.h);
    const auto span = static_cast<std::uint64_t> (frameSize) * h;
    if (c < startCount + span)
    {
        miss (0.0f);
        return Outcome::published;
    }

    const auto first = c - span;
    if (dec.h == 1)
    {
        for (int i = 0; i < frameSize; ++i)
            frame[(size_t) i] = ringAt (tuner, first + (std::uint64_t) i);
    }
    else
    {
        for (int i = 0; i < frameSize; ++i)
        {
            float sum = 0.0f;
            for (std::uint64_t j = 0; j < h; ++j)
                sum += ringAt (tuner, first + (std::uint64_t) i * h + j);
            frame[(size_t) i] = sum / static_cast<float> (dec.h);
        }
    }

    double sum = 0.0;
    for (const auto x : frame)
        sum += x;
    const auto mean = static_cast<float> (sum / frameSize);
    double squares = 0.0;
    for (auto& x : frame)
    {
        x -= mean;
        squares += static_cast<double> (x) * x;
    }
    const auto level = static_cast<float> (std::sqrt (squares / frameSize));
    if (level < levelGate)
    {
        miss (level);
        return Outcome::published;
    }

    // A string damped within the frame leaves a tail that reads sharp or flat as it dies; once
    // the newest samples have fallen far below the frame, the note is gone and the last good
    // reading stands.
    double recent = 0.0;
    for (int i = frameSize - recentSize; i < frameSize; ++i)
        recent += static_cast<double> (frame[(size_t) i]) * frame[(size_t) i];
    if (std::sqrt (recent / recentSize) < goneRatio * level)
    {
        miss (level);
        return Outcome::published;
    }

    double f = 0.0;
    if (!findPitch (tuner, f))
    {
        miss (level);
        return Outcome::published;
    }

    misses = 0;
    const auto A = static_cast<double> (lastSettings.referenceA);
    history[(size_t) historyIndex] = 1200.0 * std::log2 (f / A);
    historyIndex = (historyIndex + 1) % historySize;
    historyCount = std::min (historyCount + 1, historySize);

    const auto n = std::min (historyCount, 5);
    std::array<double, 5> newest{};
    for (int j = 0; j < n; ++j)
        newest[(size_t) j] = history[(size_t) ((historyIndex - 1 - j + historySize) % historySize)];
    // Insertion sort of at most five values.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && newest[(size_t) j - 1] > newest[(size_t) j]; --j)
            std::swap (newest[(size_t) j - 1], newest[(size_t) j]);
    const auto median = newest[(size_t) (n / 2)];

    Tuner::Reading r;
    r.fresh = true;
    r.valid = true;
    r.level = level;
    const auto mNote = median / 100.0 + 69.0;
    r.midiNote = static_cast<int> (std::lround (mNote));
    r.frequency = A * std::pow (2.0, median / 1200.0);
    r.noteCents = (mNote - r.midiNote) * 100.0;

    const auto strings = stringsOf (lastSettings.tuning);
    const auto nearest = nearestString (mNote, lastSettings.tuning);

    if (lastSettings.chromatic)
    {
        r.stringIndex = -1;
        r.targetNote = r.midiNote;
        r.targetCents = r.noteCents;
    }
    else
    {
        r.stringIndex = lastSettings.targetString >= 0 && lastSettings.targetString <= 5 ? lastSettings.targetString : nearest;
        r.targetNote = strings[(size_t) r.stringIndex];
        r.targetCents = (mNote - r.targetNote) * 100.0;
    }

    if (historyCount == historySize)
    {
        const auto [lo, hi] = std::minmax_element (history.begin(), history.end());
        r.steady = *hi - *lo < 3.0 && std::abs (r.targetCents) < 1.5;
    }

    reading = r;
    published = r;
    return Outcome::published;
}

bool TunerAnalysis::findPitch (const Tuner& tuner, double& frequency)
{
    using namespace TOV_UNITY_ID;
    trace = {};
    const auto fs = analysisRate;

    // Coarse period: NSDF of a 4x-averaged, windowed copy of the last 8192 frame samples.
    for (int m = 0; m < nsdfSize; ++m)
    {
        const auto* p = frame.data() + 512 + 4 * m;
        nsdfInput[(size_t) m] = 0.25f * (p[0] + p[1] + p[2] + p[3]) * tuner.hannShort[(size_t) m];
    }

    // Linear autocorrelation: the zeros after the 2048 values keep the products from wrapping.
    auto& fft = *transforms;
    std::fill (fft.padded.begin(), fft.padded.end(), 0.0f);
    std::copy (nsdfInput.begin(), nsdfInput.end(), fft.padded.begin());
    fftwf_execute_dft_r2c (fft.forward4096, fft.padded.data(), Transforms::complex (fft.power));
    for (size_t k = 0; k <= 2048; ++k)
    {
        const auto re = fft.power[2 * k], im = fft.power[2 * k + 1];
        fft.power[2 * k] = (re * re + im * im) / 4096.0f;
        fft.power[2 * k + 1] = 0.0f;
    }
    fftwf_execute_dft_c2r (fft.inverse4096, Transforms::complex (fft.power), autocorr.data());

    prefixSums[0] = 0.0;
    for (int k = 0; k < nsdfSize; ++k)
        prefixSums[(size_t) k + 1] = prefixSums[(size_t) k] + static_cast<double> (nsdfInput[(size_t) k]) * nsdfInput[(size_t) k];
    for (int t = 0; t < nsdfSize; ++t)
    {
        const auto m = prefixSums[nsdfSize] - prefixSums[(size_t) t] + prefixSums[(size_t) (nsdfSize - t)];
        nsdf[(size_t) t] = m > 1e-12 ? static_cast<float> (2.0 * autocorr[(size_t) t] / m) : 0.0f;
    }

    const auto q = fs / 4.0;
    const int maxLag = std::min (static_cast<int> (q / minPitch), 2046);
    const int minLag = static_cast<int> (std::ceil (q / maxPitch));

    int start = 2047;
    for (int t = 1; t <= 2046; ++t)
        if (nsdf[(size_t) t] <= 0.0f)
        {
            start = t;
            break;
        }

    std::vector<KeyMax> keys;
    for (int pos = start; pos < maxLag;)
    {
        int t = pos;
        while (t < maxLag && nsdf[(size_t) t] <= 0.0f)
            ++t;
        if (t >= maxLag)
            break;
        int best = t;
        for (; t < maxLag && nsdf[(size_t) t] > 0.0f; ++t)
            if (nsdf[(size_t) t] > nsdf[(size_t) best])
                best = t;
        pos = t;
        if (best >= minLag)
            keys.push_back ({ best, vertexOf (nsdf[(size_t) best - 1], nsdf[(size_t) best], nsdf[(size_t) best + 1]).height });
    }
    if (keys.empty())
        return false;

    // Peaks are compared at their interpolated heights: with strong upper partials the true
    // period's peak falls between lags and its nearest sample sits well under the top, while
    // the double period's lands near its top and would win.
    float top = 0.0f;
    for (const auto& k : keys)
        top = std::max (top, k.value);
    size_t chosen = 0;
    while (keys[chosen].value < 0.9f * top)
        ++chosen;
    int t = keys[chosen].lag;
    float delta = vertexOf (nsdf[(size_t) t - 1], nsdf[(size_t) t], nsdf[(size_t) t + 1]).offset;
    if (keys[chosen].value < 0.8f)
    {
        trace.lag = t;
        trace.coarse = 4.0 * (t + delta);
        return false;
    }

    // A low string whose fundamental is weak and whose odd partials are faint repeats almost
    // exactly at half its period; what tells it from the octave above is energy at half and
    // one and a half times the frequency found, which a note of that frequency lacks.
    computeSpectra (tuner);
    auto keyNear = [&keys] (double lag) -> const KeyMax*
    {
        for (const auto& k : keys)
            if (std::abs (k.lag - lag) <= 0.04 * lag + 1.0)
                return &k;
        return nullptr;
    };
    auto moveTo = [&] (int lag)
    {
        t = lag;
        delta = vertexOf (nsdf[(size_t) t - 1], nsdf[(size_t) t], nsdf[(size_t) t + 1]).offset;
    };
    bool moved = false;
    if (const auto* twice = keyNear (2.0 * (t + delta)); twice != nullptr && twice->lag > t && twice->value >= 0.9f * top
                                                           && twice->value >= 0.8f && hasSubharmonic (fs / (4.0 * (t + delta))))
    {
        moveTo (twice->lag);
        moved = true;
    }

    // The opposite mistake: a period twice or three times the true one, when distortion or
    // strong upper partials leave the true period's peak under the others. The frequency found
    // then has no partial of its own below the one the string really sounds.
    for (const int d : { 2, 3 })
    {
        if (moved)
            break;
        const auto* part = keyNear ((t + delta) / d);
        if (part == nullptr || part->lag >= t || part->lag < minLag || part->value < 0.5f * top)
            continue;
        if (lacksPartialsBelow (fs / (4.0 * (t + delta)), d))
        {
            moveTo (part->lag);
            moved = true;
        }
    }

    const double P = 4.0 * (t + delta);
    trace.lag = t;
    trace.coarse = P;

    // Refined period: normalised cross-correlation of the frame itself, one overlap for all lags.
    const int L = static_cast<int> (std::lround (P));
    const int lo = std::max (L, 5) - 3, hi = L + 3;
    const int n = 8189 - L;
    if (n <= 0)
        return false;
    const float* y = frame.data() + 512;
    double e0 = 0.0;
    for (int k = 0; k < n; ++k)
        e0 += static_cast<double> (y[k]) * y[k];

    std::array<double, 7> ncc{};
    for (int u = lo; u <= hi; ++u)
    {
        double cross = 0.0, e1 = 0.0;
        const float* z = y + u;
        for (int k = 0; k < n; ++k)
        {
            cross += static_cast<double> (y[k]) * z[k];
            e1 += static_cast<double> (z[k]) * z[k];
        }
        ncc[(size_t) (u - lo)] = cross / std::sqrt (e0 * e1 + 1e-20);
    }
    const int lags = hi - lo + 1;
    int bestIndex = 0;
    for (int i = 1; i < lags; ++i)
        if (ncc[(size_t) i] > ncc[(size_t) bestIndex])
            bestIndex = i;
    double offset = 0.0;
    if (bestIndex > 0 && bestIndex < lags - 1)
    {
        const auto na = ncc[(size_t) bestIndex - 1], nb = ncc[(size_t) bestIndex], nc = ncc[(size_t) bestIndex + 1];
        const auto nd = na - 2.0 * nb + nc;
        offset = std::abs (nd) > 1e-12 ? 0.5 * (na - nc) / nd : 0.0;
    }
    const double P2 = lo + bestIndex + offset;
    const double f0 = fs / P2;
    trace.refined = P2;
    trace.f0 = f0;

    // Refined frequency: the phase advance of the strongest bin near f0 over 512 samples.
    const int k0 = static_cast<int> (longSize * f0 / fs);
    int p = std::max (k0, 3) - 2;
    double bestPower = -1.0;
    for (int k = std::max (k0, 3) - 2; k < std::min (k0, 4092) + 3; ++k)
    {
        const double re = spectrumA[2 * (size_t) k], im = spectrumA[2 * (size_t) k + 1];
        if (const auto power = re * re + im * im; power > bestPower)
        {
            bestPower = power;
            p = k;
        }
    }
    const double f1 = phaseFrequency (p);
    trace.bin = p;
    trace.f1 = f1;

    // A lone partial gives every bin of its peak the same phase advance; where the bins beside
    // the peak disagree (distortion products, noise, a neighbour partial), the phase reading
    // would only add scatter to the steadier period and is not used.
    bool consistent = p > 0 && p + 1 < longSize / 2;
    for (const int side : { p - 1, p + 1 })
        if (consistent)
        {
            const double fs1 = phaseFrequency (side);
            consistent = fs1 > 0.0 && std::abs (1200.0 * std::log2 (fs1 / f1)) < binAgreementCents;
        }

    // The phase step's gain over the period is the bias that stretched partials give the period,
    // a property of the note. Where the phase reading is unusable for a tick, the gain last seen
    // stands in for it, so the result neither drops to the biased period and back nor scatters;
    // a gain not confirmed for a while, or seen at another note, is dropped.
    const auto correction = 1200.0 * std::log2 (f1 / f0);
    if (consistent && f1 > 0.0 && std::abs (correction) < phaseWindowCents)
    {
        phaseCorrection = correction;
        correctionAt = f0;
        correctionAge = 0;
    }
    else if (correctionAge >= 0 && (++correctionAge > correctionTicks || std::abs (1200.0 * std::log2 (f0 / correctionAt)) > phaseWindowCents))
        correctionAge = -1;

    frequency = correctionAge >= 0 ? f0 * std::pow (2.0, phaseCorrection / 1200.0) : f0;
    trace.frequency = frequency;
    return true;
}

void TunerAnalysis::computeSpectra (const Tuner& tuner)
{
    using namespace TOV_UNITY_ID;
    auto& fft = *transforms;
    for (int i = 0; i < longSize; ++i)
        fft.windowed[(size_t) i] = frame[(size_t) i] * tuner.hannLong[(size_t) i];
    fftwf_execute_dft_r2c (fft.forward8192, fft.windowed.data(), Transforms::complex (spectrumA));
    for (int i = 0; i < longSize; ++i)
        fft.windowed[(size_t) i] = frame[(size_t) (hop + i)] * tuner.hannLong[(size_t) i];
    fftwf_execute_dft_r2c (fft.forward8192, fft.windowed.data(), Transforms::complex (spectrumB));
}

double TunerAnalysis::phaseFrequency (int p) const noexcept
{
    using namespace TOV_UNITY_ID;
    const auto fs = analysisRate;
    const float phiA = std::atan2 (spectrumA[2 * (size_t) p + 1], spectrumA[2 * (size_t) p]);
    const float phiB = std::atan2 (spectrumB[2 * (size_t) p + 1], spectrumB[2 * (size_t) p]);
    const double dev = static_cast<double> (phiB) - phiA - juce::MathConstants<double>::twoPi * hop * p / longSize;
    double w = std::fmod (dev + juce::MathConstants<double>::pi, juce::MathConstants<double>::twoPi);
    if (w < 0.0)
        w += juce::MathConstants<double>::twoPi;
    w -= juce::MathConstants<double>::pi;
    return fs * (p + w * longSize / (juce::MathConstants<double>::twoPi * hop)) / longSize;
}

double TunerAnalysis::magnitudeNear (double hz, bool peakOnly) const noexcept
{
    using namespace TOV_UNITY_ID;
    // The largest bin within one bin of hz; with peakOnly it must also be a local maximum
    // whose interpolated centre lies within 0.75 bins of hz (mains hum a few hertz away does
    // not count).
    const double at = longSize * hz / analysisRate;
    const int k0 = static_cast<int> (std::lround (at));
    if (k0 < 2 || k0 + 2 >= longSize / 2)
        return 0.0;
    auto mag = [this] (int k)
    { return std::hypot (static_cast<double> (spectrumA[2 * (size_t) k]), static_cast<double> (spectrumA[2 * (size_t) k + 1])); };
    int best = k0 - 1;
    for (int k = k0; k <= k0 + 1; ++k)
        if (mag (k) > mag (best))
            best = k;
    const double m = mag (best);
    if (!peakOnly)
        return m;
    const double a = mag (best - 1), c = mag (best + 1);
    if (m <= a || m <= c)
        return 0.0;
    const double d = a - 2.0 * m + c;
    const double centre = best + (std::abs (d) > 1e-12 ? 0.5 * (a - c) / d : 0.0);
    return std::abs (centre - at) <= 0.75 ? m : 0.0;
}

bool TunerAnalysis::lacksPartialsBelow (double hz, int d) const noexcept
{
    const double strong = magnitudeNear (d * hz, false);
    if (strong <= 0.0)
        return false;
    // The partials of hz that are not partials of d hz, up to the (2d - 1)th: all but absent.
    double own = 0.0;
    for (int k = 1; k < 2 * d; ++k)
        if (k % d != 0)
            own += magnitudeNear (k * hz, true);
    return own < missingRatio * strong;
}

bool TunerAnalysis::hasSubharmonic (double hz) const noexcept
{
    // The string below must be one a guitar has; and both its fundamental and its third partial
    // must show, as a ringing neighbour string or a body resonance gives only one of them.
    const double found = magnitudeNear (hz, false);
    if (found <= 0.0 || hz * 0.5 < lowestString)
        return false;
    const double half = magnitudeNear (0.5 * hz, true), threeHalves = magnitudeNear (1.5 * hz, false);
    return half >= 0.01 * found && threeHalves >= 0.015 * found && half + threeHalves >= subharmonicRatio * found;
}
