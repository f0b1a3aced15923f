/*
 * Checks the conversion of a year-month-day text into seconds since 1970 at midnight UTC, where 0
 * means the text was refused. A table covers the edges and the malformed texts, then a run over 21
 * years is compared with the standard library's calendar.
 */
#include "update/ReleaseDate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace TOV_UNITY_ID
{

TEST (ReleaseDate, EpochOfAcceptedAndRefusedTexts)
{
    struct Row
    {
        const char* text;
        int64_t seconds;
    };
    // Real dates before 2020 are refused as well. The day is held to 1 to 31 whatever the month,
    // so 2024-02-31 counts two days past February 29 and equals 2024-03-02.
    const Row rows[] = {
        { "2020-01-01", 1577836800 },
        { "2024-02-29", 1709164800 },
        { "2024-03-15", 1710460800 },
        { "2025-06-15", 1749945600 },
        { "2100-03-01", 4107542400 },
        { "9999-12-31", 253402214400 },
        { "2024-02-31", 1709337600 }, // runs on into March
        { "2024-03-02", 1709337600 },
        { "2019-12-31", 0 },
        { "2024-13-01", 0 },
        { "2024-00-10", 0 },
        { "2024-05-00", 0 },
        { "2024-05-32", 0 },
        { "2024-3-15", 0 },
        { "2024-03-5", 0 },
        { "2024-03-15 ", 0 },
        { " 2024-03-15", 0 },
        { "2024-03-15T00:00", 0 },
        { "2024/03/15", 0 },
        { "20x4-03-15", 0 },
        { "", 0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.text);
        EXPECT_EQ (ZB::ReleaseDate::epoch (r.text), r.seconds);
    }
    EXPECT_EQ (ZB::ReleaseDate::epoch (nullptr), 0);
}

TEST (ReleaseDate, EveryDayMatchesTheCalendar)
{
    using namespace std::chrono;
    for (auto day = sys_days (year (2020) / January / 1); day <= sys_days (year (2040) / December / 31); day += days (1))
    {
        const year_month_day ymd (day);
        char text[16];
        // The zero padding matters: "2024-3-15" would be refused.
        std::snprintf (text, sizeof (text), "%04d-%02u-%02u", int (ymd.year()), unsigned (ymd.month()), unsigned (ymd.day()));
        ASSERT_EQ (ZB::ReleaseDate::epoch (text), duration_cast<seconds> (day.time_since_epoch()).count()) << text;
    }
}
} // namespace TOV_UNITY_ID
