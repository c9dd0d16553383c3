#pragma once

// The data line's layout, written by the encoder and recognised by the decoder's fast path (and
// the benchmark): the one place that knows where a line's tail and its checksum stand.

#include "codec/hex_digits.h"
#include "codec/hex_format.h"

#include <cstddef>

// The value of the pair of characters at `text`: above 255 when either is no hex digit, so a
// pair needs one test.
inline unsigned pair_value(const unsigned char* text)
{
    return 16U * DIGIT_VALUES[text[0]] + DIGIT_VALUES[text[1]];
}
// Whichever digit is bad, beside the largest digit value as beside the smallest.
static_assert(16 * DIGIT_VALUES['F'] + NOT_A_HEX_DIGIT > 255);
static_assert(16 * NOT_A_HEX_DIGIT + DIGIT_VALUES['0'] > 255);

// Writes the line's tail after its byte digits, which end at `out`: the separator, the
// checksum of `line_sum` and the line feed. Returns where the next line begins.
inline char* write_line_tail(char* out, unsigned line_sum)
{
    out[0] = CHECKSUM_SEPARATOR;
    put_hex_pair(out + 1, static_cast<unsigned char>(line_sum % CHECKSUM_MODULUS));
    out[1 + DIGITS_PER_BYTE] = LINE_FEED;
    return out + LINE_TAIL_LENGTH;
}

// Whether the MAX_DATA_LINE_LENGTH bytes at `text` have a full line's tail where the writer puts
// it. Says nothing of the digits. Both bytes are there to read: one test of both, not two tests.
inline bool has_full_line_tail(const unsigned char* text)
{
    return (static_cast<int>(text[FULL_LINE_DIGITS] == CHECKSUM_SEPARATOR) &
            static_cast<int>(text[MAX_DATA_LINE_LENGTH - 1] == LINE_FEED)) != 0;
}

// The checksum that the full line at `text`, in the writer's layout, carries: above 255 when it
// is no pair of hex digits.
inline unsigned full_line_checksum(const unsigned char* text)
{
    return pair_value(text + FULL_LINE_DIGITS + 1);
}
