// What the amplifier chain does to a guitar, heard through the built module: level, the
// cabinet's roll-off, distortion against drive, latency and level at every rate, block-size
// independence and automation without clicks. Each test prints what it measured.

#include "e2e/E2eSupport.h"
#include "tools/host/GuitarClip.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <iostream>
#include <map>
#include <tuple>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
constexpr double clipSeconds = 3.0;

/** Blocks of one run the whole chain per sample, so they play the clip's first notes only;
    every measure is then taken over the same span of the reference. */
constexpr double clipSecondsAtBlock1 = 0.6;

double clipSecondsFor (int block)
{
    return block == 1 ? clipSecondsAtBlock1 : clipSeconds;
}

/** The first numSamples of a render. */
juce::AudioBuffer<float> firstSamples (const juce::AudioBuffer<float>& audio, int numSamples)
{
    juce::AudioBuffer<float> part (audio.getNumChannels(), numSamples);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        part.copyFrom (ch, 0, audio, ch, 0, numSamples);
    return part;
}

double toDb (double gain)
{
    return 20.0 * std::log10 (juce::jmax (gain, 1.0e-12));
}

void report (const juce::String& line)
{
    std::cout << "[ measured ] " << line << std::endl;
}

/** The first seconds of the guitar DI at a rate: the single-note run from E2 upwards. */
juce::AudioBuffer<float> guitar (double rate, double seconds = clipSeconds)
{
    auto clip = tovhost::GuitarClip::make (rate);
    clip.setSize (1, (int) std::lround (seconds * rate), true);
    return clip;
}

juce::AudioBuffer<float> sine (double rate, double seconds, double hz, float amplitude)
{
    juce::AudioBuffer<float> signal (1, (int) std::lround (seconds * rate));

    for (int i = 0; i < signal.getNumSamples(); ++i)
        signal.setSample (0, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));

    return signal;
}

using Settings = std::vector<std::pair<const char*, juce::String>>;

struct Render
{
    juce::AudioBuffer<float> output;
    int latency = -1;
};

/** A fresh instance with the given settings, prepared at rate and block, run over the input. */
Render renderFresh (const juce::AudioBuffer<float>& input, double rate, int block, const Settings& settings = {})
{
    Render result;
    auto session = e2e::openPlugin();

    if (session == nullptr)
        return result;

    for (const auto& [id, value] : settings)
        e2e::setParameter (*session, id, value);

    session->prepare (rate, block);
    result.latency = session->getLatencySamples();
    result.output = session->render (input, block);
    return result;
}

/** The guitar DI through the default chain; each rate and block is rendered once per run. */
const Render& defaultGuitarRender (double rate, int block)
{
    static std::map<std::pair<int, int>, Render> cache;
    const auto key = std::make_pair ((int) rate, block);

    if (auto found = cache.find (key); found != cache.end())
        return found->second;

    return cache[key] = renderFresh (guitar (rate, clipSecondsFor (block)), rate, block);
}

float largestMagnitude (const juce::AudioBuffer<float>& audio)
{
    auto peak = 0.0f;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        peak = juce::jmax (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));

    return peak;
}

/** Largest |x[i] - x[i - 1]| over every channel. */
float largestJump (const juce::AudioBuffer<float>& audio)
{
    auto jump = 0.0f;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto* x = audio.getReadPointer (ch);

        for (int i = 1; i < audio.getNumSamples(); ++i)
            jump = juce::jmax (jump, std::abs (x[i] - x[i - 1]));
    }

    return jump;
}

/** Largest magnitude above 12 kHz (fourth-order Butterworth high-pass) over every channel.
    The cabinet leaves almost nothing up there, so a step in the waveform, which spreads over
    every frequency, stands out far more clearly than in the plain sample-to-sample jumps. */
double largestAbove12k (const juce::AudioBuffer<float>& audio, double rate)
{
    auto peak = 0.0;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        struct Section
        {
            double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
        };

        std::vector<Section> sections;

        for (const auto q : { 0.5411961, 1.3065630 })
        {
            const auto w = juce::MathConstants<double>::twoPi * 12000.0 / rate;
            const auto alpha = std::sin (w) / (2.0 * q), c = std::cos (w), a0 = 1.0 + alpha;
            sections.push_back ({ (1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 });
        }

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            auto x = (double) audio.getSample (ch, i);

            for (auto& s : sections)
            {
                const auto y = s.b0 * x + s.z1;
                s.z1 = s.b1 * x - s.a1 * y + s.z2;
                s.z2 = s.b2 * x - s.a2 * y;
                x = y;
            }

            peak = juce::jmax (peak, std::abs (x));
        }
    }

    return peak;
}

