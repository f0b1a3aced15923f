/*
 * Renders the metronome into plain float buffers and checks the samples: where each click starts,
 * how long, how loud and how high it is. A typical test prepares a Metronome, sets it with
 * setPlain(), switches it on and renders it, on its own clock with renderFree() or against a
 * simulated host with renderSynced(); findClicks() then turns the audio into a list to compare.
 * prepareAudio() has to come before toggle(), because preparing switches a running metronome off.
 * Other tests check that the audio side neither allocates nor waits for a lock, and that clicks
 * pass through the whole processor.
 */
#include "audio/TestHome.h"
#include "support/AllocCounter.h"

#include "audio/ZbProcessor.h"
#include "practice/Metronome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <thread>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
    // The rank of a pulse: the first of a bar, another beat, or a subdivision between beats.
    // kindOf() tells them apart by loudness.
    enum Kind { bar, beat, sub };

    /** One click found in rendered audio. */
    struct Click
    {
        int start = 0;        ///< first sample that is not zero
        int length = 0;       ///< samples up to the last one that is not zero
        float peak = 0.0f;    ///< largest magnitude
        double frequencyHz = 0.0; ///< from sign changes over the click
    };

    /** Clicks are bursts separated by silence; a burst ends after 64 zero samples. */
    std::vector<Click> findClicks (const std::vector<float>& x, double rate)
    {
        std::vector<Click> clicks;
        const int n = static_cast<int> (x.size());
        int i = 0;
        while (i < n)
        {
            // Silence between clicks is exactly 0.0, so no threshold is needed. A single zero
            // inside a click, as at a sine's crossing, is bridged by the run of 64 below.
            if (x[static_cast<size_t> (i)] == 0.0f)
            {
                ++i;
                continue;
            }

            Click c;
            c.start = i;
            int last = i, zeros = 0, changes = 0, firstChange = -1, lastChange = -1;
            // Holds the last sample that was not zero, so a wave passing through an exact zero
            // counts as one sign change, placed at the first sample after the zero.
            float previous = 0.0f;
            for (; i < n && zeros < 64; ++i)
            {
                const auto v = x[static_cast<size_t> (i)];
                if (v == 0.0f)
                {
                    // Zeros move neither last nor previous, so the silent tail that ends the burst
                    // is left out of the length.
                    ++zeros;
                    continue;
                }
                zeros = 0;
                last = i;
                c.peak = std::max (c.peak, std::abs (v));
                if (previous != 0.0f && (v > 0.0f) != (previous > 0.0f))
                {
                    // For 1200 Hz at 48 kHz the sign changes every 20 samples. Three changes at
                    // 20, 40 and 60 enclose two half periods, so the result below is (3 - 1) / 2 /
                    // (40 / 48000) = 1200 Hz. Measuring from change to change leaves out the
                    // partial half waves at both ends; with fewer than two changes the frequency
                    // stays 0.
                    ++changes;
                    lastChange = i;
                    if (firstChange < 0)
                        firstChange = i;
                }
                previous = v;
            }
            // Both ends belong to the click, hence the + 1: samples 0 to 2399 give 2400.
            c.length = last - c.start + 1;
            // Half a period between neighbouring sign changes.
            if (changes > 1)
                c.frequencyHz = (changes - 1) / 2.0 / ((lastChange - firstChange) / rate);
            clicks.push_back (c);
        }
        return clicks;
    }

    // Changes the live setting under its lock, then publishes it with refresh() once the inner
    // scope has released the lock. Without the refresh the change would just sit in liveConfig.
    void edit (Metronome& m, const std::function<void (MetroConfig&)>& change)
    {
        {
            const juce::ScopedLock sl (m.configLock);
            change (m.liveConfig);
        }
        m.refresh();
    }

    /** A plain setting: one tempo, square "click" sound (its first sample is full scale, so
        onsets are exact), full volume. */
    void setPlain (Metronome& m, int bpm, const std::function<void (MetroConfig&)>& more = {})
    {
        edit (m, [&] (MetroConfig& c) {
            // Starting from the advanced defaults sets every field anew, so nothing of an earlier
            // setting remains.
            c = Metronome::defaultsFor ("advanced");
            c.start = c.end = bpm;
            c.mode = "step";
            c.sound = "click";
            c.clickVolume = 1.0f;
            // Runs last, so it can override the values above. An empty function is skipped, since
            // calling one throws.
            if (more)
                more (c);
        });
    }

    struct Stereo
    {
        std::vector<float> left, right;
    };

    /** Free-running render of seconds of audio in blocks. */
    Stereo renderFree (Metronome& m, double rate, int block, double seconds)
    {
        // A fraction of a sample is dropped and the last block is cut to what is left: 0.6 s at 48
        // kHz in blocks of 512 is 28800 samples, or 56 whole blocks and one of 128. The metronome
        // is not reset here, so a second call carries on where the first ended.
        const auto total = static_cast<int> (seconds * rate);
        Stereo out { std::vector<float> (static_cast<size_t> (total)), std::vector<float> (static_cast<size_t> (total)) };
        for (int pos = 0; pos < total; pos += block)
        {
            const auto n = std::min (block, total - pos);
            m.process (out.left.data() + pos, out.right.data() + pos, n);
        }
        return out;
    }

    /** A host transport that moves on with the samples played, keeping its last bar start
        current, as a host's play head does. */
    struct HostSim
    {
        double rate = 48000.0;
        double bpm = 120.0;
        double ppq = 0.0;
        int numerator = 4;
        int denominator = 4;
        bool playing = true;

        Metronome::HostPosition position() const
        {
            Metronome::HostPosition h;
            h.playing = playing;
            h.bpm = bpm;
            h.ppq = ppq;
            // ppq counts quarter notes, so a 6/8 bar is 6 * 4 / 8 = 3 long.
            const auto barLength = numerator * 4.0 / denominator;
            // Adding up blocks can leave ppq a hair below a bar line. The 1e-9 lifts it over: for
            // 3.9999999999 in 4/4 the result is bar start 4, where a bare floor would still report
            // 0.
            h.barStartPpq = std::floor (ppq / barLength + 1e-9) * barLength;
            h.numerator = numerator;
            h.denominator = denominator;
            return h;
        }

        // At 120 bpm and 48 kHz, 24000 samples add 24000 * 120 / 60 / 48000 = 1 quarter note. A
        // stopped host keeps its position.
        void advance (int samples)
        {
            if (playing)
                ppq += samples * bpm / 60.0 / rate;
        }
    };

    /** Host-synced render; before each block, change() may move the host (tempo, jumps). */
    std::vector<float> renderSynced (Metronome& m, HostSim& host, int block, int total,
                                     const std::function<void (int, HostSim&)>& change = {})
    {
        std::vector<float> out (static_cast<size_t> (total));
        for (int pos = 0; pos < total; pos += block)
        {
            if (change)
                change (pos, host);
            const auto n = std::min (block, total - pos);
            // position() describes the first sample of the block, so the host moves on after this
            // call, and change() runs before it to affect this same block. One pointer serves as
            // both channels, which makes this a mono render.
            m.processSynced (out.data() + pos, out.data() + pos, n, host.position());
            host.advance (n);
        }
        return out;
    }

    std::vector<int> startsOf (const std::vector<Click>& clicks)
    {
        std::vector<int> s;
        for (const auto& c : clicks)
            s.push_back (c.start);
        return s;
    }

    /** Kind of a square click told apart by its peak (1.0, 0.8, 0.45). */
    Kind kindOf (const Click& c)
    {
        // The limits lie between the three peaks, so this holds for full volume alone: at a
        // clickVolume of 0.25 even a bar click would count as a sub-pulse.
        return c.peak > 0.9f ? bar : (c.peak > 0.6f ? beat : sub);
    }

    std::vector<Kind> kindsOf (const std::vector<Click>& clicks)
    {
        std::vector<Kind> k;
        for (const auto& c : clicks)
            k.push_back (kindOf (c));
        return k;
    }
}

