#include "codec/block_io.h"
#include "tests/support/files.h"
#include "tests/support/hex_text.h"
#include "tests/support/in_memory.h"
#include "tests/support/row_names.h"
#include "tests/support/worked_examples.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

class Encoder : public testing::TestWithParam<WorkedExample> {};

TEST_P(Encoder, WritesHeaderCommentAndDataLines)
{
    const WorkedExample& c = GetParam();
    const InMemoryRun run = encode_in_memory(c.image, "image.binary");
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.printed, "");
    const HexFileParts parts = split_hex_file(run.output);
    EXPECT_EQ(parts.header, c.header);
    EXPECT_TRUE(is_comment_line_for(parts.comment, "image.binary"));
    EXPECT_EQ(parts.data, c.data);
}

INSTANTIATE_TEST_SUITE_P(Rows, Encoder, testing::ValuesIn(WORKED_EXAMPLES), rows::ByName());

// Row: name, input name, the name as the comment line shows it, and how many times over each
// stands in the names (a long name is made when its test runs, not when the tests are listed).
struct NameCase {
    const char* name;
    std::string in_name;
    std::string written;
    int times = 1;
};

const NameCase NAME_CASES[] = {
    {"Plain", "image.binary", "image.binary"},
    {"WithDirectories", "../build/out/image.binary", "../build/out/image.binary"},
    {"LineBreakingBytesReplaced",
     "a\nb\rc\x1A"
     "d",
     "a?b?c?d"},
    {"OtherBytesAsReceived", "tab\there:colon \xC1\x7F.binary", "tab\there:colon \xC1\x7F.binary"},
    {"PercentSignsAsReceived", "%s%n%x%%.binary", "%s%n%x%%.binary"},
    {"Empty", "", ""},
    {"LongerThanALinePiece", std::string(300, 'n'), std::string(300, 'n')},
    // The comment line goes out through the writer's blocks, in pieces when it fills one.
    {"LongerThanAWrite", "n", "n", static_cast<int>(ENCODER_WRITE_SIZE + HEAD_ROOM + 3)},
};

class EncoderName : public testing::TestWithParam<NameCase> {};

TEST_P(EncoderName, StandsInCommentLine)
{
    const NameCase& c = GetParam();
    const std::string in_name = repeated(c.in_name, c.times);
    const InMemoryRun run = encode_in_memory("\x01", in_name.c_str());
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.printed, "");
    const HexFileParts parts = split_hex_file(run.output);
    EXPECT_EQ(parts.header, "-w:0x00000:0x1\n");
    EXPECT_TRUE(is_comment_line_for(parts.comment, repeated(c.written, c.times)));
    EXPECT_EQ(parts.data, "01 01\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, EncoderName, testing::ValuesIn(NAME_CASES), rows::ByName());

// Row: name, image size, the length of the head (the header and the comment line). The image
// block is encoded in the buffer it was read into, behind the head: a head that fills its room
// leaves the least gap between a full block's last lines and its bytes still unread, one byte
// more, or the store margin more, goes out ahead of the block, and a head in pieces must still
// be held while the first block is read.
struct HeadCase {
    const char* name;
    std::size_t image_size;
    std::size_t head_size;
};

const HeadCase HEAD_CASES[] = {
    {"FillsItsRoomBeforeABlock", ENCODER_READ_SIZE, HEAD_ROOM},
    {"FillsItsRoomBeforeTwoBlocks", 2 * ENCODER_READ_SIZE, HEAD_ROOM},
    {"FillsItsRoomBeforeABlockLessALine", ENCODER_READ_SIZE - 16, HEAD_ROOM},
    {"OneByteOverItsRoomBeforeABlock", ENCODER_READ_SIZE, HEAD_ROOM + 1},
    {"ItsRoomAndTheStoreMarginBeforeABlock", ENCODER_READ_SIZE, HEAD_ROOM + STORE_MARGIN},
    {"InPiecesBeforeABlock", ENCODER_READ_SIZE, ENCODER_WRITE_SIZE + HEAD_ROOM + 3},
};

class EncoderHead : public testing::TestWithParam<HeadCase> {};

TEST_P(EncoderHead, LeavesEveryDataLineWhole)
{
    const HeadCase& c = GetParam();
    const std::string image = seeded_bytes(c.image_size, 31);
    char header[32];
    std::snprintf(header, sizeof header, "-w:0x00000:0x%llX\n",
                  static_cast<unsigned long long>(c.image_size));
    const std::size_t comment_size =
        COMMENT_START.size() + COMMENT_DATE_MARK.size() + DATE_LENGTH + 1;
    const std::string name(c.head_size - std::strlen(header) - comment_size, 'n');
    const InMemoryRun run = encode_in_memory(image, name.c_str());
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.printed, "");
    const HexFileParts parts = split_hex_file(run.output);
    EXPECT_EQ(parts.header, header);
    EXPECT_TRUE(is_comment_line_for(parts.comment, name));
    EXPECT_EQ(parts.header.size() + parts.comment.size(), c.head_size);
    EXPECT_TRUE(parts.data == plain_data_lines(image)) << "data lines differ";
}

INSTANTIATE_TEST_SUITE_P(Rows, EncoderHead, testing::ValuesIn(HEAD_CASES), rows::ByName());

} // namespace
