// The environment variables the program reads: SOURCE_DATE_EPOCH, which fixes the comment line's
// time, and TMPDIR, where an input that can't be read twice is kept for the second pass.
#include "tests/support/files.h"
#include "tests/support/hex_text.h"
#include "tests/support/platform.h"
#include "tests/support/row_names.h"
#include "tests/support/run_program.h"
#include "tests/support/skip_reasons.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

namespace fs = std::filesystem;

const std::string IMAGE = "\x01\x02\xFF";
const std::string HEADER = "-w:0x00000:0x3\n";
const std::string DATA = "0102FF 03\n";

std::string comment_line(const std::string& date)
{
    return std::string(COMMENT_START) + "image.binary" + std::string(COMMENT_DATE_MARK) + date +
           "\n";
}

// Row: name, the variable's value (none: unset), and the comment line's date, or none where the
// value is refused. An empty value counts as unset.
struct SourceDateCase {
    const char* name;
    std::optional<std::string> value;
    std::optional<std::string> date;
};

// Stands for the current time, checked as such, in place of a date.
const std::string NOW = "<now>";

const SourceDateCase SOURCE_DATE_CASES[] = {
    {"Unset", std::nullopt, NOW},
    {"EmptyIsUnset", "", NOW},
    {"Epoch", "0", "Thu Jan  1 00:00:00 1970"},
    {"OneSecond", "1", "Thu Jan  1 00:00:01 1970"},
    {"Typical", "1700000000", "Tue Nov 14 22:13:20 2023"},
    {"Beyond32Bits", "2147483648", "Tue Jan 19 03:14:08 2038"},
    {"Largest", "253402300799", "Fri Dec 31 23:59:59 9999"},
    {"LeadingZeros", "0000000000000000000000000000000000000000001", "Thu Jan  1 00:00:01 1970"},
    {"OneBeyondLargest", "253402300800", std::nullopt},
    {"FarBeyondLargest", "999999999999", std::nullopt},
    {"BeyondSigned64Bits", "9223372036854775808", std::nullopt},
    {"VeryLongDigits", std::string(400, '9'), std::nullopt},
    {"Negative", "-1", std::nullopt},
    {"PlusSign", "+5", std::nullopt},
    {"LeadingSpace", " 5", std::nullopt},
    {"TrailingSpace", "5 ", std::nullopt},
    {"TrailingLineFeed", "5\n", std::nullopt},
    {"Hexadecimal", "0x10", std::nullopt},
    {"Exponent", "1e3", std::nullopt},
    {"Fraction", "1.5", std::nullopt},
    {"Letters", "now", std::nullopt},
    {"OnlySpace", " ", std::nullopt},
    {"DigitAfterNonDigit", "a1", std::nullopt},
};

class SourceDateEpoch : public testing::TestWithParam<SourceDateCase> {};

// The output exists before the run: a refused value must leave it as it was.
TEST_P(SourceDateEpoch, FixesTheCommentLineOrIsRefusedBeforeAnyFileIsOpened)
{
    const SourceDateCase& c = GetParam();
    const TemporaryDirectory dir;
    write_file(dir.path("image.binary"), IMAGE);
    write_file(dir.path("image.hex"), "kept");
    RunOptions options{{}, dir.root.string(), {{"SOURCE_DATE_EPOCH", c.value}}};
    const RunResult run = run_program({"-p", "image.binary", "image.hex"}, options);
    EXPECT_EQ(run.errors, "");
    if (!c.date) {
        EXPECT_EQ(run.printed, "invalid SOURCE_DATE_EPOCH '" + *c.value + "'\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(read_file(dir.path("image.hex")), "kept");
        return;
    }
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.status, 0);
    const HexFileParts parts = split_hex_file(read_file(dir.path("image.hex")));
    EXPECT_EQ(parts.header, HEADER);
    if (*c.date == NOW)
        EXPECT_TRUE(is_comment_line_for(parts.comment, "image.binary"));
    else
        EXPECT_EQ(parts.comment, comment_line(*c.date));
    EXPECT_EQ(parts.data, DATA);
}

INSTANTIATE_TEST_SUITE_P(Rows, SourceDateEpoch, testing::ValuesIn(SOURCE_DATE_CASES),
                         rows::ByName());

