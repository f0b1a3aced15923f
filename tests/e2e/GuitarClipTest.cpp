/*
 * Measures the generated guitar clip from its samples: level and length at several rates,
 * repeatability by seed, the tuning of its notes and the strength of their attack. Tuning and
 * attack are checked on the opening run of notes that do not overlap, since a second string
 * sounding at the same time would disturb both. Note times are in seconds and become sample
 * positions at the rate of the clip being tested.
 */
#include "tools/host/GuitarClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace TOV_UNITY_ID
{

using tovhost::GuitarClip;

namespace
{
/** Frequency of the strongest normalised autocorrelation peak within a semitone of the
    expected pitch, refined by a parabola through the peak. */
double measuredPitch (const float* x, int length, double sampleRate, double expectedHz)
{
    const auto period = sampleRate / expectedHz;
    // 1.06 is just over a semitone, 1.0595. At 44100 Hz, E2 has a period of about 535.15 samples,
    // so lags 504 to 568 are tried.
    const auto lowLag = (int) std::floor (period / 1.06);
    const auto highLag = (int) std::ceil (period * 1.06);
    // The parabola may read one lag past highLag. The last index is then n - 1 + highLag + 1,
    // which is length - 1, still inside the note.
    const auto n = length - highLag - 1;

    const auto correlation = [&] (int lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 0; i < n; ++i)
        {
            xy += (double) x[i] * x[i + lag];
            xx += (double) x[i] * x[i];
            yy += (double) x[i + lag] * x[i + lag];
        }
        // Dividing by both energies keeps the decay of the note from favouring short lags. The
        // tiny term avoids 0/0 on silence.
        return xy / std::sqrt (xx * yy + 1.0e-30);
    };

    auto best = lowLag;
    for (int lag = lowLag; lag <= highLag; ++lag)
        if (correlation (lag) > correlation (best))
            best = lag;

    const auto a = correlation (best - 1), b = correlation (best), c = correlation (best + 1);
    // The top of the parabola through the three points, as a fraction of a lag. With a = 0.8, b =
    // 1.0 and c = 0.9 it is 0.17, towards the higher neighbour. Whole lags would be too coarse:
    // near E4 at 44100 Hz, one sample is about 13 cents.
    const auto offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return sampleRate / (best + offset);
}

/** The notes of the run, each ringing alone until the next starts. */
std::vector<GuitarClip::Note> singleNotes()
{
    const auto notes = GuitarClip::notes();
    std::vector<GuitarClip::Note> result;

    // Stops at the first note that starts before the one ahead of it has ended. The 1.0e-9 absorbs
    // rounding where one ends exactly as the next begins. The very last note is never taken,
    // having no successor to compare with.
    for (size_t i = 0; i + 1 < notes.size() && notes[i + 1].startSeconds >= notes[i].endSeconds - 1.0e-9; ++i)
        result.push_back (notes[i]);

    return result;
}

// Sums the squared steps between neighbouring samples. Fast changes make large steps, so high
// frequencies weigh more than low ones.
double highBandEnergy (const juce::AudioBuffer<float>& clip, int start, int length)
{
    const auto* x = clip.getReadPointer (0);
    auto sum = 0.0;
    for (int i = start + 1; i < start + length; ++i)
        sum += juce::square ((double) x[i] - x[i - 1]);
    return sum;
}
} // namespace

TEST (GuitarClip, IsMonoAtMinus20DbfsRmsWithHeadroom)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto clip = GuitarClip::make (rate);

        ASSERT_EQ (clip.getNumChannels(), 1);
        EXPECT_EQ (clip.getNumSamples(), (int) std::lround (GuitarClip::lengthSeconds() * rate));
        EXPECT_NEAR (juce::Decibels::gainToDecibels (clip.getRMSLevel (0, 0, clip.getNumSamples())), -20.0, 0.05);

        const auto range = clip.findMinMax (0, 0, clip.getNumSamples());
        EXPECT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd()));
        EXPECT_LT (juce::jmax (-range.getStart(), range.getEnd()), 0.89f); // below -1 dBFS
    }
}

TEST (GuitarClip, SameSeedGivesSameSamplesAnotherSeedOthers)
{
    const auto first = GuitarClip::make (48000.0, 5);
    const auto again = GuitarClip::make (48000.0, 5);
    const auto other = GuitarClip::make (48000.0, 6);
    const auto bytes = sizeof (float) * (size_t) first.getNumSamples();

    // Compares the bytes, so even a difference in the last bit of one sample counts.
    EXPECT_EQ (std::memcmp (first.getReadPointer (0), again.getReadPointer (0), bytes), 0);
    EXPECT_NE (std::memcmp (first.getReadPointer (0), other.getReadPointer (0), bytes), 0);
}

TEST (GuitarClip, NotesSoundAtTheirPitchesFromE2ToE4)
{
    const auto notes = GuitarClip::notes();
    ASSERT_FALSE (notes.empty());

    auto lowest = notes.front().frequencyHz;
    auto highest = lowest;
    for (const auto& note : notes)
    {
        lowest = juce::jmin (lowest, note.frequencyHz);
        highest = juce::jmax (highest, note.frequencyHz);
    }

    EXPECT_NEAR (lowest, 82.407, 0.01);  // E2
    EXPECT_NEAR (highest, 329.63, 0.01); // E4

    for (const auto rate : { 44100.0, 96000.0 })
    {
        const auto clip = GuitarClip::make (rate);

        for (const auto& note : singleNotes())
        {
            SCOPED_TRACE (juce::String (note.frequencyHz) + " Hz at " + juce::String (rate));
            // Skips the first 80 ms, where the pick noise is, and the length below stops 20 ms
            // before the note's end.
            const auto start = (int) ((note.startSeconds + 0.08) * rate);
            const auto length = (int) ((note.endSeconds - note.startSeconds - 0.1) * rate);
            const auto pitch = measuredPitch (clip.getReadPointer (0, start), length, rate, note.frequencyHz);

            // An octave is 1200 cents. Three cents at E2 are about 0.14 Hz.
            EXPECT_NEAR (1200.0 * std::log2 (pitch / note.frequencyHz), 0.0, 3.0) << "cents";
        }
    }
}

TEST (GuitarClip, NotesStartWithABrightPickTransient)
{
    const auto rate = 48000.0;
    const auto clip = GuitarClip::make (rate);
    const auto window = (int) (0.004 * rate);

    const auto notes = singleNotes();
    // Without this, an empty or very short run would let the loop below pass with little or
    // nothing checked.
    ASSERT_GE (notes.size(), 11u);

    for (const auto& note : notes)
    {
        SCOPED_TRACE (note.startSeconds);
        const auto onset = (int) std::lround (note.startSeconds * rate);
        const auto later = onset + (int) (0.1 * rate);
        // Compares 192 samples at the onset with 192 samples taken 100 ms later in the same note,
        // so the note's own loudness cancels out.
        EXPECT_GT (highBandEnergy (clip, onset, window), 10.0 * highBandEnergy (clip, later, window));
    }
}
} // namespace TOV_UNITY_ID
