// Inputs that can't be read twice: a pipe on standard input and a named pipe (a FIFO, or on
// Windows a pipe under \\.\pipe\). The encoder must still convert them whole, exactly as it
// converts the same bytes from a file.
#include "tests/support/files.h"
#include "tests/support/hex_text.h"
#include "tests/support/platform.h"
#include "tests/support/row_names.h"
#include "tests/support/run_program.h"
#include "tests/support/skip_reasons.h"
#include "tests/support/worked_examples.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

// Big enough to pass several of the converters' blocks and the pipe's own buffer; made when a
// test first needs it, not when the tests are listed.
const std::string& stream_image()
{
    static const std::string image = seeded_bytes(300000 + 7, 41);
    return image;
}

// The hex file of stream_image() as the program writes it from a file named "image.binary".
std::string hex_file_from_file(const TemporaryDirectory& dir)
{
    write_file(dir.path("image.binary"), stream_image());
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
            GTEST_SKIP() << skip_reason::ON_WINDOWS
                         << "\nWindows has no file name for standard input or output (its console "
                            "names CONIN$ and CONOUT$ are the console, not a redirection), so no "
                            "filter by name; a pipe as input is covered by the named pipe tests";
    }
};

TEST_F(Pipes, BinToHexFilterMatchesFileConversion)
{
    const TemporaryDirectory dir;
    const RunResult run = run_program({"-p", "/dev/stdin", "/dev/stdout"}, {stream_image(), ""});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    expect_same_conversion(run.printed, hex_file_from_file(dir), "/dev/stdin");
}

TEST_F(Pipes, BinToHexFromPipeIntoFile)
{
    const TemporaryDirectory dir;
    const RunResult run =
        run_program({"-p", "/dev/stdin", dir.path("out.hex")}, {stream_image(), ""});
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
    EXPECT_TRUE(run.printed == stream_image()) << "image differs";
}

