#pragma once

#include <vector>

namespace tov::test
{
/** x through the causal filter h, summed in double precision: as long as x. The reference the
    convolvers and the generated cabinets are measured against. */
inline std::vector<double> directConvolution (const std::vector<float>& h, const std::vector<float>& x)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
    {
        double sum = 0.0;
        for (size_t k = 0; k < h.size() && k <= n; ++k)
            sum += (double) h[k] * (double) x[n - k];
        y[n] = sum;
    }
    return y;
}
}
