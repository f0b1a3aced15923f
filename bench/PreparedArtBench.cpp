#include "tools/art/ArtTool.h"
#include "ui/foundation/PreparedArt.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
// A 1900 x 1050 picture shaped like a photograph: smooth light with fine grain, which
// PNG cannot squeeze much. One copy with its twin, one without.
struct ArtRig
{
    explicit ArtRig (juce::Image::PixelFormat format)
    {
        juce::Image picture (format, 1900, 1050, true, juce::SoftwareImageType());
        {
            juce::Graphics g (picture);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6b4a2f), 0, 0, juce::Colour (0xffd8c3a0), 1900, 1050, true));
            g.fillAll();
        }
        juce::Random random (42);
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                const auto c = picture.getPixelAt (x, y);
                const auto grain = (float) random.nextInt (9) - 4.0f;
                const auto alpha = format == juce::Image::ARGB ? (juce::uint8) (255 - (x * 255) / 1900 / 4) : (juce::uint8) 255;
                picture.setPixelAt (x, y, juce::Colour ((juce::uint8) juce::jlimit (0.0f, 255.0f, c.getRed() + grain), (juce::uint8) juce::jlimit (0.0f, 255.0f, c.getGreen() + grain), (juce::uint8) juce::jlimit (0.0f, 255.0f, c.getBlue() + grain), alpha));
            }

        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (picture, png);
        folder.createDirectory();
        twinned.replaceWithData (png.getData(), png.getDataSize());
        plain.replaceWithData (png.getData(), png.getDataSize());
        juce::String error;
        if (!TovArt::writeTwin (twinned, error))
            throw std::runtime_error (error.toStdString());
        pngBytes = (double) png.getDataSize();
    }

    ~ArtRig() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tov-art-bench-" + juce::Uuid().toString());
    juce::File twinned = folder.getChildFile ("twinned.png");
    juce::File plain = folder.getChildFile ("plain.png");
    double pngBytes = 0;
};

void loadRepeatedly (benchmark::State& state, bool fromTwin)
{
    // Image-cache additions start a timer, which wants a message manager.
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto format = state.range (0) == 1 ? juce::Image::RGB : juce::Image::ARGB;
    ArtRig rig (format);
    const auto& file = fromTwin ? rig.twinned : rig.plain;

    for (auto _ : state)
    {
        auto image = ZB::PreparedArt::load (file);
        if (image.isNull())
            state.SkipWithError ("load failed");
        benchmark::DoNotOptimize (image.getPixelData());
        state.PauseTiming();
        image = {};
        juce::ImageCache::releaseUnusedImages(); // every pass loads afresh
        state.ResumeTiming();
    }
    state.counters["png_MB"] = rig.pngBytes / 1.0e6;
}

// Whole load of a picture whose twin is intact: digest of the PNG, then the twin.
void BM_LoadFromTwin (benchmark::State& state)
{
    loadRepeatedly (state, true);
}

// The same picture without a twin: digest, then PNG decoding.
void BM_LoadByDecodingPng (benchmark::State& state)
{
    loadRepeatedly (state, false);
}
} // namespace

// Argument: the pixel format (1 RGB, 2 ARGB).
BENCHMARK (BM_LoadFromTwin)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->MinTime (1.0)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_LoadByDecodingPng)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->MinTime (1.0)->Repetitions (5)->ReportAggregatesOnly (true);
