// Resource sets: the set document beside the module and the manifest of the pack it names.
#include "tests/fuzz/FuzzSupport.h"

#include "ui/foundation/ResourcePaths.h"

#include <juce_cryptography/juce_cryptography.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto& root = FuzzSupport::scratch();
    const auto module = root.getChildFile ("module");
    const auto packs = root.getChildFile ("packs");
    const auto setDocument = module.getChildFile ("Resources").getChildFile (ZB::ResourcePaths::setDocumentName);
    setDocument.getParentDirectory().createDirectory();

    // As a set document.
    FuzzSupport::put (setDocument, data, size);
    juce::ignoreUnused (ZB::ResourcePaths::findFrom (module, "render/ui", packs));

    // As the manifest of a pack that a good set document names, so its digest matches.
    const auto bytes = FuzzSupport::bytesOf (data, size);
    const auto id = juce::SHA256 (bytes).toHexString();
    const auto resources = packs.getChildFile (id + ".bundle").getChildFile ("Contents").getChildFile ("Resources");
    resources.getChildFile ("render/ui").createDirectory();
    resources.getChildFile ("render/ui/scene.json").replaceWithText ("{}");
    FuzzSupport::put (resources.getChildFile (ZB::ResourcePaths::manifestName), data, size);
    setDocument.replaceWithText ("{\"schema\":1,\"resource_set\":\"" + id + "\"}");
    juce::ignoreUnused (ZB::ResourcePaths::findFrom (module, "render/ui", packs));

    packs.deleteRecursively();
    return 0;
}
