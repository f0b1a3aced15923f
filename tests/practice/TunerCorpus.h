#pragma once

// Guitar-like notes with a known pitch for the tuner, and a runner that feeds a note through the
// analysis as a host and the room view would: host blocks of a chosen size arriving in real
// time, one analysis step per 16 ms tick.

#include "practice/Tuner.h"
#include "practice/TunerAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace tuner_corpus
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

inline double midiHz (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

inline double centsBetween (double f, double truth)
{
    return 1200.0 * std::log2 (f / truth);
}

/** How the energy of a string is spread over its partials. */
enum class Partials
{
    clean,          ///< plucked a fifth of the way along: strong fundamental, falling partials
    bright,         ///< bridge pickup: partials 4 to 10 about as strong as the fundamental
    weakFundamental ///< fundamental 20 dB under partial 2, odd partials weak
};

/** One note. Partial n sits at n f0 sqrt(1 + B n^2); the pitch a tuner should read is partial
    1's, f0 sqrt(1 + B), times the drift. */
struct Note
{
    double f0 = 110.0;
    Partials partials = Partials::clean;
    double inharmonicity = 0.0; ///< B
    double seconds = 1.5;
    double decay = 1.0;       ///< scales the partials' decay rates; 0 holds the note
    double driftCents = 0.0;  ///< pitch offset at the pluck, fading with a 0.15 s time constant
    double muteAt = 0.0;      ///< seconds after the pluck the string is damped (60 dB in 30 ms); 0: never
    double humHz = 0.0;       ///< mains hum with its 3rd and 5th harmonics; 0: none
    double humLevel = 0.0;
    double noiseLevel = 0.0;  ///< RMS of white noise
    double drive = 0.0;       ///< tanh overdrive gain; 0: none
    double clip = 0.0;        ///< hard clipping level; 0: none
    double level = 0.4;       ///< peak of the clean pluck
    double silenceBefore = 0.2; ///< seconds of silence (with the hum and noise) before the pluck
    unsigned seed = 1;

    double pitch() const { return f0 * std::sqrt (1.0 + inharmonicity); }
    double pitchAt (double sinceOnset) const
    {
        return pitch() * std::pow (2.0, driftCents * std::exp (-std::max (0.0, sinceOnset) / 0.15) / 1200.0);
    }
};

inline double partialAmplitude (Partials p, int n)
{
    switch (p)
    {
        case Partials::bright:
            if (n == 1)
                return 1.0;
            if (n <= 3)
                return 0.6;
            if (n <= 10)
                return 0.85 + 0.15 * std::sin (1.7 * n);
            return std::pow (0.6, n - 10);
        case Partials::weakFundamental:
            if (n == 1)
                return 0.1;
            if (n % 2 == 1)
                return 0.05 / (1.0 + 0.2 * n);
            return 1.0 / (0.5 * n);
        case Partials::clean:
        default:
            return std::abs (std::sin (juce::MathConstants<double>::pi * n * 0.2)) / n;
    }
}

/** Renders a note at a rate: silenceBefore seconds, then the pluck for note.seconds. */
inline std::vector<float> render (const Note& note, double rate)
{
    const auto onset = (int) std::lround (note.silenceBefore * rate);
    const auto total = onset + (int) std::lround (note.seconds * rate);
    std::vector<double> x ((size_t) total, 0.0);

    struct Partial
    {
        double hz, amp, decay;
        std::complex<double> z;
    };
    std::vector<Partial> partials;
    std::mt19937 gen (note.seed);
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    double sum = 0.0;
    for (int n = 1; n <= 24; ++n)
    {
        const auto hz = n * note.f0 * std::sqrt (1.0 + note.inharmonicity * n * n);
        const auto phase = twoPi * uni (gen);
        if (hz >= 0.45 * rate)
            break;
        const auto amp = partialAmplitude (note.partials, n);
        partials.push_back ({ hz, amp, (0.6 + 0.35 * n) * note.decay, std::polar (1.0, phase) });
        sum += amp;
    }

    // The partials advance by rotation, retuned every 16 samples as the pitch drifts.
    constexpr int chunk = 16;
    for (int start = onset; start < total; start += chunk)
    {
        const auto t = (start - onset) / rate;
        const auto bend = std::pow (2.0, note.driftCents * std::exp (-t / 0.15) / 1200.0);
        const auto end = std::min (total, start + chunk);
        for (auto& p : partials)
        {
            const auto step = std::polar (1.0, twoPi * p.hz * bend / rate);
            const auto envelopeStart = note.level / sum * p.amp * std::exp (-p.decay * t);
            const auto envelopeStep = std::exp (-p.decay / rate);
            auto env = envelopeStart;
            for (int i = start; i < end; ++i)
            {
                x[(size_t) i] += env * p.z.imag();
                p.z *= step;
                env *= envelopeStep;
            }
            p.z /= std::abs (p.z);
        }
    }

    std::normal_distribution<double> burst (0.0, 0.3 * note.level);
    const auto attack = (int) (0.005 * rate);
    for (int i = 0; i < attack && onset + i < total; ++i)
        x[(size_t) (onset + i)] += burst (gen) * (1.0 - (double) i / attack);

    if (note.muteAt > 0.0)
    {
        const auto from = onset + (int) std::lround (note.muteAt * rate);
        const auto tau = 0.030 / std::log (1000.0);
        for (int i = from; i < total; ++i)
            x[(size_t) i] *= std::exp (-(i - from) / rate / tau);
    }

    for (auto& s : x)
    {
        if (note.drive > 0.0)
            s = note.level * std::tanh (note.drive * s / note.level) / std::tanh (note.drive);
        if (note.clip > 0.0)
            s = std::clamp (s, -note.clip, note.clip);
    }

    std::normal_distribution<double> white (0.0, 1.0);
    std::vector<float> out ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        auto s = x[(size_t) i];
        if (note.humHz > 0.0)
        {
            const auto w = twoPi * note.humHz * i / rate;
            s += note.humLevel * (std::sin (w) + 0.5 * std::sin (3.0 * w) + 0.25 * std::sin (5.0 * w));
        }
        if (note.noiseLevel > 0.0)
            s += note.noiseLevel * white (gen);
        out[(size_t) i] = (float) s;
    }
    return out;
}