TEST_F(Pipes, FilterChainRoundTrips)
{
    const RunResult encoded =
        run_program({"-p", "/dev/stdin", "/dev/stdout"}, {stream_image(), ""});
    ASSERT_EQ(encoded.status, 0);
    const RunResult decoded =
        run_program({"-h", "/dev/stdin", "/dev/stdout"}, {encoded.printed, ""});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_TRUE(decoded.printed == stream_image()) << "image differs";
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
    const auto [name, run] = run_on_fifo(dir, "-p", stream_image());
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
    EXPECT_TRUE(read_file(dir.path("out")) == stream_image()) << "image differs";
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

const std::string HEX_AB = "-w:0x00000:0x1\nAB AB\n";

// Far more than a pipe holds: a writer that nobody reads to the end is cut off.
std::string mebibyte_of_lines()
{
    return repeated("not looked at\n", (1 << 20) / 14);
}

// Row: name, the hex file's start (a mebibyte of lines follows it), what is printed, whether the
// decode completes, the image, and how the program that writes the pipe ends: 0, or 141 (SIGPIPE)
// when Tarvik stopped reading.
struct DrainCase {
    const char* name;
    std::string hex_file_start;
    std::string printed;
    bool completed;
    std::string image;
    int writer_status;
};

const DrainCase DRAIN_CASES[] = {
    {"AfterTheNextHeader", HEX_AB + "-w:0x00000:0x1\n", "", true, "\xAB", 0},
    {"AfterPadding", HEX_AB + "\x1A", "", true, "\xAB", 0},
    {"AfterALastLineEndedBySubstitute", "-w:0x00000:0x1\nAB AB\x1A", "", true, "\xAB", 0},
    // After a fault, nothing is read on.
    {"NotAfterAFault", HEX_AB + "CD CD\n", "*** data beyond the header's count near:'CD CD\n'\n",
     false, "\xAB", 141},
};

// The command lines for bash, in the test's folder, that write in.hex into a pipe and into a
// FIFO for the program, and leave in the file "statuses" how the writer and Tarvik ended.
const char* const DRAIN_COMMANDS[] = {
    "env --default-signal=PIPE cat in.hex | %s -h /dev/stdin out.bin; echo \"${PIPESTATUS[*]}\" > "
    "statuses",
    "mkfifo fifo && { env --default-signal=PIPE cat in.hex > fifo & %s -h fifo out.bin; tarvik=$?; "
    "wait $!; "
    "echo \"$? $tarvik\" > statuses; }",
};

class ReadToTheEnd : public testing::TestWithParam<std::tuple<DrainCase, const char*>> {
  protected:
    void SetUp() override
    {
        if (ON_WINDOWS)
            GTEST_SKIP() << skip_reason::ON_WINDOWS
                         << "\nWindows has no bash, which the pipe is made with";
    }
};

TEST_P(ReadToTheEnd, IsThePipeAfterADecodeThatStoppedEarly)
{
    const auto& [c, command] = GetParam();
    const TemporaryDirectory dir;
    write_file(dir.path("in.hex"), c.hex_file_start + mebibyte_of_lines());
    std::string line(std::strlen(command) + 200, '\0');
    line.resize(static_cast<std::size_t>(
        std::snprintf(line.data(), line.size(), command, program_shell_command().c_str())));
    const RunResult run = run_executable("/bin/bash", {"-c", line}, {{}, dir.root.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.printed, c.printed);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_file(dir.path("out.bin")), c.image);
    EXPECT_EQ(read_file(dir.path("statuses")),
              std::to_string(c.writer_status) + (c.completed ? " 0\n" : " 1\n"));
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadToTheEnd,
                         testing::Combine(testing::ValuesIn(DRAIN_CASES),
                                          testing::ValuesIn(DRAIN_COMMANDS)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    (std::get<1>(row.param) == DRAIN_COMMANDS[0] ? "_Pipe"
                                                                                 : "_Fifo");
                         });

RunResult run_in_shell(const TemporaryDirectory& dir, const std::string& command,
                       EnvironmentChanges environment = {{"SOURCE_DATE_EPOCH", std::nullopt}})
{
    return run_executable("/bin/sh", {"-c", "exec " + program_shell_command() + " " + command},
                          {{}, dir.root.string(), std::move(environment)});
}

const std::string BAD_HEX = "-w:0x00000:0x2\nAB CD 78\n";
const std::string BAD_HEX_MESSAGE = "*** invalid value (non-HEX) near:'AB CD 78\n'\n";
// Stands for the hex file of the image "\xAB" read from "r.bin" in a row's expectations.
const std::string HEX_OF_R_BIN = "<the hex file of r.bin>";

struct LeftFile {
    std::string path;
    std::optional<std::string> content; // none: nothing is there
};

// Row: name, files made first, the command line after the program's path (run by /bin/sh in
// the test's folder), exit status, what reaches the test's end of standard output and of
// standard error, what is left in the folder, and SOURCE_DATE_EPOCH when set.
struct RedirectionCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> staged;
    std::string command;
    int status;
    std::string printed;
    std::string errors;
    std::vector<LeftFile> left;
    std::optional<std::string> source_date_epoch = std::nullopt;
};

