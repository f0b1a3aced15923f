#include "ui/foundation/BandedPaint.h"

#include <sched.h>

#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace ZB
{
namespace
{
/** The target's pixels under a picture object of their own. A band's drawing goes through
    it, not through the target: the framework tells an image's listeners of every context
    and every write, and that list is not safe to walk from two threads at once. It covers
    the whole picture, so a band draws with the very coordinates of one pass and keeps to its
    rows by a clip. Lives no longer than the drawing that the target's own pixels outlast. */
class SharedPixels final : public juce::ImagePixelData
{
public:
    explicit SharedPixels (const juce::Image::BitmapData& whole)
        : juce::ImagePixelData (whole.pixelFormat, whole.width, whole.height)
        , pixels (whole.data)
        , lineStride (whole.lineStride)
        , pixelStride (whole.pixelStride)
    {
    }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (juce::Image (*this));
    }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode) override
    {
        const auto offset = (size_t) x * (size_t) pixelStride + (size_t) y * (size_t) lineStride;
        bitmap.data = pixels + offset;
        bitmap.size = (size_t) height * (size_t) lineStride - offset;
        bitmap.pixelFormat = pixelFormat;
        bitmap.lineStride = lineStride;
        bitmap.pixelStride = pixelStride;
    }

    Ptr clone() override
    {
        juce::Image copy (pixelFormat, width, height, false, juce::SoftwareImageType());
        const juce::Image::BitmapData to (copy, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            std::memcpy (to.getLinePointer (y), pixels + (size_t) y * (size_t) lineStride, (size_t) (width * pixelStride));
        return copy.getPixelData();
    }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

private:
    juce::uint8* const pixels;
    const int lineStride, pixelStride;
};
} // namespace

int processorsAvailable() noexcept
{
    cpu_set_t set;
    CPU_ZERO (&set);
    if (::sched_getaffinity (0, sizeof (set), &set) == 0)
        return juce::jmax (1, CPU_COUNT (&set));
    return juce::jmax (1, juce::SystemStats::getNumCpus());
}

int bandsFor (int width, int height, int processors) noexcept
{
    // Below this a band's thread would cost about what it saves.
    constexpr juce::int64 smallestShared = 512 * 512;
    if (width <= 0 || height <= 0 || (juce::int64) width * (juce::int64) height < smallestShared)
        return 1;
    return juce::jlimit (1, juce::jmin (4, height), processors);
}

void paintInBands (juce::Image& target, const std::function<void (juce::Graphics&)>& draw)
{
    if (target.isValid())
        paintInBands (target, draw, bandsFor (target.getWidth(), target.getHeight(), processorsAvailable()));
}

void paintInBands (juce::Image& target, const std::function<void (juce::Graphics&)>& draw, int bandCount)
{
    if (!target.isValid())
        return;

    const auto width = target.getWidth(), height = target.getHeight();
    const auto bands = juce::jlimit (1, height, bandCount);

    if (bands == 1)
    {
        juce::Graphics g (target);
        draw (g);
        return;
    }

    // Taken here, on the calling thread; the bands write through pictures of their own.
    const juce::Image::BitmapData whole (target, juce::Image::BitmapData::readWrite);
    const auto paintBand = [&whole, &draw, width, height, bands] (int band)
    {
        const auto top = height * band / bands, bottom = height * (band + 1) / bands;
        juce::Image rows (new SharedPixels (whole));
        juce::Graphics g (rows);
        g.reduceClipRegion (0, top, width, bottom - top);
        draw (g);
    };

    // A band that fails (out of memory) fails the whole drawing, as one pass would: its
    // failure is carried back to this thread, never out of the helper's own.
    std::vector<std::exception_ptr> failures ((size_t) bands);
    std::vector<std::thread> helpers;
    std::vector<int> leftOver;
    helpers.reserve ((size_t) bands - 1);
    for (int band = 1; band < bands; ++band)
    {
        try
        {
            helpers.emplace_back ([&paintBand, &failures, band]
                                  {
                                      try
                                      {
                                          paintBand (band);
                                      }
                                      catch (...)
                                      {
                                          failures[(size_t) band] = std::current_exception();
                                      } });
        }
        catch (const std::system_error&)
        {
            leftOver.push_back (band);
        }
    }

    // The helpers draw into the target and read the drawing: they are joined before either
    // can go, also when this thread's own bands fail.
    try
    {
        paintBand (0);
        for (const auto band : leftOver)
            paintBand (band);
    }
    catch (...)
    {
        failures[0] = std::current_exception();
    }
    for (auto& helper : helpers)
        helper.join();
    for (const auto& failure : failures)
        if (failure != nullptr)
            std::rethrow_exception (failure);
}
} // namespace ZB
