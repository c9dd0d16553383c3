// Inputs that can't be read twice: a pipe on standard input and a named pipe (a FIFO, or on
// Windows a pipe under \\.\pipe\). The encoder must still convert them whole, exactly as it
// converts the same bytes from a file.
#include "tests/support/files.h"
#include "tests/support/hex_text.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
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

TEST(ChangingInput, ShrinksBetweenEncoderPasses)
{
    GTEST_SKIP() << "a file can't be made to shrink at the exact moment between the encoder's "
                    "two passes from outside the process; EncoderInput.RefusesInputThatShrinks"
                    "BetweenPasses in the unit tests stages it in-process";
}

} // namespace

// "/dev/stdout" as the output while the shell sends standard output to a file: the data and the
// messages share that file, in the order they were made, and what the shell appended to stays.
class OutputIsRedirectedStandardOutput : public Pipes {
  protected:
    static RunResult run_in_shell(const TemporaryDirectory& dir, const std::string& command)
    {
        return run_executable("/bin/sh", {"-c", "exec " + program_shell_command() + " " + command},
                              {{}, dir.root.string()});
    }
};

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
