#include "codec/block_io.h"
#include "tests/support/files.h"
#include "tests/support/hex_text.h"
#include "tests/support/in_memory.h"
#include "tests/support/line_ends.h"
#include "tests/support/round_trip_case.h"
#include "tests/support/row_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <tuple>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

// How a decoded file is read: as written and with CR LF, where full lines take the decoder's fast
// path, and through the general rules alone.
struct LineEnds {
    const char* name;
    std::string (*applied)(std::string_view text);
};

const LineEnds LINE_ENDS[] = {
    {"AsWritten", [](std::string_view text) { return std::string(text); }},
    {"CrLf", with_crlf},
    {"GeneralRules", for_the_general_rules},
};

// One image of each size class: none, one byte, one short of a line, a line, one past it, two
// lines, the worked example's 171; random bytes from fixed seeds, and past the blocks the
// converters work in, so that lines straddle a block.
const RoundTripCase ROUND_TRIP_CASES[] = {
    {"Empty", [] { return std::string(); }, "image.binary"},
    {"OneByte", [] { return std::string("\x5A"); }, "image.binary"},
    {"FifteenBytes", [] { return seeded_bytes(15, 1); }, "image.binary"},
    {"SixteenBytes", [] { return seeded_bytes(16, 2); }, "image.binary"},
    {"SeventeenBytes", [] { return seeded_bytes(17, 3); }, "image.binary"},
    {"ThirtyTwoBytes", [] { return seeded_bytes(32, 4); }, "image.binary"},
    {"OneHundredSeventyOneBytes", [] { return seeded_bytes(171, 5); }, "image.binary"},
    {"AllByteValues",
     [] {
         std::string all;
         for (int value = 0; value < 256; ++value)
             all += static_cast<char>(value);
         return all;
     },
     "image.binary"},
    {"RandomFourKiB", [] { return seeded_bytes(4096, 6); }, "image.binary"},
    {"RandomOddSize", [] { return seeded_bytes(5000 + 3, 7); }, "image.binary"},
    {"RandomAcrossBlocks", [] { return seeded_bytes(ENCODER_READ_SIZE + 5, 8); }, "image.binary"},
    {"NameOfTwoHundredCharacters", [] { return seeded_bytes(100, 9); },
     std::string(200, 'n') + ".binary"},
    {"NameOfManyPieces", [] { return seeded_bytes(100, 10); },
     "deep/" + std::string(1000, 'd') + "/x.binary"},
    {"NameWithLineFeed", [] { return seeded_bytes(100, 11); }, "two\nlines\r\x1A.binary"},
    {"NameOf132Characters", [] { return seeded_bytes(100, 12); }, std::string(132, 'n')},
    {"NameOf133Characters", [] { return seeded_bytes(100, 13); }, std::string(133, 'n')},
};

class RoundTrip : public testing::TestWithParam<std::tuple<RoundTripCase, LineEnds>> {};

TEST_P(RoundTrip, DecodesToSameBytes)
{
    const auto& [c, line_ends] = GetParam();
    const std::string image = c.image();
    const InMemoryRun encoded = encode_in_memory(image, c.in_name.c_str());
    ASSERT_TRUE(encoded.completed);
    const InMemoryRun decoded = decode_in_memory(line_ends.applied(encoded.output));
    EXPECT_EQ(decoded.printed, "");
    EXPECT_TRUE(decoded.completed);
    EXPECT_TRUE(decoded.output == image) << "decoded image differs";
}

INSTANTIATE_TEST_SUITE_P(Rows, RoundTrip,
                         testing::Combine(testing::ValuesIn(ROUND_TRIP_CASES),
                                          testing::ValuesIn(LINE_ENDS)),
                         rows::ByName());

// Every character of every data line of a valid file, changed: each change must give a message
// and an incomplete conversion, and nothing before the changed line may be lost.
class CorruptionSweep : public testing::TestWithParam<LineEnds> {};

TEST_P(CorruptionSweep, EveryChangedDigitIsReported)
{
    const LineEnds& line_ends = GetParam();
    const std::string image = seeded_bytes(40, 21);
    const std::string valid = encode_in_memory(image).output;
    const HexFileParts parts = split_hex_file(valid);
    const std::size_t first_data_line = parts.header.size() + parts.comment.size();

    std::size_t line_start = first_data_line;
    std::size_t line_bytes_before = 0; // image bytes in the lines before the current one
    for (std::size_t at = first_data_line; at < valid.size(); ++at) {
        if (valid[at] == '\n') {
            line_bytes_before += (at - line_start - 3) / 2;
            line_start = at + 1;
            continue;
        }
        if (valid[at] == ' ') continue;
        const std::size_t column = at - line_start;
        const bool in_checksum = valid.find(' ', line_start) < at;
        // Another hex digit changes the pair by less than 255, so the checksum always notices;
        // a non-hex character breaks the pair itself.
        const char other_digit = valid[at] == '7' ? '8' : '7';
        for (const char replacement : {other_digit, 'G', 'x'}) {
            std::string corrupt = valid;
            corrupt[at] = replacement;
            const InMemoryRun run = decode_in_memory(line_ends.applied(corrupt));
            SCOPED_TRACE("offset " + std::to_string(at) + " set to '" + replacement + "'");
            EXPECT_FALSE(run.completed);
            const bool hex = replacement == other_digit;
            const std::string expected_start =
                hex || in_checksum ? "*** checksum-error 0x" : "*** invalid value (non-HEX) near:'";
            EXPECT_EQ(run.printed.substr(0, expected_start.size()), expected_start) << run.printed;
            const std::size_t kept = hex || in_checksum
                                         ? std::min(line_bytes_before + 16, image.size())
                                         : line_bytes_before + column / 2;
            EXPECT_EQ(run.output.size(), kept);
            EXPECT_TRUE(run.output.substr(0, line_bytes_before) ==
                        image.substr(0, line_bytes_before));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CorruptionSweep, testing::ValuesIn(LINE_ENDS), rows::ByName());

} // namespace
