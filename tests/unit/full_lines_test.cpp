#include "codec/block_io.h"
#include "codec/data_line.h"
#include "codec/full_lines.h"
#include "codec/hex_digits.h"
#include "codec/hex_format.h"
#include "driver/conversion_state.h"
#include "tests/support/files.h"
#include "tests/support/in_memory.h"
#include "tests/support/kernels_in_use.h"
#include "tests/support/line_ends.h"
#include "tests/support/row_names.h"
#include "tests/support/skip_reasons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

using Image = std::array<unsigned char, BYTES_PER_LINE>;
using Text = std::array<unsigned char, FULL_LINE_DIGITS>;

// Bytes from a fixed seed, so that the lines are the same on every run and every platform.
unsigned char random_byte()
{
    static const std::string pool = seeded_bytes(std::size_t{1} << 22, 1612);
    static std::size_t next = 0;
    return static_cast<unsigned char>(pool[next++ % pool.size()]);
}

Image random_image()
{
    Image image;
    std::generate(image.begin(), image.end(), random_byte);
    return image;
}

// Every byte value in each position of a random image, then random images, then the extremes.
std::vector<Image> encode_inputs()
{
    std::vector<Image> images;
    for (std::size_t position = 0; position < BYTES_PER_LINE; ++position)
        for (int value = 0; value < 256; ++value) {
            Image image = random_image();
            image[position] = static_cast<unsigned char>(value);
            images.push_back(image);
        }
    for (int i = 0; i < 4096; ++i)
        images.push_back(random_image());
    images.push_back(Image{});
    Image all_ff;
    all_ff.fill(0xFF);
    images.push_back(all_ff);
    return images;
}

Text random_digits()
{
    static constexpr char digits[] = "0123456789ABCDEFabcdef";
    Text text;
    std::generate(text.begin(), text.end(), [] {
        return static_cast<unsigned char>(digits[random_byte() % (sizeof digits - 1)]);
    });
    return text;
}

// Every byte value in each position of a line of digits, valid lines, lines of any bytes, and
// lines of digits with one to three bytes of any value in random places.
std::vector<Text> decode_inputs()
{
    std::vector<Text> texts;
    for (std::size_t position = 0; position < FULL_LINE_DIGITS; ++position)
        for (int value = 0; value < 256; ++value) {
            Text text = random_digits();
            text[position] = static_cast<unsigned char>(value);
            texts.push_back(text);
        }
    for (int i = 0; i < 4096; ++i) {
        texts.push_back(random_digits());
        Text any;
        std::generate(any.begin(), any.end(), random_byte);
        texts.push_back(any);
        Text near_valid = random_digits();
        const int changes = 1 + random_byte() % 3;
        for (int changed = 0; changed < changes; ++changed)
            near_valid[random_byte() % near_valid.size()] = random_byte();
        texts.push_back(near_valid);
    }
    return texts;
}

std::string shown(const unsigned char* bytes, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.append(&HEX_PAIRS[2 * std::size_t{bytes[i]}], 2);
        text += ' ';
    }
    return text;
}

struct Encoded {
    std::string digits;
    unsigned sum;
};

Encoded encode_with(unsigned (*kernel)(const unsigned char*, char*), const Image& image)
{
    Encoded encoded{std::string(FULL_LINE_DIGITS, '\0'), 0};
    encoded.sum = kernel(image.data(), encoded.digits.data());
    return encoded;
}

struct Decoded {
    Image bytes;
    unsigned sum;
    bool valid;
};

Decoded decode_with(bool (*kernel)(const unsigned char*, unsigned char*, unsigned&),
                    const Text& text)
{
    // A sum already under way: the kernel adds to it.
    Decoded decoded{{}, 1000, false};
    decoded.valid = kernel(text.data(), decoded.bytes.data(), decoded.sum);
    return decoded;
}

