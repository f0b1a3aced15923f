#include "Convolver.h"

#include "common/UnityId.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__)
    #define TOV_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
    #define TOV_VECTOR_CLONES
#endif

namespace TOV_UNITY_ID
{
namespace
{
    // The head keeps this many partial sums per sample, four vector registers' worth, so the
    // multiply-adds do not wait for each other; head lengths are padded to a multiple of it
    // with zero taps.
    constexpr int headLanes = 32;

    // The multiply-add works in steps of this many bins. Spectra hold exactly one bin per
    // input sample of a partition (the Nyquist bin's real part rides in the DC bin's
    // imaginary part), a multiple of it, so the vectoriser needs no scalar tail.
    constexpr int binLanes = 8;

    // The longest run of samples the head processes between two shifts of its history.
    constexpr int minHistorySpan = 256;

    // The cross-fade works through the block in pieces of this size.
    constexpr int fadePiece = 256;

    constexpr int smallestPartition = 16;
    constexpr int largestPartition = 4096;

    int roundUp (int n, int multiple) noexcept { return (n + multiple - 1) / multiple * multiple; }

    // Eight floats side by side (GCC/Clang vector extension): one register with AVX, two
    // without. The head's partial sums live in four of them; left to itself the compiler
    // would keep an array of partial sums in memory. Loads through the unaligned alias.
    using Vec8 = float __attribute__ ((vector_size (32)));
    using Vec8Unaligned = float __attribute__ ((vector_size (32), aligned (4), may_alias));

    /** Sixteen head outputs at once, in two registers of eight neighbouring samples: each tap's
        coefficient meets eight samples in one multiply-add, so the horizontal sums of the
        one-sample form disappear. The arithmetic per output is exactly the one-sample form's:
        the same 32 partial sums (taps by their index modulo 32) and the same reduction. */
    __attribute__ ((always_inline)) inline void headSixteen (float h0, const float* __restrict h, int taps,
                                                             const float* __restrict history, const float* __restrict tail,
                                                             float* __restrict data) noexcept
    {
        Vec8 partial[2][headLanes];
        const float* x = history - taps;
        for (int c = 0; c < headLanes; c += 4)
        {
            // Eight sums in registers.
            Vec8 a0 {}, a1 {}, a2 {}, a3 {}, b0 {}, b1 {}, b2 {}, b3 {};
            for (int m = c; m < taps; m += headLanes)
            {
                const float* xm = x + m;
                const Vec8 c0 = Vec8 {} + h[m], c1 = Vec8 {} + h[m + 1], c2 = Vec8 {} + h[m + 2], c3 = Vec8 {} + h[m + 3];
                a0 += c0 * *(const Vec8Unaligned*) xm;
                a1 += c1 * *(const Vec8Unaligned*) (xm + 1);
                a2 += c2 * *(const Vec8Unaligned*) (xm + 2);
                a3 += c3 * *(const Vec8Unaligned*) (xm + 3);
                b0 += c0 * *(const Vec8Unaligned*) (xm + 8);
                b1 += c1 * *(const Vec8Unaligned*) (xm + 9);
                b2 += c2 * *(const Vec8Unaligned*) (xm + 10);
                b3 += c3 * *(const Vec8Unaligned*) (xm + 11);
            }
            partial[0][c] = a0;
            partial[0][c + 1] = a1;
            partial[0][c + 2] = a2;
            partial[0][c + 3] = a3;
            partial[1][c] = b0;
            partial[1][c + 1] = b1;
            partial[1][c + 2] = b2;
            partial[1][c + 3] = b3;
        }

        const Vec8 first = Vec8 {} + h0;
        for (int g = 0; g < 2; ++g)
        {
            const Vec8* q = partial[g];
            // Lane l of each register below is one output; partial c of output l is q[c][l].
            Vec8 v[8];
            for (int j = 0; j < 8; ++j)
                v[j] = (q[j] + q[8 + j]) + (q[16 + j] + q[24 + j]);
            const Vec8 sum = ((v[0] + v[4]) + (v[2] + v[6])) + ((v[1] + v[5]) + (v[3] + v[7]));
            Vec8 y = first * *(const Vec8Unaligned*) (history + 8 * g) + sum;
            if (tail != nullptr)
                y += *(const Vec8Unaligned*) (tail + 8 * g);
            std::memcpy (data + 8 * g, &y, sizeof (Vec8));
        }
    }