/** Welch power spectrum of one channel: Hann-windowed frames of 8192 samples, half overlap. */
class Spectrum
{
public:
    Spectrum (const juce::AudioBuffer<float>& audio, int channel, double rate)
    {
        constexpr int order = 13, size = 1 << order;
        juce::dsp::FFT fft (order);
        juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann, false);
        std::vector<float> frame (2 * size);
        power.assign (size / 2 + 1, 0.0);

        for (int start = 0; start + size <= audio.getNumSamples(); start += size / 2)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);
            std::copy_n (audio.getReadPointer (channel, start), size, frame.begin());
            window.multiplyWithWindowingTable (frame.data(), size);
            fft.performFrequencyOnlyForwardTransform (frame.data(), true);

            for (size_t bin = 0; bin < power.size(); ++bin)
                power[bin] += juce::square ((double) frame[bin]);
        }

        binHz = rate / size;
    }

    /** Summed power of the bins from lowHz up to highHz. */
    double band (double lowHz, double highHz) const
    {
        auto sum = 0.0;

        for (size_t bin = 0; bin < power.size(); ++bin)
            if (const auto hz = (double) bin * binHz; hz >= lowHz && hz < highHz)
                sum += power[bin];

        return sum;
    }

private:
    double binHz = 1.0;
    std::vector<double> power;
};

/** Amplitude and phase of one frequency over [start, start + length), phase counted from the
    signal's first sample. The span must hold whole cycles, so that the other harmonics of the
    same fundamental do not leak in. */
std::complex<double> component (const juce::AudioBuffer<float>& audio, int channel, int start, int length, double rate, double hz)
{
    std::complex<double> sum;
    const auto* x = audio.getReadPointer (channel, start);

    for (int i = 0; i < length; ++i)
        sum += (double) x[i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * hz * (start + i) / rate);

    return sum * (2.0 / length);
}

/** Harmonics 2 to 20 (those below 20 kHz) against the fundamental, as a ratio. */
double thd (const juce::AudioBuffer<float>& audio, int start, int length, double rate, double hz)
{
    const auto fundamental = std::abs (component (audio, 0, start, length, rate, hz));
    auto harmonics = 0.0;

    for (int k = 2; k <= 20 && k * hz < 20000.0; ++k)
        harmonics += std::norm (component (audio, 0, start, length, rate, k * hz));

    return std::sqrt (harmonics) / fundamental;
}

int expectedLatency (double rate)
{
    return rate == 48000.0 ? 0 : (int) std::ceil (64.0 * rate / 48000.0 + 32.0);
}

using RateAndBlock = std::tuple<double, int>;

class PluginSoundTable : public ::testing::TestWithParam<RateAndBlock>
{
protected:
    double rate() const { return std::get<0> (GetParam()); }
    int block() const { return std::get<1> (GetParam()); }
    juce::String where() const { return juce::String (rate()) + " Hz, block " + juce::String (block()); }
};

std::string rateAndBlockName (const ::testing::TestParamInfo<RateAndBlock>& info)
{
    return std::to_string ((int) std::get<0> (info.param)) + "Hz_" + std::to_string (std::get<1> (info.param));
}

class PluginSound : public PluginSoundTable
{
};

class PluginBlockSize : public PluginSoundTable
{
};

class PluginAutomation : public PluginSoundTable
{
};
} // namespace

//==============================================================================
TEST_P (PluginSound, GuitarComesOutFiniteWithinFullScaleAtAPlausibleLevelThroughTheCabinet)
{
    const auto& render = defaultGuitarRender (rate(), block());
    const auto& out = render.output;
    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), (int) std::lround (clipSecondsFor (block()) * rate()));
    ASSERT_TRUE (e2e::allFinite (out));

    EXPECT_EQ (render.latency, expectedLatency (rate()));

    const auto peak = largestMagnitude (out);
    EXPECT_LE (peak, 1.0f);

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        const auto rmsDb = toDb (out.getRMSLevel (ch, 0, out.getNumSamples()));
        EXPECT_GT (rmsDb, -30.0);
        EXPECT_LT (rmsDb, -8.0);

        // The cabinet: far less energy above 8 kHz than in the guitar's 1-3 kHz.
        const Spectrum spectrum (out, ch, rate());
        const auto rollOffDb = 10.0 * std::log10 (spectrum.band (8000.0, 20000.0) / spectrum.band (1000.0, 3000.0));
        EXPECT_LT (rollOffDb, -40.0);

        report (where() + ", channel " + juce::String (ch) + ": rms " + juce::String (rmsDb, 2) + " dBFS, peak "
                + juce::String (toDb (peak), 2) + " dBFS, 8-20 kHz against 1-3 kHz " + juce::String (rollOffDb, 1)
                + " dB, latency " + juce::String (render.latency));
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks,
                          PluginSound,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0), ::testing::Values (1, 64, 512, 4096)),
                          rateAndBlockName);

