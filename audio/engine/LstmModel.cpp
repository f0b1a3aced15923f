#include "LstmModel.h"

#include "common/UnityId.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #define TOV_LSTM_AVX2 1
    #include <immintrin.h>
    // Only the vector paths are built for AVX2/FMA and AVX-512; the rest of the binary runs on
    // any x86-64.
    #define TOV_AVX2_FMA __attribute__ ((target ("avx2,fma")))
    #define TOV_AVX512 __attribute__ ((target ("avx512f,avx2,fma")))
    // GCC 12's AVX-512 header fills unused operands from a self-initialised variable and then
    // warns about it wherever those intrinsics are inlined.
    #if defined(__GNUC__) && ! defined(__clang__)
        #pragma GCC diagnostic ignored "-Wuninitialized"
        #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    #endif
#else
    #define TOV_LSTM_AVX2 0
#endif

// The accumulators of one unit block must live in registers; -O2 does not unroll by itself.
#if defined(__clang__)
    #define TOV_UNROLL_LANES _Pragma ("unroll")
#elif defined(__GNUC__)
    #define TOV_UNROLL_LANES _Pragma ("GCC unroll 8")
#else
    #define TOV_UNROLL_LANES
#endif

namespace TOV_UNITY_ID
{
namespace
{
    // Hidden units are handled in blocks of this many (the AVX-512 path: twice as many),
    // padded with all-zero units. A zero unit stays exactly 0 (unless a non-finite input makes
    // it NaN; nothing reads it then).
    constexpr int blockUnits = 8;
    constexpr int wideBlockUnits = 16;

    // One row of a block's panel: the four gates (input, forget, cell, output) of its units
    // side by side, so a single vector load feeds one multiply-add of one gate.
    constexpr int panelRow = 4 * blockUnits;
    constexpr int widePanelRow = 4 * wideBlockUnits;

    // Four floats side by side (GCC/Clang vector extension, any target). The activations are
    // written on it directly: the compiler will not turn their clamps into vector code by
    // itself, because a comparison may raise a floating-point flag.
    using Vec4 = float __attribute__ ((vector_size (16)));

