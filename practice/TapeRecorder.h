#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

namespace ZB
{
    /** The take recorder. Its writer thread runs for the whole life of the core; takes
        themselves arrive with the practice audio. */
    class TapeRecorder
    {
    public:
        TapeRecorder();
        ~TapeRecorder();

        /** Rate of recorded takes. [preparing thread] */
        void setSampleRate (double rate) noexcept { sampleRate = rate; }

        /** Receives one sub-block while a take runs. [audio thread] */
        void capture (const float* /*guitarL*/, const float* /*guitarR*/,
                      const float* /*songL*/, const float* /*songR*/,
                      const float* /*dry*/, int /*n*/) noexcept {}

        /** Ends a running take; false when none runs. [message thread] */
        bool stop() { return false; }

        const juce::TimeSliceThread& writerThread() const noexcept { return writer; }

    private:
        juce::TimeSliceThread writer { "Tovmark tape writer" };
        double sampleRate = 48000.0;
    };
}
