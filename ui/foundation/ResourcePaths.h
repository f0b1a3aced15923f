#pragma once

#include <juce_core/juce_core.h>

namespace ZB
{
/** Finds the folder that holds one kind of artwork: a resource folder at or above the
    module's own file, or the installed resource pack that the bundle's resource-set
    document names. Stateless: nothing is cached, nothing printed, nothing thrown. */
class ResourcePaths
{
public:
    /** The folder for a kind ("render/ui", "assets"), searched upward from the folder of
        the module's own file (the .so inside Tovmark.vst3/Contents/x86_64-linux) with the
        system pack root; the empty File when none is found. [any thread] */
    static juce::File find (const juce::String& kind);

    /** The same search from a given start folder and pack root. The kind must be a
        relative path of plain folder names; anything else finds nothing. [any thread] */
    static juce::File findFrom (const juce::File& startFolder, const juce::String& kind, const juce::File& packRoot);

    /** Whether the folder looks like a complete folder of that kind: for "render/ui" it
        holds scene.json as a regular file; for any other kind splash.png or, failing
        that, icon_256.png. [any thread] */
    static bool valid (const juce::File& folder, const juce::String& kind);

    /** Where installed packs live: the common application-data folder (/opt here)
        + "/Tovmark/ResourcePacks". [any thread] */
    static juce::File packRoot();

    static constexpr const char* setDocumentName = "tov-resource-set.json";
    static constexpr const char* manifestName = "resource-manifest.json";
    static constexpr juce::int64 maxSetDocumentBytes = 4096;
    static constexpr juce::int64 maxManifestBytes = 2097152;
};
} // namespace ZB
