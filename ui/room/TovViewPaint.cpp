#include "TovView.h"

void TovView::paint (juce::Graphics& g)
{
    zoom = unit.isNotEmpty() && closeFiles.count (unit) != 0 ? 1.0f : 0.0f;
    paintedUnit = unit;
    paintScene (g);
}

void TovView::paintScene (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0a0c));
    const auto& plate = (powerOn || !offPlate.isValid()) ? roomPlate : offPlate;
    if (plate.isValid())
        g.drawImageTransformed (plate, cover);
}
