#include "codec/hex_digits.h"
#include "codec/hex_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HexDigitValue, GivesDigitValues)
{
    const std::string digits = "0123456789ABCDEF";
    const std::string lower = "0123456789abcdef";
    for (int value = 0; value < 16; ++value) {
        EXPECT_EQ(hex_digit_value(static_cast<unsigned char>(digits[value])), value)
            << digits[value];
        EXPECT_EQ(hex_digit_value(static_cast<unsigned char>(lower[value])), value) << lower[value];
    }
}

// Neighbours of each digit range, where an off-by-one shows first; the bytes with the high bit
// set over '0', 'A' and 'a' catch a table indexed by a signed or masked character.
constexpr char NOT_DIGITS[] = {'/',    ':',    '@',    'G',    '`',    'g',    ' ',
                               '\0',   '\n',   'x',    'X',    '\x7F', '\x80', '\xB0',
                               '\xC1', '\xE1', '\xFF', '\x1A', '\r',   '+',    '-'};

TEST(HexDigitValue, GivesNotADigitForOthers)
{
    for (const char c : NOT_DIGITS)
        EXPECT_EQ(hex_digit_value(static_cast<unsigned char>(c)), NOT_A_HEX_DIGIT)
            << "byte " << static_cast<int>(static_cast<unsigned char>(c));
}

} // namespace
