// What the worst small pictures and songs cost: wall time of one decode or load and the peak
// resident memory it reached, for files that make a decoder repeat its work or that promise
// far more than they hold.

#include "practice/LazyFfmpeg.h"
#include "practice/SongStream.h"
#include "practice/SystemAudioFormat.h"
#include "practice/Tape.h"
#include "tests/support/HostileMedia.h"
#include "ui/foundation/PreparedArt.h"
#include "ui/room/TovView.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{
namespace hostile = tov::test::hostile;

/** Starts a new peak for the resident-memory high-water mark (Linux's clear_refs). */
void resetPeak()
{
    if (auto* f = std::fopen ("/proc/self/clear_refs", "w"))
    {
        std::fputs ("5", f);
        std::fclose (f);
    }
}

/** VmHWM in MiB; 0 when it cannot be read. */
double peakMiB()
{
    double kb = 0;
    if (auto* f = std::fopen ("/proc/self/status", "r"))
    {
        char line[256];
        while (std::fgets (line, sizeof (line), f) != nullptr)
            if (std::strncmp (line, "VmHWM:", 6) == 0)
                kb = std::atof (line + 6);
        std::fclose (f);
    }
    return kb / 1024.0;
}

struct Scratch
{
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tov-hostile-bench-" + juce::Uuid().toString());
};

juce::Image decodeForFrame (const juce::File& file)
{
    return TovView::cropForFrame (ZB::PreparedArt::decodeSquare (file, 700));
}

