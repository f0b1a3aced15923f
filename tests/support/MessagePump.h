#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tov::test
{
/** How many times longer a wait may take in an instrumented (ASan/UBSan) build, whose code
    runs several times slower. Waits end as soon as their condition holds, so this only
    lengthens a failing one. */
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int waitScale = 8;
#else
inline constexpr int waitScale = 1;
#endif

/** Runs the message loop for about ms milliseconds, so pending deliveries arrive. */
inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Runs the message loop until done() is true or timeoutMs have passed; returns done(). The
    limit only guards against a hang: the loop ends as soon as the condition holds. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs * waitScale);
    while (!done() && juce::Time::getMillisecondCounter() < end)
        pumpFor (5);
    return done();
}
} // namespace tov::test