//==============================================================================
TEST_P (PluginBlockSize, GivesTheSameResultAsBlocksOf512)
{
    const auto& out = defaultGuitarRender (rate(), block()).output;
    const auto reference = firstSamples (defaultGuitarRender (rate(), 512).output, out.getNumSamples());
    ASSERT_EQ (out.getNumSamples(), reference.getNumSamples());

    auto worst = 0.0f;
    auto worstAt = 0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (const auto d = std::abs (out.getSample (ch, i) - reference.getSample (ch, i)); d > worst)
            {
                worst = d;
                worstAt = i;
            }

    report (where() + " against 512: largest difference " + juce::String (toDb (worst), 1) + " dBFS at sample " + juce::String (worstAt));

    // What is left is rounding: the convolvers sum their partitions in another order when
    // they are given blocks of another size.
    EXPECT_LT (worst, 2.0e-4f) << "at sample " << worstAt;
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks,
                          PluginBlockSize,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0), ::testing::Values (1, 64, 4096)),
                          rateAndBlockName);

//==============================================================================
TEST_P (PluginAutomation, ParameterChangesEveryBlockMakeNoClicks)
{
    // Slow sweeps from the defaults with a step back and forth on every other block on top.
    // Each moves towards a quieter sound (the widener aside), so the plain render's jumps
    // bound those of the automated one.
    const auto automate = [] (tovhost::HostSession& session, double t, int blockIndex)
    {
        const auto amount = [t, blockIndex] (double seconds)
        {
            return 0.4 - 0.4 * std::cos (juce::MathConstants<double>::twoPi * t / seconds) + 0.2 * (blockIndex % 2);
        };

        e2e::setParameter (session, "drive", juce::String (0.8 - 0.2 * amount (1.3), 5));
        e2e::setParameter (session, "master", juce::String (-6.0 - 4.0 * amount (0.7), 5));
        e2e::setParameter (session, "bass", juce::String (-6.0 * amount (0.9), 5));
        e2e::setParameter (session, "width", juce::String (100.0 + 50.0 * amount (1.1), 5));
        e2e::setParameter (session, "reverb_mix", juce::String (0.171 * (1.0 - amount (0.5)), 5));
    };

    const auto input = guitar (rate(), clipSecondsFor (block()));
    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);
    session->prepare (rate(), block());

    juce::AudioBuffer<float> automated (2, input.getNumSamples());
    juce::AudioBuffer<float> buffer (2, block());

    for (int start = 0, index = 0; start < input.getNumSamples(); start += block(), ++index)
    {
        const auto n = juce::jmin (block(), input.getNumSamples() - start);
        automate (*session, start / rate(), index);

        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        buffer.copyFrom (0, 0, input, 0, start, n);
        session->process (buffer);

        for (int ch = 0; ch < 2; ++ch)
            automated.copyFrom (ch, start, buffer, ch, 0, n);
    }

    ASSERT_TRUE (e2e::allFinite (automated));
    EXPECT_LE (largestMagnitude (automated), 1.0f);

    // The plain render in blocks of 512: the block size moves the result far less than these
    // measures resolve.
    const auto plain = firstSamples (defaultGuitarRender (rate(), 512).output, automated.getNumSamples());
    const auto jump = largestJump (automated), plainJump = largestJump (plain);
    const auto high = largestAbove12k (automated, rate()), plainHigh = largestAbove12k (plain, rate());
    report (where() + ": largest jump " + juce::String (jump, 4) + " automated, " + juce::String (plainJump, 4) + " plain; above 12 kHz "
            + juce::String (toDb (high), 1) + " dBFS automated, " + juce::String (toDb (plainHigh), 1) + " dBFS plain");

    // 10 % for the widener, the one sweep that adds sound. A step of 0.01 in the waveform
    // already lifts the content above 12 kHz by half.
    EXPECT_LE (jump, 1.1f * plainJump);
    EXPECT_LE (high, 1.5 * plainHigh);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks,
                          PluginAutomation,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0), ::testing::Values (1, 64, 512)),
                          rateAndBlockName);

