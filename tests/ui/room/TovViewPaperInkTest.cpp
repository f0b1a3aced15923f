// The ink of the preset paper: the page drawn flat and laid onto the generated paper's
// close-up, saved under snapshots/devices/ for a person to look at, with colours checked at
// places the page's layout fixes.

#include "RoomSceneSupport.h"
#include "RoomViewSupport.h"

#include "common/AppPaths.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
/** A view with a private preset folder and the presets it is given, the paper open. */
struct PaperInkRig
{
    tov::test::ScopedHome home{ "tov-paper-ink" };
    RoomTest::SceneFolder scene;
    std::unique_ptr<TovView> view;

    explicit PaperInkRig (const juce::StringArray& presets, const juce::File& art = {})
    {
        const auto folder = AppPaths::dataDir();
        folder.createDirectory();
        for (const auto& name : presets)
            folder.getChildFile (name + ".xml").replaceWithText ("<Tovmark/>");
        view = std::make_unique<TovView> (art == juce::File() ? scene.art : art);
        view->unit = "paper";
        view->zoom = 1.0f;
    }

    juce::File preset (const juce::String& name) const { return AppPaths::dataDir().getChildFile (name + ".xml"); }

    /** The page as the view renders it: transparent, 630 x 891. */
    juce::Image ink() const
    {
        juce::Image page (juce::Image::ARGB, 630, 891, true, juce::SoftwareImageType());
        juce::Graphics g (page);
        view->drawPaperInk (g);
        return page;
    }
};

/** The page laid on the paper's own colour, as a person would see it. */
juce::Image inkOnPaper (const juce::Image& ink)
{
    juce::Image sheet (juce::Image::RGB, ink.getWidth(), ink.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (sheet);
    g.fillAll (TovView::kPaper);
    g.drawImageAt (ink, 0, 0);
    return sheet;
}

void savePaperSnapshot (const juce::Image& image, const juce::String& name)
{
    ArtTest::writePng (RoomTest::devicesSnapshot (name), image);
}

/** Inked pixels in a rectangle of the page, and how many of them lean to a colour. */
struct PaperInkCount
{
    int inked = 0, red = 0, blue = 0;
};

PaperInkCount countPaperInk (const juce::Image& ink, juce::Rectangle<int> area)
{
    PaperInkCount n;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = ink.getPixelAt (x, y);
            if (c.getAlpha() < 90)
                continue;
            ++n.inked;
            n.red += c.getRed() > c.getBlue() + 40 ? 1 : 0;
            n.blue += c.getBlue() > c.getRed() + 40 ? 1 : 0;
        }
    return n;
}

TEST (PaperInk, RulesMarginAndTheListedRows)
{
    const juce::StringArray names{ "Clean", "crunch", "Lead 2", "A very long name that runs on and on across the whole ruled line", "Solo", "Warm", "Seventh" };
    PaperInkRig rig (names);
    auto& v = *rig.view;
    v.paperLoaded = rig.preset ("crunch");
    v.paperHover = TovView::paperDeleteId (1);
    v.paperTyping = true;
    v.paperInput.text = "deep blue sea";
    v.paperInput.caret = 9;
    v.paperInput.anchor = 5;
    v.paperMessage = "Saved \"Warm\".";
    const auto page = rig.ink();
    savePaperSnapshot (inkOnPaper (page), "paper_ink");

    // Ruled lines every 38 units from 196, in rule blue; nothing between them at the right edge.
    for (int k = 0; k < 18; ++k)
    {
        SCOPED_TRACE (k);
        const auto line = page.getPixelAt (615, 196 + 38 * k);
        EXPECT_GT (line.getAlpha(), 20);
        EXPECT_GT (line.getBlue(), line.getRed());
        EXPECT_EQ (page.getPixelAt (615, 196 + 38 * k + 15).getAlpha(), 0);
    }
    // The margin in red at x 92, above the title.
    const auto margin = page.getPixelAt (92, 20);
    EXPECT_GT (margin.getAlpha(), 20);
    EXPECT_GT (margin.getRed(), margin.getBlue());
    EXPECT_EQ (page.getPixelAt (100, 20).getAlpha(), 0);

    // Title in red, typed name in blue, selection tint behind it.
    EXPECT_GT (countPaperInk (page, { 108, 40, 250, 80 }).red, 200);
    EXPECT_GT (countPaperInk (page, { 108, 240, 200, 28 }).blue, 50);

    // Row 1 is hovered on its delete mark: shaded, with its marks; other rows are bare.
    const auto shadedRow = page.getPixelAt (400, 454 - 5);
    EXPECT_GT (shadedRow.getAlpha(), 0);
    EXPECT_EQ (page.getPixelAt (400, 416 + 38 * 2 - 5).getAlpha(), 0);
    EXPECT_GT (countPaperInk (page, { 538, 430, 54, 28 }).red, 20) << "the delete mark";
    EXPECT_EQ (countPaperInk (page, { 430, 416 + 38 * 3 - 24, 162, 28 }).inked, 0) << "no marks on a row not hovered";

    // The long name (first in order) is cut before 470 units; "<- playing" follows the short
    // circled name of row 2, and the circle surrounds it.
    EXPECT_EQ (countPaperInk (page, { 107 + 475, 416 - 24, 630 - 107 - 475, 28 }).inked, 0);
    EXPECT_GT (countPaperInk (page, { 107 + 300, 416 - 24, 160, 28 }).blue, 20);
    EXPECT_GT (countPaperInk (page, { 190, 416 + 76 - 24, 150, 28 }).red, 20);
    EXPECT_GT (countPaperInk (page, { 96, 416 + 76 - 30, 8, 38 }).red, 3);

    // Seven presets: the hint and "next page ->".
    EXPECT_GT (countPaperInk (page, { 460, 772, 132, 30 }).inked, 20);
}

