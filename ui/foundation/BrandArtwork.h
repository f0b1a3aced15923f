#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ZB::BrandArtwork
{
/** The logo picture cut down to the smallest rectangle that holds all its visible pixels:
    alpha at least 9 of 255 (in a single-channel picture, the value at least 9), so faint
    halos left by the artwork's export do not count.

    A null picture gives a null picture. An RGB picture, or one with no visible pixel, is
    returned unchanged (the same image). Otherwise the result is a clipped image that
    shares the picture's pixels. [any thread] */
juce::Image visibleLogo (const juce::Image& picture);
} // namespace ZB::BrandArtwork
