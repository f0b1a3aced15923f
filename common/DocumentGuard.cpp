#include "common/DocumentGuard.h"

#include "common/UnityId.h"

#include <pugixml.hpp>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ZB::DocumentGuard
{
namespace TOV_UNITY_ID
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
} // namespace TOV_UNITY_ID

bool isSafeJson (const juce::String& text) noexcept
{
    using namespace TOV_UNITY_ID;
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
    using namespace TOV_UNITY_ID;
    const auto* s = text.toRawUTF8();
    return isFramedUtf8 (s) && XmlWalk (s).isSafe();
}

namespace TOV_UNITY_ID
{
namespace
{
    //==============================================================================
    /** What both readers count across one document. */
    class Budget
    {
    public:
        explicit Budget (const CancelCheck& check)
            : cancelled (check)
        {
        }

        /** One more value, element or text; false once the document holds too many or the
            reading was cancelled. */
        bool addNode()
        {
            if (++nodes > maxNodes)
                return false;
            // The check may take a lock; asking every few hundred nodes keeps it cheap.
            return (nodes & 255) != 0 || !cancelled || !cancelled();
        }

        /** The name for these bytes; nullopt once the document names too many. The set is
            asked before the framework's pool, whose cost grows with every new name. */
        std::optional<juce::Identifier> name (std::string_view bytes)
        {
            if (names.size() < static_cast<size_t> (maxNames))
                names.emplace (bytes);
            else if (names.count (std::string (bytes)) == 0)
                return std::nullopt;
            return juce::Identifier (juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size())));
        }

        bool wasCancelled() const { return cancelled && cancelled(); }

