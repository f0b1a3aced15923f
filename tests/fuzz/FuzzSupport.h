#pragma once

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>

// Shared by the fuzz targets: each run writes its input where the reader under test looks.
namespace FuzzSupport
{
/** A folder of this process's own in the temporary folder, removed at exit. */
inline const juce::File& scratch()
{
    struct Folder
    {
        Folder()
            : file (juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getNonexistentChildFile ("tov_fuzz", {}, false))
        {
            file.createDirectory();
        }
        ~Folder() { file.deleteRecursively(); }
        juce::File file;
    };
    static const Folder folder;
    return folder.file;
}

inline juce::MemoryBlock bytesOf (const std::uint8_t* data, std::size_t size)
{
    return size == 0 ? juce::MemoryBlock() : juce::MemoryBlock (data, size);
}

/** Replaces file with exactly the given bytes. */
inline void put (const juce::File& file, const std::uint8_t* data, std::size_t size)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk() && size > 0)
        out.write (data, size);
}

/** The framework's message manager and its singletons, once, for readers that need them.
    Never shut down: libFuzzer ends the process with exit(), and a static initialiser would be
    destroyed after the framework statics made lazily since (its pools, fonts, look-and-feel),
    freeing them a second time. */
inline void initialiseJuce()
{
    [[maybe_unused]] static const auto* init = new juce::ScopedJuceInitialiser_GUI();
}

/** One object of type T for the whole run, kept alive through exit for the same reason:
    its destructor would run after framework statics it still refers to. */
template <typename T>
T& lasting()
{
    static auto* object = new T();
    return *object;
}
} // namespace FuzzSupport
