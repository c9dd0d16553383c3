#include "tests/support/files.h"
#include "tests/support/platform.h"
#include "tests/support/row_names.h"
#include "tests/support/run_program.h"
#include "tests/support/skip_reasons.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

const std::string USAGE =
    "Tarvik: convert Propeller-binaries (*.binary) to/from hex-files for usage with Olmund\n"
    "\n"
    "usage:\n"
    "Tarvik [option] <InputFile> <OutputFile>\n"
    "[option]: (mandatory)\n"
    "'-p': convert Propeller-binary to Olmund-Hex-format)\n"
    "'-h': convert Olmund-Hex-format to Propeller-format\n"
    "\n";

// Row: name, the arguments after the program's name. "in" names an existing input file and
// "out" an existing output file, which must both be left alone.
struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
};

const UsageCase USAGE_CASES[] = {
    {"NoArguments", {}},
    {"OneArgument", {"-p"}},
    {"TwoArguments", {"-p", "in"}},
    {"FourArguments", {"-p", "in", "out", "more"}},
    {"UnknownOption", {"-x", "in", "out"}},
    {"UpperCaseP", {"-P", "in", "out"}},
    {"UpperCaseH", {"-H", "in", "out"}},
    {"OptionWithSuffix", {"-p1", "in", "out"}},
    {"DoubleDash", {"--p", "in", "out"}},
    {"NoDash", {"p", "in", "out"}},
    {"EmptyOption", {"", "in", "out"}},
    {"OptionNotFirst", {"in", "-p", "out"}},
    {"LoneH", {"-h"}},
    {"HelpWithMore", {"--help", "x"}},
    {"HelpAsOption", {"--help", "in", "out"}},
    {"VersionWithMore", {"--version", "x"}},
    {"HelpShortened", {"--he"}},
    {"VersionUpperCase", {"--VERSION"}},
};

class Usage : public testing::TestWithParam<UsageCase> {};

TEST_P(Usage, PrintsUsageAndTouchesNoFile)
{
    const TemporaryDirectory dir;
    write_file(dir.path("in"), "\x01\x02");
    write_file(dir.path("out"), "kept");
    const RunResult run = run_program(GetParam().arguments, {{}, dir.root.string()});
    EXPECT_EQ(run.printed, USAGE);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_file(dir.path("in")), "\x01\x02");
    EXPECT_EQ(read_file(dir.path("out")), "kept");
}

INSTANTIATE_TEST_SUITE_P(Rows, Usage, testing::ValuesIn(USAGE_CASES), rows::ByName());

// Row: name, the one argument, what it prints. Both answer with status 0 and touch no file.
struct QueryCase {
    const char* name;
    std::string argument;
    std::string printed;
};

// The release's zip holds the manual pages as HTML beside Tarvik.exe.
const std::string MANUAL_PAGES_LINE =
    ON_WINDOWS ? "The manual: Tarvik.html, and tarvik-hex.html for the file format, beside "
                 "Tarvik.exe.\n"
               : "The manual: man Tarvik, and man 5 tarvik-hex for the file format.\n";

const QueryCase QUERY_CASES[] = {
    {"Help", "--help", USAGE + MANUAL_PAGES_LINE},
    {"Version", "--version", "Tarvik " TARVIK_VERSION "\n"},
};

class Query : public testing::TestWithParam<QueryCase> {};

TEST_P(Query, AnswersWithStatusZero)
{
    const QueryCase& c = GetParam();
    const TemporaryDirectory dir;
    const RunResult run = run_program({c.argument}, {{}, dir.root.string()});
    EXPECT_EQ(run.printed, c.printed);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.root));
}

INSTANTIATE_TEST_SUITE_P(Rows, Query, testing::ValuesIn(QUERY_CASES), rows::ByName());

// Row: name, the argument, and where the shell sends standard output.
struct UnwrittenQueryCase {
    const char* name;
    std::string argument;
    std::string redirection;
};

const UnwrittenQueryCase UNWRITTEN_QUERY_CASES[] = {
    {"HelpToAFullDevice", "--help", "> /dev/full"},
    {"VersionToAFullDevice", "--version", "> /dev/full"},
    {"HelpToClosedStandardOutput", "--help", ">&-"},
    {"VersionToClosedStandardOutput", "--version", ">&-"},
};

class UnwrittenQuery : public testing::TestWithParam<UnwrittenQueryCase> {};

// An answer that can't be written was not given.
TEST_P(UnwrittenQuery, EndsWithStatusOne)
{
    if (ON_WINDOWS)
        GTEST_SKIP() << skip_reason::ON_WINDOWS
                     << "\nWindows has no /bin/sh to redirect with, and no /dev/full";
    const UnwrittenQueryCase& c = GetParam();
    const TemporaryDirectory dir;
    const RunResult run = run_executable(
        "/bin/sh",
        {"-c", "exec " + program_shell_command() + " " + c.argument + " " + c.redirection},
        {{}, dir.root.string()});
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.root));
}

INSTANTIATE_TEST_SUITE_P(Rows, UnwrittenQuery, testing::ValuesIn(UNWRITTEN_QUERY_CASES),
                         rows::ByName());

const std::string IMAGE = "\xAB\x01";

