// The update helper's own JSON reader.
#include "tools/update_helper/Json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace Json = ZB::Helper::Json;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto value = Json::parse (std::string_view (reinterpret_cast<const char*> (data), size));
    if (!value.has_value())
        return 0;

    // What the helper writes back must read again as the same document.
    const auto text = Json::toCompactString (*value);
    const auto again = Json::parse (text);
    if (!again.has_value() || Json::toCompactString (*again) != text)
        std::abort();
    return 0;
}
