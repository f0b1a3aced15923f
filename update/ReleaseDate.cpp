#include "update/ReleaseDate.h"

namespace ZB::ReleaseDate
{
int64_t epoch (const char* text)
{
    if (text == nullptr)
        return 0;

    for (int i = 0; i < 10; ++i)
    {
        const auto c = text[i];
        const auto ok = (i == 4 || i == 7) ? c == '-' : (c >= '0' && c <= '9');
        if (!ok)
            return 0;
    }
    if (text[10] != '\0')
        return 0;

    const auto digits = [text] (int from, int count)
    {
        int64_t v = 0;
        for (int i = from; i < from + count; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };

    const auto y = digits (0, 4);
    const auto m = digits (5, 2);
    const auto d = digits (8, 2);
    if (y < 2020 || m < 1 || m > 12 || d < 1 || d > 31)
        return 0;

    // Days from the civil calendar; the year is taken to start in March so that the leap day
    // falls at its end. All values here are positive, so division rounds down.
    const auto y2 = m <= 2 ? y - 1 : y;
    const auto era = y2 / 400;
    const auto yoe = y2 - 400 * era;
    const auto mp = m > 2 ? m - 3 : m + 9;
    const auto doy = (153 * mp + 2) / 5 + d - 1;
    const auto doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
    return (146097 * era + doe) * 86400 - 62162035200;
}
} // namespace ZB::ReleaseDate
