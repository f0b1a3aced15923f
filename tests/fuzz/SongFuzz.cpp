// Songs dropped on the tape deck: every format it reads (the first byte picks the file's
// extension, which picks the decoder), loaded as the deck loads them.
#include "tests/fuzz/FuzzSupport.h"

#include "practice/Tape.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    FuzzSupport::initialiseJuce();
    static const char* const extensions[] = { "wav", "aiff", "flac", "ogg", "mp3", "aif", "m4a", "wma" };
    const auto file = FuzzSupport::scratch().getChildFile (juce::String ("song.") + extensions[data[0] % 8]);
    FuzzSupport::put (file, data + 1, size - 1);

    // The deck lives through exit: torn down by a static destructor it would run after the
    // framework's own statics, which its songs and timers still use.
    static auto& tape = []() -> ZB::Tape&
    {
        auto& t = FuzzSupport::lasting<ZB::Tape>();
        t.prepare (48000.0, 512);
        return t;
    }();

    bool finished = false;
    tape.load (file, [&finished] (const juce::String&)
               { finished = true; });
    while (!finished)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    file.deleteFile();
    return 0;
}
