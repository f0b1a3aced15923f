// Tovmark.vst3 as the build makes it: every file the plug-in reads (resources/bundle-files.txt)
// is in the built bundle, and building the plug-in target alone makes each of them.

#include "e2e/E2eSupport.h"
#include "support/UniqueFolder.h"

#include <set>
#include <unistd.h>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
struct ListedFile
{
    juce::String path; // relative to the bundle folder
    bool withKey = false;
};

std::vector<ListedFile> listedFiles()
{
    std::vector<ListedFile> files;
    for (auto line : juce::StringArray::fromLines (juce::File (TOV_SOURCE_DIR).getChildFile ("resources/bundle-files.txt").loadFileAsString()))
    {
        line = line.trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;
        files.push_back ({ line.upToFirstOccurrenceOf (" ", false, false), line.endsWith (" with-key") });
    }
    return files;
}

struct Run
{
    int code = -1;
    juce::String output;
};

Run run (const juce::StringArray& args)
{
    juce::ChildProcess process;
    Run result;
    if (!process.start (args))
        return { -1, "could not start " + args[0] };
    result.output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish (240000))
        process.kill();
    result.code = (int) process.getExitCode();
    return result;
}

/** A folder of its own, removed with everything in it at the end of the test. */
struct ScratchFolder
{
    ~ScratchFolder() { dir.deleteRecursively(); }
    juce::File dir = tov::test::makeUniqueFolder ("tov-bundle-build");
};

// A public key as a release names one; only its bytes matter here.
constexpr const char* testKey = "-----BEGIN PUBLIC KEY-----\n"
                                "MCowBQYDK2VwAyEALN8Vkj7PHocTgvlb9QtirIA2658vF7l3alnF/0W/ivQ=\n"
                                "-----END PUBLIC KEY-----\n";

/** The test build's cache: its own, with every path into that build folder moved to `to`.
    Configuring then skips the compiler, library and header checks the first configuration
    made, which are most of its time; the build graph is generated anew from the sources. */
juce::String cacheMovedTo (const juce::File& to)
{
    const juce::String from (TOV_BINARY_DIR);
    juce::StringArray lines;
    for (auto line : juce::StringArray::fromLines (juce::File (from).getChildFile ("CMakeCache.txt").loadFileAsString()))
    {
        line = line.replace (from + "/", to.getFullPathName() + "/");
        if (line.endsWith (from))
            line = line.dropLastCharacters (from.length()) + to.getFullPathName();
        lines.add (line);
    }
    return lines.joinIntoString ("\n") + "\n";
}

/** Every node of the build graph that building `target` reaches, by its name in the graph. */
std::set<juce::String> nodesReachedBy (const juce::File& buildDir, const juce::String& target, juce::String& output)
{
    const auto graph = run ({ TOV_MAKE_PROGRAM, "-C", buildDir.getFullPathName(), "-t", "graph", target });
    output = graph.output;
    std::set<juce::String> nodes;
    for (const auto& line : juce::StringArray::fromLines (graph.output))
        if (line.contains ("[label=\"") && !line.contains ("->") && !line.contains ("shape=ellipse"))
            nodes.insert (line.fromFirstOccurrenceOf ("[label=\"", false, false).upToLastOccurrenceOf ("\"", false, false));
    return nodes;
}
} // namespace

TEST (PluginBundle, BuiltBundleHoldsEveryFileThePluginReads)
{
    const bool buildNamesKey = juce::String (TOV_TEST_UPDATE_KEY).isNotEmpty();
    const auto files = listedFiles();
    ASSERT_FALSE (files.empty());

    for (const auto& listed : files)
    {
        SCOPED_TRACE (listed.path.toStdString());
        const auto file = e2e::bundle().getChildFile (listed.path);
        if (listed.withKey && !buildNamesKey)
        {
            EXPECT_FALSE (file.exists()) << "a bundle built without a key carries one";
            continue;
        }
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_GT (file.getSize(), 0);
    }
    EXPECT_EQ (::access (e2e::bundle().getChildFile ("Contents/x86_64-linux/zb_update_helper").getFullPathName().toRawUTF8(), X_OK), 0);
}

