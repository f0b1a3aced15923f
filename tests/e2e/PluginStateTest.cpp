#include "e2e/E2eSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace TOV_UNITY_ID
{

namespace
{
/** Sets every plug-in parameter to a seeded value: anywhere on a continuous range, any item of
    a switch or choice. Returns the normalised values set, in parameter order. */
std::vector<float> setEveryParameter (tovhost::HostSession& session, int seed)
{
    juce::Random random (seed);
    std::vector<float> values;

    for (auto* parameter : session.getPlugin().getParameters())
    {
        if (parameter == session.getHostBypassParameter())
            continue;

        const auto steps = parameter->getNumSteps();
        const auto value = tovhost::HostSession::isContinuous (*parameter)
                               ? random.nextFloat()
                               : (float) random.nextInt (steps) / (float) (steps - 1);
        parameter->setValue (value);
        values.push_back (value);
    }

    return values;
}

void processOneBlock (tovhost::HostSession& session)
{
    auto block = e2e::testSignal (256, 48000.0, 2);
    session.process (block);
}
} // namespace

TEST (PluginState, RoundTripThroughTheWrapperRestoresEveryParameter)
{
    for (const auto seed : { 1, 2, 3 })
    {
        SCOPED_TRACE ("seed " + juce::String (seed));

        auto source = e2e::openPlugin();
        ASSERT_NE (source, nullptr);
        source->prepare (48000.0, 256);
        const auto values = setEveryParameter (*source, seed);
        processOneBlock (*source); // a playing host: the values reach the plug-in with a block
        source->setHostBypass (true);
        processOneBlock (*source);
        const auto state = source->saveState();

        auto restored = e2e::openPlugin();
        ASSERT_NE (restored, nullptr);
        restored->restoreState (state);

        const auto& parameters = restored->getPlugin().getParameters();

        for (size_t i = 0; i < values.size(); ++i)
        {
            auto* parameter = parameters[(int) i];
            const auto name = parameter->getName (64);
            SCOPED_TRACE (name);

            // The delay hold is never saved: it always comes back released.
            const auto expected = name == "Delay Hold" ? 0.0f : values[i];
            EXPECT_NEAR (parameter->getValue(), expected, 1.0e-5f);
        }

        ASSERT_NE (restored->getHostBypassParameter(), nullptr);
        EXPECT_EQ (restored->getHostBypassParameter()->getValue(), 1.0f);

        // The restored instance saves the same document it was given.
        const auto saved = tovhost::HostSession::pluginDocument (state);
        const auto again = tovhost::HostSession::pluginDocument (restored->saveState());
        ASSERT_NE (saved, nullptr);
        ASSERT_NE (again, nullptr);
        EXPECT_TRUE (again->isEquivalentTo (saved.get(), false)) << saved->toString() << "\n"
                                                                 << again->toString();
    }
}

namespace
{
/** What a damaged size field in the wrapper's trailer claims, for a stream of a given size. */
enum class Claim
{
    oneMoreThanTheStream,
    twiceTheStream,
    allOnes,
    noRoomForTheZerosBeforeIt // fits, but would overlap the eight bytes the wrapper writes before it
};

struct DamagedTrailerCase
{
    const char* name;
    size_t bodySize; // bytes before the trailer
    Claim claim;
    bool withOwnState; // the body starts with the plug-in's own state, else it is all zeros
};

void PrintTo (const DamagedTrailerCase& c, std::ostream* os)
{
    *os << c.name;
}

class PluginDamagedTrailer : public ::testing::TestWithParam<DamagedTrailerCase>
{
};

/** A component stream as a damaged session could hold it: the body, then the wrapper's
    trailer (the private data's size, then "JUCEPrivateData") with a size that lies. */
juce::MemoryBlock damagedStream (const juce::MemoryBlock& ownState, const DamagedTrailerCase& c)
{
    const juce::String name ("JUCEPrivateData");
    const auto streamSize = (juce::uint64) (c.bodySize + sizeof (juce::uint64) + (size_t) name.length());
    const auto claimed = [&]() -> juce::uint64
    {
        switch (c.claim)
        {
            case Claim::oneMoreThanTheStream:
                return streamSize + 1;
            case Claim::twiceTheStream:
                return 2 * streamSize;
            case Claim::allOnes:
                return ~(juce::uint64) 0;
            case Claim::noRoomForTheZerosBeforeIt:
                return c.bodySize - sizeof (juce::uint64) + 1;
        }
        return 0;
    }();

    juce::MemoryBlock stream (c.bodySize, true);
    if (c.withOwnState)
        stream.copyFrom (ownState.getData(), 0, juce::jmin (ownState.getSize(), c.bodySize));

    juce::MemoryOutputStream out (stream, true);
    out.writeInt64 ((juce::int64) claimed);
    out << name;
    out.flush();
    return stream;
}
} // namespace

// A size field that does not fit inside the stream is not trusted: the trailer is dropped and
// the rest goes to the plug-in, which reads its own state from it or refuses it; nothing
// outside the stream is read (JUCE 7.0.5 read before its start and crashed the host).
TEST_P (PluginDamagedTrailer, IsDroppedAndTheRestIsThePluginsOwnState)
{
    const auto& c = GetParam();

    auto source = e2e::openPlugin();
    ASSERT_NE (source, nullptr);
    source->prepare (48000.0, 256);
    setEveryParameter (*source, 21);
    processOneBlock (*source);
    const auto sourceDocument = tovhost::HostSession::pluginDocument (source->saveState());
    ASSERT_NE (sourceDocument, nullptr);
    juce::MemoryBlock ownState;
    juce::AudioProcessor::copyXmlToBinary (*sourceDocument, ownState);
    ASSERT_TRUE (! c.withOwnState || ownState.getSize() < c.bodySize);

    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);
    session->prepare (48000.0, 256);
    processOneBlock (*session);
    const auto before = tovhost::HostSession::pluginDocument (session->saveState());
    ASSERT_NE (before, nullptr);

    session->restoreComponentState (damagedStream (ownState, c));

    auto block = e2e::testSignal (256, 48000.0, 2);
    session->process (block);
    EXPECT_TRUE (e2e::allFinite (block));

    const auto after = tovhost::HostSession::pluginDocument (session->saveState());
    ASSERT_NE (after, nullptr);
    const auto& expected = c.withOwnState ? *sourceDocument : *before;
    EXPECT_TRUE (after->isEquivalentTo (&expected, false)) << expected.toString() << "\n"
                                                          << after->toString();
}