const RedirectionCase REDIRECTION_CASES[] = {
    // Only standard output's own names are written through its open file.
    {"OtherNameOfTheSameFileIsEmptied",
     {{"x.hex", HEX_AB}, {"fw.bin", "old bytes"}},
     "-h x.hex fw.bin >> fw.bin",
     0,
     "",
     "",
     {{"fw.bin", "\xAB"}}},
    {"DevStdoutKeepsAppendedFile",
     {{"x.hex", HEX_AB}, {"log", "earlier\n"}},
     "-h x.hex /dev/stdout >> log",
     0,
     "",
     "",
     {{"log", "earlier\n\xAB"}}},
    {"DevFd1KeepsAppendedFile",
     {{"x.hex", HEX_AB}, {"log", "earlier\n"}},
     "-h x.hex /dev/fd/1 >> log",
     0,
     "",
     "",
     {{"log", "earlier\n\xAB"}}},
    {"ProcSelfFd1KeepsAppendedFile",
     {{"x.hex", HEX_AB}, {"log", "earlier\n"}},
     "-h x.hex /proc/self/fd/1 >> log",
     0,
     "",
     "",
     {{"log", "earlier\n\xAB"}}},
    // Nothing is ever written into the input: when standard output is the input file, messages
    // go to standard error.
    {"StandardOutputThatIsTheInputIsRefused",
     {{"x.hex", HEX_AB}},
     "-h x.hex /dev/stdout >> x.hex",
     1,
     "",
     "unable to open output '/dev/stdout'\n",
     {{"x.hex", HEX_AB}}},
    {"StandardOutputThatIsTheImageIsRefused",
     {{"r.bin", "\xAB"}},
     "-p r.bin /dev/stdout >> r.bin",
     1,
     "",
     "unable to open output '/dev/stdout'\n",
     {{"r.bin", "\xAB"}}},
    {"MessageAboutAnInputAppendedTo",
     {{"bad.hex", BAD_HEX}},
     "-h bad.hex o.bin >> bad.hex",
     1,
     "",
     BAD_HEX_MESSAGE,
     {{"bad.hex", BAD_HEX}, {"o.bin", "\xAB"}}},
    {"MessageAboutAnInputOpenForReadingAndWriting",
     {{"bad.hex", BAD_HEX}},
     "-h bad.hex o.bin 1<> bad.hex",
     1,
     "",
     BAD_HEX_MESSAGE,
     {{"bad.hex", BAD_HEX}, {"o.bin", "\xAB"}}},
    {"MessageAboutAnInputByAnotherName",
     {{"bad.hex", BAD_HEX}},
     "-h /dev/stdin o.bin < bad.hex >> bad.hex",
     1,
     "",
     BAD_HEX_MESSAGE,
     {{"bad.hex", BAD_HEX}, {"o.bin", "\xAB"}}},
    // Before any file is opened, the input is known by its name.
    {"MessageBeforeTheInputIsOpened",
     {{"r.bin", "\xAB"}},
     "-p r.bin o.hex >> r.bin",
     1,
     "",
     "invalid SOURCE_DATE_EPOCH 'soon'\n",
     {{"r.bin", "\xAB"}, {"o.hex", std::nullopt}},
     "soon"},
    {"MessageAboutAnUnreadableInputAppendedTo",
     {{"w.bin", "\xAB"}},
     "-p w.bin o.hex >> w.bin",
     1,
     "",
     "unable to open input 'w.bin'\n",
     {{"w.bin", "\xAB"}, {"o.hex", std::nullopt}}},
    // Standard error is the input too: the message is written nowhere, and only the status
    // tells.
    {"MessageAboutAnInputAppendedToByBothStreams",
     {{"bad.hex", BAD_HEX}},
     "-h bad.hex o.bin >> bad.hex 2>&1",
     1,
     "",
     "",
     {{"bad.hex", BAD_HEX}, {"o.bin", "\xAB"}}},
    {"MessageAboutAnInputOpenForReadingAndWritingByBothStreams",
     {{"bad.hex", BAD_HEX}},
     "-h bad.hex o.bin 1<> bad.hex 2>&1",
     1,
     "",
     "",
     {{"bad.hex", BAD_HEX}, {"o.bin", "\xAB"}}},
    {"MessageAboutAnImageAppendedToByBothStreams",
     {{"r.bin", "\xAB"}},
     "-p r.bin /dev/stdout >> r.bin 2>&1",
     1,
     "",
     "",
     {{"r.bin", "\xAB"}}},
    {"MessageAboutAnImageOpenForReadingAndWritingByBothStreams",
     {{"r.bin", "\xAB"}},
     "-p r.bin /dev/stdout 1<> r.bin 2>&1",
     1,
     "",
     "",
     {{"r.bin", "\xAB"}}},
    {"MessageBeforeTheImageIsOpenedByBothStreams",
     {{"r.bin", "\xAB"}},
     "-p r.bin o.hex >> r.bin 2>&1",
     1,
     "",
     "",
     {{"r.bin", "\xAB"}, {"o.hex", std::nullopt}},
     "soon"},
    // Standard error alone is the input: standard output takes the message, as ever.
    {"MessageWhenOnlyStandardErrorIsTheInput",
     {{"bad.hex", BAD_HEX}},
     "-h bad.hex o.bin 2>> bad.hex",
     1,
     BAD_HEX_MESSAGE,
     "",
     {{"bad.hex", BAD_HEX}, {"o.bin", "\xAB"}}},
    {"MessageAboutAnImageWhenOnlyStandardErrorIsTheInput",
     {{"r.bin", "\xAB"}},
     "-p r.bin o.hex 2>> r.bin",
     1,
     "invalid SOURCE_DATE_EPOCH 'soon'\n",
     "",
     {{"r.bin", "\xAB"}, {"o.hex", std::nullopt}},
     "soon"},
    // Both streams into a file that no argument names: it takes the message.
    {"MessageWithBothStreamsIntoAnotherFile",
     {{"bad.hex", BAD_HEX}},
     "-h bad.hex o.bin >> log 2>&1",
     1,
     "",
     "",
     {{"bad.hex", BAD_HEX}, {"o.bin", "\xAB"}, {"log", BAD_HEX_MESSAGE}}},
    {"MessageAboutAnImageWithBothStreamsIntoAnotherFile",
     {{"r.bin", "\xAB"}},
     "-p r.bin o.hex >> log 2>&1",
     1,
     "",
     "",
     {{"r.bin", "\xAB"}, {"o.hex", std::nullopt}, {"log", "invalid SOURCE_DATE_EPOCH 'soon'\n"}},
     "soon"},
    // Any other file takes the message on standard output, as ever.
    {"MessageIntoAnotherFile",
     {{"bad.hex", BAD_HEX}},
     "-h bad.hex o.bin >> log",
     1,
     "",
     "",
     {{"bad.hex", BAD_HEX}, {"o.bin", "\xAB"}, {"log", BAD_HEX_MESSAGE}}},
    // Closed standard streams: the files opened take no place of theirs.
    {"ClosedStandardStreamsHexToBin",
     {{"x.hex", HEX_AB}},
     "-h x.hex o.bin <&- >&- 2>&-",
     0,
     "",
     "",
     {{"o.bin", "\xAB"}}},
    {"ClosedStandardStreamsBinToHex",
     {{"r.bin", "\xAB"}},
     "-p r.bin o.hex <&- >&-",
     0,
     "",
     "",
     {{"o.hex", HEX_OF_R_BIN}}},
    {"ClosedStandardOutputKeepsMessageOutOfTheOutput",
     {{"bad.hex", "-w:0x00000:0x2\nAB CD 78\n"}},
     "-h bad.hex o.bin <&- >&-",
     1,
     "",
     "",
     {{"o.bin", "\xAB"}, {"bad.hex", "-w:0x00000:0x2\nAB CD 78\n"}}},
    {"ClosedStandardInputHasNoName",
     {},
     "-h /dev/stdin o.bin <&-",
     1,
     "unable to open input '/dev/stdin'\n",
     "",
     {{"o.bin", std::nullopt}}},
    // The message is for standard output, which was closed: it is not written.
    {"ClosedStandardOutputHasNoName",
     {{"x.hex", HEX_AB}},
     "-h x.hex /dev/stdout >&-",
     1,
     "",
     "",
     {{"x.hex", HEX_AB}}},
    {"ClosedStandardErrorHasNoName",
     {{"x.hex", HEX_AB}},
     "-h x.hex /dev/stderr 2>&-",
     1,
     "unable to open output '/dev/stderr'\n",
     "",
     {{"x.hex", HEX_AB}}},
    // Neither file takes a closed stream's descriptor, nor its messages: they are not written.
    {"ClosedStandardOutputAndErrorKeepTheMessageOutOfTheOutput",
     {{"bad.hex", BAD_HEX}},
     "-h bad.hex o.bin >&- 2>&-",
     1,
     "",
     "",
     {{"o.bin", "\xAB"}, {"bad.hex", BAD_HEX}}},
    {"ClosedStandardStreamsKeepTheMessageOutOfTheOutput",
     {{"bad.hex", BAD_HEX}},
     "-h bad.hex o.bin <&- >&- 2>&-",
     1,
     "",
     "",
     {{"o.bin", "\xAB"}, {"bad.hex", BAD_HEX}}},
    // An answer that goes nowhere was not given.
    {"HelpWithStandardOutputClosed", {}, "--help >&-", 1, "", "", {}},
    {"VersionWithStandardOutputClosed", {}, "--version >&-", 1, "", "", {}},
};

