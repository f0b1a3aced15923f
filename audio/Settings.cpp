/*
 * Moves values between host units, the engine's atomic fields and display text, guided by one
 * table row at a time. Number and choice rows reach their field through numberIn, toggle rows
 * through their own member pointer, with the inverted flag applied on the way in and out.
 */
#include "Settings.h"

#include <cmath>

std::atomic<float>& Settings::numberIn (const Setting& s, Engine::Params& params) noexcept
{
    // Band rows have a null number pointer, so the band test must come first. Toggle rows have
    // neither and must not be passed here.
    return s.eqBand >= 0 ? params.eqDb[static_cast<std::size_t> (s.eqBand)] : params.*(s.number);
}

float Settings::hostValue (const Setting& s, const Engine::Params& params) noexcept
{
    auto& p = const_cast<Engine::Params&> (params); // loads only
    if (s.kind == Kind::toggle)
        return (p.*(s.toggle)).load() != s.inverted ? 1.0f : 0.0f;
    // Undoes the factor that setFromHost applies: a width field of 1.5 gives 150.
    return numberIn (s, p).load() / s.factor;
}

void Settings::setFromHost (const Setting& s, Engine::Params& params, float v) noexcept
{
    if (s.kind == Kind::toggle)
        (params.*(s.toggle)).store ((v >= 0.5f) != s.inverted);
    else
        numberIn (s, params).store (v * s.factor);
}

void Settings::setSwitch (const Setting& s, Engine::Params& params, bool on) noexcept
{
    (params.*(s.toggle)).store (on != s.inverted);
}

void Settings::storeDefaults (Engine::Params& params, bool exceptKeptOnReset) noexcept
{
    for (const auto& s : table)
    {
        if (exceptKeptOnReset && s.keptOnReset)
            continue;
        if (s.kind == Kind::toggle)
        {
            // The metronome's sync row has no engine field, and setSwitch does not check for null.
            if (s.toggle != nullptr)
                setSwitch (s, params, s.defaultValue >= 0.5f);
        }
        else
        {
            numberIn (s, params).store (s.fieldDefault());
        }
    }
}

int Settings::textDecimals (const juce::String& unit, float minimum, float maximum)
{
    if (unit == "dB")
        return 1;
    // The short delay spans 37.5 ms and gets one decimal; the long one spans 1180 ms and gets
    // none.
    if (unit == "ms")
        return maximum - minimum < 100.0f ? 1 : 0;
    if (unit == "%")
        return 0;
    return 2; // seconds and the plain 0..1 and -1..1 amounts
}

juce::String Settings::valueText (float value, int decimals, const juce::String& unit)
{
    const auto scale = std::pow (10.0, decimals);
    auto rounded = std::round ((double) value * scale) / scale;
    if (rounded == 0.0)
        rounded = 0.0; // no "-0.0" for a value that rounds to nothing
    auto text = decimals > 0 ? juce::String (rounded, decimals) : juce::String (juce::roundToInt (rounded));
    return unit.isEmpty() ? text : text + " " + unit;
}

//==============================================================================
// The record starts from the table, so its defaults and the host's cannot drift apart.
Engine::Params::Params() noexcept
{
    Settings::storeDefaults (*this);
}