/** One picture: decoded as room art (0) or as a frame picture (1). */
void decodePicture (benchmark::State& state, const juce::MemoryBlock& bytes, int width, int height)
{
    Scratch scratch;
    const auto file = hostile::write (scratch.folder.getChildFile ("picture.bin"), bytes);
    const bool asFrame = state.range (0) == 1;
    double peak = 0, growth = 0;
    bool valid = false;
    for (auto _ : state)
    {
        resetPeak();
        const double base = peakMiB();
        const auto image = asFrame ? decodeForFrame (file) : ZB::PreparedArt::decode (file);
        valid = image.isValid();
        peak = std::max (peak, peakMiB());
        growth = std::max (growth, peakMiB() - base);
    }
    const auto megapixels = (double) width * (double) height / 1.0e6;
    state.counters["file_KB"] = (double) bytes.getSize() / 1024.0;
    state.counters["megapixels"] = megapixels;
    state.counters["s_per_MP"] = benchmark::Counter (megapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_MiB"] = peak;
    state.counters["peak_growth_MiB"] = growth;
    state.counters["accepted"] = valid ? 1 : 0;
}

/** About a thousand repeated scans over a 2048 x 2048 picture (some 33 KB). */
void BM_HostilePictureManyScans (benchmark::State& state)
{
    decodePicture (state, hostile::progressiveJpeg (2048, 2048, 1000), 2048, 2048);
}
BENCHMARK (BM_HostilePictureManyScans)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** The most scans a picture may have, over the largest picture. */
void BM_HostilePictureScanLimit (benchmark::State& state)
{
    decodePicture (state, hostile::progressiveJpeg (8000, 8000, ZB::PreparedArt::maxScans), 8000, 8000);
}
BENCHMARK (BM_HostilePictureScanLimit)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** As above with refinement scans, the costliest kind: the worst accepted JPEG. */
void BM_HostilePictureRefiningScanLimit (benchmark::State& state)
{
    decodePicture (state, hostile::progressiveJpeg (8000, 8000, ZB::PreparedArt::maxScans, true), 8000, 8000);
}
BENCHMARK (BM_HostilePictureRefiningScanLimit)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** A flat 8000 x 8000 RGBA PNG of some 250 KB. */
void BM_HostilePictureFlatPng (benchmark::State& state)
{
    decodePicture (state, hostile::flatPng (8000, 8000), 8000, 8000);
}
BENCHMARK (BM_HostilePictureFlatPng)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** A JPEG claiming 8000 x 8000, cut off after its header. */
void BM_HostilePictureTruncatedJpeg (benchmark::State& state)
{
    decodePicture (state, hostile::jpegHeaderOnly (8000, 8000), 8000, 8000);
}
BENCHMARK (BM_HostilePictureTruncatedJpeg)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** An arithmetic-coded JPEG claiming 8000 x 8000, cut off after its scan header and closed
    with an end marker (some 120 bytes). */
void BM_HostilePictureArithmeticHeaderOnly (benchmark::State& state)
{
    decodePicture (state, hostile::jpegHeaderOnly (8000, 8000, true, true), 8000, 8000);
}
BENCHMARK (BM_HostilePictureArithmeticHeaderOnly)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** The largest picture from the smallest file the length check lets through: a flat
    arithmetic-coded 8000 x 8000 grey (a few hundred bytes) padded to one bit per block. */
void BM_HostilePictureArithmeticFlatPadded (benchmark::State& state)
{
    auto bytes = hostile::rampJpeg (8000, 8000, { .arithmetic = true, .flat = true });
    const auto blocks = (size_t) 1000 * 1000;
    if (bytes.getSize() < blocks / 8)
        bytes.setSize (blocks / 8, true); // zeros after the end marker
    decodePicture (state, bytes, 8000, 8000);
}
BENCHMARK (BM_HostilePictureArithmeticFlatPadded)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

//==============================================================================
/** Loads a file on a deck at 48 kHz: the time, the peak resident memory and what it reached
    above the memory before, whether the song was taken and how long it is. */
void loadSongFile (benchmark::State& state, const juce::File& file)
{
    ZB::Tape tape;
    tape.prepare (48000.0, 512);
    double peak = 0, growth = 0;
    juce::String message;
    for (auto _ : state)
    {
        resetPeak();
        const double base = peakMiB();
        bool finished = false;
        tape.load (file, [&] (const juce::String& m)
                   { message = m; finished = true; });
        while (!finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        peak = std::max (peak, peakMiB());
        growth = std::max (growth, peakMiB() - base);
    }
    state.counters["file_bytes"] = (double) file.getSize();
    state.counters["peak_MiB"] = peak;
    state.counters["peak_growth_MiB"] = growth;
    state.counters["accepted"] = message.isEmpty() ? 1 : 0;
    state.counters["song_s"] = tape.song != nullptr ? tape.song->audio.getNumSamples() / tape.song->sampleRate : 0.0;
    state.SetLabel (message.toStdString());
}

void loadSong (benchmark::State& state, const juce::MemoryBlock& bytes, const char* name)
{
    Scratch scratch;
    loadSongFile (state, hostile::write (scratch.folder.getChildFile (name), bytes));
}

/** A 44-byte WAV claiming an hour of 48 kHz stereo. */
void BM_HostileSongWavClaimingAnHour (benchmark::State& state)
{
    loadSong (state, hostile::wavClaiming (48000u * 3600u), "hour.wav");
}
BENCHMARK (BM_HostileSongWavClaimingAnHour)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** A 62-byte AIFF claiming 2560 channels and half a minute. */
void BM_HostileSongAiffManyChannels (benchmark::State& state)
{
    loadSong (state, hostile::aiffClaiming (2560, 44100u * 30u), "channels.aiff");
}
BENCHMARK (BM_HostileSongAiffManyChannels)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** A 42-byte FLAC header claiming an hour. */
void BM_HostileSongFlacClaimingAnHour (benchmark::State& state)
{
    loadSong (state, hostile::flacClaiming (48000ull * 3600ull), "hour.flac");
}
BENCHMARK (BM_HostileSongFlacClaimingAnHour)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** A one-second AIFF carrying state.range(0) MARK chunks of 65535 markers (655 KB each). */
void BM_HostileSongAiffMarkers (benchmark::State& state)
{
    loadSong (state, hostile::aiffWithMarkers ((int) state.range (0)), "markers.aiff");
}
BENCHMARK (BM_HostileSongAiffMarkers)->Arg (24)->Arg (100)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** A one-second AIFF behind state.range(0) empty chunks of 8 bytes each: the most chunk
    headers a file of its size can make the loader look at. */
void BM_HostileSongAiffEmptyChunks (benchmark::State& state)
{
    const auto chunks = (juce::uint32) state.range (0);
    const auto withMarkers = hostile::aiffWithMarkers (0);
    const auto* b = static_cast<const char*> (withMarkers.getData());
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) (withMarkers.getSize() - 8 + chunks * 8));
    out.write (b + 8, 4 + 26); // AIFF and its COMM chunk
    for (juce::uint32 i = 0; i < chunks; ++i)
    {
        out.write ("ANNO", 4);
        out.writeIntBigEndian (0);
    }
    out.write (b + 12 + 26, withMarkers.getSize() - 12 - 26); // SSND
    loadSong (state, out.getMemoryBlock(), "empty chunks.aiff");
}
BENCHMARK (BM_HostileSongAiffEmptyChunks)->Arg (2 << 20)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** A one-second WAV whose LIST chunk names state.range(0) cue labels (16 bytes each). */
void BM_HostileSongWavLabels (benchmark::State& state)
{
    loadSong (state, hostile::wavWithLabels ((juce::uint32) state.range (0)), "labels.wav");
}
BENCHMARK (BM_HostileSongWavLabels)->Arg (1 << 20)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** A 42-byte FLAC header claiming an hour at 1 Hz: 3600 frames. */
void BM_HostileSongFlacAtOneHertz (benchmark::State& state)
{
    loadSong (state, hostile::flacClaiming (3600, 1), "slow.flac");
}
BENCHMARK (BM_HostileSongFlacAtOneHertz)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** A 16-bit mono WAV of 3600 frames at 1 Hz (7.2 KB). */
void BM_HostileSongWavAtOneHertz (benchmark::State& state)
{
    auto bytes = hostile::wavClaiming (3600, 1, 1);
    bytes.setSize (bytes.getSize() + 7200, true);
    loadSong (state, bytes, "slow.wav");
}
BENCHMARK (BM_HostileSongWavAtOneHertz)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** The longest song a compressed file of state.range(0) bytes may claim: 1024 frames a byte at
    the lowest rate taken, 8 kHz (an hour from 28125 bytes). */
