/*
 * Walks the generated resource table, looking up each entry's bytes and original file name by its
 * resource name, and builds a fresh map on every call.
 */
#include "BundledAssets.h"

#include <TovAssetData.h>

std::map<juce::String, juce::MemoryBlock> ZB::bundledAssets()
{
    std::map<juce::String, juce::MemoryBlock> assets;
    for (int i = 0; i < TovAssetData::namedResourceListSize; ++i)
    {
        const char* resource = TovAssetData::namedResourceList[i];
        int size = 0;
        const char* data = TovAssetData::getNamedResource (resource, size);
        const char* original = TovAssetData::getNamedResourceOriginalFilename (resource);
        // An entry whose lookup fails is left out silently, and a repeated original name replaces
        // the earlier entry.
        if (data != nullptr && original != nullptr && size >= 0)
            assets[juce::String::fromUTF8 (original)] = juce::MemoryBlock (data, static_cast<size_t> (size));
    }
    return assets;
}
