/*
 * Checks that one drawing callback, run by ZB::paintInBands once for each horizontal band, leaves
 * the same bytes in the target as a single pass through one juce::Graphics. The picture tests draw
 * a reference directly, draw the banded one on an equally cleared image, and count the rows that
 * differ. Further tests cover the number of calls, an exception thrown inside a band, the thread
 * that touches the target, and how size and processor count choose the number of bands.
 */
#include "ui/foundation/BandedPaint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace TOV_UNITY_ID
{
namespace
{
/** Seeded noise, so a sample taken one step off shows. */
juce::Image noise (juce::Image::PixelFormat format, int w, int h, int seed)
{
    juce::Image image (format, w, h, false);
    juce::Random random (seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // RGB noise takes no alpha from the generator, so one seed gives different colours in
            // the two formats. Within a format, the same size and seed repeat the same picture.
            const auto alpha = format == juce::Image::ARGB ? (juce::uint8) random.nextInt (256) : (juce::uint8) 255;
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), alpha));
        }
    return image;
}

/** Rows where two pictures of one size differ, byte for byte. */
int differingRows (const juce::Image& a, const juce::Image& b)
{
    // Both images need the same size and format, because the width, height and pixel stride of the
    // first serve for both. Comparing width times stride leaves out any padding at the end of a
    // line.
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int rows = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        rows += std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0 ? 1 : 0;
    return rows;
}

/** A photograph fitted to cover a view, as the room does: scaled to fill it, centred across,
    bottom edges together. */
juce::AffineTransform coverOf (int sourceW, int sourceH, int viewW, int viewH)
{
    // The larger ratio wins so that no side is left bare. For 380 x 210 in 1111 x 613 the ratios
    // are about 2.924 and 2.919; 2.924 makes the picture about 614 high, which puts its top
    // roughly one pixel above the view.
    const auto s = juce::jmax ((float) viewW / (float) sourceW, (float) viewH / (float) sourceH);
    return juce::AffineTransform::scale (s).translated (((float) viewW - (float) sourceW * s) * 0.5f, (float) viewH - (float) sourceH * s);
}

// One drawing to repeat in one pass and in bands. The quality is a plain int because JUCE's low
// setting is already 0, which leaves a negative number free to mean that no quality is set.
struct Case
{
    const char* what;
    juce::Image::PixelFormat sourceFormat, targetFormat;
    int sourceW, sourceH, targetW, targetH;
    juce::AffineTransform transform;
    int quality; // -1: the context's default
    float opacity;
    bool overlay;
};