void BM_HostileSongFlacLongestForItsSize (benchmark::State& state)
{
    const auto bytes = (juce::uint64) state.range (0);
    auto flac = hostile::flacClaiming (bytes * 1024, 8000);
    flac.setSize ((size_t) bytes, true);
    loadSong (state, flac, "longest.flac");
}
BENCHMARK (BM_HostileSongFlacLongestForItsSize)->Arg (2000)->Arg (28125)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

//==============================================================================
#ifdef TOV_TEST_SONGS_DIR
juce::File testSong (const char* name)
{
    return juce::File (TOV_TEST_SONGS_DIR).getChildFile (name);
}

/** One of the tests' hostile M4A or WMA songs (tests/tools/song_floods.py), read whole by the
    reader the deck uses for them: straight from the file, as FFmpeg was given songs before
    (0), or through the song stream, as the deck gives them now (1). Reports the time the
    reader took to open (FFmpeg opening the file twice and reading its packets once) apart. */
void readSystemSong (benchmark::State& state, const char* name)
{
    const auto file = testSong (name);
    if (!file.existsAsFile() || !ZB::LazyFfmpeg::available())
    {
        state.SkipWithError ("the tests' songs (target tov_test_songs) or FFmpeg's libraries are missing");
        return;
    }
    const bool throughSongStream = state.range (0) == 1;
    ZB::SystemAudioFormat format;
    double peak = 0, growth = 0, openMs = 0, seconds = 0;
    bool accepted = false;
    for (auto _ : state)
    {
        resetPeak();
        const double base = peakMiB();
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<juce::InputStream> stream = std::make_unique<juce::FileInputStream> (file);
        stream = throughSongStream ? ZB::SongStream::open (std::move (stream))
                                   : std::make_unique<juce::BufferedInputStream> (stream.release(), 1 << 16, true);
        std::unique_ptr<juce::AudioFormatReader> reader (stream != nullptr ? format.createReaderFor (stream.release(), true) : nullptr);
        openMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        accepted = reader != nullptr;
        if (reader != nullptr)
        {
            juce::AudioBuffer<float> block (2, 65536);
            for (juce::int64 at = 0; at < reader->lengthInSamples; at += block.getNumSamples())
                if (!reader->read (&block, 0, block.getNumSamples(), at, true, true))
                    accepted = false;
            seconds = (double) reader->lengthInSamples / reader->sampleRate;
        }
        peak = std::max (peak, peakMiB());
        growth = std::max (growth, peakMiB() - base);
    }
    state.counters["file_MB"] = (double) file.getSize() / 1.0e6;
    state.counters["open_ms"] = openMs;
    state.counters["peak_MiB"] = peak;
    state.counters["peak_growth_MiB"] = growth;
    state.counters["accepted"] = accepted ? 1 : 0;
    state.counters["song_s"] = seconds;
    state.SetLabel (throughSongStream ? "through the song stream" : "straight from the file");
}

// An M4A of 0.8 s with 30,000 and 100,000 freeform tags (2.3 and 7.6 MB).
BENCHMARK_CAPTURE (readSystemSong, m4a_30000_tags, "tags-30000.m4a")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK_CAPTURE (readSystemSong, m4a_100000_tags, "tags-100000.m4a")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
// A WMA of 0.8 s with 100,000 extended content description entries (3.4 MB).
BENCHMARK_CAPTURE (readSystemSong, wma_100000_tags, "asf-tags-100000.wma")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
// An M4A of 0.8 s whose one edit is replaced by 1,000,000 edits of 10 ticks (12 MB).
BENCHMARK_CAPTURE (readSystemSong, m4a_1000000_edits, "edits-1000000.m4a")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
// The same floods at the end of the sound's sample entry, where FFmpeg also reads boxes: before
// they were mended, the song stream passed them on as they are straight from the file.
BENCHMARK_CAPTURE (readSystemSong, m4a_30000_entry_tags, "entry-tags-30000.m4a")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
BENCHMARK_CAPTURE (readSystemSong, m4a_1000000_entry_edits, "entry-edits-1000000.m4a")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
// An hour of WMA (11025 Hz mono, 12 MB), which its decoder makes 3600.02 s long.
BENCHMARK_CAPTURE (readSystemSong, wma_hour, "hour-11025-1.wma")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** The hour of WMA loaded on a deck at 48 kHz: before, refused as longer than an hour. */
void BM_HostileSongWmaOfAnHour (benchmark::State& state)
{
    const auto file = testSong ("hour-11025-1.wma");
    if (!file.existsAsFile())
    {
        state.SkipWithError ("the tests' songs (target tov_test_songs) are missing");
        return;
    }
    loadSongFile (state, file);
}
BENCHMARK (BM_HostileSongWmaOfAnHour)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
#endif
} // namespace
