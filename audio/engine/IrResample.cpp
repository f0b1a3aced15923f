#include "IrResample.h"

#include "common/UnityId.h"

#include <array>
#include <cmath>
#include <vector>

namespace TOV_UNITY_ID
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int halfTaps = 64;
constexpr int numTaps = 2 * halfTaps;

bool isResamplableRate (double rate) noexcept
{
    return std::isfinite (rate) && rate >= 1000.0 && rate <= 768000.0;
}
} // namespace
} // namespace TOV_UNITY_ID

juce::AudioBuffer<float> IrResample::to (const juce::AudioBuffer<float>& in, double fromRate, double toRate)
{
    using namespace TOV_UNITY_ID;
    const int n = in.getNumSamples();
    const int channels = in.getNumChannels();

    if (n <= 0 || channels <= 0 || !isResamplableRate (fromRate) || !isResamplableRate (toRate) || std::abs (fromRate - toRate) < 1.0)
        return juce::AudioBuffer<float> (in);

    const int m = (int) std::ceil ((double) n * toRate / fromRate);
    const double fc = 0.49 * std::min (fromRate, toRate) / fromRate; // cycles per input sample
    const double gain = fromRate / toRate;

    // Tap i sits at d = i - frac from the read position; the window and sinc phases at d are
    // split by angle addition into a part per tap, computed once here, and a part per output
    // sample, so each output sample costs six trigonometric calls rather than 384.
    std::array<double, numTaps> cosW1{}, sinW1{}, cosW2{}, sinW2{}, cosS{}, sinS{};
    for (int t = 0; t < numTaps; ++t)
    {
        const double i = (double) (t - (halfTaps - 1));
        cosW1[(size_t) t] = std::cos (pi * i / 64.0);
        sinW1[(size_t) t] = std::sin (pi * i / 64.0);
        cosW2[(size_t) t] = std::cos (2.0 * pi * i / 64.0);
        sinW2[(size_t) t] = std::sin (2.0 * pi * i / 64.0);
        cosS[(size_t) t] = std::cos (2.0 * pi * fc * i);
        sinS[(size_t) t] = std::sin (2.0 * pi * fc * i);
    }

    juce::AudioBuffer<float> out (channels, m);
    std::array<double, numTaps> weight{};
    std::vector<double> acc ((size_t) channels);

    for (int j = 0; j < m; ++j)
    {
        const double p = (double) j * fromRate / toRate;
        const double base = std::floor (p);
        const double frac = p - base;
        const int first = (int) base - (halfTaps - 1);

        const double cf1 = std::cos (pi * frac / 64.0), sf1 = std::sin (pi * frac / 64.0);
        const double cf2 = std::cos (2.0 * pi * frac / 64.0), sf2 = std::sin (2.0 * pi * frac / 64.0);
        const double cfs = std::cos (2.0 * pi * fc * frac), sfs = std::sin (2.0 * pi * fc * frac);

        double sum = 0.0;
        for (int t = 0; t < numTaps; ++t)
        {
            const auto u = (size_t) t;
            const double d = (double) (t - (halfTaps - 1)) - frac;
            const double w = 0.42 + 0.5 * (cosW1[u] * cf1 + sinW1[u] * sf1) + 0.08 * (cosW2[u] * cf2 + sinW2[u] * sf2);
            const double s = std::abs (d) < 1.0e-9 ? 2.0 * fc : (sinS[u] * cfs - cosS[u] * sfs) / (pi * d);
            weight[u] = w * s;
            // Weights that fall outside the input still count, so the ends of the response
            // are interpolated against silence rather than boosted.
            sum += weight[u];
        }

        const int tapStart = std::max (0, -first);
        const int tapEnd = std::min (numTaps, n - first);

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* src = in.getReadPointer (ch);
            double a = 0.0;
            for (int t = tapStart; t < tapEnd; ++t)
                a += (double) src[first + t] * weight[(size_t) t];
            acc[(size_t) ch] = a;
        }

        for (int ch = 0; ch < channels; ++ch)
            out.setSample (ch, j, (float) ((sum != 0.0 ? acc[(size_t) ch] / sum : 0.0) * gain));
    }

    // A response whose energy starts right at its first sample loses the part of its
    // interpolation kernel that would fall before time zero, up to 2 dB at twice the rate.
    // The output grid has as many more samples as each is smaller, so its sum should equal
    // the input's: where the response carries a clear level (not a pure high-pass), that
    // level is put back.
    for (int ch = 0; ch < channels; ++ch)
    {
        double sumIn = 0.0, absIn = 0.0, sumOut = 0.0;
        const float* src = in.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            sumIn += src[i];
            absIn += std::abs ((double) src[i]);
        }
        const float* dst = out.getReadPointer (ch);
        for (int j = 0; j < m; ++j)
            sumOut += dst[j];

        if (std::abs (sumIn) < 0.1 * absIn || sumIn * sumOut <= 0.0)
            continue;
        const double restore = std::clamp (sumIn / sumOut, 0.5, 2.0);
        if (std::abs (restore - 1.0) > 0.01) // leave responses that came through whole alone
            out.applyGain (ch, 0, m, (float) restore);
    }

    return out;
}
