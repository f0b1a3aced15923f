#pragma once

#include "Ramp.h"
#include "ReverbBuffer.h"

#include <array>
#include <cstddef>

/** The feedback step the plate and the ambient network share: the lines' outputs y (whose
    total is sum) go through Householder mixing (I - J/4), lossless for eight lines, so the
    decay comes only from the line gains and the damping. Each line then gets the diffused
    input, a one-pole low-pass and is written; the write positions advance. [audio thread] */
template <std::size_t N>
inline void feedBackLines (std::array<ReverbBuffer, N>& lines,
                           std::array<int, N>& lineWrite,
                           std::array<float, N>& lineState,
                           std::array<Ramp, N>& lineGainRamps,
                           const std::array<float, N>& y,
                           float sum,
                           float diffused,
                           float dampCoef) noexcept
{
    static_assert (N == 8, "I - J/4 is the Householder matrix only for eight lines");
    const float mixed = 0.25f * sum;
    for (std::size_t i = 0; i < N; ++i)
    {
        const float in = (y[i] - mixed) * lineGainRamps[i].next() + diffused;
        lineState[i] = dampCoef * lineState[i] + (1.0f - dampCoef) * in;
        lines[i].store (lineWrite[i], lineState[i]);
        if (++lineWrite[i] == lines[i].size())
            lineWrite[i] = 0;
    }
}
