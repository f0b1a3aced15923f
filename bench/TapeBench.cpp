/*
 * Times the tape player in four ways: loading a whole song file, resampling a decoded song,
 * playing looped audio block by block, and running one channel of the time stretcher without the
 * player around it. Every case makes its input before its timed loop, from random generators with
 * fixed seeds, so runs work on the same kind of signal. The load case needs a running message
 * loop, which it pumps itself, while the others call the code directly.
 */
#include "practice/Tape.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int tapeBlock = 512;

/** Five minutes of stereo 16-bit noise-and-tone at 44.1 kHz, written once per run. */
const juce::File& fiveMinuteSong()
{
    // Made on the first call, which the load benchmark makes before its timed loop, so writing the
    // song is never timed.
    static const juce::File file = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tov-bench-song", ".wav", false);
        constexpr double rate = 44100.0;
        constexpr int frames = 5 * 60 * 44100;
        auto stream = std::make_unique<juce::FileOutputStream> (f);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        // The writer now owns the stream and deletes it; keeping it here as well would delete it
        // twice.
        stream.release();
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
        juce::AudioBuffer<float> buffer (2, 44100);
        // Whole one-second buffers are written, so the length must be a multiple of 44100: 300
        // passes give 13,230,000 frames.
        for (int start = 0; start < frames; start += buffer.getNumSamples())
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // Time counts from the start of the song, not of the buffer, so the tones run on
                // without a click at each second.
                const auto t = (start + i) / rate;
                buffer.setSample (0, i, 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t) + noise (rng));
                buffer.setSample (1, i, 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t) + noise (rng));
            }
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
        return f;
    }();
    return file;
}

/** Wall time of one whole load: decode, conversion to 48 kHz and the waveform summary. */
void BM_TapeLoadFiveMinuteSong (benchmark::State& state)
{
    const auto& file = fiveMinuteSong();
    ZB::Tape tape;
    tape.prepare (hostRate, tapeBlock);

    for (auto _ : state)
    {
        bool finished = false;
        // The message is ignored, so finished says only that the load ended; the check after the
        // loop decides whether it worked.
        tape.load (file, [&] (const juce::String&)
                   { finished = true; });
        while (!finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    // Looks at the last load only. A rate equal to hostRate also shows that the 44.1 kHz file was
    // converted.
    if (tape.song == nullptr || tape.song->sampleRate != hostRate)
        state.SkipWithError ("the song did not load");
    state.counters["song_s"] = 300.0;
}
BENCHMARK (BM_TapeLoadFiveMinuteSong)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

/** The conversion alone, 44.1 to 48 kHz, on a decoded five-minute song. */
void BM_TapeResampleFiveMinutes (benchmark::State& state)
{
    auto song = std::make_shared<ZB::Tape::Song>();
    song->sampleRate = 44100.0;
    song->audio.setSize (2, 5 * 60 * 44100);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < song->audio.getNumSamples(); ++i)
            song->audio.setSample (ch, i, dist (rng));

    for (auto _ : state)
    {
        // The result goes out of scope in each pass, so letting go of it is part of the time.
        auto out = ZB::Tape::resampled (song, hostRate);
        benchmark::DoNotOptimize (out->audio.getReadPointer (1));
    }
}
BENCHMARK (BM_TapeResampleFiveMinutes)->Unit (benchmark::kMillisecond)->Iterations (5);

/** Playback cost per 512-sample block at a speed given in percent; rtf is seconds of audio
    per second of CPU (100 / rtf is the percentage of one core). */
void BM_TapePlayback (benchmark::State& state)
{
    const auto speed = static_cast<float> (state.range (0)) / 100.0f;
    ZB::Tape tape;
    tape.prepare (hostRate, tapeBlock);
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    auto song = std::make_shared<ZB::Tape::Song>();
    song->audio.setSize (2, 30 * 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < song->audio.getNumSamples(); ++i)
            song->audio.setSample (ch, i, 0.4f * (float) std::sin (0.03 * i * (ch + 1)) + dist (rng));
    tape.put (song, {});
    // The song holds 1,440,000 samples, about 2,813 blocks at full speed, and a two-second run can
    // ask for more.
    tape.loop.store (true);
    tape.speed.store (speed);
    tape.playing.store (true);

    std::vector<float> left (tapeBlock), right (tapeBlock);
    for (auto _ : state)
    {
        // No block starts from the output of the one before. The clearing is timed too.
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        tape.process (left.data(), right.data(), tapeBlock);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }
    state.counters["rtf"] = benchmark::Counter (static_cast<double> (state.iterations()) * tapeBlock / hostRate,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK (BM_TapePlayback)->Arg (100)->Arg (75)->Arg (50)->MinTime (2.0);
} // namespace

namespace
{
/** One channel of the stretcher alone at a speed in percent, fed as the player feeds it. */
void BM_TimeStretchOneChannel (benchmark::State& state)
{
    const auto speed = static_cast<float> (state.range (0)) / 100.0f;
    ZB::TimeStretch stretch;
    stretch.configure (hostRate, 65536);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    std::vector<float> in (1 << 20);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.4f * (float) std::sin (0.03 * (double) i) + dist (rng);
    std::vector<float> out (tapeBlock);

    double carry = 0.0;
    size_t pos = 0;
    for (auto _ : state)
    {
        // The stretcher takes whole samples, so the fraction is carried over. At 75 percent, 512
        // blocks need exactly 384; at 70 percent 358.4 would give 358, 358, then 359.
        const auto x = tapeBlock * (double) speed + carry;
        const auto need = (int) std::floor (x);
        carry = x - need;
        // Starts over before a read would pass the end: at 384 samples a block, after 2,730
        // blocks.
        if (pos + (size_t) need > in.size())
            pos = 0;
        stretch.process (in.data() + pos, need, out.data(), tapeBlock, speed);
        pos += (size_t) need;
        benchmark::DoNotOptimize (out.data());
    }
    state.counters["rtf"] = benchmark::Counter (static_cast<double> (state.iterations()) * tapeBlock / hostRate,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK (BM_TimeStretchOneChannel)->Arg (75)->MinTime (2.0);
} // namespace
