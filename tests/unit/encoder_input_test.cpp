// The encoder on inputs that a plain file can't stage: one that can't be repositioned, one that
// yields fewer bytes on the second pass than on the first, one that fails to read; and the
// decoder on one that fails to read. They are made with glibc's custom streams.
#include "tests/support/files.h"
#include "tests/support/hex_text.h"
#include "tests/support/in_memory.h"
#include "tests/support/worked_examples.h"

#include <gtest/gtest.h>

#ifdef __GLIBC__

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>

namespace {

struct StagedInput {
    std::string first_pass;   // what reading gives from the start
    std::string later_passes; // what it gives after the stream is put back to its start
    bool seekable = true;
    long fail_after = -1; // a read fails once this many bytes are delivered; never when < 0
    std::string delivering;
    std::size_t position = 0;
    std::size_t delivered = 0;
};

ssize_t staged_read(void* cookie, char* into, std::size_t size)
{
    auto& input = *static_cast<StagedInput*>(cookie);
    if (input.fail_after >= 0 && input.delivered >= static_cast<std::size_t>(input.fail_after)) {
        errno = EIO;
        return -1;
    }
    std::size_t count = std::min(size, input.delivering.size() - input.position);
    if (input.fail_after >= 0)
        count = std::min(count, static_cast<std::size_t>(input.fail_after) - input.delivered);
    // Image bytes, not a string: nothing to terminate.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(into, input.delivering.data() + input.position, count);
    input.position += count;
    input.delivered += count;
    return static_cast<ssize_t>(count);
}

// The signature is fopencookie's, which lets a seek move the offset; this one never needs to.
// NOLINTNEXTLINE(readability-non-const-parameter)
int staged_seek(void* cookie, off64_t* offset, int whence)
{
    auto& input = *static_cast<StagedInput*>(cookie);
    if (!input.seekable) {
        errno = ESPIPE;
        return -1;
    }
    if (whence != SEEK_SET || *offset != 0) {
        errno = EINVAL;
        return -1;
    }
    if (input.position > 0) input.delivering = input.later_passes;
    input.position = 0;
    return 0;
}

StagedInput staged(std::string first_pass, std::string later_passes, bool seekable = true,
                   long fail_after = -1)
{
    StagedInput input;
    input.first_pass = std::move(first_pass);
    input.later_passes = std::move(later_passes);
    input.seekable = seekable;
    input.fail_after = fail_after;
    return input;
}

std::FILE* open_staged(StagedInput& input)
{
    input.delivering = input.first_pass;
    cookie_io_functions_t functions{};
    functions.read = staged_read;
    functions.seek = staged_seek;
    return fopencookie(&input, "rb", functions);
}

std::string data_lines_for(const std::string& image)
{
    return split_hex_file(encode_in_memory(image).output).data;
}

TEST(EncoderInput, ConvertsInputThatCannotBeRepositioned)
{
    const std::string image = seeded_bytes(100000, 7);
    StagedInput input = staged(image, "", false);
    const InMemoryRun run = encode_stream(open_staged(input));
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.printed, "");
    const HexFileParts parts = split_hex_file(run.output);
    EXPECT_EQ(parts.header, "-w:0x00000:0x186A0\n");
    EXPECT_TRUE(is_comment_line_for(parts.comment, "image.binary"));
    EXPECT_EQ(parts.data, data_lines_for(image));
}

TEST(EncoderInput, RefusesInputThatShrinksBetweenPasses)
{
    const std::string image = seeded_bytes(40, 8);
    StagedInput input = staged(image, image.substr(0, 20));
    const InMemoryRun run = encode_stream(open_staged(input));
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.printed, "unable to read input 'image.binary'\n");
    // Never a byte that didn't arrive: at most the one complete line of the 20 that did.
    const std::string data = split_hex_file(run.output).data;
    const std::string first_line = data_lines_for(image.substr(0, 16));
    EXPECT_TRUE(data.empty() || data == first_line) << data;
}

TEST(EncoderInput, RefusesInputThatShrinksToNothing)
{
    StagedInput input = staged("abc", "");
    const InMemoryRun run = encode_stream(open_staged(input));
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.printed, "unable to read input 'image.binary'\n");
    EXPECT_EQ(split_hex_file(run.output).data, "");
}

TEST(EncoderInput, ReportsReadErrorWithoutWritingAnything)
{
    StagedInput input = staged(seeded_bytes(5000, 9), "", true, 1000);
    const InMemoryRun run = encode_stream(open_staged(input), "failing.binary");
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.printed, "unable to read input 'failing.binary'\n");
    EXPECT_EQ(run.output, "");
}

TEST(EncoderInput, ReportsReadErrorOfInputThatCannotBeRepositioned)
{
    StagedInput input = staged(seeded_bytes(5000, 10), "", false, 3000);
    const InMemoryRun run = encode_stream(open_staged(input));
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.printed, "unable to read input 'image.binary'\n");
    EXPECT_EQ(run.output, "");
}

// Row: name, the hex file, after how many of its bytes a read fails, the bytes left in the
// output.
struct FailingHexCase {
    const char* name;
    std::string hex_file;
    long fail_after;
    std::string image;
};

void PrintTo(const FailingHexCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::string HEADER_48 = "-w:0x00000:0x30\n";
const std::string LINE_00_0F = "000102030405060708090A0B0C0D0E0F 78\n";
const std::string IMAGE_00_0F = bytes_from_zero(16);
const long AFTER_TWO_LINES = static_cast<long>(HEADER_48.size() + 2 * LINE_00_0F.size());

// A read that fails is reported as such, never as a fault of the line it cut short.
const FailingHexCase FAILING_HEX_CASES[] = {
    {"InsideTheHeader", HEADER_48 + repeated(LINE_00_0F, 3), 5, ""},
    {"InsideALine", HEADER_48 + repeated(LINE_00_0F, 3), AFTER_TWO_LINES + 10,
     repeated(IMAGE_00_0F, 2)},
    {"BeforeTheChecksum", HEADER_48 + repeated(LINE_00_0F, 3), AFTER_TWO_LINES + 33,
     repeated(IMAGE_00_0F, 2)},
    {"AtTheEndOfALine", HEADER_48 + repeated(LINE_00_0F, 3), AFTER_TWO_LINES,
     repeated(IMAGE_00_0F, 2)},
    // What came before the failure would pass as a last line without a line feed.
    {"BeforeTheLastLineFeed", HEADER_48 + repeated(LINE_00_0F, 3), AFTER_TWO_LINES + 35,
     repeated(IMAGE_00_0F, 2)},
    {"AfterTheCount", HEADER_48 + repeated(LINE_00_0F, 3) + "\n\n// more\n",
     AFTER_TWO_LINES + 36 + 1, repeated(IMAGE_00_0F, 3)},
};

class DecoderInput : public testing::TestWithParam<FailingHexCase> {};

TEST_P(DecoderInput, ReportsReadError)
{
    const FailingHexCase& c = GetParam();
    StagedInput input = staged(c.hex_file, c.hex_file, true, c.fail_after);
    const InMemoryRun run = decode_stream(open_staged(input), "failing.hex");
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.printed, "unable to read input 'failing.hex'\n");
    EXPECT_EQ(run.output, c.image);
}

INSTANTIATE_TEST_SUITE_P(Rows, DecoderInput, testing::ValuesIn(FAILING_HEX_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace

#endif
