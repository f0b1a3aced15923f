/*
 * Turns positions into repeatable noise and lamp light, and rewrites the bytes of pictures in
 * place to light, blur, shadow and grain them. The noise is layered: hash01 gives lattice values,
 * valueNoise blends four of them and fbm sums octaves of that. The light starts from three
 * falloffs in room coordinates, which lightAt mixes into colour multipliers and applyLight spreads
 * over a picture through a coarse grid. Both blurs and softShadow go through one box filter.
 * Nothing is kept between calls, so the same arguments give the same pixels.
 */
#include "tools/room_art/Paint.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace RoomArt
{
// The casts to unsigned let negative coordinates wrap instead of overflowing. The low 24 bits are
// divided by 2^24; a float holds each such value exactly, so the result cannot round up to 1.
float hash01 (int x, int y, std::uint32_t seed)
{
    auto h = (std::uint32_t) x * 0x8da6b343u ^ (std::uint32_t) y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (float) (h & 0xffffffu) / 16777216.0f;
}

// Floor, not truncation, picks the cell, so cells keep their size across zero: x = -0.25 lies in
// cell -1 with tx 0.75. The smoothstep on tx and ty flattens the slope at the lattice lines, which
// hides the creases a linear blend would show.
float valueNoise (float x, float y, std::uint32_t seed)
{
    const auto xf = std::floor (x), yf = std::floor (y);
    const auto xi = (int) xf, yi = (int) yf;
    auto tx = x - xf, ty = y - yf;
    tx = tx * tx * (3.0f - 2.0f * tx);
    ty = ty * ty * (3.0f - 2.0f * ty);
    const auto a = hash01 (xi, yi, seed), b = hash01 (xi + 1, yi, seed);
    const auto c = hash01 (xi, yi + 1, seed), d = hash01 (xi + 1, yi + 1, seed);
    return a + (b - a) * tx + (c - a) * ty + (a - b - c + d) * tx * ty;
}

// Dividing by the summed weights keeps the result in the range of one octave: three octaves weigh
// 0.5 + 0.25 + 0.125 = 0.875. At least one octave is needed, since zero would divide 0 by 0.
float fbm (float x, float y, std::uint32_t seed, int octaves)
{
    float sum = 0.0f, amp = 0.5f, norm = 0.0f;
    for (int i = 0; i < octaves; ++i)
    {
        sum += amp * valueNoise (x, y, seed + (std::uint32_t) i * 101u);
        norm += amp;
        x *= 2.03f;
        y *= 2.03f;
        amp *= 0.5f;
    }
    return sum / norm;
}

namespace
{
    float poolOf (Pt p)
    {
        const auto dx = (p.x - lightPool.x) / 980.0f, dy = (p.y - lightPool.y) / 600.0f;
        return std::exp (-(dx * dx + dy * dy) * 1.6f);
    }

    // The cone under the shade: bright on the desk and the wall beneath the lamp.
    float coneOf (Pt p)
    {
        // The cone is centred 380 below the bulb, at y 526. The ramp under it is 0 above y 136 and
        // full from y 196, so no cone light climbs past the shade.
        const auto dx = (p.x - lampBulb.x) / 300.0f, dy = (p.y - (lampBulb.y + 380.0f)) / 330.0f;
        const auto below = juce::jlimit (0.0f, 1.0f, (p.y - lampBulb.y + 10.0f) / 60.0f);
        return std::exp (-(dx * dx + dy * dy)) * below;
    }

    float vignetteOf (Pt p)
    {
        const auto dx = (p.x - 950.0f) / 1150.0f, dy = (p.y - 560.0f) / 800.0f;
        return juce::jlimit (0.35f, 1.0f, 1.0f - 0.9f * (dx * dx + dy * dy));
    }
} // namespace

// The office case calls back once with the lamp case and a shifted point, so it never recurses
// further. Multipliers may exceed 1: at the pool's centre red comes to about 1.6, which is why
// applyLight clamps.
void lightAt (Pt p, Lighting lighting, float& r, float& g, float& b)
{
    if (lighting == Lighting::office)
    {
        lightAt (p + officeLightShift, Lighting::lamp, r, g, b);
        return;
    }
    const auto v = vignetteOf (p);
    if (lighting == Lighting::lamp)
    {
        const auto k = (0.26f + 1.0f * poolOf (p) + 0.38f * coneOf (p)) * v;
        r = 1.16f * k;
        g = 0.98f * k;
        b = 0.74f * k;
    }
    else
    {
        const auto k = (0.75f + 0.25f * poolOf (p)) * v;
        r = 0.15f * k;
        g = 0.19f * k;
        b = 0.30f * k;
    }
}

float lightMapGrey (Pt p)
{
    // 184 is where a frame shows its picture unchanged; the pool rises to the 1.15 cap.
    return juce::jlimit (40.0f, 255.0f, 184.0f * (0.76f + 0.5f * poolOf (p) + 0.25f * coneOf (p)) * (0.8f + 0.2f * vignetteOf (p)));
}

void applyLight (juce::Image& image, const juce::AffineTransform& pictureToRoom, Lighting lighting)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    // The light changes slowly: sample it on a coarse grid and interpolate.
    constexpr int step = 8;
    // Two extra nodes cover the cell right of and below the last pixel: at width 1900, x = 1899
    // falls in cell 237 and reads node 238, the last of 239.
    const int gw = image.getWidth() / step + 2, gh = image.getHeight() / step + 2;
    std::vector<float> grid ((size_t) (gw * gh * 3));
    for (int gy = 0; gy < gh; ++gy)
        for (int gx = 0; gx < gw; ++gx)
        {
            float r, g, b;
            lightAt (Pt ((float) (gx * step), (float) (gy * step)).transformedBy (pictureToRoom), lighting, r, g, b);
            auto* cell = &grid[(size_t) ((gy * gw + gx) * 3)];
            cell[0] = r;
            cell[1] = g;
            cell[2] = b;
        }

    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto gy = y / step;
        const auto fy = (float) (y % step) / step;
        auto* line = data.getLinePointer (y);
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto gx = x / step;
            const auto fx = (float) (x % step) / step;
            const auto* c00 = &grid[(size_t) ((gy * gw + gx) * 3)];
            const auto* c10 = c00 + 3;
            const auto* c01 = c00 + gw * 3;
            const auto* c11 = c01 + 3;
            auto* px = line + x * data.pixelStride;
            // Byte order differs between the two pixel formats and between platforms, so channels
            // are looked up through JUCE's index constants; alpha is not touched.
            const int idx[3] = { juce::PixelRGB::indexR, juce::PixelRGB::indexG, juce::PixelRGB::indexB };
            const int idxArgb[3] = { juce::PixelARGB::indexR, juce::PixelARGB::indexG, juce::PixelARGB::indexB };
            for (int ch = 0; ch < 3; ++ch)
            {
                const auto top = c00[ch] + (c10[ch] - c00[ch]) * fx;
                const auto bottom = c01[ch] + (c11[ch] - c01[ch]) * fx;
                const auto k = top + (bottom - top) * fy;
                auto& v = px[data.pixelFormat == juce::Image::RGB ? idx[ch] : idxArgb[ch]];
                v = (juce::uint8) juce::jlimit (0, 255, (int) ((float) v * k + 0.5f));
            }
        }
    }
}

