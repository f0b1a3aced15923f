#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include "ui/foundation/WindowCanvas.h"

#include <array>
#include <limits>
#include <vector>

// Small helpers several of the room view's files share.
namespace tovroom
{
/** Bound for numbers read from the art files: no product of two of them overflows int64. */
inline constexpr double intLimit = 1073741824.0; // 2^30

/** The most entries read from any one list or object of the art's documents. Ours hold a
    few dozen; far longer lists would only cost time on every load and paint. */
inline constexpr int maxEntries = 1024;

inline float clamp01 (float v) { return juce::jlimit (0.0f, 1.0f, v); }

/** An opacity 0..1 as a pixel's alpha byte. */
inline juce::uint8 alphaByte (float a)
{
    return a <= 0.0f ? 0 : a >= 1.0f ? 255 : (juce::uint8) juce::roundToInt (a * 255.0f);
}

/** Whether lamp k of a meter row of n lamps lights at level s (0..1 on the lamps' scale):
    lamp k from s = k / (n - 1). The first needs half a step, so silence or a noise floor
    leaves the whole row dark. */
inline bool meterLampLit (int k, int n, float s)
{
    const auto step = n > 1 ? 1.0f / (float) (n - 1) : 1.0f;
    return s >= juce::jmax ((float) k, 0.5f) * step;
}

/** Path, size and modification time: changes whenever a file is replaced or edited. */
inline juce::String fileStamp (const juce::File& file)
{
    return file.getFullPathName() + "|" + juce::String (file.getSize()) + "|"
           + juce::String (file.getLastModificationTime().toMilliseconds());
}
/** Covers rects with at most K slabs (full-width runs of rows) of least area, each slab
    counted at slabCost more: the rows go in bands of at least 8, each band as wide as
    the rects reach within it. Writes the slabs to out and returns how many. */
template <size_t K>
int slabCover (const std::vector<juce::Rectangle<int>>& rects, std::array<juce::Rectangle<int>, K>& out, juce::int64 slabCost)
{
    juce::Rectangle<int> bounds;
    for (const auto& r : rects)
        if (!r.isEmpty())
            bounds = bounds.isEmpty() ? r : bounds.getUnion (r);
    if (bounds.isEmpty())
        return 0;

    constexpr int maxBands = 40;
    const auto top = bounds.getY();
    const auto bandRows = juce::jmax (8, (bounds.getHeight() + maxBands - 1) / maxBands);
    const auto n = (bounds.getHeight() + bandRows - 1) / bandRows;
    std::array<int, maxBands> lo, hi;
    lo.fill (std::numeric_limits<int>::max());
    hi.fill (std::numeric_limits<int>::min());
    for (const auto& r : rects)
    {
        if (r.isEmpty())
            continue;
        for (int b = (r.getY() - top) / bandRows, last = (r.getBottom() - 1 - top) / bandRows; b <= last; ++b)
        {
            lo[(size_t) b] = juce::jmin (lo[(size_t) b], r.getX());
            hi[(size_t) b] = juce::jmax (hi[(size_t) b], r.getRight());
        }
    }
    const auto rowOf = [&] (int band) { return juce::jmin (bounds.getBottom(), top + band * bandRows); };

    // cost[k][j]: the least cost of bands [0, j) in k slabs; from[k][j]: where the last begins.
    constexpr auto none = std::numeric_limits<juce::int64>::max() / 4;
    std::array<std::array<juce::int64, maxBands + 1>, K + 1> cost;
    std::array<std::array<int, maxBands + 1>, K + 1> from;
    for (auto& row : cost)
        row.fill (none);
    cost[0][0] = 0;
    for (int k = 1; k <= (int) K; ++k)
    {
        cost[(size_t) k][0] = 0;
        for (int j = 1; j <= n; ++j)
        {
            int left = std::numeric_limits<int>::max(), right = std::numeric_limits<int>::min();
            for (int i = j - 1; i >= 0; --i)
            {
                left = juce::jmin (left, lo[(size_t) i]);
                right = juce::jmax (right, hi[(size_t) i]);
                const auto before = cost[(size_t) k - 1][(size_t) i];
                if (before >= none)
                    continue;
                const auto slab = right > left ? (juce::int64) (right - left) * (rowOf (j) - rowOf (i)) + slabCost : 0;
                if (before + slab < cost[(size_t) k][(size_t) j])
                {
                    cost[(size_t) k][(size_t) j] = before + slab;
                    from[(size_t) k][(size_t) j] = i;
                }
            }
        }
    }
    int k = 1;
    for (int c = 2; c <= (int) K; ++c)
        if (cost[(size_t) c][(size_t) n] < cost[(size_t) k][(size_t) n])
            k = c;

    int count = 0;
    for (int j = n; j > 0 && k > 0; --k)
    {
        const auto i = from[(size_t) k][(size_t) j];
        int left = std::numeric_limits<int>::max(), right = std::numeric_limits<int>::min();
        for (int b = i; b < j; ++b)
        {
            left = juce::jmin (left, lo[(size_t) b]);
            right = juce::jmax (right, hi[(size_t) b]);
        }
        if (right > left)
            out[(size_t) count++] = { left, rowOf (i), right - left, rowOf (j) - rowOf (i) };
        j = i;
    }
    return count;
}

/** Draws the part of `image` at `source` into `dest` (the same size, whole pixels) under the
    clip cut down to `dest` first. The renderer otherwise builds an edge table of `dest` and
    cuts out every rectangle of the clip outside it, which under a repaint of many rectangles
    costs more than the copy itself. In a window it is written straight into the window's
    image, which the renderer would convert or blend pixel by pixel. */
inline void blitWithin (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> dest, juce::Point<int> source)
{
    // Asked first: saving the state copies the clip, which a blit outside it need not pay.
    if (!g.clipRegionIntersects (dest))
        return;
    if (const auto direct = ZB::WindowCanvas::directTarget (g))
    {
        const bool wrote = image.getFormat() == juce::Image::RGB ? ZB::WindowCanvas::copyOpaque (*direct, image, dest, source)
                                                                 : ZB::WindowCanvas::blendOver (*direct, image, dest, source);
        if (wrote)
            return;
    }
    const juce::Graphics::ScopedSaveState saved (g);
    if (g.reduceClipRegion (dest))
        g.drawImage (image, dest.getX(), dest.getY(), dest.getWidth(), dest.getHeight(), source.x, source.y, dest.getWidth(), dest.getHeight());
}
} // namespace tovroom
