// Inputs that can't be read twice: a pipe on standard input and a named pipe (a FIFO, or on
// Windows a pipe under \\.\pipe\). The encoder must still convert them whole, exactly as it
// converts the same bytes from a file.
#include "tests/support/files.h"
#include "tests/support/hex_text.h"
#include "tests/support/platform.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Big enough to pass several of the converters' blocks and the pipe's own buffer.
const std::string IMAGE = seeded_bytes(300000 + 7, 41);

// The hex file of IMAGE as the program writes it from a file named "image.binary".
std::string hex_file_from_file(const TemporaryDirectory& dir)
{
    write_file(dir.path("image.binary"), IMAGE);
    const RunResult run = run_program({"-p", "image.binary", "image.hex"}, {{}, dir.root.string()});
    EXPECT_EQ(run.status, 0);
    return read_file(dir.path("image.hex"));
}

// Whether `hex_file` is `from_file` but for the comment line, which names `in_name`.
void expect_same_conversion(const std::string& hex_file, const std::string& from_file,
                            const std::string& in_name)
{
    const HexFileParts parts = split_hex_file(hex_file);
    const HexFileParts expected = split_hex_file(from_file);
    EXPECT_EQ(parts.header, expected.header);
    EXPECT_TRUE(is_comment_line_for(parts.comment, in_name));
    EXPECT_TRUE(parts.data == expected.data) << "data lines differ";
}

class Pipes : public testing::Test {
  protected:
    void SetUp() override
    {
        if (ON_WINDOWS)
            GTEST_SKIP() << "Windows has no file name for standard input or output (its console "
                            "names CONIN$ and CONOUT$ are the console, not a redirection), so no "
                            "filter by name; a pipe as input is covered by the named pipe tests";
    }
};

TEST_F(Pipes, BinToHexFilterMatchesFileConversion)
{
    const TemporaryDirectory dir;
    const RunResult run = run_program({"-p", "/dev/stdin", "/dev/stdout"}, {IMAGE, ""});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    expect_same_conversion(run.printed, hex_file_from_file(dir), "/dev/stdin");
}

TEST_F(Pipes, BinToHexFromPipeIntoFile)
{
    const TemporaryDirectory dir;
    const RunResult run = run_program({"-p", "/dev/stdin", dir.path("out.hex")}, {IMAGE, ""});
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.status, 0);
    expect_same_conversion(read_file(dir.path("out.hex")), hex_file_from_file(dir), "/dev/stdin");
}

TEST_F(Pipes, BinToHexFilterOfEmptyInput)
{
    const RunResult run = run_program({"-p", "/dev/stdin", "/dev/stdout"}, {std::string(), ""});
    EXPECT_EQ(run.status, 0);
    const HexFileParts parts = split_hex_file(run.printed);
    EXPECT_EQ(parts.header, "-w:0x00000:0x0\n");
    EXPECT_TRUE(is_comment_line_for(parts.comment, "/dev/stdin"));
    EXPECT_EQ(parts.data, "");
}

TEST_F(Pipes, HexToBinFilterGivesImage)
{
    const TemporaryDirectory dir;
    const RunResult run =
        run_program({"-h", "/dev/stdin", "/dev/stdout"}, {hex_file_from_file(dir), ""});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(run.printed == IMAGE) << "image differs";
}

TEST_F(Pipes, FilterChainRoundTrips)
{
    const RunResult encoded = run_program({"-p", "/dev/stdin", "/dev/stdout"}, {IMAGE, ""});
    ASSERT_EQ(encoded.status, 0);
    const RunResult decoded =
        run_program({"-h", "/dev/stdin", "/dev/stdout"}, {encoded.printed, ""});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_TRUE(decoded.printed == IMAGE) << "image differs";
}

struct FifoRun {
    std::string name; // the pipe's name as passed to the program
    RunResult run;
};

// Runs the program on a named pipe that a second thread fills with `bytes`.
FifoRun run_on_fifo(const TemporaryDirectory& dir, const char* option, const std::string& bytes)
{
    const FilledNamedPipe pipe(dir.root, bytes);
    if (!pipe.made()) {
        ADD_FAILURE() << "could not make a named pipe";
        return {};
    }
    return {pipe.name(), run_program({option, pipe.name(), "out"}, {{}, dir.root.string()})};
}

