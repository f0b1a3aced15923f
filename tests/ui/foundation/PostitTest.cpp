/*
 * Checks how a Note becomes a text stamp, two flat 720 x 720 sheets (one for afar, one for close
 * up) and a picture warped onto a quad. The sheets are transparent apart from their ink, so the
 * tests find text by scanning alpha: inkBounds locates it, maxAlpha reads its strength and
 * solidInk its colour. sampleNote fills in the texts, and a test then changes the field it is
 * about. drawOnQuad keeps its cache image and key with the caller, so the warping tests hold both
 * across calls and compare them to tell a fresh warp from a reused one.
 */
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include "ui/foundation/Persp.h"
#include "ui/foundation/Postit.h"

#include <climits>
#include <cstring>

namespace TOV_UNITY_ID
{

namespace
{
using Quad = std::array<juce::Point<float>, 4>;
using ZB::Postit::Kind;
using ZB::Postit::Note;

// Corners run clockwise on screen from the top left. The quads written out by hand in the snapshot
// test keep this order too.
Quad rectQuad (float x0, float y0, float x1, float y1) { return { { { x0, y0 }, { x1, y0 }, { x1, y1 }, { x0, y1 } } }; }

/** Bounds of the pixels whose alpha is above the threshold, within a region. */
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> region, int minAlpha = 40)
{
    region = region.getIntersection (image.getBounds());
    int l = INT_MAX, t = INT_MAX, r = INT_MIN, b = INT_MIN;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > minAlpha)
            {
                l = std::min (l, x);
                t = std::min (t, y);
                r = std::max (r, x);
                b = std::max (b, y);
            }
    // With no ink the start values stay inverted, r below l, and the result is an empty rectangle.
    // The + 1 is there because r and b are the last inked pixels: ink in columns 60 to 64 is 5
    // wide, and getRight() then gives 65.
    return r < l ? juce::Rectangle<int>() : juce::Rectangle<int> (l, t, r - l + 1, b - t + 1);
}

// Tells how strongly a text was drawn: antialiased edges are fainter than the strokes, so the
// highest alpha is that of the ink itself. An area without ink gives 0.
int maxAlpha (const juce::Image& image, juce::Rectangle<int> region)
{
    int m = 0;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
            m = std::max (m, (int) image.getPixelAt (x, y).getAlpha());
    return m;
}

/** The colour of the fully opaque pixels in a region, or transparent when there are none;
    fails when they are not all one colour. */
juce::Colour solidInk (const juce::Image& image, juce::Rectangle<int> region)
{
    juce::Colour found;
    for (int y = region.getY(); y < region.getBottom(); ++y)
        for (int x = region.getX(); x < region.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() != maxAlpha (image, { x, y, 1, 1 }) || c.getAlpha() == 0)
                continue;
            // Only fully opaque pixels are compared. The edge of a stroke is stored premultiplied
            // with a lower alpha, and its colour read back can be rounded away from the ink's.
            if (c.getAlpha() == 255)
            {
                if (found.isTransparent())
                    found = c;
                EXPECT_EQ (c, found) << x << "," << y;
            }
        }
    return found;
}

bool isBlank (const juce::Image& image) { return inkBounds (image, image.getBounds(), 0).isEmpty(); }

bool sameBytes (const juce::Image& a, const juce::Image& b)
{
    // Size and format must agree before the bytes are read, because the loop uses a's width and
    // pixel stride for both images.
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    // Rows are compared one at a time and only over the pixels' own bytes, since a line in memory
    // can be longer than that and the padding means nothing.
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

Note sampleNote()
{
    Note n;
    n.kind = Kind::yellow;
    n.title = "new version";
    n.body = "Tovmark 0.7 is ready. It brings a warmer amp and a quieter gate.";
    n.footer = "Downloaded 12 MB of 40 MB";
    n.primary = "Install";
    n.secondary = "later";
    return n;
}

// The underline band of the action words lies below the baseline of words without descenders.
const juce::Rectangle<int> underlineBand{ 40, 628, 520, 20 };
} // namespace

