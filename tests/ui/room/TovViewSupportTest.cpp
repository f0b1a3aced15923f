// The few slabs that stand for a glow's visible bands, and for where it was and where it is:
// every band covered, the empty corners of its box left out.

#include "ui/room/TovViewSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace TOV_UNITY_ID
{

namespace
{
using Rects = std::vector<juce::Rectangle<int>>;

/** Eight-row bands of a disc of radius r centred at (cx, cy), as a glow's spans are. */
Rects discBands (int cx, int cy, int r)
{
    Rects bands;
    for (int y = cy - r; y < cy + r; y += 8)
    {
        const auto mid = std::abs ((double) (y + 4 - cy));
        const auto half = (int) std::ceil (std::sqrt (juce::jmax (0.0, (double) r * r - mid * mid)) + 4.0);
        bands.push_back ({ cx - half, y, 2 * half, 8 });
    }
    return bands;
}

juce::int64 sizeOf (juce::Rectangle<int> r) { return (juce::int64) r.getWidth() * r.getHeight(); }

struct Covered
{
    juce::RectangleList<int> slabs;
    juce::int64 area = 0;
    int count = 0;
};

Covered cover (const Rects& rects)
{
    std::array<juce::Rectangle<int>, 5> out;
    Covered c;
    c.count = tovroom::slabCover (rects, out, 4000);
    for (int i = 0; i < c.count; ++i)
    {
        // The slabs never overlap: each pixel is drawn once.
        EXPECT_FALSE (c.slabs.intersectsRectangle (out[(size_t) i])) << out[(size_t) i].toString();
        c.slabs.addWithoutMerging (out[(size_t) i]);
        c.area += sizeOf (out[(size_t) i]);
    }
    return c;
}

TEST (TovViewSlabs, CoverEveryRectangleInAFewSlabs)
{
    struct Case
    {
        const char* name;
        Rects rects;
    };
    auto shifted = discBands (300, 200, 240);
    for (auto& r : discBands (302, 201, 240))
        shifted.push_back (r);
    const Case cases[] = {
        { "a disc", discBands (300, 200, 240) },
        { "a disc moved by a pixel or two", shifted },
        { "a disc cut by the view's top", [] {
             Rects cut;
             for (const auto& r : discBands (500, 100, 230))
                 if (const auto c = r.getIntersection ({ 0, 0, 1064, 588 }); !c.isEmpty())
                     cut.push_back (c);
             return cut; }() },
        { "rows not on a band's edge", { { 10, 3, 50, 5 }, { 0, 9, 70, 13 }, { 20, 22, 30, 1 } } },
        { "one rectangle", { { 7, 9, 120, 33 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto got = cover (c.rects);
        EXPECT_GE (got.count, 1);
        EXPECT_LE (got.count, 5);
        juce::Rectangle<int> box;
        juce::int64 content = 0;
        for (const auto& r : c.rects)
        {
            EXPECT_TRUE (got.slabs.containsRectangle (r)) << r.toString();
            box = box.isEmpty() ? r : box.getUnion (r);
            content += sizeOf (r);
        }
        // Never more than the rectangles' box, and at most a slab's cost per slab more than
        // what they hold (the bands here do not overlap, except the moved disc's two sets).
        EXPECT_LE (got.area, sizeOf (box));
        if (c.rects.size() > 1 && std::string (c.name) != "a disc moved by a pixel or two")
        {
            EXPECT_LT (got.area, content + 5 * 4000 + sizeOf (box) / 10);
        }
    }

    // A disc leaves its box's corners out.
    const auto disc = cover (discBands (300, 200, 240));
    EXPECT_LT ((double) disc.area, 0.9 * 480.0 * 480.0);
    // A single rectangle is its own cover.
    const auto one = cover ({ { 7, 9, 120, 33 } });
    ASSERT_EQ (one.count, 1);
    EXPECT_EQ (one.slabs.getRectangle (0), juce::Rectangle<int> (7, 9, 120, 33));
}

TEST (TovViewSlabs, KeepFarApartAreasApartAndCoverNothingForNothing)
{
    const auto apart = cover ({ { 100, 0, 300, 40 }, { 120, 400, 260, 40 } });
    EXPECT_EQ (apart.count, 2);
    EXPECT_FALSE (apart.slabs.intersectsRectangle ({ 0, 48, 1000, 344 }));

    EXPECT_EQ (cover ({}).count, 0);
    EXPECT_EQ (cover ({ {}, { 5, 5, 0, 10 } }).count, 0);
}

} // namespace
} // namespace TOV_UNITY_ID