TEST(Fifo, BinToHexFromFifoMatchesFileConversion)
{
    const TemporaryDirectory dir;
    const auto [name, run] = run_on_fifo(dir, "-p", IMAGE);
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0);
    expect_same_conversion(read_file(dir.path("out")), hex_file_from_file(dir), name);
}

TEST(Fifo, HexToBinFromFifoGivesImage)
{
    const TemporaryDirectory dir;
    const RunResult run = run_on_fifo(dir, "-h", hex_file_from_file(dir)).run;
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(read_file(dir.path("out")) == IMAGE) << "image differs";
}

// A pipe is read to its end: what follows the count there is checked as in a file.
TEST_F(Pipes, HexToBinReadsPipeToItsEnd)
{
    const RunResult surplus =
        run_program({"-h", "/dev/stdin", "/dev/stdout"}, {"-w:0x00000:0x1\nAB AB\nCD CD\n", ""});
    EXPECT_EQ(surplus.printed, "\xAB*** data beyond the header's count near:'CD CD\n'\n");
    EXPECT_EQ(surplus.status, 1);
    const RunResult blank =
        run_program({"-h", "/dev/stdin", "/dev/stdout"}, {"-w:0x00000:0x1\nAB AB\n\n// end\n", ""});
    EXPECT_EQ(blank.printed, "\xAB");
    EXPECT_EQ(blank.status, 0);
}

RunResult run_in_shell(const TemporaryDirectory& dir, const std::string& command)
{
    return run_executable("/bin/sh", {"-c", "exec " + program_shell_command() + " " + command},
                          {{}, dir.root.string()});
}

const std::string HEX_AB = "-w:0x00000:0x1\nAB AB\n";
// Stands for the hex file of the image "\xAB" read from "r.bin" in a row's expectations.
const std::string HEX_OF_R_BIN = "<the hex file of r.bin>";

struct LeftFile {
    std::string path;
    std::optional<std::string> content; // none: nothing is there
};

// Row: name, files made first, the command line after the program's path (run by /bin/sh in
// the test's folder), exit status, what reaches the test's end of standard output, what is
// left in the folder.
struct RedirectionCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> staged;
    std::string command;
    int status;
    std::string printed;
    std::vector<LeftFile> left;
};

void PrintTo(const RedirectionCase& c, std::ostream* out)
{
    *out << c.name;
}

const RedirectionCase REDIRECTION_CASES[] = {
    // Only standard output's own names are written through its open file.
    {"OtherNameOfTheSameFileIsEmptied",
     {{"x.hex", HEX_AB}, {"fw.bin", "old bytes"}},
     "-h x.hex fw.bin >> fw.bin",
     0,
     "",
     {{"fw.bin", "\xAB"}}},
    {"DevStdoutKeepsAppendedFile",
     {{"x.hex", HEX_AB}, {"log", "earlier\n"}},
     "-h x.hex /dev/stdout >> log",
     0,
     "",
     {{"log", "earlier\n\xAB"}}},
    {"DevFd1KeepsAppendedFile",
     {{"x.hex", HEX_AB}, {"log", "earlier\n"}},
     "-h x.hex /dev/fd/1 >> log",
     0,
     "",
     {{"log", "earlier\n\xAB"}}},
    {"ProcSelfFd1KeepsAppendedFile",
     {{"x.hex", HEX_AB}, {"log", "earlier\n"}},
     "-h x.hex /proc/self/fd/1 >> log",
     0,
     "",
     {{"log", "earlier\n\xAB"}}},
    {"StandardOutputThatIsTheInputIsRefused",
     {{"x.hex", HEX_AB}},
     "-h x.hex /dev/stdout >> x.hex",
     1,
     "",
     {{"x.hex", HEX_AB + "unable to open output '/dev/stdout'\n"}}},
    // Closed standard streams: the files opened take no place of theirs.
    {"ClosedStandardStreamsHexToBin",
     {{"x.hex", HEX_AB}},
     "-h x.hex o.bin <&- >&- 2>&-",
     0,
     "",
     {{"o.bin", "\xAB"}}},
    {"ClosedStandardStreamsBinToHex",
     {{"r.bin", "\xAB"}},
     "-p r.bin o.hex <&- >&-",
     0,
     "",
     {{"o.hex", HEX_OF_R_BIN}}},
    {"ClosedStandardOutputKeepsMessageOutOfTheOutput",
     {{"bad.hex", "-w:0x00000:0x2\nAB CD 78\n"}},
     "-h bad.hex o.bin <&- >&-",
     1,
     "",
     {{"o.bin", "\xAB"}, {"bad.hex", "-w:0x00000:0x2\nAB CD 78\n"}}},
    {"ClosedStandardInputHasNoName",
     {},
     "-h /dev/stdin o.bin <&-",
     1,
     "unable to open input '/dev/stdin'\n",
     {{"o.bin", std::nullopt}}},
    {"ClosedStandardOutputHasNoName", {{"x.hex", HEX_AB}}, "-h x.hex /dev/stdout >&-", 1, "", {}},
};