TEST (BandedPaint, BandsGiveExactlyThePictureOfOnePass)
{
    // The heights matter too: 613 rows divide evenly by none of the band counts used below, 1680
    // rows by each of them.
    const Case cases[] = {
        { "photograph covering the largest editor", juce::Image::RGB, juce::Image::ARGB, 380, 210, 3040, 1680, coverOf (380, 210, 3040, 1680), -1, 1.0f, true },
        { "photograph covering an odd size", juce::Image::RGB, juce::Image::ARGB, 380, 210, 1111, 613, coverOf (380, 210, 1111, 613), -1, 1.0f, false },
        { "shrunk below its size", juce::Image::RGB, juce::Image::RGB, 1900, 1050, 570, 315, coverOf (1900, 1050, 570, 315), -1, 1.0f, false },
        { "half covered, fractional edges, dimmed", juce::Image::RGB, juce::Image::RGB, 200, 100, 900, 700, juce::AffineTransform::scale (2.37f).translated (113.3f, 41.7f), -1, 0.55f, false },
        { "transparent picture, high quality", juce::Image::ARGB, juce::Image::ARGB, 300, 100, 1200, 500, juce::AffineTransform::scale (3.3f).translated (-7.25f, 3.5f), (int) juce::Graphics::highResamplingQuality, 1.0f, false },
        { "low quality", juce::Image::RGB, juce::Image::ARGB, 240, 160, 1000, 640, juce::AffineTransform::scale (4.1f, 3.9f).translated (-3.0f, 1.25f), (int) juce::Graphics::lowResamplingQuality, 1.0f, false },
        { "turned", juce::Image::ARGB, juce::Image::ARGB, 300, 300, 800, 800, juce::AffineTransform::rotation (0.3f).scaled (2.2f).translated (250.5f, -40.25f), -1, 0.8f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto source = noise (c.sourceFormat, c.sourceW, c.sourceH, 7);
        const auto overlay = noise (juce::Image::ARGB, 90, 40, 11);
        // Called once for the reference and once for each band, possibly on several threads, so it
        // sets up its context from scratch and only reads the captured pictures.
        const auto draw = [&] (juce::Graphics& g)
        {
            if (c.quality >= 0)
                g.setImageResamplingQuality ((juce::Graphics::ResamplingQuality) c.quality);
            g.setOpacity (c.opacity);
            g.drawImageTransformed (source, c.transform);
            if (c.overlay)
            {
                g.addTransform (c.transform);
                g.drawImage (overlay, 31, 17, 90, 40, 0, 0, 90, 40);
            }
        };

        juce::Image whole (c.targetFormat, c.targetW, c.targetH, true);
        {
            juce::Graphics g (whole);
            draw (g);
        }

        for (const auto bands : { 2, 3, 4, 7 })
        {
            SCOPED_TRACE (bands);
            // Cleared like the reference, because pixels that the drawing leaves out are compared
            // too.
            juce::Image banded (c.targetFormat, c.targetW, c.targetH, true);
            ZB::paintInBands (banded, draw, bands);
            EXPECT_EQ (differingRows (whole, banded), 0);
        }
    }
}

TEST (BandedPaint, EveryRowIsDrawnOnceWhateverTheBandCount)
{
    // Half-transparent white laid twice over a row would come out more opaque than once.
    const auto veil = [] (juce::Graphics& g)
    {
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.fillAll();
    };
    juce::Image once (juce::Image::ARGB, 64, 5, true);
    {
        juce::Graphics g (once);
        veil (g);
    }

    // A count beyond the picture's height is held to one row a band.
    for (const auto bands : { 1, 2, 4, 5, 50 })
    {
        SCOPED_TRACE (bands);
        juce::Image picture (juce::Image::ARGB, 64, 5, true);
        std::atomic<int> calls { 0 };
        ZB::paintInBands (
            picture,
            [&] (juce::Graphics& g)
            {
                ++calls;
                veil (g);
            },
            bands);

        // Counts 1, 2, 4 and 5 are used as given, and 50 becomes 5 for the five rows.
        EXPECT_EQ (calls.load(), juce::jlimit (1, 5, bands));
        EXPECT_EQ (differingRows (picture, once), 0);
    }
}

TEST (BandedPaint, ABandThatRunsOutOfMemoryFailsTheWholeDrawing)
{
    // As one pass would: a half-drawn picture must not pass for a whole one.
    for (const auto failingBand : { 0, 2 })
    {
        SCOPED_TRACE (failingBand);
        juce::Image picture (juce::Image::ARGB, 200, 400, true);
        std::atomic<int> drawn { 0 };
        EXPECT_THROW (ZB::paintInBands (
                          picture,
                          [&] (juce::Graphics& g)
                          {
                              // 400 rows in 4 bands give bands that start at 0, 100, 200 and 300.
                              // The clip keeps the coordinates of the whole picture, so its top
                              // identifies the band: failing band 2 throws at 200.
                              if (g.getClipBounds().getY() == 100 * failingBand)
                                  throw std::bad_alloc();
                              g.fillAll (juce::Colours::red);
                              ++drawn;
                          },
                          4),
                      std::bad_alloc);
        // The other bands were let finish before the call returned.
        EXPECT_EQ (drawn.load(), 3);
    }
}

/** Records which threads tell a picture's listeners that its pixels change. */
struct ChangeWatcher : juce::ImagePixelData::Listener
{
    std::mutex lock;
    std::vector<std::thread::id> threads;

    void imageDataChanged (juce::ImagePixelData*) override
    {
        const std::scoped_lock guard (lock);
        threads.push_back (std::this_thread::get_id());
    }
    void imageDataBeingDeleted (juce::ImagePixelData*) override {}
};

TEST (BandedPaint, TheTargetIsOnlyTouchedFromTheCallingThread)
{
    // A picture's list of listeners is walked on every context and write; two threads walking
    // it at once corrupt it, and the picture crashes when it goes.
    juce::Image picture (juce::Image::ARGB, 1200, 800, true);
    const auto source = noise (juce::Image::RGB, 300, 200, 5);
    ChangeWatcher watcher;
    picture.getPixelData()->listeners.add (&watcher);

    ZB::paintInBands (
        picture, [&source] (juce::Graphics& g)
        { g.drawImageTransformed (source, juce::AffineTransform::scale (4.0f)); },
        4);

    // Has to come before the end of the test: the watcher is destroyed before the picture, which
    // would otherwise still hold a pointer to it.
    picture.getPixelData()->listeners.remove (&watcher);
    // Without this, an empty list would let the loop below pass with nothing checked.
    ASSERT_FALSE (watcher.threads.empty());
    for (const auto& thread : watcher.threads)
        EXPECT_EQ (thread, std::this_thread::get_id());
    // And the drawing reached the target.
    EXPECT_EQ (picture.getPixelAt (600, 700).getAlpha(), 255);
}

TEST (BandedPaint, OnlyLargePicturesWithSeveralProcessorsAreShared)
{
    struct Row
    {
        int width, height, processors, bands;
    };
    // Three limits hold the count down: four bands, the number of processors and the number of
    // rows, as 300000 x 3 gives 3. Sharing starts between 511 x 512 (261632 pixels) and 512 x 512
    // (262144); smaller or empty sizes stay in one band.
    const Row rows[] = {
        { 3040, 1680, 8, 4 }, { 3040, 1680, 2, 2 }, { 3040, 1680, 1, 1 }, { 1064, 588, 4, 4 },
        { 570, 315, 8, 1 },   { 512, 512, 8, 4 },   { 511, 512, 8, 1 },   { 300000, 3, 8, 3 },
        { 0, 1680, 8, 1 },    { 3040, -1, 8, 1 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (ZB::bandsFor (r.width, r.height, r.processors), r.bands) << r.width << " x " << r.height << " on " << r.processors;

    EXPECT_GE (ZB::processorsAvailable(), 1);
}
} // namespace
} // namespace TOV_UNITY_ID