namespace
{
    // Averages 2r + 1 neighbours along rows into tmp, then along columns back into a. A running
    // sum makes the cost per pixel independent of r, and indices clamped at the borders repeat the
    // edge pixel, so edges do not darken.
    void boxPass (std::vector<float>& a, std::vector<float>& tmp, int w, int h, int r)
    {
        const auto inv = 1.0f / (float) (2 * r + 1);
        for (int y = 0; y < h; ++y)
        {
            const auto* row = &a[(size_t) (y * w)];
            auto* out = &tmp[(size_t) (y * w)];
            float acc = 0.0f;
            for (int i = -r; i <= r; ++i)
                acc += row[juce::jlimit (0, w - 1, i)];
            for (int x = 0; x < w; ++x)
            {
                out[x] = acc * inv;
                acc += row[std::min (w - 1, x + r + 1)] - row[std::max (0, x - r)];
            }
        }
        for (int x = 0; x < w; ++x)
        {
            float acc = 0.0f;
            for (int i = -r; i <= r; ++i)
                acc += tmp[(size_t) (juce::jlimit (0, h - 1, i) * w + x)];
            for (int y = 0; y < h; ++y)
            {
                a[(size_t) (y * w + x)] = acc * inv;
                acc += tmp[(size_t) (std::min (h - 1, y + r + 1) * w + x)] - tmp[(size_t) (std::max (0, y - r) * w + x)];
            }
        }
    }

    // Three box passes come close to a Gaussian. The halved radius spreads 3 * (radius / 2)
    // pixels: radius 10 gives r = 5 and a reach of 15.
    void blurPlane (std::vector<float>& plane, int w, int h, int radius)
    {
        std::vector<float> tmp (plane.size());
        const auto r = std::max (1, radius / 2);
        for (int pass = 0; pass < 3; ++pass)
            boxPass (plane, tmp, w, h, r);
    }
} // namespace

