#pragma once

#include "MetroConfig.h"
#include "PracticeController.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

/** The practice metronome: the current setting, three ui modes ("standard", "learn",
    "advanced") that each remember their own setting, nine slots (three per ui mode), tap
    tempo, host synchronisation and a tempo program run by a PracticeController.

    The settings side lives on the message thread (or a host thread restoring state) under
    the recursive configLock. Settings reach the audio thread as a clamped MetroAudioConfig
    published under audioLock, which the audio thread only ever tries, once per sub-block.
    Lock order: configLock, then audioLock. */
class Metronome
{
public:
    /** Standard defaults, stopped, with the first setting already published. [message thread] */
    Metronome();

    //==============================================================================
    // Settings side. Each call takes configLock.

    /** The starting setting of a ui mode; unknown names give the "standard" one. [any thread] */
    static MetroConfig defaultsFor (const juce::String& uiModeName);

    /** 0, 1 or 2 for "standard", "learn" and "advanced". [message thread] */
    int uiIndex() const;

    /** First slot of the current ui mode: 0, 3 or 6. [message thread] */
    int slotBase() const;

    /** Stores the current setting in slot index (0..8; others are ignored). [message thread] */
    void saveSlot (int index);

    /** True when slot index (0..8) holds a stored setting. [message thread] */
    bool hasSlot (int index) const;

    /** Switches the ui mode. The old mode remembers the current setting; the new one brings
        back what it remembered (else keeps the current setting), restricted to what the new
        mode allows, and publishes it. Unknown names and the current name are ignored.
        [message thread] */
    void setUiMode (const juce::String& newMode);

    /** Applies the current ui mode's restrictions to liveConfig; does not publish. [message thread] */
    void neutralise();

    /** Publishes liveConfig to the audio thread and resets the display values. [message thread] */
    void refresh();

    /** Starts (publishing and restarting the program and the pulse grid) or stops. [message thread] */
    void toggle();

    /** One tap of the tap-tempo key, timed by the high-resolution clock. [message thread] */
    void tap();

    /** One tap at the given clock time in seconds; tap() passes the current time. [message thread] */
    void tapAt (double nowSec);

    /** The "Metronome" element: setting, host sync, ui mode, used slots and remembered ui-mode
        settings. The running state and tap tempo are not stored. [any thread] */
    std::unique_ptr<juce::XmlElement> stateToXml() const;

    /** Restores from a "Metronome" element (tag compared ignoring case; any other element is
        ignored) and publishes. [any thread] */
    void stateFromXml (const juce::XmlElement& element);

    //==============================================================================
    // Audio side.

    /** Stores the host rate, silences the click, sizes the click scratch to the block and
        switches the metronome off. Not called while the audio callback runs. [host thread] */
    void prepareAudio (double sampleRate, int blockSize);

    /** Takes over newly published settings, restarts and skip requests; first thing of every
        audio sub-block. Never waits: if the settings side holds audioLock, the sub-block
        keeps the previous settings. [audio thread] */
    void applyControl() noexcept;

    /** Lets one free-running sub-block of program time pass and updates the display values;
        called for each sub-block while running. [audio thread] */
    void advanceProgram (int numSamples) noexcept;

    //==============================================================================
    /** Clicks follow the host transport when set; mirrored by the "metro_sync" host parameter. */
    std::atomic<bool> hostSync { true };

    /** Guards every settings-side member below; recursive because the operations call each other. */
    juce::CriticalSection configLock;
    MetroConfig liveConfig;
    juce::String uiMode { "standard" };
    std::vector<MetroConfig> slots;
    std::vector<bool> slotUsed;
    std::array<MetroConfig, 3> modeConfigs;
    std::array<bool, 3> modeSaved {};

    /** Guards the hand-over: pendingConfig and the three counters. Held only to copy them. */
    juce::SpinLock audioLock;
    MetroAudioConfig pendingConfig;
    std::uint64_t pendingGeneration = 0;
    std::uint64_t restartCount = 0;
    std::uint64_t skipCount = 0; ///< the face increments it, under audioLock, to skip a step

    // Display values, written by both sides; the last writer wins.
    std::atomic<double> shownTempo { 120.0 };
    std::atomic<double> secondsLeft { 30.0 }; ///< until the next step change
    std::atomic<int> nextTempo { 120 };       ///< -1 when there is no next step

    std::atomic<bool> running { false };
    std::atomic<float> flash { 0.0f };        ///< beat-light level
    std::atomic<bool> hostSynced { false };   ///< the last sub-block's clicks followed the host
    std::atomic<double> hostBpm { 120.0 };    ///< host tempo of the last synced sub-block

private:
    /** Display values from the program's position. [audio thread] */
    void showProgram() noexcept;

    // Tap tempo (settings side).
    std::optional<double> lastTapSec;
    std::vector<double> tapIntervals;

    // Audio side.
    MetroAudioConfig activeConfig;
    std::uint64_t seenGeneration = 0;
    std::uint64_t seenRestart = 0;
    std::uint64_t seenSkip = 0;
    PracticeController controller;
    double hostRate = 48000.0;

    struct ClickVoice
    {
        double sampleRate = 48000.0;
        bool active = false;
    };
    ClickVoice voice;
    std::vector<float> clickScratch;

    // Free-running pulse grid; all zero after a start.
    int pulseInBeat = 0;
    int beatInBar = 0;
    double samplesToNextPulse = 0.0;
};
