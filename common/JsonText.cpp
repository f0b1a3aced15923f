#include "common/JsonText.h"

#include "common/UnityId.h"

#include <string>

namespace ZB::JsonText
{
namespace TOV_UNITY_ID
{
namespace
{
    int hexValue (char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    /** The value of the four hex digits at text[at], or -1. */
    int escapedUnit (const std::string& text, size_t at)
    {
        if (at + 4 > text.size())
            return -1;

        int value = 0;
        for (size_t i = 0; i < 4; ++i)
        {
            const auto digit = hexValue (text[at + i]);
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    // Control characters, DEL and the C1 controls stay escaped; so does anything that is not
    // a whole character (a lone surrogate).
    bool keepsEscape (int codePoint)
    {
        return codePoint < 0xa0 || (codePoint >= 0xd800 && codePoint <= 0xdfff);
    }
} // namespace
} // namespace TOV_UNITY_ID

juce::String write (const juce::var& value, bool allOnOneLine)
{
    using namespace TOV_UNITY_ID;
    // The framework's writer emits only ASCII, and a backslash in its output always starts
    // an escape (a literal one is written as a pair), so the escapes can be read off in
    // a single pass without tracking where strings begin and end.
    const auto framework = juce::JSON::toString (value, allOnOneLine, 15).toStdString();

    juce::MemoryOutputStream out (framework.size() + 16);
    const auto length = framework.size();

    for (size_t i = 0; i < length; ++i)
    {
        const auto c = framework[i];
        if (c != '\\' || i + 1 >= length)
        {
            out.writeByte (c);
            continue;
        }

        const auto kind = framework[i + 1];
        if (kind == 'a')
        {
            out << "\\u0007";
            ++i;
            continue;
        }

        const auto unit = kind == 'u' ? escapedUnit (framework, i + 2) : -1;
        auto codePoint = unit;
        size_t consumed = 6;

        if (unit >= 0xd800 && unit <= 0xdbff && i + 7 < length && framework[i + 6] == '\\' && framework[i + 7] == 'u')
        {
            const auto low = escapedUnit (framework, i + 8);
            if (low >= 0xdc00 && low <= 0xdfff)
            {
                codePoint = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                consumed = 12;
            }
        }

        if (unit < 0 || keepsEscape (codePoint))
        {
            out.writeByte (c);
            out.writeByte (kind);
            ++i;
            continue;
        }

        out.appendUTF8Char (static_cast<juce::juce_wchar> (codePoint));
        i += consumed - 1;
    }
    return out.toUTF8();
}
} // namespace ZB::JsonText
