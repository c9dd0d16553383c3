#pragma once

// The SSE2 kernels for a full data line, sixteen bytes at a time: every x86-64 processor has SSE2,
// so they are what x86-64 runs unless TARVIK_PORTABLE is set. Included where __SSE2__ is defined.

#include <emmintrin.h>

// As encode_full_line_portable.
inline unsigned encode_full_line_sse2(const unsigned char* bytes, char* digits)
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

// As decode_line_digits_portable; for a line that fails, the bytes and the sum are whatever the
// steps below give for its characters.
inline bool decode_line_digits_sse2(const unsigned char* text, unsigned char* bytes, unsigned& sum)
{
    const auto byte = [](int value) { return _mm_set1_epi8(static_cast<char>(value)); };
    // Each character's digit value, or above 15 for a character that is no digit, by the
    // saturating steps that SSE2 has for unsigned bytes. As a decimal digit: '0' to '9' go to
    // 0xF6 to 0xFF, the only bytes that lose exactly 6 and then wrap to 0 to 9; below '0' ends
    // at 0xD0 or above, above '9' at 16 or above. As a letter: bit 5 cleared turns a-f into A-F
    // and nothing else into A-F; 'A' to 'F' go to 10 to 15, every other byte to 16 or above. A
    // digit is the smaller of the two, whichever kind it is.
    const auto nibbles_of = [&](__m128i c) {
        const __m128i decimal =
            _mm_sub_epi8(_mm_subs_epu8(_mm_add_epi8(c, byte(0xFF - '9')), byte(6)), byte(0xF0));
        const __m128i letter =
            _mm_adds_epu8(_mm_sub_epi8(_mm_and_si128(c, byte(0xDF)), byte('A')), byte(10));
        return _mm_min_epu8(decimal, letter);
    };
    // A 16-bit lane holds a pair, its first digit f in the low byte and its second s in the
    // high one; times 0x1001 it keeps (f << 12) + (s << 8) + f, whose high byte is the pair's
    // value.
    const auto pair_values = [](__m128i digits) {
        return _mm_srli_epi16(_mm_mullo_epi16(digits, _mm_set1_epi16(0x1001)), 8);
    };
    const __m128i first = nibbles_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)));
    const __m128i second = nibbles_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)));
    const __m128i values = _mm_packus_epi16(pair_values(first), pair_values(second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), values);
    const __m128i sums = _mm_sad_epu8(values, _mm_setzero_si128());
    sum += static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    // Every character a digit: no nibble above 15. One test for the whole line, where a test
    // of each half and a mask to zero its bad nibbles took a tenth of the decoder's time.
    const __m128i above = _mm_subs_epu8(_mm_max_epu8(first, second), byte(15));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(above, _mm_setzero_si128())) == 0xFFFF;
}
