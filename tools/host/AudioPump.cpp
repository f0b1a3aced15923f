/*
 * Runs a loop on a high-priority thread that fills one buffer, hands it to the session and then
 * sleeps until the block's deadline. The thread starts in the constructor's body, once the members
 * it reads are set, and the destructor waits for it to end, so the session must outlive the pump.
 */
#include "AudioPump.h"

#include <cmath>

namespace tovhost
{
AudioPump::AudioPump (HostSession& sessionIn, double sampleRateIn, int blockSizeIn, std::optional<double> toneHzIn)
    : juce::Thread ("tov_host audio")
    , session (sessionIn)
    , sampleRate (sampleRateIn)
    , blockSize (juce::jmax (1, blockSizeIn))
    , toneHz (toneHzIn)
{
    startThread (juce::Thread::Priority::high);
}

AudioPump::~AudioPump()
{
    stopThread (2000);
}

void AudioPump::run()
{
    const auto inputs = session.getNumInputChannels();
    // One buffer carries both input and output, so it takes the larger channel count.
    juce::AudioBuffer<float> buffer (juce::jmax (1, inputs, session.getNumOutputChannels()), blockSize);
    const auto blockMs = 1000.0 * blockSize / sampleRate;
    const auto step = toneHz ? juce::MathConstants<double>::twoPi * *toneHz / sampleRate : 0.0;
    double phase = 0.0;
    auto due = juce::Time::getMillisecondCounterHiRes();

    while (!threadShouldExit())
    {
        buffer.clear();
        if (toneHz)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto s = 0.25f * (float) std::sin (phase);
                phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);
                for (int ch = 0; ch < inputs; ++ch)
                    buffer.setSample (ch, i, s);
            }
        }
        session.process (buffer);
        blocks.fetch_add (1);

        // Deadlines build on the previous deadline, so oversleeping in wait does not accumulate:
        // 512 samples at 48000 Hz move due by 10.67 ms.
        due += blockMs;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - due > 100.0)
            due = now;
        else if (due > now)
            wait ((int) std::ceil (due - now));
    }
}
} // namespace tovhost
