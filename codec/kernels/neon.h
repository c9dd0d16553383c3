#pragma once

// The NEON kernels for a full data line, sixteen bytes at a time. Every 64-bit ARM processor has
// NEON, so they are what aarch64 runs unless TARVIK_PORTABLE is set. On 32-bit ARM, whose
// baseline (VFPv3-D16) has no NEON, they alone are compiled for it, and full_lines.h takes them
// only where the system reports NEON. Included on aarch64 with __ARM_NEON, and on ARMv7 with GCC.

#include <arm_neon.h>

#include <cstdint>

#if !defined(__aarch64__)
#pragma GCC push_options
#pragma GCC target("fpu=neon")
#endif

// What ARMv7 spells otherwise: its table lookups take 8 indices and a table in a pair of
// registers, and it has no addition or comparison across a register.
#if defined(__aarch64__)
// The upper-case digit of each nibble.
inline uint8x16_t hex_digits_of(uint8x16_t nibbles)
{
    return vqtbl1q_u8(vld1q_u8(reinterpret_cast<const std::uint8_t*>("0123456789ABCDEF")), nibbles);
}

// Stores 32 bytes at `out`: first[0], second[0], first[1], second[1] and so on.
inline void store_interleaved(std::uint8_t* out, uint8x16_t first, uint8x16_t second)
{
    vst1q_u8(out, vzip1q_u8(first, second));
    vst1q_u8(out + 16, vzip2q_u8(first, second));
}

inline unsigned sum_of_bytes(uint8x16_t bytes)
{
    return vaddlvq_u8(bytes);
}

// Adds the sum of `values` to `sum`. Returns whether every byte of `bad` is 0.
inline bool add_sum_unless_bad(uint8x16_t values, uint8x16_t bad, unsigned& sum)
{
    sum += vaddlvq_u8(values);
    return vmaxvq_u8(bad) == 0;
}
#else
inline uint8x16_t hex_digits_of(uint8x16_t nibbles)
{
    const uint8x8x2_t digits = {{vcreate_u8(0x3736353433323130), vcreate_u8(0x4645444342413938)}};
    return vcombine_u8(vtbl2_u8(digits, vget_low_u8(nibbles)),
                       vtbl2_u8(digits, vget_high_u8(nibbles)));
}

inline void store_interleaved(std::uint8_t* out, uint8x16_t first, uint8x16_t second)
{
    vst2q_u8(out, (uint8x16x2_t{{first, second}}));
}

// The bytes' sums in four 32-bit lanes.
inline uint32x4_t lane_sums(uint8x16_t bytes)
{
    return vpaddlq_u16(vpaddlq_u8(bytes));
}

inline std::uint32_t sum_of_lanes(uint32x4_t lanes)
{
    const uint32x2_t halves = vadd_u32(vget_low_u32(lanes), vget_high_u32(lanes));
    return vget_lane_u32(vpadd_u32(halves, halves), 0);
}

inline unsigned sum_of_bytes(uint8x16_t bytes)
{
    return sum_of_lanes(lane_sums(bytes));
}

// Both in one total, which is one move out of the NEON registers: each lane's sum, at most
// 4 x 255, with 0xFFFF above it where its four bytes of `bad` are all 0. Four such lanes wrap to
// 0x40000 less than the sum; each lane without them leaves 0x10000 more.
inline bool add_sum_unless_bad(uint8x16_t values, uint8x16_t bad, unsigned& sum)
{
    const uint32x4_t good = vceqq_u32(vreinterpretq_u32_u8(bad), vdupq_n_u32(0));
    const std::uint32_t total = sum_of_lanes(vsliq_n_u32(lane_sums(values), good, 16)) + 0x40000;
    sum += total;
    return total < 0x10000;
}
#endif

// As encode_full_line_portable.
inline unsigned encode_full_line_neon(const unsigned char* bytes, char* digits)
{
    const uint8x16_t image = vld1q_u8(bytes);
    const uint8x16_t high = hex_digits_of(vshrq_n_u8(image, 4));
    const uint8x16_t low = hex_digits_of(vandq_u8(image, vdupq_n_u8(0x0F)));
    // Digits in text order: the high nibble of each byte before its low one.
    store_interleaved(reinterpret_cast<std::uint8_t*>(digits), high, low);
    return sum_of_bytes(image);
}

// As decode_line_digits_portable.
inline bool decode_line_digits_neon(const unsigned char* text, unsigned char* bytes, unsigned& sum)
{
    uint8x16_t bad = vdupq_n_u8(0);
    // Each byte's digit value, and where it is none, anything; `bad` collects the bytes that are
    // no digit.
    const auto values_of = [&](uint8x16_t c) {
        const uint8x16_t decimal = vsubq_u8(c, vdupq_n_u8('0'));
        const uint8x16_t is_decimal = vcltq_u8(decimal, vdupq_n_u8(10));
        // Setting bit 5 turns A-F into a-f and nothing else into a-f.
        const uint8x16_t letter = vsubq_u8(vorrq_u8(c, vdupq_n_u8(0x20)), vdupq_n_u8('a'));
        const uint8x16_t is_letter = vcltq_u8(letter, vdupq_n_u8(6));
        bad = vornq_u8(bad, vorrq_u8(is_decimal, is_letter));
        return vbslq_u8(is_decimal, decimal, vaddq_u8(letter, vdupq_n_u8(10)));
    };
    // The first digits of the pairs in one register, the second ones in the other.
    const uint8x16x2_t pairs = vld2q_u8(text);
    const uint8x16_t first = values_of(pairs.val[0]);
    const uint8x16_t second = values_of(pairs.val[1]);
    const uint8x16_t values = vsliq_n_u8(second, first, 4);
    vst1q_u8(bytes, values);
    return add_sum_unless_bad(values, bad, sum);
}

#if !defined(__aarch64__)
#pragma GCC pop_options
#endif
