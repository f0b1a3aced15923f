/*
 * Checks the tuner from its plain state up to its place in the audio callback. The first tests
 * read defaults, window tables and note names straight from a Tuner. The ring tests then push
 * samples in and read them back, relying on a running count of samples written whose remainder by
 * 65536 gives the next slot. The last test drives a whole processor and looks at both its output
 * and the ring, since the active flag gates capture and muting alike.
 */
#include "audio/TestHome.h"
#include "support/AllocCounter.h"

#include "audio/ZbProcessor.h"
#include "practice/Tuner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace TOV_UNITY_ID
{

TEST (Tuner, StartsWithTheFaceDefaultsAndAnEmptyRing)
{
    const Tuner t;
    EXPECT_FALSE (t.active.load());
    EXPECT_FALSE (t.mute.load());
    EXPECT_EQ (t.tuning, 0);
    EXPECT_TRUE (t.chromatic);
    EXPECT_EQ (t.targetString, -1);
    EXPECT_EQ (t.referenceHz, 440.0f);
    EXPECT_EQ (t.inputRate.load(), 48000.0);
    EXPECT_EQ (t.written.load(), 0u);
    // Comparing with a whole vector checks the length and the silence together.
    EXPECT_EQ (t.ring, std::vector<float> (65536, 0.0f));
    EXPECT_EQ (t.fftShort.getSize(), 4096);
    EXPECT_EQ (t.fftLong.getSize(), 8192);
}

TEST (Tuner, WindowsAreSymmetricHannShapes)
{
    const Tuner t;
    for (const auto* w : { &t.hannShort, &t.hannLong })
    {
        const auto n = w->size();
        SCOPED_TRACE (n);
        ASSERT_TRUE (n == 2048 || n == 8192);
        EXPECT_EQ ((*w)[0], 0.0f);
        EXPECT_NEAR ((*w)[n - 1], 0.0f, 1e-7f);
        // With an even length the peak falls between two samples, at 1023.5 for 2048, so the
        // middle sample is just under one and needs the tolerance.
        EXPECT_NEAR ((*w)[(n - 1) / 2], 1.0f, 1e-5f);
        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR ((*w)[i], (*w)[n - 1 - i], 1e-6f);
        // A Hann window's mean is one half.
        EXPECT_NEAR (std::accumulate (w->begin(), w->end(), 0.0) / static_cast<double> (n), 0.5, 1e-3);
    }
}

TEST (Tuner, NoteNamesUseSharpsOrFlatsByTuning)
{
    struct Case { int note, tuning; const char* name; };
    // Negative notes must wrap upwards: -1 is 11 modulo 12, a B. The smallest int leaves 4 (E) and
    // the largest 7 (G), so the extremes also catch overflow in the arithmetic.
    const Case cases[] = {
        { 69, 0, "A" }, { 61, 0, "C#" }, { 61, 1, "Db" }, { 61, 2, "C#" }, { 61, 3, "Db" }, { 61, 4, "C#" },
        { 70, 1, "Bb" }, { 66, 0, "F#" }, { 66, 3, "Gb" }, { 60, 1, "C" }, { 64, 3, "E" },
        { -1, 0, "B" }, { -12, 0, "C" }, { -11, 1, "Db" }, { 127, 0, "G" }, { 0, 0, "C" },
        { std::numeric_limits<int>::min(), 0, "E" }, { std::numeric_limits<int>::max(), 0, "G" },
    };

    Tuner t;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.note << " in tuning " << c.tuning);
        t.tuning = c.tuning;
        EXPECT_EQ (t.noteName (c.note), juce::String (c.name));
        // The framework's own names agree within the MIDI range.
        if (c.note >= 0 && c.note <= 127)
        {
            EXPECT_EQ (t.noteName (c.note), juce::MidiMessage::getMidiNoteName (c.note, c.tuning != 1 && c.tuning != 3, false, 4));
        }
    }
}

TEST (Tuner, TuningNamesClampTheIndex)
{
    // Indices past either end take the nearest name: 7 reads as 4, and -2 as 0.
    const std::pair<int, const char*> cases[] = {
        { 0, "Standard" }, { 1, "1/2 step down" }, { 2, "1 step down" }, { 3, "1 1/2 steps down" },
        { 4, "Drop D" }, { 7, "Drop D" }, { -2, "Standard" },
    };
    for (const auto& [index, name] : cases)
        EXPECT_EQ (Tuner::tuningName (index), juce::String (name)) << index;
}

