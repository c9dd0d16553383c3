// Inputs that can't be read twice: a pipe on standard input and a named pipe. The encoder must
// still convert them whole, exactly as it converts the same bytes from a file.
#include "tests/support/files.h"
#include "tests/support/hex_text.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

TEST(Pipes, BinToHexFilterMatchesFileConversion)
{
    const TemporaryDirectory dir;
    const RunResult run = run_program({"-p", "/dev/stdin", "/dev/stdout"}, {IMAGE, ""});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    expect_same_conversion(run.printed, hex_file_from_file(dir), "/dev/stdin");
}

TEST(Pipes, BinToHexFromPipeIntoFile)
{
    const TemporaryDirectory dir;
    const RunResult run = run_program({"-p", "/dev/stdin", dir.path("out.hex")}, {IMAGE, ""});
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.status, 0);
    expect_same_conversion(read_file(dir.path("out.hex")), hex_file_from_file(dir), "/dev/stdin");
}

TEST(Pipes, BinToHexFilterOfEmptyInput)
{
    const RunResult run = run_program({"-p", "/dev/stdin", "/dev/stdout"}, {std::string(), ""});
    EXPECT_EQ(run.status, 0);
    const HexFileParts parts = split_hex_file(run.printed);
    EXPECT_EQ(parts.header, "-w:0x00000:0x0\n");
    EXPECT_TRUE(is_comment_line_for(parts.comment, "/dev/stdin"));
    EXPECT_EQ(parts.data, "");
}

TEST(Pipes, HexToBinFilterGivesImage)
{
    const TemporaryDirectory dir;
    const RunResult run =
        run_program({"-h", "/dev/stdin", "/dev/stdout"}, {hex_file_from_file(dir), ""});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(run.printed == IMAGE) << "image differs";
}

TEST(Pipes, FilterChainRoundTrips)
{
    const RunResult encoded = run_program({"-p", "/dev/stdin", "/dev/stdout"}, {IMAGE, ""});
    ASSERT_EQ(encoded.status, 0);
    const RunResult decoded =
        run_program({"-h", "/dev/stdin", "/dev/stdout"}, {encoded.printed, ""});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_TRUE(decoded.printed == IMAGE) << "image differs";
}

// Runs the program on a named pipe that a second thread fills with `bytes`.
RunResult run_on_fifo(const TemporaryDirectory& dir, const char* option, const std::string& bytes)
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
    return run;
}

TEST(Fifo, BinToHexFromFifoMatchesFileConversion)
{
    const TemporaryDirectory dir;
    const RunResult run = run_on_fifo(dir, "-p", IMAGE);
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0);
    expect_same_conversion(read_file(dir.path("out")), hex_file_from_file(dir), "fifo");
}

TEST(Fifo, HexToBinFromFifoGivesImage)
{
    const TemporaryDirectory dir;
    const RunResult run = run_on_fifo(dir, "-h", hex_file_from_file(dir));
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

#endif