//==============================================================================
namespace
{
struct GridCase
{
    double rate;
    int block;
};

class FreeRunningClicks : public ::testing::TestWithParam<GridCase>
{
};
} // namespace

// 140 bpm gives a fractional beat spacing at 48 and 96 kHz, so rounding is exercised.
TEST_P (FreeRunningClicks, LandOnTheBeatWithBarAccents)
{
    const auto [rate, block] = GetParam();
    Metronome m;
    m.prepareAudio (rate, 512);
    setPlain (m, 140);
    m.toggle();

    // 2.2 s hold six beats: the sixth starts at 5 * 60 / 140 = 2.143 s and is over by 2.183 s, so
    // its full length can be measured, and a seventh would come at 2.571 s.
    const auto out = renderFree (m, rate, block, 2.2);
    const auto clicks = findClicks (out.left, rate);
    ASSERT_EQ (clicks.size(), 6u);

    // A click starts at the first whole sample that is not before its ideal time. At 48 kHz the
    // spacing is 20571.43 samples, so the second click must start at 20572. Ideal times are
    // computed from the start of the render, not from the click before, so a rounding error that
    // adds up over the beats is caught.
    const auto spacing = 60.0 / 140.0 * rate;
    for (size_t k = 0; k < clicks.size(); ++k)
    {
        SCOPED_TRACE (k);
        const auto& c = clicks[k];
        const auto ideal = static_cast<double> (k) * spacing;
        // The 1e-6 absorbs the rounding in ideal itself.
        EXPECT_GE (c.start, ideal - 1e-6);
        EXPECT_LT (c.start, ideal + 1.0);

        const bool isBar = k % 4 == 0;
        // At 48 kHz that is 2400 samples for a bar click and 1920 for a beat.
        EXPECT_EQ (c.length, static_cast<int> ((isBar ? 0.05 : 0.04) * rate));
        EXPECT_FLOAT_EQ (c.peak, isBar ? 1.0f : 0.8f);
        EXPECT_NEAR (c.frequencyHz, isBar ? 1800.0 : 1200.0, 15.0);
    }
    EXPECT_EQ (out.left, out.right);
}

