// The tape deck's recent list ("tape.json"), which the user or another version may have edited.
#include "tests/fuzz/FuzzSupport.h"

#include "practice/Tape.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::initialiseJuce();
    static const auto file = FuzzSupport::scratch().getChildFile ("tape.json");
    ZB::Tape::recentFileForTests = file;
    FuzzSupport::put (file, data, size);

    auto& tape = FuzzSupport::lasting<ZB::Tape>();
    const auto list = tape.recent();

    // Moving an entry to the top reads, edits and writes the list back.
    if (!list.empty() && juce::File::isAbsolutePath (list.back().file))
        ZB::Tape::moveToTop (juce::File (list.back().file));
    return 0;
}