// The line by the digit rules, one character at a time: a character that is no digit counts as 0.
Decoded decode_by_digit_rules(const Text& text)
{
    Decoded decoded{{}, 1000, true};
    for (std::size_t i = 0; i < BYTES_PER_LINE; ++i) {
        int value = 0;
        for (const unsigned char c : {text[2 * i], text[2 * i + 1]}) {
            const int digit = hex_digit_value(c);
            decoded.valid = decoded.valid && digit <= 15;
            value = 16 * value + (digit <= 15 ? digit : 0);
        }
        decoded.bytes[i] = static_cast<unsigned char>(value);
        decoded.sum += static_cast<unsigned>(value);
    }
    return decoded;
}

// A line that fails takes the general rules, which decode it again: its bytes and sum from a
// kernel are of no use, and only its failing is compared.
void expect_same(const Decoded& got, const Decoded& expected, const Text& text)
{
    EXPECT_EQ(got.valid, expected.valid) << shown(text.data(), text.size());
    if (!expected.valid) return;
    EXPECT_EQ(got.sum, expected.sum) << shown(text.data(), text.size());
    EXPECT_EQ(got.bytes, expected.bytes) << shown(text.data(), text.size());
}

TEST(PortableKernel, EncodesEachByteAsItsTwoDigits)
{
    for (const Image& image : encode_inputs()) {
        std::string digits;
        unsigned sum = 0;
        for (const unsigned char byte : image) {
            digits += "0123456789ABCDEF"[byte >> 4];
            digits += "0123456789ABCDEF"[byte & 15];
            sum += byte;
        }
        const Encoded encoded = encode_with(encode_full_line_portable, image);
        ASSERT_EQ(encoded.digits, digits);
        ASSERT_EQ(encoded.sum, sum) << shown(image.data(), image.size());
    }
}

TEST(PortableKernel, DecodesByTheDigitRules)
{
    for (const Text& text : decode_inputs()) {
        expect_same(decode_with(decode_line_digits_portable, text), decode_by_digit_rules(text),
                    text);
        if (HasFailure()) return;
    }
}

// Every sum a line's bytes can have: the tail as the writer's format prints it, which the
// decoder's fast path takes, in the writer's layout and as a layout that in_layout tests, and
// takes alike with the checksum in lower case in its own case; the tail of the next sum it
// leaves to the general rules.
TEST(LineTail, IsTheFormatsForEverySum)
{
    for (unsigned sum = 0; sum <= BYTES_PER_LINE * 255; ++sum) {
        char printed[LINE_TAIL_LENGTH + 1];
        std::snprintf(printed, sizeof printed, " %02X\n", sum % CHECKSUM_MODULUS);
        std::array<unsigned char, LINE_REACH> line{};
        const unsigned char* const end = line.data() + MAX_DATA_LINE_LENGTH;
        ASSERT_EQ(write_line_tail(reinterpret_cast<char*>(line.data()) + FULL_LINE_DIGITS, sum),
                  reinterpret_cast<const char*>(end));
        ASSERT_EQ(std::string(line.begin() + FULL_LINE_DIGITS, line.begin() + MAX_DATA_LINE_LENGTH),
                  printed)
            << sum;
        for (const bool lower : {false, true}) {
            if (lower)
                std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) {
                    return static_cast<unsigned char>(std::tolower(c));
                });
            LineLayout layout = WRITERS_LAYOUT;
            layout.tails = lower ? LOWER_CASE_LINE_TAILS.data() : LINE_TAILS.data();
            ASSERT_EQ(writers_tail(line.data()), layout.tails[sum]) << sum;
            ASSERT_TRUE(in_layout(line.data(), sum, layout)) << sum;
            if (sum < BYTES_PER_LINE * 255) {
                ASSERT_NE(writers_tail(line.data()), layout.tails[sum + 1]) << sum;
                ASSERT_FALSE(in_layout(line.data(), sum + 1, layout)) << sum;
            }
        }
    }
}

// Row: name, an encoding kernel, how many lines it takes at once, whether this processor can run
// it, and the skip reason where it can't. Each puts the digits of its lines' bytes at `text` and
// their sums in `sums`.
struct EncodeKernel {
    const char* name;
    void (*encode)(const unsigned char* bytes, char* text, unsigned (&sums)[2]);
    std::size_t lines;
    bool (*available)();
    const char* unavailable;
};

