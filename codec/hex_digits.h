#pragma once

// The hex digits of the format, both ways: the text of every byte value, and the value of every
// character.

#include "codec/hex_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The two upper-case hex digits of every byte value, side by side: a table lookup per byte in
// place of a formatted print.
inline constexpr std::array<char, 512> HEX_PAIRS = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (std::size_t value = 0; value < 256; ++value) {
        pairs[2 * value] = digits[value >> 4];
        pairs[2 * value + 1] = digits[value & 15];
    }
    return pairs;
}();

// Writes the two digits of the byte `value` at `out`. Returns where the next pair goes.
inline char* put_hex_pair(char* out, unsigned char value)
{
    std::memcpy(out, &HEX_PAIRS[DIGITS_PER_BYTE * std::size_t{value}], DIGITS_PER_BYTE);
    return out + DIGITS_PER_BYTE;
}

// The value of each byte as a hex digit: 0 to 15 for 0-9, A-F and a-f, NOT_A_HEX_DIGIT for any
// other byte.
inline constexpr std::array<std::uint16_t, 256> DIGIT_VALUES = [] {
    std::array<std::uint16_t, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[c] = NOT_A_HEX_DIGIT;
    for (int c = '0'; c <= '9'; ++c)
        values[c] = static_cast<std::uint16_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) {
        values[c] = static_cast<std::uint16_t>(c - 'A' + 10);
        values[c - 'A' + 'a'] = static_cast<std::uint16_t>(c - 'A' + 10);
    }
    return values;
}();

// The value of `c` as a hex digit, by the table.
constexpr int hex_digit_value(unsigned char c)
{
    return DIGIT_VALUES[c];
}
