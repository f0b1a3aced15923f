#include "Onboarding.h"

#include "common/AppPaths.h"
#include "common/UnityId.h"

#include <climits>
#include <cstdlib>
#include <optional>

namespace TOV_UNITY_ID
{
namespace
{
    // Each file holds a few characters; a larger one is not ours and reads as empty.
    constexpr juce::int64 maxFileBytes = 4096;

    /** The second number of a "1:<n>" progress text; nothing when the file is missing, does not
        hold exactly two tokens, or its first token does not read as 1. */
    std::optional<int> progressNumber (const juce::File& file)
    {
        const auto text = AppPaths::readRegularText (file, maxFileBytes).value_or (juce::String());
        const auto tokens = juce::StringArray::fromTokens (text, ":", "");
        if (tokens.size() == 2 && Onboarding::readInt (tokens[0]) == 1)
            return Onboarding::readInt (tokens[1]);
        return std::nullopt;
    }

    juce::File stepFile (const juce::File& marker)
    {
        return marker.getSiblingFile (marker.getFileName() + "-progress");
    }
} // namespace
} // namespace TOV_UNITY_ID

namespace Onboarding
{
Speech speech (Scene scene)
{
    if (scene == 4)
        return { "Your DAW looks after the audio.", "Pick your interface in its audio settings.", 2.4 };
    if (scene == 8)
        return { "Make yourself at home.", "Click anything to walk up to it.", 4.2 };
    return {};
}

double typingSeconds (const Speech& line)
{
    return 0.06 + 0.032 * (double) line.title.length();
}

int readInt (const juce::String& text)
{
    const auto value = std::strtol (text.toRawUTF8(), nullptr, 10);
    return (int) juce::jlimit ((long) INT_MIN, (long) INT_MAX, value);
}

void Dialogue::resume (const juce::File& marker)
{
    using namespace TOV_UNITY_ID;
    const auto step = juce::jlimit (1, 3, progressNumber (stepFile (marker)).value_or (1));
    setScene (step == 1 ? 4 : 8);

    // The scene file is finer than the step file and wins when it names a known scene; the
    // numbers around the script's two scenes belong to the nearer one.
    if (const auto v = progressNumber (stateFile (marker)); v.has_value() && *v >= 1 && *v <= 10)
        setScene (*v >= 5 && *v <= 8 ? 8 : 4);
}

void Dialogue::save (const juce::File& marker) const
{
    using namespace TOV_UNITY_ID;
    if (scene == 0 || AppPaths::isRegularFile (marker))
        return;
    marker.getParentDirectory().createDirectory();
    if (AppPaths::replaceFileText (stepFile (marker), scene == 8 ? "1:3" : "1:1"))
        AppPaths::replaceFileText (stateFile (marker), "1:" + juce::String (scene));
}

juce::File Dialogue::stateFile (const juce::File& marker)
{
    return marker.getSiblingFile (marker.getFileName() + "-dialogue-progress");
}

void complete (const juce::File& marker)
{
    using namespace TOV_UNITY_ID;
    if (marker.isDirectory())
        return;
    marker.getParentDirectory().createDirectory();
    auto n = 0;
    if (AppPaths::isRegularFile (marker))
    {
        // A marker that is there but cannot be read already marks the guide as done; it is
        // kept as it is rather than replaced by a smaller count.
        const auto text = AppPaths::readRegularText (marker, maxFileBytes);
        if (!text.has_value())
            return;
        n = juce::jmax (1, readInt (*text));
    }
    AppPaths::replaceFileText (marker, juce::String (juce::jmax (1, n)));
}
} // namespace Onboarding
