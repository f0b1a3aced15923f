/*
 * Runs a metronome whose settings are edited under configLock while the audio callbacks mix its
 * clicks into their buffers. refresh() publishes a clamped copy of the settings with a new
 * generation number under audioLock; applyControl() picks it up at the start of a block with a
 * try-lock, so the audio thread does not wait for an edit. The block then follows the metronome's
 * own tempo program in runFree(), or the host's beat grid in processSynced(). Where both locks are
 * needed, configLock is taken first and audioLock inside it. prepareAudio() sizes the scratch
 * buffer, and while that is empty no click is mixed.
 */
#include "Metronome.h"

#include "common/UnityId.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace TOV_UNITY_ID
{
namespace
{
    constexpr int numSlots = 9;
    constexpr int numUiModes = 3;
    constexpr size_t maxTapIntervals = 5;
    // A pause this long starts a new series, so tapping reaches down to about 30 beats per minute.
    constexpr double tapSeriesGapSec = 2.0;

    // These numbers index modeConfigs and modeSaved, choose the slot group and are stored in the
    // XML, so they must keep their meaning. Unknown names count as "standard".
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
        // -1 stands for no known next tempo. With start 120, step 5 and end 160 the result is 125;
        // with start and end both 120 it is 120 when looping and -1 otherwise.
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
} // namespace TOV_UNITY_ID

// pendingConfig is built from liveConfig and activeConfig from pendingConfig, so the class has to
// declare these members in that order.
Metronome::Metronome()
    : liveConfig (defaultsFor ("standard"))
    , slots (TOV_UNITY_ID::numSlots)
    , slotUsed (TOV_UNITY_ID::numSlots, false)
    , pendingConfig (liveConfig)
    , activeConfig (pendingConfig)
{
    using namespace TOV_UNITY_ID;
    // Room for one more than is kept, because tapAt() appends before it drops the oldest.
    tapIntervals.reserve (maxTapIntervals + 1);
    controller.programConfig = activeConfig;
    controller.reset();
    refresh();
}

//==============================================================================
MetroConfig Metronome::defaultsFor (const juce::String& uiModeName)
{
    using namespace TOV_UNITY_ID;
    // Every field is set below, so these starting points do not depend on MetroConfig's own
    // initial values.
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

    // "standard" ends where it starts and so holds 120, as neutralise() demands; the other two
    // climb from 120 to 160 in steps of 5.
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

// Callers may hold configLock already; juce's CriticalSection lets the same thread enter again.
int Metronome::uiIndex() const
{
    using namespace TOV_UNITY_ID;
    const juce::ScopedLock sl (configLock);
    return indexOfUiMode (uiMode);
}

// Each ui mode has three slots of its own, starting at 0, 3 and 6.
int Metronome::slotBase() const
{
    return uiIndex() * 3;
}

void Metronome::saveSlot (int index)
{
    using namespace TOV_UNITY_ID;
    const juce::ScopedLock sl (configLock);
    if (index < 0 || index >= numSlots)
        return;

    slots[static_cast<size_t> (index)] = liveConfig;
    slotUsed[static_cast<size_t> (index)] = true;
}

bool Metronome::hasSlot (int index) const
{
    using namespace TOV_UNITY_ID;
    const juce::ScopedLock sl (configLock);
    return index >= 0 && index < numSlots && slotUsed[static_cast<size_t> (index)];
}

void Metronome::setUiMode (const juce::String& newMode)
{
    using namespace TOV_UNITY_ID;
    const juce::ScopedLock sl (configLock);
    if (! isUiModeName (newMode) || newMode == uiMode)
        return;

    // Stored before uiMode changes, because uiIndex() reads it. The copy is the untrimmed setting,
    // so going from "advanced" to "standard" and back restores the ramp and the mutes.
    const auto from = static_cast<size_t> (uiIndex());
    modeConfigs[from] = liveConfig;
    modeSaved[from] = true;

    uiMode = newMode;

    const auto to = static_cast<size_t> (uiIndex());
    // A mode that was not used before takes over the current setting, cut down by neutralise() to
    // what it allows.
    if (modeSaved[to])
        liveConfig = modeConfigs[to];

    neutralise();
    refresh();
}

// Changes liveConfig only; the caller has to call refresh() afterwards for the audio thread to
// hear of it.
void Metronome::neutralise()
{
    const juce::ScopedLock sl (configLock);
    auto& c = liveConfig;

    // "standard" keeps one steady tempo and "learn" allows steps but no glide. Both then share the
    // resets below the switch.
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
    using namespace TOV_UNITY_ID;
    const juce::ScopedLock sl (configLock);
    // Converted before audioLock is taken, to keep the spin lock short: a block that finds it busy
    // goes on with its old settings.
    const MetroAudioConfig a (liveConfig);

    const juce::SpinLock::ScopedLockType al (audioLock);
    pendingConfig = a;
    ++pendingGeneration;

    // Set here too, so the display is right while no audio runs; otherwise showProgram()
    // overwrites these values.
    shownTempo = a.start;
    secondsLeft = a.stepDurationSec;
    nextTempo = nextTempoOf (a);
}

void Metronome::toggle()
{
    const juce::ScopedLock sl (configLock);

    if (running.load())
    {
        stop();
        return;
    }

    refresh();
    {
        const juce::SpinLock::ScopedLockType al (audioLock);
        // A counter rather than a flag: the audio thread compares it with the value it saw last
        // and never has to write back.
        ++restartCount;
    }
    // Set last, so the new settings and the restart request are already published when clicks are
    // allowed.
    running = true;
    flash = 0.0f;
}

void Metronome::stop()
{
    const juce::ScopedLock sl (configLock);

    if (! running.load())
        return;

    // A click that is sounding rings out.
    running = false;
    flash = 0.0f;
}

void Metronome::tap()
{
    tapAt (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks()));
}

void Metronome::tapAt (double nowSec)
{
    using namespace TOV_UNITY_ID;
    const juce::ScopedLock sl (configLock);

    // Taps at 0, 0.5 and 1.0 seconds leave two intervals of 0.5, whose average gives 120 beats per
    // minute. From the seventh tap on, the oldest interval drops out.
    if (lastTapSec.has_value() && nowSec - *lastTapSec < tapSeriesGapSec)
    {
        tapIntervals.push_back (nowSec - *lastTapSec);
        if (tapIntervals.size() > maxTapIntervals)
            tapIntervals.erase (tapIntervals.begin());

        const auto average = std::accumulate (tapIntervals.begin(), tapIntervals.end(), 0.0)
                             / static_cast<double> (tapIntervals.size());

        // Taps with the same time stamp would otherwise divide by zero.
        if (average > 0.0)
        {
            const auto bpm = static_cast<int> (std::clamp (std::round (60.0 / average), 20.0, 400.0));
            liveConfig.start = bpm;
            // "standard" keeps end equal to start. Elsewhere end is only raised when the tapped
            // tempo passes it: with end 160, tapping 140 leaves it and tapping 180 moves it to
            // 180.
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
    using namespace TOV_UNITY_ID;
    const juce::ScopedLock sl (configLock);

    auto e = std::make_unique<juce::XmlElement> ("Metronome");
    metroConfigToXml (liveConfig, *e);
    e->setAttribute ("hostSync", hostSync.load() ? "1" : "0");
    e->setAttribute ("uiMode", uiMode);

    for (int i = 0; i < numSlots; ++i)
    {
        // An unused slot is left out, and its absence is what marks it as unused on reading.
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
        // Modes never used are left out, so after loading they still take over the live setting on
        // the first switch.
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
    using namespace TOV_UNITY_ID;
    const juce::ScopedLock sl (configLock);
    // A foreign element changes nothing at all.
    if (! element.getTagName().equalsIgnoreCase ("Metronome"))
        return;

    liveConfig = metroConfigFromXml (element);
    hostSync = element.getBoolAttribute ("hostSync", true);

    const auto mode = element.getStringAttribute ("uiMode", "standard");
    uiMode = isUiModeName (mode) ? mode : juce::String ("standard");

    // Slot contents stay; only the used flags are rebuilt from the element.
    std::fill (slotUsed.begin(), slotUsed.end(), false);
    std::fill (modeSaved.begin(), modeSaved.end(), false);

    // Children without a valid index are skipped; if two carry the same one, the later wins.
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
    // A click still sounding had its length counted in samples of the old rate, so it is dropped.
    voice.active = false;
    // Allocated here so that mixAt() need not; it works through longer blocks in chunks of this
    // size.
    clickScratch.assign (static_cast<size_t> (std::max (0, blockSize)), 0.0f);

    running = false;
    flash = 0.0f;
}

void Metronome::applyControl() noexcept
{
    // When the lock is busy the seen counters stay as they are, so the change is picked up by a
    // later block.
    if (! audioLock.tryEnter())
        return;

    const auto config = pendingConfig;
    const auto generation = pendingGeneration;
    const auto restarts = restartCount;
    const auto skips = skipCount;
    audioLock.exit();

    if (generation != seenGeneration)
    {
        // A reference, not a copy: the comparisons have to be done before activeConfig is
        // overwritten below.
        const auto& old = activeConfig;
        const bool halfSpeedChanged = config.halfSpeed != old.halfSpeed;

        // Only a change of half speed alone keeps the program's position; even a
        // re-publication of the same settings restarts it.
        const bool keep = halfSpeedChanged
                          && config.start == old.start && config.end == old.end && config.step == old.step
                          && config.mode == old.mode && config.stepDurationSec == old.stepDurationSec
                          && config.rampSec == old.rampSec && config.loop == old.loop;

        // Stretches or shrinks the wait already under way: 12000 samples left become 24000 when
        // half speed is switched on.
        if (halfSpeedChanged)
            samplesToNextPulse *= config.halfSpeed ? 2.0 : 0.5;

        activeConfig = config;
        controller.programConfig = config;

        if (! keep)
            controller.reset();

        // Brings the position into the new range: pulse 3 of 4 becomes pulse 1 when only 2 remain.
        // Both divisors are at least 1 after clamping.
        pulseInBeat %= config.subdivision;
        beatInBar %= config.beatsPerMeasure;
    }

    // Handled after the settings, so the program restarts with the new ones.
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
        // The cap bounds the work in one block. Requests beyond it, or made after the program has
        // finished, are dropped, since seenSkip catches up below in either case.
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

// runFree() calls this once per block, before any pulse, so the tempo is the same throughout a
// block.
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

    // Follows the same convention as nextTempoOf(), but from the step the program has actually
    // reached; the last step leads back to step 0 when looping.
    if (pc.programFinished || c.mode == MetroAudioConfig::randomMode)
        nextTempo = -1;
    else if (pc.stepIndex + 1 < pc.stepCount)
        nextTempo = static_cast<int> (pc.stepTempo (pc.stepIndex + 1));
    else
        nextTempo = c.loop ? static_cast<int> (pc.stepTempo (0)) : -1;
}

//==============================================================================
namespace TOV_UNITY_ID
{
namespace
{
    // The values index pulseSounds, so both must keep the same order.
    enum PulseKind { barPulse = 0, beatPulse = 1, subPulse = 2 };

    struct PulseSound
    {
        double frequencyFactor;
        double durationSec;
        float amplitude;
        float light;
    };

    constexpr PulseSound pulseSounds[] = {
        { 1.5, 0.05, 1.0f, 1.0f },   // bar
        { 1.0, 0.04, 0.8f, 1.0f },   // beat
        { 0.7, 0.03, 0.45f, 0.45f }, // sub-pulse
    };

    // Indexed by MetroAudioConfig::Sound and multiplied by the pulse's factor: a beep on the bar
    // sounds at 1500 Hz.
    constexpr double baseFrequencies[] = { 1000.0, 800.0, 1200.0 }; // beep, wood, click

    // The click envelope falls to this fraction of full scale over the click's length.
    constexpr float envelopeFloor = 0.0001f;

    // Beat-light decay time constant.
    constexpr double flashTimeConstantSec = 0.09;

    // Host positions this far from the reference are beyond what a double can place on
    // a sample grid; such a block is treated like one without a usable position.
    constexpr double largestPulseCount = 1.0e15;

    // phase runs from 0 to 1 over one cycle. Wood is a triangle, 1 at phase 0 and -1 at 0.5; click
    // is a square wave; the rest is a sine.
    float waveAt (int shape, double phase) noexcept
    {
        switch (shape)
        {
            case MetroAudioConfig::woodSound:
                return static_cast<float> (4.0 * std::abs (phase - 0.5) - 1.0);
            case MetroAudioConfig::clickSound:
                return phase < 0.5 ? 1.0f : -1.0f;
            default:
                return std::sin (2.0f * juce::MathConstants<float>::pi * static_cast<float> (phase));
        }
    }

    // C++'s % takes the sign of a, but pulses before the reference have negative numbers: floorMod
    // (-1, 4) is 3. b must be positive.
    std::int64_t floorMod (std::int64_t a, std::int64_t b) noexcept
    {
        const auto r = a % b;
        return r < 0 ? r + b : r;
    }

    // Rounds down where C++ rounds towards zero: floorDiv (-1, 4) is -1, which puts that pulse in
    // the beat before the reference.
    std::int64_t floorDiv (std::int64_t a, std::int64_t b) noexcept
    {
        const auto q = a / b;
        return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
    }
}
} // namespace TOV_UNITY_ID

// The shift of a pulse as a fraction of the pulse length. Feel 0.75 moves odd pulses 0.5 later and
// 0.25 moves them 0.5 earlier. With feel held to 0.01..0.99 the shift stays below one pulse, so
// pulses keep their order.
double Metronome::swingOffset (int pulse) const noexcept
{
    return (pulse % 2 != 0) ? 2.0 * activeConfig.feel - 1.0 : 0.0;
}

void Metronome::startPulse (int pulse, int beat) noexcept
{
    using namespace TOV_UNITY_ID;
    // A muted pulse keeps its place in the grid but makes no sound and no light.
    if (pulse >= 0 && pulse < MetroAudioConfig::maxPulses && activeConfig.mutes[static_cast<size_t> (pulse)])
        return;

    const auto kind = pulse != 0 ? subPulse : (beat == 0 ? barPulse : beatPulse);
    const auto& sound = pulseSounds[kind];
    const auto shape = std::clamp (activeConfig.sound, 0, 2);

    // There is one voice, so a new pulse cuts off a click that is still ringing.
    voice.shape = shape;
    voice.frequency = baseFrequencies[shape] * sound.frequencyFactor;
    voice.amplitude = sound.amplitude;
    // At 48000 Hz a beat's 0.04 seconds are 1920 samples. At least 1, because mixAt() divides by
    // the length.
    voice.length = std::max (1, static_cast<int> (sound.durationSec * voice.sampleRate));
    voice.position = 0;
    voice.phase = 0.0;
    voice.active = true;

    flash.store (sound.light, std::memory_order_relaxed);
}

void Metronome::mixAt (float* left, float* right, int offset, int count) noexcept
{
    using namespace TOV_UNITY_ID;
    if (! voice.active || count <= 0 || clickScratch.empty())
        return;

    const auto scratchSize = static_cast<int> (clickScratch.size());
    const auto increment = voice.frequency / voice.sampleRate;
    const auto gain = activeConfig.clickVolume;
    // The power runs from 1 down to this base, so after multiplying by the amplitude every kind of
    // pulse fades to the same envelopeFloor.
    const auto decayBase = envelopeFloor / voice.amplitude;
    auto* scratch = clickScratch.data();

    for (int done = 0; done < count && voice.active;)
    {
        const auto chunk = std::min (scratchSize, count - done);
        std::fill (scratch, scratch + chunk, 0.0f);

        for (int i = 0; i < chunk && voice.active; ++i)
        {
            const auto progress = static_cast<float> (voice.position) / static_cast<float> (voice.length);
            scratch[i] = voice.amplitude * std::pow (decayBase, progress) * waveAt (voice.shape, voice.phase);

            voice.phase += increment;
            // The highest click is 1800 Hz, so at usual audio rates the increment is well below 1
            // and one subtraction is enough.
            if (voice.phase >= 1.0)
                voice.phase -= 1.0;

            if (++voice.position >= voice.length)
                voice.active = false;
        }

        juce::FloatVectorOperations::addWithMultiply (left + offset + done, scratch, gain, chunk);
        // With one buffer for both channels a second addition would double the click.
        if (right != left)
            juce::FloatVectorOperations::addWithMultiply (right + offset + done, scratch, gain, chunk);

        done += chunk;
    }
}

void Metronome::decayFlash (int numSamples) noexcept
{
    using namespace TOV_UNITY_ID;
    // The light falls by the same factor per second whatever the block size: 480 samples at 48000
    // Hz are 0.01 seconds and leave about 0.9 of it.
    const auto factor = std::exp (static_cast<float> (numSamples / (hostRate * -flashTimeConstantSec)));
    flash.store (flash.load (std::memory_order_relaxed) * factor, std::memory_order_relaxed);
}

void Metronome::process (float* left, float* right, int numSamples) noexcept
{
    applyControl();
    runFree (left, right, numSamples);
}

void Metronome::runFree (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    if (! running.load (std::memory_order_relaxed))
    {
        // A stop lets the last click ring out.
        mixAt (left, right, 0, numSamples);
        return;
    }

    advanceProgram (numSamples);

    const auto& c = activeConfig;
    const auto sub = std::max (c.subdivision, 1);
    const auto beatsPerBar = std::max (c.beatsPerMeasure, 1);

    for (int done = 0; done < numSamples;)
    {
        if (samplesToNextPulse <= 0.0)
        {
            startPulse (pulseInBeat, beatInBar);

            const auto tempo = controller.currentTempo();
            // The distance to the next pulse in pulse lengths. With two pulses per beat and feel
            // 0.75 it is 1.5 and then 0.5, so the beat as a whole keeps its length.
            const auto spacing = 1.0 + swingOffset ((pulseInBeat + 1) % sub) - swingOffset (pulseInBeat % sub);
            const auto seconds = (c.halfSpeed ? 2.0 : 1.0) * 60.0 * spacing / ((tempo > 1.0 ? tempo : 1.0) * sub);
            // Added rather than assigned: what is left is zero or a negative fraction of a sample,
            // and carrying it on keeps rounding from building up into drift.
            samplesToNextPulse += seconds * hostRate;

            if (++pulseInBeat >= sub)
            {
                pulseInBeat = 0;
                beatInBar = (beatInBar + 1) % beatsPerBar;
            }
        }

        // Rounded up, so the pulse falls on the first whole sample at or after its time. The lower
        // bound of 1 keeps the loop moving and the upper one ends it at the block's end.
        const auto run = static_cast<int> (std::clamp (std::ceil (samplesToNextPulse), 1.0, static_cast<double> (numSamples - done)));
        mixAt (left, right, done, run);
        samplesToNextPulse -= run;
        done += run;
    }

    decayFlash (numSamples);
}

void Metronome::processSynced (float* left, float* right, int numSamples, const HostPosition& host) noexcept
{
    using namespace TOV_UNITY_ID;
    applyControl();

    if (numSamples <= 0)
        return;

    if (! hostSync.load (std::memory_order_relaxed))
    {
        hostSynced.store (false, std::memory_order_relaxed);
        runFree (left, right, numSamples);
        return;
    }

    const auto& c = activeConfig;
    const auto sub = std::max (c.subdivision, 1);
    const auto numerator = std::max (host.numerator, 1);
    const auto denominator = std::max (host.denominator, 1);
    const auto reference = c.halfSpeed ? 0.0 : host.barStartPpq; // half speed counts from the song's start
    // In quarter notes, the unit of the host's positions: a beat in 6/8 is 4 / 8 = 0.5.
    const auto pulseLength = 4.0 / denominator * (c.halfSpeed ? 2.0 : 1.0) / sub;
    const auto quartersPerSample = host.bpm / 60.0 / hostRate;
    const auto pulsesIn = (host.ppq - reference) / pulseLength;

    // Unusable host values may already have made pulsesIn NaN or infinite; the comparison with
    // largestPulseCount is then false, so none of them reaches the integer conversion below.
    const bool usable = host.playing && std::isfinite (host.bpm) && host.bpm > 0.0
                        && std::isfinite (host.ppq) && std::isfinite (host.barStartPpq)
                        && std::abs (pulsesIn) < largestPulseCount && quartersPerSample > 0.0
                        && running.load (std::memory_order_relaxed);

    if (! usable)
    {
        // No clicks without a playing host; the last one rings out.
        hostSynced.store (false, std::memory_order_relaxed);
        mixAt (left, right, 0, numSamples);
        return;
    }

    hostSynced.store (true, std::memory_order_relaxed);
    hostBpm.store (host.bpm, std::memory_order_relaxed);

    // Start one pulse early so a pulse rounding onto this block's first sample is not missed.
    const auto k0 = static_cast<std::int64_t> (std::floor (pulsesIn)) - 1;
    int done = 0;

    // The limit on the count bounds the work in one block when the pulses lie closer together than
    // samples.
    for (std::int64_t j = 0; j <= numSamples + 4095; ++j)
    {
        const auto k = k0 + j;
        const auto q = static_cast<int> (floorMod (k, sub));
        const auto position = (static_cast<double> (k) + swingOffset (q)) * pulseLength + reference;
        // Rounds to the nearest sample; the tiny extra lets a position that calculation error puts
        // just under a half still round up. At 120 beats per minute and 48000 Hz, a pulse 0.25
        // quarters ahead lands on sample 6000.
        const auto s = std::floor ((position - host.ppq) / quartersPerSample + 0.5 + 0.0000001);

        if (s < 0.0)
            continue;

        // Positions rise with k even with swing, so no later pulse can fall into this block.
        if (s >= numSamples)
            break;

        const auto at = static_cast<int> (s);
        // The previous click is mixed up to this point first, because startPulse() overwrites the
        // voice.
        if (at > done)
            mixAt (left, right, done, at - done);
        done = std::max (done, at);

        // Beats are counted by the host's numerator, not by beatsPerMeasure. With two pulses per
        // beat in 4/4, k = 5 is pulse 1 of beat 2, and k = -1 is pulse 1 of beat 3 in the bar
        // before.
        startPulse (q, static_cast<int> (floorMod (floorDiv (k, sub), numerator)));
    }

    // Also covers a grid so dense that the pulse loop ended inside the block.
    mixAt (left, right, done, numSamples - done);

    decayFlash (numSamples);
}
