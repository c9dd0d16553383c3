#pragma once

// The one place that chooses the kernels for a full data line (sixteen bytes, 32 digits), where
// both directions spend nearly all their time: the portable ones (kernels/portable.h), SSE2 on
// x86-64 and NEON on 64-bit ARM (kernels/sse2.h, neon.h), and AVX2 where the processor has it
// (kernels/avx2.h), asked here and nowhere else. Every kernel a machine can run is built, so the
// tests compare them; TARVIK_PORTABLE makes the converters use the portable ones. All give the
// same results for every input.
//
// Every encoding kernel loads the bytes of its line, or of its pair of lines, before it stores
// any of their text: the encoder writes the text over the image it is reading (bin_to_hex.cpp).

#include "codec/data_line.h"
#include "codec/hex_format.h"
#include "codec/kernels/portable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#define TARVIK_SIMD "SSE2"
#include "codec/kernels/sse2.h"
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARVIK_AVX2 "AVX2"
#include "codec/kernels/avx2.h"
#include <cpuid.h>
#endif
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define TARVIK_SIMD "NEON"
#include "codec/kernels/neon.h"
#endif

#if defined(TARVIK_AVX2)
// The system keeps the AVX registers (XCR0's SSE and AVX state bits), asked of a processor that
// has XGETBV.
__attribute__((target("xsave"))) inline bool system_keeps_avx_registers()
{
    return (_xgetbv(0) & 0x6) == 0x6;
}

// Whether this processor has AVX2 and the system keeps its registers; asked once, by the first
// converter that needs it. By CPUID itself rather than __builtin_cpu_supports, whose library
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
#endif

// The SIMD kernels of this machine under one name, for the tests and the converters.
#if defined(__SSE2__)
inline unsigned encode_full_line_simd(const unsigned char* bytes, char* digits)
{
    return encode_full_line_sse2(bytes, digits);
}
inline bool decode_full_line_simd(const unsigned char* text, unsigned char* bytes, unsigned& sum)
{
    return decode_full_line_sse2(text, bytes, sum);
}
#elif defined(TARVIK_SIMD)
inline unsigned encode_full_line_simd(const unsigned char* bytes, char* digits)
{
    return encode_full_line_neon(bytes, digits);
}
inline bool decode_full_line_simd(const unsigned char* text, unsigned char* bytes, unsigned& sum)
{
    return decode_full_line_neon(text, bytes, sum);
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

// Writes the full lines of bytes[..end) from `out` on, each with its tail: leaves `bytes` at the
// rest, less than a line. Returns where the text goes on.
inline char* write_full_lines(const unsigned char*& bytes, const unsigned char* end, char* out)
{
#if defined(TARVIK_AVX2) && !defined(TARVIK_PORTABLE)
    if (has_avx2()) out = write_line_pairs_avx2(bytes, end, out);
#endif
    for (; end - bytes >= BYTES_PER_LINE; bytes += BYTES_PER_LINE) {
        const unsigned line_sum = encode_full_line(bytes, out);
        out = write_line_tail(out + FULL_LINE_DIGITS, line_sum);
    }
    return out;
}

using LineKernel = bool (*)(const unsigned char* text, unsigned char* bytes, unsigned& sum);

// Decodes up to `count` full lines from `text` into `bytes`, sixteen a line, with the kernel for
// one line; stops before a line the fast path does not take (data_line.h) or that begins less
// than LINE_REACH before `end`. Leaves `text` after the lines taken and returns how many; writes
// their bytes, and at most those of the line after them.
template <LineKernel decode_line>
std::size_t decode_full_lines_by(const unsigned char*& start, const unsigned char* end,
                                 unsigned char* bytes, std::size_t count)
{
    // A copy, which the stores through `bytes` can't alias.
    const unsigned char* text = start;
    unsigned char* out = bytes;
    unsigned char* const last = bytes + BYTES_PER_LINE * count;
    const std::uint32_t* tails = LINE_TAILS.data();
    // As many lines as surely begin LINE_REACH before the end, whatever their lengths; then again.
    for (std::ptrdiff_t ready = 0; out != last && (ready = (end - text) / LINE_REACH) > 0;) {
        unsigned char* const stop =
            out + BYTES_PER_LINE * std::min(ready, (last - out) / BYTES_PER_LINE);
        for (; out != stop; out += BYTES_PER_LINE) {
            const unsigned char* data = text;
            unsigned line_sum = 0;
            if (!decode_line(data, out, line_sum)) {
                data = after_prefix(text);
                line_sum = 0;
                if (data == nullptr || data - text > LINE_REACH - FULL_LINE_DIGITS ||
                    !decode_line(data, out, line_sum))
                    break;
            }
            const unsigned char* const next = end_of_line_tail(text, data, line_sum, tails);
            if (next == nullptr) break;
            text = next;
        }
        if (out != stop) break;
    }
    start = text;
    return static_cast<std::size_t>(out - bytes) / BYTES_PER_LINE;
}

// decode_full_lines_by with the kernels the converters use: two lines at a time with AVX2 where
// the processor has it, then the rest a line at a time.
inline std::size_t decode_full_lines(const unsigned char*& text, const unsigned char* end,
                                     unsigned char* bytes, std::size_t count)
{
    std::size_t done = 0;
#if defined(TARVIK_AVX2) && !defined(TARVIK_PORTABLE)
    if (has_avx2()) done = decode_line_pairs_avx2(text, end, bytes, count);
#endif
    return done + decode_full_lines_by<decode_full_line>(text, end, bytes + BYTES_PER_LINE * done,
                                                         count - done);
}
