// Feeds a WAV file through the tuner's real analysis as a host and the room view would: the
// file arrives in host blocks at its own rate, and every 16 ms a tick runs one analysis step.
// Prints one CSV row per tick.

#include "practice/Tuner.h"
#include "practice/TunerAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <iostream>
#include <limits>

namespace
{
// Goes to stderr, so redirected CSV stays free of it, and returns the exit status, so that main
// can leave with "return usage()".
int usage()
{
    std::cerr << "Usage: tov_tuner_csv FILE.wav [--block N] [--string-target]\n"
                 "  Runs the tuner over the file's first channel in 16 ms ticks and prints CSV:\n"
                 "  tick,time_s,published,valid,fresh,frequency_hz,midi_note,note_cents,\n"
                 "  target_note,target_cents,string,steady,level\n"
                 "  --block N        host block size in samples (default 512)\n"
                 "  --string-target  target the nearest string of standard tuning instead of\n"
                 "                   the nearest note\n";
    return 2;
}
} // namespace

// Exit status 0 when all rows are printed, 1 when the file cannot be read as WAV, 2 for wrong
// arguments.
int main (int argc, char* argv[])
{
    juce::String path;
    int blockSize = 512;
    bool strings = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // As the last argument, --block has no value to take: it falls through to the "-" test
        // below and ends in the usage text.
        if (arg == "--block" && i + 1 < argc)
        {
            // Text that does not start with a number reads as 0, so the range check turns it away
            // too.
            blockSize = juce::String (argv[++i]).getIntValue();
            if (blockSize < 1 || blockSize > 65536)
                return usage();
        }
        else if (arg == "--string-target")
            strings = true;
        else if (arg.startsWith ("-") || path.isNotEmpty())
            return usage();
        else
            path = arg;
    }
    if (path.isEmpty())
        return usage();

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    juce::WavAudioFormat wav;
    auto stream = file.createInputStream();
    // The reader takes over the released stream; the true has it deleted even when no reader can
    // be made.
    std::unique_ptr<juce::AudioFormatReader> reader (stream != nullptr ? wav.createReaderFor (stream.release(), true) : nullptr);
    if (reader == nullptr)
    {
        std::cerr << "tov_tuner_csv: could not read " << file.getFullPathName() << " as a WAV file.\n";
        return 1;
    }

    const auto rate = reader->sampleRate;
    // AudioBuffer counts samples in int, so a longer file is cut to what an int holds.
    const auto length = (int) std::min<juce::int64> (reader->lengthInSamples, std::numeric_limits<int>::max());
    juce::AudioBuffer<float> audio ((int) juce::jmax (1u, reader->numChannels), length);
    reader->read (&audio, 0, length, 0, true, true);

    Tuner tuner;
    tuner.inputRate.store (rate);
    tuner.active.store (true);
    tuner.chromatic = !strings;
    TunerAnalysis analysis;

    std::cout << "tick,time_s,published,valid,fresh,frequency_hz,midi_note,note_cents,target_note,target_cents,string,steady,level\n";
    const auto* samples = audio.getReadPointer (0);
    // Kept fractional, since a tick need not be a whole number of samples: 705.6 at 44100 Hz, 768
    // at 48000 Hz.
    const auto perTick = rate * 0.016;
    // Rounded down: a last, partial tick gets no row. One second at 48000 Hz is 62.5 ticks, so 62
    // rows.
    const auto ticks = (int) (length / perTick);
    double due = 0.0;
    int fed = 0;
    for (int tick = 0; tick < ticks; ++tick)
    {
        // The host hands over whole blocks as their time comes; the tail shorter than a block
        // never arrives.
        due += perTick;
        // The remainder in due carries over. With 768 samples a tick and blocks of 512, the first
        // tick pushes one block and keeps 256; the second reaches 1024 and pushes two. A block
        // longer than a tick leaves some ticks with nothing pushed, yet the analysis still steps.
        while (due >= blockSize && fed + blockSize <= length)
        {
            tuner.push (samples + fed, blockSize);
            fed += blockSize;
            due -= blockSize;
        }

        const auto outcome = analysis.step (tuner);
        const auto& r = analysis.published;
        // The values are printed whatever the outcome was; the published column marks the ticks
        // that published. Field order must match the header row above.
        std::cout << tick << "," << juce::String (tick * 0.016, 3) << "," << (outcome == TunerAnalysis::Outcome::published ? 1 : 0) << ","
                  << (r.valid ? 1 : 0) << "," << (r.fresh ? 1 : 0) << "," << juce::String (r.frequency, 4) << "," << r.midiNote << ","
                  << juce::String (r.noteCents, 3) << "," << r.targetNote << "," << juce::String (r.targetCents, 3) << "," << r.stringIndex << ","
                  << (r.steady ? 1 : 0) << "," << juce::String (r.level, 6) << "\n";
    }
    return 0;
}
