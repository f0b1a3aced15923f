// The tuner over a corpus of guitar notes: generated strings of several kinds with a known pitch,
// and notes of the General MIDI guitars rendered with fluidsynth at build time, at the host
// block sizes and rates a guitarist meets.

#include "TunerCorpus.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <map>

namespace TOV_UNITY_ID
{

namespace
{
using namespace tuner_corpus;

// Drop D's low string, the open strings of standard tuning and the high E's frets up to the 12th.
const int corpusNotes[] = { 38, 40, 45, 50, 55, 59, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76 };
const double corpusRates[] = { 44100.0, 48000.0 };
// Block 1 costs a call per sample; the corpus spreads the other sizes over its notes.
const int corpusBlocks[] = { 64, 512, 2048 };

struct CorpusKind
{
    const char* name;
    Partials partials;
    double drive, clip, decay;
};

std::ostream& operator<< (std::ostream& os, const CorpusKind& k)
{
    return os << k.name;
}

Note corpusNote (const CorpusKind& kind, int midi, size_t index)
{
    Note n;
    n.f0 = midiHz (midi);
    n.partials = kind.partials;
    n.drive = kind.drive;
    n.clip = kind.clip;
    n.decay = kind.decay;
    n.inharmonicity = (double) (index % 3) * 5e-5;
    n.seconds = 1.3;
    n.seed = (unsigned) index + 1;
    return n;
}

class TunerCorpusKinds : public ::testing::TestWithParam<CorpusKind>
{
};

TEST_P (TunerCorpusKinds, ReadsTheRightNoteOnEveryString)
{
    const auto& kind = GetParam();
    std::vector<double> errors, firsts, steadies;
    int ticks = 0, right = 0;
    for (const auto rate : corpusRates)
        for (size_t i = 0; i < std::size (corpusNotes); ++i)
        {
            const auto midi = corpusNotes[i];
            const auto block = corpusBlocks[(i + (rate == 48000.0 ? 1 : 0)) % std::size (corpusBlocks)];
            SCOPED_TRACE (testing::Message() << "note " << midi << " at " << rate << " Hz, block " << block);
            const auto note = corpusNote (kind, midi, i);
            const auto f = judge (listen<TunerAnalysis> (render (note, rate), rate, block), midi, note.silenceBefore, note.silenceBefore + note.seconds, &note);

            ASSERT_GE (f.firstReading, 0.0);
            // A wrong first few ticks of a pluck may pass; a note read wrong for long may not.
            EXPECT_GE (f.right, 0.85 * f.ticks) << f.right << " of " << f.ticks << " ticks";
            ticks += f.ticks;
            right += f.right;
            errors.insert (errors.end(), f.errors.begin(), f.errors.end());
            firsts.push_back (f.firstReading);
            if (f.steady >= 0.0)
                steadies.push_back (f.steady);
            if (kind.drive > 0.0) // a held overdriven note: the reading does not jump
            {
                EXPECT_LT (jitterOf (f.settled), 1.0);
            }
        }
    EXPECT_GE (right, 0.98 * ticks) << right << " of " << ticks << " ticks";

    // Measured before the octave and phase mends, at the same blocks: the first reading 40 to
    // 90 ms after the pluck, steady within 0.3 s on most notes.
    EXPECT_LT (percentile (errors, 0.5), 0.5);
    EXPECT_LE (percentile (firsts, 0.5), 0.09);
    EXPECT_GE (steadies.size(), std::size (corpusNotes));
    EXPECT_LE (percentile (steadies, 0.5), 0.32);
    RecordProperty ("medianCents", std::to_string (percentile (errors, 0.5)));
    RecordProperty ("p95Cents", std::to_string (percentile (errors, 0.95)));
}

INSTANTIATE_TEST_SUITE_P (Strings, TunerCorpusKinds,
                          ::testing::Values (CorpusKind{ "clean", Partials::clean, 0, 0, 1 }, CorpusKind{ "bright", Partials::bright, 0, 0, 1 },
                                             CorpusKind{ "weakFundamental", Partials::weakFundamental, 0, 0, 1 },
                                             CorpusKind{ "overdriven", Partials::clean, 8, 0, 0.15 },
                                             CorpusKind{ "clipped", Partials::clean, 0, 0.08, 1 }),
                          [] (const testing::TestParamInfo<CorpusKind>& kindInfo)
                          { return std::string (kindInfo.param.name); });

TEST (TunerCorpus, SampleBySampleBlocksReadAsLargerOnes)
{
    // Block 1 on a few notes of each kind: a host calling with single samples.
    const CorpusKind kinds[] = { { "bright", Partials::bright, 0, 0, 1 }, { "weak", Partials::weakFundamental, 0, 0, 1 }, { "overdriven", Partials::clean, 8, 0, 0.15 } };
    int ticks = 0, right = 0;
    for (const auto& kind : kinds)
        for (const auto rate : corpusRates)
            for (const size_t i : { 1, 6 })
            {
                const auto midi = corpusNotes[i];
                SCOPED_TRACE (testing::Message() << kind.name << " note " << midi << " at " << rate << " Hz");
                auto note = corpusNote (kind, midi, i);
                note.seconds = 0.9;
                const auto f = judge (listen<TunerAnalysis> (render (note, rate), rate, 1), midi, note.silenceBefore, note.silenceBefore + note.seconds, &note);
                ASSERT_GE (f.firstReading, 0.0);
                EXPECT_GE (f.right, 0.9 * f.ticks) << f.right << " of " << f.ticks << " ticks";
                ticks += f.ticks;
                right += f.right;
            }
    EXPECT_GE (right, 0.98 * ticks) << right << " of " << ticks << " ticks";
}

TEST (TunerCorpus, DriftAfterThePluckKeepsTheNote)
{
    // A string pulled sharp by the pluck settles over a few hundred milliseconds.
    int ticks = 0, right = 0;
    for (const auto rate : corpusRates)
        for (const int midi : { 38, 45, 59, 71 })
        {
            SCOPED_TRACE (testing::Message() << "note " << midi << " at " << rate << " Hz");
            Note note;
            note.f0 = midiHz (midi);
            note.driftCents = 15.0;
            note.partials = midi < 50 ? Partials::weakFundamental : Partials::bright;
            const auto f = judge (listen<TunerAnalysis> (render (note, rate), rate, 512), midi, note.silenceBefore, note.silenceBefore + note.seconds, &note);
            EXPECT_GE (f.right, 0.9 * f.ticks) << f.right << " of " << f.ticks << " ticks";
            EXPECT_LT (percentile (f.errors, 0.5), 1.0);
            ticks += f.ticks;
            right += f.right;
        }
    EXPECT_GE (right, 0.98 * ticks) << right << " of " << ticks << " ticks";
}

TEST (TunerCorpus, ADampedStringLeavesTheLastGoodReading)
{
    for (const auto rate : corpusRates)
        for (const int midi : { 40, 45, 55, 64, 76 })
            for (const int block : { 64, 2048 })
            {
                SCOPED_TRACE (testing::Message() << "note " << midi << " at " << rate << " Hz, block " << block);
                Note note;
                note.f0 = midiHz (midi);
                note.muteAt = 0.7;
                note.seconds = 1.4;
                note.noiseLevel = 2e-4; // the hiss of a quiet amp stays after the string stops
                const auto ticks = listen<TunerAnalysis> (render (note, rate), rate, block);
                const auto f = judge (ticks, midi, note.silenceBefore, note.silenceBefore + note.seconds, &note, note.muteAt);
                EXPECT_GE (f.right, 0.98 * f.ticks);
                // Once the damping is over nothing new is measured; what stays shown is the
                // note as it rang, never the dying tail, and it is never called steady.
                EXPECT_EQ (f.freshAfterMute, 0);
                EXPECT_LT (f.worstAfterMute, 1.0);
                for (const auto& t : ticks)
                {
                    if (t.time - note.silenceBefore > note.muteAt + 0.03 + 0.016)
                    {
                        EXPECT_FALSE (t.reading.steady) << t.time;
                    }
                }
                EXPECT_FALSE (ticks.back().reading.valid);
            }
}

TEST (TunerCorpus, NothingToReadGivesNoReading)
{
    for (const auto rate : corpusRates)
    {
        std::mt19937 gen (5);
        std::normal_distribution<float> white (0.0f, 1.0f);
        const auto n = (size_t) (rate * 1.5);
        std::vector<float> silence (n, 0.0f), hiss (n), humInHiss (n);
        for (size_t i = 0; i < n; ++i)
        {
            hiss[i] = 0.05f * white (gen);
            const auto w = twoPi * 50.0 * (double) i / rate;
            humInHiss[i] = (float) (0.003 * (std::sin (w) + 0.5 * std::sin (3 * w)) + 0.02 * white (gen));
        }
        for (const auto* what : { &silence, &hiss, &humInHiss })
            for (const int block : { 1, 64, 512, 2048 })
            {
                SCOPED_TRACE (testing::Message() << "signal " << (what == &silence ? "silence" : what == &hiss ? "hiss" : "hum in hiss") << " at " << rate << " Hz, block " << block);
                for (const auto& t : listen<TunerAnalysis> (*what, rate, block))
                    ASSERT_FALSE (t.reading.valid) << t.time;
            }
    }
}

//==============================================================================
// Notes of the General MIDI guitars. The soundfont's samples are not tuned to the cent, so these
// check the note and the steadiness, not the cents.
struct GmNote
{
    int program = 0, midi = 0;
    double start = 0.0, end = 0.0;
};

std::vector<GmNote> gmNotes (const juce::File& csv)
{
    std::vector<GmNote> notes;
    auto lines = juce::StringArray::fromLines (csv.loadFileAsString().trim());
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto cells = juce::StringArray::fromTokens (lines[i], ",", "");
        if (cells.size() == 4)
            notes.push_back ({ cells[0].getIntValue(), cells[1].getIntValue(), cells[2].getDoubleValue(), cells[3].getDoubleValue() });
    }
    return notes;
}

std::vector<float> gmSamples (const juce::File& wavFile, double& rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (wavFile.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return { audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples() };
}

TEST (TunerCorpus, GeneralMidiGuitarsReadAsTheirNotes)
{
#if !defined(TOV_TUNER_NOTES_DIR)
    FAIL() << "The soundfont notes were not rendered: scripts/setup installs fluidsynth and fluid-soundfont-gm.";
#else
    const juce::File dir (TOV_TUNER_NOTES_DIR);
    const auto notes = gmNotes (dir.getChildFile ("gm_guitars.csv"));
    ASSERT_FALSE (notes.empty());
    int ticks = 0, right = 0;
    for (const int fileRate : { 44100, 48000 })
    {
        double rate = 0.0;
        const auto all = gmSamples (dir.getChildFile ("gm_guitars_" + juce::String (fileRate) + ".wav"), rate);
        ASSERT_FALSE (all.empty());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto& n = notes[i];
            const auto block = corpusBlocks[(i + (size_t) fileRate) % std::size (corpusBlocks)];
            SCOPED_TRACE (testing::Message() << "program " << n.program << ", note " << n.midi << " at " << rate << " Hz, block " << block);
            // From 0.2 s before the note to its release.
            const auto from = (size_t) std::max (0.0, (n.start - 0.2) * rate), to = std::min (all.size(), (size_t) (n.end * rate));
            const std::vector<float> part (all.begin() + (std::ptrdiff_t) from, all.begin() + (std::ptrdiff_t) to);
            const auto onset = n.start - (double) from / rate;
            const auto f = judge (listen<TunerAnalysis> (part, rate, block), n.midi, onset, onset + (n.end - n.start), nullptr);
            ASSERT_GE (f.firstReading, 0.0);
            // Some samples carry a lower string's rumble into their attack: a few ticks of the
            // pluck may read it, the ringing note may not.
            EXPECT_GE (f.right, 0.9 * f.ticks) << f.right << " of " << f.ticks << " ticks";
            ticks += f.ticks;
            right += f.right;
            if (n.program == 29 && n.midi < 50) // overdriven low strings: held, they must not jump
            {
                EXPECT_LT (jitterOf (f.settled), 1.0);
            }
        }
    }
    EXPECT_GE (right, 0.98 * ticks) << right << " of " << ticks << " ticks";
#endif
}
} // namespace
} // namespace TOV_UNITY_ID