// Row: name, the arguments and redirections after the program, run by /bin/sh in a folder that
// holds the image "fw.bin"; what reaches the shell's standard output and standard error, and
// what "log" holds after the run (nothing: no such file).
struct RedirectedUsageCase {
    const char* name;
    std::string command;
    std::string printed;
    std::string errors;
    std::optional<std::string> log;
};

const RedirectedUsageCase REDIRECTED_USAGE_CASES[] = {
    // Standard output is the file that the input argument names: the text goes to standard
    // error, since it would land in the image.
    {"AppendedToTheInput", "-P fw.bin out.hex >> fw.bin", "", USAGE, std::nullopt},
    {"OpenForReadingAndWritingOnTheInput", "-P fw.bin out.hex 1<> fw.bin", "", USAGE, std::nullopt},
    {"FourArgumentsAppendedToTheInput", "-p fw.bin /dev/stdout extra >> fw.bin", "", USAGE,
     std::nullopt},
    // With the option forgotten, the image may be any argument.
    {"OptionForgottenAppendedToTheFirst", "fw.bin out.hex >> fw.bin", "", USAGE, std::nullopt},
    {"OptionForgottenAppendedToTheSecond", "in.hex fw.bin >> fw.bin", "", USAGE, std::nullopt},
    {"OptionForgottenAppendedToTheOnlyOne", "fw.bin >> fw.bin", "", USAGE, std::nullopt},
    // Standard error is the file too: the text is written nowhere, and only the status tells.
    {"BothStreamsAppendedToTheInput", "-P fw.bin out.hex >> fw.bin 2>&1", "", "", std::nullopt},
    {"BothStreamsOpenForReadingAndWritingOnTheInput", "-H fw.bin out.hex 1<> fw.bin 2>&1", "", "",
     std::nullopt},
    {"BothStreamsOptionForgottenAppendedToTheFirst", "fw.bin out.hex >> fw.bin 2>&1", "", "",
     std::nullopt},
    {"BothStreamsOptionForgottenOpenOnTheSecond", "in.hex fw.bin 1<> fw.bin 2>&1", "", "",
     std::nullopt},
    {"BothStreamsOptionForgottenAppendedToTheOnlyOne", "fw.bin >> fw.bin 2>&1", "", "",
     std::nullopt},
    // Any other file takes it on standard output, as ever.
    {"AppendedToAnotherFile", "-P fw.bin out.hex >> log", "", "", USAGE},
    {"OnlyStandardErrorAppendedToTheInput", "-P fw.bin out.hex 2>> fw.bin", USAGE, "",
     std::nullopt},
    {"OptionForgottenOnlyStandardErrorAppendedToTheInput", "fw.bin out.hex 2>> fw.bin", USAGE, "",
     std::nullopt},
    {"BothStreamsAppendedToAnotherFile", "-P fw.bin out.hex >> log 2>&1", "", "", USAGE},
    {"BothStreamsOptionForgottenAppendedToAnotherFile", "fw.bin out.hex >> log 2>&1", "", "",
     USAGE},
};

class RedirectedUsage : public testing::TestWithParam<RedirectedUsageCase> {};

TEST_P(RedirectedUsage, NeverGoesIntoTheInput)
{
    if (ON_WINDOWS)
        GTEST_SKIP() << skip_reason::ON_WINDOWS << "\nWindows has no /bin/sh to redirect with";
    const RedirectedUsageCase& c = GetParam();
    const TemporaryDirectory dir;
    write_file(dir.path("fw.bin"), IMAGE);
    const RunResult run =
        run_executable("/bin/sh", {"-c", "exec " + program_shell_command() + " " + c.command},
                       {{}, dir.root.string()});
    EXPECT_EQ(run.printed, c.printed);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(read_file(dir.path("fw.bin")), IMAGE);
    EXPECT_FALSE(exists_at(dir.path("out.hex")));
    if (c.log)
        EXPECT_EQ(read_file(dir.path("log")), *c.log);
    else
        EXPECT_FALSE(exists_at(dir.path("log")));
}

INSTANTIATE_TEST_SUITE_P(Rows, RedirectedUsage, testing::ValuesIn(REDIRECTED_USAGE_CASES),
                         rows::ByName());

// "-" names a file, as any other name: not standard input or output, whatever is waiting there.
TEST(DashArgument, IsAPlainFileName)
{
    const TemporaryDirectory dir;
    write_file(dir.path("fw.bin"), IMAGE);
    const RunResult encoded = run_program(
        {"-p", "fw.bin", "-"}, {"not read", dir.root.string(), {{"SOURCE_DATE_EPOCH", "0"}}});
    EXPECT_EQ(encoded.printed, "");
    EXPECT_EQ(encoded.status, 0);
    const std::string hex_file = read_file(dir.path("-"));
    EXPECT_EQ(hex_file.substr(0, hex_file.find('\n')), "-w:0x00000:0x2");
    const RunResult decoded =
        run_program({"-h", "-", "copy.bin"}, {"not a hex file\n", dir.root.string()});
    EXPECT_EQ(decoded.printed, "");
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(read_file(dir.path("copy.bin")), IMAGE);
}

} // namespace