TEST (Postit, ClearedNoteIsBlueAndEmpty)
{
    const Note fresh;
    // Seven fields make six separators: title, body, primary, secondary and footer are empty, then
    // come the colour word and the hover number.
    EXPECT_EQ (fresh.stamp(), "|||||blue|0");

    auto n = sampleNote();
    n.hover = 2;
    n.clear();
    EXPECT_EQ (n.kind, Kind::blue);
    EXPECT_EQ (n.hover, 0);
    EXPECT_EQ (n.stamp(), "|||||blue|0");
    EXPECT_TRUE (n.title.isEmpty() && n.body.isEmpty() && n.primary.isEmpty() && n.secondary.isEmpty() && n.footer.isEmpty());
}

// The stamp goes into drawOnQuad's cache key, so a field left out of it would let an old picture
// be shown after that field changed.
TEST (Postit, StampJoinsTextsColourWordAndHover)
{
    struct Case
    {
        // A plain int, so that the table can hold values outside the named kinds: 7 and -1 must
        // both give the word pink, like 2.
        int kind;
        int hover;
        const char* expected;
    };
    const Case cases[] = {
        { 0, 0, "t|b|p|s|f|yellow|0" },
        { 1, 1, "t|b|p|s|f|blue|1" },
        { 2, 2, "t|b|p|s|f|pink|2" },
        { 7, 0, "t|b|p|s|f|pink|0" },
        { -1, 0, "t|b|p|s|f|pink|0" },
    };
    for (const auto& c : cases)
    {
        Note n;
        n.kind = (Kind) c.kind;
        n.title = "t";
        n.body = "b";
        n.primary = "p";
        n.secondary = "s";
        n.footer = "f";
        n.hover = c.hover;
        EXPECT_EQ (n.stamp(), c.expected);
    }
    EXPECT_EQ (ZB::Postit::colourWord (Kind::yellow), "yellow");
    EXPECT_EQ (ZB::Postit::colourWord ((Kind) 3), "pink");
}

TEST (Postit, HandIsCaveatAtSizeTimesOnePointTwoTwo)
{
    const auto regular = ZB::Postit::hand (50.0f, false);
    const auto heavy = ZB::Postit::hand (50.0f, true);
    EXPECT_FLOAT_EQ (regular.getHeight(), 61.0f);
    EXPECT_FLOAT_EQ (heavy.getHeight(), 61.0f);
    EXPECT_TRUE (regular.getTypefaceName().contains ("Caveat"));
    EXPECT_TRUE (heavy.getTypefaceName().contains ("Caveat"));
    EXPECT_TRUE (regular.getTypefaceStyle().contains ("Medium")) << regular.getTypefaceStyle();
    EXPECT_TRUE (heavy.getTypefaceStyle().contains ("Bold")) << heavy.getTypefaceStyle();

    // One typeface per weight for the whole process.
    EXPECT_EQ (ZB::Postit::hand (12.0f, false).getTypefacePtr(), regular.getTypefacePtr());
    EXPECT_EQ (ZB::Postit::hand (90.0f, true).getTypefacePtr(), heavy.getTypefacePtr());
    EXPECT_NE (regular.getTypefacePtr(), heavy.getTypefacePtr());

    // The heavy weight is heavier.
    EXPECT_GT (heavy.getStringWidthFloat ("Install"), regular.getStringWidthFloat ("Install"));
}