    /** For each sample i: y = h0 x + the dot product of h with the taps samples before it
        (history[i - taps] to history[i - 1]), plus tail[i] when there is a tail; x goes into
        the history first. taps is a multiple of headLanes. */
    TOV_VECTOR_CLONES
    void convolveHead (float h0, const float* __restrict h, int taps, float* __restrict history,
                       const float* __restrict tail, float* __restrict data, int n) noexcept
    {
        std::memcpy (history, data, sizeof (float) * (size_t) n);
        int i = 0;
        for (; i + 16 <= n; i += 16)
            headSixteen (h0, h, taps, history + i, tail != nullptr ? tail + i : nullptr, data + i);

        // The rest one sample at a time, the taps spread over four registers of partial sums.
        static_assert (headLanes == 32);
        for (; i < n; ++i)
        {
            const float* xi = history + i - taps;
            Vec8 a0 {}, a1 {}, a2 {}, a3 {};
            for (int m = 0; m < taps; m += headLanes)
            {
                a0 += *(const Vec8Unaligned*) (h + m) * *(const Vec8Unaligned*) (xi + m);
                a1 += *(const Vec8Unaligned*) (h + m + 8) * *(const Vec8Unaligned*) (xi + m + 8);
                a2 += *(const Vec8Unaligned*) (h + m + 16) * *(const Vec8Unaligned*) (xi + m + 16);
                a3 += *(const Vec8Unaligned*) (h + m + 24) * *(const Vec8Unaligned*) (xi + m + 24);
            }
            const Vec8 a = (a0 + a1) + (a2 + a3);
            const float sum = h0 * history[i] + (((a[0] + a[4]) + (a[2] + a[6])) + ((a[1] + a[5]) + (a[3] + a[7])));
            data[i] = tail != nullptr ? sum + tail[i] : sum;
        }
    }

    /** acc += x * h over split complex spectra; bins is a multiple of binLanes. */
    TOV_VECTOR_CLONES
    void multiplyAdd (float* __restrict accRe, float* __restrict accIm,
                      const float* __restrict xRe, const float* __restrict xIm,
                      const float* __restrict hRe, const float* __restrict hIm, int bins) noexcept
    {
        for (int k = 0; k < bins; k += binLanes)
            for (int j = 0; j < binLanes; ++j)
            {
                const float a = xRe[k + j], b = xIm[k + j], c = hRe[k + j], d = hIm[k + j];
                accRe[k + j] += a * c - b * d;
                accIm[k + j] += a * d + b * c;
            }
    }

    /** A buffer from FFTW's allocator, aligned as its plans expect. */
    struct FftwBuffer
    {
        FftwBuffer() = default;
        explicit FftwBuffer (size_t size)
            : data (fftwf_alloc_real (size == 0 ? 1 : size)), count (size)
        {
            if (data == nullptr)
                throw std::bad_alloc();
            std::fill (data, data + count, 0.0f);
        }
        ~FftwBuffer() { fftwf_free (data); }
        FftwBuffer (const FftwBuffer&) = delete;
        FftwBuffer& operator= (const FftwBuffer&) = delete;
        FftwBuffer (FftwBuffer&& o) noexcept : data (std::exchange (o.data, nullptr)), count (std::exchange (o.count, 0)) {}
        FftwBuffer& operator= (FftwBuffer&& o) noexcept
        {
            std::swap (data, o.data);
            std::swap (count, o.count);
            return *this;
        }

        void clear() noexcept { std::fill (data, data + count, 0.0f); }

