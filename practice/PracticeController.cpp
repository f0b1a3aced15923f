/*
 * Keeps the position in a tempo program and derives the tempo from it. addTime collects seconds;
 * once a step's duration is reached, advance picks the next index by mode and restarts the clock,
 * and currentTempo turns index and clock into a tempo. After programConfig changes, reset must run
 * to bring stepCount in line.
 */
#include "PracticeController.h"

#include <algorithm>
#include <cmath>

PracticeController::PracticeController()
    : randomEngine (std::random_device {}())
{
}

int PracticeController::countSteps (const MetroAudioConfig& c) noexcept
{
    // Truncation drops a partial last step: 60 to 100 by 15 gives 3 steps, 60, 75 and 90. The step
    // must not be zero.
    return c.end > c.start ? (c.end - c.start) / c.step + 1 : 1;
}

void PracticeController::reset() noexcept
{
    stepCount = countSteps (programConfig);
    stepIndex = 0;
    previousTempo = programConfig.start;
    elapsedSec = 0.0;
    programFinished = false;
    skippedStep = false;
}

double PracticeController::stepTempo (int index) const noexcept
{
    return programConfig.start + programConfig.step * index;
}

// Halfway through a ramp from 100 to 110 this gives 105.
double PracticeController::currentTempo() const noexcept
{
    const auto tempo = stepTempo (stepIndex);
    const auto& c = programConfig;

    // The jump back to the first step and any skip change the tempo at once.
    if (c.mode == MetroAudioConfig::rampMode && stepIndex > 0 && ! skippedStep
        && c.rampSec > 0.0 && elapsedSec < c.rampSec)
        return previousTempo + (tempo - previousTempo) * std::clamp (elapsedSec / c.rampSec, 0.0, 1.0);

    return tempo;
}

void PracticeController::advance() noexcept
{
    // Cleared on each move, so a skip has to set it after this call.
    skippedStep = false;
    previousTempo = stepTempo (stepIndex);

    if (programConfig.mode == MetroAudioConfig::randomMode)
    {
        // Drawn even when there is nothing to choose, so the sequence does not depend on the range.
        const auto u = unitDistribution (randomEngine);

        if (stepCount < 2)
        {
            stepIndex = 0;
        }
        else
        {
            // With 5 steps, u = 0.5 picks index 2, or 3 if 2 is already playing.
            auto i = std::min (static_cast<int> (std::floor (stepCount * u)), stepCount - 1);
            if (i == stepIndex)
                i = (stepIndex + 1) % stepCount; // the tempo always changes
            stepIndex = i;
        }
    }
    else
    {
        const bool atLast = stepIndex + 1 >= stepCount;
        if (! atLast)
            ++stepIndex;
        else if (programConfig.loop)
            stepIndex = 0;

        programFinished = atLast && ! programConfig.loop;
    }

    elapsedSec = 0.0;
}

void PracticeController::addTime (double seconds) noexcept
{
    if (programFinished)
        return;

    elapsedSec += seconds;
    // Time beyond the step's end is dropped, as advance zeroes the clock.
    if (elapsedSec >= programConfig.stepDurationSec)
        advance();
}