// Blocks of 1 and 17 samples put pulses at many offsets within a block and spread each click over
// many calls. GoogleTest allows letters, digits and underscores in these names, so the rate is
// cast to int to lose its decimal point.
INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, FreeRunningClicks,
                          ::testing::Values (GridCase { 44100, 1 }, GridCase { 44100, 17 }, GridCase { 44100, 512 },
                                             GridCase { 48000, 1 }, GridCase { 48000, 17 }, GridCase { 48000, 512 },
                                             GridCase { 96000, 1 }, GridCase { 96000, 17 }, GridCase { 96000, 512 }),
                          [] (const ::testing::TestParamInfo<GridCase>& p) { return std::to_string (static_cast<int> (p.param.rate)) + "Hz_" + std::to_string (p.param.block); });

TEST (MetronomeClicks, EachSoundHasItsPitchesAndTheEnvelopeFallsExponentially)
{
    struct Case { const char* sound; double baseHz; };
    for (const auto& c : { Case { "beep", 1000.0 }, Case { "wood", 800.0 }, Case { "click", 1200.0 } })
    {
        SCOPED_TRACE (c.sound);
        Metronome m;
        m.prepareAudio (48000.0, 512);
        setPlain (m, 120, [&] (MetroConfig& mc) { mc.sound = c.sound; mc.subdivision = 2; });
        m.toggle();

        // Bar at 0, sub-pulse at 0.25 s, beat at 0.5 s.
        const auto out = renderFree (m, 48000.0, 512, 0.6);
        const auto clicks = findClicks (out.left, 48000.0);
        ASSERT_EQ (clicks.size(), 3u);

        // In the order bar, sub-pulse, beat: pitch relative to the sound's base, length at 48 kHz
        // (0.05, 0.03 and 0.04 s) and amplitude. For "beep" the pitches are 1500, 700 and 1000 Hz.
        const double factor[] = { 1.5, 0.7, 1.0 };
        const int length[] = { 2400, 1440, 1920 };
        const float amplitude[] = { 1.0f, 0.45f, 0.8f };
        const int pulseAt[] = { 0, 12000, 24000 };
        for (size_t i = 0; i < 3; ++i)
        {
            SCOPED_TRACE (i);
            const auto& k = clicks[i];
            EXPECT_NEAR (k.frequencyHz, c.baseHz * factor[i], c.baseHz * factor[i] * 0.02);
            // A sine peaks a quarter period in, after the envelope has started to fall.
            const auto isSine = std::string (c.sound) == "beep";
            EXPECT_LE (k.peak, amplitude[i]);
            // The envelope falls to 0.0001 over the length of the click. The 700 Hz sub-pulse
            // loses most before its first peak: a quarter period is about 17 of its 1440 samples,
            // and 0.0001 to the power 17 / 1440 is about 0.90, just above the 0.88 asked for. The
            // other two sounds must reach their full amplitude exactly.
            EXPECT_GE (k.peak, amplitude[i] * (isSine ? 0.88f : 1.0f));
            // A sine starts at phase 0, so its first sample is silent.
            EXPECT_EQ (k.start, pulseAt[i] + (isSine ? 1 : 0));
            // The end is the same for all three sounds; the silent first sample of the sine makes
            // its measured length one shorter.
            EXPECT_EQ (k.start + k.length, pulseAt[i] + length[i]);
        }

        // Halfway through, the envelope is at sqrt(0.0001) of the amplitude.
        if (std::string (c.sound) == "click")
        {
            EXPECT_NEAR (std::abs (out.left[1200]), 0.01f, 0.0005f);
        }
    }
}

