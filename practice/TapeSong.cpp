// Song loading, rate conversion, the waveform summary and the retirement of replaced songs.

#include "practice/Tape.h"

#include "common/AppPaths.h"
#include "common/UnityId.h"
#include "practice/Mp3Format.h"
#include "practice/SystemAudioFormat.h"
#include "practice/SongStream.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace ZB
{
namespace TOV_UNITY_ID
{
namespace
{
    constexpr juce::int64 maxLengthSamples = 691200000; // one hour at 192 kHz
    constexpr double maxLengthSeconds = 3600.0;
    // The rates a song can have, from telephone recordings to the highest studio rates. A
    // header claiming another is not believed: at 1 Hz, 3600 frames of a tiny file would be
    // an hour, gigabytes once converted to the host's rate.
    constexpr double minSongRate = 8000.0;
    constexpr double maxSongRate = 384000.0;
    constexpr int peakCount = 600;
    // A song plays its first two channels; files with more are taken up to what multitrack
    // recorders write. Each channel is read along, so a header claiming thousands would
    // make a tiny file cost minutes.
    constexpr unsigned int maxFileChannels = 64;
    // Compressed songs claiming more frames than this per byte of file are not believed:
    // even digital silence, the best case of FLAC and Vorbis as encoders write them, comes
    // to a few hundred. MP3 lengths are counted frame by frame, so they always fit.
    constexpr double maxFramesPerCompressedByte = 1024.0;
    // Far above an hour of stereo at 192 kHz in 64-bit samples (11 GB); songs are read in
    // blocks, so the limit only keeps out what no song can be.
    constexpr juce::int64 maxSongBytes = (juce::int64) 16 << 30;
    // Lossy decoders end up to a frame or two after the song (an hour of WMA comes out at
    // 3600.02 s); this much past the hour is taken as theirs and left off.
    constexpr double decoderPaddingSeconds = 0.25;
    // Frames read at once; a cancelled load stops between blocks.
    constexpr int readBlockFrames = 65536;
    // How long a player's destruction waits for its loads once they are cancelled: they stop
    // within a block or a buffer of the file, so only a decoder stuck inside one call is let go.
    constexpr int loadStopLimitMs = 2000;

    juce::String couldNotRead (const juce::String& fileName) { return "Could not read " + AppPaths::readableName (fileName) + "."; }
    const char* const emptyOrTooLong = "That file is empty or longer than an hour.";
    const char* const outOfMemory = "Not enough memory to load that file.";
    const char* const stillLoading = "Still loading the last one.";

    /** Under Linux's overcommit a huge song rarely fails to allocate; the kernel kills the
        host later instead. Songs that would take more than half the machine's memory are
        refused up front. */
    bool fitsInMemory (double bytes)
    {
        const auto totalMb = juce::SystemStats::getMemorySizeInMegabytes();
        return totalMb <= 0 || bytes <= 0.5 * totalMb * 1024.0 * 1024.0;
    }

    /** A song's samples are written once, front to back, right after allocation; on Linux
        faulting in that much fresh memory one small page at a time can take longer than
        decoding it. Asking for huge pages first makes the first touch far cheaper. */
    void adviseHugePages (juce::AudioBuffer<float>& audio)
    {
        if (audio.getNumChannels() < 1 || audio.getNumSamples() < (1 << 20))
            return;
        const auto page = static_cast<std::uintptr_t> (::sysconf (_SC_PAGESIZE));
        const auto from = reinterpret_cast<std::uintptr_t> (audio.getWritePointer (0));
        const auto to = reinterpret_cast<std::uintptr_t> (audio.getWritePointer (audio.getNumChannels() - 1) + audio.getNumSamples());
        const auto start = (from + page - 1) / page * page;
        const auto end = to / page * page;
        if (end > start)
            ::madvise (reinterpret_cast<void*> (start), end - start, MADV_HUGEPAGE);
    }

    /** Converts n source frames at sourceRate to rate with the 5-point Lagrange
        interpolator, pulling the source in blocks through fill (start frame, count, left,
        right; false when it cannot be read). Null when fill failed. Both channels follow
        the same positions, so they are converted side by side and share each sample's
        weights; the five newest pushed inputs are the nodes -2..2, and inputs before the
        start or past the end are zeros. */
    template <typename Fill>
    std::shared_ptr<Tape::Song> convertFrom (juce::int64 n, double sourceRate, double rate, Fill&& fill)
    {
        auto out = std::make_shared<Tape::Song>();
        out->sampleRate = rate;

        const auto ratio = sourceRate / rate;
        const auto length = std::ceil (static_cast<double> (n) / ratio);

        // A buffer cannot hold more than INT_MAX samples; treat that like exhausted memory.
        if (!(length <= static_cast<double> (INT_MAX)))
            throw std::bad_alloc();

        const auto m = std::max (0, static_cast<int> (length));
        out->audio.setSize (2, m);
        adviseHugePages (out->audio);
        if (m < 1)
            return out;

        // A window of the source: the last four frames of the previous block, then a block.
        constexpr int history = 4;
        std::vector<float> window[2] = { std::vector<float> (history + readBlockFrames, 0.0f),
                                         std::vector<float> (history + readBlockFrames, 0.0f) };
        juce::int64 windowStart = 0, windowEnd = 0;

        float* dst[2] = { out->audio.getWritePointer (0), out->audio.getWritePointer (1) };
        double pos = 1.0;
        juce::int64 pushed = 0;
        for (int i = 0; i < m; ++i)
        {
            while (pos >= 1.0)
            {
                ++pushed;
                pos -= 1.0;
            }

            while (pushed - 1 >= windowEnd && windowEnd < n)
            {
                const auto shift = static_cast<size_t> (windowEnd - windowStart);
                const auto count = static_cast<int> (std::min<juce::int64> (readBlockFrames, n - windowEnd));
                for (auto& w : window)
                    std::memmove (w.data(), w.data() + shift, history * sizeof (float));
                if (!fill (windowEnd, count, window[0].data() + history, window[1].data() + history))
                    return nullptr;
                windowStart = windowEnd;
                windowEnd += count;
            }

            const auto t = static_cast<float> (pos);
            const auto p2 = t + 2.0f, p1 = t + 1.0f, m1 = t - 1.0f, m2 = t - 2.0f;
            const float w[5] = { p1 * t * m1 * m2 / 24.0f,
                                 p2 * t * m1 * m2 / -6.0f,
                                 p2 * p1 * m1 * m2 / 4.0f,
                                 p2 * p1 * t * m2 / -6.0f,
                                 p2 * p1 * t * m1 / 24.0f };

            const auto first = pushed - 5;
            const auto offset = history - windowStart; // source frame to window index
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* src = window[ch].data();
                float sum = 0.0f;
                if (first >= 0 && pushed <= n)
                {
                    const float* s = src + (first + offset);
                    sum = s[0] * w[0] + s[1] * w[1] + s[2] * w[2] + s[3] * w[3] + s[4] * w[4];
                }
                else
                {
                    for (int k = 0; k < 5; ++k)
                    {
                        const auto idx = first + k;
                        if (idx >= 0 && idx < n)
                            sum += src[idx + offset] * w[k];
                    }
                }
                dst[ch][i] = sum;
            }

            pos += ratio;
        }
        return out;
    }

    void computePeaks (Tape::Song& song)
    {
        song.peaks.assign (peakCount, 0.0f);
        const auto n = static_cast<juce::int64> (song.audio.getNumSamples());
        if (n <= 0)
            return;

        const float* c0 = song.audio.getReadPointer (0);
        const float* c1 = song.audio.getReadPointer (1);
        for (juce::int64 j = 0; j < peakCount; ++j)
        {
            const auto from = j * n / peakCount;
            const auto to = (j + 1) * n / peakCount;
            float v = 0.0f;
            for (auto i = from; i < to; i += 4)
                v = std::max ({ v, std::abs (c0[i]), std::abs (c1[i]) });
            song.peaks[static_cast<size_t> (j)] = v;
        }
    }

    struct Outcome
    {
        Tape::SongPtr song;
        juce::String message;
    };

    /** Whether the header's claims fit the file: a channel count a song can be read from,
        and no more frames than the file's bytes can hold (a reader fills what is missing with
        silence, so a short file claiming an hour would cost gigabytes). */
    bool plausible (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
    {
        if (reader.numChannels < 1 || reader.numChannels > maxFileChannels)
            return false;
        const auto frames = (double) reader.lengthInSamples;
        const auto format = reader.getFormatName();
        if (format == "WAV file" || format == "AIFF file")
        {
            const auto bytesPerFrame = (double) reader.numChannels * (double) ((reader.bitsPerSample + 7) / 8);
            return bytesPerFrame > 0.0 && frames * bytesPerFrame <= (double) fileBytes;
        }
        return frames <= (double) fileBytes * maxFramesPerCompressedByte;
    }

    /** A reader for the file from the first format that takes its extension and its
        content, the file opened through the checked helper for each try and read through
        SongStream (buffered, WAV and AIFF chunks the readers don't need passed over, M4A and
        WMA tags hidden; none when it refuses the file), which stops giving bytes once the load
        is cancelled; with the file's length when it was opened. */
    std::pair<std::unique_ptr<juce::AudioFormatReader>, juce::int64> openSong (const juce::File& file, const std::atomic<bool>& cancelled)
    {
        // The framework's basic formats, with MP3 through libmpg123: the framework's own MP3
        // decoder writes past its buffers on damaged files.
        juce::AudioFormatManager formats;
        formats.registerFormat (new juce::WavAudioFormat(), true);
        formats.registerFormat (new juce::AiffAudioFormat(), false);
        formats.registerFormat (new juce::FlacAudioFormat(), false);
        formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
        formats.registerFormat (new Mp3Format(), false);
        // M4A and WMA through FFmpeg, in the place of the system's own decoder.
        formats.registerFormat (new SystemAudioFormat(), false);

        for (auto* format : formats)
        {
            if (!format->canHandleFile (file))
                continue;
            auto stream = AppPaths::openRegularFile (file, maxSongBytes);
            if (stream == nullptr)
                break;
            const auto length = stream->getTotalLength();
            auto shown = SongStream::open (std::move (stream), &cancelled);
            if (shown == nullptr)
                break;
            if (auto* reader = format->createReaderFor (shown.release(), true))
                return { std::unique_ptr<juce::AudioFormatReader> (reader), length };
        }
        return {};
    }

    /** Whether the format's decoder adds silence after the song. */
    bool padsTheEnd (const juce::AudioFormatReader& reader)
    {
        const auto format = reader.getFormatName();
        return format == "M4A or WMA file" || format == "MP3 file";
    }

    Outcome decode (const juce::File& file, double targetRate, const std::atomic<bool>& cancelled)
    {
        // Named members, not a structured binding: the lambda below captures the reader.
        auto opened = openSong (file, cancelled);
        auto& reader = opened.first;
        const auto fileBytes = opened.second;
        if (reader == nullptr || !plausible (*reader, fileBytes))
            return { nullptr, couldNotRead (file.getFileName()) };

        auto n = reader->lengthInSamples;
        const auto rate = reader->sampleRate;
        // Written so that a rate that is not a number fails too: it would pass every other
        // comparison and later turn each seek into a position that is not a number.
        const bool songRate = rate >= minSongRate && rate <= maxSongRate;
        if (songRate && padsTheEnd (*reader))
        {
            const auto hour = static_cast<juce::int64> (maxLengthSeconds * rate);
            if (n > hour && static_cast<double> (n - hour) <= decoderPaddingSeconds * rate)
                n = hour;
        }
        if (n <= 0 || n > maxLengthSamples || !songRate || static_cast<double> (n) / rate > maxLengthSeconds)
            return { nullptr, emptyOrTooLong };

        const bool convertRate = std::abs (rate - targetRate) > 1.0;
        const auto frames64 = convertRate ? std::ceil (static_cast<double> (n) / (rate / targetRate)) : static_cast<double> (n);
        if (!fitsInMemory (frames64 * 2.0 * sizeof (float)))
            return { nullptr, outOfMemory };

        // Converting streams the file through the interpolator block by block, so the
        // decoded song never has to be held whole beside the converted one. Reading into two
        // channels copies a mono song's one into both.
        const auto frames = static_cast<int> (n);
        std::shared_ptr<Tape::Song> decoded;
        if (convertRate)
        {
            decoded = convertFrom (n, rate, targetRate, [&] (juce::int64 start, int count, float* l, float* r)
                                   {
                if (cancelled.load())
                    return false;
                float* channels[2] = { l, r };
                juce::AudioBuffer<float> part (channels, 2, count);
                return reader->read (&part, 0, count, start, true, true); });
        }
        else
        {
            decoded = std::make_shared<Tape::Song>();
            decoded->audio.setSize (2, frames);
            adviseHugePages (decoded->audio);
            for (int at = 0; at < frames && decoded != nullptr; at += readBlockFrames)
            {
                const auto count = std::min (readBlockFrames, frames - at);
                if (cancelled.load() || !reader->read (&decoded->audio, at, count, at, true, true))
                    decoded = nullptr;
            }
            if (decoded != nullptr)
                decoded->sampleRate = rate;
        }
        if (decoded == nullptr || cancelled.load())
            return { nullptr, couldNotRead (file.getFileName()) };
        reader.reset();

        decoded->name = AppPaths::readableName (file.getFileNameWithoutExtension());
        decoded->file = file;

        computePeaks (*decoded);
        return { decoded, {} };
    }

    Outcome decodeCatching (const juce::File& file, double targetRate, const std::atomic<bool>& cancelled)
    {
        try
        {
            return decode (file, targetRate, cancelled);
        }
        catch (const std::bad_alloc&)
        {
            return { nullptr, outOfMemory };
        }
        catch (...)
        {
            // A decoder that throws must not take the host down with it.
            return { nullptr, couldNotRead (file.getFileName()) };
        }
    }

    void retirementPass (std::shared_ptr<Tape::RetiredSongs> list)
    {
        std::vector<Tape::SongPtr> freed;
        bool more = false;
        {
            const juce::ScopedLock sl (list->lock);
            auto& songs = list->songs;
            for (auto it = songs.begin(); it != songs.end();)
            {
                if (it->use_count() == 1)
                {
                    freed.push_back (std::move (*it));
                    it = songs.erase (it);
                }
                else
                {
                    ++it;
                }
            }
            more = !songs.empty();
            list->scheduled = more;
        }

        if (more)
            Tape::scheduleRetirement (list);

        freed.clear(); // the replaced songs are freed here, outside the lock
    }
} // namespace
} // namespace TOV_UNITY_ID

/** A load's worker thread, the flag that stops it, and the sign that it has ended. */
struct Tape::LoadJob
{
    std::atomic<bool> cancelled{ false };
    juce::WaitableEvent finished{ true };
    std::thread thread;
};

void Tape::load (const juce::File& file, Done done)
{
    using namespace TOV_UNITY_ID;
    if (loading.exchange (true))
    {
        if (done)
            done (stillLoading);
        return;
    }

    joinEndedLoads();
    std::weak_ptr<LoadState> weak = loadState;
    const auto targetRate = hostRate.load();

    // A thread the player joins, not a detached one: a load must not outlive the player, nor a
    // host that unloads the module once its last player is gone.
    bool started = true;
    try
    {
        // Room for the job first: once its thread runs, nothing may throw before it is kept.
        auto job = std::make_shared<LoadJob>();
        loadJobs.reserve (loadJobs.size() + 1);
        job->thread = std::thread ([weak, file, targetRate, done, job]
                                   {
            juce::Thread::setCurrentThreadName ("Tovmark song");
            auto outcome = decodeCatching (file, targetRate, job->cancelled);
            if (!job->cancelled.load())
            {
                if (outcome.song != nullptr)
                {
                    // The song may be played slower the moment it is on the deck; the stretchers
                    // are built here rather than on the message thread.
                    if (const auto state = weak.lock())
                    {
                        const juce::ScopedLock sl (state->lock);
                        if (state->tape != nullptr)
                            state->tape->prepareForSong();
                    }
                }
                juce::MessageManager::callAsync ([weak, file, targetRate, done, outcome]
                                                 { complete (weak, file, targetRate, outcome.song, outcome.message, done); });
            }
            job->finished.signal(); });
        loadJobs.push_back (std::move (job));
    }
    catch (const std::system_error&)
    {
        started = false;
    }
    catch (const std::bad_alloc&)
    {
        started = false;
    }

    if (!started)
    {
        // Without a worker the load fails like an unreadable file, still through the
        // message thread, so loading is cleared and later loads are not refused for good.
        juce::MessageManager::callAsync ([weak, file, targetRate, done]
                                         { complete (weak, file, targetRate, nullptr, couldNotRead (file.getFileName()), done); });
    }
}

void Tape::joinEndedLoads()
{
    loadJobs.erase (std::remove_if (loadJobs.begin(), loadJobs.end(), [] (const std::shared_ptr<LoadJob>& job)
                                    {
                        if (!job->finished.wait (0))
                            return false;
                        job->thread.join();
                        return true; }),
                    loadJobs.end());
}

void Tape::stopLoads()
{
    using namespace TOV_UNITY_ID;
    for (const auto& job : loadJobs)
        job->cancelled.store (true);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) loadStopLimitMs;
    for (const auto& job : loadJobs)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (job->finished.wait (now < deadline ? (int) (deadline - now) : 0))
            job->thread.join();
        else
            job->thread.detach(); // it holds nothing of the player and ends with its decoder
    }
    loadJobs.clear();
}

