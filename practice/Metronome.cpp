#include "Metronome.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace
{
    constexpr int numSlots = 9;
    constexpr int numUiModes = 3;
    constexpr size_t maxTapIntervals = 5;
    constexpr double tapSeriesGapSec = 2.0;

    int indexOfUiMode (const juce::String& name) noexcept
    {
        if (name == "learn")
            return 1;
        if (name == "advanced")
            return 2;
        return 0;
    }

    bool isUiModeName (const juce::String& name) noexcept
    {
        return name == "standard" || name == "learn" || name == "advanced";
    }

    // Next step as the settings side sees it, before the audio thread has run the program.
    int nextTempoOf (const MetroAudioConfig& a) noexcept
    {
        if (a.mode == MetroAudioConfig::randomMode)
            return -1;
        if (a.start + a.step <= a.end)
            return a.start + a.step;
        return a.loop ? a.start : -1;
    }

    // The "index" attribute of a child, when it holds a number in 0..maxIndex. strtol rather
    // than atoi: out-of-range text must be skipped, not wrapped into range.
    std::optional<int> childIndex (const juce::XmlElement& child, int maxIndex)
    {
        if (! child.hasAttribute ("index"))
            return std::nullopt;

        const auto value = std::strtol (child.getStringAttribute ("index").toRawUTF8(), nullptr, 10);
        if (value < 0 || value > maxIndex)
            return std::nullopt;
        return static_cast<int> (value);
    }
}

Metronome::Metronome()
    : liveConfig (defaultsFor ("standard"))
    , slots (numSlots)
    , slotUsed (numSlots, false)
    , pendingConfig (liveConfig)
    , activeConfig (pendingConfig)
{
    tapIntervals.reserve (maxTapIntervals + 1);
    controller.programConfig = activeConfig;
    controller.reset();
    refresh();
}

//==============================================================================
MetroConfig Metronome::defaultsFor (const juce::String& uiModeName)
{
    MetroConfig c;
    c.mode = "step";
    c.stepDurationSec = 30.0;
    c.rampSec = 0.0;
    c.loop = true;
    c.halfSpeed = false;
    c.beatsPerMeasure = 4;
    c.subdivision = 1;
    c.feel = 0.5;
    c.sound = "wood";
    c.clickVolume = 0.7f;
    c.mutes = { false };

    c.start = 120;
    c.step = 5;

    switch (indexOfUiMode (uiModeName))
    {
        case 1:
            c.end = 160;
            break;
        case 2:
            c.end = 160;
            c.rampSec = 4.0;
            break;
        default:
            c.end = 120;
            break;
    }

    return c;
}

int Metronome::uiIndex() const
{
    const juce::ScopedLock sl (configLock);
    return indexOfUiMode (uiMode);
}

int Metronome::slotBase() const
{
    return uiIndex() * 3;
}

void Metronome::saveSlot (int index)
{
    const juce::ScopedLock sl (configLock);
    if (index < 0 || index >= numSlots)
        return;

    slots[static_cast<size_t> (index)] = liveConfig;
    slotUsed[static_cast<size_t> (index)] = true;
}

bool Metronome::hasSlot (int index) const
{
    const juce::ScopedLock sl (configLock);
    return index >= 0 && index < numSlots && slotUsed[static_cast<size_t> (index)];
}

void Metronome::setUiMode (const juce::String& newMode)
{
    const juce::ScopedLock sl (configLock);
    if (! isUiModeName (newMode) || newMode == uiMode)
        return;

    const auto from = static_cast<size_t> (uiIndex());
    modeConfigs[from] = liveConfig;
    modeSaved[from] = true;

    uiMode = newMode;

    const auto to = static_cast<size_t> (uiIndex());
    if (modeSaved[to])
        liveConfig = modeConfigs[to];

    neutralise();
    refresh();
}

