// How the office looks: the back key's colours from its glow and flash, where the back key and
// the help chip go, the message without the office picture, the fallback view, the telephone
// keys' glow, and the note on the wall and in close-up, probed at points of the layout table.
// Each painted view is saved under build/snapshots/office for a person to look at.

#include "ui/art/ArtFolders.h"
#include "ui/office/OfficeViewTestSupport.h"
#include "tools/room_art/Layout.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
using namespace OfficeTest;
using View = OfficeView::View;
using Kind = ZB::Postit::Kind;

const juce::Colour background (0xff14100c);

/** Pixels of a box within a tolerance (per channel) of a colour. */
int pixelsNear (const juce::Image& image, juce::Rectangle<int> box, juce::Colour colour, int tolerance)
{
    int n = 0;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            n += std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance && std::abs (c.getBlue() - colour.getBlue()) <= tolerance ? 1 : 0;
        }
    return n;
}

/** The mean colour of the 7 x 7 pixels around a point, to look past grain and ink. */
juce::Colour meanAround (const juce::Image& image, juce::Point<int> p)
{
    int r = 0, g = 0, b = 0, n = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx, ++n)
        {
            const auto c = image.getPixelAt (p.x + dx, p.y + dy);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
    return juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
}

/** The colour as it reads back from a transparent ARGB picture it was painted into. */
juce::Colour readBack (juce::Colour c)
{
    juce::Image one (juce::Image::ARGB, 1, 1, true, juce::SoftwareImageType());
    one.setPixelAt (0, 0, c);
    return one.getPixelAt (0, 0);
}

struct BackKeyCase
{
    float glow, flash;
    juce::uint32 body, label;
};

TEST (OfficeBackKey, ColoursFollowGlowAndFlash)
{
    const BackKeyCase cases[] = {
        { 0.0f, 0.0f, 0xcc17140f, 0xffd8ccb4 }, // at rest
        { 1.0f, 0.0f, 0xcc53504d, 0xffe1d7c5 }, // hovered and settled
        { 1.0f, 1.0f, 0xcc0f0d0a, 0xffd8ccb4 }, // the instant of a press
        { 0.0f, 1.0f, 0xcc0f0d0a, 0xffd8ccb4 }, // pressed without hover
        { 1.0f, 0.5f, 0xcc2e2c28, 0xffddd2bd }, // a press half gone
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.glow) + " / " + juce::String (c.flash));
        EXPECT_EQ (OfficeView::backKeyBody (c.glow, c.flash).getARGB(), c.body);
        EXPECT_EQ (OfficeView::backKeyLabel (c.glow, c.flash).getARGB(), c.label);
    }
}

TEST (OfficeBackKey, IsPaintedInItsBodyColourWithItsHaloOnlyWhenLit)
{
    for (const auto& [glow, flash] : { std::pair (0.0f, 0.0f), std::pair (1.0f, 1.0f), std::pair (1.0f, 0.0f) })
    {
        SCOPED_TRACE (juce::String (glow) + " / " + juce::String (flash));
        OfficeView office;
        office.setSize (400, 300);
        office.backGlow = glow;
        office.pressFlash = flash;
        juce::Image image (juce::Image::ARGB, 400, 300, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            office.drawBackKey (g, {});
        }
        EXPECT_EQ (office.backKey, juce::Rectangle<float> (22, 247, 158, 31));
        const bool lit = glow * (1.0f - flash) > 0.01f;
        // Beside the key, only the halo.
        EXPECT_EQ (image.getPixelAt (20, 262).getAlpha() > 0, lit);
        if (!lit)
        {
            EXPECT_EQ (image.getPixelAt (40, 262), readBack (OfficeView::backKeyBody (glow, flash)));
        }
    }
}

TEST (OfficeChrome, BackKeyAndChipSitAtTheBottomLeftAndTheChipOnlyInTheWideView)
{
    OfficeView office;
    office.setSize (1064, 588);
    office.load (artDir());

    for (const auto v : { View::wide, View::phone, View::noteCloseUp })
    {
        office.view = v;
        paintOffice (office);
        EXPECT_EQ (office.backKey, juce::Rectangle<float> (22, 535, 158, 31));
        EXPECT_EQ (office.helpChip, v == View::wide ? juce::Rectangle<float> (188, 535, 31, 31) : juce::Rectangle<float>());
    }
}