    inline Vec4 load4 (const float* p) noexcept
    {
        Vec4 v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    inline void store4 (float* p, Vec4 v) noexcept { std::memcpy (p, &v, sizeof (v)); }

    // Per lane exactly std::max (a, b) and std::min (a, b), NaN included.
    inline Vec4 max4 (Vec4 a, Vec4 b) noexcept { return a < b ? b : a; }
    inline Vec4 min4 (Vec4 a, Vec4 b) noexcept { return b < a ? b : a; }

    /** The Pade approximant of tanh on u clamped to [-8, 8]. */
    template <typename T>
    inline T padeOf (T u) noexcept
    {
        const T u2 = u * u;
        const T num = u * (10395.0f + u2 * (1260.0f + u2 * 21.0f));
        const T den = 10395.0f + u2 * (4725.0f + u2 * (210.0f + u2));
        return num / den;
    }

    inline float tanhP (float v) noexcept
    {
        const float t = padeOf (std::min (std::max (v, -8.0f), 8.0f));
        return std::min (std::max (t, -1.0f), 1.0f);
    }

    inline float sigmoidP (float v) noexcept
    {
        // Below -1 this gives 0.5 * -1 + 0.5 = 0 exactly, as the definition asks.
        const float t = padeOf (std::min (std::max (v * 0.5f, -8.0f), 8.0f));
        return 0.5f * std::min (std::max (t, -1.0f), 1.0f) + 0.5f;
    }

    inline Vec4 tanhP (Vec4 v) noexcept
    {
        const Vec4 t = padeOf (min4 (max4 (v, Vec4 {} - 8.0f), Vec4 {} + 8.0f));
        return min4 (max4 (t, Vec4 {} - 1.0f), Vec4 {} + 1.0f);
    }

    inline Vec4 sigmoidP (Vec4 v) noexcept
    {
        const Vec4 t = padeOf (min4 (max4 (v * 0.5f, Vec4 {} - 8.0f), Vec4 {} + 8.0f));
        return 0.5f * min4 (max4 (t, Vec4 {} - 1.0f), Vec4 {} + 1.0f) + 0.5f;
    }

#if TOV_LSTM_AVX2
    /** Per lane exactly std::min (std::max (v, lo), hi), NaN included: MAXPS and MINPS return
        their second operand when either is NaN, so v goes second. */
    TOV_AVX2_FMA inline __m256 clamp8 (__m256 v, float lo, float hi) noexcept
    {
        return _mm256_min_ps (_mm256_set1_ps (hi), _mm256_max_ps (_mm256_set1_ps (lo), v));
    }

    // The approximant and the activations as the scalar forms write them; the compiler may fuse
    // their multiplies and adds here, so the last bit can differ.
    TOV_AVX2_FMA inline __m256 padeOf8 (__m256 u) noexcept
    {
        const __m256 u2 = _mm256_mul_ps (u, u);
        const __m256 num = _mm256_mul_ps (
            u, _mm256_add_ps (_mm256_set1_ps (10395.0f),
                              _mm256_mul_ps (u2, _mm256_add_ps (_mm256_set1_ps (1260.0f),
                                                                _mm256_mul_ps (u2, _mm256_set1_ps (21.0f))))));
        const __m256 den = _mm256_add_ps (
            _mm256_set1_ps (10395.0f),
            _mm256_mul_ps (u2, _mm256_add_ps (_mm256_set1_ps (4725.0f),
                                              _mm256_mul_ps (u2, _mm256_add_ps (_mm256_set1_ps (210.0f), u2)))));
        // A division costs as much as the rest of the approximant; the denominator lies in
        // [10395, 8.3e6], where the estimate and one Newton step are good to about 1e-7.
        const __m256 r0 = _mm256_rcp_ps (den);
        const __m256 r1 = _mm256_mul_ps (r0, _mm256_fnmadd_ps (den, r0, _mm256_set1_ps (2.0f)));
        return _mm256_mul_ps (num, r1);
    }

    TOV_AVX2_FMA inline __m256 tanh8 (__m256 v) noexcept
    {
        return clamp8 (padeOf8 (clamp8 (v, -8.0f, 8.0f)), -1.0f, 1.0f);
    }

    TOV_AVX2_FMA inline __m256 sigmoid8 (__m256 v) noexcept
    {
        const __m256 t = padeOf8 (clamp8 (_mm256_mul_ps (v, _mm256_set1_ps (0.5f)), -8.0f, 8.0f));
        return _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (0.5f), clamp8 (t, -1.0f, 1.0f)), _mm256_set1_ps (0.5f));
    }

