// The hand-off between the decoder's fast path and its general rules, over a bounded space of
// lines: every length of prefix a piece can hold and more, every count of spaces before the
// checksum, every pair of the two that ends a line near the reader's piece limit, with and
// without CR, in either case; each line of a run beginning at every distance near a line's reach
// before the end of the text. Every set of kernels the build has decodes each file as the general
// rules alone do: the same bytes, the same message, the same result.

#include "codec/data_line.h"
#include "codec/full_lines.h"
#include "codec/hex_digits.h"
#include "codec/hex_format.h"
#include "tests/support/files.h"
#include "tests/support/in_memory.h"
#include "tests/support/kernels_in_use.h"
#include "tests/support/line_ends.h"
#include "tests/support/row_names.h"
#include "tests/support/skip_reasons.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

// How the lines of a run are written: characters before the digits (the last of them the
// prefix's colon), spaces before the checksum, CR LF, lower case.
struct Layout {
    std::size_t prefix;
    std::size_t spaces;
    bool crlf;
    bool lower;
};

// The text of a full line of `bytes` in `layout`; the prefix is the line's place, in digits.
std::string line_in(const std::string& bytes, const Layout& layout, std::size_t place)
{
    std::string line;
    if (layout.prefix > 0) {
        const std::string digits = "0123456789ABCDEF";
        for (std::size_t i = 0; i + 1 < layout.prefix; ++i)
            line += digits[(place + i) % digits.size()];
        line += PREFIX_END;
    }
    unsigned sum = 0;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        line.append(&HEX_PAIRS[2 * std::size_t{value}], 2);
        sum += value;
    }
    line += std::string(layout.spaces, ' ');
    line.append(&HEX_PAIRS[2 * std::size_t{sum % CHECKSUM_MODULUS}], 2);
    if (layout.lower)
        for (std::size_t i = layout.prefix; i < line.size(); ++i)
            line[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
    return line + (layout.crlf ? "\r\n" : "\n");
}

// Where the runs make files (Windows), every 37th layout and place: the files of the whole
// space would take many minutes there, where one system process serves every file call.
std::size_t sample_step()
{
    return has_memory_streams() ? 1 : 37;
}

constexpr std::size_t RUN_LINES = 3;
// The distances before the end of the text, from the start of a line, around LINE_REACH.
constexpr std::size_t NEAREST = LINE_REACH - 10;
constexpr std::size_t FARTHEST = LINE_REACH + 10;

// Row: name, and the layouts it covers.
struct LayoutFamily {
    const char* name;
    std::vector<Layout> (*layouts)(bool crlf, bool lower);
};

// Characters of a line, its line feed but no carriage return included, for its parts.
constexpr std::size_t stored_length(std::size_t prefix, std::size_t spaces)
{
    return prefix + FULL_LINE_DIGITS + spaces + DIGITS_PER_BYTE + 1;
}

const LayoutFamily LAYOUT_FAMILIES[] = {
    // Every prefix from none to one that no piece holds, one space before the checksum.
    {"EveryPrefix",
     [](bool crlf, bool lower) {
         std::vector<Layout> layouts;
         for (std::size_t prefix = 0; prefix < LINE_BUFFER_SIZE; ++prefix)
             layouts.push_back({prefix, 1, crlf, lower});
         return layouts;
     }},
    // Every count of spaces that a piece holds, and one more, without a prefix.
    {"EverySpaces",
     [](bool crlf, bool lower) {
         std::vector<Layout> layouts;
         for (std::size_t spaces = 0; stored_length(0, spaces) <= MAX_LINE_PIECE + 1; ++spaces)
             layouts.push_back({0, spaces, crlf, lower});
         return layouts;
     }},
    // Every prefix and count of spaces whose line ends within three characters of the piece
    // limit.
    {"NearThePieceLimit",
     [](bool crlf, bool lower) {
         std::vector<Layout> layouts;
         for (std::size_t prefix = 0; stored_length(prefix, 0) <= MAX_LINE_PIECE + 3; ++prefix)
             for (std::size_t spaces = 0; stored_length(prefix, spaces) <= MAX_LINE_PIECE + 3;
                  ++spaces)
                 if (stored_length(prefix, spaces) + 3 >= MAX_LINE_PIECE)
                     layouts.push_back({prefix, spaces, crlf, lower});
         return layouts;
     }},
};

// Row: name, the kernels, whether the line feeds are CR LF and whether the letters are in lower
// case.
struct LineEnding {
    const char* name;
    bool crlf;
    bool lower;
};

const LineEnding LINE_ENDINGS[] = {
    {"UpperCase", false, false},
    {"UpperCaseCrLf", true, false},
    {"LowerCase", false, true},
    {"LowerCaseCrLf", true, true},
};

// The header for the run of RUN_LINES lines of `image`.
std::string header_for(const std::string& image)
{
    char header[32];
    std::snprintf(header, sizeof header, "-w:0x00000:0x%X\n", static_cast<unsigned>(image.size()));
    return header;
}

// Whether `file` decodes with every set of kernels this processor runs as it does by the general
// rules alone: the same message, the same result and the same bytes.
testing::AssertionResult decodes_as_the_general_rules(const std::string& file)
{
    const InMemoryRun general = decode_on_memory_streams(for_the_general_rules(file));
    for (const FullLineKernels& kernels : EVERY_KERNEL) {
        if (!kernels.available()) continue;
        const KernelsInUse in_use(kernels);
        const InMemoryRun fast = decode_on_memory_streams(file);
        if (fast.printed != general.printed || fast.completed != general.completed ||
            fast.output != general.output)
            return testing::AssertionFailure()
                   << kernels.name << " printed '" << fast.printed << "' and completed "
                   << fast.completed << " where the general rules print '" << general.printed
                   << "' and complete " << general.completed << ", or wrote other bytes";
    }
    return testing::AssertionSuccess();
}