TEST (OfficePaint, WithoutTheOfficePictureOnlyTheMessageShows)
{
    ArtFolder art;
    art.text ("office.json", R"({"res": [190, 105], "wide": {"phone_box": [10, 10, 60, 40]}})");
    art.picture ("office_wide.png", 190, 105, juce::Colours::white);
    OfficeView office;
    office.setSize (400, 300);
    office.load (art.folder);
    int backs = 0;
    office.onBack = [&]
    { ++backs; };

    for (const auto v : { View::wide, View::phone, View::noteCloseUp })
    {
        office.view = v;
        const auto image = paintOffice (office);
        // The corners and the back key's place are bare; the middle row carries the message.
        const juce::Rectangle<int> bottom (0, 240, 400, 60), top (0, 0, 400, 120);
        EXPECT_EQ (pixelsNear (image, bottom, background, 0), bottom.getWidth() * bottom.getHeight());
        EXPECT_EQ (pixelsNear (image, top, background, 0), top.getWidth() * top.getHeight());
        EXPECT_GT (pixelsNear (image, { 100, 140, 200, 20 }, juce::Colour (0xffb8b7b6), 40), 20);
        EXPECT_TRUE (office.backKey.isEmpty());
        EXPECT_TRUE (office.helpChip.isEmpty());
        if (v == View::wide)
            saveSnapshot (image, "missing_office_picture");
    }

    office.view = View::wide;
    click (office, { 101, 262 });
    EXPECT_EQ (backs, 0) << "a back key that is not drawn takes no clicks";
}

TEST (OfficePaint, WithoutTheWidePictureTheFallbackShowsTheOfficeAndWhatIsMissing)
{
    ArtFolder art;
    const juce::Colour picture (0xff3060a0);
    art.picture ("office.png", 1900, 1050, picture);
    OfficeView office;
    office.setSize (760, 420);
    office.load (art.folder);
    office.note.kind = Kind::yellow;
    office.note.title = "Update";
    ASSERT_TRUE (office.diagnostic.startsWith ("office.json missing from "));

    const juce::Rectangle<int> diagnosticLine (22, 14, 716, 18);
    const juce::Colour diagnosticColour (0xffe8b878);

    office.entranceFade = 1.0f;
    auto image = paintOffice (office);
    EXPECT_EQ (image.getPixelAt (500, 200), picture);
    EXPECT_GT (pixelsNear (image, diagnosticLine, diagnosticColour, 30), 20);
    EXPECT_EQ (office.backKey, juce::Rectangle<float> (22, 367, 158, 31));
    EXPECT_TRUE (office.helpChip.isEmpty());
    EXPECT_EQ (image.getPixelAt (203, 382), picture) << "no chip beside the back key";

    // At the start of the entrance the picture is black under the line.
    office.entranceFade = 0.0f;
    image = paintOffice (office);
    EXPECT_EQ (image.getPixelAt (500, 200), juce::Colours::black);
    EXPECT_GT (pixelsNear (image, diagnosticLine, diagnosticColour, 30), 20);

    // For a person to look at: the generated office picture alone.
    ASSERT_TRUE (artDir().getChildFile ("office.png").copyFileTo (art.folder.getChildFile ("office.png")));
    office.setSize (1064, 588);
    office.load (art.folder);
    office.entranceFade = 1.0f;
    saveSnapshot (paintOffice (office), "fallback");
}

TEST (OfficePaint, TelephoneKeysGlowWhenHoveredAndWhenPressed)
{
    OfficeView office;
    office.setSize (1064, 588);
    office.load (artDir());
    office.view = View::phone;
    const auto plain = paintOffice (office);

    const auto capCentre = [&] (int i)
    {
        const auto p = RoomArt::phoneCamera.map (RoomArt::phoneKeyCap (i)).getCentre().transformedBy (office.viewTransform());
        return juce::Point<int> (juce::roundToInt (p.x), juce::roundToInt (p.y));
    };
    const auto warmth = [] (juce::Colour c)
    { return c.getRed() + c.getGreen() - c.getBlue(); };

    const int manual = 3, support = 0;
    office.hoveredKey = RoomArt::phoneKeys()[manual].name;
    const auto hovered = paintOffice (office);
    office.statusKey = office.hoveredKey;
    office.statusAlpha = 1.0f;
    const auto pressed = paintOffice (office);
    saveSnapshot (pressed, "phone");

    const auto m = capCentre (manual), s = capCentre (support);
    EXPECT_GT (warmth (hovered.getPixelAt (m.x, m.y)), warmth (plain.getPixelAt (m.x, m.y)) + 60);
    EXPECT_GT (warmth (pressed.getPixelAt (m.x, m.y)), warmth (hovered.getPixelAt (m.x, m.y)) + 30);
    EXPECT_EQ (pressed.getPixelAt (s.x, s.y), plain.getPixelAt (s.x, s.y)) << "only the lit key glows";
}

