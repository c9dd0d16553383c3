#pragma once

// The data line's layout, written by the encoder and recognised by the decoder's fast path (and
// the benchmark): the one place that knows where a line's parts stand.
//
// The fast path's contract. A line that the fast path takes is one that the line reader would
// return as one piece ending in its line feed, and that the general rules would decode without a
// message into the same sixteen bytes; a comment that it skips is one that the reader would
// return as one piece ending in its line feed. Everything else, and every line that begins less
// than LINE_REACH before the end of the text, goes to the general rules, with nothing consumed
// or written of it. It keeps the reading rules of hex_format.h by calling them.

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

// The eight bytes at `text` as one word whose lowest byte is the first, on any machine.
inline std::uint64_t load_in_text_order(const unsigned char* text)
{
    std::uint64_t word;
    std::memcpy(&word, text, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i)
            swapped |= (word >> 8 * i & 0xFF) << (56 - 8 * i);
        word = swapped;
    }
    return word;
}

inline constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101U;

// The high bit of each byte of `word` below `limit` (at most 0x80), and perhaps of bytes above
// such a byte, but of no byte before the first such one: the lowest bit set marks the first.
constexpr std::uint64_t bytes_below(std::uint64_t word, std::uint64_t limit)
{
    return (word - EVERY_BYTE * limit) & ~word & EVERY_BYTE * 0x80;
}

// Every byte that is_line_special takes lies below this, and so may be told eight at a time.
inline constexpr std::uint64_t SPECIALS_BELOW = END_OF_FILE_MARK + 1;
static_assert(LINE_FEED < SPECIALS_BELOW && CARRIAGE_RETURN < SPECIALS_BELOW);
static_assert(PREFIX_END >= SPECIALS_BELOW);

// Where the first byte that ends or alters a line stands in line[0..MAX_LINE_PIECE), or
// MAX_LINE_PIECE when none does. LINE_REACH bytes from `line` are in the text.
inline std::ptrdiff_t first_line_special(const unsigned char* line)
{
    static_assert(LINE_REACH % 8 == 0, "the last word read ends within the reach");
    for (std::ptrdiff_t at = 0; at < MAX_LINE_PIECE; at += 8) {
        // Bytes below SPECIALS_BELOW are few in a hex file; each is looked at by the rule.
        for (std::uint64_t near = bytes_below(load_in_text_order(line + at), SPECIALS_BELOW);
             near != 0; near &= near - 1) {
            const std::ptrdiff_t place = at + std::countr_zero(near) / 8;
            if (place >= MAX_LINE_PIECE) return MAX_LINE_PIECE;
            if (is_line_special(static_cast<char>(line[place]))) return place;
        }
    }
    return MAX_LINE_PIECE;
}

// The high bit of each of the eight bytes `word` (in text order) that a prefix can't hold: a
// colon or a byte that ends or alters a line (and some other bytes below SPECIALS_BELOW, which
// the general rules then take). None of a byte before the first such byte.
constexpr std::uint64_t prefix_stops(std::uint64_t word)
{
    constexpr std::uint64_t COLONS = EVERY_BYTE * static_cast<unsigned char>(PREFIX_END);
    return bytes_below(word, SPECIALS_BELOW) | bytes_below(word ^ COLONS, 1);
}

// Whether the line at `line` is a comment, as far as its first `known` characters tell.
inline bool is_comment_line(const unsigned char* line, std::ptrdiff_t known)
{
    return starts_comment(reinterpret_cast<const char*>(line), static_cast<std::size_t>(known));
}

// The high bits of the first `count` bytes of a word in text order, at most eight.
constexpr std::uint64_t first_bytes(std::ptrdiff_t count)
{
    return count == 0 ? 0 : EVERY_BYTE * 0x80 >> (64 - 8 * count);
}

// Whether line[0..colon) holds no colon and no byte that ends or alters a line, and
// line[colon] is the colon: the prefix that the general rules find, of a line that is no
// comment. Some other bytes below SPECIALS_BELOW are refused too, which the general rules then
// take.
inline bool ends_prefix_at(const unsigned char* line, std::ptrdiff_t colon)
{
    if (line[colon] != PREFIX_END || is_comment_line(line, colon)) return false;
    std::ptrdiff_t at = 0;
    for (; colon - at > 8; at += 8)
        if (prefix_stops(load_in_text_order(line + at)) != 0) return false;
    // Only the bytes before the colon; a byte's mark is never raised by a byte after it.
    return (prefix_stops(load_in_text_order(line + at)) & first_bytes(colon - at)) == 0;
}

// Where a full data line's parts stand, from the line's start: its 32 byte digits, its
// checksum's two characters, and its end, just past the line feed. The case that `tails`
// holds is that of the checksum's letters, and `difference` is CARRIAGE_RETURN_DIFFERENCE when
// a carriage return stands before the line feed.
// A prefix of up to eight characters is tested in one word, `short_prefix` of its bytes.
struct LineLayout {
    std::ptrdiff_t data;
    std::ptrdiff_t checksum;
    std::ptrdiff_t length;
    const std::uint32_t* tails;
    std::uint32_t difference;
    std::uint64_t short_prefix;
};

// The layout of those parts, in the case of `tails`.
constexpr LineLayout layout_for(std::ptrdiff_t data, std::ptrdiff_t checksum, std::ptrdiff_t length,
                                const std::uint32_t* tails)
{
    const std::uint32_t difference =
        length - checksum == DIGITS_PER_BYTE + 2 ? CARRIAGE_RETURN_DIFFERENCE : 0;
    const std::uint64_t short_prefix = data >= 1 && data <= 9 ? first_bytes(data - 1) : 0;
    return {data, checksum, length, tails, difference, short_prefix};
}