void Tape::complete (std::weak_ptr<LoadState> weak, juce::File file, double targetRate, SongPtr loaded, juce::String message, Done done)
{
    const auto state = weak.lock();
    if (state == nullptr)
        return;

    const juce::ScopedLock sl (state->lock);
    auto* tape = state->tape;
    if (tape == nullptr)
        return;

    if (loaded != nullptr && std::abs (targetRate - tape->hostRate.load()) > 1.0)
    {
        // The host changed its rate while the worker ran: load again for the new rate.
        tape->loading.store (false);
        tape->load (file, done);
        return;
    }

    if (loaded != nullptr)
    {
        tape->prepareForSong(); // normally done by the worker already
        tape->playing.store (false);
        {
            const juce::SpinLock::ScopedLockType songGuard (tape->songLock);
            tape->replaceSong (loaded);
        }
        tape->pendingSeek.store (0.0);
        tape->position.store (0.0);
        tape->passes.store (0);
        tape->a.store (0.0);
        tape->b.store (0.0);
        tape->loop.store (false);
    }

    tape->notice = message;
    tape->loading.store (false);

    if (done)
        done (message);
}

Tape::SongPtr Tape::resampled (const SongPtr& source, double rate)
{
    using namespace TOV_UNITY_ID;
    if (source == nullptr)
        return nullptr;

    const auto& audio = source->audio;
    const auto n = static_cast<juce::int64> (audio.getNumSamples());
    const float* left = audio.getNumChannels() > 0 ? audio.getReadPointer (0) : nullptr;
    const float* right = audio.getNumChannels() > 1 ? audio.getReadPointer (1) : left;
    auto out = convertFrom (left != nullptr ? n : 0, source->sampleRate, rate, [&] (juce::int64 start, int count, float* l, float* r)
                            {
        std::memcpy (l, left + start, static_cast<size_t> (count) * sizeof (float));
        std::memcpy (r, right + start, static_cast<size_t> (count) * sizeof (float));
        return true; });
    out->name = source->name;
    out->file = source->file;
    out->peaks = source->peaks;
    return out;
}

void Tape::replaceSong (SongPtr next)
{
    // Putting the current song back is no replacement; retiring it would keep a second
    // reference on the list that the retirement pass could never let go of.
    if (next == song)
        return;

    if (song != nullptr)
    {
        const juce::ScopedLock sl (retired->lock);
        retired->songs.push_back (std::move (song));
        if (!retired->scheduled)
        {
            retired->scheduled = true;
            scheduleRetirement (retired);
        }
    }
    song = std::move (next);
}

void Tape::scheduleRetirement (std::shared_ptr<RetiredSongs> list)
{
    using namespace TOV_UNITY_ID;
    juce::Timer::callAfterDelay (500, [list]
                                 { retirementPass (list); });
}
} // namespace ZB
