/*
 * Converts between a view's pixels and the unit square of a flat picture, and redraws that picture
 * inside a quadrilateral. The work starts from four corners, which are solved into nine matrix
 * terms, the last fixed at 1. Going back from pixel to picture uses the adjugate of that matrix,
 * once per point in inv and once per output pixel in warpToQuad. The warp walks the destination,
 * not the source, so each output pixel is computed at most once and no holes appear. Its edge
 * lines come from mapping the unit corners forward again, so the map alone defines the shape.
 */
#include "ui/foundation/Persp.h"

#include "common/UnityId.h"

#include <cmath>
#include <limits>

namespace ZB
{
namespace TOV_UNITY_ID
{
namespace
{
    constexpr double tiny = 1e-12;

    // Gives the origin when the denominator is almost zero, so a corner at infinity cannot turn
    // into an infinite or NaN coordinate.
    juce::Point<float> forward (const Persp& p, double u, double v)
    {
        const auto den = p.g * u + p.h * v + 1.0;
        if (std::abs (den) < tiny)
            return {};
        return { (float) ((p.a * u + p.b * v + p.c) / den), (float) ((p.d * u + p.e * v + p.f) / den) };
    }

    // Signed distance in pixels from the line through one edge, positive on the centre's side.
    struct EdgeLine
    {
        double nx = 0.0, ny = 0.0, k = 0.0;

        // The normal is the edge direction turned by a quarter and divided by the length, which
        // makes distance() come out in pixels. Which side it points to depends on the corner
        // order, so the sign is flipped when the centre measures negative; clockwise and
        // anticlockwise quads then behave alike.
        EdgeLine (juce::Point<float> from, juce::Point<float> to, juce::Point<float> centre)
        {
            const auto dx = (double) to.x - (double) from.x;
            const auto dy = (double) to.y - (double) from.y;
            const auto length = std::sqrt (dx * dx + dy * dy);

            // An edge of no length (two corners on one point) bounds nothing; the other
            // three edges still do.
            if (length <= 0.0)
            {
                // With a zero normal, distance() returns this huge value for every point, so the
                // edge never lowers the minimum taken over the four.
                k = std::numeric_limits<double>::max();
                return;
            }

            nx = dy / length;
            ny = -dx / length;
            k = -(nx * (double) from.x + ny * (double) from.y);

            if (distance ((double) centre.x, (double) centre.y) < 0.0)
            {
                nx = -nx;
                ny = -ny;
                k = -k;
            }
        }

