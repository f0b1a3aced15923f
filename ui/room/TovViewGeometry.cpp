// Where a close-up's screen and buttons lie, and which of the main UI's controls a control key
// of the scene drives: shared by the painting and the input.

#include "TovView.h"

TovView::Quad TovView::closeQuad (const juce::String& unitName) const
{
    if (const auto q = screenQuads.find (unitName); q != screenQuads.end())
        return q->second;
    if (const auto r = screens.find (unitName); r != screens.end())
    {
        const auto& b = r->second;
        return { b.getTopLeft(), b.getTopRight(), b.getBottomRight(), b.getBottomLeft() };
    }
    return {};
}

juce::Slider* TovView::sliderFor (const juce::String& key) const
{
    if (const auto c = controls.find (key); c != controls.end() && c->second.slider != nullptr)
        return c->second.slider;
    if (key == "meter_IN" || key == "meter_INPUT")
        return inputSlider;
    if (key == "meter_MASTER")
        return masterSlider;
    if (key == "meter_WIDTH")
        return widthSlider;
    if (const auto s = sliders.find (key); s != sliders.end())
        return s->second;
    return nullptr;
}

float TovView::normalised (const juce::Slider& s)
{
    const auto lo = s.getMinimum();
    const auto range = juce::jmax (s.getMaximum(), lo) - lo;
    return range <= 0.0 ? 0.0f : (float) ((s.getValue() - lo) / range);
}

const std::map<juce::String, juce::Rectangle<float>>* TovView::meterBtns() const
{
    const auto b = buttons.find ("meter");
    return b == buttons.end() ? nullptr : &b->second;
}

std::vector<TovView::Hit> TovView::clockButtons() const
{
    const auto screen = screens.find ("clock");
    if (screen == screens.end())
        return {};

    const auto r = screen->second.transformedBy (cover);
    const auto W = r.getWidth(), H = r.getHeight();
    const auto A = juce::jlimit (24.0f, 32.0f, 0.12f * H);
    const auto B = juce::jmin (0.8f * W, 520.0f);
    const auto L = r.getX() + W / 2.0f - B / 2.0f;

    std::vector<Hit> hits;
    const auto top1 = r.getBottom() + 0.45f * A;
    const auto r1 = (B - 14.0f) / 3.0f;
    for (int k = 0; k < 3; ++k)
        hits.push_back ({ { L + (float) k * (r1 + 7.0f), top1, r1, A }, k });

    const auto top2 = top1 + A + 7.0f;
    const auto r2 = (B - 28.0f) / 5.0f;
    const int ids[] = { 10, 11, 12, 13, 20 };
    for (int k = 0; k < 5; ++k)
        hits.push_back ({ { L + (float) k * (r2 + 7.0f), top2, r2, A }, ids[k] });
    return hits;
}