// The writer's own: 32 digits, a space, the checksum and the line feed.
inline constexpr LineLayout WRITERS_LAYOUT =
    layout_for(0, FULL_LINE_DIGITS + 1, MAX_DATA_LINE_LENGTH, LINE_TAILS.data());

// Whether `layout` is the writer's in either case, which has a loop of its own.
constexpr bool is_writers_layout(const LineLayout& layout)
{
    return layout.data == 0 && layout.checksum == WRITERS_LAYOUT.checksum &&
           layout.length == WRITERS_LAYOUT.length;
}

// Whether `layout` is the writer's with CR LF, in either case, which has a loop of its own too.
constexpr bool is_writers_layout_with_crlf(const LineLayout& layout)
{
    return layout.data == 0 && layout.checksum == WRITERS_LAYOUT.checksum &&
           layout.length == WRITERS_LAYOUT.length + 1;
}

// The four bytes that end a line of the writer's layout at `line`: its tail.
inline std::uint32_t writers_tail(const unsigned char* line)
{
    std::uint32_t tail;
    std::memcpy(&tail, line + FULL_LINE_DIGITS, LINE_TAIL_LENGTH);
    return tail;
}

// Whether the line at `line`, whose digits decoded to bytes of the sum `line_sum`, stands in
// `layout`: its prefix as ends_prefix_at finds it, spaces from its digits to the checksum, the
// checksum of `line_sum` in the layout's case, and the layout's end. A layout has at least one
// space before its checksum (a LineLayout that layout_of gives).
inline bool in_layout(const unsigned char* line, unsigned line_sum, const LineLayout& layout)
{
    if (layout.data != 0) {
        if (layout.data > 9) {
            if (!ends_prefix_at(line, layout.data - 1)) return false;
        } else if (line[layout.data - 1] != PREFIX_END || is_comment_line(line, layout.data - 1) ||
                   (prefix_stops(load_in_text_order(line)) & layout.short_prefix) != 0) {
            return false;
        }
    }
    // The last space, the checksum and what follows it, as one word.
    const std::ptrdiff_t tail_start = layout.checksum - 1;
    for (std::ptrdiff_t space = layout.data + FULL_LINE_DIGITS; space < tail_start; ++space)
        if (line[space] != CHECKSUM_SEPARATOR) return false;
    std::uint32_t tail;
    std::memcpy(&tail, line + tail_start, LINE_TAIL_LENGTH);
    return (tail ^ layout.tails[line_sum]) == layout.difference &&
           line[layout.length - 1] == LINE_FEED;
}

// What the fast path finds at the start of a line.
enum class LineKind : unsigned char {
    DATA,    // a full data line's parts, where the general rules find them
    COMMENT, // a comment, which the general rules skip
    OTHER,   // anything else: a line that takes the general rules
};

struct FoundLine {
    LineKind kind;
    std::ptrdiff_t length; // to just past the line feed
    std::ptrdiff_t data;
    std::ptrdiff_t checksum;
};

// The line at `line` by the reading rules: one piece ending in its line feed (and a carriage
// return before that, which the reader drops), a comment, or a line whose pairs begin where
// data_start finds them and whose checksum follows their 32 digits after spaces and ends the
// line's text. Neither the digits nor the checksum are tested. LINE_REACH bytes from `line` are
// in the text.
inline FoundLine find_line(const unsigned char* line)
{
    const std::ptrdiff_t special = first_line_special(line);
    std::ptrdiff_t length = special + 1;
    if (special == MAX_LINE_PIECE) return {LineKind::OTHER, 0, 0, 0};
    if (line[special] == CARRIAGE_RETURN && line[special + 1] == LINE_FEED)
        ++length;
    else if (line[special] != LINE_FEED)
        return {LineKind::OTHER, 0, 0, 0};
    const auto* const text = reinterpret_cast<const char*>(line);
    const auto text_length = static_cast<std::size_t>(special);
    if (starts_comment(text, text_length)) return {LineKind::COMMENT, length, 0, 0};
    const std::size_t data = data_start(text, text_length);
    const std::size_t checksum = after_spaces(text, text_length, data + FULL_LINE_DIGITS);
    if (data + FULL_LINE_DIGITS > text_length || checksum + DIGITS_PER_BYTE != text_length)
        return {LineKind::OTHER, 0, 0, 0};
    return {LineKind::DATA, length, static_cast<std::ptrdiff_t>(data),
            static_cast<std::ptrdiff_t>(checksum)};
}

// The layout of the data line `found` at `line`, of the sum `line_sum`, for the lines after it,
// in the case of `tails` where its checksum is in both cases. `tails` when no layout that
// in_layout tests holds it: no space before its checksum, or letters of both cases in it.
[[gnu::noinline]] inline bool layout_of(const unsigned char* line, const FoundLine& found,
                                        unsigned line_sum, LineLayout& layout)
{
    if (found.checksum == found.data + FULL_LINE_DIGITS) return false;
    const std::uint32_t* const other =
        layout.tails == LINE_TAILS.data() ? LOWER_CASE_LINE_TAILS.data() : LINE_TAILS.data();
    for (const std::uint32_t* const tails : {layout.tails, other}) {
        const LineLayout candidate = layout_for(found.data, found.checksum, found.length, tails);
        if (in_layout(line, line_sum, candidate)) {
            layout = candidate;
            return true;
        }
    }
    return false;
}
