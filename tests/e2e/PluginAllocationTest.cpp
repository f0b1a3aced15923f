#include "e2e/E2eSupport.h"
#include "support/AllocCounter.h"

#include <cstdint>

namespace
{
using Set = juce::AudioChannelSet;

enum class Phase
{
    processing,
    ownBypass,
    hostBypass,
    switching
};

const char* nameOf (Phase phase)
{
    switch (phase)
    {
        case Phase::processing:
            return "processing";
        case Phase::ownBypass:
            return "own bypass";
        case Phase::hostBypass:
            return "host bypass";
        case Phase::switching:
            return "switching";
    }
    return "";
}
} // namespace

// JUCE 7.0.5's VST3 wrapper allocates once in every process call, whatever the plug-in does:
// ClientBufferMapperData::setUpInputChannels copies each input bus's channel map, which holds
// a std::vector, by value. The allocation counter replaces operator new for the whole test
// process, the loaded module included, so this counts the wrapper's and the plug-in's
// allocations in the call; with that one allowed, nothing else may allocate.
TEST (PluginAllocation, AProcessCallAllocatesNoMoreThanTheWrappersChannelMapCopy)
{
    const std::pair<Set, Set> layouts[] = { { Set::mono(), Set::stereo() }, { Set::stereo(), Set::stereo() }, { Set::mono(), Set::mono() }, { Set::stereo(), Set::mono() } };
    constexpr int blockSize = 256;
    constexpr int blocksPerPhase = 48;

    for (const auto& [input, output] : layouts)
    {
        for (const auto rate : { 44100.0, 48000.0 })
        {
            SCOPED_TRACE (input.getDescription() + " -> " + output.getDescription() + " at " + juce::String (rate) + " Hz");
            auto session = e2e::openPlugin();
            ASSERT_NE (session, nullptr);
            ASSERT_TRUE (session->setLayout (input, output));

            for (const auto& [id, value] : { std::pair{ "comp", "1" }, { "eq", "1" }, { "delay", "1" }, { "reverb_mode", "Modulate" }, { "drive", "0.2" } })
                e2e::setParameter (*session, id, value);

            session->prepare (rate, blockSize);
            const auto signal = e2e::testSignal (blockSize, rate, juce::jmax (input.size(), output.size()));
            juce::AudioBuffer<float> block (signal.getNumChannels(), blockSize);

            // The first blocks deliver the settings above and settle the host's side.
            for (int b = 0; b < 8; ++b)
            {
                block.makeCopyOf (signal, true);
                session->process (block);
            }

            for (const auto phase : { Phase::processing, Phase::ownBypass, Phase::hostBypass, Phase::switching })
            {
                SCOPED_TRACE (nameOf (phase));
                std::int64_t allocations = 0;

                for (int b = 0; b < blocksPerPhase; ++b)
                {
                    // Host-side calls stay outside the count: only the process call is the audio thread's.
                    const auto own = phase == Phase::ownBypass || (phase == Phase::switching && b % 4 == 1);
                    const auto host = phase == Phase::hostBypass || (phase == Phase::switching && b % 4 == 3);
                    e2e::setParameter (*session, "bypass", own ? "1" : "0");
                    session->setHostBypass (host);
                    e2e::setParameter (*session, "bass", juce::String (b % 12));
                    block.makeCopyOf (signal, true);

                    TestAlloc::Scope scope;
                    session->process (block);
                    allocations += scope.count();
                }

                EXPECT_LE (allocations, blocksPerPhase);
            }
        }
    }
}

// A block longer than the host set up runs inside the wrapper in pieces of the set-up size,
// each with the channel map copy above; nothing else may allocate for the cutting.
TEST (PluginAllocation, ABlockLongerThanSetUpAllocatesNoMoreThanTheCopyOfEachPiece)
{
    constexpr int preparedBlock = 256;
    constexpr int hostBlock = 2048;
    constexpr int blocks = 16;

    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);
    for (const auto& [id, value] : { std::pair{ "comp", "1" }, { "delay", "1" }, { "reverb_mode", "Modulate" } })
        e2e::setParameter (*session, id, value);

    session->prepare (48000.0, preparedBlock);
    const auto signal = e2e::testSignal (hostBlock, 48000.0, 2);
    juce::AudioBuffer<float> block (2, hostBlock);

    for (int b = 0; b < 4; ++b)
    {
        block.makeCopyOf (signal, true);
        session->process (block);
    }

    std::int64_t allocations = 0;

    for (int b = 0; b < blocks; ++b)
    {
        e2e::setParameter (*session, "bass", juce::String (b % 12));
        block.makeCopyOf (signal, true);

        TestAlloc::Scope scope;
        session->process (block);
        allocations += scope.count();
    }

    EXPECT_LE (allocations, blocks * (hostBlock / preparedBlock));
    EXPECT_TRUE (e2e::allFinite (block));
}