TEST(SourceDateEpoch, RefusedValueCreatesNoOutput)
{
    const TemporaryDirectory dir;
    write_file(dir.path("image.binary"), IMAGE);
    const RunResult run = run_program({"-p", "image.binary", "image.hex"},
                                      {{}, dir.root.string(), {{"SOURCE_DATE_EPOCH", "-1"}}});
    EXPECT_EQ(run.printed, "invalid SOURCE_DATE_EPOCH '-1'\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(exists_at(dir.path("image.hex")));
}

TEST(SourceDateEpoch, TwoRunsGiveTheSameFile)
{
    const TemporaryDirectory dir;
    write_file(dir.path("image.binary"), seeded_bytes(1000, 7));
    const RunOptions options{{}, dir.root.string(), {{"SOURCE_DATE_EPOCH", "1700000000"}}};
    EXPECT_EQ(run_program({"-p", "image.binary", "first.hex"}, options).status, 0);
    // The clock's second changes between the runs, so that only the variable keeps them equal.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(run_program({"-p", "image.binary", "second.hex"}, options).status, 0);
    EXPECT_EQ(read_file(dir.path("first.hex")), read_file(dir.path("second.hex")));
}

TEST(SourceDateEpoch, IgnoredByHexToBin)
{
    const TemporaryDirectory dir;
    write_file(dir.path("image.hex"), HEADER + DATA);
    const RunResult run = run_program({"-h", "image.hex", "image.binary"},
                                      {{}, dir.root.string(), {{"SOURCE_DATE_EPOCH", "bad"}}});
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir.path("image.binary")), IMAGE);
}

TEST(SourceDateEpoch, UsageTextComesFirst)
{
    const RunResult run =
        run_program({"-p", "image.binary"}, {{}, "", {{"SOURCE_DATE_EPOCH", "bad"}}});
    EXPECT_EQ(run.printed.rfind("Tarvik: convert", 0), 0U) << run.printed;
    EXPECT_EQ(run.status, 1);
}

// What TMPDIR names for a row.
enum class Spool {
    MISSING_FOLDER, // a path where nothing is
    FILE,           // a regular file
    EMPTY_FOLDER,   // an empty folder, which must be empty again afterwards
    UNWRITABLE,     // a folder without write permission
    EMPTY_VALUE,    // TMPDIR set to "": the system's /tmp
};

// Row: name, TMPDIR, whether the input is a pipe (else a regular file), what is printed, exit
// status, and whether it needs permission bits to hold (they don't for root).
struct TemporaryFolderCase {
    const char* name;
    Spool spool;
    bool pipe;
    std::string printed;
    int status;
    bool needs_permissions = false;
};

const std::string NO_SPOOL = "unable to read input '/dev/stdin'\n";

const TemporaryFolderCase TEMPORARY_FOLDER_CASES[] = {
    {"MissingFolder", Spool::MISSING_FOLDER, true, NO_SPOOL, 1},
    {"FileAsFolder", Spool::FILE, true, NO_SPOOL, 1},
    {"UnwritableFolder", Spool::UNWRITABLE, true, NO_SPOOL, 1, true},
    {"UsableFolderIsLeftEmpty", Spool::EMPTY_FOLDER, true, "", 0},
    {"EmptyValueMeansTmp", Spool::EMPTY_VALUE, true, "", 0},
    {"RegularFileNeedsNoSpool", Spool::MISSING_FOLDER, false, "", 0},
};

class TemporaryFolder : public testing::TestWithParam<TemporaryFolderCase> {};

TEST_P(TemporaryFolder, KeepsAPipeForTheSecondPassThere)
{
    if (ON_WINDOWS)
        GTEST_SKIP() << skip_reason::ON_WINDOWS
                     << "\nWindows keeps the copy in the user's temporary folder (%TEMP%), and has "
                        "no file name for standard input to pipe an image through";
    const TemporaryFolderCase& c = GetParam();
    if (c.needs_permissions && ignores_permissions()) GTEST_SKIP() << skip_reason::AS_ROOT;
    const TemporaryDirectory dir;
    const std::string folder = dir.path("spool");
    if (c.spool == Spool::FILE) write_file(folder, "a file");
    if (c.spool == Spool::EMPTY_FOLDER || c.spool == Spool::UNWRITABLE)
        fs::create_directory(folder);
    if (c.spool == Spool::UNWRITABLE)
        set_mode(folder, fs::perms::owner_read | fs::perms::owner_exec);
    write_file(dir.path("image.binary"), IMAGE);
    RunOptions options{
        std::nullopt, dir.root.string(), {{"TMPDIR", c.spool == Spool::EMPTY_VALUE ? "" : folder}}};
    if (c.pipe) options.standard_input = IMAGE;

    const RunResult run =
        run_program({"-p", c.pipe ? "/dev/stdin" : "image.binary", "image.hex"}, options);
    EXPECT_EQ(run.printed, c.printed);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, "");
    const HexFileParts parts = split_hex_file(read_file(dir.path("image.hex")));
    if (c.status == 0) {
        EXPECT_EQ(parts.header, HEADER);
        EXPECT_EQ(parts.data, DATA);
    } else {
        EXPECT_EQ(parts.header, "") << "nothing is written without the copy";
    }
    if (c.spool == Spool::EMPTY_FOLDER) {
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TemporaryFolder, testing::ValuesIn(TEMPORARY_FOLDER_CASES),
                         rows::ByName());

} // namespace
