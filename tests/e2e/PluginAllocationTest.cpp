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
