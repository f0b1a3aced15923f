/*
 * Reads JSON text into a tree of Value objects and writes such a tree back as compact text. Input
 * first passes a whole-document UTF-8 check, then a recursive-descent parser walks it once with a
 * single position that its methods share and advance. That order matters: the parser copies bytes
 * of 0x80 and above into strings without looking at them again. An error at any depth comes back
 * as false through the callers and ends as an empty optional, so no half-built tree gets out.
 * Writing recurses over the same tree, and numbers leave as the text they came in as.
 */
#include "tools/update_helper/Json.h"

#include <cstdint>

namespace ZB::Helper::Json
{
namespace
{
    // A state file is a handful of members; deep nesting only comes from a damaged or hostile file.
    constexpr int kMaxDepth = 64;

    // Decodes one sequence per round: the lead byte gives the number of continuation bytes and the
    // top bits of the code point, and the continuation bytes add six bits each. An empty text is
    // valid. A stray continuation byte or a lead byte of 0xf8 and above matches none of the masks
    // and is refused.
    bool isValidUtf8 (std::string_view s) noexcept
    {
        std::size_t i = 0;
        while (i < s.size())
        {
            const auto c = static_cast<unsigned char> (s[i]);
            std::size_t extra = 0;
            std::uint32_t cp = 0;
            if (c < 0x80)
            {
                ++i;
                continue;
            }
            if ((c & 0xe0) == 0xc0)
            {
                extra = 1;
                cp = c & 0x1fu;
            }
            else if ((c & 0xf0) == 0xe0)
            {
                extra = 2;
                cp = c & 0x0fu;
            }
            else if ((c & 0xf8) == 0xf0)
            {
                extra = 3;
                cp = c & 0x07u;
            }
            else
                return false;

            // The last byte of the sequence sits at i + extra, so that index must lie inside the
            // text before the loop below reads it. With two bytes left and a three-byte lead, i +
            // 2 equals the size and the text is refused as cut off.
            if (i + extra >= s.size())
                return false;

            for (std::size_t k = 1; k <= extra; ++k)
            {
                const auto cc = static_cast<unsigned char> (s[i + k]);
                if ((cc & 0xc0) != 0x80)
                    return false;
                cp = (cp << 6) | (cc & 0x3fu);
            }

            // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
            static constexpr std::uint32_t kMinForLength[] = { 0, 0x80, 0x800, 0x10000 };
            // The bytes c1 bf would decode to 0x7f, which is below the 0x80 a two-byte form must
            // reach, so they are refused.
            if (cp < kMinForLength[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
                return false;

            i += extra + 1;
        }
        return true;
    }

    // Encodes one code point and expects a valid one: the caller has already refused lone
    // surrogates and joined pairs, and nothing is checked here. For example 0xe9 takes the
    // two-byte branch and gives c3 a9.
    void appendUtf8 (std::string& out, std::uint32_t cp)
    {
        if (cp < 0x80)
            out += char (cp);
        else if (cp < 0x800)
        {
            out += char (0xc0 | (cp >> 6));
            out += char (0x80 | (cp & 0x3f));
        }
        else if (cp < 0x10000)
        {
            out += char (0xe0 | (cp >> 12));
            out += char (0x80 | ((cp >> 6) & 0x3f));
            out += char (0x80 | (cp & 0x3f));
        }
        else
        {
            out += char (0xf0 | (cp >> 18));
            out += char (0x80 | ((cp >> 12) & 0x3f));
            out += char (0x80 | ((cp >> 6) & 0x3f));
            out += char (0x80 | (cp & 0x3f));
        }
    }

    // Recursive descent over a view of the text, which must outlive the parser. Methods return
    // true with pos just behind what they read. On false, pos and the output argument are left
    // wherever the error was found, so a caller must give up rather than try another reading. pos
    // never passes the end of doc, which literal relies on, since substr throws for a start beyond
    // the end.
    class Parser
    {
    public:
        explicit Parser (std::string_view d)
            : doc (d)
        {
        }

        std::optional<Value> document()
        {
            Value v;
            skipSpace();
            if (!value (v, 0))
                return std::nullopt;
            // Without this check a valid value followed by other text, such as "{} x", would be
            // accepted.
            skipSpace();
            if (pos != doc.size())
                return std::nullopt;
            return v;
        }

    private:
        std::string_view doc;
        std::size_t pos = 0;

        bool atEnd() const noexcept { return pos >= doc.size(); }
        // The end of the text reads as a zero byte, which no branch of the grammar accepts, so
        // callers can compare without testing for the end first. A real zero byte in the text
        // fails the same way.
        char peek() const noexcept { return atEnd() ? '\0' : doc[pos]; }

        void skipSpace() noexcept
        {
            while (!atEnd() && (doc[pos] == ' ' || doc[pos] == '\t' || doc[pos] == '\n' || doc[pos] == '\r'))
                ++pos;
        }

        bool literal (std::string_view word) noexcept
        {
            if (doc.substr (pos, word.size()) != word)
                return false;
            pos += word.size();
            return true;
        }

        // Picks the reader from the first character, without consuming it, and expects white space
        // to be skipped already. The outermost value has depth 0 and containers pass depth + 1 to
        // what they hold, so 65 nested arrays still parse when the innermost is empty, while a
        // value inside that one is refused. The limit bounds the stack used by the recursion.
        bool value (Value& v, int depth)
        {
            if (depth > kMaxDepth)
                return false;

            switch (peek())
            {
                case '{':
                    return object (v, depth);
                case '[':
                    return array (v, depth);
                case '"':
                    v.type = Value::Type::string;
                    return string (v.text);
                case 't':
                    v.type = Value::Type::boolean;
                    v.boolean = true;
                    return literal ("true");
                case 'f':
                    v.type = Value::Type::boolean;
                    v.boolean = false;
                    return literal ("false");
                case 'n':
                    v.type = Value::Type::null;
                    return literal ("null");
                default:
                    // Whatever starts no other value lands here, the end of the text included;
                    // number refuses it when it finds no digit.
                    return number (v);
            }
        }

        bool digits() noexcept
        {
            const auto start = pos;
            while (!atEnd() && doc[pos] >= '0' && doc[pos] <= '9')
                ++pos;
            return pos > start;
        }

        // Checks the form and keeps the text without converting it, so range and precision play no
        // part. After a leading zero no more digits are taken: for "01" this succeeds with "0",
        // and the caller then fails on the "1", where it expects a comma, a bracket or the end.
        bool number (Value& v)
        {
            const auto start = pos;
            if (peek() == '-')
                ++pos;
            if (peek() == '0')
                ++pos;
            else if (!digits())
                return false;
            if (peek() == '.')
            {
                ++pos;
                if (!digits())
                    return false;
            }
            if (peek() == 'e' || peek() == 'E')
            {
                ++pos;
                if (peek() == '+' || peek() == '-')
                    ++pos;
                if (!digits())
                    return false;
            }
            v.type = Value::Type::number;
            v.text = std::string (doc.substr (start, pos - start));
            return true;
        }

        // Needs four characters to be left, then shifts them in from the highest digit down:
        // "00e9" gives 0xe9. Both letter cases are accepted.
        bool hex4 (std::uint32_t& out) noexcept
        {
            if (pos + 4 > doc.size())
                return false;
            out = 0;
            for (int i = 0; i < 4; ++i)
            {
                const char c = doc[pos++];
                out <<= 4;
                if (c >= '0' && c <= '9')
                    out |= std::uint32_t (c - '0');
                else if (c >= 'a' && c <= 'f')
                    out |= std::uint32_t (c - 'a' + 10);
                else if (c >= 'A' && c <= 'F')
                    out |= std::uint32_t (c - 'A' + 10);
                else
                    return false;
            }
            return true;
        }

        bool string (std::string& out)
        {
            ++pos; // opening quote
            out.clear();
            while (!atEnd())
            {
                const char c = doc[pos++];
                if (c == '"')
                    return true;
                // Control characters must be written as escapes. The cast matters where char is
                // signed: without it bytes from 0x80 up would be negative and be refused too.
                if (static_cast<unsigned char> (c) < 0x20)
                    return false;
                if (c != '\\')
                {
                    out += c;
                    continue;
                }
                if (atEnd())
                    return false;
                switch (doc[pos++])
                {
                    case '"':
                        out += '"';
                        break;
                    case '\\':
                        out += '\\';
                        break;
                    case '/':
                        out += '/';
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'u':
                    {
                        std::uint32_t cp = 0;
                        if (!hex4 (cp))
                            return false;
                        // A low surrogate is valid just as the second half of a pair, which the
                        // branch below consumes, so one met here stands alone.
                        if (cp >= 0xdc00 && cp <= 0xdfff)
                            return false;
                        if (cp >= 0xd800 && cp <= 0xdbff)
                        {
                            std::uint32_t low = 0;
                            if (!literal ("\\u") || !hex4 (low) || low < 0xdc00 || low > 0xdfff)
                                return false;
                            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                        }
                        appendUtf8 (out, cp);
                        break;
                    }
                    default:
                        return false;
                }
            }
            return false;
        }

        // The empty array is handled before the loop because the loop demands a value in each
        // round. That is also what refuses a trailing comma: in "[1,]" the value after the comma
        // starts with a bracket and fails.
        bool array (Value& v, int depth)
        {
            ++pos;
            v.type = Value::Type::array;
            skipSpace();
            if (peek() == ']')
            {
                ++pos;
                return true;
            }
            for (;;)
            {
                Value item;
                skipSpace();
                if (!value (item, depth + 1))
                    return false;
                v.items.push_back (std::move (item));
                skipSpace();
                if (peek() == ',')
                {
                    ++pos;
                    continue;
                }
                if (peek() != ']')
                    return false;
                ++pos;
                return true;
            }
        }

        // As in array, the empty case comes first, and a comma must be followed by another member,
        // since the loop insists on a quote. Members go in through set, which searches those
        // already there, so the cost grows with the square of their number.
        bool object (Value& v, int depth)
        {
            ++pos;
            v.type = Value::Type::object;
            skipSpace();
            if (peek() == '}')
            {
                ++pos;
                return true;
            }
            for (;;)
            {
                skipSpace();
                if (peek() != '"')
                    return false;
                std::string key;
                if (!string (key))
                    return false;
                skipSpace();
                if (peek() != ':')
                    return false;
                ++pos;
                skipSpace();
                Value member;
                if (!value (member, depth + 1))
                    return false;
                // A repeated key keeps its first place and its last value.
                v.set (key, std::move (member));
                skipSpace();
                if (peek() == ',')
                {
                    ++pos;
                    continue;
                }
                if (peek() != '}')
                    return false;
                ++pos;
                return true;
            }
        }
    };

    // Escapes what JSON requires and copies the rest, so s should be UTF-8 already. The slash is
    // left as it is, although the parser also accepts it escaped.
    void writeString (std::string& out, const std::string& s)
    {
        static constexpr char kDigits[] = "0123456789abcdef";
        out += '"';
        for (const char c : s)
        {
            switch (c)
            {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (static_cast<unsigned char> (c) < 0x20)
                    {
                        out += "\\u00";
                        out += kDigits[(c >> 4) & 0x0f];
                        out += kDigits[c & 0x0f];
                    }
                    else
                        out += c;
            }
        }
        out += '"';
    }

    // Recurses without a depth limit of its own; a parsed tree is bounded by the parser's limit,
    // one built by hand is not.
    void write (std::string& out, const Value& v)
    {
        switch (v.type)
        {
            case Value::Type::null:
                out += "null";
                break;
            case Value::Type::boolean:
                out += v.boolean ? "true" : "false";
                break;
            case Value::Type::number:
                out += v.text;
                break;
            case Value::Type::string:
                writeString (out, v.text);
                break;
            case Value::Type::array:
                out += '[';
                for (std::size_t i = 0; i < v.items.size(); ++i)
                {
                    if (i > 0)
                        out += ',';
                    write (out, v.items[i]);
                }
                out += ']';
                break;
            case Value::Type::object:
                out += '{';
                for (std::size_t i = 0; i < v.members.size(); ++i)
                {
                    if (i > 0)
                        out += ',';
                    writeString (out, v.members[i].key);
                    out += ':';
                    write (out, v.members[i].value);
                }
                out += '}';
                break;
        }
    }
} // namespace

// The pointer refers into members, so adding a member through set can invalidate it.
const Value* Value::find (std::string_view key) const noexcept
{
    if (type != Type::object)
        return nullptr;
    for (const auto& m : members)
        if (m.key == key)
            return &m.value;
    return nullptr;
}

// Does not look at type: on a value that is no object the member would be stored, but find and
// write would pass over it.
void Value::set (std::string_view key, Value value)
{
    for (auto& m : members)
    {
        if (m.key == key)
        {
            m.value = std::move (value);
            return;
        }
    }
    members.push_back ({ std::string (key), std::move (value) });
}

Value Value::makeString (std::string s)
{
    Value v;
    v.type = Type::string;
    v.text = std::move (s);
    return v;
}

std::optional<Value> parse (std::string_view document)
{
    if (!isValidUtf8 (document))
        return std::nullopt;
    return Parser (document).document();
}

std::string toCompactString (const Value& value)
{
    std::string out;
    write (out, value);
    return out;
}
} // namespace ZB::Helper::Json
