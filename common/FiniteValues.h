#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace ZB
{
/** The value, or the fallback when the value is not finite. [any thread] */
template <typename T>
T finiteOr (T value, T fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

/** The attribute as a number: the fallback when the attribute is missing or not finite. Text that
    does not start with a number reads as 0. [any thread] */
inline double readNumberAttribute (const juce::XmlElement& element, const char* name, double fallback)
{
    if (! element.hasAttribute (name))
        return fallback;
    auto p = element.getStringAttribute (name).getCharPointer();
    return finiteOr (juce::CharacterFunctions::readDoubleValue (p), fallback);
}
} // namespace ZB