// Building the whole bundle again in a new folder is a second full build; instead the new folder
// is configured (with an update key) and Ninja's graph of Tovmark_VST3 must reach a step that
// writes each listed file. The key's step, the one cheap step, is built and its file compared.
TEST (PluginBundle, BuildingThePluginTargetAloneMakesEveryFile)
{
    if (juce::String (TOV_CMAKE_GENERATOR) != "Ninja")
        GTEST_SKIP() << "Reads Ninja's build graph; this build uses " << TOV_CMAKE_GENERATOR;

    ScratchFolder scratch;
    ASSERT_TRUE (scratch.dir.isDirectory());
    const auto key = scratch.dir.getChildFile ("release.pub");
    const auto buildDir = scratch.dir.getChildFile ("build");
    ASSERT_TRUE (key.replaceWithText (testKey, false, false, "\n"));
    ASSERT_TRUE (buildDir.createDirectory());
    ASSERT_TRUE (buildDir.getChildFile ("CMakeCache.txt").replaceWithText (cacheMovedTo (buildDir), false, false, "\n"));

    const auto configured = run ({ TOV_CMAKE_COMMAND, "-S", TOV_SOURCE_DIR, "-B", buildDir.getFullPathName(), "-G", "Ninja",
                                   "-DTOV_BUILD_TESTS=OFF", "-DTOV_BUILD_BENCH=OFF",
                                   "-DTOV_UPDATE_PUBLIC_KEY=" + key.getFullPathName() });
    ASSERT_EQ (configured.code, 0) << configured.output;

    // The bundle's place in the new folder, as the graph names it.
    const auto bundlePath = e2e::bundle().getRelativePathFrom (juce::File (TOV_BINARY_DIR));
    juce::String graphText;
    const auto reached = nodesReachedBy (buildDir, "Tovmark_VST3", graphText);
    ASSERT_TRUE (reached.count ("Tovmark_VST3") == 1) << graphText;

    for (const auto& listed : listedFiles())
    {
        SCOPED_TRACE (listed.path.toStdString());
        const auto node = bundlePath + "/" + listed.path;
        EXPECT_EQ (reached.count (node), 1u) << "building Tovmark_VST3 alone does not make " << listed.path;

        // Made by a step of the build, not left there by the configuration.
        const auto query = run ({ TOV_MAKE_PROGRAM, "-C", buildDir.getFullPathName(), "-t", "query", node });
        EXPECT_TRUE (query.output.contains ("  input: ") && !query.output.contains ("  input: phony")) << query.output;
    }

    const auto keyNode = bundlePath + "/Contents/Resources/update-key.pub";
    const auto built = run ({ TOV_MAKE_PROGRAM, "-C", buildDir.getFullPathName(), keyNode });
    ASSERT_EQ (built.code, 0) << built.output;
    EXPECT_EQ (buildDir.getChildFile (keyNode).loadFileAsString(), testKey);
}

// The plug-in's VST3 wrapper is JUCE's with resources/juce/vst3-wrapper.patch applied at build
// time. Where JUCE's file has changed under a hunk, the step stops and leaves no wrapper.
TEST (PluginBundle, PatchingJucesWrapperStopsTheBuildWhenThePatchNoLongerApplies)
{
    ScratchFolder scratch;
    ASSERT_TRUE (scratch.dir.isDirectory());
    const juce::File original (TOV_JUCE_VST3_WRAPPER);
    const auto changed = scratch.dir.getChildFile ("juce_VST3_Wrapper.cpp");
    const auto text = original.loadFileAsString();
    ASSERT_TRUE (text.contains ("hostRunLoops.erase (runLoop)"));
    ASSERT_TRUE (changed.replaceWithText (text.replace ("hostRunLoops.erase (runLoop)", "hostRunLoops.erase (hostRunLoops.find (runLoop))"), false, false, nullptr));

    const auto patchStep = [&] (const juce::File& source, const juce::File& output)
    {
        return run ({ TOV_CMAKE_COMMAND, "-DSOURCE=" + source.getFullPathName(),
                      "-DPATCH=" + juce::File (TOV_SOURCE_DIR).getChildFile ("resources/juce/vst3-wrapper.patch").getFullPathName(),
                      "-DOUTPUT=" + output.getFullPathName(), "-P",
                      juce::File (TOV_SOURCE_DIR).getChildFile ("resources/juce/PatchVst3Wrapper.cmake").getFullPathName() });
    };

    const auto refused = patchStep (changed, scratch.dir.getChildFile ("changed/out.cpp"));
    EXPECT_NE (refused.code, 0);
    // CMake wraps a message to its width, so where a line breaks depends on the paths in it.
    auto tokens = juce::StringArray::fromTokens (refused.output, " \t\r\n", "");
    tokens.removeEmptyStrings();
    const auto words = tokens.joinIntoString (" ");
    EXPECT_TRUE (words.contains ("no longer applies") && words.contains ("Hunk #1 FAILED")) << refused.output;
    EXPECT_FALSE (scratch.dir.getChildFile ("changed/out.cpp").exists());

    const auto applied = patchStep (original, scratch.dir.getChildFile ("installed/out.cpp"));
    ASSERT_EQ (applied.code, 0) << applied.output;
    const auto patched = scratch.dir.getChildFile ("installed/out.cpp").loadFileAsString();
    EXPECT_TRUE (patched.contains ("hostRunLoops.find (runLoop)"));
    EXPECT_TRUE (patched.contains ("HostChannelSurplus<FloatType> surplus { data, bufferMapper };"));
}

} // namespace TOV_UNITY_ID
