#include "codec/header.h"

#include "codec/hex_digits.h"
#include "codec/hex_format.h"

#include <cstring>
#include <limits>

bool has_tag(const char* text, std::size_t length)
{
    return length >= TAG_LENGTH && (std::memcmp(text, WRITE_TAG, TAG_LENGTH) == 0 ||
                                    std::memcmp(text, READ_TAG, TAG_LENGTH) == 0);
}

HeaderNumber read_header_number(const char* text, std::size_t length, std::size_t start)
{
    const HeaderNumber no_digit = {0, start};
    std::size_t i = start;
    while (i < length && is_blank(text[i]))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= length || text[i] < '0' || text[i] > '9') return no_digit;
    int base = 10;
    if (text[i] == '0') {
        base = 8;
        if (i + 1 < length && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            // "0x" with no hex digit after it is no number at all, not a zero.
            if (i + 2 >= length || hex_digit_value(static_cast<unsigned char>(text[i + 2])) > 15)
                return no_digit;
            base = 16;
            i += 2;
        }
    }
    constexpr long long lowest = std::numeric_limits<std::int32_t>::min();
    constexpr long long highest = std::numeric_limits<std::int32_t>::max();
    // Saturates at the largest magnitude, which the clamping below takes to either limit.
    constexpr long long saturation = -lowest;
    long long magnitude = 0;
    for (; i < length; ++i) {
        const int digit = hex_digit_value(static_cast<unsigned char>(text[i]));
        if (digit >= base) break;
        magnitude = magnitude * base + digit;
        if (magnitude > saturation) magnitude = saturation;
    }
    long long value = negative ? -magnitude : magnitude;
    if (value > highest) value = highest;
    if (value < lowest) value = lowest;
    return {static_cast<std::int32_t>(value), i};
}

Header read_header(const char* text, std::size_t length)
{
    if (!has_tag(text, length)) return {false, false, 0};
    const HeaderNumber start_address = read_header_number(text, length, TAG_LENGTH);
    // A line that ends right after the address has no separator to skip, and no count.
    if (start_address.end >= length) return {true, false, 0};
    const std::size_t count_start = start_address.end + 1;
    const HeaderNumber count = read_header_number(text, length, count_start);
    return {true, count.end != count_start, count.value};
}
