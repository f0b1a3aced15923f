// The host's saved state: any bytes a host hands back must leave the processor whole.
#include "tests/fuzz/FuzzSupport.h"

#include "audio/ZbProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::initialiseJuce();
    auto& processor = FuzzSupport::lasting<ZbProcessor>();

    processor.setStateInformation (data, static_cast<int> (size));

    // What was restored must save again.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    return 0;
}