    /** All bits set in the first `lanes` lanes, clear in the rest. */
    TOV_AVX2_FMA inline __m256 laneMask (int lanes) noexcept
    {
        alignas (32) static constexpr std::int32_t bits[2 * blockUnits] = { -1, -1, -1, -1, -1, -1, -1, -1,
                                                                            0,  0,  0,  0,  0,  0,  0,  0 };
        return _mm256_castsi256_ps (
            _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (bits + blockUnits - std::min (lanes, blockUnits))));
    }

    TOV_AVX512 inline __m512 clamp16 (__m512 v, float lo, float hi) noexcept
    {
        return _mm512_min_ps (_mm512_set1_ps (hi), _mm512_max_ps (_mm512_set1_ps (lo), v));
    }

    TOV_AVX512 inline __m512 padeOf16 (__m512 u) noexcept
    {
        const __m512 u2 = _mm512_mul_ps (u, u);
        const __m512 num = _mm512_mul_ps (
            u, _mm512_fmadd_ps (u2, _mm512_fmadd_ps (u2, _mm512_set1_ps (21.0f), _mm512_set1_ps (1260.0f)),
                                _mm512_set1_ps (10395.0f)));
        const __m512 den = _mm512_fmadd_ps (
            u2, _mm512_fmadd_ps (u2, _mm512_add_ps (u2, _mm512_set1_ps (210.0f)), _mm512_set1_ps (4725.0f)),
            _mm512_set1_ps (10395.0f));
        // The 14-bit estimate and one Newton step give the reciprocal to about 1e-8.
        const __m512 r0 = _mm512_rcp14_ps (den);
        const __m512 r1 = _mm512_mul_ps (r0, _mm512_fnmadd_ps (den, r0, _mm512_set1_ps (2.0f)));
        return _mm512_mul_ps (num, r1);
    }

    TOV_AVX512 inline __m512 tanh16 (__m512 v) noexcept
    {
        return clamp16 (padeOf16 (clamp16 (v, -8.0f, 8.0f)), -1.0f, 1.0f);
    }

    TOV_AVX512 inline __m512 sigmoid16 (__m512 v) noexcept
    {
        const __m512 t = padeOf16 (clamp16 (_mm512_mul_ps (v, _mm512_set1_ps (0.5f)), -8.0f, 8.0f));
        return _mm512_fmadd_ps (_mm512_set1_ps (0.5f), clamp16 (t, -1.0f, 1.0f), _mm512_set1_ps (0.5f));
    }

    LstmModel::Path cpuWidestPath() noexcept
    {
        static const LstmModel::Path widest = []
        {
            __builtin_cpu_init();
            if (! (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")))
                return LstmModel::Path::plain;
            return __builtin_cpu_supports ("avx512f") ? LstmModel::Path::avx512 : LstmModel::Path::avx2;
        }();
        return widest;
    }
#else
    LstmModel::Path cpuWidestPath() noexcept { return LstmModel::Path::plain; }
#endif

    std::atomic<LstmModel::Path> pathLimit { LstmModel::Path::avx512 };

    LstmModel::Path pathFor (int hidden) noexcept
    {
        auto p = std::min (cpuWidestPath(), pathLimit.load());
        // A block of sixteen would leave half its lanes idle.
        if (p == LstmModel::Path::avx512 && hidden <= blockUnits)
            p = LstmModel::Path::avx2;
        return p;
    }

    inline std::uint32_t u32At (const std::uint8_t* p) noexcept
    {
        return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8)
               | (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
    }

    inline float f32At (const std::uint8_t* p) noexcept { return std::bit_cast<float> (u32At (p)); }

    struct AlignedFree
    {
        void operator() (float* p) const noexcept { ::operator delete[] (p, std::align_val_t { 64 }); }
    };
}
} // namespace TOV_UNITY_ID

/** A complete network with its states, in one cache-line-aligned allocation.

    The weights are cut into one panel per block of eight hidden units. A panel holds rows of
    `panelRow` floats: the summed biases, then the weights of each input, then those of each
    previous hidden unit; within a row the four gates of the block's units follow each other.
    One pass down a panel yields the block's gate pre-activations, so its activations and state
    update follow at once, while the values are still in registers.

    The hidden state is double-buffered: every block reads the previous step's h while the new h
    is written beside it. */
struct LstmModel::Network
{
    Network (int h, int in, Path chosen)
        : hidden (h), inputs (in), units (chosen == Path::avx512 ? TOV_UNITY_ID::wideBlockUnits : TOV_UNITY_ID::blockUnits),
          blocks ((h + units - 1) / units), padded (blocks * units), panelFloats (4 * units * (1 + in + h)),
          path (chosen)
    {
        const size_t count = static_cast<size_t> (blocks) * static_cast<size_t> (panelFloats)
                             + 4 * static_cast<size_t> (padded);
        storage.reset (static_cast<float*> (::operator new[] (count * sizeof (float), std::align_val_t { 64 })));
        std::fill (storage.get(), storage.get() + count, 0.0f);
        panels = storage.get();
        outputWeights = panels + static_cast<size_t> (blocks) * static_cast<size_t> (panelFloats);
        cState = outputWeights + padded;
        hStates = cState + padded;
    }

