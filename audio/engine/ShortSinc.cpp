#include "ShortSinc.h"

#include <algorithm>
#include <cmath>

void ShortSinc::prepare (double ratio)
{
    if (!(std::isfinite (ratio) && ratio > 0.0))
        ratio = 1.0;

    // Cut-off at 0.9 of the lower of the two Nyquist frequencies, as a fraction of the
    // source Nyquist frequency.
    const double c = 0.9 * std::min (1.0 / ratio, 1.0);
    const double pi = 3.14159265358979323846;

    table.assign ((size_t) (numPhases + 1) * numTaps, 0.0f);

    for (int p = 0; p <= numPhases; ++p)
    {
        float* taps = table.data() + (size_t) p * numTaps;
        double sum = 0.0;

        for (int k = 0; k < numTaps; ++k)
        {
            const double t = (double) (k - 31) - (double) p / (double) numPhases;
            const double w = 0.42 + 0.5 * std::cos (pi * t / 32.0) + 0.08 * std::cos (2.0 * pi * t / 32.0);
            const double x = pi * c * t;
            const double s = std::abs (x) < 1.0e-12 ? 1.0 : std::sin (x) / x;
            const double h = c * s * w;
            taps[k] = (float) h;
            sum += h;
        }

        // Each phase on its own has unit DC gain, so a constant passes unchanged wherever the
        // read position falls.
        const auto norm = (float) sum;
        if (norm != 0.0f && std::isfinite (norm))
            for (int k = 0; k < numTaps; ++k)
                taps[k] /= norm;
    }

    reset();
}

void ShortSinc::reset() noexcept
{
    history.fill (0.0f);
    index = 0;
    position = 1.0;
}

int ShortSinc::pull (const float* source, int available, float* dest, int count, double step) noexcept
{
    if (table.empty())
    {
        std::fill (dest, dest + std::max (count, 0), 0.0f);
        return 0;
    }

    int taken = 0;

    for (int i = 0; i < count; ++i)
    {
        while (position >= 1.0)
        {
            const float x = taken < available ? source[taken] : 0.0f;
            ++taken;
            history[(size_t) index] = x;
            history[(size_t) (index + numTaps)] = x;
            index = (index + 1) & (numTaps - 1);
            position -= 1.0;
        }

        const auto f = (float) (position * numPhases);
        const int p = std::min ((int) f, numPhases - 1);
        const float frac = f - (float) p;

        const float* a = table.data() + (size_t) p * numTaps;
        const float* b = a + numTaps;
        const float* h = history.data() + index; // oldest first, newest last

        // Eight running sums so the compiler can keep them in vector lanes without
        // reordering a single float sum.
        float acc[8] = {};
        for (int k = 0; k < numTaps; k += 8)
            for (int l = 0; l < 8; ++l)
                acc[l] += (a[k + l] + (b[k + l] - a[k + l]) * frac) * h[k + l];

        dest[i] = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
        position += step;
    }

    return taken;
}
