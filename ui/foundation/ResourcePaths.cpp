#include "ui/foundation/ResourcePaths.h"

#include "common/AppPaths.h"
#include "common/DocumentGuard.h"
#include "common/UnityId.h"

#include <juce_cryptography/juce_cryptography.h>


#include <limits>
#include <optional>

namespace ZB
{
namespace TOV_UNITY_ID
{
namespace
{
    // A kind is one or more plain folder names: nothing that could lead the result to the
    // root, out of the searched folder or into a parent.
    bool isPlainRelativePath (const juce::String& kind)
    {
        if (kind.isEmpty() || kind.startsWithChar ('/'))
            return false;
        for (const auto& part : juce::StringArray::fromTokens (kind, "/", ""))
            if (part.isEmpty() || part == "." || part == "..")
                return false;
        return true;
    }

    // The whole file, when it is a regular file of at most limit bytes.
    std::optional<juce::MemoryBlock> readSmallFile (const juce::File& file, juce::int64 limit)
    {
        return AppPaths::readRegularFile (file, limit);
    }

    // The guard reads the decoded text, the one the parser sees: a document with a UTF-16
    // byte order mark is converted first, and its raw bytes would mislead any count.
    std::optional<juce::var> parseJson (const juce::MemoryBlock& data)
    {
        const auto parsed = DocumentGuard::parseJson (juce::String::createStringFromData (data.getData(), (int) data.getSize()));
        if (parsed.isVoid())
            return {};
        return parsed;
    }

    // "schema" must be a number that is 1 when taken as an integer.
    bool schemaIsOne (const juce::var& document)
    {
        const auto schema = document.getProperty ("schema", {});
        if (schema.isInt() || schema.isInt64())
            return (juce::int64) schema == 1;
        if (schema.isDouble())
        {
            const auto value = (double) schema;
            // Out-of-range doubles are refused before the conversion, which would be undefined.
            return value > (double) std::numeric_limits<int>::min() - 1.0 && value < (double) std::numeric_limits<int>::max() + 1.0 && (int) value == 1;
        }
        return false;
    }

    bool isSetId (const juce::var& value)
    {
        if (!value.isString())
            return false;
        const auto text = value.toString();
        return text.length() == 64 && text.containsOnly ("0123456789abcdef");
    }

    juce::File resolveSet (const juce::File& setDocument, const juce::String& kind, const juce::File& packRoot)
    {
        const auto document = readSmallFile (setDocument, ResourcePaths::maxSetDocumentBytes);
        if (!document.has_value())
            return {};
        const auto set = parseJson (*document);
        if (!set.has_value() || !schemaIsOne (*set))
            return {};
        const auto id = set->getProperty ("resource_set", {});
        if (!isSetId (id))
            return {};

        const auto pack = packRoot.getChildFile (id.toString() + ".bundle").getChildFile ("Contents");
        const auto manifestBytes = readSmallFile (pack.getChildFile ("Resources").getChildFile (ResourcePaths::manifestName),
                                                  ResourcePaths::maxManifestBytes);
        if (!manifestBytes.has_value())
            return {};
        if (juce::SHA256 (*manifestBytes).toHexString() != id.toString())
            return {};

        const auto manifest = parseJson (*manifestBytes);
        if (!manifest.has_value() || !schemaIsOne (*manifest) || !manifest->getProperty ("files", {}).isArray())
            return {};

        const auto folder = pack.getChildFile ("Resources").getChildFile (kind);
        return ResourcePaths::valid (folder, kind) ? folder : juce::File();
    }
} // namespace
} // namespace TOV_UNITY_ID

juce::File ResourcePaths::find (const juce::String& kind)
{
    const auto module = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return findFrom (module.getParentDirectory(), kind, packRoot());
}

juce::File ResourcePaths::findFrom (const juce::File& startFolder, const juce::String& kind, const juce::File& packRootFolder)
{
    using namespace TOV_UNITY_ID;
    if (!isPlainRelativePath (kind))
        return {};

    for (auto dir = startFolder;;)
    {
        if (dir.getFullPathName().isEmpty() || !dir.exists())
            return {};

        // A module that names a pack uses only that pack, whatever the outcome.
        const auto setDocument = dir.getChildFile ("Resources").getChildFile (setDocumentName);
        if (AppPaths::isRegularFile (setDocument))
            return resolveSet (setDocument, kind, packRootFolder);

        for (const auto& candidate : { dir.getChildFile (kind), dir.getChildFile ("Resources").getChildFile (kind) })
            if (valid (candidate, kind))
                return candidate;

        const auto parent = dir.getParentDirectory();
        if (parent.getFullPathName().equalsIgnoreCase (dir.getFullPathName()))
            return {};
        dir = parent;
    }
}

bool ResourcePaths::valid (const juce::File& folder, const juce::String& kind)
{
    if (folder.getFullPathName().isEmpty())
        return false;
    if (kind == "render/ui")
        return AppPaths::isRegularFile (folder.getChildFile ("scene.json"));
    return AppPaths::isRegularFile (folder.getChildFile ("splash.png")) || AppPaths::isRegularFile (folder.getChildFile ("icon_256.png"));
}

juce::File ResourcePaths::packRoot()
{
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
        .getChildFile ("Tovmark")
        .getChildFile ("ResourcePacks");
}
} // namespace ZB
