#pragma once

// The NEON kernels for a full data line, sixteen bytes at a time: every 64-bit ARM processor has
// NEON, so they are what aarch64 runs unless TARVIK_PORTABLE is set. Included where __aarch64__
// and __ARM_NEON are defined.

#include <arm_neon.h>

#include <cstdint>

// As encode_full_line_portable.
inline unsigned encode_full_line_neon(const unsigned char* bytes, char* digits)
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

// As decode_line_digits_portable.
inline bool decode_line_digits_neon(const unsigned char* text, unsigned char* bytes, unsigned& sum)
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
