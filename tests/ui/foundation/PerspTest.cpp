/*
 * Checks a projective map from the unit square to a four-cornered shape, its inverse, and the warp
 * that draws a picture through it. Quad corners 0 to 3 belong to (0,0), (1,0), (1,1) and (0,1), in
 * that order. The Persp tests look at coefficients, round trips and shapes that cannot be
 * inverted; the WarpToQuad tests look at single pixels, covering edge coverage, fixed-point
 * sampling, source formats and odd sizes. Expected values are worked out by hand or by small
 * helpers, so that an error in the map does not also enter the expectation.
 */
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include "ui/foundation/Persp.h"

#include <cmath>

namespace TOV_UNITY_ID
{

namespace
{
using Quad = std::array<juce::Point<float>, 4>;

// The map's definition, written out here so the test does not lean on the code under test.
juce::Point<double> apply (const ZB::Persp& p, double u, double v)
{
    // The denominator is 1 at (0, 0), so c and f are simply the position of corner 0. With g and h
    // both zero it is 1 everywhere and the map is affine.
    const auto den = p.g * u + p.h * v + 1.0;
    return { (p.a * u + p.b * v + p.c) / den, (p.d * u + p.e * v + p.f) / den };
}

// Raw premultiplied bytes of one pixel in memory order, which is the same for every pixel.
std::array<int, 4> bytesAt (const juce::Image& image, int x, int y)
{
    // Reads four bytes, so the image must be ARGB; an RGB pixel has three.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto* p = data.getPixelPointer (x, y);
    return { p[0], p[1], p[2], p[3] };
}

juce::Image solid (juce::Colour colour, int w = 1, int h = 1)
{
    // The memory is not cleared on creation because the fill on the next line covers all of it.
    juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), colour);
    return image;
}

// Four opaque quadrants: red, green / blue, yellow.
juce::Image quadrants (int size)
{
    // Size has to be even. With an odd size the last row and column would stay unfilled, and the
    // image is created without clearing.
    juce::Image image (juce::Image::ARGB, size, size, false, juce::SoftwareImageType());
    const auto half = size / 2;
    image.clear ({ 0, 0, half, half }, juce::Colours::red);
    image.clear ({ half, 0, half, half }, juce::Colours::lime);
    image.clear ({ 0, half, half, half }, juce::Colours::blue);
    image.clear ({ half, half, half, half }, juce::Colours::yellow);
    return image;
}

juce::Image checker (int size, int cells)
{
    juce::Image image (juce::Image::ARGB, size, size, false, juce::SoftwareImageType());
    // Size has to be a multiple of cells, for the same reason: a remainder would leave pixels
    // unset at the right and bottom.
    const auto cell = size / cells;
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x)
            image.clear ({ x * cell, y * cell, cell, cell }, (x + y) % 2 == 0 ? juce::Colour (0xff20305a) : juce::Colour (0xfff0d070));
    return image;
}

// Stricter than testing alpha alone, since colour bytes left behind under a zero alpha also fail.
bool isTransparent (const juce::Image& image, int x, int y) { return bytesAt (image, x, y) == std::array<int, 4>{ 0, 0, 0, 0 }; }
} // namespace

TEST (Persp, DefaultIsIdentityAndNotOk)
{
    const ZB::Persp p;
    EXPECT_EQ (p.a, 1.0);
    EXPECT_EQ (p.e, 1.0);
    EXPECT_EQ (p.b + p.c + p.d + p.f + p.g + p.h, 0.0);
    // The coefficients form a usable identity, yet ok is false until a quad has been accepted, and
    // inv refuses to work without it.
    EXPECT_FALSE (p.ok);

    double u = -7.0, v = -7.0;
    EXPECT_FALSE (p.inv ({ 3.0f, 4.0f }, u, v));
}

