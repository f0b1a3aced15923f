// Preset files: the user may pick any file at all.
#include "tests/fuzz/FuzzSupport.h"

#include "audio/Presets.h"
#include "practice/Metronome.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::initialiseJuce();
    static const auto file = FuzzSupport::scratch().getChildFile ("fuzz.tovpreset");
    FuzzSupport::put (file, data, size);

    Engine::Params params;
    Metronome metronome;
    if (Presets::load (params, metronome, file))
        juce::ignoreUnused (Presets::toXml (params));
    return 0;
}
