#include "TapeRecorder.h"

#include "common/AppPaths.h"
#include "common/UnityId.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace TOV_UNITY_ID
{
namespace
{
    constexpr double shortestTakeSec = 0.5;
    constexpr int mixBlockSamples = 65536;
    constexpr double writerBufferSec = 3.0;

    // Every recorder alive in this process, so cleaning never touches a sibling's files.
    std::mutex liveInstancesLock;
    std::set<int> liveInstances;
    std::atomic<int> nextInstanceId { 1 };

    int registerInstance()
    {
        const auto id = nextInstanceId.fetch_add (1);
        const std::lock_guard<std::mutex> lock (liveInstancesLock);
        liveInstances.insert (id);
        return id;
    }

    void unregisterInstance (int id)
    {
        const std::lock_guard<std::mutex> lock (liveInstancesLock);
        liveInstances.erase (id);
    }

    bool instanceAlive (int id)
    {
        const std::lock_guard<std::mutex> lock (liveInstancesLock);
        return liveInstances.count (id) > 0;
    }

    bool processAlive (int pid)
    {
        return pid > 0 && (::kill (pid, 0) == 0 || errno == EPERM);
    }

    juce::File takesFolder()
    {
        return ZB::TapeRecorder::folder().getChildFile (".takes");
    }

    // Claims the first free name in the "name2", "name3"... series by creating it exclusively,
    // so another recorder choosing at the same moment moves on to the next name. Returns the
    // chosen file and whether it was claimed.
    std::pair<juce::File, bool> claimUniqueName (const juce::File& wanted)
    {
        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            const auto candidate = wanted.getNonexistentSibling (false);
            const auto fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0)
            {
                ::close (fd);
                return { candidate, true };
            }
            if (errno != EEXIST)
                return { candidate, false };
        }
        return { wanted.getNonexistentSibling (false), false };
    }

    // Puts a finished file in place. A rename replaces the claimed empty file in one step, so
    // the name is never free in between.
    bool moveInto (const juce::File& from, const juce::File& to)
    {
        namespace fs = std::filesystem;
        const fs::path src (from.getFullPathName().toStdString());
        const fs::path dst (to.getFullPathName().toStdString());

        std::error_code ec;
        fs::rename (src, dst, ec);
        if (! ec)
            return true;

        // Another file system: copy over the claimed file, then drop the source.
        ec.clear();
        if (! fs::exists (src, ec) || ! fs::copy_file (src, dst, fs::copy_options::overwrite_existing, ec) || ec)
            return false;
        fs::remove (src, ec);
        return true;
    }

    // A temporary track, opened only when its name still holds a regular file: something put
    // in its place (a pipe, a device) is refused rather than waited on or read without end.
    // Takes have no length limit; the cap only keeps out what no take can be.
    std::unique_ptr<juce::AudioFormatReader> readTemp (const juce::File& file)
    {
        constexpr juce::int64 maxTakeBytes = (juce::int64) 1 << 40;
        auto stream = AppPaths::openRegularFile (file, maxTakeBytes);
        if (stream == nullptr)
            return nullptr;
        return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    }

    // Removes a claimed name that never received its file, so a failed take leaves no empty
    // files behind. Anything with content is left alone.
    void releaseClaim (const juce::File& file, bool claimed)
    {
        if (claimed && file.existsAsFile() && file.getSize() == 0)
            file.deleteFile();
    }
}
} // namespace TOV_UNITY_ID

//==============================================================================
struct ZB::TapeRecorder::Liveness
{
    std::mutex lock;
    TapeRecorder* owner = nullptr;
};

ZB::TapeRecorder::Job::Job (const juce::String& name, std::function<void()> workToRun)
    : juce::Thread (name), work (std::move (workToRun))
{
}

ZB::TapeRecorder::Job::~Job()
{
    stopThread (-1);
    work = nullptr;
}

void ZB::TapeRecorder::Job::run()
{
    if (work)
        work();
}

//==============================================================================
ZB::TapeRecorder::TapeRecorder()
    : instanceId (TOV_UNITY_ID::registerInstance())
    , liveness (std::make_shared<Liveness>())
{
    using namespace TOV_UNITY_ID;
    liveness->owner = this;

    // Names carry the process and the instance, so recorders never share a temporary file.
    const auto prefix = "take-" + juce::String (static_cast<int> (::getpid())) + "-" + juce::String (instanceId) + "-";
    const auto dir = takesFolder();
    tempGuitar = dir.getChildFile (prefix + "guitar.wav");
    tempSong = dir.getChildFile (prefix + "song.wav");
    tempDi = dir.getChildFile (prefix + "di.wav");
    tempMix = dir.getChildFile (prefix + "mix.wav");

    writerThread.startThread (juce::Thread::Priority::normal);
}

ZB::TapeRecorder::~TapeRecorder()
{
    using namespace TOV_UNITY_ID;
    {
        // A completion still queued for the message thread must find nothing to update.
        const std::lock_guard<std::mutex> lock (liveness->lock);
        liveness->owner = nullptr;
    }

    stop();
    writerThread.stopThread (4000);

    if (job != nullptr)
        job->stopThread (-1);

    // The job has ended and its completion will not run.
    finishing = false;
    cleanTemp();

    unregisterInstance (instanceId);
}