    const int hidden;
    const int inputs;
    const int units; // per block
    const int blocks;
    const int padded;
    const int panelFloats;
    const Path path;
    float outputBias = 0.0f;
    int current = 0;   // which half of hStates holds the previous step's h

    std::unique_ptr<float[], TOV_UNITY_ID::AlignedFree> storage;
    float* panels = nullptr;        // blocks x panelFloats
    float* outputWeights = nullptr; // padded
    float* cState = nullptr;        // padded
    float* hStates = nullptr;       // 2 x padded

    /** Where the value of gate row `fileRow` (gate * H + unit) goes in panel row `row`: 0 is the
        bias, 1 + k input k, 1 + I + j previous hidden unit j. */
    float& at (int row, int fileRow) noexcept
    {
        const int gate = fileRow / hidden;
        const int unit = fileRow % hidden;
        return panels[static_cast<size_t> ((unit / units) * panelFloats + row * 4 * units + gate * units
                                           + unit % units)];
    }

    void clearStates() noexcept { std::fill (cState, cState + 3 * padded, 0.0f); }

    /** `cond` holds maxInputs - 1 values (zero beyond the caller's). */
    float run (float x, const float* cond) noexcept
    {
#if TOV_LSTM_AVX2
        if (path == Path::avx512)
            return runWide (x, cond);
        if (path == Path::avx2)
            return runVector (x, cond);
#endif
        return runPlain (x, cond);
    }

    /** Any x86-64: four-float vectors, separate multiplies and adds, the output summed in unit
        order. */
    float runPlain (float x, const float* cond) noexcept
    {
        using namespace TOV_UNITY_ID;
        const int nInputs = inputs;
        const int nHidden = hidden;
        const float* __restrict hPrev = hStates + current * padded;
        float* __restrict hNext = hStates + (1 - current) * padded;
        constexpr int lanes = panelRow / 4;

        for (int b = 0; b < blocks; ++b)
        {
            // Gate pre-activations: bias, then the inputs, then the previous hidden state, in
            // the order of the definition.
            const float* __restrict p = panels + b * panelFloats;
            Vec4 acc[lanes];
            TOV_UNROLL_LANES
            for (int t = 0; t < lanes; ++t)
                acc[t] = load4 (p + 4 * t) + load4 (p + panelRow + 4 * t) * x;
            p += 2 * panelRow;

            for (int k = 1; k < nInputs; ++k, p += panelRow)
            {
                const float v = cond[k - 1];
                TOV_UNROLL_LANES
                for (int t = 0; t < lanes; ++t)
                    acc[t] += load4 (p + 4 * t) * v;
            }

            for (int j = 0; j < nHidden; ++j, p += panelRow)
            {
                const float hj = hPrev[j];
                TOV_UNROLL_LANES
                for (int t = 0; t < lanes; ++t)
                    acc[t] += load4 (p + 4 * t) * hj;
            }

            float* __restrict c = cState + b * blockUnits;
            float* __restrict h = hNext + b * blockUnits;
            TOV_UNROLL_LANES
            for (int q = 0; q < 2; ++q)
            {
                const Vec4 i = sigmoidP (acc[q]);
                const Vec4 f = sigmoidP (acc[2 + q]);
                const Vec4 cand = tanhP (acc[4 + q]);
                const Vec4 o = sigmoidP (acc[6 + q]);
                const Vec4 cj = f * load4 (c + 4 * q) + i * cand;
                store4 (c + 4 * q, cj);
                store4 (h + 4 * q, o * tanhP (cj));
            }
        }
        current = 1 - current;

        // The output sum keeps the unit order.
        float y = outputBias;
        for (int j = 0; j < nHidden; ++j)
            y += hNext[j] * outputWeights[j];

        return x + y;
    }

#if TOV_LSTM_AVX2
    /** AVX2/FMA: one 8-float multiply-add per gate, unit row and block. */
    TOV_AVX2_FMA float runVector (float x, const float* cond) noexcept
    {
        const float* hPrev = hStates + current * padded;
        float* hNext = hStates + (1 - current) * padded;

        __m256 y = _mm256_setzero_ps();
        int b = 0;
        for (; b + 2 <= blocks; b += 2)
            y = vectorBlocks<2> (b, x, cond, hPrev, hNext, y);
        if (b < blocks)
            y = vectorBlocks<1> (b, x, cond, hPrev, hNext, y);
        current = 1 - current;

        __m128 s = _mm_add_ps (_mm256_castps256_ps128 (y), _mm256_extractf128_ps (y, 1));
        s = _mm_add_ps (s, _mm_movehl_ps (s, s));
        s = _mm_add_ss (s, _mm_movehdup_ps (s));
        return x + (outputBias + _mm_cvtss_f32 (s));
    }

