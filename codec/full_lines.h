#pragma once

// The one place that chooses the kernels for a full data line (sixteen bytes, 32 digits), which
// both directions spend nearly all their time in: the portable ones (kernels/portable.h), or the
// SIMD ones where every machine of a kind has the same SIMD unit, SSE2 on x86-64
// (kernels/sse2.h) and NEON on 64-bit ARM (kernels/neon.h), and AVX2 where the processor has it
// (kernels/avx2.h), which is asked here and nowhere else. Every kernel built for
// a machine is built there, so that the tests can compare them; TARVIK_PORTABLE makes the
// converters use the portable ones there too. All give the same results for every input.

#include "codec/data_line.h"
#include "codec/hex_format.h"
#include "codec/kernels/portable.h"

#include <cstddef>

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

// Decodes up to `count` full lines in the writer's layout (data_line.h) from `text`, sixteen bytes
// a line at `bytes`, and stops before the first line that is not: a character that is no digit,
// or a tail other than the one for its sum. Returns how many were; the bytes of the lines after
// them, up to bytes + 16 * count, may be written too.
inline std::size_t decode_full_lines(const unsigned char* text, unsigned char* bytes,
                                     std::size_t count)
{
    std::size_t done = 0;
#if defined(TARVIK_AVX2) && !defined(TARVIK_PORTABLE)
    if (has_avx2()) done = decode_line_pairs_avx2(text, bytes, count);
#endif
    for (; done < count; ++done) {
        const unsigned char* const line = text + MAX_DATA_LINE_LENGTH * done;
        unsigned line_sum = 0;
        if (!decode_full_line(line, bytes + BYTES_PER_LINE * done, line_sum) ||
            !has_line_tail_of(line, line_sum))
            break;
    }
    return done;
}
