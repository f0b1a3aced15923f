#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

/**
    The reverbs' circular buffer: floats plus a count of samples written since
    the last clear. A position at or above that count reads as silence, so a
    cleared buffer needs no zeroing and no earlier tail can be heard.

    Owned by one reverb engine; sized on the preparing thread, used on the
    audio thread, which never allocates here.
*/
struct ReverbBuffer
{
    std::vector<float> data;
    int filled = 0;

    /** Zeroed buffer of length samples (at least 1), counted as full. [preparing thread] */
    void allocate (int length)
    {
        data.assign ((size_t) std::max (length, 1), 0.0f);
        filled = size();
    }

    /** Everything reads as silence until rewritten. [audio thread] */
    void clear() noexcept { filled = 0; }

    int size() const noexcept { return (int) data.size(); }

    /** [audio thread] */
    float at (int index) const noexcept { return index < filled ? data[(size_t) index] : 0.0f; }

    /** [audio thread] */
    void store (int index, float v) noexcept
    {
        data[(size_t) index] = v;
        filled = std::min (filled + 1, size());
    }

    /** Linear interpolation delaySamples behind position from. [audio thread] */
    float readBehind (int from, float delaySamples) const noexcept
    {
        const int length = size();
        float pos = (float) from - delaySamples;
        while (pos < 0.0f)
            pos += (float) length;

        // pos is not negative here, so truncation is its floor.
        int i = (int) pos;
        const float frac = pos - (float) i;
        if (i >= length) // a hair below zero rounds up to the length itself
            i -= length;
        const int j = i + 1 == length ? 0 : i + 1;
        const float a = at (i);
        return a + frac * (at (j) - a);
    }
};
