#pragma once

#include <juce_core/juce_core.h>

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
/** Draws the part of `image` at `source` into `dest` (the same size, whole pixels) under the
    clip cut down to `dest` first. The renderer otherwise builds an edge table of `dest` and
    cuts out every rectangle of the clip outside it, which under a repaint of many rectangles
    costs more than the copy itself. */
inline void blitWithin (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> dest, juce::Point<int> source)
{
    // Asked first: saving the state copies the clip, which a blit outside it need not pay.
    if (!g.clipRegionIntersects (dest))
        return;
    const juce::Graphics::ScopedSaveState saved (g);
    if (g.reduceClipRegion (dest))
        g.drawImage (image, dest.getX(), dest.getY(), dest.getWidth(), dest.getHeight(), source.x, source.y, dest.getWidth(), dest.getHeight());
}
} // namespace tovroom