TEST (PaperInk, ConfirmationReplacesHintAndTurnsAndHighlightsItsRow)
{
    PaperInkRig rig ({ "Clean", "Lead", "One", "Two", "Three", "Four", "Five" });
    auto& v = *rig.view;
    v.paperConfirmKind = 3;
    v.paperConfirmIndex = 1;
    v.paperConfirmName = "Five";
    v.paperHover = 1; // a hover left over from before the question shows no marks
    const auto page = rig.ink();
    savePaperSnapshot (inkOnPaper (page), "paper_ink_confirm");

    EXPECT_GT (page.getPixelAt (400, 454 - 5).getAlpha(), 0) << "the question's row";
    EXPECT_EQ (countPaperInk (page, { 430, 430, 162, 28 }).inked, 0) << "no marks";
    EXPECT_GT (countPaperInk (page, { 108, 691, 190, 36 }).red, 100) << "the confirming button";
    EXPECT_EQ (countPaperInk (page, { 108, 772, 484, 30 }).inked, 0) << "no hint, no page turns";
}

TEST (PaperInk, RowNumbersContinueAcrossPages)
{
    PaperInkRig rig ({ "a", "b", "c", "d", "e", "f", "g", "h" });
    auto& v = *rig.view;
    v.paperPage = 1;
    const auto page = rig.ink();

    const auto numberAlone = [] (const juce::String& text)
    {
        juce::Image expected (juce::Image::ARGB, 630, 891, true, juce::SoftwareImageType());
        juce::Graphics g (expected);
        g.setColour (juce::Colour (0xff5c4e3f));
        g.setFont (TovView::penFont (25.0f));
        g.drawSingleLineText (text, 80, 416, juce::Justification::right);
        return expected;
    };
    const auto differences = [&page] (const juce::Image& expected)
    {
        int n = 0;
        for (int y = 392; y < 420; ++y)
            for (int x = 40; x < 88; ++x)
                n += std::abs (page.getPixelAt (x, y).getAlpha() - expected.getPixelAt (x, y).getAlpha()) > 40 ? 1 : 0;
        return n;
    };
    EXPECT_LT (differences (numberAlone ("7.")), 5);
    EXPECT_GT (differences (numberAlone ("1.")), 20);
}

TEST (PaperInk, EmptyListShowsOnlyItsTwoLines)
{
    PaperInkRig rig ({});
    auto& v = *rig.view;
    v.paperConfirmKind = 2;
    const auto page = rig.ink();
    savePaperSnapshot (inkOnPaper (page), "paper_ink_empty");
    EXPECT_GT (countPaperInk (page, { 108, 392, 300, 28 }).blue, 50) << "No tones yet.";
    EXPECT_GT (countPaperInk (page, { 108, 436, 400, 24 }).inked, 20);
    EXPECT_EQ (countPaperInk (page, { 96, 470, 534, 400 }).inked, 0);
}

TEST (PaperInk, TheNameScrollsToKeepTheCaretAndReturnsWhenTypingEnds)
{
    PaperInkRig rig ({});
    auto& v = *rig.view;
    v.paperTyping = true;
    v.paperInput.text = juce::String::repeatedString ("Wide ", 9) + "end";
    v.paperInput.caret = v.paperInput.anchor = v.paperInput.text.length();
    const auto whole = v.paperTextX (v.paperInput.text.length());
    ASSERT_GT (whole, 324.0f);
    rig.ink();
    EXPECT_NEAR (v.paperScroll, whole - 324.0f, 0.01f);

    v.paperInput.caret = v.paperInput.anchor = 0;
    rig.ink();
    EXPECT_EQ (v.paperScroll, 0.0f);

    v.paperInput.caret = v.paperInput.anchor = v.paperInput.text.length();
    rig.ink();
    v.paperTyping = false;
    rig.ink();
    EXPECT_EQ (v.paperScroll, 0.0f);
}