void blurSingleChannel (juce::Image& mask, int radius)
{
    const juce::Image::BitmapData data (mask, juce::Image::BitmapData::readWrite);
    const auto w = mask.getWidth(), h = mask.getHeight();
    std::vector<float> plane ((size_t) (w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            plane[(size_t) (y * w + x)] = data.getLinePointer (y)[x * data.pixelStride];
    blurPlane (plane, w, h, radius);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            data.getLinePointer (y)[x * data.pixelStride] = (juce::uint8) juce::jlimit (0, 255, (int) (plane[(size_t) (y * w + x)] + 0.5f));
}

void blurColour (juce::Image& image, int radius)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const auto w = image.getWidth(), h = image.getHeight();
    std::vector<float> plane ((size_t) (w * h));
    // Alpha is blurred with the colours when the picture has it, which keeps premultiplied bytes
    // consistent.
    for (int ch = 0; ch < data.pixelStride; ++ch)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                plane[(size_t) (y * w + x)] = data.getLinePointer (y)[x * data.pixelStride + ch];
        blurPlane (plane, w, h, radius);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                data.getLinePointer (y)[x * data.pixelStride + ch] = (juce::uint8) juce::jlimit (0, 255, (int) (plane[(size_t) (y * w + x)] + 0.5f));
    }
}

void softShadow (juce::Image& image, const juce::Path& path, float radius, float opacity, Pt offset)
{
    const auto r = std::max (1, juce::roundToInt (radius));
    // The margin of 2r leaves room for the blur, whose reach is about 1.5r, and clipping to the
    // picture keeps the byte loops below in bounds.
    const auto area = path.getBounds().translated (offset.x, offset.y).getSmallestIntegerContainer().expanded (2 * r).getIntersection (image.getBounds());
    if (area.isEmpty())
        return;

    juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (mask);
        g.setColour (juce::Colours::white);
        g.fillPath (path, juce::AffineTransform::translation (offset.x - (float) area.getX(), offset.y - (float) area.getY()));
    }
    blurSingleChannel (mask, r);

    const juce::Image::BitmapData m (mask, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < area.getHeight(); ++y)
    {
        auto* line = data.getLinePointer (y + area.getY());
        const auto* ml = m.getLinePointer (y);
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto a = (float) ml[x * m.pixelStride] / 255.0f * opacity;
            if (a <= 0.0f)
                continue;
            auto* px = line + (x + area.getX()) * data.pixelStride;
            for (int ch = 0; ch < 3; ++ch)
            {
                // The alpha byte of an ARGB picture is left alone; its colours are premultiplied.
                const auto index = data.pixelFormat == juce::Image::RGB ? ch : (ch == 0 ? juce::PixelARGB::indexB : ch == 1 ? juce::PixelARGB::indexG
                                                                                                                            : juce::PixelARGB::indexR);
                px[index] = (juce::uint8) ((float) px[index] * (1.0f - a));
            }
        }
    }
}

void addGrain (juce::Image& image, std::uint32_t seed, float amount)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        auto* line = data.getLinePointer (y);
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Both draws happen before the skip of non-opaque pixels below, so the grain at a
            // position depends on the seed and the picture's width, not on what is transparent.
            state = state * 1664525u + 1013904223u;
            // Sum of two uniforms: a rough bell with no tails, cheap per pixel.
            const auto n = ((float) ((state >> 8) & 0xff) + (float) ((state >> 16) & 0xff)) / 255.0f - 1.0f;
            state = state * 1664525u + 1013904223u;
            const auto chroma = ((float) ((state >> 12) & 0xff) / 255.0f - 0.5f) * 0.35f;
            auto* px = line + x * data.pixelStride;
            if (data.pixelFormat == juce::Image::ARGB && px[juce::PixelARGB::indexA] != 255)
                continue;
            for (int ch = 0; ch < 3; ++ch)
            {
                // The outer channels take opposite shares of chroma and the middle one none, so
                // the tint barely shifts brightness. With amount 5 the common part stays within 5
                // either way and the tint within 0.875.
                const auto d = amount * (n + (ch == 1 ? 0.0f : (ch == 0 ? chroma : -chroma)));
                px[ch] = (juce::uint8) juce::jlimit (0, 255, (int) ((float) px[ch] + d + 0.5f));
            }
        }
    }
}
} // namespace RoomArt