    /** Runs `count` neighbouring blocks from `first` and adds their share of the output to `y`.
        Two blocks keep eight accumulators in flight, enough to hide the multiply-add latency.
        Inlined, so the accumulators and the output sum stay in registers across the call. */
    template <int count>
    TOV_AVX2_FMA __attribute__ ((always_inline)) __m256
        vectorBlocks (int first, float x, const float* cond, const float* hPrev, float* hNext, __m256 y) noexcept
    {
        using namespace TOV_UNITY_ID;
        constexpr int accs = 4 * count;
        const float* p[count];
        for (int q = 0; q < count; ++q)
            p[q] = panels + (first + q) * panelFloats;

        __m256 acc[accs];
        const __m256 xv = _mm256_set1_ps (x);
        TOV_UNROLL_LANES
        for (int t = 0; t < accs; ++t)
        {
            const float* r = p[t / 4] + (t % 4) * blockUnits;
            acc[t] = _mm256_fmadd_ps (_mm256_load_ps (r + panelRow), xv, _mm256_load_ps (r));
        }

        // Counts in locals: the loops below must not reload them from the network each step.
        const int nInputs = inputs;
        const int nHidden = hidden;
        int row = 2 * panelRow;
        for (int k = 1; k < nInputs; ++k, row += panelRow)
        {
            const __m256 v = _mm256_set1_ps (cond[k - 1]);
            TOV_UNROLL_LANES
            for (int t = 0; t < accs; ++t)
                acc[t] = _mm256_fmadd_ps (_mm256_load_ps (p[t / 4] + row + (t % 4) * blockUnits), v, acc[t]);
        }

        for (int j = 0; j < nHidden; ++j, row += panelRow)
        {
            const __m256 hj = _mm256_broadcast_ss (hPrev + j);
            TOV_UNROLL_LANES
            for (int t = 0; t < accs; ++t)
                acc[t] = _mm256_fmadd_ps (_mm256_load_ps (p[t / 4] + row + (t % 4) * blockUnits), hj, acc[t]);
        }

        TOV_UNROLL_LANES
        for (int q = 0; q < count; ++q)
        {
            const int unit = (first + q) * blockUnits;
            const __m256 i = sigmoid8 (acc[4 * q]);
            const __m256 f = sigmoid8 (acc[4 * q + 1]);
            const __m256 cand = tanh8 (acc[4 * q + 2]);
            const __m256 o = sigmoid8 (acc[4 * q + 3]);
            float* c = cState + unit;
            const __m256 cj = _mm256_add_ps (_mm256_mul_ps (f, _mm256_load_ps (c)), _mm256_mul_ps (i, cand));
            _mm256_store_ps (c, cj);
            const __m256 h = _mm256_mul_ps (o, tanh8 (cj));
            _mm256_store_ps (hNext + unit, h);
            // Padding units are left out of the output: an infinite input can make them NaN.
            y = _mm256_fmadd_ps (_mm256_and_ps (h, laneMask (nHidden - unit)), _mm256_load_ps (outputWeights + unit), y);
        }
        return y;
    }

