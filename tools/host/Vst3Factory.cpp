/*
 * Reads what a VST3 module says about itself without creating a plug-in instance. readVst3Factory
 * finds the shared library inside the bundle, loads and enters it, then copies the factory's
 * details and class list into plain JUCE values that outlive the module. The order matters: load,
 * enter, get the factory, read, release the interfaces, leave, unload. LoadedModule does the last
 * two on every way out, so an early return needs no cleanup of its own.
 */
#include "tools/host/Vst3Factory.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <cstring>
#include <dlfcn.h>

namespace tovhost
{
namespace
{
    juce::String fromFixedText (const char* text, size_t capacity)
    {
        // The fields are fixed arrays, and a text that fills one may lack its terminating zero.
        // strnlen stops at capacity, so nothing past the array is read.
        return juce::String::fromUTF8 (text, (int) strnlen (text, capacity));
    }

    // Chosen when the host is compiled, not by asking the machine: a process can only load modules
    // of its own architecture.
    juce::String architectureFolder()
    {
#if defined(__x86_64__)
        return "x86_64-linux";
#elif defined(__aarch64__)
        return "aarch64-linux";
#elif defined(__i386__)
        return "i386-linux";
#else
        return "unknown-linux";
#endif
    }

    /** Keeps the module loaded, and entered, for as long as the factory is read. */
    struct LoadedModule
    {
        void* handle = nullptr;
        // Set only after ModuleEntry has succeeded, so a module that refused to start is unloaded
        // without being left.
        bool (*moduleExit)() = nullptr;

        // moduleExit is code inside the library, so it has to run before dlclose may unmap it.
        ~LoadedModule()
        {
            if (moduleExit != nullptr)
                moduleExit();

            if (handle != nullptr)
                dlclose (handle);
        }
    };

    // Gives null when the module does not export name. Function must be a pointer type that
    // matches the exported function, as nothing checks the cast.
    template <typename Function>
    Function findSymbol (void* handle, const char* name)
    {
        return reinterpret_cast<Function> (dlsym (handle, name));
    }
} // namespace

juce::String Vst3ClassEntry::classIdHex() const
{
    // The group size of 0 leaves out spaces between bytes, so 16 bytes give exactly 32 digits.
    return juce::String::toHexString (classId.data(), (int) classId.size(), 0).toUpperCase();
}

// Only builds the path; readVst3Factory tests whether the file exists.
juce::File vst3ModuleFile (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents")
        .getChildFile (architectureFolder())
        .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

std::optional<Vst3FactoryInfo> readVst3Factory (const juce::File& bundle, juce::String& message)
{
    if (! bundle.isDirectory())
    {
        message = "No VST3 bundle at " + bundle.getFullPathName() + ".";
        return {};
    }

    const auto moduleFile = vst3ModuleFile (bundle);

    if (! moduleFile.existsAsFile())
    {
        message = "The bundle has no module for this machine: " + moduleFile.getFullPathName() + " is missing.";
        return {};
    }

    LoadedModule module;
    // RTLD_NOW resolves every function at once, so an unresolved symbol fails here with a message
    // and not in a later call. RTLD_LOCAL keeps the module's symbols from being used to resolve
    // those of libraries loaded afterwards.
    module.handle = dlopen (moduleFile.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (module.handle == nullptr)
    {
        // dlerror clears the error as it reports it, so it is called once and the result kept.
        const auto* reason = dlerror();
        message = "Could not load " + moduleFile.getFullPathName() + ": " + juce::String::fromUTF8 (reason != nullptr ? reason : "unknown error");
        return {};
    }

    const auto getFactory = findSymbol<GetFactoryProc> (module.handle, "GetPluginFactory");

    if (getFactory == nullptr)
    {
        message = moduleFile.getFullPathName() + " is not a VST3 module: it exports no GetPluginFactory.";
        return {};
    }

    // Linux modules must be entered before their factory is asked for, and left afterwards.
    if (const auto moduleEntry = findSymbol<bool (*) (void*)> (module.handle, "ModuleEntry"))
    {
        if (! moduleEntry (module.handle))
        {
            message = "The module " + moduleFile.getFullPathName() + " refused to start (ModuleEntry failed).";
            return {};
        }

        module.moduleExit = findSymbol<bool (*)()> (module.handle, "ModuleExit");
    }

    // The caller owns a reference to the returned factory, given back by release at the end.
    auto* factory = getFactory();

    if (factory == nullptr)
    {
        message = "The module " + moduleFile.getFullPathName() + " returned no factory.";
        return {};
    }

    Vst3FactoryInfo result;

    Steinberg::PFactoryInfo factoryInfo{};
    // If this fails, the vendor fields stay empty and the classes are still read.
    if (factory->getFactoryInfo (&factoryInfo) == Steinberg::kResultOk)
    {
        result.vendor = fromFixedText (factoryInfo.vendor, sizeof (factoryInfo.vendor));
        result.url = fromFixedText (factoryInfo.url, sizeof (factoryInfo.url));
        result.email = fromFixedText (factoryInfo.email, sizeof (factoryInfo.email));
        result.flags = factoryInfo.flags;
    }

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // Success adds a reference that needs its own release. Null means that the factory offers only
    // the basic class info.
    if (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)) != Steinberg::kResultOk)
        factory2 = nullptr;

    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info{};
        if (factory->getClassInfo (i, &info) != Steinberg::kResultOk)
            continue;

        Vst3ClassEntry entry;
        // Copied byte for byte, which keeps the order that classIdHex prints.
        std::memcpy (entry.classId.data(), info.cid, entry.classId.size());
        entry.cardinality = info.cardinality;
        entry.category = fromFixedText (info.category, sizeof (info.category));
        entry.name = fromFixedText (info.name, sizeof (info.name));

        Steinberg::PClassInfo2 info2{};
        // The same index i names the same class in both interfaces. When this fails, the entry
        // keeps its category and name, and the extra fields stay empty.
        if (factory2 != nullptr && factory2->getClassInfo2 (i, &info2) == Steinberg::kResultOk)
        {
            entry.classFlags = info2.classFlags;
            entry.subCategories = fromFixedText (info2.subCategories, sizeof (info2.subCategories));
            entry.vendor = fromFixedText (info2.vendor, sizeof (info2.vendor));
            entry.version = fromFixedText (info2.version, sizeof (info2.version));
            entry.sdkVersion = fromFixedText (info2.sdkVersion, sizeof (info2.sdkVersion));
        }

        result.classes.push_back (entry);
    }

    // Both releases run code in the module, so they must come before module is destroyed on
    // return.
    if (factory2 != nullptr)
        factory2->release();

    factory->release();
    return result;
}
} // namespace tovhost
