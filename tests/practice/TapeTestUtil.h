#pragma once

#include "practice/Tape.h"
#include "support/MessagePump.h"
#include "support/UniqueFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace TapeTest
{
using tov::test::pumpFor;
using tov::test::pumpUntil;

/** A fresh folder under the temporary folder, removed afterwards. */
struct TempDir
{
    TempDir()
    {
        dir = tov::test::makeUniqueFolder ("tov-tape");
    }
    ~TempDir() { dir.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    juce::File dir;
};

/** Sample value for a channel at a frame index of a file written at a rate. */
using Generator = std::function<float (int channel, juce::int64 index, double rate)>;

/** Writes an audio file with JUCE's own writer for the extension (.wav, .aif/.aiff,
    .flac, .ogg). True when it was written. */
inline bool writeAudio (const juce::File& file, double rate, int channels, juce::int64 frames, const Generator& gen, int bits = 24)
{
    std::unique_ptr<juce::AudioFormat> format;
    const auto ext = file.getFileExtension().toLowerCase();
    int quality = 0;
    if (ext == ".wav")
        format = std::make_unique<juce::WavAudioFormat>();
    else if (ext == ".aif" || ext == ".aiff")
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (ext == ".flac")
    {
        format = std::make_unique<juce::FlacAudioFormat>();
        bits = std::min (bits, 24);
    }
    else if (ext == ".ogg")
    {
        format = std::make_unique<juce::OggVorbisAudioFormat>();
        bits = 16;
        quality = format->getQualityOptions().size() - 1;
    }
    if (format == nullptr)
        return false;

    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (!stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), bits, {}, quality));
    if (writer == nullptr)
        return false;
    stream.release();

    constexpr int block = 65536;
    juce::AudioBuffer<float> buffer (channels, block);
    for (juce::int64 start = 0; start < frames; start += block)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (block, frames - start));
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, gen (ch, start + i, rate));
        if (!writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
    }
    return true;
}

/** A song made in memory at a rate. */
inline ZB::Tape::SongPtr makeSong (int frames, double rate, const std::function<float (int, int)>& gen, const juce::File& file = {})
{
    auto song = std::make_shared<ZB::Tape::Song>();
    song->audio.setSize (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            song->audio.setSample (ch, i, gen (ch, i));
    song->sampleRate = rate;
    song->file = file;
    song->name = file.getFileNameWithoutExtension();
    song->peaks.assign (600, 0.0f);
    return song;
}

/** Loads a file and waits for its completion; the message, or nullopt on time-out. */
inline std::optional<juce::String> loadAndWait (ZB::Tape& tape, const juce::File& file, int timeoutMs = 30000)
{
    auto result = std::make_shared<std::optional<juce::String>>();
    tape.load (file, [result] (const juce::String& message)
               { *result = message; });
    pumpUntil ([&]
               { return result->has_value(); },
               timeoutMs);
    return *result;
}

/** Loads a file that must be refused with `message`: the tape keeps the song it had. */
inline void expectRefused (ZB::Tape& tape, const juce::File& file, const juce::String& message, int timeoutMs = 10000)
{
    SCOPED_TRACE (file.getFileName());
    const auto before = tape.song;
    const auto got = loadAndWait (tape, file, timeoutMs);
    ASSERT_TRUE (got.has_value()) << "the load never finished";
    EXPECT_EQ (*got, message);
    EXPECT_EQ (tape.song, before);
}

/** Loads a file that must load: it is the tape's song then. */
inline void expectLoads (ZB::Tape& tape, const juce::File& file, int timeoutMs = 10000)
{
    SCOPED_TRACE (file.getFileName());
    const auto got = loadAndWait (tape, file, timeoutMs);
    ASSERT_TRUE (got.has_value()) << "the load never finished";
    EXPECT_EQ (*got, juce::String());
    ASSERT_NE (tape.song, nullptr);
    EXPECT_EQ (tape.song->file, file);
}

/** Loads a copy of a song with bytes scattered over it by a seed: it loads, as numbers the
    player can mix, or it is refused as unreadable. Returns the loaded length in frames, or
    -1 when refused. */
inline int loadDamaged (ZB::Tape& tape, const juce::File& file, const juce::MemoryBlock& bytes, int seed, int changes)
{
    auto damaged = bytes;
    juce::Random random (seed);
    for (int i = 0; i < changes; ++i)
        damaged[(size_t) random.nextInt ((int) damaged.getSize())] = (char) random.nextInt (256);
    EXPECT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));
    SCOPED_TRACE (file.getFileName());
    const auto message = loadAndWait (tape, file, 10000);
    EXPECT_TRUE (message.has_value()) << "the load never finished";
    if (!message.has_value())
        return -1;
    EXPECT_TRUE (message->isEmpty() || *message == "Could not read " + file.getFileName() + ".") << *message;
    if (!message->isEmpty())
        return -1;
    const auto& audio = tape.song->audio;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!std::isfinite (audio.getSample (ch, i)))
            {
                ADD_FAILURE() << "a sample that is not a number at " << i;
                return audio.getNumSamples();
            }
    return audio.getNumSamples();
}

