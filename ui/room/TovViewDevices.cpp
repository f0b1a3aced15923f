#include "TovView.h"

// The device faces draw nothing yet: blank screens, no tuner.

const juce::Image& TovView::tapeImage()
{
    static const juce::Image blank (juce::Image::ARGB, 1840, 1000, true);
    return blank;
}

ZB::Persp TovView::tapePersp() const
{
    return {};
}

void TovView::drawTuner (juce::Graphics&) {}

// The faces' input answers nothing yet: no tuner cells, the deck leaves every press to the room.

std::vector<TovView::TunerCell> TovView::tunerCells() const
{
    return {};
}

bool TovView::tapeMouseDown (const juce::MouseEvent&)
{
    return false;
}

double TovView::tapeSecAt (float) const
{
    return 0.0;
}
