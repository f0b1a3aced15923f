#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace ZB
{
/**
    The projective map from the unit square onto a quadrilateral of the view, in the view's
    pixels. A point (u, v) goes to

        x = (a u + b v + c) / (g u + h v + 1),   y = (d u + e v + f) / (g u + h v + 1)

    with (0, 0) on corner 0, (1, 0) on corner 1, (1, 1) on corner 2 and (0, 1) on corner 3:
    u runs along a picture's width, v along its height.

    The default map is the identity with ok false; ok true means the coefficients describe
    a real quadrilateral. A plain value: [any thread].
*/
struct Persp
{
    double a = 1.0, b = 0.0, c = 0.0, d = 0.0, e = 1.0, f = 0.0, g = 0.0, h = 0.0;
    bool ok = false;

    /** The map whose unit square lands on the four corners (corner order above). A
        parallelogram gives an affine map; a quadrilateral with no projective solution
        gives the default, not ok. [any thread] */
    static Persp fromQuad (const std::array<juce::Point<float>, 4>& corners);

    /** The unit-square coordinates of a view point. False when the map is not ok or the
        point has no finite preimage. u and v are not clamped: a caller that needs to know
        whether the point lies inside tests 0 <= u, v <= 1 itself. [any thread] */
    bool inv (juce::Point<float> point, double& u, double& v) const;
};

/** Renders a flat ARGB picture through the map into a new ARGB picture of
    max (area width, 1) x max (area height, 1) pixels whose pixel (0, 0) stands for the
    area's top-left corner; the caller draws it there. The picture's whole extent is the
    unit square. Bilinear sampling of the premultiplied bytes in 8.8 fixed point; the
    quadrilateral's edges are anti-aliased by each pixel's distance to them. Outside the
    quadrilateral, for a null source and for a map that is not ok, the pixels stay
    transparent. [any thread] */
juce::Image warpToQuad (const juce::Image& source, const Persp& map, juce::Rectangle<int> area);
} // namespace ZB
