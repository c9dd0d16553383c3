#include "codec/block_io.h"
#include "tests/support/hex_text.h"
#include "tests/support/in_memory.h"
#include "tests/support/row_names.h"
#include "tests/support/worked_examples.h"

#include <gtest/gtest.h>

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

// Row: name, input name, the name as the comment line shows it.
struct NameCase {
    const char* name;
    std::string in_name;
    std::string written;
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
    {"LongerThanAWrite", std::string(BLOCK_TEXT_SIZE + HEAD_ROOM + 3, 'n'),
     std::string(BLOCK_TEXT_SIZE + HEAD_ROOM + 3, 'n')},
};

class EncoderName : public testing::TestWithParam<NameCase> {};

TEST_P(EncoderName, StandsInCommentLine)
{
    const NameCase& c = GetParam();
    const InMemoryRun run = encode_in_memory("\x01", c.in_name.c_str());
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.printed, "");
    const HexFileParts parts = split_hex_file(run.output);
    EXPECT_EQ(parts.header, "-w:0x00000:0x1\n");
    EXPECT_TRUE(is_comment_line_for(parts.comment, c.written));
    EXPECT_EQ(parts.data, "01 01\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, EncoderName, testing::ValuesIn(NAME_CASES), rows::ByName());

} // namespace
