#pragma once

// The digits of a full data line (sixteen bytes, 32 digits), encoded and decoded sixteen bytes at
// a time. Both directions spend nearly all their time here, so beside the portable kernels there
// are SIMD ones where every machine of a kind has the same SIMD unit: SSE2 on x86-64, NEON on
// 64-bit ARM. Both kinds are built there, so that the tests can compare them; TARVIK_PORTABLE
// makes the converters use the portable ones there too. The two give the same results for every
// input.

#include "codec/hex_digits.h"
#include "codec/hex_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#define TARVIK_SIMD "SSE2"
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define TARVIK_SIMD "NEON"
#include <arm_neon.h>
#endif

// Writes the 32 upper-case digits of bytes[0..16) at `digits`. Returns the sum of the bytes.
inline unsigned encode_full_line_portable(const unsigned char* bytes, char* digits)
{
    for (std::size_t i = 0; i < BYTES_PER_LINE; ++i)
        put_hex_pair(digits + DIGITS_PER_BYTE * i, bytes[i]);
    // Eight bytes to a word, added in pairs in 16-bit lanes, then the lanes in the top one: a
    // few operations in place of sixteen additions, whatever the byte order.
    std::uint64_t first;
    std::uint64_t second;
    std::memcpy(&first, bytes, 8);
    std::memcpy(&second, bytes + 8, 8);
    constexpr std::uint64_t even_bytes = 0x00FF00FF00FF00FF;
    const std::uint64_t lanes = (first & even_bytes) + ((first >> 8) & even_bytes) +
                                (second & even_bytes) + ((second >> 8) & even_bytes);
    return static_cast<unsigned>((lanes * 0x0001000100010001) >> 48);
}

// What a digit adds to its byte in the portable decoder: its value times 16 as the first digit of
// a pair, or as it is as the second; and for a character that is no digit nothing to the byte
// but NO_DIGIT_MARK, above any sum of sixteen bytes. So a pair is one OR, and a line's validity
// one test of its sum.
inline constexpr std::uint32_t NO_DIGIT_MARK = 0x10000;
static_assert(BYTES_PER_LINE * 255 < NO_DIGIT_MARK);
inline constexpr auto digit_contributions(std::uint32_t weight)
{
    std::array<std::uint32_t, 256> contributions{};
    for (std::size_t c = 0; c < 256; ++c)
        contributions[c] =
            DIGIT_VALUES[c] == NOT_A_HEX_DIGIT ? NO_DIGIT_MARK : weight * DIGIT_VALUES[c];
    return contributions;
}
inline constexpr std::array<std::uint32_t, 256> FIRST_DIGIT_CONTRIBUTIONS = digit_contributions(16);
inline constexpr std::array<std::uint32_t, 256> SECOND_DIGIT_CONTRIBUTIONS = digit_contributions(1);

// Decodes the 32 characters at text[0..32) into bytes[0..16) and adds the bytes to `sum`.
// Returns false when any of them is no hex digit; such a character counts as a digit of value 0
// in the bytes and the sum.
inline bool decode_full_line_portable(const unsigned char* text, unsigned char* bytes,
                                      unsigned& sum)
{
    std::uint32_t marked_sum = 0;
    for (std::size_t i = 0; i < BYTES_PER_LINE; ++i) {
        const std::uint32_t value =
            FIRST_DIGIT_CONTRIBUTIONS[text[2 * i]] | SECOND_DIGIT_CONTRIBUTIONS[text[2 * i + 1]];
        bytes[i] = static_cast<unsigned char>(value);
        marked_sum += value;
    }
    sum += marked_sum % NO_DIGIT_MARK;
    return marked_sum < NO_DIGIT_MARK;
}

#if defined(__SSE2__)
// As encode_full_line_portable.
inline unsigned encode_full_line_simd(const unsigned char* bytes, char* digits)
{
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
}

