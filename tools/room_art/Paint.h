#pragma once

// Pixel work the framework's renderer is slow at or cannot do: value noise, blurred soft
// shadows, the lamp's light, film grain. Everything is seeded; nothing reads the clock.

#include "tools/room_art/Layout.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace RoomArt
{
/** Hash of a lattice point and a seed, in [0, 1). */
float hash01 (int x, int y, std::uint32_t seed);

/** Smooth value noise in [0, 1) with unit lattice spacing. */
float valueNoise (float x, float y, std::uint32_t seed);

/** Sum of octaves of value noise, roughly in [0, 1). */
float fbm (float x, float y, std::uint32_t seed, int octaves);

enum class Lighting
{
    lamp,  // the lit room: a warm pool under the lamp, dim corners
    off,   // the lamp off: dim blue night light
    office // the office's desk lamp: the room's lamp moved over the office desk
};

/** Light on a room point as multipliers of red, green and blue. */
void lightAt (Pt room, Lighting lighting, float& r, float& g, float& b);

/** The light-map grey of a room point: 184 is neutral, the pool is brighter, corners darker. */
float lightMapGrey (Pt room);

/** Multiplies every pixel by the light of its room point; pictureToRoom maps pixels back. */
void applyLight (juce::Image& image, const juce::AffineTransform& pictureToRoom, Lighting lighting);

/** Darkens the picture under a blurred copy of the path (picture pixels). */
void softShadow (juce::Image& image, const juce::Path& path, float radius, float opacity, Pt offset = {});

/** Fine luminance grain, as a photograph has; amount is the deviation in 0..255 units. */
void addGrain (juce::Image& image, std::uint32_t seed, float amount);

/** Blurs a single-channel picture in place with three box passes. */
void blurSingleChannel (juce::Image& mask, int radius);

/** Blurs an RGB or ARGB picture in place with three box passes. */
void blurColour (juce::Image& image, int radius);
} // namespace RoomArt