TEST (Postit, WideSheetCarriesOnlyTheTitleCentred)
{
    const auto n = sampleNote();
    const auto wide = n.flatWide();
    ASSERT_EQ (wide.getBounds(), juce::Rectangle<int> (0, 0, 720, 720));
    ASSERT_EQ (wide.getFormat(), juce::Image::ARGB);

    const auto ink = inkBounds (wide, wide.getBounds());
    ASSERT_FALSE (ink.isEmpty());
    // The box is centred on x = 70 + 580 / 2 = 360 and y = 120 + 440 / 2 = 340, the centres
    // checked next. The vertical tolerance is wider because the middle of the ink depends on which
    // letters rise or hang.
    EXPECT_TRUE (juce::Rectangle<int> (70, 120, 580, 440).expanded (4).contains (ink)) << ink.toString();
    EXPECT_NEAR (ink.getCentreX(), 360, 24) << ink.toString();
    EXPECT_NEAR (ink.getCentreY(), 340, 60) << ink.toString();
    EXPECT_GT (ink.getWidth(), 300); // big letters: the room sees them from afar
    EXPECT_EQ (solidInk (wide, ink), juce::Colour (0xff2b2418));

    auto onlyBody = n;
    onlyBody.title.clear();
    EXPECT_TRUE (isBlank (onlyBody.flatWide()));
}

TEST (Postit, CloseSheetPlacesBodyFooterAndActionWords)
{
    const auto n = sampleNote();
    const auto close = n.flatClose();
    ASSERT_EQ (close.getBounds(), juce::Rectangle<int> (0, 0, 720, 720));

    // Everything lies within the union of the text boxes and the underline.
    const auto all = inkBounds (close, close.getBounds(), 0);
    EXPECT_TRUE (juce::Rectangle<int> (56, 56, 608, 600).contains (all)) << all.toString();

    // The region stops at row 455, between the body box, which ends at 450, and the footer box,
    // which starts at 460, so footer ink cannot count as body.
    const auto body = inkBounds (close, { 0, 0, 720, 455 });
    EXPECT_TRUE (juce::Rectangle<int> (60, 60, 600, 390).expanded (3).contains (body)) << body.toString();
    EXPECT_LT (body.getX(), 70); // top-left aligned
    EXPECT_LT (body.getY(), 80);
    EXPECT_EQ (solidInk (close, body), juce::Colour (0xff2b2418));

    const juce::Rectangle<int> footerBox (64, 460, 592, 90);
    EXPECT_FALSE (inkBounds (close, footerBox).isEmpty());
    EXPECT_EQ (maxAlpha (close, footerBox), 0xd9);

    // A footer that repeats a short body is not written again under it.
    auto repeated = n;
    repeated.body = "Download paused.";
    repeated.footer = repeated.body;
    EXPECT_TRUE (inkBounds (repeated.flatClose(), footerBox).isEmpty());

    const auto primary = inkBounds (close, { 0, 560, 320, 70 });
    ASSERT_FALSE (primary.isEmpty());
    EXPECT_LT (primary.getX(), 70);
    EXPECT_EQ (solidInk (close, primary), juce::Colour (0xff1d4a8a));

    const juce::Rectangle<int> secondaryBox (420, 560, 120, 70);
    const auto secondary = inkBounds (close, secondaryBox);
    ASSERT_FALSE (secondary.isEmpty());
    EXPECT_NEAR (secondary.getRight(), 530, 6); // right-aligned in the box ending at 530
    // 0xcc is 204 of 255, or 80 percent; the hover test expects 255 for the same word once it is
    // highlighted.
    EXPECT_EQ (maxAlpha (close, secondaryBox), 0xcc);

    // The title never appears on the close-up sheet.
    Note titleOnly;
    titleOnly.title = "hello";
    EXPECT_TRUE (isBlank (titleOnly.flatClose()));
}

