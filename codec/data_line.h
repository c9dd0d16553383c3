#pragma once

// The data line's layout, written by the encoder and recognised by the decoder's fast path (and
// the benchmark): the one place that knows where a line's tail and its checksum stand.

#include "codec/hex_digits.h"
#include "codec/hex_format.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The value of the pair of characters at `text`: above 255 when either is no hex digit, so a
// pair needs one test.
inline unsigned pair_value(const unsigned char* text)
{
    return 16U * DIGIT_VALUES[text[0]] + DIGIT_VALUES[text[1]];
}
// Whichever digit is bad, beside the largest digit value as beside the smallest.
static_assert(16 * DIGIT_VALUES['F'] + NOT_A_HEX_DIGIT > 255);
static_assert(16 * NOT_A_HEX_DIGIT + DIGIT_VALUES['0'] > 255);

// The tail that the writer puts after a line's byte digits, for every sum a line's bytes can
// have: the separator, the checksum's two digits and the line feed, as one 32-bit word in the
// machine's byte order. Indexed by the plain sum, so neither direction divides.
inline constexpr int LARGEST_LINE_SUM = BYTES_PER_LINE * 255;
static_assert(LINE_TAIL_LENGTH == 4);
inline constexpr auto LINE_TAILS = [] {
    std::array<std::uint32_t, LARGEST_LINE_SUM + 1> tails{};
    for (std::size_t sum = 0; sum <= LARGEST_LINE_SUM; ++sum) {
        const std::size_t checksum = DIGITS_PER_BYTE * (sum % CHECKSUM_MODULUS);
        const unsigned char text[LINE_TAIL_LENGTH] = {
            static_cast<unsigned char>(CHECKSUM_SEPARATOR),
            static_cast<unsigned char>(HEX_PAIRS[checksum]),
            static_cast<unsigned char>(HEX_PAIRS[checksum + 1]),
            static_cast<unsigned char>(LINE_FEED)};
        std::uint32_t word = 0;
        for (int i = 0; i < LINE_TAIL_LENGTH; ++i) {
            const int shift = std::endian::native == std::endian::little ? 8 * i : 24 - 8 * i;
            word |= std::uint32_t{text[i]} << shift;
        }
        tails[sum] = word;
    }
    return tails;
}();

// Writes the line's tail after its byte digits, which end at `out`: the separator, the
// checksum of `line_sum` and the line feed. Returns where the next line begins.
inline char* write_line_tail(char* out, unsigned line_sum)
{
    std::memcpy(out, &LINE_TAILS[line_sum], LINE_TAIL_LENGTH);
    return out + LINE_TAIL_LENGTH;
}

// Whether the bytes after a full line's digits at `text` are the tail that the writer puts there
// for `line_sum`: the checksum in upper case, right after the separator, then the line feed. A
// line that holds it otherwise takes the general rules.
inline bool has_line_tail_of(const unsigned char* text, unsigned line_sum)
{
    return std::memcmp(text + FULL_LINE_DIGITS, &LINE_TAILS[line_sum], LINE_TAIL_LENGTH) == 0;
}