        double distance (double x, double y) const { return nx * x + ny * y + k; }
    };
} // namespace
} // namespace TOV_UNITY_ID

Persp Persp::fromQuad (const std::array<juce::Point<float>, 4>& corners)
{
    using namespace TOV_UNITY_ID;
    const double x0 = corners[0].x, y0 = corners[0].y;
    const double x1 = corners[1].x, y1 = corners[1].y;
    const double x2 = corners[2].x, y2 = corners[2].y;
    const double x3 = corners[3].x, y3 = corners[3].y;

    Persp p;
    // Both sums are zero when corner 2 equals corner 1 + corner 3 - corner 0, the test for a
    // parallelogram; then g and h vanish and no division is needed.
    const auto sx = x0 - x1 + x2 - x3;
    const auto sy = y0 - y1 + y2 - y3;

    if (std::abs (sx) < 1e-9 && std::abs (sy) < 1e-9)
    {
        p.a = x1 - x0;
        p.b = x2 - x1;
        p.c = x0;
        p.d = y1 - y0;
        p.e = y2 - y1;
        p.f = y0;
        p.g = p.h = 0.0;
        p.ok = true;
        return p;
    }

    const auto dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    // The cross product of the two edges meeting at corner 2. It is zero when corners 1, 2 and 3
    // lie on one line, and the default map with ok false is returned.
    const auto den = dx1 * dy2 - dx2 * dy1;
    if (std::abs (den) < tiny)
        return p;

    // Corners (0,0), (4,0), (3,2), (1,2) give sx = -2, sy = 0 and den = -4, so g = 0 and h = 1.
    // Then a = 4, b = 2, d = 0, e = 4, and (1, 1) lands on (6 / 2, 4 / 2) = (3, 2), which is
    // corner 2.
    p.g = (sx * dy2 - sy * dx2) / den;
    p.h = (dx1 * sy - dy1 * sx) / den;
    p.a = x1 - x0 + p.g * x1;
    p.b = x3 - x0 + p.h * x3;
    p.c = x0;
    p.d = y1 - y0 + p.g * y1;
    p.e = y3 - y0 + p.h * y3;
    p.f = y0;
    p.ok = true;
    return p;
}

bool Persp::inv (juce::Point<float> point, double& u, double& v) const
{
    using namespace TOV_UNITY_ID;
    if (!ok)
        return false;

    const double x = point.x, y = point.y;
    // The third row of the adjugate applied to the point. The determinant is not needed, because
    // it would cancel in the divisions below. On failure u and v keep the caller's values.
    const auto w = (d * h - e * g) * x + (b * g - a * h) * y + (a * e - b * d);
    if (std::abs (w) < tiny)
        return false;

    u = ((e - f * h) * x + (c * h - b) * y + (b * f - c * e)) / w;
    v = ((f * g - d) * x + (a - c * g) * y + (c * d - a * f)) / w;
    return true;
}

juce::Image warpToQuad (const juce::Image& source, const Persp& map, juce::Rectangle<int> area)
{
    using namespace TOV_UNITY_ID;
    const int outW = std::max (area.getWidth(), 1);
    const int outH = std::max (area.getHeight(), 1);
    juce::Image result (juce::Image::ARGB, outW, outH, true, juce::SoftwareImageType());

    if (!source.isValid() || !map.ok)
        return result;

    // The sampler reads four premultiplied bytes a pixel; anything else is converted first
    // rather than read past its rows.
    const auto src = source.getFormat() == juce::Image::ARGB ? source : source.convertedToFormat (juce::Image::ARGB);

    const std::array<juce::Point<float>, 4> corners{ forward (map, 0.0, 0.0), forward (map, 1.0, 0.0), forward (map, 1.0, 1.0), forward (map, 0.0, 1.0) };
    const auto centre = forward (map, 0.5, 0.5);
    const EdgeLine edges[4]{ { corners[0], corners[1], centre },
                             { corners[1], corners[2], centre },
                             { corners[2], corners[3], centre },
                             { corners[3], corners[0], centre } };

    const auto& m = map;
    // The same adjugate terms as in inv, taken out of the pixel loop; a change to one formula must
    // be made in both places.
    const auto wx = m.d * m.h - m.e * m.g, wy = m.b * m.g - m.a * m.h, w0 = m.a * m.e - m.b * m.d;
    const auto ux = m.e - m.f * m.h, uy = m.c * m.h - m.b, u0 = m.b * m.f - m.c * m.e;
    const auto vx = m.f * m.g - m.d, vy = m.a - m.c * m.g, v0 = m.c * m.d - m.a * m.f;

    const juce::Image::BitmapData in (src, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::readWrite);
    const int srcW = in.width, srcH = in.height;

    for (int i = 0; i < outH; ++i)
    {
        const double y = area.getY() + i + 0.5;
        auto* dest = out.getLinePointer (i);

        for (int j = 0; j < outW; ++j, dest += out.pixelStride)
        {
            const double x = area.getX() + j + 0.5;

            const auto w = wx * x + wy * y + w0;
            if (std::abs (w) < tiny)
                continue;

            // Coverage is the distance to the nearest edge plus a half, capped at 1: a pixel
            // centre on the edge gets 0.5, one half a pixel inside gets 1, and one half a pixel
            // outside is skipped and stays transparent.
            auto coverage = 1.0;
            for (const auto& edge : edges)
                coverage = std::min (coverage, edge.distance (x, y) + 0.5);
            if (coverage <= 0.0)
                continue;

            // Rim pixels have centres slightly outside the quad, so their coordinates are clamped
            // to the picture's border.
            const auto u = juce::jlimit (0.0, 1.0, (ux * x + uy * y + u0) / w);
            const auto v = juce::jlimit (0.0, 1.0, (vx * x + vy * y + v0) / w);

            // Source pixel centres sit at half positions, hence the -0.5. At u = 0 this gives
            // -0.5, whose floor is -1 with fraction 128; both neighbours are then clamped to
            // column 0. A plain cast would truncate to 0 and leave a negative fraction.
            const auto sx = u * srcW - 0.5;
            const auto sy = v * srcH - 0.5;
            const auto fx0 = std::floor (sx);
            const auto fy0 = std::floor (sy);
            const int fx = (int) ((sx - fx0) * 256.0);
            const int fy = (int) ((sy - fy0) * 256.0);
            const int x0 = (int) fx0, y0 = (int) fy0;
            const int xa = juce::jlimit (0, srcW - 1, x0), xb = juce::jlimit (0, srcW - 1, x0 + 1);
            const int ya = juce::jlimit (0, srcH - 1, y0), yb = juce::jlimit (0, srcH - 1, y0 + 1);

            const auto* rowA = in.getLinePointer (ya);
            const auto* rowB = in.getLinePointer (yb);
            const auto* s00 = rowA + xa * in.pixelStride;
            const auto* s01 = rowA + xb * in.pixelStride;
            const auto* s10 = rowB + xa * in.pixelStride;
            const auto* s11 = rowB + xb * in.pixelStride;

            // k + 1 over 256 scales a premultiplied pixel by the edge's coverage; 256 keeps it.
            int scale = 256;
            if (coverage < 1.0)
                scale = (int) std::lround (coverage * 255.0) + 1;

            for (int byte = 0; byte < 4; ++byte)
            {
                // C++20 defines >> of a negative value as an arithmetic shift, which is what
                // the interpolation wants (rounding toward minus infinity).
                const int top = s00[byte] + ((fx * (s01[byte] - s00[byte])) >> 8);
                const int bottom = s10[byte] + ((fx * (s11[byte] - s10[byte])) >> 8);
                const int value = top + (((bottom - top) * fy) >> 8);
                // All four bytes take the same scale, so colour stays premultiplied by alpha.
                // Coverage 0.75 gives scale 192, exactly three quarters.
                dest[byte] = (juce::uint8) ((value * scale) >> 8);
            }
        }
    }

    return result;
}
} // namespace ZB