class HandOff : public testing::TestWithParam<std::tuple<LayoutFamily, LineEnding>> {};

// A run of three full lines after the header; the text after the start of one of them (the second
// or the third) is cut to each distance near a line's reach, where a blank line follows the run.
TEST_P(HandOff, DecodesAsTheGeneralRulesWithEveryKernel)
{
    const auto& [family, ending] = GetParam();
    const std::string image = seeded_bytes(BYTES_PER_LINE * RUN_LINES, 2027);
    const std::string header = header_for(image);
    std::size_t files = 0;
    const std::vector<Layout> layouts = family.layouts(ending.crlf, ending.lower);
    for (std::size_t sampled = 0; sampled < layouts.size(); sampled += sample_step()) {
        const Layout& layout = layouts[sampled];
        std::string run;
        std::vector<std::size_t> starts;
        for (std::size_t line = 0; line < RUN_LINES; ++line) {
            starts.push_back(run.size());
            run += line_in(image.substr(BYTES_PER_LINE * line, BYTES_PER_LINE), layout, line);
        }
        // Blank after the count, as long as any cut needs.
        run += std::string(FARTHEST, ' ') + "\n";
        // The fast path takes the whole run where its lines fit a piece: it is under test.
        const bool fits = stored_length(layout.prefix, layout.spaces) <= MAX_LINE_PIECE;
        for (const FullLineKernels& kernels : EVERY_KERNEL) {
            if (!kernels.available()) continue;
            const auto* text = reinterpret_cast<const unsigned char*>(run.data());
            unsigned char bytes[BYTES_PER_LINE * (RUN_LINES + 2)];
            EXPECT_EQ(kernels.decode(text, text + run.size(), bytes, RUN_LINES),
                      fits ? RUN_LINES : 0)
                << kernels.name << ": prefix " << layout.prefix << ", " << layout.spaces
                << " spaces";
        }
        for (std::size_t line = 1; line < RUN_LINES; ++line) {
            for (std::size_t distance = NEAREST; distance <= FARTHEST; ++distance) {
                ASSERT_TRUE(
                    decodes_as_the_general_rules(header + run.substr(0, starts[line] + distance)))
                    << "prefix " << layout.prefix << ", " << layout.spaces << " spaces, line "
                    << line << " at " << distance << " before the end";
                ++files;
            }
        }
    }
    EXPECT_GT(files, 0U);
}

// Row: name, whether a comment holds a byte that ends or alters a line, at each place in turn,
// and that byte.
struct CommentByte {
    const char* name;
    bool inserted;
    char byte;
};

const CommentByte COMMENT_BYTES[] = {
    {"Plain", false, ' '},
    {"CarriageReturn", true, '\r'},
    {"Substitute", true, '\x1A'},
    {"Nul", true, '\0'},
};

class CommentHandOff : public testing::TestWithParam<std::tuple<CommentByte, LineEnding>> {};

// A comment of every length near the piece limit between full lines of the writer's layout,
// with the row's byte at every place of it but the mark; the text after its start cut to every
// distance near a line's reach.
TEST_P(CommentHandOff, DecodesAsTheGeneralRulesWithEveryKernel)
{
    const auto& [comment_byte, ending] = GetParam();
    const std::string image = seeded_bytes(BYTES_PER_LINE * RUN_LINES, 2028);
    const std::string header = header_for(image);
    const Layout layout{0, 1, ending.crlf, ending.lower};
    const std::string first = line_in(image.substr(0, BYTES_PER_LINE), layout, 0);
    std::string rest;
    for (std::size_t line = 1; line < RUN_LINES; ++line)
        rest += line_in(image.substr(BYTES_PER_LINE * line, BYTES_PER_LINE), layout, line);
    rest += std::string(FARTHEST, ' ') + "\n";
    const std::string line_end = ending.crlf ? "\r\n" : "\n";
    for (std::size_t length = MAX_LINE_PIECE - 6; length <= MAX_LINE_PIECE + 3; ++length) {
        const std::string comment = "//" + std::string(length - COMMENT_MARK_LENGTH - 1, 'c');
        const std::size_t last_place = comment_byte.inserted ? comment.size() : COMMENT_MARK_LENGTH;
        for (std::size_t place = COMMENT_MARK_LENGTH; place <= last_place; place += sample_step()) {
            std::string run = first;
            run += comment;
            if (comment_byte.inserted) run.insert(first.size() + place, 1, comment_byte.byte);
            run += line_end;
            run += rest;
            for (std::size_t distance = NEAREST; distance <= FARTHEST; distance += 5) {
                ASSERT_TRUE(
                    decodes_as_the_general_rules(header + run.substr(0, first.size() + distance)))
                    << "comment of " << length << ", byte at " << place << ", " << distance
                    << " before the end";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Comments, CommentHandOff,
                         testing::Combine(testing::ValuesIn(COMMENT_BYTES),
                                          testing::ValuesIn(LINE_ENDINGS)),
                         rows::ByName());

INSTANTIATE_TEST_SUITE_P(Layouts, HandOff,
                         testing::Combine(testing::ValuesIn(LAYOUT_FAMILIES),
                                          testing::ValuesIn(LINE_ENDINGS)),
                         rows::ByName());

} // namespace
