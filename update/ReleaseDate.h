#pragma once

#include <cstdint>

namespace ZB::ReleaseDate
{
/** Seconds since 1970-01-01 00:00 UTC at the start of the day written as "YYYY-MM-DD":
    exactly ten characters, a year of 2020 or later, month 1 to 12, day 1 to 31. The day is
    not checked against the month's length; it runs on into the next month. Anything else,
    and a null pointer, gives 0. [any thread] */
int64_t epoch (const char* text);
} // namespace ZB::ReleaseDate
