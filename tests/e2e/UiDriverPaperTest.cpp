// The preset paper end to end, through "tov_host ui" on the built bundle: a preset named and
// saved on the paper is a real preset file, and loading it from the paper brings its settings
// back into the host's parameters.

#include "e2e/UiDriverSupport.h"

#include <set>

namespace TOV_UNITY_ID
{

namespace
{
/** Where a point of the paper (630 x 891 units) appears in the editor at 1064 x 588: the
    paper's quad from its close-up description, through the room's cover (the 1900 x 1050
    pictures shown at 0.56) and the projective map of the unit square onto it. */
struct PaperOnScreen
{
    std::array<juce::Point<double>, 4> corners{}; // view pixels, clockwise from top-left
    bool ok = false;

    PaperOnScreen()
    {
        const auto quad = e2e::closeUpScreenQuad ("paper");
        const auto plate = tovhost::readPicture (e2e::roomPlate());
        if (!quad || !plate.isValid())
            return;
        const auto scale = juce::jmax (1064.0 / plate.getWidth(), 588.0 / plate.getHeight());
        const auto dx = (1064.0 - plate.getWidth() * scale) * 0.5, dy = 588.0 - plate.getHeight() * scale;
        for (size_t i = 0; i < 4; ++i)
            corners[i] = { (*quad)[i].x * scale + dx, (*quad)[i].y * scale + dy };
        ok = true;
    }

    /** The view point of paper point (x, y), rounded to whole pixels for the script. */
    juce::String at (double x, double y) const
    {
        const auto u = x / 630.0, v = y / 891.0;
        const auto [x0, y0] = std::pair (corners[0].x, corners[0].y);
        const auto [x1, y1] = std::pair (corners[1].x, corners[1].y);
        const auto [x2, y2] = std::pair (corners[2].x, corners[2].y);
        const auto [x3, y3] = std::pair (corners[3].x, corners[3].y);
        const auto sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
        const auto dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
        const auto det = dx1 * dy2 - dx2 * dy1;
        const auto g = (sx * dy2 - dx2 * sy) / det, h = (dx1 * sy - sx * dy1) / det;
        const auto w = g * u + h * v + 1.0;
        const auto px = ((x1 - x0 + g * x1) * u + (x3 - x0 + h * x3) * v + x0) / w;
        const auto py = ((y1 - y0 + g * y1) * u + (y3 - y0 + h * y3) * v + y0) / w;
        return juce::String (juce::roundToInt (px)) + " " + juce::String (juce::roundToInt (py));
    }
};

class UiDriverPaper : public e2e::UiDriverGuideSeenFixture
{
protected:
    juce::File presets() const { return settingsFolder(); }
};

TEST_F (UiDriverPaper, APresetSavedOnThePaperLoadsBackFromIt)
{
    const PaperOnScreen paper;
    ASSERT_TRUE (paper.ok);

    // The paper lies on the desk at (1660, 640)-(1880, 862) of the room's pictures.
    const juce::StringArray script{
        awaitRoom(),
        "expect-param input 0",
        "click 991 421",
        "wait 700",
        "click " + paper.at (250, 252),
        "type Bright Lead",
        "key return",
        "wait 300",
        "set-param input 7.5",
        "wait 400",
        "expect-param input 7.5",
        "click " + paper.at (250, 400),
        "wait 500",
        "expect-param input 0 0.01",
        "snapshot paper_loaded",
    };
    const auto result = run (script.joinIntoString ("\n"), "1064x588");
    ASSERT_EQ (result.code, tovhost::exitOk) << result.err << result.out;

    // A normal preset file in the preset folder, as the host's state would write it.
    const auto saved = presets().getChildFile ("Bright Lead.xml");
    ASSERT_TRUE (saved.existsAsFile());
    const auto xml = juce::XmlDocument::parse (saved);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Tovmark");

    // The close-up of the paper with its ink: a picture of many colours, the saved row in blue.
    const auto image = snapshot ("paper_loaded");
    ASSERT_TRUE (image.isValid());
    std::set<juce::uint32> colours;
    int blueInk = 0;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
        {
            const auto c = image.getPixelAt (x, y);
            colours.insert (c.getARGB());
            blueInk += c.getBlue() > c.getRed() + 30 ? 1 : 0;
        }
    EXPECT_GT (colours.size(), 50u);
    EXPECT_GT (blueInk, 20);
}
} // namespace
} // namespace TOV_UNITY_ID