    /** AVX-512: as the AVX2 path with blocks of sixteen units. */
    TOV_AVX512 float runWide (float x, const float* cond) noexcept
    {
        const float* hPrev = hStates + current * padded;
        float* hNext = hStates + (1 - current) * padded;

        __m512 y = _mm512_setzero_ps();
        int b = 0;
        for (; b + 2 <= blocks; b += 2)
            y = wideBlocks<2> (b, x, cond, hPrev, hNext, y);
        if (b < blocks)
            y = wideBlocks<1> (b, x, cond, hPrev, hNext, y);
        current = 1 - current;

        return x + (outputBias + _mm512_reduce_add_ps (y));
    }

    template <int count>
    TOV_AVX512 __attribute__ ((always_inline)) __m512
        wideBlocks (int first, float x, const float* cond, const float* hPrev, float* hNext, __m512 y) noexcept
    {
        using namespace TOV_UNITY_ID;
        constexpr int accs = 4 * count;
        const float* p[count];
        for (int q = 0; q < count; ++q)
            p[q] = panels + (first + q) * panelFloats;

        __m512 acc[accs];
        const __m512 xv = _mm512_set1_ps (x);
        TOV_UNROLL_LANES
        for (int t = 0; t < accs; ++t)
        {
            const float* r = p[t / 4] + (t % 4) * wideBlockUnits;
            acc[t] = _mm512_fmadd_ps (_mm512_load_ps (r + widePanelRow), xv, _mm512_load_ps (r));
        }

        const int nInputs = inputs;
        const int nHidden = hidden;
        int row = 2 * widePanelRow;
        for (int k = 1; k < nInputs; ++k, row += widePanelRow)
        {
            const __m512 v = _mm512_set1_ps (cond[k - 1]);
            TOV_UNROLL_LANES
            for (int t = 0; t < accs; ++t)
                acc[t] = _mm512_fmadd_ps (_mm512_load_ps (p[t / 4] + row + (t % 4) * wideBlockUnits), v, acc[t]);
        }

        int j = 0;
        if constexpr (count == 1)
        {
            // A single block has only four sums in flight, each waiting on its last
            // multiply-add: the odd units go to a second set, which halves the wait.
            __m512 odd[accs];
            TOV_UNROLL_LANES
            for (int t = 0; t < accs; ++t)
                odd[t] = _mm512_setzero_ps();
            for (; j + 2 <= nHidden; j += 2, row += 2 * widePanelRow)
            {
                const __m512 hj = _mm512_set1_ps (hPrev[j]);
                const __m512 hk = _mm512_set1_ps (hPrev[j + 1]);
                TOV_UNROLL_LANES
                for (int t = 0; t < accs; ++t)
                {
                    acc[t] = _mm512_fmadd_ps (_mm512_load_ps (p[t / 4] + row + (t % 4) * wideBlockUnits), hj, acc[t]);
                    odd[t] = _mm512_fmadd_ps (_mm512_load_ps (p[t / 4] + row + widePanelRow + (t % 4) * wideBlockUnits), hk, odd[t]);
                }
            }
            TOV_UNROLL_LANES
            for (int t = 0; t < accs; ++t)
                acc[t] = _mm512_add_ps (acc[t], odd[t]);
        }
        for (; j < nHidden; ++j, row += widePanelRow)
        {
            const __m512 hj = _mm512_set1_ps (hPrev[j]);
            TOV_UNROLL_LANES
            for (int t = 0; t < accs; ++t)
                acc[t] = _mm512_fmadd_ps (_mm512_load_ps (p[t / 4] + row + (t % 4) * wideBlockUnits), hj, acc[t]);
        }

        TOV_UNROLL_LANES
        for (int q = 0; q < count; ++q)
        {
            const int unit = (first + q) * wideBlockUnits;
            const __m512 i = sigmoid16 (acc[4 * q]);
            const __m512 f = sigmoid16 (acc[4 * q + 1]);
            const __m512 cand = tanh16 (acc[4 * q + 2]);
            const __m512 o = sigmoid16 (acc[4 * q + 3]);
            float* c = cState + unit;
            const __m512 cj = _mm512_fmadd_ps (f, _mm512_load_ps (c), _mm512_mul_ps (i, cand));
            _mm512_store_ps (c, cj);
            const __m512 h = _mm512_mul_ps (o, tanh16 (cj));
            _mm512_store_ps (hNext + unit, h);
            // Padding units are left out of the output: an infinite input can make them NaN.
            const int live = std::min (nHidden - unit, wideBlockUnits);
            const auto mask = static_cast<__mmask16> ((1u << live) - 1u);
            y = _mm512_fmadd_ps (_mm512_maskz_mov_ps (mask, h), _mm512_load_ps (outputWeights + unit), y);
        }
        return y;
    }
#endif
};

