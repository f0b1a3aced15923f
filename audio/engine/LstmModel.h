#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

/** One-layer LSTM network with a single linear output and a residual connection, read from a
    ".zbm" model file and run one sample at a time.

    File layout (little-endian, no padding): the four bytes "ZBM1", the hidden size H (uint32,
    1..512), the input count I (uint32, 1..8), then 32-bit floats: W_ih (4H rows x I columns),
    W_hh (4H x H), b_ih (4H), b_hh (4H), the H output weights and the output bias. Gate rows come
    in four blocks of H: input, forget, cell candidate, output. Column 0 of W_ih belongs to the
    audio sample, column k >= 1 to conditioning value k - 1. Bytes after the output bias are
    ignored.

    A successful load builds a complete new network off to the side and then publishes it with
    one pointer swap, so `process` sees either the old network or the new one, never a mixture.
    The replaced network is freed by the thread that loads (at the next load or at destruction),
    never by the audio thread. */
class LstmModel
{
public:
    /** Largest hidden size and input count a model file may declare. */
    static constexpr int maxHidden = 512;
    static constexpr int maxInputs = 8;

    LstmModel() noexcept;
    ~LstmModel();
    LstmModel (const LstmModel&) = delete;
    LstmModel& operator= (const LstmModel&) = delete;

    /** Parses a model file held in memory. On success the network is replaced and its states
        cleared; on failure (too short, wrong magic, H or I out of range, or out of memory) the
        model is left exactly as it was and false is returned.
        [any thread except the audio thread; never concurrently with another load] */
    bool load (const void* data, size_t size);

    /** Runs one sample. `cond` points to I - 1 conditioning values, or is null, in which case
        they count as 0. A model that was never loaded returns x. Allocates nothing. [audio thread] */
    float process (float x, const float* cond) noexcept;

    /** Runs one sample reading at most `condCount` values from `cond`: the model's remaining
        conditioning inputs count as 0. Callers that own a fixed number of conditioning values
        (the front chain gives the drive model exactly one) use this form, so a model file that
        declares more inputs can never make the audio thread read past them. [audio thread] */
    float process (float x, const float* cond, int condCount) noexcept;

    /** Clears the hidden and cell states. [audio thread or preparing thread] */
    void reset() noexcept;

    /** H of the loaded network, 0 before the first successful load. [any thread] */
    int hiddenSize() const noexcept;

    /** I of the loaded network, 0 before the first successful load. [any thread] */
    int inputCount() const noexcept;

    bool isLoaded() const noexcept { return hiddenSize() > 0; }

    /** tanh approximation T'(v): the Pade approximant P on v clamped to [-8, 8], then limited to
        [-1, 1]. */
    static float tanhApprox (float v) noexcept;

    /** Logistic approximation S(v) = 0.5 T'(v / 2) + 0.5, written with the same approximant. */
    static float sigmoidApprox (float v) noexcept;

    /** The ways a network can run: plain x86-64, AVX2/FMA (eight units side by side) and
        AVX-512 (sixteen). They agree within about 1e-6 but not bit for bit. */
    enum class Path
    {
        plain,
        avx2,
        avx512
    };

    /** The widest path this processor offers. [any thread] */
    static Path widestPath() noexcept;

    /** Models loaded from then on take at most this path (`Path::avx512`: the widest the
        processor offers, the default). For tests and benchmarks comparing the paths. [any thread] */
    static void limitPath (Path widest) noexcept;

    /** With `force` set, models loaded from then on take the plain path everywhere, as
        `limitPath (Path::plain)`: also for the asset generator, whose files must not depend on
        the machine that builds them. Unset: `limitPath (Path::avx512)`. [any thread] */
    static void forcePlainPath (bool force) noexcept;

    /** The activations as the loaded network's path computes them, over n values: the vector
        paths use a reciprocal estimate refined by a Newton step instead of a division. For
        tests of their accuracy. [any thread] */
    static void tanhOnPath (Path path, const float* in, float* out, int n) noexcept;
    static void sigmoidOnPath (Path path, const float* in, float* out, int n) noexcept;

    /** The path the loaded network runs, `Path::plain` before the first load. [any thread] */
    Path path() const noexcept;

private:
    /** The network proper: H, I, output bias, weights in gate-interleaved panels, summed
        biases, output weights and the h and c arrays, all sized once by `load`, and the path
        it runs. */
    struct Network;

    std::atomic<Network*> live { nullptr };
    std::unique_ptr<Network> owned;   // the network `live` points to
    std::unique_ptr<Network> retired; // the one replaced by the last load, freed by the next
};