class Redirections : public testing::TestWithParam<RedirectionCase> {
  protected:
    void SetUp() override
    {
        if (ON_WINDOWS)
            GTEST_SKIP() << "Windows has no /bin/sh to redirect with, and no names for standard "
                            "output";
    }
};

TEST_P(Redirections, MatchTheRow)
{
    const RedirectionCase& c = GetParam();
    const TemporaryDirectory dir;
    for (const auto& [name, bytes] : c.staged)
        write_file(dir.path(name), bytes);
    const RunResult run = run_in_shell(dir, c.command);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.printed, c.printed);
    EXPECT_EQ(run.errors, "");
    for (const LeftFile& left : c.left) {
        if (!left.content) {
            EXPECT_FALSE(exists_at(dir.path(left.path))) << left.path << " was created";
        } else if (*left.content == HEX_OF_R_BIN) {
            const HexFileParts parts = split_hex_file(read_file(dir.path(left.path)));
            EXPECT_EQ(parts.header, "-w:0x00000:0x1\n");
            EXPECT_TRUE(is_comment_line_for(parts.comment, "r.bin"));
            EXPECT_EQ(parts.data, "AB AB\n");
        } else {
            EXPECT_EQ(read_file(dir.path(left.path)), *left.content) << left.path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Redirections, testing::ValuesIn(REDIRECTION_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace

// "/dev/stdout" as the output while the shell sends standard output to a file: the data and the
// messages share that file, in the order they were made, and what the shell appended to stays.
class OutputIsRedirectedStandardOutput : public Pipes {};

TEST_F(OutputIsRedirectedStandardOutput, DecodedBytesComeBeforeTheMessage)
{
    TemporaryDirectory dir;
    write_file(dir.path("bad.hex"),
               "-w:0x00000:0x11\n000102030405060708090A0B0C0D0E0F 78\n10 11\n");
    const RunResult run = run_in_shell(dir, "-h bad.hex /dev/stdout > out.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        read_file(dir.path("out.txt")),
        std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10", 17) +
            "*** checksum-error 0x10 : 0x11 in '10 11\n'\n");
}

TEST_F(OutputIsRedirectedStandardOutput, AppendingKeepsWhatWasThere)
{
    TemporaryDirectory dir;
    write_file(dir.path("image.binary"), "\xAB");
    write_file(dir.path("log.txt"), "earlier\n");
    const RunResult run = run_in_shell(dir, "-p image.binary /dev/stdout >> log.txt");
    EXPECT_EQ(run.status, 0);
    const std::string log = read_file(dir.path("log.txt"));
    const HexFileParts parts = split_hex_file(log.substr(8));
    EXPECT_EQ(log.substr(0, 8), "earlier\n");
    EXPECT_EQ(parts.header, "-w:0x00000:0x1\n");
    EXPECT_TRUE(parts.data == "AB AB\n") << "data lines differ";
}