juce::File ZB::TapeRecorder::folder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Tovmark")
        .getChildFile ("Recordings");
}

void ZB::TapeRecorder::setSampleRate (double rate) noexcept
{
    sampleRate.store (rate > 0.0 ? rate : 48000.0);
}

std::unique_ptr<juce::AudioFormatWriter> ZB::TapeRecorder::writer (const juce::File& file, double rate, int channels)
{
    auto stream = file.createOutputStream (32768);
    if (stream == nullptr)
        return {};

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (stream.get(), rate,
                                                                     juce::AudioChannelSet::canonicalChannelSet (channels),
                                                                     32, {}, 0));
    if (w != nullptr)
        stream.release(); // the writer owns it now; otherwise it is closed here

    return w;
}

//==============================================================================
bool ZB::TapeRecorder::mayDelete (const juce::String& fileName) const
{
    using namespace TOV_UNITY_ID;
    // "take-<process>-<instance>-<track>.wav"; any other take-*.wav is a leftover.
    const auto parts = juce::StringArray::fromTokens (fileName.fromFirstOccurrenceOf ("take-", false, false), "-", "");
    if (parts.size() < 3 || ! parts[0].containsOnly ("0123456789") || ! parts[1].containsOnly ("0123456789")
        || parts[0].isEmpty() || parts[1].isEmpty())
        return true;

    const auto pid = parts[0].getIntValue();
    const auto id = parts[1].getIntValue();

    if (pid == static_cast<int> (::getpid()))
        return id == instanceId || ! instanceAlive (id);

    return ! processAlive (pid);
}

void ZB::TapeRecorder::cleanTemp()
{
    using namespace TOV_UNITY_ID;
    if (active.load() || finishing.load())
        return;

    const auto dir = takesFolder();
    if (! dir.isDirectory())
        return;

    for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "take-*.wav"))
        if (mayDelete (f.getFileName()))
            f.deleteFile();
}

juce::String ZB::TapeRecorder::start (bool withSong)
{
    using namespace TOV_UNITY_ID;
    const auto dir = takesFolder();
    if (! dir.createDirectory().wasOk())
        return "cannot write to " + folder().getFullPathName();

    cleanTemp();

    ++takeCounter;
    Take take;
    take.number = takeCounter;
    take.withSong = withSong;

    const auto rate = sampleRate.load();
    const auto bufferSamples = static_cast<int> (juce::jlimit (1.0, 1.0e7, writerBufferSec * rate));

    const juce::File* files[] = { &tempGuitar, &tempSong, &tempDi };
    const int channels[] = { 2, 2, 1 };
    std::array<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>, 3> made;

    for (size_t i = 0; i < made.size(); ++i)
    {
        // A stale file that cannot be removed would have the new take appended to it.
        if (! files[i]->deleteFile())
            break;

        auto w = writer (*files[i], rate, channels[i]);
        if (w == nullptr)
            break;

        made[i] = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (w.release(), writerThread, bufferSamples);
    }

    if (made[guitarTrack] == nullptr || made[songTrack] == nullptr || made[diTrack] == nullptr)
    {
        made = {};
        for (const auto* f : files)
            f->deleteFile();
        --takeCounter;
        return "cannot write to " + dir.getFullPathName();
    }

    {
        const juce::SpinLock::ScopedLockType lock (writerLock);
        writers.swap (made);
        sampleCount = 0;
        songHeard = false;
    }
    made = {};

    pending = take;
    takeRate = rate;
    active = true;
    return {};
}

void ZB::TapeRecorder::capture (const float* guitarL, const float* guitarR,
                                const float* songL, const float* songR,
                                const float* di, int n) noexcept
{
    if (n <= 0 || ! active.load (std::memory_order_acquire))
        return;

    const juce::SpinLock::ScopedTryLockType lock (writerLock);
    if (! lock.isLocked() || writers[guitarTrack] == nullptr)
        return;

    // A write that does not fit a writer's buffer is dropped by that writer.
    const float* guitar[] = { guitarL, guitarR };
    const float* song[] = { songL, songR };
    const float* dry[] = { di };
    writers[guitarTrack]->write (guitar, n);
    writers[songTrack]->write (song, n);
    writers[diTrack]->write (dry, n);

    if (! songHeard.load (std::memory_order_relaxed))
    {
        for (int i = 0; i < n; ++i)
        {
            // != also catches a sample that is not a number.
            if (songL[i] != 0.0f || songR[i] != 0.0f)
            {
                songHeard.store (true, std::memory_order_relaxed);
                break;
            }
        }
    }

    sampleCount.fetch_add (n);
}