        float* data = nullptr;
        size_t count = 0;
    };

    /** Forward (real to complex) and inverse plans for one transform size. */
    struct Plans
    {
        fftwf_plan forward = nullptr;
        fftwf_plan inverse = nullptr;
    };

    /** The lock every planning and wisdom call of the convolvers takes: FFTW's wisdom import
        is not covered by its thread-safe planner. Never destroyed: a convolver that outlives
        static destruction still finds its plans. */
    std::mutex& plannerLock()
    {
        static std::once_flag threadSafe;
        std::call_once (threadSafe, [] { fftwf_make_planner_thread_safe(); });
        static auto& lock = *new std::mutex();
        return lock;
    }

    /** One pair of plans per size for the whole process, made on first use and kept: every
        convolver of that size then runs the same code and gives the same rounding. Estimated,
        not measured: a measured plan is chosen by timing, so it changed from one run of the
        host to the next and with it the rounding, and a render was not repeatable. Imported
        wisdom (made once, at build time) still supplies measured plans for the sizes it holds.
        Interleaved transforms run faster than split ones. */
    const Plans& plansFor (int size)
    {
        static auto& plans = *new std::map<int, Plans>();
        const std::lock_guard<std::mutex> guard (plannerLock());

        auto& p = plans[size];
        if (p.forward == nullptr)
        {
            // Planned on arrays from FFTW's allocator, like every array they later run on.
            FftwBuffer time ((size_t) size), spectrum ((size_t) size + 2);
            auto* complex = reinterpret_cast<fftwf_complex*> (spectrum.data);
            p.forward = fftwf_plan_dft_r2c_1d (size, time.data, complex, FFTW_ESTIMATE);
            p.inverse = fftwf_plan_dft_c2r_1d (size, complex, time.data, FFTW_ESTIMATE);
            if (p.forward == nullptr || p.inverse == nullptr)
                throw std::bad_alloc();
        }
        return p;
    }

    /** Partition size for a response: near sqrt (2 N), where the direct head (2 B taps per
        sample) and the spectral multiply-adds (about 4 N / B per sample) cost the same. */
    int partitionSizeFor (int length) noexcept
    {
        int size = smallestPartition;
        while (size < largestPartition && (double) size * size < 2.0 * length)
            size *= 2;
        // Nearest power of two to sqrt (2 N), not the next one up.
        if (size > smallestPartition && (double) size * size * 0.5 > 2.0 * length)
            size /= 2;
        return size;
    }
}
} // namespace TOV_UNITY_ID

//==============================================================================
struct Convolver::Instance
{
    explicit Instance (const float* samples, int numSamples)
        : length (numSamples)
    {
        using namespace TOV_UNITY_ID;
        partSize = partitionSizeFor (length);
        const int headLength = std::min (length, 2 * partSize);
        headFirst = samples[0];
        // Taps 1 to headLength - 1, reversed: entry m meets the sample taps - m back.
        headTaps = roundUp (headLength, headLanes);
        headReversed.assign ((size_t) headTaps, 0.0f);
        for (int k = 1; k < headLength; ++k)
            headReversed[(size_t) (headTaps - k)] = samples[k];

        partitions = length > headLength ? (length - headLength + partSize - 1) / partSize : 0;
        historySpan = std::max (minHistorySpan, partSize);
        history.assign ((size_t) (headTaps + historySpan), 0.0f);

        if (partitions > 0)
            buildTail (samples);

        reset();
    }