TEST (MetronomeClicks, VolumeScalesTheClick)
{
    Metronome m;
    m.prepareAudio (48000.0, 512);
    setPlain (m, 120, [] (MetroConfig& c) { c.clickVolume = 0.25f; });
    m.toggle();
    const auto clicks = findClicks (renderFree (m, 48000.0, 512, 0.6).left, 48000.0);
    ASSERT_EQ (clicks.size(), 2u);
    EXPECT_FLOAT_EQ (clicks[0].peak, 0.25f);
    // A beat has 0.8 of the bar's level: 0.25 * 0.8 = 0.2.
    EXPECT_FLOAT_EQ (clicks[1].peak, 0.2f);
}

TEST (MetronomeClicks, SubdivisionsSwingAndHalfSpeedPlaceThePulses)
{
    struct Case
    {
        const char* what;
        int subdivision;
        double feel;
        bool halfSpeed;
        std::vector<int> starts;
        std::vector<Kind> kinds;
    };
    // At 120 bpm a beat is 24000 samples. feel is the point in the beat at which the second of two
    // pulses falls: 0.75 * 24000 = 18000. Half speed doubles the spacing to 48000. The render ends
    // at 1.45 s, which is sample 69600, so the lists stop there.
    const Case cases[] = {
        { "straight eighths", 2, 0.5, false, { 0, 12000, 24000, 36000, 48000, 60000 }, { bar, sub, beat, sub, beat, sub } },
        { "swing 0.75", 2, 0.75, false, { 0, 18000, 24000, 42000, 48000, 66000 }, { bar, sub, beat, sub, beat, sub } },
        { "triplets", 3, 0.5, false, { 0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000 }, { bar, sub, sub, beat, sub, sub, beat, sub, sub } },
        { "half speed", 1, 0.5, true, { 0, 48000 }, { bar, beat } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Metronome m;
        m.prepareAudio (48000.0, 512);
        setPlain (m, 120, [&] (MetroConfig& mc) {
            mc.subdivision = c.subdivision;
            mc.feel = c.feel;
            mc.halfSpeed = c.halfSpeed;
        });
        m.toggle();
        const auto clicks = findClicks (renderFree (m, 48000.0, 512, 1.45).left, 48000.0);
        EXPECT_EQ (startsOf (clicks), c.starts);
        EXPECT_EQ (kindsOf (clicks), c.kinds);
    }
}

TEST (MetronomeClicks, MutedPulsesAreSilentButKeepTheirPlace)
{
    struct Case
    {
        const char* what;
        std::vector<bool> mutes;
        std::vector<int> starts;
        float flashAfterFirstBlock;
    };
    // Each entry stands for one pulse of the beat, the first being the beat itself. A list shorter
    // than the subdivision leaves the remaining pulses audible, and entries beyond the subdivision
    // have no effect.
    const Case cases[] = {
        { "sub-pulses muted", { false, true }, { 0, 24000, 48000 }, 1.0f },
        { "beats muted", { true }, { 12000, 36000, 60000 }, 0.0f },
        { "mute list longer than the subdivision", { false, true, true, true, true, true, true, true, true, true }, { 0, 24000, 48000 }, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Metronome m;
        m.prepareAudio (48000.0, 512);
        setPlain (m, 120, [&] (MetroConfig& mc) { mc.subdivision = 2; mc.mutes = c.mutes; });
        m.toggle();

        // The first 64 samples are played apart, so that the light is read right after the first
        // pulse. By then it has fallen to exp (-64 / 4320) = 0.985, within the 0.02 allowed.
        std::vector<float> first (64), firstR (64);
        m.process (first.data(), firstR.data(), 64);
        // A muted pulse leaves the beat light alone.
        EXPECT_NEAR (m.flash.load(), c.flashAfterFirstBlock, 0.02f);

        const auto rest = renderFree (m, 48000.0, 64, 1.4);
        // Joined again, so that positions count from the first sample played.
        std::vector<float> all (first);
        all.insert (all.end(), rest.left.begin(), rest.left.end());
        EXPECT_EQ (startsOf (findClicks (all, 48000.0)), c.starts);
    }
}

TEST (MetronomeClicks, MonoOutputGetsEachClickOnce)
{
    Metronome stereo, mono;
    for (auto* m : { &stereo, &mono })
    {
        m->prepareAudio (48000.0, 256);
        setPlain (*m, 120);
        m->toggle();
    }

    const auto reference = renderFree (stereo, 48000.0, 256, 0.6);
    // The same buffer is passed as left and right. A click mixed in once per channel would come
    // out at double level, so the result is compared sample by sample with one side of the stereo
    // render.
    std::vector<float> single (reference.left.size());
    for (size_t pos = 0; pos < single.size(); pos += 256)
        mono.process (single.data() + pos, single.data() + pos, static_cast<int> (std::min<size_t> (256, single.size() - pos)));

    EXPECT_EQ (single, reference.left);
}

TEST (MetronomeClicks, BeatLightFallsWithA90msTimeConstant)
{
    Metronome m;
    m.prepareAudio (48000.0, 4320);
    setPlain (m, 120);
    m.toggle();

    std::vector<float> l (4320), r (4320);
    m.process (l.data(), r.data(), 4320); // a bar click at its first sample, then 0.09 s
    // 4320 samples are one time constant, so the light has fallen from 1 to 1 / e, about 0.368.
    EXPECT_NEAR (m.flash.load(), std::exp (-1.0f), 0.002f);
}

TEST (MetronomeClicks, StoppingLetsTheSoundingClickFinish)
{
    const std::vector<std::pair<const char*, std::function<void (Metronome&)>>> ways {
        { "toggle", [] (Metronome& m) { m.toggle(); } },
        { "stop", [] (Metronome& m) { m.stop(); } },
    };

    for (const auto& [name, stopIt] : ways)
    {
        SCOPED_TRACE (name);
        Metronome running, stopped;
        for (auto* m : { &running, &stopped })
        {
            m->prepareAudio (48000.0, 500);
            setPlain (*m, 120);
            m->toggle();
        }

        // This one is not stopped, so its first 2400 samples hold the complete bar click.
        const auto reference = renderFree (running, 48000.0, 500, 1.0).left;

        std::vector<float> out (48000), r (48000);
        stopped.process (out.data(), r.data(), 1000);
        ASSERT_GT (stopped.flash.load(), 0.0f);
        stopIt (stopped); // off in the middle of the 2400-sample bar click
        EXPECT_FALSE (stopped.running.load());
        // The light goes out at the moment of stopping, although the click is still sounding.
        EXPECT_EQ (stopped.flash.load(), 0.0f);
        for (int pos = 1000; pos < 48000; pos += 500)
            stopped.process (out.data() + pos, r.data() + pos, 500);

        // The click must match sample for sample across the stop at 1000. The list of starts then
        // shows that the beat due at 24000 did not come.
        EXPECT_TRUE (std::equal (out.begin(), out.begin() + 2400, reference.begin()));
        EXPECT_EQ (startsOf (findClicks (out, 48000.0)), std::vector<int> { 0 });
    }
}

TEST (MetronomeClicks, StopOnAStoppedMetronomeChangesNothing)
{
    Metronome m;
    m.prepareAudio (48000.0, 500);
    setPlain (m, 120);
    m.flash = 0.25f; // a value only a running metronome's stop would clear

    // Unlike toggle(), this must not start a metronome that is off.
    m.stop();
    EXPECT_FALSE (m.running.load());
    EXPECT_EQ (m.flash.load(), 0.25f);

    // Still stopped, so the next toggle starts it rather than stopping it.
    m.toggle();
    EXPECT_TRUE (m.running.load());
}

TEST (MetronomeClicks, UnusableHostRatesClickOnTheWorkingRateGrid)
{
    for (const double rate : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (rate);
        Metronome m;
        m.prepareAudio (rate, 512);
        setPlain (m, 120);
        m.toggle();
        // The 48000 here sets the length of the render; the metronome itself was given the
        // unusable rate. Beats 24000 samples apart at 120 bpm show that it works at 48 kHz
        // instead.
        const auto out = renderFree (m, 48000.0, 512, 1.1);
        for (const auto v : out.left)
            ASSERT_TRUE (std::isfinite (v));
        EXPECT_EQ (startsOf (findClicks (out.left, 48000.0)), (std::vector<int> { 0, 24000, 48000 }));
    }
}

// Without prepareAudio() even a metronome that is switched on must leave the buffer silent.
TEST (MetronomeClicks, NothingIsRenderedBeforePreparation)
{
    Metronome m;
    setPlain (m, 120);
    m.toggle();
    std::vector<float> l (1024, 0.0f), r (1024, 0.0f);
    m.process (l.data(), r.data(), 1024);
    EXPECT_EQ (l, std::vector<float> (1024, 0.0f));
}

//==============================================================================
namespace
{
// One host position and setting with the clicks expected from it. An empty setting keeps the
// values of setPlain(). The starts count from the first rendered sample, not from the song's
// start.
struct SyncCase
{
    const char* what;
    int numerator, denominator;
    double startPpq;
    std::function<void (MetroConfig&)> setting;
    std::vector<int> starts;
    std::vector<Kind> kinds;
};

class HostSyncedClicks : public ::testing::TestWithParam<SyncCase>
{
};
} // namespace

TEST_P (HostSyncedClicks, FollowTheHostGrid)
{
    const auto& c = GetParam();
    for (const int block : { 1, 17, 512 })
    {
        SCOPED_TRACE (block);
        Metronome m;
        m.prepareAudio (48000.0, 512);
        setPlain (m, 100, c.setting); // the metronome's own tempo must not matter
        m.toggle();

        HostSim host;
        host.numerator = c.numerator;
        host.denominator = c.denominator;
        // When joining at ppq 1.25, the next beat is 0.75 * 24000 = 18000 samples away, and the
        // bar line at ppq 4 comes after 2.75 * 24000 = 66000.
        host.ppq = c.startPpq;
        // 100000 samples are a little over four quarter notes, so a click at 96000 still fits with
        // all its 2400 samples.
        const auto clicks = findClicks (renderSynced (m, host, block, 100000), 48000.0);
        EXPECT_EQ (startsOf (clicks), c.starts);
        // At half speed the pulses fall on even quarter notes: from ppq 1 the first is at ppq 2,
        // after 24000 samples. ppq 4 is then the third slow beat and not a new bar, so both
        // expected clicks are plain beats.
        EXPECT_EQ (kindsOf (clicks), c.kinds);
        EXPECT_TRUE (m.hostSynced.load());
        EXPECT_EQ (m.hostBpm.load(), 120.0);
    }
}

// At 120 bpm and 48 kHz a quarter note is 24000 samples.
INSTANTIATE_TEST_SUITE_P (
    Grids, HostSyncedClicks,
    ::testing::Values (
        SyncCase { "4/4", 4, 4, 0.0, {}, { 0, 24000, 48000, 72000, 96000 }, { bar, beat, beat, beat, bar } },
        SyncCase { "3/4 overrides four beats a bar", 3, 4, 0.0, {}, { 0, 24000, 48000, 72000, 96000 }, { bar, beat, beat, bar, beat } },
        SyncCase { "6/8 pulses on eighths", 6, 8, 0.0, {}, { 0, 12000, 24000, 36000, 48000, 60000, 72000, 84000, 96000 }, { bar, beat, beat, beat, beat, beat, bar, beat, beat } },
        SyncCase { "joins in the middle of a bar", 4, 4, 1.25, {}, { 18000, 42000, 66000, 90000 }, { beat, beat, bar, beat } },
        SyncCase { "swung eighths", 4, 4, 0.0, [] (MetroConfig& c) { c.subdivision = 2; c.feel = 0.75; }, { 0, 18000, 24000, 42000, 48000, 66000, 72000, 90000, 96000 }, { bar, sub, beat, sub, beat, sub, beat, sub, bar } },
        SyncCase { "half speed counts from the song's start", 4, 4, 1.0, [] (MetroConfig& c) { c.halfSpeed = true; }, { 24000, 72000 }, { beat, beat } },
        SyncCase { "mutes", 4, 4, 0.0, [] (MetroConfig& c) { c.subdivision = 2; c.mutes = { true, false }; }, { 12000, 36000, 60000, 84000 }, { sub, sub, sub, sub } }),
    [] (const ::testing::TestParamInfo<SyncCase>& p) { return "case" + std::to_string (p.index); });

TEST (MetronomeHostSync, TempoChangesAndJumpsMoveTheGrid)
{
    Metronome m;
    m.prepareAudio (48000.0, 480);
    setPlain (m, 120);
    m.toggle();

    HostSim host;
    // Both positions are whole multiples of the block size 480; otherwise the comparisons with ==
    // would not be met.
    const auto out = renderSynced (m, host, 480, 160000, [] (int pos, HostSim& h) {
        if (pos == 48000)
            h.bpm = 90.0; // beat 3 at 48000, then a quarter note is 32000 samples
        if (pos == 144000)
            h.ppq = 0.0; // the host loops back to the song's start
    });

    const auto clicks = findClicks (out, 48000.0);
    EXPECT_EQ (startsOf (clicks), (std::vector<int> { 0, 24000, 48000, 80000, 112000, 144000 }));
    // The last click shows that the jump was followed: without it, sample 144000 would be ppq 5, a
    // plain beat instead of a bar.
    EXPECT_EQ (kindsOf (clicks), (std::vector<Kind> { bar, beat, beat, beat, bar, bar }));
    EXPECT_EQ (m.hostBpm.load(), 90.0);
}

TEST (MetronomeHostSync, StoppedHostStartsNoClicksAndLetsTheLastRingOut)
{
    Metronome m, reference;
    for (auto* x : { &m, &reference })
    {
        x->prepareAudio (48000.0, 500);
        setPlain (*x, 120);
        x->toggle();
    }

    HostSim playing, stopping;
    const auto full = renderSynced (reference, playing, 500, 100000);
    // The host plays for two blocks and then stops, 1400 samples before the bar click ends.
    const auto out = renderSynced (m, stopping, 500, 100000, [] (int pos, HostSim& h) { h.playing = pos < 1000; });

    EXPECT_TRUE (std::equal (out.begin(), out.begin() + 2400, full.begin()));
    // The metronome's own clock is also set to 120 and would click at 24000, so a single start
    // shows that it does not step in for a stopped host.
    EXPECT_EQ (startsOf (findClicks (out, 48000.0)), std::vector<int> { 0 });
    EXPECT_FALSE (m.hostSynced.load());
}

TEST (MetronomeHostSync, OwnClockWhenSyncIsOff)
{
    Metronome m;
    m.prepareAudio (48000.0, 512);
    setPlain (m, 100);
    m.hostSync = false;
    m.toggle();

    HostSim host; // playing at 120
    const auto clicks = findClicks (renderSynced (m, host, 512, 100000), 48000.0);
    // At its own 100 bpm a beat is 28800 samples; following the host would give 24000.
    EXPECT_EQ (startsOf (clicks), (std::vector<int> { 0, 28800, 57600, 86400 }));
    EXPECT_FALSE (m.hostSynced.load());
}

TEST (MetronomeHostSync, NoClicksWhileTheMetronomeIsOff)
{
    Metronome m;
    m.prepareAudio (48000.0, 512);
    setPlain (m, 120);
    // toggle() is not called: a playing host alone must not start the metronome.
    HostSim host;
    const auto out = renderSynced (m, host, 512, 50000);
    EXPECT_TRUE (findClicks (out, 48000.0).empty());
}

TEST (MetronomeHostSync, NonsenseTransportGivesFiniteBoundedOutput)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case { double bpm, ppq, bar; int numerator, denominator; };
    // The rows spoil one or more values of the transport with NaN, infinity, zero, negative
    // numbers or extreme sizes. No click pattern is expected, just samples that are finite and
    // within full scale.
    const Case cases[] = {
        { nan, 0, 0, 4, 4 }, { 0, 0, 0, 4, 4 }, { -120, 0, 0, 4, 4 }, { inf, 0, 0, 4, 4 },
        { 120, nan, 0, 4, 4 }, { 120, inf, 0, 4, 4 }, { 120, 0, nan, 4, 4 }, { 120, 1e300, 0, 4, 4 },
        { 1e300, 0, 0, 4, 4 }, { 120, 0, 0, 0, 0 }, { 120, -3.7, -4, -3, -8 },
        { 120, 0, 0, 4, std::numeric_limits<int>::max() }, { 1e-300, 5, 4, 4, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bpm << " " << c.ppq << " " << c.bar << " " << c.numerator << "/" << c.denominator);
        Metronome m;
        m.prepareAudio (48000.0, 512);
        setPlain (m, 120, [] (MetroConfig& mc) { mc.subdivision = 8; });
        m.toggle();

        Metronome::HostPosition h;
        h.playing = true;
        h.bpm = c.bpm;
        h.ppq = c.ppq;
        h.barStartPpq = c.bar;
        h.numerator = c.numerator;
        h.denominator = c.denominator;

        std::vector<float> out (512, 0.0f);
        // The same position is sent 20 times, as by a host that claims to play but does not move.
        // Clearing the buffer keeps the samples of one block out of the next check.
        for (int i = 0; i < 20; ++i)
        {
            m.processSynced (out.data(), out.data(), 512, h);
            for (const auto v : out)
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.0f);
            std::fill (out.begin(), out.end(), 0.0f);
        }
    }
}