void Metronome::neutralise()
{
    const juce::ScopedLock sl (configLock);
    auto& c = liveConfig;

    switch (uiIndex())
    {
        case 0:
            c.end = c.start;
            c.mode = "step";
            break;
        case 1:
            if (c.mode == "ramp")
                c.mode = "step";
            break;
        default:
            return; // "advanced" allows everything
    }

    c.rampSec = 0.0;
    c.feel = 0.5;
    std::fill (c.mutes.begin(), c.mutes.end(), false);
}

void Metronome::refresh()
{
    const juce::ScopedLock sl (configLock);
    const MetroAudioConfig a (liveConfig);

    const juce::SpinLock::ScopedLockType al (audioLock);
    pendingConfig = a;
    ++pendingGeneration;

    shownTempo = a.start;
    secondsLeft = a.stepDurationSec;
    nextTempo = nextTempoOf (a);
}

void Metronome::toggle()
{
    const juce::ScopedLock sl (configLock);

    if (running.load())
    {
        // A click that is sounding rings out.
        running = false;
        flash = 0.0f;
        return;
    }

    refresh();
    {
        const juce::SpinLock::ScopedLockType al (audioLock);
        ++restartCount;
    }
    running = true;
    flash = 0.0f;
}

void Metronome::tap()
{
    tapAt (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks()));
}

void Metronome::tapAt (double nowSec)
{
    const juce::ScopedLock sl (configLock);

    if (lastTapSec.has_value() && nowSec - *lastTapSec < tapSeriesGapSec)
    {
        tapIntervals.push_back (nowSec - *lastTapSec);
        if (tapIntervals.size() > maxTapIntervals)
            tapIntervals.erase (tapIntervals.begin());

        const auto average = std::accumulate (tapIntervals.begin(), tapIntervals.end(), 0.0)
                             / static_cast<double> (tapIntervals.size());

        if (average > 0.0)
        {
            const auto bpm = static_cast<int> (std::clamp (std::round (60.0 / average), 20.0, 400.0));
            liveConfig.start = bpm;
            if (uiIndex() == 0 || liveConfig.end < bpm)
                liveConfig.end = bpm;
            refresh();
        }
    }
    else
    {
        // The first tap of a series only starts the clock.
        tapIntervals.clear();
    }

    lastTapSec = nowSec;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> Metronome::stateToXml() const
{
    const juce::ScopedLock sl (configLock);

    auto e = std::make_unique<juce::XmlElement> ("Metronome");
    metroConfigToXml (liveConfig, *e);
    e->setAttribute ("hostSync", hostSync.load() ? "1" : "0");
    e->setAttribute ("uiMode", uiMode);

    for (int i = 0; i < numSlots; ++i)
    {
        if (! slotUsed[static_cast<size_t> (i)])
            continue;

        auto* slot = e->createNewChildElement ("Slot");
        slot->setAttribute ("index", i);
        metroConfigToXml (slots[static_cast<size_t> (i)], *slot);
    }

    // The current ui mode's remembered setting is the live one.
    const auto current = uiIndex();
    for (int i = 0; i < numUiModes; ++i)
    {
        if (! modeSaved[static_cast<size_t> (i)] && i != current)
            continue;

        auto* mc = e->createNewChildElement ("ModeConfig");
        mc->setAttribute ("index", i);
        metroConfigToXml (i == current ? liveConfig : modeConfigs[static_cast<size_t> (i)], *mc);
    }

    return e;
}

void Metronome::stateFromXml (const juce::XmlElement& element)
{
    const juce::ScopedLock sl (configLock);
    if (! element.getTagName().equalsIgnoreCase ("Metronome"))
        return;

    liveConfig = metroConfigFromXml (element);
    hostSync = element.getBoolAttribute ("hostSync", true);

    const auto mode = element.getStringAttribute ("uiMode", "standard");
    uiMode = isUiModeName (mode) ? mode : juce::String ("standard");

    // Slot contents stay; only the used flags are rebuilt from the element.
    std::fill (slotUsed.begin(), slotUsed.end(), false);
    std::fill (modeSaved.begin(), modeSaved.end(), false);

    for (const auto* child : element.getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("Slot"))
        {
            if (const auto i = childIndex (*child, numSlots - 1))
            {
                slots[static_cast<size_t> (*i)] = metroConfigFromXml (*child);
                slotUsed[static_cast<size_t> (*i)] = true;
            }
        }
        else if (child->getTagName().equalsIgnoreCase ("ModeConfig"))
        {
            if (const auto i = childIndex (*child, numUiModes - 1))
            {
                modeConfigs[static_cast<size_t> (*i)] = metroConfigFromXml (*child);
                modeSaved[static_cast<size_t> (*i)] = true;
            }
        }
    }

    refresh();
}