TEST (Persp, RectangleIsAffineWithTheWorkedCoefficients)
{
    // Going along u adds the width of 100 to x, going along v adds the height of 50 to y, and c
    // and f are the first corner. Exact comparison is possible because the alternating corner sums
    // are zero (10 - 110 + 110 - 10), which makes the map affine.
    const auto p = ZB::Persp::fromQuad ({ { { 10, 20 }, { 110, 20 }, { 110, 70 }, { 10, 70 } } });
    ASSERT_TRUE (p.ok);
    EXPECT_EQ (p.a, 100.0);
    EXPECT_EQ (p.b, 0.0);
    EXPECT_EQ (p.c, 10.0);
    EXPECT_EQ (p.d, 0.0);
    EXPECT_EQ (p.e, 50.0);
    EXPECT_EQ (p.f, 20.0);
    EXPECT_EQ (p.g, 0.0);
    EXPECT_EQ (p.h, 0.0);

    double u = 0, v = 0;
    ASSERT_TRUE (p.inv ({ 60.0f, 45.0f }, u, v));
    EXPECT_DOUBLE_EQ (u, 0.5);
    EXPECT_DOUBLE_EQ (v, 0.5);

    // Not clamped: a point left of and below the quad.
    ASSERT_TRUE (p.inv ({ 0.0f, 95.0f }, u, v));
    // (0 - 10) / 100 = -0.1 and (95 - 20) / 50 = 1.5. Callers that need a point inside the picture
    // must test the range themselves.
    EXPECT_DOUBLE_EQ (u, -0.1);
    EXPECT_DOUBLE_EQ (v, 1.5);
}

TEST (Persp, TrapezoidIsProjectiveAlongV)
{
    const auto p = ZB::Persp::fromQuad ({ { { 0, 0 }, { 100, 0 }, { 80, 50 }, { 20, 50 } } });
    ASSERT_TRUE (p.ok);
    EXPECT_EQ (p.g, 0.0);
    // The edge at v = 0 is 100 long and the one at v = 1 is 60, so the denominator at v = 1 has to
    // be 100 / 60 = 5/3. As it is 1 + h there, h is 2/3.
    EXPECT_NEAR (p.h, 2.0 / 3.0, 1e-12);

    const auto corner = apply (p, 1.0, 1.0);
    EXPECT_NEAR (corner.x, 80.0, 1e-9);
    EXPECT_NEAR (corner.y, 50.0, 1e-9);

    double u = 0, v = 0;
    ASSERT_TRUE (p.inv ({ 80.0f, 50.0f }, u, v));
    EXPECT_NEAR (u, 1.0, 1e-12);
    EXPECT_NEAR (v, 1.0, 1e-12);
}

