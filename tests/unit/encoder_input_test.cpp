// The encoder on inputs that a plain file can't stage: one that can't be repositioned, one that
// yields fewer bytes on the second pass than on the first, one that fails to read; and the
// decoder on one that fails to read. They are made with glibc's custom streams.
#include "tests/support/files.h"
#include "tests/support/hex_text.h"
#include "tests/support/in_memory.h"
#include "tests/support/row_names.h"
#include "tests/support/worked_examples.h"

#include "codec/block_io.h"
#include "driver/conversion_state.h"

#include <gtest/gtest.h>

#ifdef __GLIBC__

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

struct StagedInput {
    std::string first_pass;   // what reading gives from the start
    std::string later_passes; // what it gives after the stream is put back to its start
    bool seekable = true;
    long fail_after = -1;         // a read fails once this many bytes are delivered; never when < 0
    long long reported_size = -1; // the size the driver found for a regular file; -1: none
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
                   long fail_after = -1, long long reported_size = -1)
{
    StagedInput input;
    input.first_pass = std::move(first_pass);
    input.later_passes = std::move(later_passes);
    input.seekable = seekable;
    input.fail_after = fail_after;
    input.reported_size = reported_size;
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

// A case: the input as staged, its name, what is printed (nothing when the conversion
// completes), the header of a completed conversion, and the images whose data lines may follow
// the comment line; none: nothing at all may be written.
struct StagedEncode {
    StagedInput input;
    const char* in_name;
    std::string printed;
    std::string header;
    std::vector<std::string> written;
};

// Row: name, what makes its case, when the test runs (some hold megabytes).
struct StagedEncodeCase {
    const char* name;
    StagedEncode (*made)();
};

const std::string& unseekable_image()
{
    static const std::string image = seeded_bytes(100000, 7);
    return image;
}
const std::string SHRINKING_IMAGE = seeded_bytes(40, 8);
const std::string& reported_image()
{
    static const std::string image = seeded_bytes(2 * ENCODER_READ_SIZE, 11);
    return image;
}

std::string header_for(std::size_t count)
{
    char header[32];
    std::snprintf(header, sizeof header, "-w:0x00000:0x%zX\n", count);
    return header;
}
constexpr long long LIMIT = 2147483647;

const StagedEncodeCase STAGED_ENCODE_CASES[] = {
    {"ConvertsInputThatCannotBeRepositioned",
     [] {
         return StagedEncode{staged(unseekable_image(), "", false),
                             "image.binary",
                             "",
                             "-w:0x00000:0x186A0\n",
                             {unseekable_image()}};
     }},
    // Never a byte that didn't arrive: at most the one complete line of the 20 that did.
    {"RefusesInputThatShrinksBetweenPasses",
     [] {
         return StagedEncode{staged(SHRINKING_IMAGE, SHRINKING_IMAGE.substr(0, 20)),
                             "image.binary",
                             "unable to read input 'image.binary'\n",
                             "",
                             {"", SHRINKING_IMAGE.substr(0, 16)}};
     }},
    {"RefusesInputThatShrinksToNothing",
     [] {
         return StagedEncode{
             staged("abc", ""), "image.binary", "unable to read input 'image.binary'\n", "", {""}};
     }},
    {"ReportsReadErrorWithoutWritingAnything",
     [] {
         return StagedEncode{staged(seeded_bytes(5000, 9), "", true, 1000),
                             "failing.binary",
                             "unable to read input 'failing.binary'\n",
                             "",
                             {}};
     }},
    // A regular file's size, reported larger than a block, is the count.
    {"TakesTheCountFromTheReportedSize",
     [] {
         return StagedEncode{staged(reported_image().substr(0, ENCODER_READ_SIZE + 1),
                                    reported_image().substr(0, ENCODER_READ_SIZE + 1), true, -1,
                                    ENCODER_READ_SIZE + 1),
                             "image.binary",
                             "",
                             header_for(ENCODER_READ_SIZE + 1),
                             {reported_image().substr(0, ENCODER_READ_SIZE + 1)}};
     }},
    // ... but only while the input ends there: a size reported too small, or a file that grew
    // since, would leave the rest out.
    {"RefusesInputThatHoldsMoreThanItsReportedSize",
     [] {
         return StagedEncode{
             staged(reported_image(), reported_image(), true, -1, ENCODER_READ_SIZE + 1),
             "image.binary",
             "unable to read input 'image.binary'\n",
             "",
             {"", reported_image().substr(0, ENCODER_READ_SIZE)}};
     }},
    {"RefusesInputThatGrowsBetweenPasses",
     [] {
         return StagedEncode{staged(SHRINKING_IMAGE, SHRINKING_IMAGE + "more"),
                             "image.binary",
                             "unable to read input 'image.binary'\n",
                             "",
                             {""}};
     }},
    // The whole first block arrives, the second comes up short.
    {"RefusesInputThatShrankBelowItsReportedSize",
     [] {
         return StagedEncode{staged(reported_image().substr(0, ENCODER_READ_SIZE + 100), "", true,
                                    -1, 2 * ENCODER_READ_SIZE),
                             "image.binary",
                             "unable to read input 'image.binary'\n",
                             "",
                             {"", reported_image().substr(0, ENCODER_READ_SIZE)}};
     }},
    // A size of a block or less may stand for other contents (/sys reports a page): counted.
    {"CountsByReadingWhenTheReportedSizeIsSmall",
     [] {
         return StagedEncode{staged(SHRINKING_IMAGE, SHRINKING_IMAGE, true, -1, ENCODER_READ_SIZE),
                             "image.binary",
                             "",
                             "-w:0x00000:0x28\n",
                             {SHRINKING_IMAGE}};
     }},
    {"RefusesReportedSizeOverTheLimitUnread",
     [] {
         return StagedEncode{staged("abc", "abc", true, 0, LIMIT + 1),
                             "big.binary",
                             "*** input 'big.binary' is larger than 2147483647 bytes\n",
                             "",
                             {}};
     }},
    // At the limit the size is no fault: the bytes missing from it are.
    {"TakesTheReportedSizeAtTheLimit",
     [] {
         return StagedEncode{staged("abc", "abc", true, -1, LIMIT),
                             "big.binary",
                             "unable to read input 'big.binary'\n",
                             "",
                             {""}};
     }},
    {"ReportsReadErrorOfInputThatCannotBeRepositioned",
     [] {
         return StagedEncode{staged(seeded_bytes(5000, 10), "", false, 3000),
                             "image.binary",
                             "unable to read input 'image.binary'\n",
                             "",
                             {}};
     }},
};

class EncoderInput : public testing::TestWithParam<StagedEncodeCase> {};

TEST_P(EncoderInput, MatchesTheRow)
{
    const StagedEncode c = GetParam().made();
    StagedInput input = c.input;
    state.in_size = input.reported_size;
    const InMemoryRun run = encode_stream(open_staged(input), c.in_name);
    state.in_size = -1;
    EXPECT_EQ(run.completed, c.printed.empty());
    EXPECT_EQ(run.printed, c.printed);
    if (c.written.empty()) {
        EXPECT_EQ(run.output, "");
        return;
    }
    const HexFileParts parts = split_hex_file(run.output);
    if (c.printed.empty()) {
        EXPECT_EQ(parts.header, c.header);
        EXPECT_TRUE(is_comment_line_for(parts.comment, c.in_name));
    }
    const auto written = [&](const std::string& image) {
        return parts.data == data_lines_for(image);
    };
    EXPECT_TRUE(std::any_of(c.written.begin(), c.written.end(), written))
        << parts.data.size() << " characters of data lines";
}

INSTANTIATE_TEST_SUITE_P(Rows, EncoderInput, testing::ValuesIn(STAGED_ENCODE_CASES),
                         rows::ByName());

// Row: name, the hex file, after how many of its bytes a read fails, the bytes left in the
// output.
struct FailingHexCase {
    const char* name;
    std::string hex_file;
    long fail_after;
    std::string image;
};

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

INSTANTIATE_TEST_SUITE_P(Rows, DecoderInput, testing::ValuesIn(FAILING_HEX_CASES), rows::ByName());

} // namespace

#endif