//==============================================================================
void Metronome::prepareAudio (double sampleRate, int blockSize)
{
    // A rate of 0 or NaN would make every sample a pulse and every block a step change;
    // fall back to the working rate the tuner and tape use.
    const auto rate = std::isfinite (sampleRate) && sampleRate > 1000.0 ? sampleRate : 48000.0;

    hostRate = rate;
    voice.sampleRate = rate;
    voice.active = false;
    clickScratch.assign (static_cast<size_t> (std::max (0, blockSize)), 0.0f);

    running = false;
    flash = 0.0f;
}

void Metronome::applyControl() noexcept
{
    if (! audioLock.tryEnter())
        return;

    const auto config = pendingConfig;
    const auto generation = pendingGeneration;
    const auto restarts = restartCount;
    const auto skips = skipCount;
    audioLock.exit();

    if (generation != seenGeneration)
    {
        const auto& old = activeConfig;
        const bool halfSpeedChanged = config.halfSpeed != old.halfSpeed;

        // Only a change of half speed alone keeps the program's position; even a
        // re-publication of the same settings restarts it.
        const bool keep = halfSpeedChanged
                          && config.start == old.start && config.end == old.end && config.step == old.step
                          && config.mode == old.mode && config.stepDurationSec == old.stepDurationSec
                          && config.rampSec == old.rampSec && config.loop == old.loop;

        if (halfSpeedChanged)
            samplesToNextPulse *= config.halfSpeed ? 2.0 : 0.5;

        activeConfig = config;
        controller.programConfig = config;

        if (! keep)
            controller.reset();

        pulseInBeat %= config.subdivision;
        beatInBar %= config.beatsPerMeasure;
    }

    if (restarts != seenRestart)
    {
        // The next block starts with a downbeat.
        controller.reset();
        pulseInBeat = 0;
        beatInBar = 0;
        samplesToNextPulse = 0.0;
    }

    if (skips != seenSkip && ! controller.programFinished)
    {
        const auto n = std::min<std::uint64_t> (skips - seenSkip, 400);
        for (std::uint64_t i = 0; i < n && ! controller.programFinished; ++i)
        {
            controller.advance();
            controller.skippedStep = true;
        }
    }

    seenGeneration = generation;
    seenRestart = restarts;
    seenSkip = skips;

    showProgram();
}

void Metronome::advanceProgram (int numSamples) noexcept
{
    if (numSamples > 0)
        controller.addTime (numSamples / hostRate);

    showProgram();
}

void Metronome::showProgram() noexcept
{
    const auto& pc = controller;
    const auto& c = pc.programConfig;

    shownTempo = pc.currentTempo();
    secondsLeft = pc.programFinished ? 0.0 : std::max (0.0, c.stepDurationSec - pc.elapsedSec);

    if (pc.programFinished || c.mode == MetroAudioConfig::randomMode)
        nextTempo = -1;
    else if (pc.stepIndex + 1 < pc.stepCount)
        nextTempo = static_cast<int> (pc.stepTempo (pc.stepIndex + 1));
    else
        nextTempo = c.loop ? static_cast<int> (pc.stepTempo (0)) : -1;
}
