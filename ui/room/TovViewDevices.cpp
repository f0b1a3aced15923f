#include "TovView.h"

// The tuner's face draws nothing yet and has no cells.

void TovView::drawTuner (juce::Graphics&) {}

std::vector<TovView::TunerCell> TovView::tunerCells() const
{
    return {};
}