TEST (OfficePaint, AKeyGlowReachesOnePointSixKeyWidths)
{
    // A key 30 units wide, the canvas drawn at twice its size: a glow of radius 96 px.
    ArtFolder art;
    const juce::Colour grey (0xff808080);
    art.text ("office.json", R"({"res": [190, 105], "phone": {"keys": {"manual": {"row": [40, 30, 70, 60], "key": [40, 30, 70, 60]}}}})");
    for (const juce::String name : { "office.png", "office_wide.png", "office_phone.png" })
        art.picture (name, 190, 105, grey);
    OfficeView office;
    office.setSize (380, 210);
    office.load (art.folder);
    office.view = View::phone;
    office.statusKey = "manual";
    office.statusAlpha = 1.0f;
    const auto image = paintOffice (office);

    // The key's centre on screen is (110, 90).
    EXPECT_GT (image.getPixelAt (110, 90).getRed(), 0xf0);
    EXPECT_GT (image.getPixelAt (110 + 80, 90).getRed(), grey.getRed() + 4);
    EXPECT_EQ (image.getPixelAt (110 + 100, 90), grey);
    EXPECT_EQ (image.getPixelAt (110, 90 + 100), grey);
}

TEST (OfficePaint, AKeyThatOpensNothingSaysSoAboveTheTelephone)
{
    OfficeView office;
    office.setSize (1064, 588);
    office.load (artDir());
    office.view = View::phone;
    const auto plain = paintOffice (office);
    EXPECT_TRUE (office.noticePlate.isEmpty());
    office.notice = "This build has no web site address, so no page was opened.";
    const auto said = paintOffice (office);
    saveSnapshot (said, "phone_notice");

    ASSERT_FALSE (office.noticePlate.isEmpty());
    const auto line = office.noticePlate.reduced (12.0f, 4.0f).toNearestInt();
    EXPECT_GT (pixelsNear (said, line, juce::Colour (0xffe8b878), 30), 40);
    EXPECT_EQ (pixelsNear (plain, line, juce::Colour (0xffe8b878), 30), 0);
}

// The office's own keys and the notice lie over the photograph in view pixels, while the
// telephone scales with the window: at no allowed size may they cover what takes a click.
TEST (OfficePaint, NeitherTheBackKeyTheChipNorTheNoticeCoversTheTelephoneAtAnySize)
{
    OfficeView office;
    office.load (artDir());
    office.notice = "This build has no web site address, so no page was opened.";
    for (const auto& [w, h] : { std::pair (570, 315), std::pair (646, 357), std::pair (760, 420), std::pair (1064, 588), std::pair (1520, 840), std::pair (2280, 1260), std::pair (3040, 1680) })
    {
        SCOPED_TRACE (juce::String (w) + "x" + juce::String (h));
        office.setSize (w, h);
        const auto t = office.viewTransform();

        office.view = View::wide;
        paintOffice (office);
        for (const auto& mine : { office.backKey, office.helpChip })
            EXPECT_FALSE (mine.intersects (office.phoneBox.transformedBy (t))) << mine.toString();

        office.view = View::phone;
        const auto image = paintOffice (office);
        if (w == 570)
            saveSnapshot (image, "phone_notice_570");
        ASSERT_FALSE (office.noticePlate.isEmpty());
        EXPECT_TRUE (office.getLocalBounds().toFloat().contains (office.noticePlate)) << office.noticePlate.toString();
        ASSERT_EQ (office.keys.size(), RoomArt::phoneKeys().size());
        for (const auto& key : office.keys)
            EXPECT_FALSE (office.backKey.intersects (key.row.transformedBy (t))) << key.name;
        EXPECT_FALSE (office.noticePlate.intersects (office.phoneBody.transformedBy (t))) << office.noticePlate.toString();
    }
}