TEST (PaperInk, TheCacheKeyFollowsWhatTheInkShows)
{
    PaperInkRig rig ({ "Clean" });
    auto& v = *rig.view;
    const auto base = v.paperInkState();
    const std::pair<const char*, std::function<void (TovView&)>> changes[] = {
        { "typing", [] (TovView& t)
          { t.paperTyping = true; } },
        { "text", [] (TovView& t)
          { t.paperInput.text = "x"; } },
        { "caret", [] (TovView& t)
          { t.paperInput.caret = 1; } },
        { "blink", [] (TovView& t)
          { t.paperCaretOn = !t.paperCaretOn; } },
        { "hover", [] (TovView& t)
          { t.paperHover = 0; } },
        { "message", [] (TovView& t)
          { t.paperMessage = "m"; } },
        { "page", [] (TovView& t)
          { t.paperPage = 1; } },
        { "question", [] (TovView& t)
          { t.paperConfirmKind = 3; } },
        { "circle", [&rig] (TovView& t)
          { t.paperLoaded = rig.preset ("Clean"); } },
        { "list", [&rig] (TovView& t)
          { t.presetFiles.add (rig.preset ("More")); } },
    };
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        PaperInkRig other ({ "Clean" });
        change (*other.view);
        EXPECT_NE (other.view->paperInkState(), base);
    }
}

#if defined(TOV_TEST_ART_DIR)
TEST (PaperInk, CloseUpOfTheGeneratedPaper)
{
    PaperInkRig rig ({ "Clean", "crunch", "Lead 2", "Lead 10" }, juce::File (TOV_TEST_ART_DIR));
    auto& v = *rig.view;
    v.setSize (1064, 588);
    v.coverFit();
    v.paperLoaded = rig.preset ("crunch");
    v.refreshPresetFiles();

    const auto paint = [&v] (bool ink)
    {
        juce::Image image (juce::Image::RGB, 1064, 588, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff090909));
        v.drawCloseUp (g);
        if (ink)
            v.drawPaperClose (g);
        return image;
    };
    const auto bare = paint (false), inked = paint (true);
    savePaperSnapshot (inked, "paper_close");

    // Ink lands inside the sheet only, and there darkens the paper.
    auto quad = v.closeQuad ("paper");
    juce::Path sheet;
    sheet.startNewSubPath (quad[0].transformedBy (v.cover));
    for (int i = 1; i < 4; ++i)
        sheet.lineTo (quad[(size_t) i].transformedBy (v.cover));
    sheet.closeSubPath();
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < 588; y += 2)
        for (int x = 0; x < 1064; x += 2)
        {
            const auto a = bare.getPixelAt (x, y), b = inked.getPixelAt (x, y);
            if (a == b)
                continue;
            if (sheet.contains ((float) x, (float) y))
                ++changedInside;
            else if (!sheet.getBounds().expanded (3.0f).contains ((float) x, (float) y))
                ++changedOutside;
        }
    EXPECT_GT (changedInside, 2000);
    EXPECT_EQ (changedOutside, 0);

    // A click on the first row's place loads it through the view's own mapping.
    juce::StringArray loaded;
    v.onLoadPreset = [&loaded] (juce::File f)
    { loaded.add (f.getFileNameWithoutExtension()); };
    juce::Point<float> onRow;
    const auto persp = ZB::Persp::fromQuad ({ quad[0].transformedBy (v.cover), quad[1].transformedBy (v.cover), quad[2].transformedBy (v.cover), quad[3].transformedBy (v.cover) });
    ASSERT_TRUE (persp.ok);
    // Search the view for a pixel that maps onto row 0's middle.
    for (int y = 0; y < 588 && onRow.isOrigin(); ++y)
        for (int x = 0; x < 1064 && onRow.isOrigin(); ++x)
        {
            juce::Point<float> p;
            if (v.paperPoint ({ (float) x, (float) y }, p) && std::abs (p.x - 250.0f) < 3.0f && std::abs (p.y - 400.0f) < 3.0f)
                onRow = { (float) x, (float) y };
        }
    ASSERT_FALSE (onRow.isOrigin());
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    v.mouseDown (juce::MouseEvent (source, onRow, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &v, &v, juce::Time::getCurrentTime(), onRow, juce::Time::getCurrentTime(), 1, false));
    EXPECT_EQ (loaded, juce::StringArray ("Clean"));
}
#endif
} // namespace
} // namespace TOV_UNITY_ID
