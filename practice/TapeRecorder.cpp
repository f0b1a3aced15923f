#include "TapeRecorder.h"

ZB::TapeRecorder::TapeRecorder()
{
    writer.startThread (juce::Thread::Priority::normal);
}

ZB::TapeRecorder::~TapeRecorder()
{
    writer.stopThread (2000);
}
