#pragma once

// The digits of a full data line (sixteen bytes, 32 digits), encoded and decoded sixteen bytes at
// a time. Both directions spend nearly all their time here, so there is an SSE2 version (part of
// every x86-64) and a portable one; TARVIK_PORTABLE selects the portable one everywhere, so that
// the tests can run both. The two give the same results for every input.

#include "codec/hex_format.h"
#include "codec/hex_pairs.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(TARVIK_PORTABLE)
#define TARVIK_SSE2 1
#include <emmintrin.h>
#endif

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

// Writes the 32 upper-case digits of bytes[0..16) at `digits`. Returns the sum of the bytes.
inline unsigned encode_full_line(const unsigned char* bytes, char* digits)
{
#ifdef TARVIK_SSE2
    const __m128i image = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i low_nibble = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(image, 4), low_nibble);
    const __m128i low = _mm_and_si128(image, low_nibble);
    // Digits in text order: the high nibble of each byte before its low one.
    const auto to_digits = [](__m128i nibbles) {
        const __m128i letters =
            _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
        return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digits), to_digits(_mm_unpacklo_epi8(high, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 16),
                     to_digits(_mm_unpackhi_epi8(high, low)));
    const __m128i sums = _mm_sad_epu8(image, _mm_setzero_si128());
    return static_cast<unsigned>(_mm_cvtsi128_si32(sums) +
                                 _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
#else
    unsigned sum = 0;
    for (int i = 0; i < BYTES_PER_LINE; ++i) {
        std::memcpy(digits + 2 * i, &HEX_PAIRS[2 * bytes[i]], 2);
        sum += bytes[i];
    }
    return sum;
#endif
}

// Decodes the 32 digits at text[0..32) into bytes[0..16) and adds their values to `sum`.
// Returns false when any of them is no hex digit; bytes and sum are then of no use.
inline bool decode_full_line(const unsigned char* text, unsigned char* bytes, unsigned& sum)
{
#ifdef TARVIK_SSE2
    // SSE2 compares signed bytes only: x < limit unsigned is (x ^ 0x80) < (limit ^ 0x80) signed.
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const auto below = [&](__m128i x, int limit) {
        return _mm_cmplt_epi8(_mm_xor_si128(x, flip),
                              _mm_set1_epi8(static_cast<char>(limit - 128)));
    };
    __m128i bad = _mm_setzero_si128();
    // Each byte's digit value; `bad` collects the bytes that are no digit.
    const auto values_of = [&](__m128i c) {
        const __m128i decimal = _mm_sub_epi8(c, _mm_set1_epi8('0'));
        const __m128i is_decimal = below(decimal, 10);
        // Setting bit 5 turns A-F into a-f and nothing else into a-f.
        const __m128i letter =
            _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
        const __m128i is_letter = below(letter, 6);
        bad = _mm_or_si128(
            bad, _mm_cmpeq_epi8(_mm_or_si128(is_decimal, is_letter), _mm_setzero_si128()));
        return _mm_or_si128(_mm_and_si128(is_decimal, decimal),
                            _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    };
    // Each 16-bit lane holds one pair: its first digit in the low byte.
    const auto pair_values = [](__m128i digits) {
        return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(digits, 4), _mm_set1_epi16(0x00F0)),
                            _mm_srli_epi16(digits, 8));
    };
    const __m128i first = values_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)));
    const __m128i second = values_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)));
    const __m128i values = _mm_packus_epi16(pair_values(first), pair_values(second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), values);
    const __m128i sums = _mm_sad_epu8(values, _mm_setzero_si128());
    sum +=
        static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    return _mm_movemask_epi8(bad) == 0;
#else
    unsigned invalid = 0;
    for (int i = 0; i < BYTES_PER_LINE; ++i) {
        const unsigned value = 16u * DIGIT_VALUES[text[2 * i]] + DIGIT_VALUES[text[2 * i + 1]];
        invalid |= value;
        bytes[i] = static_cast<unsigned char>(value);
        sum += value;
    }
    return invalid <= 255;
#endif
}
