#pragma once

#include "update/ProductSite.h"

#include <juce_events/juce_events.h>

#include <functional>

/** Runs the message loop for about ms milliseconds, so pending deliveries arrive. */
inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Runs the message loop until done() is true or timeoutMs have passed; returns done(). */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (!done() && juce::Time::getMillisecondCounter() < end)
        pumpFor (5);
    return done();
}

/** Points the product web site at a test server for one scope. */
struct SiteBaseForTest
{
    explicit SiteBaseForTest (const juce::String& base) { ZB::ProductSite::setBaseForTesting (base); }
    ~SiteBaseForTest() { ZB::ProductSite::setBaseForTesting ({}); }
};
