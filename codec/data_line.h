#pragma once

// The data line's layout, written by the encoder and recognised by the decoder's fast path (and
// the benchmark): the one place that knows where a line's tail and its checksum stand.

#include "codec/hex_digits.h"
#include "codec/hex_format.h"
#include "codec/line_reader.h"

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

// LINE_TAILS with the checksum's letters in lower case, as other tools write them.
inline constexpr auto LOWER_CASE_LINE_TAILS = [] {
    std::array<std::uint32_t, LARGEST_LINE_SUM + 1> tails{};
    for (std::size_t sum = 0; sum <= LARGEST_LINE_SUM; ++sum) {
        // Of the checksum's two characters (the same two bytes of the word in either byte
        // order), A-F have bit 6 set and the decimal digits not; their lower case has bit 5 set.
        tails[sum] = LINE_TAILS[sum] | (LINE_TAILS[sum] & 0x00404000U) >> 1;
    }
    return tails;
}();

// A tail XORed with the writer's tail for its sum, when it has a carriage return in place of the
// line feed.
inline constexpr std::uint32_t CARRIAGE_RETURN_DIFFERENCE =
    std::uint32_t{LINE_FEED ^ CARRIAGE_RETURN}
    << (std::endian::native == std::endian::little ? 24 : 0);

// How far a line that the fast path takes may reach from its start: a reader's piece and the
// carriage return that the reader drops. Only a line that begins at least this far before the
// text's end is looked at, so that no test of the end is needed within it.
inline constexpr std::ptrdiff_t LINE_REACH = MAX_LINE_PIECE + 1;

// Where the data of a line that begins at `line` start when the line has a prefix: just after its
// first colon, when that comes within a reader's piece and before any byte that ends or alters a
// line or its text. Otherwise nullptr, and the line takes the general rules: so does a comment,
// whatever follows its mark. LINE_REACH bytes from `line` are in the text.
inline const unsigned char* after_prefix(const unsigned char* line)
{
    if (std::memcmp(line, COMMENT_MARK, COMMENT_MARK_LENGTH) == 0) return nullptr;
    for (const unsigned char* c = line; c < line + MAX_LINE_PIECE; ++c) {
        if (*c == PREFIX_END) return c + 1;
        if (breaks_line(static_cast<char>(*c)) || *c == '\0') return nullptr;
    }
    return nullptr;
}

// end_of_line_tail for a line whose four bytes after its digits at `data`, `tail`, are not the
// writer's tail in the case of `tails`: the writer's tail with CR LF in that case, or either in
// the other case, which `tails` then takes. Otherwise nullptr.
inline const unsigned char* end_of_tail_in_either_case(const unsigned char* data, unsigned line_sum,
                                                       std::uint32_t tail,
                                                       const std::uint32_t*& tails)
{
    const std::uint32_t* const other =
        tails == LINE_TAILS.data() ? LOWER_CASE_LINE_TAILS.data() : LINE_TAILS.data();
    for (const std::uint32_t* const cased : {tails, other}) {
        const std::uint32_t difference = tail ^ cased[line_sum];
        const bool crlf = difference == CARRIAGE_RETURN_DIFFERENCE &&
                          data[MAX_DATA_LINE_LENGTH] == static_cast<unsigned char>(LINE_FEED);
        if (difference == 0 || crlf) {
            tails = cased;
            return data + MAX_DATA_LINE_LENGTH + (crlf ? 1 : 0);
        }
    }
    return nullptr;
}

// Just past the line feed of the full data line at `line`, when its digits at `data` (the line's
// start, or after_prefix) are followed by blanks, the checksum of `line_sum` in either case, an
// optional carriage return and the line feed, within a reader's piece; else nullptr, and the line
// takes the general rules, which read every line taken the same way. LINE_REACH bytes from `line`
// are in the text. `tails` (LINE_TAILS or LOWER_CASE_LINE_TAILS) is the case tested first: the
// previous line's, so that a file in either case takes one test a line.
inline const unsigned char* end_of_line_tail(const unsigned char* line, const unsigned char* data,
                                             unsigned line_sum, const std::uint32_t*& tails)
{
    // The writer's tail, or the same with CR LF, in one test each.
    if (data - line <= MAX_LINE_PIECE - MAX_DATA_LINE_LENGTH) {
        std::uint32_t tail = 0;
        std::memcpy(&tail, data + FULL_LINE_DIGITS, LINE_TAIL_LENGTH);
        if (tail == tails[line_sum]) [[likely]]
            return data + MAX_DATA_LINE_LENGTH;
        const unsigned char* const end = end_of_tail_in_either_case(data, line_sum, tail, tails);
        if (end != nullptr) return end;
    }
    const unsigned char* const limit = line + LINE_REACH;
    // The last place where the checksum and a line feed after it still fit.
    const unsigned char* const last_checksum = limit - (DIGITS_PER_BYTE + 1);
    const unsigned char* tail = data + FULL_LINE_DIGITS;
    while (tail < last_checksum && *tail == CHECKSUM_SEPARATOR)
        ++tail;
    if (tail > last_checksum || pair_value(tail) != line_sum % CHECKSUM_MODULUS) return nullptr;
    tail += DIGITS_PER_BYTE;
    const bool dropped = *tail == CARRIAGE_RETURN;
    tail += dropped ? 1 : 0;
    if (tail == limit || *tail != LINE_FEED || tail - line - (dropped ? 1 : 0) >= MAX_LINE_PIECE)
        return nullptr;
    return tail + 1;
}