LstmModel::LstmModel() noexcept = default;
LstmModel::~LstmModel() = default;

float LstmModel::tanhApprox (float v) noexcept { return TOV_UNITY_ID::tanhP (v); }
float LstmModel::sigmoidApprox (float v) noexcept { return TOV_UNITY_ID::sigmoidP (v); }

LstmModel::Path LstmModel::widestPath() noexcept { return TOV_UNITY_ID::cpuWidestPath(); }

void LstmModel::limitPath (Path widest) noexcept { TOV_UNITY_ID::pathLimit.store (widest); }

void LstmModel::forcePlainPath (bool force) noexcept { limitPath (force ? Path::plain : Path::avx512); }

namespace TOV_UNITY_ID
{
namespace
{
#if TOV_LSTM_AVX2
    template <bool isTanh>
    TOV_AVX2_FMA void activateAvx2 (const float* in, float* out, int n) noexcept
    {
        for (int i = 0; i < n; i += 8)
        {
            alignas (32) float v[8] = {};
            std::copy (in + i, in + std::min (i + 8, n), v);
            const __m256 r = isTanh ? tanh8 (_mm256_load_ps (v)) : sigmoid8 (_mm256_load_ps (v));
            _mm256_store_ps (v, r);
            std::copy (v, v + std::min (8, n - i), out + i);
        }
    }

    template <bool isTanh>
    TOV_AVX512 void activateAvx512 (const float* in, float* out, int n) noexcept
    {
        for (int i = 0; i < n; i += 16)
        {
            alignas (64) float v[16] = {};
            std::copy (in + i, in + std::min (i + 16, n), v);
            const __m512 r = isTanh ? tanh16 (_mm512_load_ps (v)) : sigmoid16 (_mm512_load_ps (v));
            _mm512_store_ps (v, r);
            std::copy (v, v + std::min (16, n - i), out + i);
        }
    }
#endif

    template <bool isTanh>
    void activateOnPath (LstmModel::Path path, const float* in, float* out, int n) noexcept
    {
        path = std::min (path, cpuWidestPath());
#if TOV_LSTM_AVX2
        if (path == LstmModel::Path::avx512)
            return activateAvx512<isTanh> (in, out, n);
        if (path == LstmModel::Path::avx2)
            return activateAvx2<isTanh> (in, out, n);
#endif
        for (int i = 0; i < n; i += 4)
        {
            float v[4] = {};
            std::copy (in + i, in + std::min (i + 4, n), v);
            const Vec4 r = isTanh ? tanhP (load4 (v)) : sigmoidP (load4 (v));
            store4 (v, r);
            std::copy (v, v + std::min (4, n - i), out + i);
        }
    }
}
} // namespace TOV_UNITY_ID

