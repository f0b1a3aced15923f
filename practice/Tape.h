#pragma once

#include "practice/TimeStretch.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace ZB
{
/** The tape deck's player: one song at a time played along with the guitar, a loop between
    A and B, a speed of 50 to 100 percent with the pitch kept, and a speed trainer that
    raises the speed after each loop pass. Also keeps the deck's list of recent songs.

    The message thread drives it through the atomic fields and the operations below; the
    audio thread reads the fields once per piece in process(). The current song is shared
    under a spin lock that the audio thread only tries; replaced songs are freed later on
    the message thread, never by the audio thread. */
class Tape
{
public:
    /** One decoded song at the host rate; never changed once handed to the player. */
    struct Song
    {
        juce::AudioBuffer<float> audio; // always two channels; a mono file fills both
        double sampleRate = 48000.0;    // Hz
        juce::String name;              // file name without its extension
        juce::File file;
        std::vector<float> peaks; // 600 peak values across the song, for the waveform
    };

    using SongPtr = std::shared_ptr<const Song>;

    /** One entry of the recent list: a song or a take with its loop and speed settings. */
    struct Loop
    {
        juce::String file; // full path; identifies the entry
        juce::String name;
        double a = 0.0; // loop start, seconds
        double b = 0.0; // loop end, seconds; 0 = the song's end
        float speed = 1.0f;
        float ramp = 0.0f; // speed-trainer step per loop pass
        float cap = 1.0f;  // speed-trainer target
        bool loop = false;
        bool take = false;
        juce::int64 at = 0; // milliseconds since 1970 when stored or moved to the top
    };

    /** The link between the player and its running loads: a load that finishes after the
        player is gone finds tape null and does nothing. */
    struct LoadState
    {
        juce::CriticalSection lock; // guards tape; held while the audio callback is prepared
        Tape* tape = nullptr;
    };

    /** Replaced songs that the audio thread may still hold, oldest first. */
    struct RetiredSongs
    {
        juce::CriticalSection lock;
        std::vector<SongPtr> songs;
        bool scheduled = false; // a retirement pass is pending
    };

    /** Receives a load's message: empty on success, else the sentence to show. */
    using Done = std::function<void (const juce::String&)>;

    Tape();

    /** Cancels the running loads and waits for their threads, at most about two seconds in
        all: no load calls back or runs on once the player is gone. [message thread] */
    ~Tape();

    Tape (const Tape&) = delete;
    Tape& operator= (const Tape&) = delete;

    //==============================================================================
    // Loading

    /** Starts decoding a file on a background thread of the player's own; done gets the outcome
        on the message thread ("Still loading the last one." comes at once while another load
        runs). done may be empty. [message thread] */
    void load (const juce::File& file, Done done);

    /** The song converted to another rate by 5-point Lagrange interpolation; name, file and
        peaks are kept. Throws std::bad_alloc when memory runs out. [any thread] */
    static SongPtr resampled (const SongPtr& song, double rate);

    /** Makes next (may be null) the current song and retires the old one. The caller holds
        songLock. [message thread, or the preparing thread] */
    void replaceSong (SongPtr next);

    /** Asks for one retirement pass over the list in 500 ms. [any thread] */
    static void scheduleRetirement (std::shared_ptr<RetiredSongs> list);

    //==============================================================================
    // Transport

    /** Starts the transport when a song is loaded. [message thread] */
    void play();

    /** Seeks to A when the loop is on, else to the start. [message thread] */
    void rtz();

    /** Seeks to a time in seconds, clamped to the song; does nothing without a song.
        The transport keeps running or stays stopped. [message thread] */
    void seekSec (double seconds);

    /** The current song's length in seconds; 0 without a song. [message thread] */
    double lengthSec() const;

    /** Puts a song (null empties the deck) on the deck with an entry's settings. False,
        changing nothing, while a load runs or when the song is not at the host rate.
        [message thread] */
    bool put (SongPtr next, const Loop& settings);

    /** Brings a recent-list entry back, loading its file unless it is on the deck already;
        done gets an empty text or the load's message. [message thread] */
    void recall (const Loop& entry, Done done);

    /** Stores the current song and its settings at the top of the recent list.
        [message thread] */
    void remember();

    //==============================================================================
    // Audio

    /** Adds n samples of the song into left and right, which the caller has cleared.
        [audio thread] */
    void process (float* left, float* right, int numSamples) noexcept;

    /** Sizes the player for the working rate and block size, converts the current song to
        the rate and re-seeks to the same second. Runs while the audio callback is held off.
        [preparing thread] */
    void prepare (double rate, int blockSize);

    /** Makes what playing a song needs beyond prepare(), unless it is there: the read
        buffers and the time-stretchers for the prepared rate. Every way a song reaches the
        deck calls it before the song can play; until then a piece plays nothing. False
        before the first prepare() or when memory runs out. [any thread but the audio thread] */
    bool prepareForSong();

    //==============================================================================
    // Recent list ("tape.json" in the product's data folder)

    /** The list file. */
    static juce::File recentFile();

    /** The list as stored, newest first; a missing or broken file gives an empty list, and
        entries holding a value that cannot be read are left out. A list that could not be
        read at all is renamed "tape-unreadable.json" (or a free name beside it) before the
        next write; the first call after that says so in notice. [message thread] */
    std::vector<Loop> recent();

    /** Puts an entry at the top, replacing the same file's entries; keeps 20 entries and
        10 takes at most. [message thread] */
    static void insertRecent (Loop entry);

    /** Replaces the list file with the list; false when it could not be written whole, and
        the old file then stays as it was. [message thread] */
    static bool writeRecent (const std::vector<Loop>& list);

    /** Removes a file's entries (letter case ignored). [message thread] */
    static void forget (const juce::File& file);

    /** Removes the entries whose file is listed exactly as path, for paths that name no file
        (a relative one in a hand-edited list). [message thread] */
    static void forgetListed (const juce::String& path);

    /** Moves a file's entry to the top with a fresh time; false when it has none.
        [message thread] */
    static bool moveToTop (const juce::File& file);

    /** Whether the file's extension is one the deck takes. [any thread] */
    static bool isAudioFile (const juce::File& file);

    /** When set, the list lives here instead; only tests set it. */
    static juce::File recentFileForTests;

    //==============================================================================
    std::atomic<bool> playing{ false };
    std::atomic<bool> loop{ false };
    std::atomic<float> speed{ 1.0f };      // used clamped to 0.5 .. 1
    std::atomic<float> ramp{ 0.0f };       // speed-trainer step; 0 = off
    std::atomic<float> cap{ 1.0f };        // speed-trainer target
    std::atomic<float> level{ 0.8f };      // song gain
    std::atomic<double> a{ 0.0 };          // loop start, seconds
    std::atomic<double> b{ 0.0 };          // loop end, seconds; 0 = the song's end
    std::atomic<double> position{ 0.0 };   // play position, seconds
    std::atomic<std::int32_t> passes{ 0 }; // loop passes since the last reset
    std::atomic<float> meter{ 0.0f };      // output level 0 .. 1 for the deck, decaying
    std::atomic<bool> loading{ false };
    juce::String notice; // the deck's line about the song [message thread]
    std::shared_ptr<LoadState> loadState;
    juce::SpinLock songLock;
    SongPtr song;
    std::shared_ptr<RetiredSongs> retired;
    int chunk = 0; // largest piece handled at once
    std::atomic<double> hostRate{ 48000.0 };
    TimeStretch stretchL, stretchR;
    int stretchLatency = 0;                  // output samples
    double readPos = 0.0;                    // song samples [audio thread]
    double carry = 0.0;                      // input fraction carried between pieces [audio thread]
    double latencySrc = 0.0;                 // stretcher delay in song samples [audio thread]
    std::atomic<double> pendingSeek{ -1.0 }; // seconds; -1 = none
    bool stopLatch = false;                  // [message thread]
    std::vector<float> inL, inR, outL, outR;

private:
    struct LoadJob;

    // Loads started and not yet joined, ended ones among them. [message thread]
    std::vector<std::shared_ptr<LoadJob>> loadJobs;

    /** Joins the loads whose threads have ended. [message thread] */
    void joinEndedLoads();

    /** Cancels every load and joins it, letting go of one still running after the time
        allowed. [message thread] */
    void stopLoads();

    /** Clamps and applies an entry's loop, speed and trainer settings, then seeks to its A. */
    void applySettings (const Loop& settings);

    /** Takes the loaded song (or a failure) on the message thread. */
    static void complete (std::weak_ptr<LoadState> weak, juce::File file, double targetRate, SongPtr loaded, juce::String message, Done done);

    /** The current song, copied under songLock. */
    SongPtr currentSong() const;

    /** One piece of process(), at most chunk samples. [audio thread] */
    void renderPiece (float* left, float* right, int c) noexcept;

    /** Sizes inL, inR, outL and outR for chunk. */
    void sizeBuffers();

    // Set once the read buffers are sized; they are made with the first song, since most
    // sessions never play one. [set under loadState->lock, read by the audio thread]
    std::atomic<bool> buffersReady{ false };

    // True while the stretchers hold the audio just before readPos; a stretched piece
    // after direct play or the song's end starts them afresh instead of replaying old audio.
    bool stretchLive = false; // [audio thread]
};
} // namespace ZB
