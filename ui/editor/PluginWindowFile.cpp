/*
 * Saves and restores the editor's size as a small XML text. Reading goes from a bounded file read
 * to text, then to the parsed root element and its two attributes. Both directions pass through
 * isValid, so a bad size is neither written nor handed back. Failure shows as an empty optional or
 * false.
 */
#include "ui/editor/PluginWindowFile.h"

#include "common/AppPaths.h"
#include "common/DocumentGuard.h"
#include "audio/Presets.h"
#include "common/UnityId.h"

#include <climits>

namespace ZB::PluginWindow
{
namespace TOV_UNITY_ID
{
namespace
{
    // C's atoi, except that a number beyond int saturates instead of being undefined.
    int atoiValue (const juce::String& text) noexcept
    {
        auto p = text.getCharPointer();
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
            ++p;

        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;

        juce::int64 value = 0;
        // Clamping after each digit at INT_MAX + 1 keeps the 64-bit product far from overflow
        // however long the number is, and leaves room for INT_MIN once the sign is applied; a
        // positive value is then cut to INT_MAX. The text " 1064px" gives 1064.
        for (; *p >= '0' && *p <= '9'; ++p)
            value = std::min<juce::int64> (value * 10 + (*p - '0'), (juce::int64) INT_MAX + 1);

        value = negative ? -value : std::min<juce::int64> (value, INT_MAX);
        return (int) value;
    }
} // namespace
} // namespace TOV_UNITY_ID

juce::File windowFile()
{
    return Presets::folder().getChildFile ("plugin-window.xml");
}

std::optional<Size> parseWindowText (const juce::String& text)
{
    using namespace TOV_UNITY_ID;
    // The guard also refuses a file cut short inside its tag, so a crash or a full disk
    // while writing never yields half a number.
    const auto root = DocumentGuard::parseXml (text);
    if (root == nullptr || !root->getTagName().equalsIgnoreCase ("PluginWindow"))
        return {};

    // A missing attribute becomes 0 and so fails isValid's range check, which is why it needs no
    // test of its own.
    const Size size{ atoiValue (root->getStringAttribute ("width")), atoiValue (root->getStringAttribute ("height")) };
    if (!isValid (size))
        return {};
    return size;
}

juce::String windowText (Size size)
{
    juce::XmlElement element ("PluginWindow");
    element.setAttribute ("width", size.width);
    element.setAttribute ("height", size.height);
    return element.toString();
}

std::optional<Size> readWindowFile (const juce::File& file)
{
    if (file == juce::File())
        return {};

    const auto bytes = AppPaths::readRegularFile (file, maxFileBytes);
    if (!bytes.has_value())
        return {};
    // maxFileBytes bounds the block, so the narrowing to int loses nothing.
    return parseWindowText (juce::String::createStringFromData (bytes->getData(), (int) bytes->getSize()));
}

bool writeWindowFile (const juce::File& file, Size size)
{
    if (file == juce::File() || !isValid (size))
        return false;

    const auto text = windowText (size);
    return AppPaths::replaceFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace ZB::PluginWindow
