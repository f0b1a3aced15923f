// What the worst small pictures and songs cost: wall time of one decode or load and the peak
// resident memory it reached, for files that make a decoder repeat its work or that promise
// far more than they hold.

#include "practice/Tape.h"
#include "tests/support/HostileMedia.h"
#include "ui/foundation/PreparedArt.h"
#include "ui/room/TovView.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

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
void loadSong (benchmark::State& state, const juce::MemoryBlock& bytes, const char* name)
{
    Scratch scratch;
    const auto file = hostile::write (scratch.folder.getChildFile (name), bytes);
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
    state.counters["file_bytes"] = (double) bytes.getSize();
    state.counters["peak_MiB"] = peak;
    state.counters["peak_growth_MiB"] = growth;
    state.counters["accepted"] = message.isEmpty() ? 1 : 0;
    state.SetLabel (message.toStdString());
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
} // namespace
