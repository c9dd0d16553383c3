#pragma once

// The AVX2 encoder, two full data lines at a time. Most x86-64 processors have AVX2, but not every
// one: built beside the SSE2 kernels with the target attribute, so that nothing else in the
// program uses AVX2, and run only where codec/full_lines.h finds the processor has it. For the
// encoder alone: its SSE2 kernel takes a sixth of encoding a large image into a file, where the
// decoder's check of every digit leaves less to gain.

#include "codec/data_line.h"
#include "codec/hex_format.h"

#include <immintrin.h>

#include <cstddef>

// As to_digits in encode_full_line_sse2, for 32 nibbles.
__attribute__((target("avx2"))) inline __m256i digits_of_nibbles(__m256i nibbles)
{
    const __m256i letters = _mm256_and_si256(_mm256_cmpgt_epi8(nibbles, _mm256_set1_epi8(9)),
                                             _mm256_set1_epi8('A' - '0' - 10));
    return _mm256_add_epi8(_mm256_add_epi8(nibbles, _mm256_set1_epi8('0')), letters);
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

// Writes the full lines of bytes[..end) two at a time, from `out` on: leaves `bytes` at the rest,
// less than two lines. Returns where the text goes on.
__attribute__((target("avx2"))) inline char*
write_line_pairs_avx2(const unsigned char*& bytes, const unsigned char* end, char* out)
{
    constexpr std::ptrdiff_t PAIR = std::ptrdiff_t{2} * BYTES_PER_LINE;
    for (; end - bytes >= PAIR; bytes += PAIR) {
        unsigned sums[2];
        encode_two_full_lines_avx2(bytes, out, out + MAX_DATA_LINE_LENGTH, sums);
        out = write_line_tail(out + FULL_LINE_DIGITS, sums[0]);
        out = write_line_tail(out + FULL_LINE_DIGITS, sums[1]);
    }
    return out;
}
