#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** An impulse response as its file holds it: the first channel, at the file's own rate. */
struct DecodedIr
{
    juce::AudioBuffer<float> samples; // one channel
    double sourceRate = 0.0;
};

/** Decodes a WAV or Broadcast WAV file held in memory, keeping only its first channel.

    The RIFF chunks are checked before any sample is read. Refused, with a failure message
    and `result` left untouched: bytes that no WAV reader accepts, a chunk or sample data that
    runs past the end of the bytes, more than two channels, a sample size other than 8, 16, 24
    or 32 bits, a file without samples, a sample rate outside 8000..384000 Hz, more than 10 s
    of samples at the file's rate, or a sample that is not a finite number.
    [message thread or worker thread; allocates, never the audio thread] */
juce::Result decodeIr (const juce::MemoryBlock& bytes, DecodedIr& result);
