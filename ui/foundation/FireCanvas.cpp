/*
 * Simulates fire on a small grid of heat values and paints it stretched over the component. Each
 * timer tick smooths the drive, seeds the bottom row from it, moves the heat up one row while
 * cooling it, and turns the grid into a picture through the palette. Painting only reads that
 * picture, so a repaint between ticks shows the same flames. The timer is started and stopped
 * through refreshActivity alone, apart from the destructor.
 */
#include "ui/foundation/FireCanvas.h"

#include "common/UnityId.h"

namespace TOV_UNITY_ID
{
namespace
{
constexpr int fireTickMs = 33;
constexpr juce::uint32 backgroundColour = 0xff0b0a0c;

juce::uint32 paletteColourFor (int index)
{
    // Bands by index rather than by i / 255, so entries that land exactly on a boundary
    // (153 is 0.6) fall in the band the palette was drawn with.
    if (index == 0)
        return 0x00000000;

    if (index <= 89)
    {
        // A linear fade-in of the darkest red: index 7 gives alpha 17 and index 89 gives 216, so
        // the value always fits the top byte.
        const auto alpha = (juce::uint32) juce::roundToInt (17.0 * index / 7.0);
        return (alpha << 24) | 0x002a0600;
    }

    if (index <= 152)
        return 0xe6b32a00;

    if (index <= 209)
        return 0xf2ff7a12;

    return 0xffffd884;
}
} // namespace
} // namespace TOV_UNITY_ID

FireCanvas::FireCanvas()
    : heat ((size_t) (gridWidth * gridHeight), 0.0f)
    , image (juce::Image::ARGB, gridWidth, gridHeight, true)
{
    using namespace TOV_UNITY_ID;
    for (int i = 0; i < (int) palette.size(); ++i)
        palette[(size_t) i] = paletteColourFor (i);

    setInterceptsMouseClicks (false, false);
    activity = std::make_unique<ZB::VisualActivity> (*this, [this]
                                                     { refreshActivity(); });
    refreshActivity();
}

FireCanvas::~FireCanvas()
{
    // The callback held here can start the timer again, so it goes before the timer is stopped.
    activity.reset();
    stopTimer();
}

float FireCanvas::heatAt (int row, int column) const noexcept
{
    if (row < 0 || row >= gridHeight || column < 0 || column >= gridWidth)
        return 0.0f;

    return heat[(size_t) (row * gridWidth + column)];
}

juce::uint32 FireCanvas::paletteEntry (int index) const noexcept
{
    return palette[(size_t) juce::jlimit (0, 255, index)];
}

void FireCanvas::refreshActivity()
{
    using namespace TOV_UNITY_ID;
    ZB::runTimerWhileShowing (*this, *this, fireTickMs);
}

void FireCanvas::timerCallback()
{
    if (!isShowing())
    {
        refreshActivity();
        return;
    }

    // The level covers a quarter of the distance to the input per tick while the input fades by a
    // tenth. From level 0 and input 1 the level goes to 0.25, then to 0.4125.
    level += (input - level) * 0.25f;
    input *= 0.9f;

    // Even at level 0 the base is 0.16, so embers keep glowing in silence; at level 1 it is 1.
    const auto baseHeat = level * 0.84f + 0.16f;
    constexpr int bottom = gridHeight - 1;

    for (int x = 0; x < gridWidth; ++x)
    {
        if (random.nextFloat() < 0.82f)
            cell (bottom, x) = (random.nextFloat() * 0.45f + 0.55f) * baseHeat;
        else
            cell (bottom, x) = baseHeat;
    }

    // The most a cell can lose per row: 0.11 at level 0 and 0.055 at level 1, which makes loud
    // flames climb higher.
    const auto cooling = 0.055f + 0.055f * (1.0f - level);

    // Top-down, so each row still reads the row below as it was before this tick and the
    // whole field rises one row per tick.
    for (int r = 0; r < bottom; ++r)
    {
        for (int x = 0; x < gridWidth; ++x)
        {
            // Columns wrap round, so the edge cells have two neighbours like the rest.
            const auto left = (x + gridWidth - 1) % gridWidth;
            const auto right = (x + 1) % gridWidth;
            const auto q = random.nextFloat();
            // The weights 1, 2 and 1 over 4 add up to one, so the blur spreads heat without adding
            // any.
            const auto below = (cell (r + 1, left) + 2.0f * cell (r + 1, x) + cell (r + 1, right)) * 0.25f;
            cell (r, x) = std::max (0.0f, below - q * cooling);
        }
    }

    for (int y = 0; y < gridHeight; ++y)
        for (int x = 0; x < gridWidth; ++x)
            image.setPixelAt (x, y, juce::Colour (palette[(size_t) juce::jlimit (0, 255, (int) (cell (y, x) * 255.0f))]));

    repaint();
}

void FireCanvas::paint (juce::Graphics& g)
{
    using namespace TOV_UNITY_ID;
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::Colour background (backgroundColour);

    g.fillAll (background);

    g.setOpacity (0.85f);
    // The picture is scaled to 70 % of the height and then moved down by the other 30 %: at a
    // height of 200 it covers y 60 to 200.
    g.drawImageTransformed (image,
                            juce::AffineTransform::scale (w / (float) gridWidth, (h - 0.3f * h) / (float) gridHeight)
                                .translated (0.0f, 0.3f * h));
    g.setOpacity (1.0f);

    juce::ColourGradient bottomFade (juce::Colours::transparentBlack, 0.0f, 0.0f, background, 0.0f, h, false);
    bottomFade.addColour (0.55, juce::Colours::transparentBlack);
    g.setGradientFill (bottomFade);
    g.fillAll();

    g.setGradientFill (juce::ColourGradient (background, 0.0f, 0.0f, juce::Colours::transparentBlack, 0.28f * w, 0.0f, false));
    g.fillAll();

    g.setGradientFill (juce::ColourGradient (background, w, 0.0f, juce::Colours::transparentBlack, 0.72f * w, 0.0f, false));
    g.fillAll();
}
