/*
 * Runs the built program with -p on images in a temporary folder and checks what it prints, its
 * exit status and the hex file it leaves. One parameterized suite compares small worked examples
 * part by part, and another compares whole files whose sizes lie around the encoder's block size.
 * Single tests cover the input name in the comment line, the largest image and an output that
 * already exists. Each test makes its own TemporaryDirectory, so none depends on files left by
 * another.
 */
#include "codec/block_io.h"
#include "tests/support/files.h"
#include "tests/support/hex_text.h"
#include "tests/support/platform.h"
#include "tests/support/row_names.h"
#include "tests/support/run_program.h"
#include "tests/support/skip_reasons.h"
#include "tests/support/worked_examples.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

class BinToHexEndToEnd : public testing::TestWithParam<WorkedExample> {};

TEST_P(BinToHexEndToEnd, WritesWorkedExample)
{
    const WorkedExample& c = GetParam();
    const TemporaryDirectory dir;
    write_file(dir.path("image.binary"), c.image);
    // The program runs inside the temporary folder, so the bare names resolve there and the
    // comment line must show just "image.binary".
    const RunResult run = run_program({"-p", "image.binary", "image.hex"}, {{}, dir.root.string()});
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0);
    const HexFileParts parts = split_hex_file(read_file(dir.path("image.hex")));
    EXPECT_EQ(parts.header, c.header);
    // No date is fixed for this run, so the comment line goes through a matcher given the name
    // instead of being compared with a constant text.
    EXPECT_TRUE(is_comment_line_for(parts.comment, "image.binary"));
    EXPECT_EQ(parts.data, c.data);
    // The input is read back to show that the conversion left it unchanged.
    EXPECT_EQ(read_file(dir.path("image.binary")), c.image);
}

INSTANTIATE_TEST_SUITE_P(Rows, BinToHexEndToEnd, testing::ValuesIn(WORKED_EXAMPLES),
                         rows::ByName());

// Row: name, image size. The encoder reads each block of the image into the end of its buffer
// and writes the block's text from the front, so the last lines of a full block are encoded
// nearest the bytes still unread; around one block and two, the lines that straddle them and the
// short last line.
struct BlockSizeCase {
    const char* name;
    std::size_t size;
};

// Sizes are relative to ENCODER_READ_SIZE, so the rows follow the constant if it changes. The 17
// bytes of the last row are one line of 16 and a single byte more.
const BlockSizeCase BLOCK_SIZE_CASES[] = {
    {"OneBlock", ENCODER_READ_SIZE},
    {"OneByteLessThanABlock", ENCODER_READ_SIZE - 1},
    {"OneByteMoreThanABlock", ENCODER_READ_SIZE + 1},
    {"ALineLessThanABlock", ENCODER_READ_SIZE - 16},
    {"ALineMoreThanABlock", ENCODER_READ_SIZE + 16},
    {"TwoLinesLessThanABlock", ENCODER_READ_SIZE - 32},
    {"TwoLinesMoreThanABlock", ENCODER_READ_SIZE + 32},
    {"TwoBlocks", 2 * ENCODER_READ_SIZE},
    {"TwoBlocksAndSeventeenBytes", 2 * ENCODER_READ_SIZE + 17},
};

class BinToHexBlocks : public testing::TestWithParam<BlockSizeCase> {};

TEST_P(BinToHexBlocks, WritesEveryLineAsPlainlyMade)
{
    const BlockSizeCase& c = GetParam();
    const TemporaryDirectory dir;
    const std::string image = seeded_bytes(c.size, 41);
    write_file(dir.path("image.binary"), image);
    // Epoch 0 fixes the comment line's date, which lets the whole file be compared below.
    const RunResult run = run_program({"-p", "image.binary", "image.hex"},
                                      {{}, dir.root.string(), {{"SOURCE_DATE_EPOCH", "0"}}});
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0);
    char header[32];
    // The size is in upper-case hex without padding: 17 bytes would give "-w:0x00000:0x11".
    std::snprintf(header, sizeof header, "-w:0x00000:0x%llX\n",
                  static_cast<unsigned long long>(c.size));
    const std::string expected = header + std::string(COMMENT_START) + "image.binary" +
                                 std::string(COMMENT_DATE_MARK) + "Thu Jan  1 00:00:00 1970\n" +
                                 plain_data_lines(image);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole hex files, as EXPECT_EQ
    // would.
    EXPECT_TRUE(read_file(dir.path("image.hex")) == expected) << "hex file differs";
}

INSTANTIATE_TEST_SUITE_P(Rows, BinToHexBlocks, testing::ValuesIn(BLOCK_SIZE_CASES), rows::ByName());

TEST(BinToHexEndToEnd, CommentNamesInputAsGivenWithDirectories)
{
    const TemporaryDirectory dir;
    std::filesystem::create_directories(dir.root / "sub" / "dir");
    write_file(dir.path("sub/dir/image 1.binary"), "\x01");
    // The leading "./" and the space must both reach the comment line unchanged, so the path may
    // not be normalized or split.
    const RunResult run =
        run_program({"-p", "./sub/dir/image 1.binary", "out.hex"}, {{}, dir.root.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(is_comment_line_for(split_hex_file(read_file(dir.path("out.hex"))).comment,
                                    "./sub/dir/image 1.binary"));
}

TEST(BinToHexEndToEnd, CommentNamesAbsoluteInput)
{
    const TemporaryDirectory dir;
    const std::string input = dir.path("image.binary");
    write_file(input, "\x01");
    // No working folder is passed here, so both paths have to be absolute.
    const RunResult run = run_program({"-p", input, dir.path("out.hex")});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(is_comment_line_for(split_hex_file(read_file(dir.path("out.hex"))).comment, input));
}

// The largest count the header can carry, from a sparse file: nothing to write but the name.
TEST(BinToHexEndToEnd, ConvertsTheLargestImage)
{
    if (ON_WINDOWS)
        GTEST_SKIP() << skip_reason::ON_WINDOWS
                     << "\nWindows has no /dev/null to write 4.6 GB of hex file to";
#ifdef PROGRAM_EMULATOR
    GTEST_SKIP() << skip_reason::UNDER_EMULATOR;
#endif
    const TemporaryDirectory dir;
    write_file(dir.path("big.bin"), "");
    // Growing the empty file to 2147483647 bytes (0x7FFFFFFF, the largest signed 32-bit value)
    // fills it with zeros without writing them.
    std::filesystem::resize_file(dir.root / "big.bin", std::uintmax_t{2147483647});
    const RunResult run = run_program({"-p", "big.bin", "/dev/null"}, {{}, dir.root.string()});
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
}

TEST(BinToHexEndToEnd, ReplacesLongerExistingOutput)
{
    const TemporaryDirectory dir;
    write_file(dir.path("image.binary"), "\xAB");
    // The 10000 old characters far exceed the new file's length, so any that survived would follow
    // "AB AB" and fail the data check.
    write_file(dir.path("image.hex"), std::string(10000, 'z'));
    const RunResult run = run_program({"-p", "image.binary", "image.hex"}, {{}, dir.root.string()});
    EXPECT_EQ(run.status, 0);
    const HexFileParts parts = split_hex_file(read_file(dir.path("image.hex")));
    EXPECT_EQ(parts.header, "-w:0x00000:0x1\n");
    EXPECT_EQ(parts.data, "AB AB\n");
}

} // namespace
