/*
 * Checks the text format_utc_date writes into a caller's buffer, first against a table of known
 * instants, then with the process moved to another time zone.
 */
#include "codec/bin_to_hex.h"
#include "tests/support/platform.h"
#include "tests/support/row_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

struct DateCase {
    const char* name;
    long long when;
    const char* text;
};

// The day is padded with a space to two columns, as in "Sep  9" against "Feb 13"; -1 must count
// back into 1969.
const DateCase DATE_CASES[] = {
    {"Epoch", 0, "Thu Jan  1 00:00:00 1970"},
    {"SecondBeforeEpoch", -1, "Wed Dec 31 23:59:59 1969"},
    {"LeapDay2000", 951782400, "Tue Feb 29 00:00:00 2000"},
    {"SingleDigitDay", 1000000000, "Sun Sep  9 01:46:40 2001"},
    {"TwoDigitDay", 1234567890, "Fri Feb 13 23:31:30 2009"},
    {"EndOfDecember", 1703980799, "Sat Dec 30 23:59:59 2023"},
    {"LeapDay2024", 1709251199, "Thu Feb 29 23:59:59 2024"},
    {"Largest32BitTime", 2147483647, "Tue Jan 19 03:14:07 2038"},
    {"Beyond32BitTime", 4102444800, "Fri Jan  1 00:00:00 2100"},
    {"LargestSourceDateEpoch", 253402300799, "Fri Dec 31 23:59:59 9999"},
};

class FormatUtcDate : public testing::TestWithParam<DateCase> {};

TEST_P(FormatUtcDate, LaysOutWeekdayMonthDayTimeYear)
{
    const DateCase& c = GetParam();
    char text[DATE_TEXT_SIZE];
    format_utc_date(c.when, text);
    // Wrapping the buffer in a string compares characters, not pointers, and relies on a
    // terminating null.
    EXPECT_EQ(std::string(text), c.text);
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatUtcDate, testing::ValuesIn(DATE_CASES), rows::ByName());

TEST(FormatUtcDate, IgnoresLocalTimeZone)
{
    // The text is UTC whatever the zone the process runs in. Both C libraries know this zone.
    const char* saved = std::getenv("TZ");
    // Copied because changing the environment may invalidate getenv's pointer; nullopt keeps an
    // unset TZ distinct from an empty one.
    const std::optional<std::string> saved_zone =
        saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    // This zone is five hours behind UTC in winter, so local time would give Dec 31 19:00:00 1969
    // for 0.
    set_time_zone("EST5EDT");
    char text[DATE_TEXT_SIZE];
    format_utc_date(0, text);
    set_time_zone(saved_zone);
    EXPECT_EQ(std::string(text), "Thu Jan  1 00:00:00 1970");
}

} // namespace
