#include "audio/ZbProcessor.h"
#include "ui/editor/ZbEditor.h"

// Kept beside the editor so the processor's own files never include the UI.
juce::AudioProcessorEditor* ZbProcessor::createEditor()
{
    return new ZbEditor (*this);
}
