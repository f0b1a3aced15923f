#include "Engine.h"

#include <algorithm>
#include <cstring>

void Engine::prepare (double, int)
{
    lockActive = false;
    latency = 0;
}

void Engine::runChain (const float* in, float* outL, float* outR, int n) noexcept
{
    const auto count = static_cast<size_t> (std::max (0, n));

    if (params.powerOff.load (std::memory_order_relaxed))
    {
        std::fill (outL, outL + count, 0.0f);
        if (outR != outL)
            std::fill (outR, outR + count, 0.0f);
        return;
    }

    // Until the chain is built, bypass and "not ready" both pass the input straight through.
    if (in != outL)
        std::memmove (outL, in, count * sizeof (float));
    if (outR != outL)
        std::memcpy (outR, outL, count * sizeof (float));
}