TEST (Persp, DegenerateQuadsAreNotOk)
{
    struct Case
    {
        const char* name;
        Quad quad;
    };
    // In both cases the alternating corner sums are not zero, so the affine branch does not apply,
    // and the two edges meeting at corner 2 span no area, which leaves the projective equations
    // without a solution.
    const Case cases[] = {
        { "corners 1, 2, 3 on one line", { { { 0, 5 }, { 10, 0 }, { 20, 0 }, { 30, 0 } } } },
        { "corners 1 and 2 together, 3 on their line", { { { 0, 0 }, { 10, 0 }, { 10, 0 }, { 0, 10 } } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = ZB::Persp::fromQuad (c.quad);
        EXPECT_FALSE (p.ok);
        double u = 0, v = 0;
        EXPECT_FALSE (p.inv ({ 5.0f, 2.0f }, u, v));

        // A map that is not ok still yields a picture of the requested size, all transparent, so a
        // caller can draw it without a special case.
        const auto warped = ZB::warpToQuad (solid (juce::Colours::red), p, { 0, 0, 40, 20 });
        ASSERT_EQ (warped.getBounds(), juce::Rectangle<int> (0, 0, 40, 20));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_TRUE (isTransparent (warped, x, y));
    }
}

TEST (Persp, CollapsedParallelogramKeepsOkButMapsNothingBack)
{
    // Corner sums cancel, so the affine branch takes it; nothing can be inverted or drawn.
    for (const auto& q : { Quad{ { { 4, 4 }, { 4, 4 }, { 4, 4 }, { 4, 4 } } }, Quad{ { { 0, 0 }, { 10, 0 }, { 20, 0 }, { 10, 0 } } } })
    {
        const auto p = ZB::Persp::fromQuad (q);
        // Here ok says only that coefficients were found. In the second quad both edges run along
        // x, so a * e - b * d is 0 and no point can be traced back; the result of inv has to be
        // checked as well.
        EXPECT_TRUE (p.ok);
        double u = 0, v = 0;
        EXPECT_FALSE (p.inv ({ 4.0f, 4.0f }, u, v));
        const auto warped = ZB::warpToQuad (solid (juce::Colours::red), p, { 0, 0, 24, 8 });
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 24; ++x)
                ASSERT_TRUE (isTransparent (warped, x, y));
    }
}

TEST (Persp, CornersLandOnTheQuadAndInverseRoundTrips)
{
    const Quad quads[] = {
        { { { 10, 20 }, { 110, 20 }, { 110, 70 }, { 10, 70 } } },   // rectangle
        { { { 0, 0 }, { 100, 0 }, { 80, 50 }, { 20, 50 } } },       // trapezoid
        { { { 30, 10 }, { 90, 30 }, { 70, 90 }, { 10, 60 } } },     // rotated parallelogram-ish
        { { { 12, 7 }, { 301, 40 }, { 260, 233 }, { -20, 180 } } }, // general perspective
        { { { 100, 0 }, { 0, 0 }, { 0, 100 }, { 100, 100 } } },     // mirrored
    };

    for (const auto& q : quads)
    {
        SCOPED_TRACE (juce::String (q[0].x) + "," + juce::String (q[0].y) + " " + juce::String (q[3].x) + "," + juce::String (q[3].y));
        const auto p = ZB::Persp::fromQuad (q);
        ASSERT_TRUE (p.ok);

        // Listed in the order of the quad's corners, so index k serves both.
        const double unit[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
        for (int k = 0; k < 4; ++k)
        {
            const auto c = apply (p, unit[k][0], unit[k][1]);
            EXPECT_NEAR (c.x, q[(size_t) k].x, 1e-6);
            EXPECT_NEAR (c.y, q[(size_t) k].y, 1e-6);
        }

        // The grid reaches a quarter beyond the square on each side, because the warp also asks
        // for points outside the quad. Steps of 0.125 are exact in binary, so the end value 1.25
        // is included.
        for (double u0 = -0.25; u0 <= 1.25; u0 += 0.125)
            for (double v0 = -0.25; v0 <= 1.25; v0 += 0.125)
            {
                const auto pt = apply (p, u0, v0);
                double u = 0, v = 0;
                // The point passes through single precision on its way back.
                ASSERT_TRUE (p.inv (pt.toFloat(), u, v));
                EXPECT_NEAR (u, u0, 1e-5) << u0 << " " << v0;
                EXPECT_NEAR (v, v0, 1e-5) << u0 << " " << v0;
            }
    }
}

TEST (WarpToQuad, RectangleShowsThePictureWithSharpIntegerEdges)
{
    // 100 x 50 pixels at (10, 20): each source quadrant covers a 50 x 25 block.
    const auto p = ZB::Persp::fromQuad ({ { { 10, 20 }, { 110, 20 }, { 110, 70 }, { 10, 70 } } });
    const auto warped = ZB::warpToQuad (quadrants (64), p, { 0, 0, 120, 90 });
    ASSERT_EQ (warped.getBounds(), juce::Rectangle<int> (0, 0, 120, 90));
    ASSERT_EQ (warped.getFormat(), juce::Image::ARGB);

    struct Probe
    {
        int x, y;
        juce::Colour expected;
    };
    const Probe probes[] = {
        { 20, 25, juce::Colours::red },
        { 100, 25, juce::Colours::lime },
        { 20, 65, juce::Colours::blue },
        { 100, 65, juce::Colours::yellow },
        // The first and last pixels inside each edge are fully covered.
        { 10, 20, juce::Colours::red },
        { 109, 69, juce::Colours::yellow },
        // Outside: the area's corners and the pixels just past each edge.
        { 0, 0, juce::Colours::transparentBlack },
        { 119, 89, juce::Colours::transparentBlack },
        { 9, 40, juce::Colours::transparentBlack },
        { 110, 40, juce::Colours::transparentBlack },
        { 50, 19, juce::Colours::transparentBlack },
        { 50, 70, juce::Colours::transparentBlack },
    };
    for (const auto& pr : probes)
        EXPECT_EQ (warped.getPixelAt (pr.x, pr.y).getARGB(), pr.expected.getARGB()) << pr.x << "," << pr.y;

    // The area offsets the picture: the same quad in an area starting at (10, 20).
    const auto shifted = ZB::warpToQuad (quadrants (64), p, { 10, 20, 100, 50 });
    // Pixel (0, 0) is now view position (10, 20), and (99, 49) is (109, 69), the first and last
    // covered pixels of the probes above.
    EXPECT_EQ (shifted.getPixelAt (0, 0), juce::Colours::red);
    EXPECT_EQ (shifted.getPixelAt (99, 49), juce::Colours::yellow);
}

TEST (WarpToQuad, EdgeCoverageScalesThePremultipliedBytes)
{
    // A 1 x 1 source with distinct bytes; the quad's left edge moves through pixel column 10,
    // whose centre is at x = 10.5.
    const juce::Colour colour (0xffc86432); // a 255, r 200, g 100, b 50
    const auto source = solid (colour);
    const auto full = bytesAt (source, 0, 0);

    struct Case
    {
        float edgeX;
        int column;
        int k; // -1: transparent, 255 + 1: untouched
    };
    // Coverage is the distance from the pixel centre to the edge, counted inwards, plus 0.5,
    // limited to 0 to 1. An edge at 10.25 lies 0.25 left of the centre, giving 0.75, and 0.75 x
    // 255 rounds to k = 191.
    const Case cases[] = {
        { 10.5f, 10, 128 },  // centre on the edge: coverage 0.5, k = 128
        { 10.25f, 10, 191 }, // coverage 0.75
        { 10.75f, 10, 64 },  // coverage 0.25
        { 10.0f, 9, -1 },    // half a pixel outside: transparent
        { 10.5f, 9, -1 },
        { 10.0f, 10, 256 }, // half a pixel inside: full
        { 10.75f, 11, 256 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.edgeX) + " column " + juce::String (c.column));
        const auto p = ZB::Persp::fromQuad ({ { { c.edgeX, 0 }, { 40, 0 }, { 40, 20 }, { c.edgeX, 20 } } });
        const auto warped = ZB::warpToQuad (source, p, { 0, 0, 50, 20 });
        // Row 10 is in the middle of a quad 20 high, so the top and bottom edges have no say in
        // the coverage.
        const auto got = bytesAt (warped, c.column, 10);
        for (size_t b = 0; b < 4; ++b)
        {
            // With k = 128 a byte of 200 becomes 200 x 129 >> 8 = 100. All four bytes, alpha
            // included, are scaled alike, which keeps the pixel premultiplied.
            const int expected = c.k < 0 ? 0 : c.k > 255 ? full[b]
                                                         : (full[b] * (c.k + 1)) >> 8;
            EXPECT_EQ (got[b], expected) << "byte " << b;
        }
    }
}

TEST (WarpToQuad, BilinearSamplingInFixedPoint)
{
    // Two source pixels side by side, stretched over 200 view pixels. At column 99 the sample
    // lies at sx = 0.495: fx = 126. Going up: 0 + (126 * 255 >> 8) = 125. Going down, the
    // negative product shifts toward minus infinity: 255 + floor (-126 * 255 / 256) = 129.
    juce::Image source (juce::Image::ARGB, 2, 1, false, juce::SoftwareImageType());
    source.setPixelAt (0, 0, juce::Colour (0xff00ff00u));
    source.setPixelAt (1, 0, juce::Colour (0xffff0000u));
    // One source pixel covers 100 columns, so column x samples at (x + 0.5) / 100 - 0.5, counted
    // from the centre of the first pixel.
    const auto p = ZB::Persp::fromQuad ({ { { 0, 0 }, { 200, 0 }, { 200, 4 }, { 0, 4 } } });
    const auto warped = ZB::warpToQuad (source, p, { 0, 0, 200, 4 });

    const auto mid = warped.getPixelAt (99, 2);
    EXPECT_EQ (mid.getAlpha(), 255);
    EXPECT_EQ (mid.getRed(), 125);
    // Red and green add up to 254, not 255, since both products are rounded down. A sampler that
    // rounds to nearest would fail here.
    EXPECT_EQ (mid.getGreen(), 129);
    EXPECT_EQ (mid.getBlue(), 0);

    // Near the ends the samples clamp to the border pixels.
    EXPECT_EQ (warped.getPixelAt (0, 2).getARGB(), 0xff00ff00u);
    // Column 40 samples at -0.095, left of the first pixel centre, so it gets that pixel unmixed.
    // Mixing starts at column 50.
    EXPECT_EQ (warped.getPixelAt (40, 2).getARGB(), 0xff00ff00u);
    EXPECT_EQ (warped.getPixelAt (199, 2).getARGB(), 0xffff0000u);

    // In between the red rises step by step and never jumps.
    for (int x = 51; x < 150; ++x)
    {
        const int here = warped.getPixelAt (x, 2).getRed();
        const int before = warped.getPixelAt (x - 1, 2).getRed();
        EXPECT_GE (here, before) << x;
        // The fraction grows by 2.56 of 256 per column, so red rises by 2 or 3 as a rule, and 4
        // leaves room for rounding.
        EXPECT_LE (here - before, 4) << x;
    }
}

TEST (WarpToQuad, OnePixelSourceGivesAFlatColourWithSmoothBorders)
{
    const juce::Colour colour (0xff3080c0);
    // Fractional corners and slanted sides make the edges cross pixels at many different offsets.
    const Quad quad{ { { 20.3f, 10.7f }, { 170.2f, 30.1f }, { 150.6f, 110.4f }, { 5.5f, 95.2f } } };
    const auto p = ZB::Persp::fromQuad (quad);
    const auto warped = ZB::warpToQuad (solid (colour), p, { 0, 0, 180, 120 });

    int inside = 0, border = 0;
    for (int y = 0; y < warped.getHeight(); ++y)
        for (int x = 0; x < warped.getWidth(); ++x)
        {
            const auto c = warped.getPixelAt (x, y);
            double u = 0, v = 0;
            ASSERT_TRUE (p.inv ({ x + 0.5f, y + 0.5f }, u, v));
            // A margin of 0.02 is roughly 3 px across and 2 px down on this quad. It leaves out
            // the soft border, where neither the full colour nor transparency can be demanded.
            const bool wellInside = u > 0.02 && u < 0.98 && v > 0.02 && v < 0.98;
            const bool wellOutside = u < -0.02 || u > 1.02 || v < -0.02 || v > 1.02;

            if (wellInside)
            {
                ASSERT_EQ (c.getARGB(), colour.getARGB()) << x << "," << y;
            }
            if (wellOutside)
            {
                ASSERT_EQ (c.getAlpha(), 0) << x << "," << y;
            }

            if (c.getAlpha() == 255)
            {
                ++inside;
                ASSERT_EQ (c.getARGB(), colour.getARGB());
            }
            else if (c.getAlpha() > 0)
            {
                // Dividing by alpha magnifies the rounding of a premultiplied byte: at alpha 10,
                // one step is worth 25.5 in the colour, so the tolerance there is 26.5.
                ++border;
                // Scaled as a whole: the unpremultiplied colour stays (within rounding).
                EXPECT_NEAR (c.getRed(), colour.getRed(), 255.0 / c.getAlpha() + 1) << x << "," << y;
            }
        }
    // The quad covers about 12450 pixels and its sides add up to about 465, so both limits have
    // plenty of room and merely catch a picture that is largely missing.
    EXPECT_GT (inside, 8000);
    EXPECT_GT (border, 200); // about one pixel all round the quad's perimeter
}

TEST (WarpToQuad, ResultSizeAndEmptyInputs)
{
    const auto p = ZB::Persp::fromQuad ({ { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } } });

    struct Case
    {
        juce::Rectangle<int> area;
        int w, h;
    };
    // Each side of the result is at least 1, so empty and negative areas still give a valid image.
    // A negative position is allowed and merely shifts which part of the plane is drawn.
    for (const auto& c : { Case{ { 3, 4, 0, 6 }, 1, 6 }, Case{ { 3, 4, 6, 0 }, 6, 1 }, Case{ { 0, 0, -5, -5 }, 1, 1 }, Case{ { -7, -9, 30, 20 }, 30, 20 } })
    {
        const auto warped = ZB::warpToQuad (solid (juce::Colours::white), p, c.area);
        EXPECT_EQ (warped.getWidth(), c.w);
        EXPECT_EQ (warped.getHeight(), c.h);
        EXPECT_EQ (warped.getFormat(), juce::Image::ARGB);
    }

    // Width 0 still samples its one column: x = 3.5 lies inside the quad.
    EXPECT_EQ (ZB::warpToQuad (solid (juce::Colours::white), p, { 3, 4, 0, 6 }).getPixelAt (0, 2), juce::Colours::white);

    // Without a source the map is fine but there is nothing to sample, so the result keeps the
    // size of the area and stays transparent.
    const auto fromNull = ZB::warpToQuad (juce::Image(), p, { 0, 0, 12, 8 });
    ASSERT_EQ (fromNull.getBounds(), juce::Rectangle<int> (0, 0, 12, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_TRUE (isTransparent (fromNull, x, y));
}

TEST (WarpToQuad, RgbSourceIsReadAsArgb)
{
    // A 3-byte-a-pixel picture must not be read with a 4-byte stride.
    juce::Image rgb (juce::Image::RGB, 16, 16, false, juce::SoftwareImageType());
    // The three channels differ in both colours, so swapped channels would show as well as a wrong
    // stride.
    rgb.clear ({ 0, 0, 8, 16 }, juce::Colour (0xff102030));
    rgb.clear ({ 8, 0, 8, 16 }, juce::Colour (0xffa0b0c0));
    const auto p = ZB::Persp::fromQuad ({ { { 2, 3 }, { 60, 5 }, { 58, 40 }, { 4, 38 } } });

    const auto fromRgb = ZB::warpToQuad (rgb, p, { 0, 0, 64, 44 });
    // Converting beforehand gives the reference. Both results are ARGB, which is what allows
    // comparing four bytes per pixel.
    const auto fromArgb = ZB::warpToQuad (rgb.convertedToFormat (juce::Image::ARGB), p, { 0, 0, 64, 44 });
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ (bytesAt (fromRgb, x, y), bytesAt (fromArgb, x, y)) << x << "," << y;
    // Fixes one actual colour, because two results that are wrong in the same way would pass the
    // comparison above.
    EXPECT_EQ (fromRgb.getPixelAt (12, 20).getARGB(), 0xff102030u);
}

TEST (WarpToQuad, PerspectiveCheckerSnapshot)
{
    // Cells of 32 x 32 source pixels, large enough that sampling at a cell centre mixes no
    // neighbouring cell and exact colours can be expected.
    const auto source = checker (256, 8);
    const Quad quad{ { { 60, 40 }, { 340, 70 }, { 380, 300 }, { 20, 260 } } };
    const auto p = ZB::Persp::fromQuad (quad);
    // Starts 10 px outside the quad's left and top extent and ends 10 px past its right and
    // bottom, so no part is cut off.
    const juce::Rectangle<int> area (10, 30, 380, 280);
    const auto warped = ZB::warpToQuad (source, p, area);

    // Cell centres land where the map sends them.
    for (int cy = 0; cy < 8; ++cy)
        for (int cx = 0; cx < 8; ++cx)
        {
            const auto at = apply (p, (cx + 0.5) / 8.0, (cy + 0.5) / 8.0);
            // The map gives view coordinates. Flooring finds the pixel containing the point, and
            // subtracting the area's origin turns it into a position in the warped picture.
            const auto c = warped.getPixelAt ((int) std::floor (at.x) - area.getX(), (int) std::floor (at.y) - area.getY());
            EXPECT_EQ (c, (cx + cy) % 2 == 0 ? juce::Colour (0xff20305a) : juce::Colour (0xfff0d070)) << cx << "," << cy;
        }

    juce::Image view (juce::Image::RGB, 400, 340, true);
    {
        juce::Graphics g (view);
        g.fillAll (juce::Colour (0xff8a8f96));
        g.drawImageAt (warped, area.getX(), area.getY());
        g.setColour (juce::Colours::red.withAlpha (0.6f));
        // The outline is drawn from the corners themselves, so in the saved picture any gap
        // between it and the warped edge shows. The remainder by 4 joins the last corner to the
        // first.
        for (size_t k = 0; k < 4; ++k)
            g.drawLine (juce::Line<float> (quad[k], quad[(k + 1) % 4]), 1.0f);
    }
    widgettest::saveSnapshot (view, "warp-to-quad");
}
} // namespace TOV_UNITY_ID
