#include "TovView.h"

void TovView::bloom (juce::Graphics&, juce::Point<float>, float, juce::Colour, float) {}
void TovView::lamp (juce::Graphics&, juce::Point<float>, float, juce::Colour, float) {}
bool TovView::drawBakedLamp (juce::Graphics&, const juce::String&, const juce::String&, float) { return false; }
void TovView::drawHardwareKey (juce::Graphics&, const juce::String&, const juce::String&, bool, float, float) {}
bool TovView::screenIntersectsClip (juce::Graphics&, const Quad&) { return true; }
void TovView::drawScreenOn (juce::Graphics&, const Quad&, float, const juce::Image&, const juce::String&,
                            juce::Image&, juce::String&, juce::Image&, juce::String&) {}
void TovView::drawTime (juce::Graphics&, juce::Rectangle<float>, const juce::String&, juce::Colour, bool) const {}
juce::String TovView::clockText() const { return {}; }