TEST (Postit, HoverHighlightsOneActionWord)
{
    auto n = sampleNote();
    const auto plain = n.flatClose();
    n.hover = 1;
    const auto primaryHot = n.flatClose();
    n.hover = 2;
    const auto secondaryHot = n.flatClose();

    // Primary: brighter colour, bigger letters, thicker underline.
    const juce::Rectangle<int> primaryWord (0, 560, 320, 68);
    EXPECT_EQ (solidInk (primaryHot, inkBounds (primaryHot, primaryWord)), juce::Colour (0xff0b63c4));
    EXPECT_GT (inkBounds (primaryHot, primaryWord).getWidth(), inkBounds (plain, primaryWord).getWidth());

    // Counts the underline's rows in a strip six pixels wide near its left end. A row counts only
    // with an alpha above 128, so a softly covered edge row does not add to the thickness.
    auto underlineRows = [] (const juce::Image& sheet)
    { return inkBounds (sheet, { 60, 628, 6, 20 }, 128).getHeight(); };
    EXPECT_GE (underlineRows (plain), 2);
    EXPECT_LE (underlineRows (plain), 4);
    EXPECT_GE (underlineRows (primaryHot), underlineRows (plain) + 2);

    // The underline starts under the word's start and ends six pixels past its advance.
    const auto underline = inkBounds (plain, { 40, 628, 380, 20 });
    EXPECT_NEAR (underline.getX(), 59, 1);
    EXPECT_NEAR (underline.getRight(), 66.0f + ZB::Postit::hand (50.0f, true).getStringWidthFloat ("Install"), 2.0f);
    const auto hotUnderline = inkBounds (primaryHot, { 40, 628, 380, 20 });
    EXPECT_NEAR (hotUnderline.getRight(), 66.0f + ZB::Postit::hand (53.0f, true).getStringWidthFloat ("Install"), 3.0f);

    // Secondary: underlined only while highlighted, then fully opaque.
    const juce::Rectangle<int> secondaryUnderline (400, 628, 140, 20);
    EXPECT_TRUE (inkBounds (plain, secondaryUnderline).isEmpty());
    EXPECT_TRUE (inkBounds (primaryHot, secondaryUnderline).isEmpty());
    const auto line = inkBounds (secondaryHot, secondaryUnderline);
    ASSERT_FALSE (line.isEmpty());
    EXPECT_NEAR (line.getRight(), 533, 2);
    EXPECT_EQ (maxAlpha (secondaryHot, { 420, 560, 120, 68 }), 255);

    // Nothing else changes with the hover.
    EXPECT_TRUE (sameBytes (plain.getClippedImage ({ 0, 0, 720, 555 }).createCopy(), secondaryHot.getClippedImage ({ 0, 0, 720, 555 }).createCopy()));
}

TEST (Postit, DrawOnQuadWarpsIntoTheGrownAreaOnce)
{
    const auto n = sampleNote();
    const auto flat = n.flatWide();
    const auto quad = rectQuad (10, 20, 110, 70);

    juce::Image target (juce::Image::ARGB, 200, 120, true);
    juce::Image cache;
    juce::String key;
    {
        juce::Graphics g (target);
        ZB::Postit::drawOnQuad (g, flat, quad, cache, key, n.stamp(), 1.0f);
    }
    ASSERT_TRUE (cache.isValid());
    // The cache covers the quad's bounds grown by one pixel on each side: x 10 to 110 becomes 9 to
    // 111, 102 wide, and y 20 to 70 becomes 19 to 71, 52 high.
    EXPECT_EQ (cache.getBounds(), juce::Rectangle<int> (0, 0, 102, 52));
    // The key joins the caller's stamp, the grown area as x, y, width and height, and three
    // numbers, of which the first two match the quad's sides of 100 and 50.
    EXPECT_EQ (key, n.stamp() + "|9 19 102 52|100.0000,50.0000,0.0000000");

    const auto ink = inkBounds (target, target.getBounds(), 0);
    ASSERT_FALSE (ink.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (10, 20, 100, 50).contains (ink)) << ink.toString();

    // Same note, quad and stamp: the kept picture is drawn, not warped again.
    const auto first = cache;
    {
        juce::Graphics g (target);
        ZB::Postit::drawOnQuad (g, flat, quad, cache, key, n.stamp(), 1.0f);
    }
    // Image's == compares the shared pixel storage, not the pixels, so it holds only if the cache
    // was left alone. Keeping first also keeps the old storage alive, so a new picture cannot turn
    // up at the same address.
    EXPECT_TRUE (cache == first);

    // A new stamp or a moved quad warps again.
    {
        juce::Graphics g (target);
        ZB::Postit::drawOnQuad (g, flat, quad, cache, key, n.stamp() + "|w", 1.0f);
    }
    EXPECT_FALSE (cache == first);
    EXPECT_TRUE (key.startsWith (n.stamp() + "|w|9 19 102 52|"));

    const auto second = cache;
    {
        juce::Graphics g (target);
        ZB::Postit::drawOnQuad (g, flat, rectQuad (10, 20, 111, 70), cache, key, n.stamp() + "|w", 1.0f);
    }
    EXPECT_FALSE (cache == second);
    // One more pixel of width changes the area from 102 to 103 and the side from 100 to 101, so
    // the quad forces a new warp although the stamp is the same.
    EXPECT_EQ (key, n.stamp() + "|w|9 19 103 52|101.0000,50.0000,0.0000000");
}

