#pragma once

// The portable kernels for a full data line: standard C++ alone, for every machine without a SIMD
// kernel (s390x, and armhf where the system reports no NEON) and for every build with
// TARVIK_PORTABLE. Their tables fit a small
// first-level cache, such as a Raspberry Pi's 32 KiB, where a lookup that misses costs more than
// the instructions a larger table saves.

#include "codec/hex_digits.h"
#include "codec/hex_format.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The decoder reads pairs of characters as 16-bit words, whose order is the machine's.
static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);
inline constexpr bool LITTLE_ENDIAN_WORDS = std::endian::native == std::endian::little;

// Writes the 32 upper-case digits of bytes[0..16) at `digits`. Returns the sum of the bytes. Loads
// all of them before it stores a digit (full_lines.h): the digits are made in a buffer of its own.
inline unsigned encode_full_line_portable(const unsigned char* bytes, char* digits)
{
    // A byte's two digits from HEX_PAIRS, 512 bytes, small enough to stay in the cache.
    char text[FULL_LINE_DIGITS];
    for (std::size_t i = 0; i < BYTES_PER_LINE; ++i)
        put_hex_pair(text + DIGITS_PER_BYTE * i, bytes[i]);
    // Eight bytes to a word, added in pairs in 16-bit lanes, then the lanes in the top one: a
    // few operations in place of sixteen additions, whatever the byte order.
    std::uint64_t first;
    std::uint64_t second;
    std::memcpy(&first, bytes, 8);
    std::memcpy(&second, bytes + 8, 8);
    std::memcpy(digits, text, FULL_LINE_DIGITS);
    constexpr std::uint64_t even_bytes = 0x00FF00FF00FF00FF;
    const std::uint64_t lanes = (first & even_bytes) + ((first >> 8) & even_bytes) +
                                (second & even_bytes) + ((second >> 8) & even_bytes);
    return static_cast<unsigned>((lanes * 0x0001000100010001) >> 48);
}

// What the portable decoder takes from a pair of characters, indexed by the pair read as one
// 16-bit word in the machine's byte order: a 16-bit entry whose first byte in memory is the
// pair's byte value, a character that is no digit counting as 0, and whose other byte holds
// NO_DIGIT_MARK for a pair holding one. Copied whole, an entry puts its value in place and the
// next copy overwrites the mark (overlapping copies, which the compiler can't gather into a
// vector store built a lane at a time). Added up, the entries give the line's sum in
// PAIR_VALUE_BITS and the marks outside them, so a line's validity is one test. Of its 128 KiB,
// the writer's upper-case digits read only the 256 entries of their pairs, in 32 cache lines.
inline constexpr int PAIR_VALUE_SHIFT = LITTLE_ENDIAN_WORDS ? 0 : 8;
inline constexpr std::uint32_t NO_DIGIT_MARK = LITTLE_ENDIAN_WORDS ? 0x1000 : 0x0001;
inline constexpr std::uint32_t PAIR_VALUE_BITS = LITTLE_ENDIAN_WORDS ? 0x00FFF : 0xFFF00;
static_assert((std::uint32_t{BYTES_PER_LINE * 255} << PAIR_VALUE_SHIFT & ~PAIR_VALUE_BITS) == 0);

// Whether `mark` does what the decoder needs of NO_DIGIT_MARK: it fits an entry beside any value
// without touching the value's byte, which the copies put in place, and from one to sixteen marks
// added to the values of any line leave a bit set outside PAIR_VALUE_BITS, which the validity
// test reads. (Entries hold at most one mark, since a pair's two marks are or-ed.)
constexpr bool marks_a_line_with_no_digit(std::uint32_t mark)
{
    constexpr std::uint32_t value_byte = std::uint32_t{0xFF} << PAIR_VALUE_SHIFT;
    if (mark == 0 || mark > 0xFFFF || (mark & value_byte) != 0) return false;
    for (std::uint32_t marks = 1; marks <= BYTES_PER_LINE; ++marks)
        for (std::uint32_t values = 0; values <= BYTES_PER_LINE * 255; ++values)
            if ((((values << PAIR_VALUE_SHIFT) + marks * mark) & ~PAIR_VALUE_BITS) == 0)
                return false;
    return true;
}
static_assert(marks_a_line_with_no_digit(NO_DIGIT_MARK));
inline constexpr auto PAIR_ENTRIES = [] {
    // What each character gives as a pair's first and as its second character.
    std::array<std::uint32_t, 256> as_first{};
    std::array<std::uint32_t, 256> as_second{};
    for (std::size_t c = 0; c < 256; ++c) {
        const bool digit = DIGIT_VALUES[c] != NOT_A_HEX_DIGIT;
        const std::uint32_t value = digit ? DIGIT_VALUES[c] : 0;
        as_first[c] = (16 * value) << PAIR_VALUE_SHIFT | (digit ? 0 : NO_DIGIT_MARK);
        as_second[c] = value << PAIR_VALUE_SHIFT | (digit ? 0 : NO_DIGIT_MARK);
    }
    // Plain pointers: a compiler counts the steps of a constant evaluation, and a call to
    // std::array's subscript per entry would take it past its limit.
    const std::uint32_t* const first_part = as_first.data();
    const std::uint32_t* const second_part = as_second.data();
    std::array<std::uint16_t, 65536> entries{};
    std::uint16_t* const entry = entries.data();
    for (std::size_t first = 0; first < 256; ++first)
        for (std::size_t second = 0; second < 256; ++second)
            entry[LITTLE_ENDIAN_WORDS ? first | second << 8 : first << 8 | second] =
                static_cast<std::uint16_t>(first_part[first] | second_part[second]);
    return entries;
}();

// Decodes the 32 characters at text[0..32) into bytes[0..16) and adds the bytes to `sum`.
// Returns false when any of them is no hex digit, and the bytes and the sum are then of no use:
// such a line takes the general rules. (Here such a character counts as 0; the SIMD kernels
// spend nothing on it.)
inline bool decode_line_digits_portable(const unsigned char* text, unsigned char* bytes,
                                        unsigned& sum)
{
    std::uint32_t entries_sum = 0;
    for (std::size_t i = 0; i < BYTES_PER_LINE; ++i) {
        std::uint16_t pair;
        std::memcpy(&pair, text + 2 * i, 2);
        const std::uint16_t entry = PAIR_ENTRIES[pair];
        if (i + 1 < BYTES_PER_LINE)
            std::memcpy(bytes + i, &entry, 2);
        else // a whole entry would reach past the line's bytes
            std::memcpy(bytes + i, &entry, 1);
        entries_sum += entry;
    }
    sum += (entries_sum & PAIR_VALUE_BITS) >> PAIR_VALUE_SHIFT;
    return (entries_sum & ~PAIR_VALUE_BITS) == 0;
}