/** Pixels of a box that differ between two pictures by more than a little. */
int differing (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> box)
{
    int n = 0;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            n += colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 12 ? 1 : 0;
    return n;
}

// The office's post-it sticks to the telephone in the lamp's warm light, so colours are told
// apart by their balance rather than their brightness.
bool looksYellow (juce::Colour c) { return c.getRed() - c.getBlue() >= 25 && c.getGreen() - c.getBlue() >= 15; }
bool looksBlue (juce::Colour c) { return c.getGreen() - c.getRed() >= 3 && c.getBlue() - c.getRed() >= -2; }
bool looksPink (juce::Colour c) { return c.getRed() - c.getGreen() >= 12 && c.getRed() - c.getBlue() >= 12; }

TEST (OfficePaint, TheNoteSitsOnTheTelephoneInItsColourWithItsTitle)
{
    OfficeView office;
    office.setSize (1064, 588);
    office.load (artDir());
    const auto bare = paintOffice (office);

    const auto t = office.viewTransform();
    // Above the title's line, where only the paper shows.
    const auto centre = (RoomArt::officeNoteBox.getCentre() - juce::Point<float> (0.0f, 40.0f)).transformedBy (t).roundToInt();
    const auto area = RoomArt::officeNoteBox.transformedBy (t).getSmallestIntegerContainer();
    const auto wall = meanAround (bare, centre);

    const std::pair<Kind, bool (*) (juce::Colour)> colours[] = { { Kind::blue, looksBlue }, { Kind::pink, looksPink }, { Kind::yellow, looksYellow } };
    juce::Image titled;
    for (const auto& [kind, looks] : colours)
    {
        SCOPED_TRACE ((int) kind);
        office.note.kind = kind;
        office.note.title = "Update 0.7.0";
        office.note.body = "Tovmark 0.7.0 is ready.";
        titled = paintOffice (office);
        EXPECT_TRUE (looks (meanAround (titled, centre)));
        EXPECT_GT (colourDistance (meanAround (titled, centre), wall), 40);
    }
    saveSnapshot (titled, "wide");

    // The title's ink: a note that has only a body shows the paper alone from across the room.
    office.note.title.clear();
    const auto untitled = paintOffice (office);
    EXPECT_TRUE (looksYellow (meanAround (untitled, centre)));
    EXPECT_GT (differing (titled, untitled, area), 40);
    EXPECT_EQ (differing (titled, untitled, area.expanded (40)), differing (titled, untitled, area)) << "ink stays on the note";

    // A note with nothing to say is not on the wall at all.
    office.note.clear();
    EXPECT_EQ (differing (paintOffice (office), bare, bare.getBounds()), 0);
}

TEST (OfficePaint, TheNoteCloseUpShowsThePaperItsWordsAndTheWayBack)
{
    OfficeView office;
    office.setSize (1064, 588);
    office.load (artDir());
    office.note.kind = Kind::yellow;
    office.note.title = "Update 0.7.0";
    office.note.body = "Tovmark 0.7.0 is ready to download.";
    office.note.primary = "Update now";
    office.note.secondary = "Later";
    office.view = View::noteCloseUp;
    const auto image = paintOffice (office);
    saveSnapshot (image, "note_close_up");

    EXPECT_TRUE (looksYellow (meanAround (image, sheetToView (office, { 360, 300 }).roundToInt())));
    EXPECT_EQ (office.backKey, juce::Rectangle<float> (22, 535, 158, 31));
    EXPECT_TRUE (office.helpChip.isEmpty());

    // The first label's words lie where its click area is.
    office.note.primary.clear();
    const auto unlabelled = paintOffice (office);
    const auto a = sheetToView (office, { 40, 540 }), b = sheetToView (office, { 420, 670 });
    const auto labelArea = juce::Rectangle<float> (a, b).getSmallestIntegerContainer();
    EXPECT_GT (differing (image, unlabelled, labelArea), 100);
    EXPECT_EQ (differing (image, unlabelled, image.getBounds()), differing (image, unlabelled, labelArea));

    // Hovering a label renders the note again.
    office.note.primary = "Update now";
    paintOffice (office);
    const auto stamp = office.flatStamp;
    office.note.hover = 1;
    paintOffice (office);
    EXPECT_NE (office.flatStamp, stamp);
}
} // namespace
} // namespace TOV_UNITY_ID