TEST (Postit, DrawOnQuadRefusesDegenerateAndHugeQuads)
{
    const auto flat = sampleNote().flatWide();

    struct Case
    {
        const char* name;
        Quad quad;
        int cachedWidth; // 0: nothing drawn, cache untouched
    };
    // Growing by one pixel on each side adds two: 7998 gives 8000, which is still accepted, and
    // 7999 gives 8001, which is refused. 7998.5 is rounded out to 7999 first and so also ends at
    // 8001. In the degenerate quad three corners lie on one line, and no perspective map takes a
    // rectangle to that.
    const Case cases[] = {
        { "degenerate", { { { 0, 5 }, { 10, 0 }, { 20, 0 }, { 30, 0 } } }, 0 },
        { "7998 pixels wide", rectQuad (0, 0, 7998, 2), 8000 },
        { "7999 pixels wide", rectQuad (0, 0, 7999, 2), 0 },
        { "7999 pixels high", rectQuad (0, 0, 2, 7999), 0 },
        { "7998.5 pixels wide ends past the limit", rectQuad (0, 0, 7998.5f, 2), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Image target (juce::Image::ARGB, 64, 64, true);
        const juce::Image kept (juce::Image::ARGB, 3, 3, true);
        auto cache = kept;
        juce::String key = "kept";
        {
            juce::Graphics g (target);
            ZB::Postit::drawOnQuad (g, flat, c.quad, cache, key, "s", 1.0f);
        }
        if (c.cachedWidth == 0)
        {
            EXPECT_TRUE (cache == kept);
            EXPECT_EQ (key, "kept");
            EXPECT_TRUE (isBlank (target));
        }
        else
        {
            EXPECT_EQ (cache.getWidth(), c.cachedWidth);
            EXPECT_NE (key, "kept");
        }
    }
}

TEST (Postit, SmallAreasGetTheSheetShrunkWellBeforeTheWarp)
{
    // Fine detail that a plain bilinear warp would alias: the close-up sheet's handwriting.
    const auto flat = sampleNote().flatClose();

    struct Case
    {
        float span; // quad from 0 to span in both directions
        int areaWidth;
        int prescaledSide; // 0: warped from the sheet itself
    };
    // The sheet is shrunk to twice the area when that is smaller than its 720 pixels: 357 + 2 =
    // 359 gives 718, 358 + 2 = 360 gives exactly 720 and so no shrinking, and 2 + 2 = 4 gives 8.
    for (const auto c : { Case{ 357.0f, 359, 718 }, Case{ 358.0f, 360, 0 }, Case{ 2.0f, 4, 8 } })
    {
        SCOPED_TRACE (c.areaWidth);
        const auto quad = rectQuad (0, 0, c.span, c.span);
        juce::Image target (juce::Image::ARGB, 400, 400, true);
        juce::Image cache;
        juce::String key;
        {
            juce::Graphics g (target);
            ZB::Postit::drawOnQuad (g, flat, quad, cache, key, "s", 1.0f);
        }
        ASSERT_EQ (cache.getWidth(), c.areaWidth);

        const auto map = ZB::Persp::fromQuad (quad);
        const juce::Rectangle<int> area (-1, -1, c.areaWidth, c.areaWidth);
        const auto direct = ZB::warpToQuad (flat, map, area);
        if (c.prescaledSide == 0)
        {
            EXPECT_TRUE (sameBytes (cache, direct));
        }
        else
        {
            // Byte equality depends on the same resampling quality and on a single rescale, so a
            // change to how drawOnQuad shrinks the sheet has to be made here too.
            const auto shrunk = flat.rescaled (c.prescaledSide, c.prescaledSide, juce::Graphics::highResamplingQuality);
            EXPECT_TRUE (sameBytes (cache, ZB::warpToQuad (shrunk, map, area)));
            // Makes sure the shrinking matters: if both ways gave the same bytes, the check above
            // would prove nothing.
            EXPECT_FALSE (sameBytes (cache, direct));
        }
    }
}

TEST (Postit, DrawOnQuadAppliesTheOpacity)
{
    juce::Image white (juce::Image::ARGB, 720, 720, false);
    white.clear (white.getBounds(), juce::Colours::white);

    for (const float opacity : { 1.0f, 0.5f, 0.0f })
    {
        SCOPED_TRACE (opacity);
        juce::Image target (juce::Image::ARGB, 100, 100, true);
        juce::Image cache;
        juce::String key;
        {
            juce::Graphics g (target);
            ZB::Postit::drawOnQuad (g, white, rectQuad (10, 10, 90, 90), cache, key, "s", opacity);
            // The state is restored: later drawing is not faded.
            g.setColour (juce::Colours::black);
            g.fillRect (0, 95, 5, 5);
        }
        EXPECT_NEAR (target.getPixelAt (50, 50).getAlpha(), 255.0f * opacity, 1.5f);
        EXPECT_EQ (target.getPixelAt (2, 97), juce::Colours::black);
    }
}

TEST (Postit, NotesSnapshot)
{
    auto n = sampleNote();
    n.hover = 1;
    const auto wide = n.flatWide();
    const auto close = n.flatClose();

    // The two flat sheets on paper, then both warped onto post-its seen at an angle.
    juce::Image view (juce::Image::RGB, 1440, 1120, true);
    juce::Graphics g (view);
    g.fillAll (juce::Colour (0xff5d6670));
    const juce::Colour paper (0xfff7e27a);
    g.setColour (paper);
    g.fillRect (0, 0, 720, 720);
    g.fillRect (720, 0, 720, 720);
    g.drawImageAt (wide, 0, 0);
    g.drawImageAt (close, 720, 0);

    const Quad wideQuad{ { { 140, 780 }, { 470, 760 }, { 500, 1080 }, { 120, 1060 } } };
    const Quad closeQuad{ { { 820, 760 }, { 1330, 800 }, { 1300, 1100 }, { 790, 1090 } } };
    juce::Image wideCache, closeCache;
    juce::String wideKey, closeKey;
    for (const auto* q : { &wideQuad, &closeQuad })
    {
        juce::Path p;
        p.addQuadrilateral ((*q)[0].x, (*q)[0].y, (*q)[1].x, (*q)[1].y, (*q)[2].x, (*q)[2].y, (*q)[3].x, (*q)[3].y);
        g.setColour (paper);
        g.fillPath (p);
    }
    // Each sheet has its own cache, key and stamp suffix. With a shared cache the two differing
    // keys would make each draw replace the other's picture.
    ZB::Postit::drawOnQuad (g, wide, wideQuad, wideCache, wideKey, n.stamp() + "|w", 1.0f);
    ZB::Postit::drawOnQuad (g, close, closeQuad, closeCache, closeKey, n.stamp() + "|c", 1.0f);

    widgettest::saveSnapshot (view, "postit-notes");
}
} // namespace TOV_UNITY_ID