//==============================================================================
TEST (PluginSoundAtEveryRate, LoudMasterIsHeldWithinFullScaleByThePeakGuard)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto render = renderFresh (guitar (rate), rate, 512, { { "master", "12" } });
        ASSERT_TRUE (e2e::allFinite (render.output));

        const auto peak = largestMagnitude (render.output);
        report (juce::String (rate) + " Hz, master +12 dB: peak " + juce::String (toDb (peak), 3) + " dBFS, rms "
                + juce::String (toDb (render.output.getRMSLevel (0, 0, render.output.getNumSamples())), 2) + " dBFS");

        EXPECT_LE (peak, 1.0f);
        EXPECT_GT (peak, 0.8913f); // the guard, not the settings, kept it there
    }
}

namespace
{
class PluginDistortion : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P (PluginDistortion, RisesWithDrive)
{
    // Steady sines; the reverb is off so only the drive, the amplifier and the cabinet shape
    // them. Below 0.4 the chain blends in a waveshaped stand-in for the drive model and a fast
    // loudness match, which distort on their own, so 0.1 is only required to be below the
    // rest. Like the overdrive it is trained on, the pedal clips a note at the guitar's peak
    // level hard from half drive on (the upper half of the knob then holds it there), while a
    // quiet note keeps growing dirtier into the upper half. A loud note clips the amplifier on
    // its own, so there the drive adds little: behind the overdrive, the amplifier the models
    // learnt from gains only 0.5-1 dB of THD from drive 0.1 to 0.5 on this note.
    constexpr double hz = 200.0;
    const auto rate = GetParam();

    std::map<float, std::map<juce::String, double>> thdDb;
    for (const float level : { 0.25f, 0.03f })
    {
        const auto input = sine (rate, 2.0, hz, level);
        for (const auto drive : { "0.1", "0.5", "0.75", "1" })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, level " + juce::String (level) + ", drive " + drive);
            const auto render = renderFresh (input, rate, 512, { { "drive", drive }, { "reverb", "0" } });
            ASSERT_TRUE (e2e::allFinite (render.output));

            // One settled second: 200 whole cycles.
            const auto distortion = thd (render.output, (int) rate, (int) rate, rate, hz);
            thdDb[level][drive] = toDb (distortion);
            report (juce::String (rate) + " Hz, level " + juce::String (level) + ", drive " + drive + ": THD "
                    + juce::String (100.0 * distortion, 2) + " % (" + juce::String (thdDb[level][drive], 1) + " dB)");
        }
    }

    SCOPED_TRACE (rate);
    auto& loud = thdDb[0.25f];
    EXPECT_GT (loud["0.5"], loud["0.1"]);
    EXPECT_GT (loud["0.75"], loud["0.5"] - 1.0);
    EXPECT_GT (loud["1"], loud["0.5"] - 1.0);

    auto& quiet = thdDb[0.03f];
    EXPECT_GT (quiet["0.75"], quiet["0.5"] + 2.0);
    EXPECT_GT (quiet["1"], quiet["0.75"] - 1.0);
    EXPECT_GT (quiet["1"], quiet["0.1"] + 6.0);
}

INSTANTIATE_TEST_SUITE_P (EveryRate, PluginDistortion, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& p) { return std::to_string ((int) p.param) + "Hz"; });

TEST (PluginSoundAtEveryRate, ASineComesOutAsAt48kOnceTheReportedLatencyIsTakenOff)
{
    // The models run at 48 kHz whatever the host rate, and the cabinets are resampled to it,
    // so the same sine leaves the chain with the same level and, less the reported latency,
    // the same phase at every rate.
    constexpr double hz = 500.0;

    const auto measure = [] (double rate)
    {
        const auto render = renderFresh (sine (rate, 1.5, hz, 0.1f), rate, 256, { { "reverb", "0" } });
        return std::make_pair (render.latency, component (render.output, 0, (int) rate, (int) (0.5 * rate), rate, hz));
    };

    const auto [latency48, at48] = measure (48000.0);
    EXPECT_EQ (latency48, 0);

    for (const auto rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto [latency, at] = measure (rate);
        EXPECT_EQ (latency, expectedLatency (rate));

        // The delay against 48 kHz in host samples, less the reported latency, wrapped to
        // within half a period. The latency is the true delay rounded up to whole samples.
        const auto period = rate / hz;
        const auto delay = (std::arg (at48) - std::arg (at)) / juce::MathConstants<double>::twoPi * period;
        const auto error = std::remainder (delay - latency, period);
        const auto levelDb = toDb (std::abs (at) / std::abs (at48));
        report (juce::String (rate) + " Hz against 48 kHz: delay less the reported " + juce::String (latency) + " samples "
                + juce::String (error, 3) + " samples, level " + juce::String (levelDb, 2) + " dB");

        EXPECT_GT (error, -1.0);
        EXPECT_LT (error, 1.0);
        EXPECT_NEAR (levelDb, 0.0, 0.5);
    }
}
} // namespace TOV_UNITY_ID
