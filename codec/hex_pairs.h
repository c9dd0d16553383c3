#pragma once

#include <array>
#include <cstddef>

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
