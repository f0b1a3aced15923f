// Impulse responses (WAV), decoded and brought to a host rate as the engine does.
#include "tests/fuzz/FuzzSupport.h"

#include "audio/engine/ImpulseResponse.h"
#include "audio/engine/IrResample.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    DecodedIr ir;
    if (decodeIr (FuzzSupport::bytesOf (data, size), ir).failed())
        return 0;
    juce::ignoreUnused (IrResample::to (ir.samples, ir.sourceRate, 44100.0));
    return 0;
}
