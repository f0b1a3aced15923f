#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace ZB
{
    /** Records practice takes: while a take runs, the audio callback hands it the processed
        guitar, the song the deck plays along and the unprocessed input ("DI"); a writer thread
        streams them to temporary WAV files, and when the take stops a finishing thread mixes
        guitar and song and moves the named files into the user's Recordings folder.

        Several instances may record at once (several plug-ins, several hosts): each keeps its
        temporary files under names of its own, clears only its own or abandoned ones, and
        claims each final name by creating the file exclusively before anything is written,
        so no take ever replaces a file it did not create. */
    class TapeRecorder
    {
    public:
        /** One finished take. */
        struct Take
        {
            int number = 0;          ///< from 1, counted since the recorder was created
            double seconds = 0.0;    ///< recorded length
            bool withSong = false;   ///< a song was wanted at the start or heard during the take
            bool ok = false;         ///< finishing succeeded; false until the job has reported
            juce::String error;      ///< the finishing job's message; empty when ok
            juce::File guitar;
            juce::File mix;          ///< written only when withSong
            juce::File di;           ///< empty when the DI track could not be saved
            juce::int64 finishedAt = 0; ///< wall-clock time of the stop, ms since 1970 UTC
        };

        /** A thread that runs one function once. */
        class Job : public juce::Thread
        {
        public:
            Job (const juce::String& name, std::function<void()> work);

            /** Waits for the function to return: a finishing job is never cut short mid-write. */
            ~Job() override;

            void run() override;

        private:
            std::function<void()> work;
        };

        /** Starts the writer thread. [message thread] */
        TapeRecorder();

        /** Keeps a running take of 0.5 s or more, waits for the finishing job and removes this
            recorder's temporary files. [message thread] */
        ~TapeRecorder();

        TapeRecorder (const TapeRecorder&) = delete;
        TapeRecorder& operator= (const TapeRecorder&) = delete;

        /** Starts a take; withSong says the deck holds a song that will play along. Call only
            while no take is active or finishing. Returns an empty text, or the failure:
            "cannot write to " + a folder's full path. [message thread] */
        juce::String start (bool withSong);

        /** Ends the running take. False when none runs or it was shorter than 0.5 s (it is then
            discarded); true when it was kept and its finishing job started. [message thread] */
        bool stop();

        /** Deletes this recorder's temporary files and those left by recorders that no longer
            exist, unless a take is active or finishing. [message thread] */
        void cleanTemp();

        /** The Recordings folder in the user's documents folder (not created). [any thread] */
        static juce::File folder();

        /** A 32-bit float WAV writer on file (appended to when it exists, so delete it first)
            at sampleRate with 1 or 2 channels; empty when the file or writer cannot be made.
            [any thread but the audio thread] */
        static std::unique_ptr<juce::AudioFormatWriter> writer (const juce::File& file, double sampleRate, int channels);

        /** The audio feed of one sub-block: guitar pair, song pair and DI channel, n samples
            each. Records only while a take runs; tries the writer lock once and skips the
            sub-block when it is held. Never blocks, allocates or touches a file. [audio thread] */
        void capture (const float* guitarL, const float* guitarR,
                      const float* songL, const float* songR,
                      const float* di, int n) noexcept;

        /** Rate of the takes started from now on: the host rate when above 0, else 48000.
            [preparing thread] */
        void setSampleRate (double rate) noexcept;

        //==============================================================================
        std::atomic<bool> active { false };    ///< a take is being recorded
        std::atomic<bool> finishing { false }; ///< a stopped take is being finished

        /** Called on the message thread after every finishing job. */
        std::function<void()> onTake;

        /** Drains the three writers into their files. */
        juce::TimeSliceThread writerThread { "Tovmark tape writer" };

        /** Guards the writer slots, the sample count and the song flag. The settings side waits
            for it; the audio thread only tries it. */
        juce::SpinLock writerLock;

        /** The last take that was stopped and kept. [message thread] */
        std::unique_ptr<Take> lastTake;

        /** The finishing thread of the last kept take. [message thread] */
        std::unique_ptr<Job> job;

    private:
        struct Liveness;

        /** Applies a finishing job's result to lastTake and tells the deck. [message thread] */
        void completeTake (const juce::String& error, int number, bool diSaved);

        /** True for a temporary file this recorder may delete. */
        bool mayDelete (const juce::String& fileName) const;

        enum Track { guitarTrack = 0, songTrack = 1, diTrack = 2 };
        std::array<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>, 3> writers;

        std::atomic<juce::int64> sampleCount { 0 };
        std::atomic<bool> songHeard { false };
        std::atomic<double> sampleRate { 48000.0 };
        int takeCounter = 0;
        Take pending;
        double takeRate = 48000.0; ///< rate of the running take's files

        const int instanceId;
        juce::File tempGuitar, tempSong, tempDi, tempMix;

        std::shared_ptr<Liveness> liveness;
    };
}
