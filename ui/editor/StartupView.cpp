/*
 * Shows the loading screen and moves its bar. On a timer tick the view counts the loader's results
 * under the loader's mutex, fetches the boot picture and logo once they are finished, raises the
 * target and eases the drawn progress towards it. Painting then copies a cached backdrop and draws
 * the logo, bar and stage line from one shared layout, which movingArea uses too, so that the
 * usual repaint covers just the moving part. The loader, file list and file names are public
 * members that have to be filled in from outside before pictures can appear.
 */
#include "ui/editor/StartupView.h"

#include "ui/foundation/ArtLoader.h"
#include "ui/foundation/BrandArtwork.h"
#include "ui/foundation/PreparedArt.h"

#include <cmath>

StartupView::StartupView()
{
    setOpaque (true);
    // Without this start value the first tick would measure from zero and count as a full 50 ms.
    lastTickMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (16);
}

// Deleting the loader stops and joins its workers before the view's members go.
StartupView::~StartupView()
{
    stopTimer();
    loader.reset();
}

double StartupView::tickSeconds (double elapsedMs) noexcept
{
    const auto dt = elapsedMs / 1000.0;
    return dt < 0.001 ? 0.001 : std::min (dt, 0.05);
}

float StartupView::easedProgress (float shown, float target, double dtSeconds) noexcept
{
    // From 0 towards 0.8 with dt = 0.016 the approach would be about 0.14, but the speed cap
    // allows 0.0112. The exponential part takes over only within about 0.064 of the target. A
    // target below the shown value is not eased: the final min drops straight to it.
    const auto approach = (1.0 - std::exp (-12.0 * dtSeconds)) * (double) (target - shown);
    const auto step = std::min (approach, 0.7 * dtSeconds);
    return std::min (target, (float) ((double) shown + step));
}

juce::Image StartupView::finishedPicture (const juce::File& file)
{
    if (loader == nullptr || file == juce::File())
        return {};

    {
        // Held only for the lookup, so the load below does not keep the workers waiting for the
        // map.
        const std::scoped_lock lock (loader->mutex);
        const auto found = loader->results.find (file.getFullPathName());
        // A failed load is finished too, but there is nothing to show for it.
        if (found == loader->results.end() || found->second.isNull())
            return {};
    }

    // The loader's workers put the picture into the image cache, so this does not decode again.
    return ZB::PreparedArt::load (file);
}

StartupView::Layout StartupView::layout() const
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    // At 1520 x 840 without a logo the box is about 638 x 128 at (441, 350), and the bar's line
    // lies near 503: 350 + 128 plus a fifth of the box height.
    Layout l;
    l.boxWidth = 0.42f * width;
    l.boxHeight = logoImage.isValid() ? l.boxWidth * (float) logoImage.getHeight() / (float) logoImage.getWidth() : 0.2f * l.boxWidth;
    l.x = width * 0.5f - l.boxWidth * 0.5f;
    l.y = height * 0.5f - 0.55f * l.boxHeight;
    l.barY = l.y + l.boxHeight + juce::jmax (0.2f * l.boxHeight, 18.0f);
    return l;
}

float StartupView::stageFontHeight() const
{
    return juce::jmax (0.018f * (float) getHeight(), 12.0f);
}

juce::Rectangle<int> StartupView::movingArea() const
{
    const auto l = layout();
    // The head's glow reaches 15 px around the bar's end. The stage line is centred 21 px
    // below the bar's line, and its letters are not cut to their box: a whole font height
    // below that centre holds them at any size.
    constexpr float head = 15.0f;
    // These distances mirror paint and have to change with it: the head's radius there is 12 + 3 =
    // 15 at most, and the stage text's box starts 10 px below the bar and is 22 px high, which
    // puts its centre at 21.
    const auto textBottom = l.barY + 21.0f + stageFontHeight();
    return juce::Rectangle<float>::leftTopRightBottom (l.x - head, l.barY - head, l.x + l.boxWidth + head, juce::jmax (l.barY + head, textBottom))
        .expanded (2.0f)
        .getSmallestIntegerContainer();
}

const juce::Image& StartupView::backdrop()
{
    const auto w = juce::jmax (1, getWidth()), h = juce::jmax (1, getHeight());
    // Image equality compares the shared pixel data, not its contents, so the test is cheap on a
    // tick, and a newly arrived boot picture still forces a redraw.
    if (backdropPicture.getWidth() == w && backdropPicture.getHeight() == h && backdropBoot == bootImage)
        return backdropPicture;

    backdropBoot = bootImage;
    if (backdropPicture.getWidth() != w || backdropPicture.getHeight() != h)
        backdropPicture = juce::Image (juce::Image::RGB, w, h, false, juce::SoftwareImageType());

    juce::Graphics g (backdropPicture);
    g.fillAll (juce::Colour (0xff090909));
    if (bootImage.isValid())
    {
        const auto width = (float) w, height = (float) h;
        // The larger ratio fills the view and lets the rest hang over: a 1000 x 1000 picture at
        // 1520 x 840 is drawn 1520 x 1520, starting at y = -340.
        const auto scale = juce::jmax (width / (float) bootImage.getWidth(), height / (float) bootImage.getHeight());
        const auto drawnWidth = (float) bootImage.getWidth() * scale;
        const auto drawnHeight = (float) bootImage.getHeight() * scale;
        g.setOpacity (0.55f);
        g.drawImageTransformed (bootImage, juce::AffineTransform::scale (scale).translated ((width - drawnWidth) * 0.5f, (height - drawnHeight) * 0.5f));
    }
    return backdropPicture;
}

