#include "LstmModel.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

// The accumulators of one row block must live in registers; -O2 does not unroll by itself.
#if defined(__clang__)
    #define TOV_UNROLL_LANES _Pragma ("unroll")
#elif defined(__GNUC__)
    #define TOV_UNROLL_LANES _Pragma ("GCC unroll 8")
#else
    #define TOV_UNROLL_LANES
#endif

namespace
{
    // Gate rows are accumulated in blocks of this many floats held in registers while one
    // pass walks the weight rows of every input and hidden unit.
    constexpr int rowBlock = 32;

    // Hidden units are padded to a multiple of this with all-zero units, so every loop has a
    // trip count the vectoriser can split without a scalar tail. A zero unit stays exactly 0.
    constexpr int unitPad = 8;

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

    inline std::uint32_t readU32 (const std::uint8_t* p) noexcept
    {
        return static_cast<std::uint32_t> (p[0]) | (static_cast<std::uint32_t> (p[1]) << 8)
               | (static_cast<std::uint32_t> (p[2]) << 16) | (static_cast<std::uint32_t> (p[3]) << 24);
    }

    inline float readF32 (const std::uint8_t* p) noexcept { return std::bit_cast<float> (readU32 (p)); }
}

/** A complete network with its states. Gate rows are stored per block of `padded` rows
    (input, forget, cell, output), so row r = b * H + j of the file lands at b * padded + j. */
struct LstmModel::Network
{
    Network (int h, int in)
        : hidden (h), inputs (in), padded ((h + unitPad - 1) / unitPad * unitPad), rows (4 * padded),
          inputWeights (static_cast<size_t> (in * rows), 0.0f),
          recurrentWeights (static_cast<size_t> (h * rows), 0.0f), bias (static_cast<size_t> (rows), 0.0f),
          outputWeights (static_cast<size_t> (padded), 0.0f), hState (static_cast<size_t> (padded), 0.0f),
          cState (static_cast<size_t> (padded), 0.0f), gates (static_cast<size_t> (rows), 0.0f)
    {
    }

    const int hidden;
    const int inputs;
    const int padded;
    const int rows;
    float outputBias = 0.0f;
    std::vector<float> inputWeights;     // [k][row], I x rows
    std::vector<float> recurrentWeights; // [j][row], H x rows
    std::vector<float> bias;             // b_ih + b_hh
    std::vector<float> outputWeights;
    std::vector<float> hState;
    std::vector<float> cState;
    std::vector<float> gates;

    size_t rowOf (int fileRow) const noexcept
    {
        return static_cast<size_t> ((fileRow / hidden) * padded + fileRow % hidden);
    }

    void clearStates() noexcept
    {
        std::fill (hState.begin(), hState.end(), 0.0f);
        std::fill (cState.begin(), cState.end(), 0.0f);
        std::fill (gates.begin(), gates.end(), 0.0f);
    }

    /** `cond` holds maxInputs - 1 values (zero beyond the caller's). */
    float run (float x, const float* cond) noexcept
    {
        const int nRows = rows;
        const int nInputs = inputs;
        const int nHidden = hidden;
        const float* __restrict win = inputWeights.data();
        const float* __restrict whh = recurrentWeights.data();
        const float* __restrict b = bias.data();
        const float* __restrict hPrev = hState.data();
        float* __restrict g = gates.data();

        // Gate pre-activations: bias, then the inputs, then the previous hidden state, in the
        // order of the definition, for one block of rows at a time.
        constexpr int lanes = rowBlock / 4;
        for (int r0 = 0; r0 < nRows; r0 += rowBlock)
        {
            Vec4 acc[lanes];
            TOV_UNROLL_LANES
            for (int t = 0; t < lanes; ++t)
                acc[t] = load4 (b + r0 + 4 * t) + load4 (win + r0 + 4 * t) * x;

            for (int k = 1; k < nInputs; ++k)
            {
                const float v = cond[k - 1];
                const float* w = win + k * nRows + r0;
                TOV_UNROLL_LANES
                for (int t = 0; t < lanes; ++t)
                    acc[t] += load4 (w + 4 * t) * v;
            }

            for (int j = 0; j < nHidden; ++j)
            {
                const float hj = hPrev[j];
                const float* w = whh + j * nRows + r0;
                TOV_UNROLL_LANES
                for (int t = 0; t < lanes; ++t)
                    acc[t] += load4 (w + 4 * t) * hj;
            }

            TOV_UNROLL_LANES
            for (int t = 0; t < lanes; ++t)
                store4 (g + r0 + 4 * t, acc[t]);
        }

        // Activations and the state update, all units side by side.
        const int n = padded;
        const float* __restrict gi = g;
        const float* __restrict gf = g + n;
        const float* __restrict gc = g + 2 * n;
        const float* __restrict go = g + 3 * n;
        float* __restrict c = cState.data();
        float* __restrict h = hState.data();
        for (int j = 0; j < n; j += 4)
        {
            const Vec4 i = sigmoidP (load4 (gi + j));
            const Vec4 f = sigmoidP (load4 (gf + j));
            const Vec4 cand = tanhP (load4 (gc + j));
            const Vec4 o = sigmoidP (load4 (go + j));
            const Vec4 cj = f * load4 (c + j) + i * cand;
            store4 (c + j, cj);
            store4 (h + j, o * tanhP (cj));
        }

        // The output sum keeps the unit order, so results do not depend on the vector width.
        const float* ow = outputWeights.data();
        float y = outputBias;
        for (int j = 0; j < nHidden; ++j)
            y += h[j] * ow[j];

        return x + y;
    }
};

LstmModel::LstmModel() noexcept = default;
LstmModel::~LstmModel() = default;

float LstmModel::tanhApprox (float v) noexcept { return tanhP (v); }
float LstmModel::sigmoidApprox (float v) noexcept { return sigmoidP (v); }

bool LstmModel::load (const void* data, size_t size)
{
    if (data == nullptr || size < 12)
        return false;

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (std::memcmp (bytes, "ZBM1", 4) != 0)
        return false;

    const std::uint32_t h32 = readU32 (bytes + 4);
    const std::uint32_t i32 = readU32 (bytes + 8);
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
        next = std::make_unique<Network> (static_cast<int> (h32), static_cast<int> (i32));
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    auto& n = *next;
    const int hidden = n.hidden;
    const int inputs = n.inputs;
    const int fileRows = 4 * hidden;
    const size_t rows = static_cast<size_t> (n.rows);
    const std::uint8_t* p = bytes + 12;

    for (int r = 0; r < fileRows; ++r)
        for (int k = 0; k < inputs; ++k, p += 4)
            n.inputWeights[static_cast<size_t> (k) * rows + n.rowOf (r)] = readF32 (p);

    for (int r = 0; r < fileRows; ++r)
        for (int j = 0; j < hidden; ++j, p += 4)
            n.recurrentWeights[static_cast<size_t> (j) * rows + n.rowOf (r)] = readF32 (p);

    for (int r = 0; r < fileRows; ++r, p += 4)
        n.bias[n.rowOf (r)] = readF32 (p);

    for (int r = 0; r < fileRows; ++r, p += 4)
        n.bias[n.rowOf (r)] += readF32 (p);

    for (int j = 0; j < hidden; ++j, p += 4)
        n.outputWeights[static_cast<size_t> (j)] = readF32 (p);

    n.outputBias = readF32 (p);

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
