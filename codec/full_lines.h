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
#include <bit>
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

// The portable kernels read and write pairs of bytes as 16-bit words, whose order is the machine's.
static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);
inline constexpr bool LITTLE_ENDIAN_WORDS = std::endian::native == std::endian::little;

// The four upper-case digits of every pair of bytes, indexed by the pair read as one 16-bit word
// in the machine's byte order, as a 32-bit word in that order: one lookup writes two bytes.
inline constexpr auto DIGIT_QUADS = [] {
    // Two digits as a 16-bit word in the machine's byte order, for each byte value.
    std::array<std::uint32_t, 256> halves{};
    for (std::size_t value = 0; value < 256; ++value) {
        const std::uint32_t first = static_cast<unsigned char>(HEX_PAIRS[2 * value]);
        const std::uint32_t second = static_cast<unsigned char>(HEX_PAIRS[2 * value + 1]);
        halves[value] = LITTLE_ENDIAN_WORDS ? first | second << 8 : first << 8 | second;
    }
    // Plain pointers: a compiler counts the steps of a constant evaluation, and a call to
    // std::array's subscript per entry would take it past its limit.
    const std::uint32_t* const half = halves.data();
    std::array<std::uint32_t, 65536> quads{};
    std::uint32_t* const quad = quads.data();
    for (std::size_t first = 0; first < 256; ++first)
        for (std::size_t second = 0; second < 256; ++second)
            if constexpr (LITTLE_ENDIAN_WORDS)
                quad[first | second << 8] = half[first] | half[second] << 16;
            else
                quad[first << 8 | second] = half[first] << 16 | half[second];
    return quads;
}();

// Writes the 32 upper-case digits of bytes[0..16) at `digits`. Returns the sum of the bytes.
inline unsigned encode_full_line_portable(const unsigned char* bytes, char* digits)
{
    for (std::size_t i = 0; i < BYTES_PER_LINE / 2; ++i) {
        std::uint16_t pair;
        std::memcpy(&pair, bytes + 2 * i, 2);
        std::memcpy(digits + 4 * i, &DIGIT_QUADS[pair], 4);
    }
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

// What the portable decoder takes from a pair of characters, indexed by the pair read as one
// 16-bit word in the machine's byte order: a 16-bit entry whose first byte in memory is the
// pair's byte value, a character that is no digit counting as 0, and whose other byte holds
// NO_DIGIT_MARK for a pair holding one. Copied whole, an entry puts its value in place, and the
// next copy overwrites the mark: copies that overlap can't be gathered into one vector store,
// which on a machine with a vector unit the compiler would build a lane at a time, at a higher
// cost than the copies. Added up, the entries give the line's sum in PAIR_VALUE_BITS and the
// marks outside them, so a line's validity is one test.
inline constexpr int PAIR_VALUE_SHIFT = LITTLE_ENDIAN_WORDS ? 0 : 8;
inline constexpr std::uint32_t NO_DIGIT_MARK = LITTLE_ENDIAN_WORDS ? 0x1000 : 0x0001;
inline constexpr std::uint32_t PAIR_VALUE_BITS = LITTLE_ENDIAN_WORDS ? 0x00FFF : 0xFFF00;
static_assert((std::uint32_t{BYTES_PER_LINE * 255} << PAIR_VALUE_SHIFT & ~PAIR_VALUE_BITS) == 0);
static_assert((BYTES_PER_LINE * NO_DIGIT_MARK & PAIR_VALUE_BITS) == 0);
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
    // Plain pointers, as in DIGIT_QUADS.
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
inline bool decode_full_line_portable(const unsigned char* text, unsigned char* bytes,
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// AVX2, which most x86-64 processors have but not every one: built beside SSE2 and used only on
// a processor that has it (has_avx2). For the encoder alone, two lines at a time: its SSE2
// kernel takes a sixth of encoding a large image into a file, where the decoder's check of every
// digit leaves less to gain.
#define TARVIK_AVX2 "AVX2"
#include <cpuid.h>
#include <immintrin.h>

// The system keeps the AVX registers (XCR0's SSE and AVX state bits), asked of a processor that
// has XGETBV.
__attribute__((target("xsave"))) inline bool system_keeps_avx_registers()
{
    return (_xgetbv(0) & 0x6) == 0x6;
}

// Whether this processor has AVX2 and the system keeps its registers; asked once, when the
// encoder first needs it. By CPUID itself rather than __builtin_cpu_supports, whose library
// asks the processor everything in a constructor that every run would pay for.
inline bool has_avx2()
{
    static const bool has = [] {
        constexpr unsigned OSXSAVE = 1U << 27; // leaf 1, ECX
        constexpr unsigned AVX = 1U << 28;     // leaf 1, ECX
        constexpr unsigned AVX2 = 1U << 5;     // leaf 7, EBX
        unsigned a = 0;
        unsigned b = 0;
        unsigned c = 0;
        unsigned d = 0;
        if (__get_cpuid_max(0, nullptr) < 7 || __get_cpuid(1, &a, &b, &c, &d) == 0 ||
            (c & (OSXSAVE | AVX)) != (OSXSAVE | AVX) || !system_keeps_avx_registers())
            return false;
        __cpuid_count(7, 0, a, b, c, d);
        return (b & AVX2) != 0;
    }();
    return has;
}

// As to_digits in encode_full_line_simd, for 32 nibbles.
__attribute__((target("avx2"))) inline __m256i digits_of_nibbles(__m256i nibbles)
{
    const __m256i letters = _mm256_and_si256(_mm256_cmpgt_epi8(nibbles, _mm256_set1_epi8(9)),
                                             _mm256_set1_epi8('A' - '0' - 10));
    return _mm256_add_epi8(_mm256_add_epi8(nibbles, _mm256_set1_epi8('0')), letters);
}

// As encode_full_line_simd, for the two lines of bytes[0..32): the first line's 32 digits at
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
#endif

// As decode_full_line_portable; for a line that fails, the bytes and the sum are whatever the
// steps below give for its characters.
inline bool decode_full_line_simd(const unsigned char* text, unsigned char* bytes, unsigned& sum)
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