//==============================================================================
TEST (MetronomeClicks, AudioSideAllocatesNothing)
{
    Metronome m;
    m.prepareAudio (48000.0, 64);
    setPlain (m, 240, [] (MetroConfig& c) { c.subdivision = 3; c.feel = 0.3; });
    m.toggle();
    std::vector<float> l (64), r (64);
    m.process (l.data(), r.data(), 64);

    HostSim host;
    // The buffers, the host and a first block come before the scope, so just the repeated calls
    // are counted.
    TestAlloc::Scope scope;
    for (int i = 0; i < 3000; ++i)
    {
        // Each pass renders one block on the own clock and one with the host, so changing between
        // the two is counted as well. 3000 blocks of 64 samples are 4 s for each.
        m.process (l.data(), r.data(), 64);
        m.processSynced (l.data(), r.data(), 64, host.position());
        host.advance (64);
    }
    EXPECT_EQ (scope.count(), 0);
}

TEST (MetronomeClicks, AudioSideNeverWaitsForTheSettingsSide)
{
    Metronome m;
    m.prepareAudio (48000.0, 512);
    setPlain (m, 120);
    m.toggle();

    // Another thread holds both settings locks for as long as the audio side runs.
    std::promise<void> holding, release;
    std::thread settings ([&] {
        const juce::ScopedLock a (m.configLock);
        const juce::SpinLock::ScopedLockType b (m.audioLock);
        holding.set_value();
        release.get_future().wait();
    });
    // The audio side may start once both locks are held; earlier it could finish before there was
    // anything to wait for.
    holding.get_future().wait();

    auto audio = std::async (std::launch::async, [&] {
        HostSim host;
        const auto free = renderFree (m, 48000.0, 512, 0.6).left;
        const auto synced = renderSynced (m, host, 512, 30000);
        return findClicks (free, 48000.0).size() + findClicks (synced, 48000.0).size();
    });
    // The time limit turns a wait for a lock into a failed check.
    const auto finished = audio.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    // Release and join come before the assertion. ASSERT_TRUE returns from the test when it fails,
    // and destroying a std::thread that is still joinable ends the whole program, while the future
    // from std::async would block in its destructor until the audio side is done.
    release.set_value();
    settings.join();

    ASSERT_TRUE (finished);
    // Two from each render: beats at 0 and 24000 fit into both 28800 and 30000 samples.
    EXPECT_EQ (audio.get(), 4u); // clicks went on with the settings the audio side already had
}