    void buildTail (const float* samples)
    {
        using namespace TOV_UNITY_ID;
        const int fftSize = 2 * partSize;
        bins = partSize;
        plans = &plansFor (fftSize);

        spectra = FftwBuffer ((size_t) (partitions * 2 * bins));
        delayLine = FftwBuffer ((size_t) (partitions * 2 * bins));
        acc = FftwBuffer ((size_t) (2 * bins));
        spectrum = FftwBuffer ((size_t) fftSize + 2);
        window = FftwBuffer ((size_t) fftSize);
        out[0] = FftwBuffer ((size_t) fftSize);
        out[1] = FftwBuffer ((size_t) fftSize);

        // FFTW's inverse is unscaled: the 1 / size goes into the response's spectra.
        const float scale = 1.0f / (float) fftSize;
        for (int q = 0; q < partitions; ++q)
        {
            window.clear();
            const int start = 2 * partSize + q * partSize;
            const int count = std::min (partSize, length - start);
            for (int k = 0; k < count; ++k)
                window.data[k] = samples[start + k] * scale;
            forward (spectraRe (q), spectraIm (q));
        }
        window.clear();

        // Two stages for the forward transform (the transform, then unpacking it), the
        // multiply-adds, and two for the inverse (packing, then the transform): at most one
        // stage per sample of a partition.
        perStage = (partitions + partSize - 5) / (partSize - 4);
        const int macStages = (partitions + perStage - 1) / perStage;
        stages = macStages + 4;
        stagePositions.resize ((size_t) stages + 1);
        for (int s = 0; s < stages; ++s)
            stagePositions[(size_t) s] = s * partSize / stages;
        stagePositions[(size_t) stages] = partSize; // none left in this partition
    }

    /** Transforms the window into a packed split spectrum: DC and Nyquist (both real) in
        bin 0's real and imaginary parts. */
    void forward (float* re, float* im) noexcept
    {
        transformWindow();
        unpackSpectrum (re, im);
    }

    void transformWindow() noexcept
    {
        fftwf_execute_dft_r2c (plans->forward, window.data, reinterpret_cast<fftwf_complex*> (spectrum.data));
    }

    void unpackSpectrum (float* re, float* im) noexcept
    {
        const auto* complex = reinterpret_cast<const fftwf_complex*> (spectrum.data);
        re[0] = complex[0][0];
        im[0] = complex[partSize][0];
        for (int k = 1; k < partSize; ++k)
        {
            re[k] = complex[k][0];
            im[k] = complex[k][1];
        }
    }

    /** Puts the accumulator into FFTW's layout for the inverse transform. */
    void packAccumulator() noexcept
    {
        auto* complex = reinterpret_cast<fftwf_complex*> (spectrum.data);
        complex[0][0] = dcSum;
        complex[0][1] = 0.0f;
        complex[partSize][0] = nyquistSum;
        complex[partSize][1] = 0.0f;
        for (int k = 1; k < partSize; ++k)
        {
            complex[k][0] = acc.data[k];
            complex[k][1] = acc.data[bins + k];
        }
    }

    float* spectraRe (int q) noexcept { return spectra.data + (size_t) q * 2 * (size_t) bins; }
    float* spectraIm (int q) noexcept { return spectraRe (q) + bins; }
    float* lineRe (int slot) noexcept { return delayLine.data + (size_t) slot * 2 * (size_t) bins; }
    float* lineIm (int slot) noexcept { return lineRe (slot) + bins; }

    void reset() noexcept
    {
        std::fill (history.begin(), history.end(), 0.0f);
        historyWrite = headTaps;
        if (partitions > 0)
        {
            delayLine.clear();
            acc.clear();
            out[0].clear();
            out[1].clear();
        }
        newest = 0;
        position = 0;
        stage = 0;
        nextStageAt = 0;
        currentOut = 0;
    }