    private:
        const CancelCheck& cancelled;
        int nodes = 0;
        std::unordered_set<std::string> names;
    };

    bool isJsonSpace (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

    void appendUtf8 (std::string& out, juce::uint32 c)
    {
        if (c < 0x80)
        {
            out += static_cast<char> (c);
            return;
        }
        char bytes[4];
        const auto n = c < 0x800 ? 2 : (c < 0x10000 ? 3 : 4);
        for (int i = n - 1; i > 0; --i, c >>= 6)
            bytes[i] = static_cast<char> (0x80 | (c & 0x3f));
        bytes[0] = static_cast<char> ((n == 2 ? 0xc0 : (n == 3 ? 0xe0 : 0xf0)) | c);
        out.append (bytes, static_cast<size_t> (n));
    }

    //==============================================================================
    /** JSON in the grammar juce::JSON::parse takes (single-quoted strings, trailing commas,
        its escapes, ints below 2^31 and int64 above, doubles read by the framework's own
        number reader), without recursion. */
    class JsonReader
    {
    public:
        JsonReader (const char* document, bool keepGoodValues, const CancelCheck& cancelled)
            : p (document), keepGood (keepGoodValues), budget (cancelled)
        {
        }

        juce::var read()
        {
            skipSpaces();
            if (*p == 0)
                return {};
            if (*p != '{' && *p != '[')
                return {};

            juce::var value;
            if (!open (value))
                return {};

            for (;;)
            {
                auto& frame = stack.back();
                bool closed = false;

                // Just after the opener or a comma: a closer, or the next member or element.
                skipSpaces();
                if (*p == (frame.isObject ? '}' : ']'))
                {
                    ++p;
                    closed = true;
                }
                else
                {
                    juce::Identifier key;
                    if (frame.isObject)
                    {
                        if (*p++ != '"')
                            return {};
                        if (!readString ('"') || text.empty())
                            return {};
                        const auto name = budget.name (text);
                        if (!name)
                            return {};
                        key = *name;
                        skipSpaces();
                        if (*p++ != ':')
                            return {};
                    }
                    else if (*p == 0)
                    {
                        return {};
                    }

                    juce::var item;
                    const auto got = readValue (item);
                    if (got == Got::broken)
                        return {};
                    if (got == Got::opened)
                    {
                        stack[stack.size() - 2].key = key;
                        continue;
                    }
                    if (!store (stack.back(), key, std::move (item)))
                        return {};
                    closed = !next();
                    if (failed)
                        return {};
                }

                // Closing: the finished container goes into the one around it.
                while (closed)
                {
                    auto done = std::move (stack.back());
                    stack.pop_back();
                    if (stack.empty())
                        return done.value;
                    auto& parent = stack.back();
                    if (!store (parent, parent.key, std::move (done.value)))
                        return {};
                    closed = !next();
                    if (failed)
                        return {};
                }
            }
        }

    private:
        struct Frame
        {
            juce::var value;
            bool isObject = false;
            int members = 0;
            juce::Identifier key; // of the member being read, in an object
        };

        enum class Got
        {
            value,
            opened,
            broken
        };

        void skipSpaces() noexcept
        {
            while (isJsonSpace (*p))
                ++p;
        }

        /** After a member or element: true at a comma, false at the matching closer (both
            consumed); anything else sets failed. */
        bool next() noexcept
        {
            skipSpaces();
            if (*p == ',')
            {
                ++p;
                return true;
            }
            if (*p == (stack.back().isObject ? '}' : ']'))
            {
                ++p;
                return false;
            }
            failed = true;
            return false;
        }

        /** Opens the container at p; one too deep is refused, or skipped to its end and
            stands as refused in value. */
        bool open (juce::var& value)
        {
            if (!budget.addNode())
                return false;
            if (static_cast<int> (stack.size()) >= maxDepth)
                return refuse (value) && skipContainer();

            Frame frame;
            frame.isObject = *p++ == '{';
            frame.value = frame.isObject ? juce::var (new juce::DynamicObject()) : juce::var (juce::Array<juce::var>());
            stack.push_back (std::move (frame));
            return true;
        }

        /** In keep-good mode a refused value stands as undefined and reading goes on;
            otherwise the whole document is refused. */
        bool refuse (juce::var& value) const
        {
            value = juce::var::undefined();
            return keepGood;
        }

        bool store (Frame& frame, const juce::Identifier& key, juce::var&& item)
        {
            if (frame.isObject)
            {
                if (++frame.members > maxMembers)
                {
                    // Too wide: the object stands as refused; the rest of it is still read
                    // for its syntax but nothing more is kept.
                    frame.value = juce::var::undefined();
                    return keepGood;
                }
                if (auto* object = frame.value.getDynamicObject())
                    object->setProperty (key, std::move (item));
            }
            else if (auto* array = frame.value.getArray())
            {
                array->add (std::move (item));
            }
            return true;
        }

        Got readValue (juce::var& value)
        {
            skipSpaces();
            const auto c = *p;
            if (c == '{' || c == '[')
            {
                const auto depthBefore = stack.size();
                if (!open (value))
                    return Got::broken;
                return stack.size() > depthBefore ? Got::opened : Got::value;
            }

            if (!budget.addNode())
                return Got::broken;

            if (c == '"' || c == '\'')
            {
                ++p;
                if (!readString (c))
                    return Got::broken;
                value = juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
                return Got::value;
            }
            if (c == '-')
            {
                ++p;
                skipSpaces();
                if (!isDigit (*p))
                    return Got::broken;
                return readNumber (value, true) ? Got::value : Got::broken;
            }
            if (isDigit (c))
                return readNumber (value, false) ? Got::value : Got::broken;

            for (const auto& [word, meaning] : { std::pair<std::string_view, juce::var> ("true", true),
                                                 std::pair<std::string_view, juce::var> ("false", false),
                                                 std::pair<std::string_view, juce::var> ("null", juce::var()) })
            {
                if (std::strncmp (p, word.data(), word.size()) == 0)
                {
                    p += word.size();
                    value = meaning;
                    return Got::value;
                }
            }
            return Got::broken;
        }

        bool readNumber (juce::var& value, bool negative)
        {
            const auto* start = p;
            while (isDigit (*p))
                ++p;
            const auto* integerEnd = p;

            if (*p == '.' || *p == 'e' || *p == 'E')
            {
                // Where the framework's number reader stops: digits, one point, digits, and
                // an exponent only when it has digits.
                if (*p == '.')
                    for (++p; isDigit (*p);)
                        ++p;
                bool exponentTooLong = false;
                if (*p == 'e' || *p == 'E')
                {
                    auto* q = p + 1;
                    if (*q == '+' || *q == '-')
                        ++q;
                    const auto* digits = q;
                    while (isDigit (*q))
                        ++q;
                    if (q != digits)
                    {
                        exponentTooLong = q - digits > maxExponentDigits;
                        p = q;
                    }
                }
                if (exponentTooLong)
                    return refuse (value);

                auto reader = juce::CharPointer_UTF8 (start);
                const auto d = juce::CharacterFunctions::readDoubleValue (reader);
                value = negative ? -d : d;
                return true;
            }

            if (!(isJsonSpace (*p) || *p == ',' || *p == '}' || *p == ']' || *p == 0))
                return false;
            if (!fitsInt64 (start, integerEnd))
                return refuse (value);

            juce::int64 magnitude = 0;
            for (const auto* d = start; d != integerEnd; ++d)
                magnitude = magnitude * 10 + (*d - '0');
            const auto signedValue = negative ? -magnitude : magnitude;
            if ((magnitude >> 31) != 0)
                value = signedValue;
            else
                value = static_cast<int> (signedValue);
            return true;
        }

        /** The string after its opening quote into text, escapes resolved; false when it
            never ends or holds a broken escape or a NUL, as the framework's reader has it. */
        bool readString (char quote)
        {
            text.clear();
            for (;;)
            {
                const auto c = *p++;
                if (c == quote)
                    return true;
                if (c == 0)
                    return false;
                if (c != '\\')
                {
                    text += c;
                    continue;
                }

                const auto e = *p++;
                switch (e)
                {
                    case 0: return false;
                    case 'a': text += '\a'; break;
                    case 'b': text += '\b'; break;
                    case 'f': text += '\f'; break;
                    case 'n': text += '\n'; break;
                    case 'r': text += '\r'; break;
                    case 't': text += '\t'; break;
                    case 'u':
                    {
                        auto unit = readHex4();
                        if (unit <= 0)
                            return false;
                        // A pair of surrogates is one character; the framework writes any
                        // character beyond 16 bits this way.
                        if (unit >= 0xd800 && unit < 0xdc00 && p[0] == '\\' && p[1] == 'u')
                        {
                            const auto* back = p;
                            p += 2;
                            const auto low = readHex4();
                            if (low >= 0xdc00 && low < 0xe000)
                                unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                            else
                                p = back;
                        }
                        appendUtf8 (text, static_cast<juce::uint32> (unit));
                        break;
                    }
                    default:
                        // Any other escaped character stands for itself, all its bytes.
                        text += e;
                        for (auto extra = continuationBytes (static_cast<unsigned char> (e)); extra > 0; --extra)
                            text += *p++;
                        break;
                }
            }
        }

        /** Four hex digits as a number; -1 when one is not a hex digit. */
        int readHex4() noexcept
        {
            int unit = 0;
            for (int i = 0; i < 4; ++i)
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (static_cast<unsigned char> (*p)));
                if (digit < 0)
                    return -1;
                ++p;
                unit = (unit << 4) + digit;
            }
            return unit;
        }

        /** Steps over the container at p to just past its closer, counting brackets outside
            strings; the skipped part is refused as a whole, so its finer syntax is not
            checked. */
        bool skipContainer() noexcept
        {
            ++p;
            for (long open = 1; open > 0;)
            {
                const auto c = *p++;
                if (c == 0)
                    return false;
                if (c == '"' || c == '\'')
                {
                    for (;;)
                    {
                        const auto s = *p++;
                        if (s == 0)
                            return false;
                        if (s == '\\' && *p++ == 0)
                            return false;
                        if (s == c)
                            break;
                    }
                }
                else if (c == '[' || c == '{')
                {
                    ++open;
                }
                else if (c == ']' || c == '}')
                {
                    --open;
                }
            }
            return true;
        }

        const char* p;
        const bool keepGood;
        Budget budget;
        std::vector<Frame> stack;
        std::string text;
        bool failed = false;
    };

    juce::var readJson (const juce::String& text, bool keepGoodValues, const CancelCheck& cancelled)
    {
        if (text.getNumBytesAsUTF8() > static_cast<size_t> (maxTextBytes))
            return {};
        const auto* s = text.toRawUTF8();
        if (!isFramedUtf8 (s))
            return {};
        auto value = JsonReader (s, keepGoodValues, cancelled).read();
        return (cancelled && cancelled()) ? juce::var() : value;
    }

    //==============================================================================
    /** Whether the number the framework's number reader (readDoubleValue, behind every
        getDoubleValue and getDoubleAttribute) would take from the start of the text keeps to
        the grammar JSON numbers are held to: an integer part that fits 64 bits and an
        exponent of at most maxExponentDigits digits. Its exponent is gathered in an int, so
        a longer one overflows it. Text that starts with no number passes. */
    bool isBoundedNumberText (const juce::String& value) noexcept
    {
        // Where the reader starts: past white space as the framework itself finds it.
        const auto* p = value.getCharPointer().findEndOfWhitespace().getAddress();
        if (*p == '+' || *p == '-')
            ++p;
        const auto* integer = p;
        while (isDigit (*p))
            ++p;
        if (!fitsInt64 (integer, p))
            return false;
        if (*p == '.')
            for (++p; isDigit (*p);)
                ++p;
        if (*p != 'e' && *p != 'E')
            return true;
        if (*++p == '+' || *p == '-')
            ++p;
        const auto* exponent = p;
        while (isDigit (*p))
            ++p;
        return p - exponent <= maxExponentDigits;
    }

    //==============================================================================
    /** Text or an attribute value with its references resolved into out, as the
        framework's reader resolves them: the five predefined entities in any letter case
        and numeric references. False for any other reference, which would name an entity of
        the document type. */
    bool resolveReferences (const char* s, std::string& out)
    {
        out.clear();
        for (const char* amp; (amp = std::strchr (s, '&')) != nullptr;)
        {
            out.append (s, static_cast<size_t> (amp - s));
            s = amp + 1;
            bool known = false;
            for (const auto& [name, c] : { std::pair<std::string_view, char> ("amp;", '&'), std::pair<std::string_view, char> ("quot;", '"'),
                                           std::pair<std::string_view, char> ("apos;", '\''), std::pair<std::string_view, char> ("lt;", '<'),
                                           std::pair<std::string_view, char> ("gt;", '>') })
            {
                if (strncasecmp (s, name.data(), name.size()) == 0)
                {
                    out += c;
                    s += name.size();
                    known = true;
                    break;
                }
            }
            if (known)
                continue;

            if (*s++ != '#')
                return false;
            const bool hex = *s == 'x' || *s == 'X';
            if (hex)
                ++s;
            juce::uint32 code = 0;
            int digits = 0;
            for (; hex ? isHexDigit (*s) : isDigit (*s); ++s, ++digits)
                code = code * (hex ? 16u : 10u) + static_cast<juce::uint32> (juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (*s)));
            if (digits == 0 || digits > (hex ? 6 : 7) || *s++ != ';' || code == 0 || code > 0x10ffff)
                return false;
            appendUtf8 (out, code);
        }
        out.append (s);
        return true;
    }

    //==============================================================================
    /** The framework's element tree from pugixml's, built with the framework's reader's
        choices: attributes in order, the first of two same names kept; adjacent text joined
        and dropped when it is only white space; CDATA as a text of its own. */
    class XmlBuilder
    {
    public:
        explicit XmlBuilder (const CancelCheck& cancelled)
            : budget (cancelled)
        {
        }

        std::unique_ptr<juce::XmlElement> build (const pugi::xml_node& node, int depth)
        {
            if (depth > maxDepth || !budget.addNode())
                return {};

            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (node.name()));
            std::unordered_set<const void*> names; // pooled names are one pointer each
            for (const auto& attribute : node.attributes())
            {
                if (static_cast<int> (names.size()) >= maxMembers)
                    return {};
                const auto name = budget.name (attribute.name());
                if (!name)
                    return {};
                if (!resolveReferences (attribute.value(), resolved))
                    return {};
                const auto value = juce::String::fromUTF8 (resolved.data(), static_cast<int> (resolved.size()));
                if (!isBoundedNumberText (value))
                    return {};
                if (names.insert (name->getCharPointer().getAddress()).second)
                    element->setAttribute (*name, value);
            }

            // Appending walks the whole child list each time; children are gathered and put
            // in front one by one from the last.
            std::vector<std::unique_ptr<juce::XmlElement>> children;
            std::string pending;
            bool hasPending = false;
            const auto flushText = [&]
            {
                const auto text = juce::String::fromUTF8 (pending.data(), static_cast<int> (pending.size()));
                if (hasPending && text.containsNonWhitespaceChars())
                {
                    if (!budget.addNode() || !isBoundedNumberText (text))
                        return false;
                    children.emplace_back (juce::XmlElement::createTextElement (text));
                }
                pending.clear();
                hasPending = false;
                return true;
            };

            for (const auto& child : node.children())
            {
                const auto type = child.type();
                if (type == pugi::node_pcdata)
                {
                    if (!resolveReferences (child.value(), resolved))
                        return {};
                    pending += resolved;
                    hasPending = true;
                    continue;
                }
                if (!flushText())
                    return {};
                if (type == pugi::node_cdata)
                {
                    const auto text = juce::String::fromUTF8 (child.value());
                    if (!budget.addNode() || !isBoundedNumberText (text))
                        return {};
                    children.emplace_back (juce::XmlElement::createTextElement (text));
                }
                else if (type == pugi::node_element)
                {
                    auto built = build (child, depth + 1);
                    if (built == nullptr)
                        return {};
                    children.push_back (std::move (built));
                }
            }
            if (!flushText())
                return {};

            for (auto it = children.rbegin(); it != children.rend(); ++it)
                element->prependChildElement (it->release());
            return element;
        }

    private:
        Budget budget;
        std::string resolved;
    };
} // namespace
} // namespace TOV_UNITY_ID

