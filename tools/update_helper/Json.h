#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZB::Helper::Json
{
struct Member;

/** A parsed JSON value. Numbers keep their original text, so a rewrite never changes them;
    object members keep their order. */
struct Value
{
    enum class Type
    {
        null,
        boolean,
        number,
        string,
        array,
        object
    };

    Type type = Type::null;
    bool boolean = false;
    std::string text; // a string's UTF-8 content, or a number's text
    std::vector<Value> items;
    std::vector<Member> members;

    bool isString() const noexcept { return type == Type::string; }
    bool isObject() const noexcept { return type == Type::object; }

    /** The member's value, or nullptr when this is not an object or has no such member. */
    const Value* find (std::string_view key) const noexcept;

    /** Sets a member, replacing the value of an existing one in place. Only for objects. */
    void set (std::string_view key, Value value);

    static Value makeString (std::string s);
};

struct Member
{
    std::string key;
    Value value;
};

/** Strict RFC 8259 parse of a whole UTF-8 document; nothing but white space may follow the
    value. Returns nothing for any error, invalid UTF-8 included. */
std::optional<Value> parse (std::string_view document);

/** The value as compact JSON: no white space, strings escaped, other text kept as UTF-8. */
std::string toCompactString (const Value& value);
} // namespace ZB::Helper::Json