// Row: name, and what it does to a line of the writer's layout so that the fast path must leave
// it to the general rules.
struct LineFault {
    const char* name;
    std::size_t position;
    unsigned char character;
};

const LineFault LINE_FAULTS[] = {
    {"NoDigitFirst", 0, 'G'},
    {"NoDigitInSecondHalf", 21, ':'},
    {"NoDigitLast", FULL_LINE_DIGITS - 1, ' '},
    {"OtherSeparator", FULL_LINE_DIGITS, '\t'},
    {"OtherChecksum", FULL_LINE_DIGITS + 2, 'x'},
    {"NoLineFeed", MAX_DATA_LINE_LENGTH - 1, '\r'},
};

class FullLines : public testing::TestWithParam<LineFault> {};

// Many more lines than the SIMD kernels take at once, in pairs, with the fault in each line in
// turn: decoding stops right before it, every byte before it exact.
TEST_P(FullLines, StopAtTheFirstLineThatIsNotInTheWritersLayout)
{
    constexpr std::size_t LINES = 101;
    std::vector<unsigned char> image(BYTES_PER_LINE * LINES);
    std::generate(image.begin(), image.end(), random_byte);
    // Room after the run for the reach of its last line.
    std::vector<char> text(MAX_DATA_LINE_LENGTH * LINES + LINE_REACH, 'x');
    const unsigned char* bytes = image.data();
    ASSERT_EQ(write_full_lines(bytes, image.data() + image.size(), text.data()),
              text.data() + MAX_DATA_LINE_LENGTH * LINES);
    for (std::size_t faulty = 0; faulty <= LINES; ++faulty) {
        std::vector<unsigned char> damaged(text.begin(), text.end());
        if (faulty < LINES)
            damaged[MAX_DATA_LINE_LENGTH * faulty + GetParam().position] = GetParam().character;
        std::vector<unsigned char> decoded(image.size());
        const unsigned char* at = damaged.data();
        ASSERT_EQ(decode_full_lines(at, damaged.data() + damaged.size(), decoded.data(), LINES),
                  faulty);
        ASSERT_TRUE(std::equal(image.begin(),
                               image.begin() + static_cast<std::ptrdiff_t>(BYTES_PER_LINE * faulty),
                               decoded.begin()))
            << faulty;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FullLines, testing::ValuesIn(LINE_FAULTS), rows::ByName());

bool always()
{
    return true;
}

#ifdef TARVIK_SIMD
// Whether this processor runs the SIMD kernels built for it: on 32-bit ARM, where the system
// reports NEON.
bool simd_runs()
{
#ifdef TARVIK_NEON_IF_REPORTED
    return has_neon();
#else
    return true;
#endif
}
#endif

// Why this processor can't run a set of EVERY_KERNEL that it does not: AVX2's, or on 32-bit ARM
// NEON's.
const char* why_unavailable(const FullLineKernels& kernels)
{
#ifdef TARVIK_AVX2
    if (kernels.available == has_avx2) return skip_reason::NO_AVX2;
#endif
    static_cast<void>(kernels);
    return skip_reason::NO_NEON;
}

const EncodeKernel ENCODE_KERNELS[] = {
    {"Portable",
     [](const unsigned char* bytes, char* text, unsigned (&sums)[2]) {
         sums[0] = encode_full_line_portable(bytes, text);
     },
     1, always, nullptr},
#ifdef TARVIK_SIMD
    {TARVIK_SIMD,
     [](const unsigned char* bytes, char* text, unsigned (&sums)[2]) {
         sums[0] = encode_full_line_simd(bytes, text);
     },
     1, simd_runs, skip_reason::NO_NEON},
#endif
#ifdef TARVIK_AVX2
    {TARVIK_AVX2,
     [](const unsigned char* bytes, char* text, unsigned (&sums)[2]) {
         encode_two_full_lines_avx2(bytes, text, text + MAX_DATA_LINE_LENGTH, sums);
     },
     2, has_avx2, skip_reason::NO_AVX2},
#endif
};

class EncodingKernel : public testing::TestWithParam<EncodeKernel> {};

// The encoder writes a block's text over the block's bytes, which each kernel may do only when it
// loads its lines' bytes before it stores their text (full_lines.h): with the bytes at each
// place from the text's start to its end, the digits and sums must come out as with the two
// apart.
TEST_P(EncodingKernel, LoadsItsBytesBeforeItStoresTheirText)
{
    const EncodeKernel& kernel = GetParam();
    if (!kernel.available()) GTEST_SKIP() << kernel.unavailable;
    const std::size_t text_size = MAX_DATA_LINE_LENGTH * kernel.lines;
    const std::size_t byte_count = BYTES_PER_LINE * kernel.lines;
    for (int round = 0; round < 64; ++round) {
        std::vector<unsigned char> image(byte_count);
        std::generate(image.begin(), image.end(), random_byte);
        std::string expected(text_size, '-');
        unsigned expected_sums[2] = {};
        for (std::size_t line = 0; line < kernel.lines; ++line)
            expected_sums[line] =
                encode_full_line_portable(image.data() + BYTES_PER_LINE * line,
                                          expected.data() + MAX_DATA_LINE_LENGTH * line);
        for (std::size_t gap = 0; gap <= text_size; ++gap) {
            std::string buffer(text_size + byte_count, '-');
            std::copy(image.begin(), image.end(),
                      buffer.begin() + static_cast<std::ptrdiff_t>(gap));
            unsigned sums[2] = {};
            kernel.encode(reinterpret_cast<const unsigned char*>(buffer.data()) + gap,
                          buffer.data(), sums);
            for (std::size_t line = 0; line < kernel.lines; ++line) {
                const std::size_t at = MAX_DATA_LINE_LENGTH * line;
                ASSERT_EQ(buffer.substr(at, FULL_LINE_DIGITS),
                          expected.substr(at, FULL_LINE_DIGITS))
                    << "bytes " << gap << " after the text";
                ASSERT_EQ(sums[line], expected_sums[line]) << "bytes " << gap << " after the text";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, EncodingKernel, testing::ValuesIn(ENCODE_KERNELS),
                         rows::ByName());

// Row: name, a mark for a machine of each byte order, whether the portable decoder can take it as
// NO_DIGIT_MARK.
struct MarkCase {
    const char* name;
    std::uint32_t little_endian;
    std::uint32_t big_endian;
    bool works;
};

const MarkCase MARK_CASES[] = {
    {"TheOneChosen", NO_DIGIT_MARK, NO_DIGIT_MARK, true},
    {"Zero", 0, 0, false},
    {"InTheValuesByte", 0x0001, 0x0100, false},
    {"OneMarkInTheSumsBits", 0x0100, 0x0010, false},
    {"FourBitsOfTheMarksByte", 0xF000, 0x000F, true},
    {"BeyondAnEntry", 0x10000, 0x10000, false},
};

class NoDigitMark : public testing::TestWithParam<MarkCase> {};

// What the build refuses as NO_DIGIT_MARK: a mark that an entry can't hold beside its value, or
// whose sum over a line of values can leave nothing outside the sum's bits for the test to see.
TEST_P(NoDigitMark, IsRefusedWhereItWouldBreakTheDecoder)
{
    const MarkCase& row = GetParam();
    EXPECT_EQ(marks_a_line_with_no_digit(LITTLE_ENDIAN_WORDS ? row.little_endian : row.big_endian),
              row.works);
}

INSTANTIATE_TEST_SUITE_P(Marks, NoDigitMark, testing::ValuesIn(MARK_CASES), rows::ByName());

// What a row does to a run of full lines, line by line: the line's characters that it changes,
// each in turn, or the end of the text, put after each of the line's characters in turn.
enum class Change : unsigned char { EVERY_CHARACTER, DIGITS_OF_10, DIGITS_OF_FF, TEXT_END };

// Row: name, the change, and the character it puts in: no digit, space, carriage return or line
// feed, which no line the fast path takes can hold in that place. "0:" and "F " hold non-digits
// that a kernel without its test of digits decodes to the bytes 10 and FF, where the checksum
// can't see them.
struct RunFault {
    const char* name;
    Change change;
    const char* replacement;
};

const RunFault RUN_FAULTS[] = {
    {"LetterG", Change::EVERY_CHARACTER, "G"},
    {"Colon", Change::EVERY_CHARACTER, ":"},
    {"ColonForTheDigitsOf10", Change::DIGITS_OF_10, "0:"},
    {"SpaceForTheDigitsOfFF", Change::DIGITS_OF_FF, "F "},
    {"TextEndsInEachCharacter", Change::TEXT_END, ""},
};

// Where each line of a run begins in `text`, and where the last one ends.
std::vector<std::size_t> line_starts(const std::string& text)
{
    std::vector<std::size_t> starts{0};
    for (std::size_t at = 0; at < text.size(); ++at)
        if (text[at] == '\n') starts.push_back(at + 1);
    return starts;
}

constexpr std::size_t AT_10 = 3;  // where each line of a run holds the byte 10
constexpr std::size_t AT_FF = 12; // and the byte FF

// The columns of a line of `length` whose digits begin at `prefix` that `fault` changes in turn.
std::vector<std::size_t> changed_columns(const RunFault& fault, std::size_t prefix,
                                         std::size_t length)
{
    if (fault.change == Change::DIGITS_OF_10) return {prefix + DIGITS_PER_BYTE * AT_10};
    if (fault.change == Change::DIGITS_OF_FF) return {prefix + DIGITS_PER_BYTE * AT_FF};
    // A prefix changed is another prefix; and a colon in place of the line feed makes the line
    // the prefix of the next one, a line that the general rules take too.
    const bool in_prefix_too = fault.change == Change::TEXT_END;
    const bool joins = std::string_view(fault.replacement) == ":";
    std::vector<std::size_t> columns;
    for (std::size_t column = in_prefix_too ? 0 : prefix; column < length - (joins ? 1 : 0);
         ++column)
        columns.push_back(column);
    return columns;
}

class FastPathRun
    : public testing::TestWithParam<std::tuple<DataLayout, FullLineKernels, RunFault>> {};

// More lines than any kernel takes at once, each line changed in turn: the fast path stops
// right before the changed line, every byte before it exact and none of it consumed; or, with
// the text ending inside a line, before the first line that begins less than its reach before
// the end.
TEST_P(FastPathRun, StopsAtTheFirstLineItDoesNotTake)
{
    const auto& [layout, kernel, fault] = GetParam();
    if (!kernel.available()) GTEST_SKIP() << why_unavailable(kernel);
    constexpr std::size_t LINES = 41;
    std::vector<unsigned char> image(BYTES_PER_LINE * LINES);
    std::generate(image.begin(), image.end(), random_byte);
    for (std::size_t line = 0; line < LINES; ++line) {
        image[BYTES_PER_LINE * line + AT_10] = 0x10;
        image[BYTES_PER_LINE * line + AT_FF] = 0xFF;
    }
    std::string written(MAX_DATA_LINE_LENGTH * LINES, '\0');
    const unsigned char* bytes = image.data();
    write_full_lines(bytes, image.data() + image.size(), written.data());
    // Room after the run for the reach of its last line.
    const std::string text = layout.applied(written) + std::string(LINE_REACH, 'x');
    const std::vector<std::size_t> starts = line_starts(text);

    for (std::size_t faulty = 0; faulty < LINES; ++faulty) {
        const std::size_t length = starts[faulty + 1] - starts[faulty];
        for (const std::size_t column : changed_columns(fault, layout.prefix, length)) {
            std::string changed = text;
            std::size_t end = changed.size();
            if (fault.change == Change::TEXT_END)
                end = starts[faulty] + column;
            else
                changed.replace(starts[faulty] + column, std::strlen(fault.replacement),
                                fault.replacement);
            const auto* const start = reinterpret_cast<const unsigned char*>(changed.data());
            const unsigned char* at = start;
            std::vector<unsigned char> decoded(image.size());
            // The text's end is no fault of a line: it stops the lines that begin less than
            // their reach before it.
            std::size_t taken = faulty;
            while (fault.change == Change::TEXT_END && taken > 0 &&
                   starts[taken - 1] + LINE_REACH > end)
                --taken;
            const std::size_t done = kernel.decode(at, start + end, decoded.data(), LINES);
            ASSERT_EQ(done, taken) << "column " << column;
            ASSERT_EQ(at, start + starts[taken]) << "column " << column;
            ASSERT_TRUE(std::equal(
                image.begin(), image.begin() + static_cast<std::ptrdiff_t>(BYTES_PER_LINE * taken),
                decoded.begin()))
                << "column " << column;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FastPathRun,
                         testing::Combine(testing::ValuesIn(DATA_LAYOUTS),
                                          testing::ValuesIn(EVERY_KERNEL),
                                          testing::ValuesIn(RUN_FAULTS)),
                         rows::ByName());

#ifdef TARVIK_SIMD
TEST(SimdKernel, EncodesAsThePortableOne)
{
    if (!simd_runs()) GTEST_SKIP() << skip_reason::NO_NEON;
    SCOPED_TRACE(TARVIK_SIMD);
    for (const Image& image : encode_inputs()) {
        const Encoded simd = encode_with(encode_full_line_simd, image);
        const Encoded portable = encode_with(encode_full_line_portable, image);
        ASSERT_EQ(simd.digits, portable.digits);
        ASSERT_EQ(simd.sum, portable.sum) << shown(image.data(), image.size());
    }
}

TEST(SimdKernel, DecodesAsThePortableOne)
{
    if (!simd_runs()) GTEST_SKIP() << skip_reason::NO_NEON;
    SCOPED_TRACE(TARVIK_SIMD);
    for (const Text& text : decode_inputs()) {
        expect_same(decode_with(decode_line_digits_simd, text),
                    decode_with(decode_line_digits_portable, text), text);
        if (HasFailure()) return;
    }
}
#endif

#ifdef TARVIK_AVX2
// Each image beside the next, so that every image is a first line once and a second line once.
TEST(Avx2Kernel, EncodesEachOfTwoLinesAsTheSse2OneDoes)
{
    if (!has_avx2()) GTEST_SKIP() << skip_reason::NO_AVX2;
    const std::vector<Image> images = encode_inputs();
    for (std::size_t i = 0; i + 1 < images.size(); ++i) {
        std::array<unsigned char, std::size_t{2} * BYTES_PER_LINE> pair;
        std::copy(images[i].begin(), images[i].end(), pair.begin());
        std::copy(images[i + 1].begin(), images[i + 1].end(), pair.begin() + BYTES_PER_LINE);
        Encoded first{std::string(FULL_LINE_DIGITS, '\0'), 0};
        Encoded second{std::string(FULL_LINE_DIGITS, '\0'), 0};
        unsigned sums[2] = {};
        encode_two_full_lines_avx2(pair.data(), first.digits.data(), second.digits.data(), sums);
        first.sum = sums[0];
        second.sum = sums[1];
        for (const auto& [got, image] : {std::pair{first, images[i]}, {second, images[i + 1]}}) {
            const Encoded expected = encode_with(encode_full_line_simd, image);
            ASSERT_EQ(got.digits, expected.digits);
            ASSERT_EQ(got.sum, expected.sum) << shown(image.data(), image.size());
        }
    }
}

// Each text beside the next, as a first line and its tail, then a second line: every text is a
// first line once and a second line once. Both lines' digits are valid or neither is taken.
TEST(Avx2Kernel, DecodesTwoLinesAsTheSse2OneDoesEach)
{
    if (!has_avx2()) GTEST_SKIP() << skip_reason::NO_AVX2;
    const std::vector<Text> texts = decode_inputs();
    for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
        std::array<unsigned char, MAX_DATA_LINE_LENGTH + FULL_LINE_DIGITS> pair{};
        std::copy(texts[i].begin(), texts[i].end(), pair.begin());
        std::copy(texts[i + 1].begin(), texts[i + 1].end(), pair.begin() + MAX_DATA_LINE_LENGTH);
        std::array<unsigned char, std::size_t{2} * BYTES_PER_LINE> bytes{};
        unsigned sums[2] = {};
        const bool both = decode_two_lines_digits_avx2(
            pair.data(), pair.data() + MAX_DATA_LINE_LENGTH, bytes.data(), sums);
        const Decoded first = decode_with(decode_line_digits_simd, texts[i]);
        const Decoded second = decode_with(decode_line_digits_simd, texts[i + 1]);
        ASSERT_EQ(both, first.valid && second.valid)
            << shown(texts[i].data(), texts[i].size()) << "/ "
            << shown(texts[i + 1].data(), texts[i + 1].size());
        if (!both) continue;
        for (const std::size_t line : {std::size_t{0}, std::size_t{1}}) {
            Decoded got{{}, 1000 + sums[line], true};
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(BYTES_PER_LINE * line),
                        BYTES_PER_LINE, got.bytes.begin());
            const Text& text = texts[i + line];
            expect_same(got, line == 0 ? first : second, text);
        }
        if (HasFailure()) return;
    }
}
#endif

// The hex file of an image across the encoder's blocks, whose text spans the decoder's blocks too,
// with a fixed date.
InMemoryRun encoded_across_blocks()
{
    state.comment_time = 0;
    InMemoryRun run = encode_in_memory(seeded_bytes(ENCODER_READ_SIZE + 21, 4040));
    state.comment_time.reset();
    return run;
}

// Both converters with each set of kernels this processor runs, the portable ones among them,
// give what they give with the set they choose: the same hex file; from it, in each layout of
// data lines that the fast path takes, and from one with a fault halfway, the same image and
// messages.
TEST(KernelChoice, EverySetConvertsAsTheChosenOne)
{
    const InMemoryRun chosen = encoded_across_blocks();
    ASSERT_TRUE(chosen.completed);
    for (const FullLineKernels& kernels : EVERY_KERNEL) {
        if (!kernels.available()) continue;
        SCOPED_TRACE(kernels.name);
        const KernelsInUse in_use(kernels);
        const InMemoryRun run = encoded_across_blocks();
        EXPECT_TRUE(run.completed);
        EXPECT_TRUE(run.output == chosen.output) << "hex files differ";
    }

    const auto decodes_alike = [](const std::string& file, bool completes) {
        const InMemoryRun by_chosen = decode_in_memory(file);
        EXPECT_EQ(by_chosen.completed, completes);
        for (const FullLineKernels& kernels : EVERY_KERNEL) {
            if (!kernels.available()) continue;
            SCOPED_TRACE(kernels.name);
            const KernelsInUse in_use(kernels);
            const InMemoryRun run = decode_in_memory(file);
            EXPECT_EQ(run.completed, by_chosen.completed);
            EXPECT_EQ(run.printed, by_chosen.printed);
            EXPECT_TRUE(run.output == by_chosen.output) << "images differ";
        }
    };
    // The header and the comment line, then the data lines.
    const std::size_t data = chosen.output.find('\n', chosen.output.find('\n') + 1) + 1;
    const std::string_view head = std::string_view(chosen.output).substr(0, data);
    const std::string_view lines = std::string_view(chosen.output).substr(data);
    for (const DataLayout& layout : DATA_LAYOUTS) {
        SCOPED_TRACE(layout.name);
        decodes_alike(std::string(head) + layout.applied(lines), true);
    }
    // Another digit halfway, which the line's checksum finds.
    std::string faulty = chosen.output;
    char& digit =
        faulty[data + MAX_DATA_LINE_LENGTH * (lines.size() / MAX_DATA_LINE_LENGTH / 2) + 3];
    digit = digit == '0' ? '1' : '0';
    SCOPED_TRACE("FaultHalfway");
    decodes_alike(faulty, false);
}

#ifndef TARVIK_SIMD
TEST(SimdKernel, EncodesAsThePortableOne)
{
    GTEST_SKIP() << skip_reason::NO_SIMD;
}

TEST(SimdKernel, DecodesAsThePortableOne)
{
    GTEST_SKIP() << skip_reason::NO_SIMD;
}
#endif

} // namespace
