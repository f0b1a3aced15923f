#include "TovView.h"

// The device faces draw nothing yet: blank screens, no ink, no tuner.

const juce::Image& TovView::tapeImage()
{
    static const juce::Image blank (juce::Image::ARGB, 1840, 1000, true);
    return blank;
}

ZB::Persp TovView::tapePersp() const
{
    return {};
}

const juce::Image& TovView::metroImage()
{
    static const juce::Image blank (juce::Image::ARGB, 1000, 583, true);
    return blank;
}

ZB::Persp TovView::metroPersp() const
{
    return {};
}

void TovView::drawPaperInk (juce::Graphics&) {}

// The faces' input answers nothing yet: no tuner cells, no metronome cell, the deck and the
// paper leave every press to the room.

bool TovView::metroHit (juce::Point<float>, MetroCell&, juce::Point<float>&) const
{
    return false;
}

void TovView::metroClick (const MetroCell&, juce::Point<float>) {}

bool TovView::tapeMouseDown (const juce::MouseEvent&)
{
    return false;
}

void TovView::paperClick (juce::Point<float>, bool) {}

double TovView::tapeSecAt (float) const
{
    return 0.0;
}

// The faces' typing does nothing yet: typed metronome values and paper names are dropped and
// the name input takes no key.

void TovView::metroSetValue (int, double) {}
void TovView::paperSaveNew() {}

bool ZB::PaperNameInput::key (const juce::KeyPress&)
{
    return false;
}
