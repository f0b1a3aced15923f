#include "audio/DocumentGuard.h"

#include <strings.h>

#include <cstring>
#include <string_view>

namespace ZB::DocumentGuard
{
namespace
{
    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    bool isHexDigit (char c) noexcept { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    bool isLetter (char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    /** The continuation bytes JUCE's UTF-8 pointer expects after this byte. */
    int continuationBytes (unsigned char lead) noexcept
    {
        if (lead < 0xc0)
            return 0;
        if (lead < 0xe0)
            return 1;
        return lead < 0xf0 ? 2 : 3;
    }

    /** Whether every lead byte has the continuation bytes its pattern announces. JUCE's
        character pointer steps over a character by its lead byte alone in places and stops
        at the first non-continuation byte in others; only framed text is read one way. */
    bool isFramedUtf8 (const char* text) noexcept
    {
        for (auto* p = reinterpret_cast<const unsigned char*> (text); *p != 0; ++p)
        {
            // A stray continuation byte decodes as its low six bits: 0xb9 reads as '9', so a
            // number could run on past where the guard saw it end.
            if ((*p & 0xc0) == 0x80)
                return false;

            const auto extra = continuationBytes (*p);
            for (int i = 0; i < extra; ++i)
                if ((*++p & 0xc0) != 0x80)
                    return false; // also ends at the terminator
        }
        return true;
    }

    //==============================================================================
    // JSON, read as juce::JSON::parse reads it: one object or array, then nothing more.

    /** Past the closing quote of the string that opens at p; nullptr when it never ends. */
    const char* endOfJsonString (const char* p) noexcept
    {
        const auto quote = *p++;
        for (; *p != 0; ++p)
        {
            if (*p == '\\')
            {
                if (*++p == 0)
                    return nullptr;
            }
            else if (*p == quote)
            {
                return p + 1;
            }
        }
        return nullptr;
    }

    /** Whether the digits [first, end) fit the 64-bit integer JUCE gathers them in. */
    bool fitsInt64 (const char* first, const char* end) noexcept
    {
        while (first != end && *first == '0')
            ++first;
        constexpr std::string_view largest = "9223372036854775807";
        const auto digits = static_cast<size_t> (end - first);
        return digits < largest.size() || (digits == largest.size() && std::string_view (first, digits) <= largest);
    }

    /** Past the number that starts at the digit p; nullptr for one JUCE would read with
        overflow. JUCE 7.0.5 gathers the integer digits in an int64 and the exponent in an
        int, unchecked; the fraction's digits beyond the eighteenth are skipped safely. */
    const char* endOfJsonNumber (const char* p) noexcept
    {
        const auto* integerEnd = p;
        while (isDigit (*integerEnd))
            ++integerEnd;
        if (!fitsInt64 (p, integerEnd))
            return nullptr;

        p = integerEnd;
        if (*p == '.')
        {
            do
                ++p;
            while (isDigit (*p));
        }

        if (*p == 'e' || *p == 'E')
        {
            if (p[1] == '+' || p[1] == '-')
                ++p;
            const auto* exponent = ++p;
            while (isDigit (*p))
                ++p;
            if (p - exponent > maxExponentDigits)
                return nullptr;
        }
        return p;
    }

    //==============================================================================
    // XML, read as juce::XmlDocument reads it: prolog, then the root element and nothing
    // after it. Anything JUCE would read in a way this walk does not follow is refused.

    class XmlWalk
    {
    public:
        explicit XmlWalk (const char* text) noexcept
            : p (text)
        {
        }

        bool isSafe() noexcept
        {
            if (!skipMisc())
                return false;
            if (startsWith ("<!DOCTYPE") && !(skipDoctype() && skipMisc()))
                return false;
            if (*p != '<')
                return false;

            for (int depth = 0;;)
            {
                // Here p is at the '<' of a start tag.
                if (++depth > maxDepth)
                    return false;
                const auto tag = startTag();
                if (tag == Tag::broken)
                    return false;
                if (tag == Tag::empty && --depth == 0)
                    return true;

                // The content of the innermost open element, up to the next start tag.
                for (;;)
                {
                    if (*p == 0)
                        return false;
                    if (*p == '&')
                    {
                        if (!skipReference())
                            return false;
                    }
                    else if (*p != '<')
                    {
                        ++p;
                    }
                    else if (startsWith ("<!--"))
                    {
                        if (!skipPast (4, "-->"))
                            return false;
                    }
                    else if (startsWith ("<?"))
                    {
                        if (!skipPast (2, "?>"))
                            return false;
                    }
                    else if (startsWith ("<![CDATA["))
                    {
                        if (!skipPast (9, "]]>"))
                            return false;
                    }
                    else if (p[1] == '/')
                    {
                        // JUCE closes the innermost element at the next '>', whatever the name.
                        if (!skipPast (2, ">"))
                            return false;
                        if (--depth == 0)
                            return true;
                    }
                    else
                    {
                        break;
                    }
                }
            }
        }

    private:
        enum class Tag
        {
            open,
            empty,
            broken
        };

        static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

        // The name characters of JUCE's reader below 128; it takes some letters above too,
        // which the guard refuses rather than second-guess.
        static bool isNameChar (char c) noexcept { return isLetter (c) || isDigit (c) || c == '_' || c == '-' || c == ':' || c == '.'; }

        bool startsWith (std::string_view s) const noexcept { return std::strncmp (p, s.data(), s.size()) == 0; }

        bool startsWithIgnoringCase (std::string_view s) const noexcept { return strncasecmp (p, s.data(), s.size()) == 0; }

        void skipSpaces() noexcept
        {
            while (isSpace (*p))
                ++p;
        }

        /** Moves past the opening of length openLength and then past the next terminator;
            false when there is none. */
        bool skipPast (size_t openLength, const char* terminator) noexcept
        {
            const auto* found = std::strstr (p + openLength, terminator);
            if (found == nullptr)
                return false;
            p = found + std::strlen (terminator);
            return true;
        }

        /** White space, comments and processing instructions before the root. */
        bool skipMisc() noexcept
        {
            for (;;)
            {
                skipSpaces();
                if (startsWith ("<!--"))
                {
                    if (!skipPast (4, "-->"))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    if (!skipPast (2, "?>"))
                        return false;
                }
                else
                {
                    return true;
                }
            }
        }

        /** JUCE skips the document type by counting angle brackets, quotes or not. */
        bool skipDoctype() noexcept
        {
            p += 9;
            for (int open = 1; open > 0; ++p)
            {
                if (*p == 0)
                    return false;
                if (*p == '<')
                    ++open;
                else if (*p == '>')
                    --open;
            }
            return true;
        }

        /** A name of plain characters, followed by a plain character. */
        bool skipName() noexcept
        {
            const auto* start = p;
            while (isNameChar (*p))
                ++p;
            return p != start && static_cast<unsigned char> (*p) < 0x80;
        }

        /** A reference JUCE expands in place: one of the five predefined entities or a
            numeric character reference within JUCE's digit limits. Others would be looked
            up in the document type, whose text may expand into more markup. */
        bool skipReference() noexcept
        {
            ++p;
            for (const std::string_view name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                if (startsWithIgnoringCase (name))
                {
                    p += name.size();
                    return true;
                }
            }

            if (*p++ != '#')
                return false;
            const bool hex = *p == 'x' || *p == 'X';
            if (hex)
                ++p;
            int digits = 0;
            for (; hex ? isHexDigit (*p) : isDigit (*p); ++p)
                ++digits;
            if (digits == 0 || digits > (hex ? 8 : 12) || *p != ';')
                return false;
            ++p;
            return true;
        }

        /** The start tag at p, up to and including its '>' or "/>". */
        Tag startTag() noexcept
        {
            ++p;
            if (!skipName())
                return Tag::broken;

            for (;;)
            {
                skipSpaces();
                if (*p == '>')
                {
                    ++p;
                    return Tag::open;
                }
                if (*p == '/')
                {
                    if (p[1] != '>')
                        return Tag::broken;
                    p += 2;
                    return Tag::empty;
                }

                if (!skipName())
                    return Tag::broken;
                skipSpaces();
                if (*p != '=')
                    return Tag::broken;
                ++p;
                skipSpaces();

                const auto quote = *p;
                if (quote != '"' && quote != '\'')
                    return Tag::broken;
                // A '<' inside the value is plain text to JUCE.
                for (++p; *p != quote;)
                {
                    if (*p == 0)
                        return Tag::broken;
                    if (*p == '&')
                    {
                        if (!skipReference())
                            return Tag::broken;
                    }
                    else
                    {
                        ++p;
                    }
                }
                ++p;
            }
        }

        const char* p;
    };
} // namespace

bool isSafeJson (const juce::String& text) noexcept
{
    const auto* s = text.toRawUTF8();
    if (!isFramedUtf8 (s))
        return false;

    int depth = 0;
    for (const auto* p = s; *p != 0;)
    {
        const auto c = *p;
        if (c == '"' || c == '\'')
        {
            // JUCE takes single-quoted strings as values too.
            p = endOfJsonString (p);
            if (p == nullptr)
                return false;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
            ++p;
        }
        else if (c == ']' || c == '}')
        {
            // Closing the outermost value ends JUCE's reading, and a closer before any
            // opener ends it with an error: nothing after either is parsed.
            if (depth <= 1)
                return true;
            --depth;
            ++p;
        }
        else if (c == '-')
        {
            // JUCE takes whatever follows a minus as the number's first digit.
            if (!isDigit (p[1]))
                return false;
            ++p;
        }
        else if (isDigit (c))
        {
            p = endOfJsonNumber (p);
            if (p == nullptr)
                return false;
        }
        else
        {
            ++p;
        }
    }
    return true;
}

bool isSafeXml (const juce::String& text) noexcept
{
    const auto* s = text.toRawUTF8();
    return isFramedUtf8 (s) && XmlWalk (s).isSafe();
}

juce::var parseJson (const juce::String& text)
{
    if (!isSafeJson (text))
        return {};
    return juce::JSON::parse (text);
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text)
{
    if (!isSafeXml (text))
        return {};
    return juce::parseXML (text);
}
} // namespace ZB::DocumentGuard
