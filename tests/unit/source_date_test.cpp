// SOURCE_DATE_EPOCH's value as the driver reads it. The end-to-end rows in
// tests/e2e/environment_test.cpp show what a run makes of it.
#include "driver/source_date.h"
#include "tests/support/row_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

// Row: name, the variable's text, the seconds it gives (none: no value).
struct SourceDateValueCase {
    const char* name;
    std::string text;
    std::optional<long long> seconds;
};

const SourceDateValueCase SOURCE_DATE_VALUE_CASES[] = {
    {"Zero", "0", 0},
    {"OneDigit", "7", 7},
    {"Typical", "1700000000", 1700000000},
    {"Beyond32Bits", "2147483648", 2147483648},
    {"Largest", "253402300799", MAX_SOURCE_DATE_EPOCH},
    {"LeadingZeros", std::string(100, '0') + "42", 42},
    // The overflow test stands before each digit: the last digit tips it, and one decade more.
    {"OneBeyondLargest", "253402300800", std::nullopt},
    {"LargestTimesTen", "2534023007990", std::nullopt},
    {"BeyondSigned64Bits", "9223372036854775808", std::nullopt},
    {"VeryLongDigits", std::string(400, '9'), std::nullopt},
    {"Empty", "", std::nullopt},
    {"Negative", "-1", std::nullopt},
    {"PlusSign", "+5", std::nullopt},
    {"LeadingSpace", " 5", std::nullopt},
    {"TrailingSpace", "5 ", std::nullopt},
    {"TrailingLineFeed", "5\n", std::nullopt},
    {"Hexadecimal", "0x10", std::nullopt},
    {"Exponent", "1e3", std::nullopt},
    {"Fraction", "1.5", std::nullopt},
    // Neighbours of the digits, where an off-by-one shows first.
    {"SlashBeforeZero", "1/", std::nullopt},
    {"ColonAfterNine", "1:", std::nullopt},
    {"HighBitByte", "1\xB1", std::nullopt},
};

class SourceDateValue : public testing::TestWithParam<SourceDateValueCase> {};

TEST_P(SourceDateValue, GivesTheSecondsOrNone)
{
    const SourceDateValueCase& c = GetParam();
    EXPECT_EQ(parse_source_date_epoch(c.text.c_str()), c.seconds);
}

INSTANTIATE_TEST_SUITE_P(Rows, SourceDateValue, testing::ValuesIn(SOURCE_DATE_VALUE_CASES),
                         rows::ByName());

} // namespace