    void runStage (int s) noexcept
    {
        using namespace TOV_UNITY_ID;
        if (s == 0)
        {
            // The last two complete partitions of input.
            std::memcpy (window.data, history.data() + historyWrite - 2 * partSize, sizeof (float) * 2 * (size_t) partSize);
            transformWindow();
        }
        else if (s == 1)
        {
            newest = (newest + 1) % partitions;
            unpackSpectrum (lineRe (newest), lineIm (newest));
            acc.clear();
            dcSum = nyquistSum = 0.0f;
        }
        else if (s == stages - 2)
        {
            packAccumulator();
        }
        else if (s == stages - 1)
        {
            // The tail of the next partition; the one being played is in the other buffer.
            fftwf_execute_dft_c2r (plans->inverse, reinterpret_cast<fftwf_complex*> (spectrum.data), out[1 - currentOut].data);
        }
        else
        {
            const int first = (s - 2) * perStage;
            const int last = std::min (partitions, first + perStage);
            for (int q = first; q < last; ++q)
            {
                const int slot = (newest - q + partitions) % partitions;
                multiplyAdd (acc.data, acc.data + bins, lineRe (slot), lineIm (slot), spectraRe (q), spectraIm (q), bins);
                // Bin 0 of the packed spectra is not a complex number: its two products
                // are taken apart (the vector result for it is never read).
                dcSum += lineRe (slot)[0] * spectraRe (q)[0];
                nyquistSum += lineIm (slot)[0] * spectraIm (q)[0];
            }
        }
    }

    void process (float* data, int n) noexcept
    {
        using namespace TOV_UNITY_ID;
        while (n > 0)
        {
            int run = std::min (n, historySpan);
            const float* tail = nullptr;
            if (partitions > 0)
            {
                // The stages due within this run go first: none reads a sample of the partition
                // under way, and none writes the output being played, so the head can then take
                // the whole run at once.
                run = std::min (run, partSize - position);
                while (nextStageAt < position + run)
                {
                    runStage (stage++);
                    nextStageAt = stagePositions[(size_t) stage];
                }
                tail = out[currentOut].data + partSize + position;
            }

            if (historyWrite + run > (int) history.size())
            {
                std::memmove (history.data(), history.data() + historyWrite - headTaps, sizeof (float) * (size_t) headTaps);
                historyWrite = headTaps;
            }
            convolveHead (headFirst, headReversed.data(), headTaps, history.data() + historyWrite, tail, data, run);
            historyWrite += run;

            if (partitions > 0)
            {
                position += run;
                if (position == partSize)
                {
                    position = 0;
                    stage = 0;
                    nextStageAt = 0;
                    currentOut = 1 - currentOut;
                }
            }
            data += run;
            n -= run;
        }
    }

    int length = 0;
    int partSize = 0;
    int headTaps = 0;
    int partitions = 0;
    int bins = 0;
    int historySpan = 0;
    float headFirst = 0.0f;
    std::vector<float> headReversed;
    std::vector<float> history;
    int historyWrite = 0;

    const TOV_UNITY_ID::Plans* plans = nullptr;
    TOV_UNITY_ID::FftwBuffer spectra, delayLine, acc, spectrum, window;
    TOV_UNITY_ID::FftwBuffer out[2];
    int perStage = 1, stages = 0;
    std::vector<int> stagePositions;
    int newest = 0, position = 0, stage = 0, nextStageAt = 0, currentOut = 0;
    float dcSum = 0.0f, nyquistSum = 0.0f;

    Instance* nextRetired = nullptr;
};

//==============================================================================
bool Convolver::importWisdom (const char* text)
{
    using namespace TOV_UNITY_ID;
    if (text == nullptr || *text == 0)
        return false;
    const std::lock_guard<std::mutex> guard (plannerLock());
    return fftwf_import_wisdom_from_string (text) != 0;
}

std::string Convolver::planAllSizesForWisdom()
{
    using namespace TOV_UNITY_ID;
    const std::lock_guard<std::mutex> guard (plannerLock());
    // Measured here, once, so that the estimated planning of every later process picks these
    // plans up from the wisdom.
    for (int size = 2 * smallestPartition; size <= 2 * largestPartition; size *= 2)
    {
        FftwBuffer time ((size_t) size), spectrum ((size_t) size + 2);
        auto* complex = reinterpret_cast<fftwf_complex*> (spectrum.data);
        for (auto plan : { fftwf_plan_dft_r2c_1d (size, time.data, complex, FFTW_MEASURE),
                           fftwf_plan_dft_c2r_1d (size, complex, time.data, FFTW_MEASURE) })
            if (plan != nullptr)
                fftwf_destroy_plan (plan);
    }

    std::string text;
    if (char* wisdom = fftwf_export_wisdom_to_string())
    {
        text = wisdom;
        std::free (wisdom);
    }
    return text;
}