void LstmModel::tanhOnPath (Path path, const float* in, float* out, int n) noexcept
{
    using namespace TOV_UNITY_ID;
    activateOnPath<true> (path, in, out, n);
}

void LstmModel::sigmoidOnPath (Path path, const float* in, float* out, int n) noexcept
{
    using namespace TOV_UNITY_ID;
    activateOnPath<false> (path, in, out, n);
}

LstmModel::Path LstmModel::path() const noexcept
{
    const Network* n = live.load (std::memory_order_acquire);
    return n != nullptr ? n->path : Path::plain;
}

bool LstmModel::load (const void* data, size_t size)
{
    using namespace TOV_UNITY_ID;
    if (data == nullptr || size < 12)
        return false;

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (std::memcmp (bytes, "ZBM1", 4) != 0)
        return false;

    const std::uint32_t h32 = u32At (bytes + 4);
    const std::uint32_t i32 = u32At (bytes + 8);
    if (h32 < 1 || h32 > static_cast<std::uint32_t> (maxHidden) || i32 < 1
        || i32 > static_cast<std::uint32_t> (maxInputs))
        return false;

    const auto H = static_cast<std::uint64_t> (h32);
    const auto I = static_cast<std::uint64_t> (i32);
    const std::uint64_t floatCount = 4 * H * I + 4 * H * H + 9 * H + 1;
    if (static_cast<std::uint64_t> (size) < 12 + 4 * floatCount)
        return false;

    std::unique_ptr<Network> next;
    try
    {
        next = std::make_unique<Network> (static_cast<int> (h32), static_cast<int> (i32),
                                          pathFor (static_cast<int> (h32)));
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    auto& n = *next;
    const int hidden = n.hidden;
    const int inputs = n.inputs;
    const int fileRows = 4 * hidden;
    const std::uint8_t* p = bytes + 12;

    for (int r = 0; r < fileRows; ++r)
        for (int k = 0; k < inputs; ++k, p += 4)
            n.at (1 + k, r) = f32At (p);

    for (int r = 0; r < fileRows; ++r)
        for (int j = 0; j < hidden; ++j, p += 4)
            n.at (1 + inputs + j, r) = f32At (p);

    for (int r = 0; r < fileRows; ++r, p += 4)
        n.at (0, r) = f32At (p);

    for (int r = 0; r < fileRows; ++r, p += 4)
        n.at (0, r) += f32At (p);

    for (int j = 0; j < hidden; ++j, p += 4)
        n.outputWeights[j] = f32At (p);

    n.outputBias = f32At (p);

    // Publish the finished network in one store; the one it replaces stays alive until the
    // next load, so a process call that fetched it just before the swap can still finish.
    retired.reset();
    live.store (next.get(), std::memory_order_release);
    retired = std::move (owned);
    owned = std::move (next);
    return true;
}

float LstmModel::process (float x, const float* cond) noexcept
{
    return process (x, cond, maxInputs - 1);
}

float LstmModel::process (float x, const float* cond, int condCount) noexcept
{
    Network* n = live.load (std::memory_order_acquire);
    if (n == nullptr)
        return x + 0.0f;

    // A fixed, zero-filled set of conditioning values: the network reads only this array.
    float values[maxInputs - 1] = {};
    if (cond != nullptr)
    {
        const int count = std::min (condCount, n->inputs - 1);
        for (int k = 0; k < count; ++k)
            values[k] = cond[k];
    }

    return n->run (x, values);
}

void LstmModel::reset() noexcept
{
    if (Network* n = live.load (std::memory_order_acquire))
        n->clearStates();
}

int LstmModel::hiddenSize() const noexcept
{
    const Network* n = live.load (std::memory_order_acquire);
    return n != nullptr ? n->hidden : 0;
}

int LstmModel::inputCount() const noexcept
{
    const Network* n = live.load (std::memory_order_acquire);
    return n != nullptr ? n->inputs : 0;
}
