#pragma once

#include "practice/Tuner.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

/** The tuner's pitch analysis: one step per 16 ms tick of the room view, on the newest samples
    of the tuner's ring. Three stages find the fundamental: a normalised square difference
    function on a 4x-averaged Hann-windowed copy of the frame (coarse period and clarity), a
    normalised cross-correlation of the frame around that period (refined period), and the phase
    advance of the strongest bin between two FFT frames 512 samples apart (refined frequency).
    The pitch is then smoothed by a median, named and matched against the face's target.

    The working buffers are allocated once here; a step allocates nothing but its short list of
    key maxima. The transforms are FFTW's (the framework's own FFT would cost most of a
    millisecond a tick); they give the same linear autocorrelation and bin phases. Everything
    runs on the message thread; the ring is read without a lock. */
class TunerAnalysis
{
public:
    static constexpr int frameSize = 8704;
    static constexpr int historySize = 8;
    static constexpr float levelGate = 5.6e-4f;
    /** Ticks without new samples that pass before the host counts as silent: blocks longer than
        a tick leave some ticks empty, and those must not break a verdict that is building up. */
    static constexpr int stallTicks = 12;
    /** Lowest and highest pitch the period search looks for: below the lowest string of a drop
        tuning, above the 12th fret of the high E. */
    static constexpr double minPitch = 40.0;
    static constexpr double maxPitch = 700.0;
    /** The phase step refines the period's frequency only within this many cents of it, and only
        when the bins beside the peak agree with it this closely. */
    static constexpr double phaseWindowCents = 20.0;
    static constexpr double binAgreementCents = 2.0;
    /** Energy at half and one and a half times a pitch, against the pitch's own, that marks it
        as the second partial of a weak fundamental. */
    static constexpr double subharmonicRatio = 0.05;
    /** Partials of a pitch below this share of the partial d times higher count as absent: the
        pitch is then d times too low. */
    static constexpr double missingRatio = 0.02;
    /** Just under the lowest string of the tunings (C#2): no weak fundamental is looked for below. */
    static constexpr double lowestString = 65.0;
    /** Ticks the last usable phase correction stands in for unusable ones. */
    static constexpr int correctionTicks = 8;

    /** The face settings a reading depends on. */
    struct Settings
    {
        bool chromatic = true;
        int tuning = 0;
        int targetString = -1;
        float referenceA = 440.0f;

        bool operator== (const Settings&) const = default;
    };

    /** Decimation of a host rate: h input samples per frame sample, fs the frame's rate. */
    struct Decimation
    {
        int h = 1;
        double fs = 48000.0;
    };

    /** What one step found, stage by stage; for checking the stages against a reference. */
    struct Trace
    {
        int lag = 0;            ///< chosen NSDF lag at fs / 4
        double coarse = 0.0;    ///< P, in frame samples
        double refined = 0.0;   ///< P2, in frame samples
        double f0 = 0.0;        ///< fs / P2
        double f1 = 0.0;        ///< phase-refined frequency (0 when not computed)
        int bin = 0;            ///< bin p of the phase step
        double frequency = 0.0; ///< f: f1 when accepted, else f0
    };

    /** Result of a step. */
    enum class Outcome
    {
        unchanged, ///< no new samples yet: publish nothing, leave the display as it is
        published  ///< `published` holds this tick's reading, fresh or kept or cleared
    };

    /** Plans its transforms. [message thread] */
    TunerAnalysis();
    ~TunerAnalysis();

    static Decimation decimationFor (double hostRate) noexcept;
    static Settings settingsOf (const Tuner& tuner) noexcept;
    /** MIDI notes of the six strings of a tuning, lowest first; other values read as 0. */
    static std::array<int, 6> stringsOf (int tuning) noexcept;
    /** The string of a tuning nearest to a fractional MIDI note; the lower one on a tie. */
    static int nearestString (double midiNote, int tuning) noexcept;

    /** Forgets history and reading and waits for a whole frame of samples newer than count, so
        that a reopened tuner never analyses what it heard the last time. [message thread] */
    void restartAt (std::uint64_t count) noexcept;

    /** One tick of the analysis on the tuner's ring and settings (the tuner must be active).
        [message thread] */
    Outcome step (const Tuner& tuner);

    /** The reading of the last step that published. */
    Tuner::Reading published;
    /** The stored reading (kept across misses). */
    Tuner::Reading reading;
    /** The stages of the last step that reached them. */
    Trace trace;

    // State, visible for tests.
    std::array<double, historySize> history{};
    int historyCount = 0;
    int historyIndex = 0;
    int misses = 0;
    int stalls = 0;
    std::uint64_t lastCount = 0;
    std::uint64_t startCount = 0;
    double analysisRate = 48000.0;
    double lastRate = 0.0;
    Settings lastSettings;
    /** Cents the phase step last added to the period's frequency, the period's frequency then,
        and ticks since (-1: none to use). */
    double phaseCorrection = 0.0;
    double correctionAt = 0.0;
    int correctionAge = -1;

    // Working buffers; kept between ticks. The frame holds the newest input, decimated, DC-free;
    // autocorr holds r(t) after a step that reached the period search; the spectra hold the
    // non-negative bins (re, im) of the two windowed frames of the phase step.
    std::vector<float> frame, nsdfInput, autocorr, nsdf, spectrumA, spectrumB;
    std::vector<double> prefixSums;

private:
    struct Transforms;
    std::unique_ptr<Transforms> transforms;

    void miss (float level);
    void clearHistory() noexcept;
    bool findPitch (const Tuner& tuner, double& frequency);
    void computeSpectra (const Tuner& tuner);
    double phaseFrequency (int bin) const noexcept;
    double magnitudeNear (double hz, bool peakOnly) const noexcept;
    bool hasSubharmonic (double hz) const noexcept;
    bool lacksPartialsBelow (double hz, int d) const noexcept;
};
