#pragma once

// The walkers of full data lines (sixteen bytes, 32 digits), where both directions spend nearly
// all their time, one for each direction, and the one place that chooses their kernels: the
// portable ones (kernels/portable.h), SSE2 on x86-64 and NEON on 64-bit ARM (kernels/sse2.h,
// neon.h), AVX2 where the processor has it (kernels/avx2.h) and NEON on 32-bit ARM where the
// system reports it, both asked here and nowhere else.
// The kernels are leaves, which decode or encode the lines the walkers give them. Every kernel a
// machine can run is built, so the tests compare them; TARVIK_PORTABLE makes the converters use
// the portable ones, and TARVIK_NO_AVX2 leaves AVX2 out (the benchmark's SSE2 rows). All give
// the same results for every input.
//
// Every encoding kernel loads the bytes of its line, or of its pair of lines, before it stores
// any of their text: the encoder writes the text over the image it is reading (bin_to_hex.cpp).

#include "codec/data_line.h"
#include "codec/hex_format.h"
#include "codec/kernels/portable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#define TARVIK_SIMD "SSE2"
#include "codec/kernels/sse2.h"
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(TARVIK_NO_AVX2)
#define TARVIK_AVX2 "AVX2"
#include "codec/kernels/avx2.h"
#include <cpuid.h>
#endif
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define TARVIK_SIMD "NEON"
#include "codec/kernels/neon.h"
#elif defined(__arm__) && defined(__linux__) && __ARM_ARCH >= 7 && defined(__ARM_FP) &&            \
    defined(__GNUC__) && !defined(__clang__)
// ARMv7 with GCC, which compiles a function for NEON without the rest of the program.
#define TARVIK_SIMD "NEON"
#define TARVIK_NEON_IF_REPORTED
#include "codec/kernels/neon.h"
#include <sys/auxv.h>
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

