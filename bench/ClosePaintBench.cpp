// Painting an open close-up at the editor's default size (1064 x 588): a settled paint (the
// composite is cached, only the controls and lamps are drawn again) and the first paint of a
// unit in a new view (its photograph decoded, its patches feathered, its sprites read, its
// composite rendered). Drawn into a picture by the close-up's own layers, so no display is
// needed. The artwork is the generated set in build/render/ui, found from the binary's folder.
//   build/bench/tov_bench --benchmark_filter=ClosePaint

#include "ui/foundation/ResourcePaths.h"
#include "ui/room/TovView.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int viewW = 1064, viewH = 588;

void paintLayers (TovView& view, juce::Image& into)
{
    juce::Graphics g (into);
    g.fillAll (juce::Colour (0xff090909));
    view.drawCloseUp (g);
    view.drawCloseLamps (g);
    view.drawClockClose (g);
    view.drawMeterClose (g);
    view.drawMetroClose (g);
    view.drawTapeClose (g);
    view.drawPaperClose (g);
    view.drawNoteClose (g);
}

/** The generated art, or an empty file after skipping the benchmark. */
juce::File artFolder (benchmark::State& state)
{
    const auto folder = ZB::ResourcePaths::find ("render/ui");
    if (folder.getChildFile ("close").isDirectory())
        return folder;
    state.SkipWithError ("no generated art: build tov_room_art first");
    return {};
}

const char* const units[] = { "delay", "eq", "pedalboard", "meter", "tape", "above" };

/** The controls a close-up shows, bound so knobs and faders are drawn. */
struct Controls
{
    std::vector<std::unique_ptr<juce::Slider>> sliders;
    std::vector<std::unique_ptr<juce::ToggleButton>> switches;

    explicit Controls (TovView& view)
    {
        for (auto& [name, knob] : view.controls)
            knob.slider = add (0.3);
        for (const auto* band : { "eq_100", "eq_200", "eq_400", "eq_800", "eq_1K6", "eq_3K2", "eq_LEVEL", "tape_LEVEL" })
            view.sliders[band] = add (0.7);
        view.inputSlider = add (0.5);
        view.masterSlider = add (0.5);
        view.widthSlider = add (0.5);
        for (auto& pedal : view.pedals)
        {
            switches.push_back (std::make_unique<juce::ToggleButton>());
            switches.back()->setToggleState (true, juce::dontSendNotification);
            pedal.button = switches.back().get();
        }
    }

    juce::Slider* add (double value)
    {
        sliders.push_back (std::make_unique<juce::Slider>());
        sliders.back()->setRange (0.0, 1.0);
        sliders.back()->setValue (value, juce::dontSendNotification);
        return sliders.back().get();
    }
};

void open (TovView& view, const juce::String& unitName)
{
    view.unit = unitName;
    view.zoom = 1.0f;
    view.warm = 1.0f;
    view.lampFade = 1.0f;
    view.inLevel = view.outLevel = 0.6f;
}

/** A settled close-up: everything cached, as the 16 ms tick repaints it. */
void BM_ClosePaintSettled (benchmark::State& state)
{
    const auto folder = artFolder (state);
    if (folder == juce::File())
        return;
    const juce::String unitName = units[state.range (0)];
    TovView view (folder);
    Controls controls (view);
    view.setSize (viewW, viewH);
    open (view, unitName);
    juce::Image image (juce::Image::RGB, viewW, viewH, true, juce::SoftwareImageType());
    paintLayers (view, image); // the first, cold paint is not measured here

    for (auto _ : state)
    {
        paintLayers (view, image);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    state.SetLabel (unitName.toStdString());
}
BENCHMARK (BM_ClosePaintSettled)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);

/** The first paint of a unit in a new view, its pictures not in the image cache. */
void BM_ClosePaintColdOpen (benchmark::State& state)
{
    const auto folder = artFolder (state);
    if (folder == juce::File())
        return;
    const juce::String unitName = units[state.range (0)];
    juce::Image image (juce::Image::RGB, viewW, viewH, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        state.PauseTiming();
        auto view = std::make_unique<TovView> (folder);
        Controls controls (*view);
        view->setSize (viewW, viewH);
        open (*view, unitName);
        // Only the room's own pictures stay; the close-up's are read again.
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();

        paintLayers (*view, image);
        benchmark::DoNotOptimize (image.getPixelData());

        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
    state.SetLabel (unitName.toStdString());
}
BENCHMARK (BM_ClosePaintColdOpen)->DenseRange (0, 5)->Unit (benchmark::kMillisecond)->Iterations (8);
} // namespace
