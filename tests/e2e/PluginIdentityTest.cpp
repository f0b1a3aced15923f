/*
 * Checks what a host learns about the built bundle before and after it opens the plug-in. The
 * first test reads the module's factory alone and compares its two class entries, down to the
 * codes inside the class IDs. The second opens an instance and compares its description, its MIDI
 * answers and its tail length. Both tests spell out the name and version, so a new version number
 * has to be entered in each.
 */
#include "e2e/E2eSupport.h"
#include "tools/host/Vst3Factory.h"

#include <algorithm>

namespace TOV_UNITY_ID
{

namespace
{
// The length is given because nothing guarantees a null after the four bytes. An ID has 16 bytes,
// so `from` may be 12 at most.
juce::String bytesAsText (const std::array<juce::uint8, 16>& id, size_t from)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (id.data() + from), 4);
}
} // namespace

TEST (PluginIdentity, FactoryOffersProcessorAndControllerAsManyInstanceDistortionEffects)
{
    juce::String message;
    const auto factory = tovhost::readVst3Factory (e2e::bundle(), message);
    ASSERT_TRUE (factory.has_value()) << message;

    for (const juce::String category : { "Audio Module Class", "Component Controller Class" })
    {
        SCOPED_TRACE (category);
        const auto matches = std::count_if (factory->classes.begin(), factory->classes.end(), [&] (const auto& entry)
                                            { return entry.category == category; });
        // Must hold before the lookup below: for a missing category find_if returns end(), which
        // may not be dereferenced.
        ASSERT_EQ (matches, 1);

        const auto& entry = *std::find_if (factory->classes.begin(), factory->classes.end(), [&] (const auto& e)
                                           { return e.category == category; });
        EXPECT_EQ (entry.name, "Tovmark");
        EXPECT_EQ (entry.version, "0.6.5");
        EXPECT_EQ (entry.subCategories, "Fx|Distortion");
        EXPECT_EQ (entry.cardinality, 0x7fffffff); // any number of instances

        // The class IDs carry the manufacturer and plug-in codes, so hosts keep finding
        // saved projects' instances; they must never change.
        EXPECT_EQ (bytesAsText (entry.classId, 8), "Pomt") << entry.classIdHex();
        EXPECT_EQ (bytesAsText (entry.classId, 12), "Kwel") << entry.classIdHex();
    }
}

TEST (PluginIdentity, DescriptionAndFixedAnswersMatchTheProduct)
{
    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);

    const auto& description = session->getDescription();
    EXPECT_EQ (description.name, "Tovmark");
    EXPECT_EQ (description.version, "0.6.5");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_TRUE (description.category.contains ("Fx")) << description.category;
    EXPECT_TRUE (description.category.contains ("Distortion")) << description.category;
    EXPECT_FALSE (description.isInstrument);
    // No layout has been set on this session, so these are the counts of the default buses.
    EXPECT_EQ (description.numInputChannels, 1);
    EXPECT_EQ (description.numOutputChannels, 2);

    auto& plugin = session->getPlugin();
    EXPECT_EQ (plugin.getName(), "Tovmark");
    EXPECT_FALSE (plugin.acceptsMidi());
    EXPECT_FALSE (plugin.producesMidi());

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        session->prepare (rate, 512);
        // VST3 reports the tail in whole samples, so the seconds can be off by part of one: at
        // 44100 Hz the slack is about 0.000023 s.
        EXPECT_NEAR (plugin.getTailLengthSeconds(), 6.0, 1.0 / rate);
    }
}
} // namespace TOV_UNITY_ID
