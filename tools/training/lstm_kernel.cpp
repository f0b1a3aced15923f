// One LSTM layer's forward pass and back-propagation through time, for training on the CPU.
// PyTorch's own LSTM spends most of its time in per-step overhead at the sizes trained here
// (32 units, one input); these loops run the same arithmetic in under a third of the time.
// Gate rows in PyTorch's order (input, forget, cell, output). Built by lstm_fast.py.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// exp(v) to about 2e-7 relative, written so that the compiler vectorises the loops it sits in.
inline float expApprox (float v)
{
    v = v < -87.0f ? -87.0f : (v > 88.0f ? 88.0f : v);
    const float n = std::floor (v * 1.44269504f + 0.5f);
    const float r = v - n * 0.693359375f + n * 2.12194440e-4f;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    const std::int32_t bits = ((std::int32_t) n + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}

inline float sigmoid (float v) { return 1.0f / (1.0f + expApprox (-v)); }
inline float tanhApprox (float v) { return 2.0f / (1.0f + expApprox (-2.0f * v)) - 1.0f; }
} // namespace

extern "C"
{
// x [B][T][I]; wih [4H][I]; whh [4H][H]; bias [4H] (both biases summed); h0, c0 [B][H].
// Writes hs [B][T][H] (the outputs), acts [T][B][4H] (activated gates) and cs [T+1][B][H]
// (cell states, cs[0] = c0) for the backward pass, and hT, cT.
void lstm_forward (int B, int T, int I, int H, const float* x, const float* wih, const float* whh,
                   const float* bias, const float* h0, const float* c0, float* hs, float* acts,
                   float* cs, float* hT, float* cT)
{
    const int G = 4 * H;
    std::vector<float> whhT ((size_t) H * G), wihT ((size_t) I * G), h ((size_t) B * H), z (G);
    for (int r = 0; r < G; ++r)
    {
        for (int j = 0; j < H; ++j)
            whhT[(size_t) j * G + r] = whh[(size_t) r * H + j];
        for (int k = 0; k < I; ++k)
            wihT[(size_t) k * G + r] = wih[(size_t) r * I + k];
    }
    std::memcpy (h.data(), h0, sizeof (float) * (size_t) B * H);
    std::memcpy (cs, c0, sizeof (float) * (size_t) B * H);
    for (int t = 0; t < T; ++t)
    {
        const float* cPrev = cs + (size_t) t * B * H;
        float* cNext = cs + (size_t) (t + 1) * B * H;
        for (int b = 0; b < B; ++b)
        {
            for (int r = 0; r < G; ++r)
                z[r] = bias[r];
            const float* xb = x + ((size_t) b * T + t) * I;
            for (int k = 0; k < I; ++k)
                for (int r = 0; r < G; ++r)
                    z[r] += xb[k] * wihT[(size_t) k * G + r];
            const float* hb = h.data() + (size_t) b * H;
            for (int j = 0; j < H; ++j)
            {
                const float hj = hb[j];
                const float* w = whhT.data() + (size_t) j * G;
                for (int r = 0; r < G; ++r)
                    z[r] += hj * w[r];
            }
            float* a = acts + ((size_t) t * B + b) * G;
            for (int r = 0; r < 2 * H; ++r)
                a[r] = sigmoid (z[r]);
            for (int r = 2 * H; r < 3 * H; ++r)
                a[r] = tanhApprox (z[r]);
            for (int r = 3 * H; r < G; ++r)
                a[r] = sigmoid (z[r]);
            float* hOut = hs + ((size_t) b * T + t) * H;
            float* hNew = h.data() + (size_t) b * H;
            for (int j = 0; j < H; ++j)
            {
                const float c = a[H + j] * cPrev[(size_t) b * H + j] + a[j] * a[2 * H + j];
                cNext[(size_t) b * H + j] = c;
                hNew[j] = hOut[j] = a[3 * H + j] * tanhApprox (c);
            }
        }
    }
    std::memcpy (hT, h.data(), sizeof (float) * (size_t) B * H);
    std::memcpy (cT, cs + (size_t) T * B * H, sizeof (float) * (size_t) B * H);
}

// dhs [B][T][H]: the loss's gradient by each output; dhT, dcT: by the final state. Adds the
// gradients into dwih [4H][I], dwhh [4H][H], dbias [4H]; writes dh0, dc0 [B][H].
void lstm_backward (int B, int T, int I, int H, const float* x, const float* whh, const float* h0,
                    const float* hs, const float* acts, const float* cs, const float* dhs,
                    const float* dhT, const float* dcT, float* dwih, float* dwhh, float* dbias,
                    float* dh0, float* dc0)
{
    const int G = 4 * H;
    std::vector<float> dh (dhT, dhT + (size_t) B * H), dc (dcT, dcT + (size_t) B * H);
    std::vector<float> dz ((size_t) B * G), dwhhT ((size_t) H * G, 0.0f), dwihT ((size_t) I * G, 0.0f);
    for (int t = T - 1; t >= 0; --t)
    {
        const float* cPrev = cs + (size_t) t * B * H;
        const float* cNow = cs + (size_t) (t + 1) * B * H;
        for (int b = 0; b < B; ++b)
        {
            const float* a = acts + ((size_t) t * B + b) * G;
            const float* dhOut = dhs + ((size_t) b * T + t) * H;
            float* d = dz.data() + (size_t) b * G;
            float* dhb = dh.data() + (size_t) b * H;
            float* dcb = dc.data() + (size_t) b * H;
            for (int j = 0; j < H; ++j)
            {
                const float i = a[j], f = a[H + j], g = a[2 * H + j], o = a[3 * H + j];
                const float tc = tanhApprox (cNow[(size_t) b * H + j]);
                const float dhj = dhb[j] + dhOut[j];
                const float dcj = dcb[j] + dhj * o * (1.0f - tc * tc);
                d[j] = dcj * g * i * (1.0f - i);
                d[H + j] = dcj * cPrev[(size_t) b * H + j] * f * (1.0f - f);
                d[2 * H + j] = dcj * i * (1.0f - g * g);
                d[3 * H + j] = dhj * tc * o * (1.0f - o);
                dcb[j] = dcj * f;
            }
        }
        for (int b = 0; b < B; ++b)
        {
            const float* d = dz.data() + (size_t) b * G;
            const float* hPrev = t > 0 ? hs + ((size_t) b * T + t - 1) * H : h0 + (size_t) b * H;
            for (int j = 0; j < H; ++j)
            {
                const float hj = hPrev[j];
                float* w = dwhhT.data() + (size_t) j * G;
                for (int r = 0; r < G; ++r)
                    w[r] += hj * d[r];
            }
            const float* xb = x + ((size_t) b * T + t) * I;
            for (int k = 0; k < I; ++k)
                for (int r = 0; r < G; ++r)
                    dwihT[(size_t) k * G + r] += xb[k] * d[r];
            for (int r = 0; r < G; ++r)
                dbias[r] += d[r];
            // The gradient by the previous output: dz times the recurrent weights.
            float* dhb = dh.data() + (size_t) b * H;
            for (int j = 0; j < H; ++j)
                dhb[j] = 0.0f;
            for (int r = 0; r < G; ++r)
            {
                const float dr = d[r];
                const float* w = whh + (size_t) r * H;
                for (int j = 0; j < H; ++j)
                    dhb[j] += dr * w[j];
            }
        }
    }
    for (int r = 0; r < G; ++r)
    {
        for (int j = 0; j < H; ++j)
            dwhh[(size_t) r * H + j] += dwhhT[(size_t) j * G + r];
        for (int k = 0; k < I; ++k)
            dwih[(size_t) r * I + k] += dwihT[(size_t) k * G + r];
    }
    std::memcpy (dh0, dh.data(), sizeof (float) * (size_t) B * H);
    std::memcpy (dc0, dc.data(), sizeof (float) * (size_t) B * H);
}
}