#if defined(TARVIK_NEON_IF_REPORTED)
// Whether the system reports NEON, which Debian's armhf baseline does not promise; asked once, by
// the first converter that needs it.
inline bool has_neon()
{
    static const bool has = (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
    return has;
}
#endif

// The SIMD kernels of this machine under one name, for the tests and the converters.
#if defined(__SSE2__)
inline unsigned encode_full_line_simd(const unsigned char* bytes, char* digits)
{
    return encode_full_line_sse2(bytes, digits);
}
inline bool decode_line_digits_simd(const unsigned char* digits, unsigned char* bytes,
                                    unsigned& sum)
{
    return decode_line_digits_sse2(digits, bytes, sum);
}
#elif defined(TARVIK_SIMD)
inline unsigned encode_full_line_simd(const unsigned char* bytes, char* digits)
{
    return encode_full_line_neon(bytes, digits);
}
inline bool decode_line_digits_simd(const unsigned char* digits, unsigned char* bytes,
                                    unsigned& sum)
{
    return decode_line_digits_neon(digits, bytes, sum);
}
#endif

// Whether a kernel parameter names a kernel, not the null pointer: told by the template
// arguments' identity, which a compiler settles without comparing an address (which some, with
// sanitizers, will not do in a constant expression).
template <auto KERNEL> struct KernelTag {
};
template <auto KERNEL> constexpr bool names_a_kernel()
{
    return !std::is_same_v<KernelTag<KERNEL>, KernelTag<decltype(KERNEL){}>>;
}

// The bytes of two lines, which a kernel for two takes at once.
inline constexpr std::ptrdiff_t PAIR_BYTES = std::ptrdiff_t{2} * BYTES_PER_LINE;

// A kernel that writes the 32 digits of the sixteen bytes at `bytes` at `digits` and returns
// their sum; and one that does so for the two lines of bytes[0..32), the first line's digits at
// `first`, the second's at `second`, their sums in `sums`.
using LineEncoder = unsigned (*)(const unsigned char* bytes, char* digits);
using PairEncoder = void (*)(const unsigned char* bytes, char* first, char* second,
                             unsigned (&sums)[2]);

// Writes the full lines of bytes[..end) from `out` on, each with its tail, two at a time where
// there is a kernel for two: leaves `bytes` at the rest, less than a line. Returns where the
// text goes on.
template <LineEncoder encode_line, PairEncoder encode_pair = nullptr>
char* write_full_lines_by(const unsigned char*& start, const unsigned char* end, char* out)
{
    // A copy, which the stores through `out` can't alias.
    const unsigned char* bytes = start;
    if constexpr (names_a_kernel<encode_pair>()) {
        for (std::ptrdiff_t pairs = (end - bytes) / PAIR_BYTES; pairs > 0;
             --pairs, bytes += PAIR_BYTES) {
            unsigned sums[2];
            encode_pair(bytes, out, out + MAX_DATA_LINE_LENGTH, sums);
            out = write_line_tail(out + FULL_LINE_DIGITS, sums[0]);
            out = write_line_tail(out + FULL_LINE_DIGITS, sums[1]);
        }
    }
    for (std::ptrdiff_t lines = (end - bytes) / BYTES_PER_LINE; lines > 0;
         --lines, bytes += BYTES_PER_LINE) {
        const unsigned line_sum = encode_line(bytes, out);
        out = write_line_tail(out + FULL_LINE_DIGITS, line_sum);
    }
    start = bytes;
    return out;
}

// A kernel that decodes the 32 digits at `digits` into sixteen bytes at `bytes`, adds them to
// `sum` and returns whether all 32 were digits; and one that decodes the 32 digits at `first`
// and the 32 at `second` into bytes[0..32), their sums in `sums`, and returns whether all 64
// were digits. Bytes and sums of lines that fail are of no use.
using DigitsDecoder = bool (*)(const unsigned char* digits, unsigned char* bytes, unsigned& sum);
using PairDigitsDecoder = bool (*)(const unsigned char* first, const unsigned char* second,
                                   unsigned char* bytes, unsigned (&sums)[2]);

// How many lines of `length` at `text` on begin LINE_REACH before `end`, at most `count`.
inline std::ptrdiff_t lines_in_reach(const unsigned char* text, const unsigned char* end,
                                     std::ptrdiff_t length, std::ptrdiff_t count)
{
    const std::ptrdiff_t room = end - text - LINE_REACH;
    return room < 0 ? 0 : std::min(count, room / length + 1);
}

// Decodes the lines at `text` whose digits begin `data` characters in, `length` apart, for
// which stands(line, sum) holds, up to `count` of them, two at a time where there is a kernel for
// two: the second of a pair is taken only where the first, found in the layout, ends. Returns how
// many it took; leaves `text` after them.
template <DigitsDecoder decode_digits, PairDigitsDecoder decode_pair_digits, typename Stands>
std::ptrdiff_t decode_run(const unsigned char*& text, unsigned char* bytes, std::ptrdiff_t count,
                          std::ptrdiff_t data, std::ptrdiff_t length, Stands stands)
{
    const unsigned char* line = text;
    unsigned char* out = bytes;
    if constexpr (names_a_kernel<decode_pair_digits>()) {
        for (std::ptrdiff_t pairs = count / 2; pairs > 0;
             --pairs, out += PAIR_BYTES, line += 2 * length) {
            unsigned sums[2];
            if (!decode_pair_digits(line + data, line + length + data, out, sums) ||
                !stands(line, sums[0]) || !stands(line + length, sums[1]))
                break;
        }
    }
    for (const unsigned char* const last = bytes + BYTES_PER_LINE * count; out != last;
         out += BYTES_PER_LINE, line += length) {
        unsigned line_sum = 0;
        if (!decode_digits(line + data, out, line_sum) || !stands(line, line_sum)) break;
    }
    text = line;
    return (out - bytes) / BYTES_PER_LINE;
}

// decode_run for the lines in `layout`, with a test of one word a line for the writer's layout
// (and one more byte with CR LF).
template <DigitsDecoder decode_digits, PairDigitsDecoder decode_pair_digits>
std::ptrdiff_t decode_lines_in_layout(const unsigned char*& text, unsigned char* bytes,
                                      std::ptrdiff_t count, const LineLayout& layout)
{
    if (is_writers_layout(layout)) {
        const std::uint32_t* const tails = layout.tails;
        return decode_run<decode_digits, decode_pair_digits>(
            text, bytes, count, 0, MAX_DATA_LINE_LENGTH,
            [tails](const unsigned char* line, unsigned line_sum) {
                return writers_tail(line) == tails[line_sum];
            });
    }
    if (is_writers_layout_with_crlf(layout)) {
        const std::uint32_t* const tails = layout.tails;
        return decode_run<decode_digits, decode_pair_digits>(
            text, bytes, count, 0, MAX_DATA_LINE_LENGTH + 1,
            [tails](const unsigned char* line, unsigned line_sum) {
                return (writers_tail(line) ^ tails[line_sum]) == CARRIAGE_RETURN_DIFFERENCE &&
                       line[MAX_DATA_LINE_LENGTH] == LINE_FEED;
            });
    }
    return decode_run<decode_digits, decode_pair_digits>(
        text, bytes, count, layout.data, layout.length,
        // A copy, which the stores of the bytes can't alias.
        [layout](const unsigned char* line, unsigned line_sum) {
            return in_layout(line, line_sum, layout);
        });
}

// The one walker of the decoder's fast path (data_line.h): decodes up to `count` full lines from
// `text` into `bytes`, sixteen a line, and skips the comments among them. Lines in the layout of
// the line before are taken by one test each; any other line is found by the reading rules
// (find_line). Stops before the first line it does not take, or that begins less than
// LINE_REACH before `end`. Leaves `text` after what it took and returns how many lines; writes
// their bytes, and perhaps more, but none beyond `count` lines.
template <DigitsDecoder decode_digits, PairDigitsDecoder decode_pair_digits = nullptr>
std::size_t decode_full_lines_by(const unsigned char*& start, const unsigned char* end,
                                 unsigned char* bytes, std::size_t count)
{
    // A copy, which the stores through `bytes` can't alias.
    const unsigned char* text = start;
    std::size_t done = 0;
    LineLayout layout = WRITERS_LAYOUT;
    while (done < count && end - text >= LINE_REACH) {
        const std::ptrdiff_t in_reach =
            lines_in_reach(text, end, layout.length, static_cast<std::ptrdiff_t>(count - done));
        const std::ptrdiff_t run = decode_lines_in_layout<decode_digits, decode_pair_digits>(
            text, bytes + BYTES_PER_LINE * done, in_reach, layout);
        done += static_cast<std::size_t>(run);
        if (done == count || end - text < LINE_REACH) break;
        const FoundLine found = find_line(text);
        if (found.kind == LineKind::COMMENT) {
            text += found.length;
            continue;
        }
        if (found.kind != LineKind::DATA) break;
        unsigned line_sum = 0;
        if (!decode_digits(text + found.data, bytes + BYTES_PER_LINE * done, line_sum) ||
            pair_value(text + found.checksum) != line_sum % CHECKSUM_MODULUS)
            break;
        layout_of(text, found, line_sum, layout);
        text += found.length;
        ++done;
    }
    start = text;
    return done;
}

// The walkers with the AVX2 kernels, two lines at a time.
#if defined(TARVIK_AVX2)
// Flattened, so that the kernels that need AVX2 are inlined into the walker.
__attribute__((target("avx2"), flatten)) inline char*
write_full_lines_avx2(const unsigned char*& bytes, const unsigned char* end, char* out)
{
    return write_full_lines_by<encode_full_line_sse2, encode_two_full_lines_avx2>(bytes, end, out);
}
__attribute__((target("avx2"), flatten)) inline std::size_t
decode_full_lines_avx2(const unsigned char*& text, const unsigned char* end, unsigned char* bytes,
                       std::size_t count)
{
    return decode_full_lines_by<decode_line_digits_sse2, decode_two_lines_digits_avx2>(
        text, end, bytes, count);
}
#endif

// The walkers with the NEON kernels on 32-bit ARM, compiled for NEON as a whole: a function for
// NEON is inlined only into another.
#if defined(TARVIK_NEON_IF_REPORTED)
__attribute__((target("fpu=neon"), flatten)) inline char*
write_full_lines_neon(const unsigned char*& bytes, const unsigned char* end, char* out)
{
    return write_full_lines_by<encode_full_line_neon>(bytes, end, out);
}
__attribute__((target("fpu=neon"), flatten)) inline std::size_t
decode_full_lines_neon(const unsigned char*& text, const unsigned char* end, unsigned char* bytes,
                       std::size_t count)
{
    return decode_full_lines_by<decode_line_digits_neon>(text, end, bytes, count);
}
#endif

// The walkers of both directions with one set of kernels.
struct FullLineKernels {
    const char* name;
    char* (*write)(const unsigned char*& bytes, const unsigned char* end, char* out);
    std::size_t (*decode)(const unsigned char*& text, const unsigned char* end,
                          unsigned char* bytes, std::size_t count);
    bool (*available)(); // whether this processor runs them
};

inline bool always_available()
{
    return true;
}

// Every set of kernels this build has, the portable ones first: all give the same results for
// every input, which the tests hold them to.
inline constexpr FullLineKernels EVERY_KERNEL[] = {
    {"Portable", write_full_lines_by<encode_full_line_portable>,
     decode_full_lines_by<decode_line_digits_portable>, always_available},
#if defined(TARVIK_NEON_IF_REPORTED)
    {TARVIK_SIMD, write_full_lines_neon, decode_full_lines_neon, has_neon},
#elif defined(TARVIK_SIMD)
    {TARVIK_SIMD, write_full_lines_by<encode_full_line_simd>,
     decode_full_lines_by<decode_line_digits_simd>, always_available},
#endif
#if defined(TARVIK_AVX2)
    {TARVIK_AVX2, write_full_lines_avx2, decode_full_lines_avx2, has_avx2},
#endif
};

// The kernels the converters use: the last of EVERY_KERNEL that this processor runs, or the
// portable ones with TARVIK_PORTABLE; chosen once, by the first converter that needs them. A
// test may set others of EVERY_KERNEL, to run the converters with them.
inline const FullLineKernels*& kernels_in_use()
{
    static const FullLineKernels* chosen = [] {
        const FullLineKernels* fastest = EVERY_KERNEL;
#if !defined(TARVIK_PORTABLE)
        for (const FullLineKernels& kernels : EVERY_KERNEL)
            if (kernels.available()) fastest = &kernels;
#endif
        return fastest;
    }();
    return chosen;
}

inline char* write_full_lines(const unsigned char*& bytes, const unsigned char* end, char* out)
{
    return kernels_in_use()->write(bytes, end, out);
}

inline std::size_t decode_full_lines(const unsigned char*& text, const unsigned char* end,
                                     unsigned char* bytes, std::size_t count)
{
    return kernels_in_use()->decode(text, end, bytes, count);
}