bool ZB::TapeRecorder::stop()
{
    using namespace TOV_UNITY_ID;
    if (! active.exchange (false))
        return false;

    std::array<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>, 3> taken;
    {
        const juce::SpinLock::ScopedLockType lock (writerLock);
        taken.swap (writers);
    }
    taken = {}; // writes what is still buffered and closes the temporary files

    // The files run at the rate the take started with, whatever preparation came since.
    pending.seconds = static_cast<double> (sampleCount.load()) / takeRate;
    pending.withSong = pending.withSong || songHeard.load();

    if (pending.seconds < shortestTakeSec)
    {
        cleanTemp();
        --takeCounter;
        return false;
    }

    const auto now = juce::Time::currentTimeMillis();
    const auto base = "Tovmark " + juce::Time (now).formatted ("%Y-%m-%d %H-%M") + " take " + juce::String (pending.number);
    const auto dir = folder();
    const auto diDir = dir.getChildFile ("Clean DI");
    diDir.createDirectory();

    const auto [guitarFile, guitarClaimed] = claimUniqueName (dir.getChildFile (base + " - guitar.wav"));
    std::pair<juce::File, bool> mixClaim { dir.getChildFile (base + " - guitar and song.wav").getNonexistentSibling (false), false };
    if (pending.withSong)
        mixClaim = claimUniqueName (mixClaim.first);
    const auto [diFile, diClaimed] = claimUniqueName (diDir.getChildFile (base + " - DI.wav"));

    pending.guitar = guitarFile;
    pending.mix = mixClaim.first;
    pending.di = diFile;
    pending.finishedAt = juce::Time::currentTimeMillis();

    lastTake = std::make_unique<Take> (pending);
    finishing = true;

    if (job != nullptr)
        job->stopThread (-1);

    auto work = [take = pending,
                 mixClaimed = mixClaim.second,
                 guitarClaimed = guitarClaimed,
                 diClaimed = diClaimed,
                 fromGuitar = tempGuitar, fromSong = tempSong, fromDi = tempDi, fromMix = tempMix,
                 alive = liveness]
    {
        juce::String error;
        bool guitarSaved = false, mixSaved = false, diSaved = false;

        try
        {
            take.di.getParentDirectory().createDirectory();

            if (take.withSong)
            {
                auto guitar = readTemp (fromGuitar);
                auto song = readTemp (fromSong);

                if (guitar == nullptr || song == nullptr)
                {
                    error = "could not read the take";
                }
                else
                {
                    // The mix is built beside the other temporary files and renamed into place
                    // whole, so its final name never holds half a file.
                    fromMix.deleteFile();
                    auto out = writer (fromMix, guitar->sampleRate, 2);
                    if (out == nullptr)
                    {
                        error = "cannot write " + take.mix.getFullPathName();
                    }
                    else
                    {
                        juce::AudioBuffer<float> g (2, mixBlockSamples), s (2, mixBlockSamples);
                        for (juce::int64 pos = 0; pos < guitar->lengthInSamples; pos += mixBlockSamples)
                        {
                            const auto n = static_cast<int> (std::min<juce::int64> (mixBlockSamples, guitar->lengthInSamples - pos));
                            g.clear();
                            s.clear();
                            guitar->read (&g, 0, n, pos, true, true);
                            song->read (&s, 0, n, pos, true, true); // past its end the song reads as silence
                            for (int ch = 0; ch < 2; ++ch)
                                g.addFrom (ch, 0, s, ch, 0, n);

                            if (! out->writeFromAudioSampleBuffer (g, 0, n))
                            {
                                error = "cannot write " + take.mix.getFullPathName();
                                break;
                            }
                        }
                        out.reset();

                        if (error.isEmpty())
                        {
                            mixSaved = moveInto (fromMix, take.mix);
                            if (! mixSaved)
                                error = "cannot write " + take.mix.getFullPathName();
                        }
                        fromMix.deleteFile();
                    }
                }
            }

            // The guitar and its DI are the player's own: kept even when the mix could not be
            // made, since the temporary folder is cleaned afterwards.
            guitarSaved = moveInto (fromGuitar, take.guitar);
            if (guitarSaved)
                diSaved = moveInto (fromDi, take.di);
            else if (error.isEmpty())
                error = "could not save the take";
        }
        catch (const std::exception&)
        {
            error = "could not save the take";
        }

        fromSong.deleteFile();

        if (! guitarSaved)
            releaseClaim (take.guitar, guitarClaimed);
        if (! mixSaved)
            releaseClaim (take.mix, mixClaimed);
        if (! diSaved)
            releaseClaim (take.di, diClaimed);

        juce::MessageManager::callAsync ([alive, error, number = take.number, diSaved]
        {
            const std::lock_guard<std::mutex> lock (alive->lock);
            if (alive->owner != nullptr)
                alive->owner->completeTake (error, number, diSaved);
        });
    };

    job = std::make_unique<Job> ("Tovmark take", std::move (work));
    job->startThread (juce::Thread::Priority::normal);
    return true;
}

void ZB::TapeRecorder::completeTake (const juce::String& error, int number, bool diSaved)
{
    finishing = false;

    if (lastTake != nullptr && lastTake->number == number)
    {
        lastTake->ok = error.isEmpty();
        lastTake->error = error;

        // A DI track left behind in the temporary folder would be cleaned away; the take
        // must not claim it.
        if (! diSaved)
            lastTake->di = juce::File();
    }

    if (onTake)
        onTake();
}
