// Inputs that can't be read twice: a pipe on standard input and a named pipe (a FIFO, or on
// Windows a pipe under \\.\pipe\). The encoder must still convert them whole, exactly as it
// converts the same bytes from a file.
#include "tests/support/decode_case.h"
#include "tests/support/files.h"
#include "tests/support/hex_text.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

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
#ifdef _WIN32
        GTEST_SKIP() << "Windows has no file name for standard input or output (its console "
                        "names CONIN$ and CONOUT$ are the console, not a redirection), so no "
                        "filter by name; a pipe as input is covered by the named pipe tests";
#endif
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

#ifdef _WIN32
// Runs the program on a named pipe that a second thread fills with `bytes`. Windows keeps its
// named pipes apart from the file system, so the pipe is named after the test's directory.
FifoRun run_on_fifo(const TemporaryDirectory& dir, const char* option, const std::string& bytes)
{
    const std::string name = "\\\\.\\pipe\\" + dir.root.filename().string();
    const HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 0, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "could not make a named pipe";
        return {};
    }
    std::thread writer([&] {
        // Waits for the program to open the pipe; fails at once when it never will.
        if (ConnectNamedPipe(pipe, nullptr) == 0 && GetLastError() != ERROR_PIPE_CONNECTED) return;
        std::size_t written = 0;
        DWORD put = 0;
        while (written < bytes.size() &&
               WriteFile(pipe, bytes.data() + written, static_cast<DWORD>(bytes.size() - written),
                         &put, nullptr) != 0)
            written += put;
        // Closed without disconnecting, which would throw away what the program hasn't read;
        // the close is the end of the input for the program.
        FlushFileBuffers(pipe);
        CloseHandle(pipe);
    });
    FifoRun fifo{name, run_program({option, name, "out"}, {{}, dir.root.string()})};
    // Should the program never have opened the pipe, a client of our own lets the writer go.
    const HANDLE release =
        CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (release != INVALID_HANDLE_VALUE) CloseHandle(release);
    writer.join();
    return fifo;
}
#else
// Runs the program on a named pipe that a second thread fills with `bytes`.
FifoRun run_on_fifo(const TemporaryDirectory& dir, const char* option, const std::string& bytes)
{
    const std::string fifo = dir.path("fifo");
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        ADD_FAILURE() << "could not make a FIFO";
        return {};
    }
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY); // waits for the program to open it
        if (fd < 0) return;
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t put = write(fd, bytes.data() + written, bytes.size() - written);
            if (put <= 0) break;
            written += static_cast<std::size_t>(put);
        }
        close(fd);
    });
    RunResult run = run_program({option, "fifo", "out"}, {{}, dir.root.string()});
    // Should the program never have opened the FIFO, this lets the writer go.
    const int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (release >= 0) close(release);
    return {"fifo", run};
}
#endif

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

#ifndef _WIN32
// A terminal as the input, the far side of a pseudo-terminal that the test holds: the input
// never ends while the test keeps it open, and a line written there is in at once.
class Terminal : public testing::Test {
  protected:
    void SetUp() override
    {
        controller = posix_openpt(O_RDWR | O_NOCTTY);
        if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0 ||
            ptsname(controller) == nullptr)
            GTEST_SKIP() << "no pseudo-terminal can be made here (no /dev/ptmx or devpts), so no "
                            "terminal can be the input; a serial line can't be staged either";
        terminal_name = ptsname(controller);
        // Held open, so that the terminal keeps its settings. No echo: nobody reads it back.
        terminal = open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
        termios settings{};
        ASSERT_TRUE(terminal >= 0 && tcgetattr(terminal, &settings) == 0);
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ASSERT_EQ(tcsetattr(terminal, TCSANOW, &settings), 0);
    }

    void TearDown() override
    {
        if (terminal >= 0) close(terminal);
        if (controller >= 0) close(controller);
    }

    // Types `text` at the terminal, all of it at once, before the program starts.
    void type(const std::string& text) const
    {
        ASSERT_EQ(write(controller, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    std::string terminal_name;
    int controller = -1;
    int terminal = -1;
};

const std::string LINE_00_0F = "000102030405060708090A0B0C0D0E0F 78\n";
const std::string BYTES_00_0F("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F",
                              16);

// Row: what is typed is the hex file. Whatever follows the count stays unread: the run would
// otherwise wait for an end that never comes, or report it.
const DecodeCase TERMINAL_CASES[] = {
    {"StopsOnceTheCountIsIn", "-w:0x00000:0x11\n" + LINE_00_0F + "10 10\nnot data\n", "", true,
     BYTES_00_0F + "\x10"},
    {"StopsOnceAFullLastLineIsIn", "-w:0x00000:0x10\n// c\n" + LINE_00_0F + LINE_00_0F, "", true,
     BYTES_00_0F},
    {"StopsAfterHeaderOfCountZero", "-w:0x00000:0x0\nnot data\n", "", true, ""},
    {"ReportsFaultsAsInAFile", "-w:0x00000:0x2\nAB AC\n",
     "*** invalid value (non-HEX) near:'AB AC\n'\n", false, "\xAB"},
};

class TerminalInput : public Terminal, public testing::WithParamInterface<DecodeCase> {};

TEST_P(TerminalInput, IsReadNoFurtherThanTheCount)
{
    const DecodeCase& c = GetParam();
    const TemporaryDirectory dir;
    type(c.hex_file);
    const RunResult run = run_program({"-h", terminal_name, "out.binary"}, {{}, dir.root.string()});
    EXPECT_EQ(run.printed, c.printed);
    EXPECT_EQ(run.status, c.completed ? 0 : 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_file(dir.path("out.binary")), c.image);
}

INSTANTIATE_TEST_SUITE_P(Rows, TerminalInput, testing::ValuesIn(TERMINAL_CASES),
                         [](const auto& row) { return std::string(row.param.name); });
#endif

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
#ifdef _WIN32
        GTEST_SKIP() << "Windows has no /bin/sh to redirect with, and no names for standard "
                        "output";
#endif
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
