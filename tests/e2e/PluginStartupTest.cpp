#include "e2e/E2eSupport.h"

namespace TOV_UNITY_ID
{

namespace
{
/** Whether a library whose file name holds the text is mapped into this process. */
bool mapped (const juce::String& name)
{
    const auto maps = juce::File ("/proc/self/maps").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (maps))
        if (line.fromLastOccurrenceOf ("/", false, false).startsWith (name))
            return true;
    return false;
}
} // namespace

TEST (PluginStartup, LoadingAndPlayingLoadsNoNetworkOrSongDecoderLibrary)
{
    // The test program itself never uses the network or FFmpeg; what is mapped came with the
    // module.
    ASSERT_FALSE (mapped ("libcurl"));
    ASSERT_FALSE (mapped ("libavformat"));

    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);
    session->prepare (48000.0, 512);
    const auto output = session->render (e2e::testSignal (2048, 48000.0), 512);
    EXPECT_TRUE (e2e::allFinite (output));

    for (const auto* name : { "libcurl", "libssl", "libgnutls", "libkrb5", "libldap", "libssh",
                              "libavformat", "libavcodec", "libswresample", "libavutil" })
        EXPECT_FALSE (mapped (name)) << name;
}
} // namespace TOV_UNITY_ID
