#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Brings an impulse response from the rate it was recorded at to the host rate. */
namespace IrResample
{
/** Returns `in` resampled from fromRate to toRate: ceil(N x toRate / fromRate) samples per
    channel, through a 128-tap Blackman-windowed sinc cut off at 0.98 of the lower Nyquist
    frequency and normalised by the sum of its weights. The result is scaled by
    fromRate / toRate, so the response keeps its energy per second and a cabinet sounds
    equally loud at every host rate.

    Returns a copy of `in` when the rates are within 1 Hz of each other, when `in` is empty,
    or when either rate is not a finite number within 1000..768000 Hz.
    [message thread or worker thread; allocates, never the audio thread] */
juce::AudioBuffer<float> to (const juce::AudioBuffer<float>& in, double fromRate, double toRate);
} // namespace IrResample
