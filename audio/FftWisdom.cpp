#include "audio/FftWisdom.h"

#include "common/AppPaths.h"
#include "audio/engine/Convolver.h"

#include <mutex>
#include <string>

namespace FftWisdom
{
juce::File bundledFile (const juce::File& moduleFile)
{
    return moduleFile.getParentDirectory().getSiblingFile ("Resources").getChildFile ("fftw-wisdom");
}

bool importFrom (const juce::File& file)
{
    const auto bytes = AppPaths::readRegularFile (file, maxBytes);
    if (! bytes.has_value() || bytes->getSize() == 0)
        return false;

    // FFTW reads a C string; a zero byte inside the file simply ends it early.
    const std::string text (static_cast<const char*> (bytes->getData()), bytes->getSize());
    return Convolver::importWisdom (text.c_str());
}

void importBundledOnce()
{
    static std::once_flag once;
    std::call_once (once, []
                    { importFrom (bundledFile (juce::File::getSpecialLocation (juce::File::currentExecutableFile))); });
}
} // namespace FftWisdom