class Redirections : public testing::TestWithParam<RedirectionCase> {
  protected:
    void SetUp() override
    {
        if (ON_WINDOWS)
            GTEST_SKIP() << skip_reason::ON_WINDOWS
                         << "\nWindows has no /bin/sh to redirect with, and no names for standard "
                            "output";
    }
};

TEST_P(Redirections, MatchTheRow)
{
    const RedirectionCase& c = GetParam();
    const TemporaryDirectory dir;
    for (const auto& [name, bytes] : c.staged)
        write_file(dir.path(name), bytes);
    // Written to, but not readable.
    if (exists_at(dir.path("w.bin"))) {
        if (ignores_permissions()) GTEST_SKIP() << skip_reason::AS_ROOT;
        set_mode(dir.path("w.bin"), std::filesystem::perms::owner_write);
    }
    const RunResult run =
        run_in_shell(dir, c.command, {{"SOURCE_DATE_EPOCH", c.source_date_epoch}});
    if (exists_at(dir.path("w.bin")))
        set_mode(dir.path("w.bin"),
                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.printed, c.printed);
    EXPECT_EQ(run.errors, c.errors);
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

INSTANTIATE_TEST_SUITE_P(Rows, Redirections, testing::ValuesIn(REDIRECTION_CASES), rows::ByName());

// The FIFO "ff" as the input while a standard stream of the program holds it open for writing:
// its end can't come while the program runs, so nothing may wait for it. The shell fills it with
// x.hex through a descriptor that reads and writes it, hands that to the program and drops its
// own; timeout ends a run that waits after all.
const char* const FILLED_FIFO = "mkfifo ff && exec 3<>ff && cat x.hex >&3 && exec timeout 20 ";

// Row: name, the hex file that fills the FIFO, the program's arguments and redirections, exit
// status, what reaches the test's standard output and standard error, what is left in o.bin
// (none: nothing is there).
struct OwnFifoCase {
    const char* name;
    std::string hex_file;
    std::string command;
    int status;
    std::string printed;
    std::string errors;
    std::optional<std::string> output;
};

const OwnFifoCase OWN_FIFO_CASES[] = {
    // The decoder stops after the count, as on a terminal; the messages go to standard error,
    // since standard output leads into the input.
    {"StandardOutputWritesIt", HEX_AB, "-h ff o.bin 1>&3 3>&-", 0, "", "", "\xAB"},
    {"StandardInputWritesIt", HEX_AB, "-h ff o.bin 0<&3 3>&-", 0, "", "", "\xAB"},
    {"StandardErrorWritesIt", HEX_AB, "-h ff o.bin 2>&3 3>&-", 0, "", "", "\xAB"},
    // What follows the count is not looked at: its end would never come.
    {"LinesBeyondTheCountAreNotRead", HEX_AB + "zz\n", "-h ff o.bin 1>&3 3>&-", 0, "", "", "\xAB"},
    {"BadChecksumIsReported", "-w:0x00000:0x1\nAB AC\n", "-h ff o.bin 1>&3 3>&-", 1, "",
     "*** checksum-error 0xAB : 0xAC in 'AB AC\n'\n", "\xAB"},
    // No image is whole before its end: the encoder refuses it, and makes no output.
    {"EncoderRefusesIt", HEX_AB, "-p ff o.bin 1>&3 3>&-", 1, "", "unable to open input 'ff'\n",
     std::nullopt},
};

class OwnFifo : public testing::TestWithParam<OwnFifoCase> {
  protected:
    void SetUp() override
    {
        if (ON_WINDOWS)
            GTEST_SKIP() << skip_reason::ON_WINDOWS
                         << "\nWindows has no FIFOs, and no shell to hand one to the program";
    }
};

TEST_P(OwnFifo, IsNotWaitedFor)
{
    const OwnFifoCase& c = GetParam();
    const TemporaryDirectory dir;
    write_file(dir.path("x.hex"), c.hex_file);
    const RunResult run =
        run_executable("/bin/sh", {"-c", FILLED_FIFO + program_shell_command() + " " + c.command},
                       {{}, dir.root.string()});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.printed, c.printed);
    EXPECT_EQ(run.errors, c.errors);
    if (!c.output) {
        EXPECT_FALSE(exists_at(dir.path("o.bin"))) << "o.bin was created";
    } else {
        EXPECT_EQ(read_file(dir.path("o.bin")), *c.output);
    }
    EXPECT_EQ(read_file(dir.path("x.hex")), c.hex_file);
}

INSTANTIATE_TEST_SUITE_P(Rows, OwnFifo, testing::ValuesIn(OWN_FIFO_CASES), rows::ByName());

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

} // namespace
