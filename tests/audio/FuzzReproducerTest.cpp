// Every input a fuzz run once crashed or hung on, kept under tests/fuzz/crashes/<target>/,
// replayed through the same entry point as an ordinary test: each must be refused cleanly
// and leave what the user had alone.

#include "audio/Presets.h"
#include "audio/TestHome.h"
#include "audio/ZbProcessor.h"
#include "practice/Metronome.h"
#include "ui/foundation/PreparedArt.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

namespace TOV_UNITY_ID
{

namespace
{
// Built from the tools folder's sibling, so target "preset" gives fuzz/crashes/preset beside it.
juce::File crashesFolder (const char* target)
{
    return juce::File (TOV_TEST_TOOLS_DIR).getSiblingFile ("fuzz").getChildFile ("crashes").getChildFile (target);
}

// Lists files directly in the target's folder, without descending, and sorts them so traces come
// in the same order on any file system. A missing folder gives an empty list.
juce::Array<juce::File> reproducers (const char* target)
{
    auto files = crashesFolder (target).findChildFiles (juce::File::findFiles, false);
    files.sort();
    return files;
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block;
}

TEST (FuzzReproducers, HostStatesAreRefusedAndTheSettingsKept)
{
    const auto files = reproducers ("host_state");
    // An empty folder would let the loop pass without replaying anything, so it counts as a
    // failure.
    ASSERT_FALSE (files.isEmpty());
    for (const auto& f : files)
    {
        SCOPED_TRACE (f.getFileName());
        // Must come before the processor, so HOME already points at the temporary folder when the
        // processor is built and still does when it is destroyed.
        TestHome home;
        ZbProcessor p;
        juce::MemoryBlock before;
        p.getStateInformation (before);

        const auto bytes = bytesOf (f);
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());

        juce::MemoryBlock after;
        p.getStateInformation (after);
        // Comparing the saved bytes before and after covers everything the state holds, without
        // naming single settings.
        EXPECT_EQ (after, before);
    }
}

TEST (FuzzReproducers, PresetFilesAreRefused)
{
    const auto files = reproducers ("preset");
    ASSERT_FALSE (files.isEmpty());
    for (const auto& f : files)
    {
        SCOPED_TRACE (f.getFileName());
        Engine::Params params;
        Metronome metronome;
        EXPECT_FALSE (Presets::load (params, metronome, f));
    }
}

TEST (FuzzReproducers, VersionDocumentsGiveNoOffer)
{
    const auto files = reproducers ("version_offer");
    ASSERT_FALSE (files.isEmpty());
    for (const auto& f : files)
    {
        SCOPED_TRACE (f.getFileName());
        // An unusable document must yield an empty optional, not an exception.
        EXPECT_FALSE (UpdateCheck::parseOffer (bytesOf (f)).has_value());
    }
}

TEST (FuzzReproducers, PicturesDecodeToNothing)
{
    const auto files = reproducers ("art_decode");
    ASSERT_FALSE (files.isEmpty());
    for (const auto& f : files)
    {
        SCOPED_TRACE (f.getFileName());
        EXPECT_FALSE (ZB::PreparedArt::decode (f).isValid());
    }
}
}
} // namespace TOV_UNITY_ID
