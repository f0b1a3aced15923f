/*
 * Builds the clip by mixing: notes() lays out the run and the strum, make() plucks each note into
 * one shared buffer, then high-passes the mix and scales it to the target RMS. A single Random
 * passes through the plucks in note order, so a draw added or removed in one note changes the
 * notes after it. No state is kept between calls.
 */
#include "tools/host/GuitarClip.h"

#include <cmath>

namespace tovhost
{
namespace
{
    constexpr double runStartSeconds = 0.1;
    constexpr double runStepSeconds = 0.4;
    constexpr double strumGapSeconds = 0.3;
    constexpr double strumSpreadSeconds = 0.015;
    constexpr double clipSeconds = 8.0;
    constexpr double ringSeconds = 5.0;    // T60 of a string left to ring
    constexpr double dampedSeconds = 0.08; // T60 once the player damps it

    constexpr int runNotes[] = { 40, 43, 45, 47, 50, 52, 55, 57, 59, 62, 64 }; // E2 .. E4, E minor pentatonic
    constexpr int chordNotes[] = { 40, 47, 52, 55, 59, 64 };                   // open E minor

    double midiToHz (int note)
    {
        return 440.0 * std::pow (2.0, (note - 69) / 12.0);
    }

    /** Adds one plucked string to out. */
    void pluck (std::vector<double>& out, double sampleRate, const GuitarClip::Note& note, double amplitude, juce::Random& random)
    {
        // The loop's length is split into whole samples and a fraction for linear interpolation.
        // E2 (82.41 Hz) at 48000 Hz has a period of 582.48 samples, so delay is 581.98, whole 581
        // and fraction 0.98.
        const auto period = sampleRate / note.frequencyHz;
        const auto delay = period - 0.5; // the loop's two-point average adds half a sample
        const auto whole = juce::jmax (1, (int) delay);
        const auto fraction = juce::jlimit (0.0, 1.0, delay - whole);
        const auto size = whole + 2;
        std::vector<double> ring ((size_t) size, 0.0);

        // Excitation: one period of the string's shape under the pick (a triangle peaking at
        // the pick position, which also sets the missing harmonics), roughened by some
        // low-passed noise, without DC.
        const auto excitationLength = juce::jmax (2, (int) std::ceil (period));
        const auto pickPosition = 0.1 + 0.1 * random.nextDouble();
        // One-pole low-pass coefficient for a 3000 Hz corner; about 0.325 at 48000 Hz.
        const auto noiseCoefficient = 1.0 - std::exp (-juce::MathConstants<double>::twoPi * 3000.0 / sampleRate);
        std::vector<double> excitation ((size_t) excitationLength);
        auto noise = 0.0;
        auto mean = 0.0;

        for (int i = 0; i < excitationLength; ++i)
        {
            const auto x = (i + 0.5) / excitationLength;
            const auto shape = x < pickPosition ? x / pickPosition : (1.0 - x) / (1.0 - pickPosition);
            noise += noiseCoefficient * ((random.nextDouble() * 2.0 - 1.0) - noise);
            excitation[(size_t) i] = shape + 0.5 * noise;
            mean += excitation[(size_t) i];
        }

        // The loop passes DC with nothing lost but ringGain, so a mean left in the excitation
        // would ring on as a slowly fading offset.
        mean /= excitationLength;

        for (auto& sample : excitation)
            sample = amplitude * (sample - mean);

        // Gain for one trip round the loop, so that the trips made in one T60 add up to -60 dB. At
        // 82.41 Hz, 5 s hold 412 trips and the gain is 0.983; 0.08 s hold 6.6 trips and it is
        // 0.351.
        const auto ringGain = std::pow (10.0, -3.0 / (ringSeconds * note.frequencyHz));
        const auto dampedGain = std::pow (10.0, -3.0 / (dampedSeconds * note.frequencyHz));
        const auto first = (int) std::lround (note.startSeconds * sampleRate);
        const auto damped = (int) std::lround (note.endSeconds * sampleRate);
        // Two damped T60s bring the string down by about 120 dB, after which it can be cut without
        // a click.
        const auto last = juce::jmin ((int) out.size(), damped + (int) std::ceil (2.0 * dampedSeconds * sampleRate));

        auto write = 0;
        auto previous = 0.0;

        for (int n = first; n < last; ++n)
        {
            const auto k = n - first;
            const auto input = k < excitationLength ? excitation[(size_t) k] : 0.0;
            // Adding size before the modulo keeps the index from going negative. With size at
            // whole + 2, the older of the two reads is the slot just after write.
            const auto a = ring[(size_t) ((write - whole + size) % size)];     // y[n - whole]
            const auto b = ring[(size_t) ((write - whole - 1 + size) % size)]; // y[n - whole - 1]
            const auto delayed = a + fraction * (b - a);
            // Averaging two neighbouring samples is a gentle low-pass inside the loop, so the
            // upper harmonics die away sooner than the fundamental.
            const auto averaged = 0.5 * (delayed + previous);
            previous = delayed;

            const auto y = input + (n < damped ? ringGain : dampedGain) * averaged;
            ring[(size_t) write] = y;
            write = (write + 1) % size;
            out[(size_t) n] += y;
        }

        // Pick transient: a short, bright click at the onset.
        const auto clickLength = juce::jmax (2, (int) std::lround (0.003 * sampleRate));
        const auto clickDecay = 0.0005 * sampleRate;
        auto lastNoise = 0.0;

        for (int i = 0; i < clickLength && first + i < (int) out.size(); ++i)
        {
            const auto white = random.nextDouble() * 2.0 - 1.0;
            // The difference of successive white samples favours the highs. At 48000 Hz the click
            // lasts 144 samples and falls by a factor of e every 24.
            out[(size_t) (first + i)] += 0.15 * amplitude * (white - lastNoise) * std::exp (-i / clickDecay);
            lastNoise = white;
        }
    }
} // namespace

std::vector<GuitarClip::Note> GuitarClip::notes()
{
    std::vector<Note> result;
    const auto numRunNotes = (int) std::size (runNotes);

    for (int i = 0; i < numRunNotes; ++i)
    {
        const auto start = runStartSeconds + i * runStepSeconds;
        result.push_back ({ start, start + runStepSeconds, midiToHz (runNotes[i]) });
    }

    // Eleven run notes of 0.4 s from 0.1 s, plus the gap, put the strum at 4.8 s; the sixth string
    // follows at 4.875 s.
    const auto strumStart = runStartSeconds + numRunNotes * runStepSeconds + strumGapSeconds;

    // The chord is damped at 7.84 s, which leaves exactly the two damped T60s that pluck needs
    // before the clip ends.
    for (int i = 0; i < (int) std::size (chordNotes); ++i)
        result.push_back ({ strumStart + i * strumSpreadSeconds, clipSeconds - 2.0 * dampedSeconds, midiToHz (chordNotes[i]) });

    return result;
}

double GuitarClip::lengthSeconds()
{
    return clipSeconds;
}

juce::AudioBuffer<float> GuitarClip::make (double sampleRate, juce::uint32 seed)
{
    const auto length = (int) std::lround (clipSeconds * sampleRate);
    std::vector<double> mix ((size_t) length, 0.0);
    juce::Random random ((juce::int64) seed);

    const auto allNotes = notes();
    const auto numRunNotes = (size_t) std::size (runNotes);

    for (size_t i = 0; i < allNotes.size(); ++i)
    {
        // Relies on notes() listing the run before the chord. Chord strings are quieter because
        // six of them sound together.
        const auto amplitude = i < numRunNotes ? 0.8 + 0.2 * random.nextDouble() : 0.45;
        pluck (mix, sampleRate, allNotes[i], amplitude, random);
    }

    // A pickup passes no DC: a 20 Hz one-pole high-pass.
    const auto pole = 1.0 - 2.0 * juce::MathConstants<double>::pi * 20.0 / sampleRate;
    auto lastIn = 0.0;
    auto lastOut = 0.0;
    auto sumSquares = 0.0;

    for (auto& sample : mix)
    {
        lastOut = sample - lastIn + pole * lastOut;
        lastIn = sample;
        sample = lastOut;
        sumSquares += sample * sample;
    }

    const auto rms = std::sqrt (sumSquares / juce::jmax (1, length));
    // The target of -20 dB is a linear 0.1, so a mix with an RMS of 0.25 gets a gain of 0.4. A
    // silent mix gets 0 instead of a division by zero.
    const auto gain = rms > 0.0 ? juce::Decibels::decibelsToGain (targetRmsDb) / rms : 0.0;

    juce::AudioBuffer<float> clip (1, length);
    auto* out = clip.getWritePointer (0);

    for (int i = 0; i < length; ++i)
        out[i] = (float) (gain * mix[(size_t) i]);

    return clip;
}
} // namespace tovhost
