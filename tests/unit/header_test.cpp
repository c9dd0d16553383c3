#include "codec/header.h"
#include "tests/support/row_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

constexpr std::int32_t INT32_MAX_VALUE = 2147483647;
constexpr std::int32_t INT32_MIN_VALUE = -INT32_MAX_VALUE - 1;

// Row: name, text, how much of it the reader may see (all when npos), where reading starts,
// the value and where reading stopped.
struct NumberCase {
    const char* name;
    std::string text;
    std::size_t length;
    std::size_t start;
    std::int32_t value;
    std::size_t end;
};

constexpr std::size_t ALL = std::string::npos;

const NumberCase NUMBER_CASES[] = {
    {"Hex", "0x1F", ALL, 0, 31, 4},
    {"HexWithUpperCaseX", "0X1f", ALL, 0, 31, 4},
    {"HexMixedCaseDigits", "0xAbC", ALL, 0, 0xABC, 5},
    {"HexLeadingZeros", "0x00000", ALL, 0, 0, 7},
    {"HexStopsAtNonHexDigit", "0x1G", ALL, 0, 1, 3},
    {"Octal", "010", ALL, 0, 8, 3},
    {"OctalLeadingZeros", "0000017", ALL, 0, 15, 7},
    {"OctalStopsAtEight", "018", ALL, 0, 1, 2},
    {"ZeroAlone", "0", ALL, 0, 0, 1},
    {"ZeroBeforeNine", "09", ALL, 0, 0, 1},
    {"Decimal", "100", ALL, 0, 100, 3},
    {"DecimalStopsAtHexLetter", "12ab", ALL, 0, 12, 2},
    {"EveryWhiteSpaceSkipped", " \t\n\v\f\r42", ALL, 0, 42, 8},
    {"Plus", "+17", ALL, 0, 17, 3},
    {"Minus", "-17", ALL, 0, -17, 3},
    {"MinusHex", "-0x10", ALL, 0, -16, 5},
    {"MinusOctal", "-010", ALL, 0, -8, 4},
    {"WhiteSpaceThenSign", "  -5", ALL, 0, -5, 4},
    {"StartsWhereAsked", "-w:0x00000:0x11", ALL, 11, 17, 15},
    {"StartsAtAddress", "-w:0x00000:0x11", ALL, 3, 0, 10},
    // No digit: 0, and the position stays where the number should have begun, before any
    // white space or sign.
    {"NoDigitEmpty", "", ALL, 0, 0, 0},
    {"NoDigitLetter", "xyz", ALL, 0, 0, 0},
    {"NoDigitAfterWhiteSpace", "  :", ALL, 0, 0, 0},
    {"NoDigitSignAlone", "+", ALL, 0, 0, 0},
    {"NoDigitSpaceAfterSign", "- 5", ALL, 0, 0, 0},
    {"NoDigitTwoSigns", "+-5", ALL, 0, 0, 0},
    {"NoDigitInMiddle", "ab: q", ALL, 3, 0, 3},
    // "0x" with no hex digit is no number at all, not a zero followed by an "x".
    {"ZeroXAlone", "0x", ALL, 0, 0, 0},
    {"ZeroXThenNonHex", "0xg", ALL, 0, 0, 0},
    {"ZeroXThenSpace", "0x 12", ALL, 0, 0, 0},
    {"ZeroXAfterWhiteSpaceAndSign", "  -0X:", ALL, 0, 0, 0},
    {"ZeroXInMiddle", "-w:0x:0x11", ALL, 3, 0, 3},
    // Clamping to the signed 32-bit range, both ends.
    {"LargestValue", "2147483647", ALL, 0, INT32_MAX_VALUE, 10},
    {"OneAboveLargestClamped", "2147483648", ALL, 0, INT32_MAX_VALUE, 10},
    {"HexAboveLargestClamped", "0x80000000", ALL, 0, INT32_MAX_VALUE, 10},
    {"HugeHexClamped", "0xFFFFFFFFFFFFFFFFFFFF", ALL, 0, INT32_MAX_VALUE, 22},
    {"HugeOctalClamped", "077777777777777777777777", ALL, 0, INT32_MAX_VALUE, 24},
    {"SmallestValue", "-2147483648", ALL, 0, INT32_MIN_VALUE, 11},
    {"SmallestHexValue", "-0x80000000", ALL, 0, INT32_MIN_VALUE, 11},
    {"OneBelowSmallestClamped", "-2147483649", ALL, 0, INT32_MIN_VALUE, 11},
    {"HugeNegativeClamped", "-99999999999999999999999", ALL, 0, INT32_MIN_VALUE, 24},
    // The text ends at `length`, whatever lies behind it.
    {"DecimalDigitsEndAtLength", "12345", 3, 0, 123, 3},
    {"HexDigitsEndAtLength", "0x1234", 4, 0, 0x12, 4},
    {"ZeroXCutByLength", "0x12", 2, 0, 0, 0},
    {"SignCutByLength", "-5", 1, 0, 0, 0},
    {"WhiteSpaceCutByLength", "   7", 3, 0, 0, 0},
    {"StartAtLength", "12", 2, 2, 0, 2},
};

class ReadHeaderNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(ReadHeaderNumber, GivesValueAndEnd)
{
    const NumberCase& c = GetParam();
    const std::size_t length = c.length == ALL ? c.text.size() : c.length;
    const HeaderNumber number = read_header_number(c.text.c_str(), length, c.start);
    EXPECT_EQ(number.value, c.value);
    EXPECT_EQ(number.end, c.end);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadHeaderNumber, testing::ValuesIn(NUMBER_CASES), rows::ByName());

// Row: name, header line (its whole text), whether it carries the tag, the count it announces
// (none when the count field holds no digit).
struct HeaderCase {
    const char* name;
    std::string line;
    bool found;
    std::optional<std::int32_t> count;
};

constexpr std::nullopt_t NO_COUNT = std::nullopt;

const HeaderCase HEADER_CASES[] = {
    {"AsWritten", "-w:0x00000:0x11\n", true, 17},
    {"ReadTag", "-r:0x00000:0x11\n", true, 17},
    {"UpperCaseHex", "-w:0X00000:0X1A\n", true, 26},
    {"LowerCaseHex", "-w:0x00000:0xab\n", true, 171},
    {"DecimalCount", "-r:0:100\n", true, 100},
    {"OctalCount", "-w:0x00000:010\n", true, 8},
    {"ZeroCount", "-w:0x00000:0x0\n", true, 0},
    {"NegativeCount", "-w:0x00000:-1\n", true, -1},
    {"ClampedCount", "-w:0x00000:0x100000000\n", true, INT32_MAX_VALUE},
    {"ClampedNegativeCount", "-w:0x00000:-0x100000000\n", true, INT32_MIN_VALUE},
    {"WhiteSpaceBeforeNumbers", "-w: 0x00000: \t0x11\n", true, 17},
    {"AnyCharacterSeparates", "-w:0x00000;0x11\n", true, 17},
    {"SpaceSeparates", "-w:0x00000 0x11\n", true, 17},
    {"TrailingTextIgnored", "-w:0x00000:0x11 and more: 5\n", true, 17},
    {"CountStopsAtNonDigit", "-w:0x00000:0x11G\n", true, 17},
    {"DecimalAddressAndCount", "-w:12:34\n", true, 34},
    // Without a separator the character after the address is skipped all the same.
    {"MissingSeparatorSkipsX", "-w:0x000000x11\n", true, 11},
    {"SkipTakesOnlyOneCharacter", "-w:0x00000 :17\n", true, NO_COUNT},
    {"DoubleSeparator", "-w:0x00000::0x11\n", true, NO_COUNT},
    // An address with no digit leaves the position at its start: the skip takes its first
    // character.
    {"NoAddressSeparatorSkipped", "-w::0x11\n", true, 17},
    {"NoAddressFirstCharacterSkipped", "-w:x0x11\n", true, 17},
    {"ZeroXAddressSkipsOnlyTheZero", "-w:0x 12\n", true, NO_COUNT},
    // A count field with no digit, or none at all, is no count; a zero written as a number is.
    {"ZeroXCount", "-w:0x00000:0x\n", true, NO_COUNT},
    {"ZeroXCountAtEndOfText", "-w:0x00000:0x", true, NO_COUNT},
    {"EmptyCount", "-w:0x00000:\n", true, NO_COUNT},
    {"WordForCount", "-w:0x00000:none\n", true, NO_COUNT},
    {"BlanksForCount", "-w:0x00000:  \t \n", true, NO_COUNT},
    {"SignAloneForCount", "-w:0x00000:-\n", true, NO_COUNT},
    {"DecimalZeroCount", "-w:0x00000:0\n", true, 0},
    {"HexZeroCount", "-w:0x00000:0x0\n", true, 0},
    {"ZeroCountAtEndOfText", "-w:0x00000:0", true, 0},
    {"EndsAfterAddress", "-w:0x00000", true, NO_COUNT},
    {"EndsAfterAddressWithLineFeed", "-w:0x00000\n", true, NO_COUNT},
    {"EndsAfterLongAddressPiece", "-w:" + std::string(196, '1'), true, NO_COUNT},
    {"EndsAfterSeparator", "-w:0x00000:", true, NO_COUNT},
    {"TagAlone", "-w:", true, NO_COUNT},
    {"TagAndLineFeed", "-w:\n", true, NO_COUNT},
    // The tag: the first three characters, compared case-sensitively.
    {"UpperCaseWriteTag", "-W:0x00000:0x11\n", false, 0},
    {"UpperCaseReadTag", "-R:0x00000:0x11\n", false, 0},
    {"SpaceBeforeTag", " -w:0x00000:0x11\n", false, 0},
    {"OtherTag", "-x:0x00000:0x11\n", false, 0},
    {"NoColonInTag", "-w 0x00000:0x11\n", false, 0},
    {"ShortLine", "-w", false, 0},
    {"BlankLine", "\n", false, 0},
    {"EmptyText", "", false, 0},
};

class ReadHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(ReadHeader, FindsTagAndCount)
{
    const HeaderCase& c = GetParam();
    const Header header = read_header(c.line.data(), c.line.size());
    EXPECT_EQ(header.found, c.found);
    if (c.found) {
        EXPECT_EQ(header.has_count, c.count.has_value());
        if (c.count) {
            EXPECT_EQ(header.announced_count, *c.count);
        }
    } else {
        EXPECT_FALSE(header.has_count);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadHeader, testing::ValuesIn(HEADER_CASES), rows::ByName());

} // namespace
