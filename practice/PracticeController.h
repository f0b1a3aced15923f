#pragma once

#include "MetroConfig.h"

#include <random>

/** The tempo program: which step of the tempo range is playing, how long it has played and
    where it goes next, in step, ramp (glide) or random order.
    Owned by the Metronome and used on the audio thread only; nothing here allocates. */
class PracticeController
{
public:
    /** Seeds the random order once. [message thread] */
    PracticeController();

    /** Number of steps in a setting's range; 1 when the range is empty. [any thread] */
    static int countSteps (const MetroAudioConfig& c) noexcept;

    /** Back to the first step of programConfig, with the step count recomputed. [audio thread] */
    void reset() noexcept;

    /** Tempo of step i, beats per minute. [audio thread] */
    double stepTempo (int index) const noexcept;

    /** The tempo playing now, including a ramp's glide from the previous step. [audio thread] */
    double currentTempo() const noexcept;

    /** Moves to the next step: the following one, the first one again when looping, or a
        different random one. [audio thread] */
    void advance() noexcept;

    /** Lets seconds of program time pass; moves on at most once when the step's time is up.
        A finished program stays where it is. [audio thread] */
    void addTime (double seconds) noexcept;

    MetroAudioConfig programConfig;
    int stepCount = 1;
    int stepIndex = 0;
    double previousTempo = 120.0;
    double elapsedSec = 0.0;
    bool programFinished = false;
    bool skippedStep = false; ///< the last change came from a skip request, so it does not glide
    std::mt19937 randomEngine;
    std::uniform_real_distribution<double> unitDistribution { 0.0, 1.0 };
};
