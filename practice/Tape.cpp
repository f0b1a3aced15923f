// The player: transport operations, preparation and the playback step.

#include "practice/Tape.h"

#include "common/AppPaths.h"
#include "common/UnityId.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

namespace ZB
{
namespace TOV_UNITY_ID
{
namespace
{
    /** Below 0.5 (or not a number) becomes 0.5; above 1 becomes 1. */
    float clampSpeed (float v) noexcept { return v >= 0.5f ? std::min (v, 1.0f) : 0.5f; }

    /** Loop points from the deck may be anything; only finite times within the song count. */
    double finiteOrZero (double v) noexcept { return std::isfinite (v) ? v : 0.0; }

    // The count is at the song's own rate, so 480000 samples at 48000 give 10 seconds.
    double lengthOf (const Tape::Song& s) { return s.audio.getNumSamples() / s.sampleRate; }
} // namespace
} // namespace TOV_UNITY_ID

Tape::Tape()
    : loadState (std::make_shared<LoadState>())
    , retired (std::make_shared<RetiredSongs>())
{
    // Code that holds the state rather than the tape finds its way back through this pointer. It
    // is read under the state's lock and may be null, because the destructor clears it.
    loadState->tape = this;
}

Tape::~Tape()
{
    {
        // Taking the lock waits for whoever is using the tape through the state; afterwards they
        // find null and leave the tape alone.
        const juce::ScopedLock sl (loadState->lock);
        loadState->tape = nullptr;
    }
    // Outside the lock: a worker may be waiting for it to build the stretchers.
    stopLoads();
}

// The spin lock is held only while the reference is copied. The caller's copy keeps the song alive
// even if the deck is changed straight afterwards.
Tape::SongPtr Tape::currentSong() const
{
    const juce::SpinLock::ScopedLockType sl (songLock);
    return song;
}

//==============================================================================
void Tape::play()
{
    if (currentSong() != nullptr)
        playing.store (true);
}

void Tape::rtz()
{
    seekSec (loop.load() ? a.load() : 0.0);
}

// Posts the target for renderPiece, which takes it when it next plays a piece; position is set at
// once so it is right while stopped too. Targets stay 0.01 s short of the end: in a 180 s song,
// 200 becomes 179.99. Negative or NaN times become 0.
void Tape::seekSec (double seconds)
{
    using namespace TOV_UNITY_ID;
    const auto s = currentSong();
    if (s == nullptr)
        return;

    const auto last = std::max (lengthOf (*s) - 0.01, 0.0);
    const auto target = std::isnan (seconds) || seconds < 0.0 ? 0.0 : std::min (seconds, last);
    pendingSeek.store (target);
    position.store (target);
    stopLatch = false;
}

double Tape::lengthSec() const
{
    using namespace TOV_UNITY_ID;
    const auto s = currentSong();
    return s != nullptr ? lengthOf (*s) : 0.0;
}

bool Tape::put (SongPtr next, const Loop& settings)
{
    if (loading.load())
        return false;
    // Written as a negated comparison so that a NaN rate is refused too. Playback does not
    // resample, so a song at another rate would sound at the wrong pitch.
    if (next != nullptr && !(std::abs (next->sampleRate - hostRate.load()) <= 1.0))
        return false;

    playing.store (false);
    {
        const juce::SpinLock::ScopedLockType sl (songLock);
        replaceSong (next);
    }
    // readPos belongs to the playback step and still points into the last song; this seek moves it
    // to the start of the new one.
    pendingSeek.store (0.0);
    position.store (0.0);
    passes.store (0);
    a.store (0.0);
    b.store (0.0);
    loop.store (false);
    notice = {};

    if (next == nullptr)
        return true;

    prepareForSong();
    // Must follow the swap, since the loop points are limited to the length of the song now on the
    // deck.
    applySettings (settings);
    return true;
}

// Points are limited to the song and stored in order: in a 240 s song, 90 and 30 are kept as a =
// 30, b = 90. Zero, negative and NaN points become 0, and renderPiece takes b = 0 as the end of
// the song.
void Tape::applySettings (const Loop& settings)
{
    using namespace TOV_UNITY_ID;
    const auto len = lengthSec();
    const auto pointClamp = [len] (double v)
    { return v > 0.0 ? std::min (v, len) : 0.0; };
    const auto pa = pointClamp (settings.a);
    const auto pb = pointClamp (settings.b);
    a.store (std::min (pa, pb));
    b.store (std::max (pa, pb));
    passes.store (0);
    speed.store (clampSpeed (settings.speed));
    ramp.store (settings.ramp);
    cap.store (clampSpeed (settings.cap));
    loop.store (settings.loop);
    seekSec (settings.a);
}

// If the file is already on the deck the settings are applied at once; otherwise it is loaded
// first. An empty message to done means success, and done itself may be empty.
void Tape::recall (const Loop& entry, Done done)
{
    const auto current = currentSong();
    if (current != nullptr && current->file.getFullPathName() == entry.file)
    {
        applySettings (entry);
        if (done)
            done ({});
        return;
    }

    // The list file can hold anything; a relative path would resolve against the host's
    // working folder, so it is refused like a file that cannot be read.
    if (!juce::File::isAbsolutePath (entry.file))
    {
        // The load under way keeps its own notice; only the caller is told.
        if (loading.load())
        {
            if (done)
                done ("Still loading the last one.");
            return;
        }
        notice = "Could not read " + AppPaths::readableName (entry.file.fromLastOccurrenceOf ("/", false, false)) + ".";
        if (done)
            done (notice);
        return;
    }

    load (juce::File (entry.file), [this, entry, done] (const juce::String& message)
          {
        // A failed load must not put this entry's points and speed on whatever song is still on
        // the deck.
        if (message.isEmpty())
            applySettings (entry);
        if (done)
            done (message); });
}

void Tape::remember()
{
    const auto s = currentSong();
    if (s == nullptr)
        return;

    Loop entry;
    entry.file = s->file.getFullPathName();
    entry.name = s->name;
    entry.a = a.load();
    entry.b = b.load();
    // This is the speed at this moment, including whatever the ramp has added so far.
    entry.speed = speed.load();
    entry.ramp = ramp.load();
    entry.cap = cap.load();
    entry.loop = loop.load();
    entry.take = false;
    entry.at = juce::Time::currentTimeMillis();
    insertRecent (entry);
}

//==============================================================================
void Tape::prepare (double rate, int blockSize)
{
    // Held to the end. prepareForSong takes the same lock again, which works because a
    // CriticalSection can be re-entered by its owner. The spin lock is only ever taken inside it
    // here, never the other way round.
    const juce::ScopedLock sl (loadState->lock);

    // At least 65536, so ordinary host blocks are rendered in one piece; process splits anything
    // larger.
    chunk = std::max (blockSize, 65536);
    if (buffersReady.load())
        sizeBuffers();

    hostRate.store (rate);

    // The buffers and the stretchers are a large part of a plug-in's start-up and most
    // sessions never play a song: they are made once one is on the deck.
    stretchL.plan (rate, chunk);
    stretchR.plan (rate, chunk);
    stretchLatency = stretchL.outputLatency();

    // The conversion runs outside the spin lock, so the message thread never spins on it
    // for the length of a song; the swap happens only if the song is still the same one.
    const auto current = currentSong();
    if (current != nullptr && std::abs (current->sampleRate - rate) > 1.0)
    {
        SongPtr converted;
        bool lost = false;
        try
        {
            converted = resampled (current, rate);
        }
        catch (const std::bad_alloc&)
        {
            // The host must not see the exception: the deck is emptied and says why.
            lost = true;
        }

        {
            const juce::SpinLock::ScopedLockType songGuard (songLock);
            // If another song arrived during the conversion, the result is dropped. If memory ran
            // out, converted is still null and this swap empties the deck.
            if (song == current)
                replaceSong (converted);
        }

        if (lost)
        {
            playing.store (false);
            // The message may arrive after the tape is gone, so it holds the state weakly and
            // checks the back pointer under the lock.
            std::weak_ptr<LoadState> weak = loadState;
            juce::MessageManager::callAsync ([weak]
                                             {
                if (const auto state = weak.lock())
                {
                    const juce::ScopedLock guard (state->lock);
                    if (state->tape != nullptr)
                        state->tape->notice = "Not enough memory to load that file.";
                } });
        }
    }

    bool hasSong = false;
    {
        const juce::SpinLock::ScopedLockType songGuard (songLock);
        if (song != nullptr)
        {
            // Same second again, and the stretchers start afresh with it.
            auto none = -1.0;
            // Set only if no seek is waiting (-1), so a position the user has just asked for wins.
            // It goes through seconds because readPos counts samples: 10 s is 441000 at 44100 but
            // 480000 at 48000.
            pendingSeek.compare_exchange_strong (none, position.load());
            hasSong = true;
        }
    }
    if (hasSong)
        prepareForSong();

    carry = 0.0;
    latencySrc = 0.0;
    stretchLive = false;
}

void Tape::sizeBuffers()
{
    // A piece never needs more source than output, as the speed is at most 1, so the input always
    // fits.
    const auto inSize = static_cast<size_t> (2 * chunk + 64);
    inL.assign (inSize, 0.0f);
    inR.assign (inSize, 0.0f);
    outL.assign (static_cast<size_t> (chunk), 0.0f);
    outR.assign (static_cast<size_t> (chunk), 0.0f);
}

// Makes the buffers on first use, then builds both stretchers. False means prepare has not run
// yet, memory ran out or a stretcher could not be built.
bool Tape::prepareForSong()
{
    const juce::ScopedLock sl (loadState->lock);
    if (chunk <= 0)
        return false;

    if (!buffersReady.load())
    {
        try
        {
            sizeBuffers();
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        buffersReady.store (true); // the audio thread reads the buffers only after this
    }

    // Both are built before the results are combined, so a failure on the left does not skip the
    // right.
    const auto left = stretchL.build();
    const auto right = stretchR.build();
    return left && right;
}

// With a chunk of 65536, a block of 100000 becomes pieces of 65536 and 34464. Before prepare the
// chunk is not positive and the output is left as it came.
void Tape::process (float* left, float* right, int numSamples) noexcept
{
    for (int offset = 0; offset < numSamples;)
    {
        const auto pieceMax = chunk;
        if (pieceMax <= 0)
            return;

        const auto c = std::min (numSamples - offset, pieceMax);
        renderPiece (left + offset, right + offset, c);
        offset += c;
    }
}

// Copies source from readPos into the input buffers, stretches it unless at full speed, and adds
// the result to what the output already holds.
void Tape::renderPiece (float* left, float* right, int c) noexcept
{
    using namespace TOV_UNITY_ID;
    SongPtr s;
    // The audio thread must not wait: if the song is being swapped, this piece adds nothing.
    if (!songLock.tryEnter())
        return;
    s = song; // a reference only: the song is never freed on this thread
    songLock.exit();

    if (s == nullptr || !playing.load())
    {
        meter.store (meter.load() * 0.85f);
        return;
    }

    const auto n = s->audio.getNumSamples();
    if (n < 2 || !buffersReady.load())
        return;
    const auto rate = s->sampleRate;

    // Reading and clearing in one step means a seek posted at the same moment is not lost. While
    // stopped this is not reached, so the seek waits for play.
    const auto seek = pendingSeek.exchange (-1.0);
    if (seek >= 0.0)
    {
        readPos = seek * rate;
        stretchL.reset();
        stretchR.reset();
        stretchLive = true;
    }

    const auto sp = clampSpeed (speed.load());
    auto gain = level.load();
    if (!std::isfinite (gain))
        gain = 0.0f;
    const auto looping = loop.load();
    // A start before the song would read before its first sample.
    const auto startPoint = std::max (0.0, finiteOrZero (a.load()) * rate);
    const auto endPoint = finiteOrZero (b.load()) * rate;

    const auto total = static_cast<double> (n);
    auto end = endPoint <= 0.0 || endPoint > total ? total : endPoint;
    auto start = end > startPoint ? startPoint : 0.0;
    // The loop below relies on at least two samples between start and end: after a wrap there is
    // always something to copy, so it cannot spin forever.
    if (end - start < 2.0)
    {
        start = 0.0;
        end = total;
    }
    if (!looping)
        end = total;

    const auto direct = sp >= 0.999f;
    int need = c;
    if (direct)
    {
        carry = 0.0;
    }
    else
    {
        // The fraction is carried so the speed holds over time. With c = 10 and speed 0.75, x is
        // 7.5: 7 samples are taken and 0.5 kept; the next piece makes 8.0 and takes 8.
        const auto x = c * static_cast<double> (sp) + carry;
        const auto whole = std::floor (x);
        need = static_cast<int> (whole);
        carry = x - whole;
    }

    const float* src0 = s->audio.getReadPointer (0);
    const float* src1 = s->audio.getNumChannels() > 1 ? s->audio.getReadPointer (1) : src0;
    int filled = 0;
    bool wrapped = false, ended = false;
    while (filled < need)
    {
        const auto avail = static_cast<int> (std::floor (end - readPos));
        if (avail > 0)
        {
            const auto k = std::min (need - filled, avail);
            const auto from = static_cast<int> (readPos);
            std::copy (src0 + from, src0 + from + k, inL.data() + filled);
            std::copy (src1 + from, src1 + from + k, inR.data() + filled);
            readPos += k;
            filled += k;
        }
        else if (looping)
        {
            readPos = start;
            wrapped = true;
        }
        else
        {
            std::fill (inL.data() + filled, inL.data() + need, 0.0f);
            std::fill (inR.data() + filled, inR.data() + need, 0.0f);
            ended = true;
            break;
        }
    }

    if (wrapped)
    {
        // One pass and one ramp step per piece, however often a very short loop wrapped in it.
        // With speed 0.7, step 0.05 and cap 0.9 the next piece plays at 0.75; this one keeps sp.
        passes.fetch_add (1);
        const auto step = ramp.load();
        if (step > 0.0f)
            speed.store (clampSpeed (std::min (sp + step, cap.load())));
    }

    const float* l = inL.data();
    const float* r = inR.data();
    if (direct)
    {
        latencySrc = 0.0;
        // The stretchers miss the sound played directly, so they must be reset before they are
        // used again.
        stretchLive = false;
    }
    else
    {
        if (!stretchLive)
        {
            stretchL.reset();
            stretchR.reset();
            stretchLive = true;
        }
        stretchL.process (inL.data(), need, outL.data(), c, sp);
        stretchR.process (inR.data(), need, outR.data(), c, sp);
        l = outL.data();
        r = outR.data();
        // The latency is counted in output samples; times the speed it becomes source samples,
        // which position subtracts to show what is heard rather than what was read.
        latencySrc = stretchLatency * static_cast<double> (sp);
    }

    float peak = 0.0f;
    for (int i = 0; i < c; ++i)
    {
        const auto lv = l[i] * gain;
        const auto rv = r[i] * gain;
        left[i] += lv;
        right[i] += rv;
        peak = std::max ({ peak, std::abs (lv), std::abs (rv) });
    }

    const auto shown = std::clamp (peak * 1.4f, 0.0f, 1.0f);
    // The meter jumps up to a new peak but falls by 15 percent a piece.
    meter.store (std::max (meter.load() * 0.85f, shown));
    position.store (std::max (readPos - latencySrc, 0.0) / rate);

    if (ended)
    {
        // Stops and rewinds, so the next play starts from the beginning.
        playing.store (false);
        readPos = 0.0;
        position.store (0.0);
        stretchLive = false;
    }
}
} // namespace ZB
