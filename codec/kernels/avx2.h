#pragma once

// The AVX2 kernels, two full data lines at a time, whose places the walkers of
// codec/full_lines.h give them. Most x86-64 processors have AVX2, but not every
// one: built beside the SSE2 kernels with the target attribute, so that nothing else in the
// program uses AVX2, and run only where codec/full_lines.h finds the processor has it.

#include <immintrin.h>

// The digit of each of 32 nibbles, from a table of the sixteen in each 128-bit half.
__attribute__((target("avx2"))) inline __m256i digits_of_nibbles(__m256i nibbles)
{
    const __m256i digits = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>("0123456789ABCDEF")));
    return _mm256_shuffle_epi8(digits, nibbles);
}

// As encode_full_line_sse2, for the two lines of bytes[0..32): the first line's 32 digits at
// `first`, the second's at `second`, and the lines' sums in sums[0] and sums[1].
__attribute__((target("avx2"))) inline void encode_two_full_lines_avx2(const unsigned char* bytes,
                                                                       char* first, char* second,
                                                                       unsigned (&sums)[2])
{
    const __m256i image = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i low_nibble = _mm256_set1_epi8(0x0F);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(image, 4), low_nibble);
    const __m256i low = _mm256_and_si256(image, low_nibble);
    // AVX2 interleaves within each 128-bit half: the first line's digits come out in the low
    // halves, the second line's in the high ones.
    const __m256i front = digits_of_nibbles(_mm256_unpacklo_epi8(high, low));
    const __m256i back = digits_of_nibbles(_mm256_unpackhi_epi8(high, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first), _mm256_castsi256_si128(front));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 16), _mm256_castsi256_si128(back));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second), _mm256_extracti128_si256(front, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second + 16), _mm256_extracti128_si256(back, 1));
    // Sums of eight bytes, two to a line; each added to its neighbour by swapping them.
    const __m256i eights = _mm256_sad_epu8(image, _mm256_setzero_si256());
    const __m256i lines = _mm256_add_epi32(eights, _mm256_shuffle_epi32(eights, 0x4E));
    sums[0] = static_cast<unsigned>(_mm256_cvtsi256_si32(lines));
    sums[1] = static_cast<unsigned>(_mm_cvtsi128_si32(_mm256_extracti128_si256(lines, 1)));
}

// The steps of decode_line_digits_sse2's nibbles_of, for 32 characters: each one's digit value, or
// above 15 for a character that is no digit.
__attribute__((target("avx2"))) inline __m256i nibbles_of_characters(__m256i c)
{
    const __m256i decimal = _mm256_sub_epi8(
        _mm256_subs_epu8(_mm256_add_epi8(c, _mm256_set1_epi8(static_cast<char>(0xFF - '9'))),
                         _mm256_set1_epi8(6)),
        _mm256_set1_epi8(static_cast<char>(0xF0)));
    const __m256i letter = _mm256_adds_epu8(
        _mm256_sub_epi8(_mm256_and_si256(c, _mm256_set1_epi8(static_cast<char>(0xDF))),
                        _mm256_set1_epi8('A')),
        _mm256_set1_epi8(10));
    return _mm256_min_epu8(decimal, letter);
}

// Sixteen characters from `low` in the low 128-bit half, sixteen from `high` in the high one.
__attribute__((target("avx2"))) inline __m256i load_halves(const unsigned char* low,
                                                           const unsigned char* high)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// As decode_line_digits_sse2, for the 32 digits at `first` in the low 128-bit half and the 32 at
// `second` in the high one, which every step keeps apart: their bytes stored in bytes[0..32),
// their sums in sums[0] and sums[1]. Returns whether every character of both is a digit.
__attribute__((target("avx2"))) inline bool
decode_two_lines_digits_avx2(const unsigned char* first, const unsigned char* second,
                             unsigned char* bytes, unsigned (&sums)[2])
{
    const __m256i front = nibbles_of_characters(load_halves(first, second));
    const __m256i back = nibbles_of_characters(load_halves(first + 16, second + 16));
    // Each pair's first digit times 16 plus its second, in one step; nibbles of no digit
    // give more than 255, which the pack saturates.
    const __m256i weights = _mm256_set1_epi16(0x0110);
    const __m256i values = _mm256_packus_epi16(_mm256_maddubs_epi16(front, weights),
                                               _mm256_maddubs_epi16(back, weights));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), values);
    const __m256i eights = _mm256_sad_epu8(values, _mm256_setzero_si256());
    const __m256i lines = _mm256_add_epi32(eights, _mm256_shuffle_epi32(eights, 0x4E));
    sums[0] = static_cast<unsigned>(_mm256_cvtsi256_si32(lines));
    sums[1] = static_cast<unsigned>(_mm_cvtsi128_si32(_mm256_extracti128_si256(lines, 1)));
    // No nibble above 15.
    return _mm256_testz_si256(_mm256_or_si256(front, back),
                              _mm256_set1_epi8(static_cast<char>(0xF0))) != 0;
}
