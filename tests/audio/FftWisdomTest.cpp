/*
 * Checks that saved FFTW planning data is found beside the plugin module, taken when FFTW wrote it
 * and refused when it is missing, damaged or too large. After the refusals a convolver is run
 * against a direct convolution, since losing the saved plans must not change the sound. The good
 * file comes from a small transform planned on the spot.
 */
#include "audio/FftWisdom.h"
#include "audio/engine/Convolver.h"
#include "support/DirectConvolution.h"
#include "support/UniqueFolder.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
/** FFTW's wisdom for one small measured transform, as text. */
std::string smallWisdom()
{
    auto* in = fftwf_alloc_real (64);
    auto* out = fftwf_alloc_complex (33);
    // Measuring is what leaves wisdom behind to export; it outlives the plan and the buffers. A
    // real transform of 64 samples has 64 / 2 + 1 = 33 complex bins.
    auto* plan = fftwf_plan_dft_r2c_1d (64, in, out, FFTW_MEASURE);
    fftwf_destroy_plan (plan);
    fftwf_free (out);
    fftwf_free (in);
    char* text = fftwf_export_wisdom_to_string();
    // A failed export gives null, which a std::string cannot be built from; the empty text is
    // caught by the caller's assertion.
    std::string copy = text != nullptr ? text : "";
    std::free (text);
    return copy;
}

} // namespace

TEST (FftWisdom, BundledFileIsInTheBundlesResources)
{
    const juce::File module ("/opt/x/Tovmark.vst3/Contents/x86_64-linux/Tovmark.so");
    EXPECT_EQ (FftWisdom::bundledFile (module).getFullPathName(), "/opt/x/Tovmark.vst3/Contents/Resources/fftw-wisdom");
}

// Whatever the file holds, a refused one leaves the convolvers planning for themselves: a
// response long enough for the FFT part still convolves exactly.
TEST (FftWisdom, FilesFftwRefusesFallBackToPlanning)
{
    const auto folder = tov::test::makeUniqueFolder ("tov-wisdom");
    const auto wisdom = smallWisdom();
    ASSERT_FALSE (wisdom.empty());

    struct Case
    {
        const char* name;
        std::string content; // written as the file unless name says otherwise
    };
    const Case cases[] = {
        { "missing", {} },
        { "folder", {} },
        { "empty", "" },
        { "garbage", "not wisdom at all\n" },
        { "cut short", wisdom.substr (0, wisdom.size() / 2) },
        { "too large", std::string ((size_t) FftWisdom::maxBytes + 1, ' ') },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile ("fftw-wisdom");
        // Clears what the previous case left: replaceWithData could not write over the directory
        // of the "folder" case.
        file.deleteRecursively();
        if (juce::String (c.name) == "folder")
        {
            ASSERT_TRUE (file.createDirectory().wasOk());
        }
        else if (juce::String (c.name) != "missing")
        {
            ASSERT_TRUE (file.replaceWithData (c.content.data(), c.content.size()));
        }

        EXPECT_FALSE (FftWisdom::importFrom (file));
    }

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> h (3000), x (4000);
    for (auto& v : h)
        v = dist (rng) * 0.05f;
    for (auto& v : x)
        v = dist (rng);
    const auto expected = tov::test::directConvolution (h, x);

    Convolver convolver;
    ASSERT_TRUE (convolver.loadImpulseResponse (h.data(), (int) h.size()));
    convolver.prepare (48000.0);
    auto y = x;
    // Runs in place in blocks of 256; 4000 samples make 15 full blocks and a last one of 160.
    for (size_t done = 0; done < y.size(); done += 256)
        convolver.process (y.data() + done, (int) std::min<size_t> (256, y.size() - done));
    // Output n is held against expected sample n, so any added delay would fail as well; the
    // tolerance covers float rounding.
    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_NEAR (y[n], expected[n], 2.0e-5f) << "sample " << n;

    folder.deleteRecursively();
}

TEST (FftWisdom, WisdomFftwWroteIsTaken)
{
    const auto folder = tov::test::makeUniqueFolder ("tov-wisdom");
    const auto file = folder.getChildFile ("fftw-wisdom");
    const auto wisdom = smallWisdom();
    ASSERT_TRUE (file.replaceWithData (wisdom.data(), wisdom.size()));
    EXPECT_TRUE (FftWisdom::importFrom (file));
    folder.deleteRecursively();
}
} // namespace TOV_UNITY_ID