/** Read calls and bytes read by the whole process so far; empty where the system keeps no
    such count. */
inline std::optional<std::pair<long long, long long>> readsSoFar()
{
    std::ifstream io ("/proc/self/io");
    std::string key;
    long long value = 0, calls = -1, bytes = -1;
    while (io >> key >> value)
    {
        if (key == "rchar:")
            bytes = value;
        else if (key == "syscr:")
            calls = value;
    }
    if (calls < 0 || bytes < 0)
        return std::nullopt;
    return std::make_pair (calls, bytes);
}

/** Runs the tape for a number of samples in blocks, the way the core does. */
inline void render (ZB::Tape& tape, int samples, int block, std::vector<float>& left, std::vector<float>& right)
{
    std::vector<float> l (static_cast<size_t> (block)), r (static_cast<size_t> (block));
    for (int done = 0; done < samples; done += block)
    {
        const auto n = std::min (block, samples - done);
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        tape.process (l.data(), r.data(), n);
        left.insert (left.end(), l.begin(), l.begin() + n);
        right.insert (right.end(), r.begin(), r.begin() + n);
    }
}

inline std::vector<float> renderLeft (ZB::Tape& tape, int samples, int block = 512)
{
    std::vector<float> left, right;
    render (tape, samples, block, left, right);
    return left;
}

/** Magnitude of one frequency over a Hann-windowed stretch. */
inline double magnitudeAt (const float* x, int n, double rate, double hz)
{
    double re = 0.0, im = 0.0;
    const auto w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    for (int i = 0; i < n; ++i)
    {
        const auto hann = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1));
        re += x[i] * hann * std::cos (w * i);
        im -= x[i] * hann * std::sin (w * i);
    }
    return std::sqrt (re * re + im * im);
}

/** The strongest frequency between lo and hi Hz, found to about 0.01 Hz. */
inline double peakFrequency (const float* x, int n, double rate, double lo, double hi)
{
    auto best = lo;
    auto bestMag = -1.0;
    auto scan = [&] (double from, double to, double step)
    {
        for (auto f = from; f <= to; f += step)
        {
            const auto m = magnitudeAt (x, n, rate, f);
            if (m > bestMag)
            {
                bestMag = m;
                best = f;
            }
        }
    };
    scan (lo, hi, 0.5);
    const auto coarse = best;
    scan (coarse - 0.5, coarse + 0.5, 0.01);
    return best;
}

inline double cents (double measured, double expected) { return 1200.0 * std::log2 (measured / expected); }

/** First and last index whose magnitude is above a threshold; -1 when none. */
inline std::pair<int, int> activeSpan (const std::vector<float>& x, float threshold)
{
    int first = -1, last = -1;
    for (int i = 0; i < static_cast<int> (x.size()); ++i)
    {
        if (std::abs (x[static_cast<size_t> (i)]) > threshold)
        {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    return { first, last };
}

inline float peakOf (const float* x, int n)
{
    float p = 0.0f;
    for (int i = 0; i < n; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}
} // namespace TapeTest
