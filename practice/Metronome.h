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

    /** Stops as toggle() does when running: the click that sounds rings out and the beat
        light goes dark. Does nothing when stopped. [message thread] */
    void stop();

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

    /** The host transport at the first sample of one sub-block. */
    struct HostPosition
    {
        bool playing = false;
        double bpm = 120.0;
        double ppq = 0.0;          ///< quarter notes at the sub-block's first sample
        double barStartPpq = 0.0;  ///< quarter-note position of the last bar start
        int numerator = 4;
        int denominator = 4;
    };

    /** Adds the clicks of one sub-block on the metronome's own clock (tempo program, beats
        per bar) into left and right; right may be the same channel as left, which then
        receives each click once. Takes over new settings first. [audio thread] */
    void process (float* left, float* right, int numSamples) noexcept;

    /** Adds the clicks of one sub-block placed on the host's beat grid while hostSync is set
        (bar accents follow the host's time signature; the tempo program stands still). With
        the host stopped, or a position that is not a number, no new click starts and a
        sounding one rings out. With hostSync off it runs the metronome's own clock, as
        process does. Takes over new settings first. [audio thread] */
    void processSynced (float* left, float* right, int numSamples, const HostPosition& host) noexcept;

    /** Renders the sounding click into count samples of left (and of right when it is a
        different channel) starting at offset; nothing when no click sounds. [audio thread] */
    void mixAt (float* left, float* right, int offset, int count) noexcept;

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

    /** The free-running clicks of one sub-block, settings already taken over. [audio thread] */
    void runFree (float* left, float* right, int numSamples) noexcept;

    /** Starts the click of pulse index pulse (0 is the beat's own pulse) in beat index beat
        of the bar, unless that pulse is muted. [audio thread] */
    void startPulse (int pulse, int beat) noexcept;

    /** Swing offset, in pulses, of pulse index pulse within its beat. [audio thread] */
    double swingOffset (int pulse) const noexcept;

    /** Lets the beat light fall for numSamples samples. [audio thread] */
    void decayFlash (int numSamples) noexcept;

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

    /** One click: a decaying sine, triangle or square burst; a new click replaces it. */
    struct ClickVoice
    {
        double sampleRate = 48000.0;
        double frequency = 1000.0; ///< Hz
        double phase = 0.0;        ///< 0..1
        float amplitude = 1.0f;
        int shape = MetroAudioConfig::beepSound;
        int position = 0;          ///< samples since the click started
        int length = 1;            ///< samples
        bool active = false;
    };
    ClickVoice voice;
    std::vector<float> clickScratch;

    // Free-running pulse grid; all zero after a start.
    int pulseInBeat = 0;
    int beatInBar = 0;
    double samplesToNextPulse = 0.0;
};
