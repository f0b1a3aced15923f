#include "TovView.h"

void TovView::drawCloseUp (juce::Graphics&) {}
void TovView::drawCloseLamps (juce::Graphics&) {}
void TovView::drawClockClose (juce::Graphics&) {}
void TovView::drawMeterClose (juce::Graphics&) {}
void TovView::drawMetroClose (juce::Graphics&) {}
void TovView::drawTapeClose (juce::Graphics&) {}
void TovView::drawPaperClose (juce::Graphics&) {}
void TovView::drawNoteClose (juce::Graphics&) {}
