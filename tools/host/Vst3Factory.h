#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

namespace tovhost
{
/** One class of a VST3 module's factory, as the module itself reports it. */
struct Vst3ClassEntry
{
    juce::String category; // "Audio Module Class", "Component Controller Class", ...
    juce::String name;
    juce::String subCategories; // e.g. "Fx|Distortion"; empty when the factory has no class info 2
    juce::String vendor;
    juce::String version;
    juce::String sdkVersion;
    std::array<juce::uint8, 16> classId{};
    int cardinality = 0;
    juce::uint32 classFlags = 0;

    /** The class ID as 32 upper-case hex digits, in byte order. */
    juce::String classIdHex() const;
};

/** What a VST3 module's factory says about itself and its classes. */
struct Vst3FactoryInfo
{
    juce::String vendor;
    juce::String url;
    juce::String email;
    int flags = 0;
    std::vector<Vst3ClassEntry> classes;
};

/** The module inside a bundle for this machine: Name.vst3/Contents/<arch>-linux/Name.so. */
juce::File vst3ModuleFile (const juce::File& bundle);

/** Loads the bundle's module, reads its factory and unloads it again; creates no instance.
    [message thread] Returns nothing and fills message when the bundle or module is missing,
    cannot be loaded (the loader's own message is kept) or exports no factory. */
std::optional<Vst3FactoryInfo> readVst3Factory (const juce::File& bundle, juce::String& message);
} // namespace tovhost
