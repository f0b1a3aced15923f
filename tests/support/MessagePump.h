#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tov::test
{
/** Runs the message loop for about ms milliseconds, so pending deliveries arrive. */
inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Runs the message loop until done() is true or timeoutMs have passed; returns done(). The
    limit only guards against a hang: the loop ends as soon as the condition holds. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (!done() && juce::Time::getMillisecondCounter() < end)
        pumpFor (5);
    return done();
}
} // namespace tov::test
