#include "TovView.h"

void TovView::drawRoomFrames (juce::Graphics&) {}