//==============================================================================
Convolver::Convolver()
    : fadeScratch ((size_t) TOV_UNITY_ID::fadePiece, 0.0f)
{
}

Convolver::~Convolver()
{
    freeRetired();
    delete pending.exchange (nullptr);
    delete previous;
    delete current;
}

bool Convolver::loadImpulseResponse (const float* samples, int numSamples)
{
    if (samples == nullptr || numSamples <= 0)
        return false;

    auto* built = new Instance (samples, numSamples);
    freeRetired();
    // A response queued before and never installed is replaced; the audio thread never
    // holds it, since it takes the pointer out with the same exchange.
    delete pending.exchange (built, std::memory_order_acq_rel);
    return true;
}

void Convolver::prepare (double sampleRate)
{
    fadeLength = std::max (1, (int) std::lround (0.05 * (std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0)));
    freeRetired();
    delete previous;
    previous = nullptr;
    fadeLeft = 0;
    if (auto* queued = pending.exchange (nullptr, std::memory_order_acq_rel))
    {
        delete current;
        current = queued;
    }
    if (current != nullptr)
        current->reset();
}

void Convolver::reset() noexcept
{
    if (previous != nullptr)
    {
        retire (previous);
        previous = nullptr;
    }
    fadeLeft = 0;
    if (current != nullptr)
        current->reset();
}

int Convolver::getResponseLength() const noexcept
{
    return current != nullptr ? current->length : 0;
}

void Convolver::retire (Instance* old) noexcept
{
    // Pushed onto a list the loading side takes whole, so no pointer is ever reused under
    // the audio thread's feet and the audio thread frees nothing.
    old->nextRetired = retired.load (std::memory_order_relaxed);
    while (! retired.compare_exchange_weak (old->nextRetired, old, std::memory_order_release, std::memory_order_relaxed))
    {
    }
}

void Convolver::freeRetired() noexcept
{
    auto* i = retired.exchange (nullptr, std::memory_order_acquire);
    while (i != nullptr)
        delete std::exchange (i, i->nextRetired);
}

void Convolver::installPending() noexcept
{
    // One fade at a time; a response queued meanwhile waits for the running fade to end.
    if (fadeLeft > 0)
        return;

    if (auto* next = pending.exchange (nullptr, std::memory_order_acquire))
    {
        // The new response starts with empty tails and fades in over the old one (or over
        // the dry signal when there was none).
        previous = current;
        current = next;
        fadeLeft = fadeLength;
    }
}

void Convolver::process (float* data, int n) noexcept
{
    if (pending.load (std::memory_order_relaxed) != nullptr)
        installPending();

    if (fadeLeft > 0)
    {
        const int m = std::min (n, fadeLeft);
        processFading (data, m);
        data += m;
        n -= m;
    }

    if (n > 0 && current != nullptr)
        current->process (data, n);
}

void Convolver::processFading (float* data, int n) noexcept
{
    using namespace TOV_UNITY_ID;
    for (int done = 0; done < n;)
    {
        const int m = std::min (n - done, fadePiece);
        float* d = data + done;
        float* old = fadeScratch.data();
        std::copy (d, d + m, old);
        if (previous != nullptr)
            previous->process (old, m);
        if (current != nullptr)
            current->process (d, m);

        for (int i = 0; i < m; ++i)
        {
            --fadeLeft;
            const float w = 1.0f - (float) fadeLeft / (float) fadeLength;
            d[i] = old[i] + (d[i] - old[i]) * w;
        }
        done += m;
    }

    if (fadeLeft == 0 && previous != nullptr)
    {
        retire (previous);
        previous = nullptr;
    }
}