/** The published reading after one tick, with its time. */
struct Tick
{
    double time = 0.0; ///< seconds from the start of the samples
    Tuner::Reading reading;
};

/** Feeds samples through a tuner and an analysis in host blocks of blockSize samples, arriving
    as their time comes (the tail shorter than a block never arrives), and runs one step per
    16 ms tick. A tick without new samples leaves the published reading as it was. */
template <class Analysis>
std::vector<Tick> listen (const std::vector<float>& samples, double rate, int blockSize)
{
    Tuner tuner;
    tuner.inputRate.store (rate);
    tuner.active.store (true);
    Analysis analysis;

    std::vector<Tick> ticks;
    const auto perTick = rate * 0.016;
    const auto length = (int) samples.size();
    ticks.reserve ((size_t) (length / perTick) + 1);
    double due = 0.0;
    int fed = 0;
    Tuner::Reading shown;
    for (int tick = 0; tick < (int) (length / perTick); ++tick)
    {
        due += perTick;
        while (due >= blockSize && fed + blockSize <= length)
        {
            tuner.push (samples.data() + fed, blockSize);
            fed += blockSize;
            due -= blockSize;
        }
        if (analysis.step (tuner) == Analysis::Outcome::published)
            shown = analysis.published;
        ticks.push_back ({ (tick + 1) * 0.016, shown });
    }
    return ticks;
}

/** What a run of a note shows. */
struct Figures
{
    double firstReading = -1.0; ///< seconds from the onset to the first valid reading; -1: never
    double steady = -1.0;       ///< seconds from the onset to the first steady reading; -1: never
    int ticks = 0;              ///< ticks from the first reading to the end of the note
    int right = 0;              ///< of those, ticks showing the right note
    std::vector<double> errors; ///< |cents| of fresh readings once settled (from 0.5 s)
    std::vector<double> settled; ///< cents of fresh readings once settled, signed
    int freshAfterMute = 0;     ///< fresh readings once the damping is over
    double worstAfterMute = 0.0; ///< largest |cents| of a valid reading shown after the damping began
};

/** Judges the ticks of a note that sounds from onset to end (seconds of the samples). */
inline Figures judge (const std::vector<Tick>& ticks, int midiNote, double onset, double end, const Note* truth, double muteAt = 0.0)
{
    Figures f;
    for (const auto& t : ticks)
    {
        const auto& r = t.reading;
        const auto since = t.time - onset;
        if (since < 0.0)
            continue;
        if (r.valid && f.firstReading < 0.0)
            f.firstReading = since;
        if (r.steady && f.steady < 0.0)
            f.steady = since;
        const auto sounding = t.time <= end && (muteAt <= 0.0 || since < muteAt);
        if (sounding && f.firstReading >= 0.0)
        {
            ++f.ticks;
            f.right += r.valid && r.midiNote == midiNote ? 1 : 0;
            if (r.fresh && since >= 0.5)
            {
                const auto cents = truth != nullptr ? centsBetween (r.frequency, truth->pitchAt (since)) : (r.midiNote - midiNote) * 100.0 + r.noteCents;
                f.errors.push_back (std::abs (cents));
                f.settled.push_back (cents);
            }
        }
        if (muteAt > 0.0 && since >= muteAt && r.valid)
        {
            if (since >= muteAt + 0.03 + 0.016 && r.fresh)
                ++f.freshAfterMute;
            const auto pitch = truth != nullptr ? truth->pitch() : midiHz (midiNote);
            f.worstAfterMute = std::max (f.worstAfterMute, std::abs (centsBetween (r.frequency, pitch)));
        }
    }
    return f;
}

inline double percentile (std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[(size_t) std::min ((double) v.size() - 1.0, std::floor (q * (double) (v.size() - 1) + 0.5))];
}

/** Tick-to-tick scatter of successive readings: the RMS of their differences over sqrt 2, which
    for independent jitter equals its standard deviation and ignores a slow settling of the
    string's own pitch. */
inline double jitterOf (const std::vector<double>& v)
{
    if (v.size() < 2)
        return 0.0;
    double s = 0.0;
    for (size_t i = 1; i < v.size(); ++i)
        s += (v[i] - v[i - 1]) * (v[i] - v[i - 1]);
    return std::sqrt (s / (double) (v.size() - 1) / 2.0);
}

inline double spreadOf (const std::vector<double>& v)
{
    if (v.size() < 2)
        return 0.0;
    double mean = 0.0;
    for (auto x : v)
        mean += x;
    mean /= (double) v.size();
    double s = 0.0;
    for (auto x : v)
        s += (x - mean) * (x - mean);
    return std::sqrt (s / (double) (v.size() - 1));
}
} // namespace tuner_corpus