// As decode_full_line_portable.
inline bool decode_full_line_simd(const unsigned char* text, unsigned char* bytes, unsigned& sum)
{
    // SSE2 compares signed bytes only: x < limit unsigned is (x ^ 0x80) < (limit ^ 0x80) signed.
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const auto below = [&](__m128i x, int limit) {
        return _mm_cmplt_epi8(_mm_xor_si128(x, flip),
                              _mm_set1_epi8(static_cast<char>(limit - 128)));
    };
    __m128i bad = _mm_setzero_si128();
    // Each byte's digit value, 0 for no digit; `bad` collects the bytes that are no digit.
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
}
#elif defined(__aarch64__) && defined(__ARM_NEON)
// As encode_full_line_portable.
inline unsigned encode_full_line_simd(const unsigned char* bytes, char* digits)
{
    const uint8x16_t image = vld1q_u8(bytes);
    const uint8x16_t digit_of = vld1q_u8(reinterpret_cast<const std::uint8_t*>("0123456789ABCDEF"));
    const uint8x16_t high = vqtbl1q_u8(digit_of, vshrq_n_u8(image, 4));
    const uint8x16_t low = vqtbl1q_u8(digit_of, vandq_u8(image, vdupq_n_u8(0x0F)));
    // Digits in text order: the high nibble of each byte before its low one.
    auto* out = reinterpret_cast<std::uint8_t*>(digits);
    vst1q_u8(out, vzip1q_u8(high, low));
    vst1q_u8(out + 16, vzip2q_u8(high, low));
    return vaddlvq_u8(image);
}

// As decode_full_line_portable.
inline bool decode_full_line_simd(const unsigned char* text, unsigned char* bytes, unsigned& sum)
{
    uint8x16_t bad = vdupq_n_u8(0);
    // Each byte's digit value, 0 for no digit; `bad` collects the bytes that are no digit.
    const auto values_of = [&](uint8x16_t c) {
        const uint8x16_t decimal = vsubq_u8(c, vdupq_n_u8('0'));
        const uint8x16_t is_decimal = vcltq_u8(decimal, vdupq_n_u8(10));
        // Setting bit 5 turns A-F into a-f and nothing else into a-f.
        const uint8x16_t letter = vsubq_u8(vorrq_u8(c, vdupq_n_u8(0x20)), vdupq_n_u8('a'));
        const uint8x16_t is_letter = vcltq_u8(letter, vdupq_n_u8(6));
        bad = vorrq_u8(bad, vmvnq_u8(vorrq_u8(is_decimal, is_letter)));
        return vorrq_u8(vandq_u8(is_decimal, decimal),
                        vandq_u8(is_letter, vaddq_u8(letter, vdupq_n_u8(10))));
    };
    // The first digits of the pairs in one register, the second ones in the other.
    const uint8x16x2_t pairs = vld2q_u8(text);
    const uint8x16_t first = values_of(pairs.val[0]);
    const uint8x16_t second = values_of(pairs.val[1]);
    const uint8x16_t values = vsliq_n_u8(second, first, 4);
    vst1q_u8(bytes, values);
    sum += vaddlvq_u8(values);
    return vmaxvq_u8(bad) == 0;
}
#endif

// The kernels the converters use.
#if defined(TARVIK_SIMD) && !defined(TARVIK_PORTABLE)
inline unsigned encode_full_line(const unsigned char* bytes, char* digits)
{
    return encode_full_line_simd(bytes, digits);
}
inline bool decode_full_line(const unsigned char* text, unsigned char* bytes, unsigned& sum)
{
    return decode_full_line_simd(text, bytes, sum);
}
#else
inline unsigned encode_full_line(const unsigned char* bytes, char* digits)
{
    return encode_full_line_portable(bytes, digits);
}
inline bool decode_full_line(const unsigned char* text, unsigned char* bytes, unsigned& sum)
{
    return decode_full_line_portable(text, bytes, sum);
}
#endif