INSTANTIATE_TEST_SUITE_P (SizeFields,
                          PluginDamagedTrailer,
                          ::testing::Values (DamagedTrailerCase { "Body1400_OneMore_NoOwnState", 1400, Claim::oneMoreThanTheStream, false },
                                             DamagedTrailerCase { "Body4KiB_OneMore", 4096, Claim::oneMoreThanTheStream, true },
                                             DamagedTrailerCase { "Body4KiB_Twice", 4096, Claim::twiceTheStream, true },
                                             DamagedTrailerCase { "Body4KiB_AllOnes", 4096, Claim::allOnes, true },
                                             DamagedTrailerCase { "Body4KiB_NoRoomForZeros", 4096, Claim::noRoomForTheZerosBeforeIt, true },
                                             DamagedTrailerCase { "Body1MiB_Twice", 1 << 20, Claim::twiceTheStream, true },
                                             DamagedTrailerCase { "Body8MiB_OneMore", 8 << 20, Claim::oneMoreThanTheStream, true },
                                             DamagedTrailerCase { "Body8MiB_Twice_NoOwnState", 8 << 20, Claim::twiceTheStream, false },
                                             DamagedTrailerCase { "Body64MiB_OneMore_NoOwnState", 64 << 20, Claim::oneMoreThanTheStream, false },
                                             DamagedTrailerCase { "Body64MiB_Twice", 64 << 20, Claim::twiceTheStream, true }),
                          [] (const auto& row) { return std::string (row.param.name); });

TEST (PluginState, SaveAndRestoreOnAnotherThreadWhileAudioRuns)
{
    auto source = e2e::openPlugin();
    ASSERT_NE (source, nullptr);
    source->prepare (48000.0, 256);
    const auto valuesA = setEveryParameter (*source, 11);
    processOneBlock (*source);
    const auto stateA = source->saveState();
    setEveryParameter (*source, 12);
    processOneBlock (*source);
    const auto stateB = source->saveState();
    source.reset();

    auto session = e2e::openPlugin();
    ASSERT_NE (session, nullptr);
    session->prepare (48000.0, 256);

    std::atomic<bool> stateDone { false };
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
                       {
        auto input = e2e::testSignal (256, 48000.0, 2);
        juce::AudioBuffer<float> block (2, 256);

        while (! stateDone.load())
        {
            block.makeCopyOf (input, true);
            session->process (block);

            if (! e2e::allFinite (block))
                finite = false;

            ++blocks;
        } });

    std::thread state ([&]
                       {
        for (int i = 0; i < 40; ++i)
        {
            session->restoreState (i % 2 == 0 ? stateA : stateB);
            [[maybe_unused]] const auto saved = session->saveState();
        }

        session->restoreState (stateA);
        stateDone = true; });

    // The hosting code locks the message manager for state calls, so keep it dispatching.
    while (! stateDone.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    state.join();
    audio.join();

    EXPECT_TRUE (finite.load());
    EXPECT_GT (blocks.load(), 0);

    const auto& parameters = session->getPlugin().getParameters();
    for (size_t i = 0; i < valuesA.size(); ++i)
    {
        const auto name = parameters[(int) i]->getName (64);
        SCOPED_TRACE (name);
        EXPECT_NEAR (parameters[(int) i]->getValue(), name == "Delay Hold" ? 0.0f : valuesA[i], 1.0e-5f);
    }
}
} // namespace TOV_UNITY_ID