//==============================================================================
// Through the processor: the sub-block position, and clicks that neither power nor the
// tuner's mute silence.
namespace
{
    // Reports a host that plays 4/4 at 120 bpm. Nothing in here moves ppq on; the test sets it
    // before each host block.
    struct PlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (120.0);
            info.setPpqPosition (ppq);
            info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
            return info;
        }
        double ppq = 0.0;
    };

    // Sets a parameter by its ID as a host would: setValueNotifyingHost() takes a value from 0 to
    // 1, so the plain value is converted first. An ID that matches no mirror changes nothing.
    void clicksHostSets (ZbProcessor& p, const juce::String& id, float value)
    {
        for (auto& mirror : p.mirrors)
            if (mirror.param->getParameterID() == id)
                mirror.param->setValueNotifyingHost (mirror.param->convertTo0to1 (value));
    }
}

TEST (MetronomeInProcessor, HostSyncedClicksLandOnTheBeatAcrossSubBlocks)
{
    struct Case
    {
        const char* what;
        double rate;
        std::function<void (ZbProcessor&)> setUp;
    };
    const Case cases[] = {
        { "bypass", 48000.0, [] (ZbProcessor& p) { clicksHostSets (p, "bypass", 1.0f); } },
        { "power off", 48000.0, [] (ZbProcessor& p) { clicksHostSets (p, "power", 0.0f); } },
        { "tuner muted", 48000.0, [] (ZbProcessor& p) { p.core.tuner.active = true; p.core.tuner.mute = true; } },
        { "host rate 0", 0.0, [] (ZbProcessor& p) { clicksHostSets (p, "bypass", 1.0f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Declared before the processor, so it exists first and, as destruction runs backwards,
        // outlives it.
        TestHome home;
        ZbProcessor p;
        PlayHead head;
        p.setPlayHead (&head);
        p.prepareToPlay (c.rate, 256); // host blocks of 700 arrive as 256 + 256 + 188
        c.setUp (p);
        // At its own 60 bpm the beats would be 48000 samples apart, so a click at 24000 has to
        // come from the host's tempo.
        setPlain (p.core.metronome, 60);
        p.core.metronome.toggle();

        const int block = 700, total = 70 * block;
        std::vector<float> left, right;
        juce::MidiBuffer midi;
        for (int pos = 0; pos < total; pos += block)
        {
            juce::AudioBuffer<float> buffer (2, block);
            // The input is silent, so whatever is not zero afterwards is a click.
            buffer.clear();
            // The position is given once per host block and counts at 48 kHz, also in the case
            // where the host reports rate 0. Sample 48000 lies 400 samples into the block that
            // starts at 47600, so its click is placed correctly only if the position moves on by
            // 256 samples for the second sub-block.
            head.ppq = pos * 120.0 / 60.0 / 48000.0;
            p.processBlock (buffer, midi);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + block);
        }

        for (const auto v : left)
            ASSERT_TRUE (std::isfinite (v));
        // Beats at 24000 and 48000 fall inside the second and third sub-blocks of a host block.
        EXPECT_EQ (startsOf (findClicks (left, 48000.0)), (std::vector<int> { 0, 24000, 48000 }));
        EXPECT_EQ (left, right);
        EXPECT_TRUE (p.core.metronome.hostSynced.load());
    }
}
} // namespace TOV_UNITY_ID