void StartupView::timerCallback()
{
    const auto hadBoot = bootImage.isValid(), hadLogo = logoImage.isValid();

    if (loader != nullptr && loadedCount != files.size())
    {
        {
            // The count is taken before the pictures are looked up. Once it equals files.size()
            // this block no longer runs, but by then the results are all in the map, so the
            // lookups of that last pass still find them.
            const std::scoped_lock lock (loader->mutex);
            loadedCount = (int) loader->results.size();
        }

        if (bootImage.isNull())
            bootImage = finishedPicture (bootFile);
        if (logoImage.isNull())
            logoImage = ZB::BrandArtwork::visibleLogo (finishedPicture (splashFile));

        // Loading fills at most 0.8 of the bar: 5 of 20 files give 0.2. The jmax below keeps a
        // higher target set from outside, so the bar does not run backwards.
        const auto fraction = 0.8f * (float) loadedCount / (float) juce::jmax (files.size(), 1);
        targetProgress = juce::jmax (targetProgress, juce::jlimit (0.0f, 1.0f, fraction));
        stage = "the artwork";
    }

    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto dt = tickSeconds (now - lastTickMs);
    lastTickMs = now;

    shownProgress = easedProgress (shownProgress, targetProgress, dt);
    // At 5.4 radians a second one pulse of the head lasts about 1.16 s.
    pulsePhase += (float) (5.4 * dt);

    // Only the bar moves from tick to tick; a picture arriving changes the whole screen (the
    // logo's proportion places the bar). A large window repainted whole every 16 ms would
    // take the message thread from the start-up's own work.
    if (bootImage.isValid() != hadBoot || logoImage.isValid() != hadLogo)
        repaint();
    else
        repaint (movingArea());
}

void StartupView::paint (juce::Graphics& g)
{
    g.drawImageAt (backdrop(), 0, 0);

    const auto l = layout();
    const auto boxWidth = l.boxWidth, boxHeight = l.boxHeight, x = l.x, y = l.y, barY = l.barY;

    if (logoImage.isValid())
    {
        const auto scale = juce::jmin (boxWidth / (float) logoImage.getWidth(), boxHeight / (float) logoImage.getHeight());
        const auto drawnWidth = (float) logoImage.getWidth() * scale;
        const auto drawnHeight = (float) logoImage.getHeight() * scale;
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (logoImage, juce::AffineTransform::scale (scale).translated (x + (boxWidth - drawnWidth) * 0.5f, y + (boxHeight - drawnHeight) * 0.5f));
    }
    else
    {
        g.setColour (juce::Colour (0xffdac7a5));
        g.setFont (juce::Font (28.0f));
        g.drawText ("Tovmark", juce::Rectangle<float> (x, y, boxWidth, boxHeight), juce::Justification::centred, true);
    }

    g.setColour (juce::Colour (0xff3a3a3e));
    g.fillRoundedRectangle (x, barY - 1.5f, boxWidth, 3.0f, 1.5f);

    const auto filled = shownProgress * boxWidth;
    if (filled > 2.0f)
    {
        juce::ColourGradient fill (juce::Colour (0xffffad52), x, barY, juce::Colour (0xffffd08a), x + filled, barY, false);
        fill.addColour (0.55, juce::Colour (0xffe8a070));
        g.setGradientFill (fill);
        g.fillRoundedRectangle (x, barY - 1.5f, filled, 3.0f, 1.5f);

        g.setColour (juce::Colour (0x38ff5a28));
        g.fillRoundedRectangle (x, barY - 6.0f, filled, 12.0f, 6.0f);

        const auto radius = 12.0f + 3.0f * std::sin (pulsePhase);
        const auto headX = x + filled;
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffe0b0), headX, barY, juce::Colours::transparentBlack, headX + radius, barY, true));
        g.fillEllipse (headX - radius, barY - radius, 2.0f * radius, 2.0f * radius);
    }

    if (stage.isNotEmpty() && shownProgress < 0.995f)
    {
        g.setColour (juce::Colour (0xcc8a8a8e));
        g.setFont (juce::Font ("Georgia", stageFontHeight(), juce::Font::italic));
        g.drawText ("loading " + stage, juce::Rectangle<float> (x, barY + 10.0f, boxWidth, 22.0f), juce::Justification::centred, true);
    }
}