juce::var parseJson (const juce::String& text, const CancelCheck& cancelled)
{
    using namespace TOV_UNITY_ID;
    return readJson (text, false, cancelled);
}

juce::var parseJsonKeepingGoodValues (const juce::String& text)
{
    using namespace TOV_UNITY_ID;
    return readJson (text, true, {});
}

bool holdsRefusedValue (const juce::var& v)
{
    if (v.isUndefined())
        return true;
    if (const auto* array = v.getArray())
        return std::any_of (array->begin(), array->end(), [] (const juce::var& item)
                            { return holdsRefusedValue (item); });
    if (auto* object = v.getDynamicObject())
    {
        const auto& members = object->getProperties();
        return std::any_of (members.begin(), members.end(), [] (const auto& member)
                            { return holdsRefusedValue (member.value); });
    }
    return false;
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, const CancelCheck& cancelled)
{
    using namespace TOV_UNITY_ID;
    const auto size = text.getNumBytesAsUTF8();
    if (size > static_cast<size_t> (maxTextBytes))
        return {};
    const auto* s = text.toRawUTF8();
    if (!isFramedUtf8 (s))
        return {};

    // pugixml builds its whole tree before the limits can be checked on it; every node it
    // makes starts at a '<' or just after one, so counting them bounds its memory first.
    if (std::count (s, s + size, '<') > 2 * static_cast<std::ptrdiff_t> (maxNodes) + 16)
        return {};

    // Line ends become '\n' as in the framework's reader (which writes those in attribute
    // values as references, so they keep their '\r'); white space in attribute values is
    // kept as written; references are resolved while the tree is built. Comments,
    // processing instructions and the document type are stepped over, never expanded.
    // As a fragment, text outside the root is kept, so a document can be refused for it.
    constexpr auto options = pugi::parse_cdata | pugi::parse_ws_pcdata | pugi::parse_eol | pugi::parse_fragment;
    pugi::xml_document document;
    if (!document.load_buffer (s, size, options, pugi::encoding_utf8))
        return {};

    // One root element and nothing else but white space, comments and instructions: text or
    // a second element beside the root makes no XML document (the framework's reader would
    // stop at the root's end and say nothing of the rest).
    pugi::xml_node root;
    for (const auto& node : document.children())
    {
        if (node.type() == pugi::node_element && !root)
            root = node;
        else if (node.type() != pugi::node_pcdata || std::strspn (node.value(), " \t\r\n") != std::strlen (node.value()))
            return {};
    }
    if (!root || (cancelled && cancelled()))
        return {};

    auto element = XmlBuilder (cancelled).build (root, 1);
    if (cancelled && cancelled())
        return {};
    return element;
}
} // namespace ZB::DocumentGuard