TEST (Tuner, RingWrapsAndKeepsTheNewestSamples)
{
    Tuner t;
    // 70000 samples overrun the ring by 4464. Each value is its position plus one, so it
    // identifies the sample and is never mistaken for an empty slot.
    std::vector<float> input (70000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float> (i + 1);

    // In uneven pieces, as sub-blocks arrive.
    size_t pos = 0;
    // The first four pieces end at 4626, so the piece of 65000 crosses the ring's end within a
    // single push. The last 374 samples follow after the loop.
    for (const int n : { 1, 17, 512, 4096, 65000 })
    {
        const auto take = std::min (static_cast<size_t> (n), input.size() - pos);
        t.push (input.data() + pos, static_cast<int> (take));
        pos += take;
    }
    t.push (input.data() + pos, static_cast<int> (input.size() - pos));

    // The count is a running total that does not wrap with the ring.
    EXPECT_EQ (t.written.load(), 70000u);
    EXPECT_EQ (t.ring[4463], 70000.0f); // the newest: (70000 - 1) - 65536
    EXPECT_EQ (t.ring[4464], 4465.0f);  // the oldest still held

    std::vector<float> newest (100);
    EXPECT_EQ (t.copyNewest (newest.data(), 100), 70000u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (newest[static_cast<size_t> (i)], static_cast<float> (69901 + i));

    // Asking for more than the ring holds gives the whole ring.
    std::vector<float> all (70000, -1.0f);
    // The output runs from oldest to newest, so this copy has to join the ring's two parts at slot
    // 4464.
    t.copyNewest (all.data(), 70000);
    EXPECT_EQ (all[0], 4465.0f);
    EXPECT_EQ (all[65535], 70000.0f);
}

TEST (Tuner, CopyBeforeTheRingIsFullReadsSilenceFirst)
{
    Tuner t;
    const float x[] = { 0.5f, -0.25f, 0.125f };
    t.push (x, 3);
    // The filler of 9 shows that the leading zeros are really written by the copy.
    std::vector<float> out (5, 9.0f);
    t.copyNewest (out.data(), 5);
    EXPECT_EQ (out, (std::vector<float> { 0.0f, 0.0f, 0.5f, -0.25f, 0.125f }));
}

TEST (Tuner, PushAllocatesNothing)
{
    Tuner t;
    std::vector<float> x (512, 0.1f);
    // Armed after the tuner and the input have made their own allocations. The 153600 samples
    // pushed go round the ring more than twice.
    TestAlloc::Scope scope;
    for (int i = 0; i < 300; ++i)
        t.push (x.data(), 512);
    EXPECT_EQ (scope.count(), 0);
}

// Through the audio callback: the ring moves only while active, and the mute silences only
// while active.
TEST (Tuner, CallbackFillsTheRingOnlyWhileActiveAndMutesOnlyWhileActive)
{
    TestHome home;
    ZbProcessor p;
    p.prepareToPlay (48000.0, 256);
    for (auto& m : p.mirrors)
        if (m.param->getParameterID() == "bypass")
            m.param->setValueNotifyingHost (1.0f);

    auto block = [&] (float value)
    {
        // Longer than the 256 samples prepared for, yet the whole block must be captured. Only
        // channel 0 carries signal, and only its level is returned.
        juce::AudioBuffer<float> b (2, 1000);
        for (int i = 0; i < 1000; ++i)
            b.setSample (0, i, value);
        juce::MidiBuffer midi;
        p.processBlock (b, midi);
        return b.getMagnitude (0, 0, 1000);
    };

    p.core.tuner.mute = true;
    EXPECT_GT (block (0.25f), 0.2f); // muted but inactive: heard
    EXPECT_EQ (p.core.tuner.written.load(), 0u);

    p.core.tuner.active = true;
    // The output is exactly zero while the ring receives 0.5, so capture has to see the input
    // before the mute clears it.
    EXPECT_EQ (block (0.5f), 0.0f);
    EXPECT_EQ (p.core.tuner.written.load(), 1000u);
    EXPECT_EQ (p.core.tuner.ring[999], 0.5f);

    p.core.tuner.active = false;
    block (0.75f);
    EXPECT_EQ (p.core.tuner.written.load(), 1000u);
    // Slot 1000 is where the next captured sample would land, so a zero there confirms the
    // inactive block left no trace.
    EXPECT_EQ (p.core.tuner.ring[1000], 0.0f);
}
} // namespace TOV_UNITY_ID
