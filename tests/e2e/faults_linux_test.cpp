// Faults that only Linux can stage or watch: a folder watched with inotify, reads made to fail
// by strace, a read error of /proc/self/mem, a small limit of address space, a lock on a device
// or FIFO, and a pipe of the format's largest image.
#include "codec/block_io.h"
#include "driver/conversion_state.h"
#include "tests/support/files.h"
#include "tests/support/in_memory.h"
#include "tests/support/platform.h"
#include "tests/support/row_names.h"
#include "tests/support/run_program.h"
#include "tests/support/skip_reasons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

namespace fs = std::filesystem;

// The events that a run left in the test's folder, by name; empty when it touched nothing there.
// Looking (stat, access) makes no event; opening, creating, writing, emptying or removing does.
class FolderWatch {
  public:
    explicit FolderWatch(const std::string& folder)
        : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch(fd < 0 ? -1 : inotify_add_watch(fd, folder.c_str(), IN_ALL_EVENTS))
    {
    }
    ~FolderWatch()
    {
        if (fd >= 0) close(fd);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool works() const
    {
        return watch >= 0;
    }

    std::string events() const
    {
        alignas(inotify_event) char buffer[4096];
        std::string seen;
        ssize_t got = 0;
        while ((got = read(fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                seen += "0x" + to_hex(event->mask) + " on '" +
                        (event->len > 0 ? std::string(event->name) : std::string(".")) + "'\n";
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return seen;
    }

  private:
    static std::string to_hex(unsigned value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%X", value);
        return text;
    }

    int fd;
    int watch;
};

void fifo_with_reader(const TemporaryDirectory& dir, int& reader)
{
    if (!make_fifo(dir.path("out"))) ADD_FAILURE() << "could not make a FIFO";
    // With a reader there, an open for writing would succeed at once, and its close would give
    // the reader an end of file.
    reader = open(dir.path("out").c_str(), O_RDONLY | O_NONBLOCK);
}

// Row: name, staging of the output "out" (the input "missing" never exists).
struct ProbeCase {
    const char* name;
    void (*stage)(const TemporaryDirectory& dir, int& reader);
};

const ProbeCase PROBE_CASES[] = {
    {"NewName", [](const TemporaryDirectory&, int&) {}},
    {"ExistingFile", [](const TemporaryDirectory& dir, int&) { write_file(dir.path("out"), "x"); }},
    {"FifoWithReader", fifo_with_reader},
    {"DanglingSymbolicLink",
     [](const TemporaryDirectory& dir, int&) { fs::create_symlink("target", dir.root / "out"); }},
    {"Directory",
     [](const TemporaryDirectory& dir, int&) { fs::create_directory(dir.root / "out"); }},
    {"Socket",
     [](const TemporaryDirectory& dir, int&) {
         if (!make_socket(dir.path("out"))) ADD_FAILURE() << "could not make a socket";
     }},
};

class MissingInput : public testing::TestWithParam<ProbeCase> {};

// A missing input's output is looked at, never opened: a run at the same name meanwhile keeps
// its file, and a FIFO's reader is not woken.
TEST_P(MissingInput, LeavesTheOutputAlone)
{
    for (const char* option : {"-p", "-h"}) {
        const TemporaryDirectory dir;
        int reader = -1;
        GetParam().stage(dir, reader);
        FolderWatch watch(dir.root.string());
        if (!watch.works()) GTEST_SKIP() << skip_reason::SYSTEM << "\ninotify is not available";
        const RunResult run = run_program({option, "missing", "out"}, {{}, dir.root.string()});
        EXPECT_EQ(run.status, 1) << option;
        EXPECT_TRUE(run.printed.starts_with("unable to open input 'missing'\n")) << run.printed;
        EXPECT_EQ(watch.events(), "") << option;
        if (reader >= 0) close(reader);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, MissingInput, testing::ValuesIn(PROBE_CASES), rows::ByName());

// Whether strace can run a program here and make its system calls fail; a container may forbid
// tracing.
bool strace_works()
{
    // The reads of no file at all are traced, so that /bin/true itself can load.
    static const bool works =
        run_executable("/usr/bin/strace",
                       {"-o", "/dev/null", "-P", "/nonexistent", "-e", "trace=read", "-e",
                        "inject=read:error=EIO", "/bin/true"})
            .status == 0;
    return works;
}

// Runs the program with `arguments` in `dir` under strace with `strace_options`. LeakSanitizer
// can't run under a tracer, and a build without it ignores the setting.
RunResult run_under_strace(std::vector<std::string> strace_options,
                           const std::vector<std::string>& arguments, const TemporaryDirectory& dir,
                           std::optional<std::string> standard_input = std::nullopt)
{
    strace_options.insert(strace_options.begin(), {"-E", "ASAN_OPTIONS=detect_leaks=0"});
    const std::vector<std::string> program = program_command();
    strace_options.insert(strace_options.end(), program.begin(), program.end());
    strace_options.insert(strace_options.end(), arguments.begin(), arguments.end());
    return run_executable("/usr/bin/strace", strace_options,
                          {std::move(standard_input), dir.root.string()});
}

// Row: name, the hex file, which of the reads of it fails, the bytes left in the output. Made
// when the test runs: the encoder's own storage is not ready while the rows are.
struct InjectedReadCase {
    const char* name;
    std::string (*hex_file)();
    int failing_read;
    std::string (*image)();
};

// Its hex file takes more than three of the decoder's reads.
const std::string& big_image()
{
    static const std::string image = seeded_bytes(DECODER_READ_SIZE + 300000, 52);
    return image;
}

std::string big_hex_file()
{
    return encode_in_memory(big_image(), "big.binary").output;
}

// The image bytes of the data lines that lie whole within the reader's first two blocks: what
// is decoded before the third read fails.
std::string image_of_two_blocks()
{
    const std::string text = big_hex_file().substr(0, 2 * DECODER_READ_SIZE);
    const auto line_feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return big_image().substr(0, BYTES_PER_LINE * (line_feeds - 2));
}

std::string one_byte_then_blank_lines()
{
    return "-w:0x00000:0x1\nAB AB\n" + std::string(2 * DECODER_READ_SIZE, '\n');
}

const InjectedReadCase INJECTED_READ_CASES[] = {
    {"FirstRead", big_hex_file, 1, [] { return std::string(); }},
    // The block read before it ends inside a line; that line's start is no line of the file.
    {"ReadInsideTheData", big_hex_file, 3, image_of_two_blocks},
    // The image is complete, but what follows the count can't be read.
    {"ReadAfterTheCount", one_byte_then_blank_lines, 2, [] { return std::string("\xAB"); }},
};

class InjectedReadError : public testing::TestWithParam<InjectedReadCase> {};

TEST_P(InjectedReadError, IsReportedAsUnreadableInput)
{
    if (!strace_works())
        GTEST_SKIP() << skip_reason::NO_STRACE
                     << "\nso no read of the hex file can "
                        "be made to fail";
    const InjectedReadCase& c = GetParam();
    const TemporaryDirectory dir;
    const std::string hex_file = c.hex_file();
    write_file(dir.path("in.hex"), hex_file);
    // Only the reads of the hex file count, whatever the program reads besides (a sanitizer's
    // runtime does).
    const std::string traced = fs::canonical(dir.path("in.hex")).string();
    const RunResult run =
        run_under_strace({"-o", "/dev/null", "-P", traced, "-e", "trace=read", "-e",
                          "inject=read:error=EIO:when=" + std::to_string(c.failing_read)},
                         {"-h", "in.hex", "out.binary"}, dir);
    EXPECT_EQ(run.printed, "unable to read input 'in.hex'\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    const std::string image = c.image();
    EXPECT_TRUE(read_file(dir.path("out.binary")) == image)
        << read_file(dir.path("out.binary")).size() << " bytes written, " << image.size()
        << " expected";
    EXPECT_TRUE(read_file(dir.path("in.hex")) == hex_file) << "the input changed";
}

INSTANTIATE_TEST_SUITE_P(Rows, InjectedReadError, testing::ValuesIn(INJECTED_READ_CASES),
                         rows::ByName());

// Row: name, the image's size, whether it comes through a pipe (and so is kept in the spool
// file) rather than from the file "in.binary", the system call made to fail, its error, which of
// the calls (of the input's alone, for a file) fails.
struct InjectedSecondPassCase {
    const char* name;
    std::size_t image_size;
    bool pipe;
    const char* call;
    const char* error;
    int failing_call;
};

const InjectedSecondPassCase INJECTED_SECOND_PASS_CASES[] = {
    // A block of the image is written to the spool at once; the program's first write is the
    // spool's.
    {"SpoolWriteOfABlock", 300000, true, "write", "ENOSPC", 1},
    // A small image stays in the spool's buffer until the seek back to its start writes it.
    {"SeekThatWritesTheSpool", 200, true, "write", "ENOSPC", 1},
    // The input's first seek asks whether it can be read again; the second goes back.
    {"SeekBackInTheInput", 1000, false, "lseek", "EIO", 2},
};

class InjectedSecondPassError : public testing::TestWithParam<InjectedSecondPassCase> {};

// The encoder reads the image twice; a fault between the passes ends it before any of the hex
// file is written.
TEST_P(InjectedSecondPassError, IsReportedAsUnreadableInput)
{
    if (!strace_works())
        GTEST_SKIP() << skip_reason::NO_STRACE
                     << "\nso no write of the spool file or "
                        "seek can be made to fail";
    const InjectedSecondPassCase& c = GetParam();
    const TemporaryDirectory dir;
    const std::string image = seeded_bytes(c.image_size, 53);
    std::vector<std::string> options = {"-o", "/dev/null"};
    std::optional<std::string> standard_input;
    if (c.pipe) {
        standard_input = image;
    } else {
        write_file(dir.path("in.binary"), image);
        options.insert(options.end(), {"-P", fs::canonical(dir.path("in.binary")).string()});
    }
    const std::string call = c.call;
    options.insert(options.end(), {"-e", "trace=" + call, "-e",
                                   "inject=" + call + ":error=" + c.error +
                                       ":when=" + std::to_string(c.failing_call)});
    const std::string input = c.pipe ? "/dev/stdin" : "in.binary";
    const RunResult run =
        run_under_strace(options, {"-p", input, "out.hex"}, dir, std::move(standard_input));
    EXPECT_EQ(run.printed, "unable to read input '" + input + "'\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_file(dir.path("out.hex")), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, InjectedSecondPassError,
                         testing::ValuesIn(INJECTED_SECOND_PASS_CASES), rows::ByName());

// Row: name, the error that the output's flock gives, the status, what is printed, what is left
// in the output (which held "kept").
struct LockErrorCase {
    const char* name;
    const char* error;
    int status;
    std::string printed;
    std::string output;
};

const LockErrorCase LOCK_ERROR_CASES[] = {
    // A file system that can't lock is no reason to refuse.
    {"NoLocksLeft", "ENOLCK", 0, "", "\xAB"},
    {"NotSupported", "EOPNOTSUPP", 0, "", "\xAB"},
    // Another writer holds the lock.
    {"HeldByAnotherRun", "EAGAIN", 1, "unable to open output 'out'\n", "kept"},
};

class LockError : public testing::TestWithParam<LockErrorCase> {};

TEST_P(LockError, RefusesOnlyAnotherWriter)
{
    if (!strace_works())
        GTEST_SKIP() << skip_reason::NO_STRACE << "\nso no flock can be made to fail";
    const LockErrorCase& c = GetParam();
    const TemporaryDirectory dir;
    write_file(dir.path("in.hex"), "-w:0x00000:0x1\nAB AB\n");
    write_file(dir.path("out"), "kept");
    const RunResult run = run_under_strace({"-o", "/dev/null", "-e", "trace=flock", "-e",
                                            std::string("inject=flock:error=") + c.error},
                                           {"-h", "in.hex", "out"}, dir);
    EXPECT_EQ(run.printed, c.printed);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_file(dir.path("out")), c.output);
}

INSTANTIATE_TEST_SUITE_P(Rows, LockError, testing::ValuesIn(LOCK_ERROR_CASES), rows::ByName());

// Row: name, the output, which a lock held by the test stands in front of.
struct LockedDeviceCase {
    const char* name;
    const char* output;
};

const LockedDeviceCase LOCKED_DEVICE_CASES[] = {
    {"NullDevice", "/dev/null"},
    {"Fifo", "fifo"},
};

class LockedDevice : public testing::TestWithParam<LockedDeviceCase> {};

// `path` open for reading and writing, without waiting, and locked so that the program's lock
// of an output can't be had beside it; -1 when it can't be. A shared lock, so that runs of the
// suite side by side can each hold one on /dev/null. A FIFO then has a reader for the run, and
// keeps what it writes for the test.
int open_locked(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Only a regular file is locked: a device or a FIFO is written as it comes, whoever holds a lock
// on it.
TEST_P(LockedDevice, IsWrittenAllTheSame)
{
    const LockedDeviceCase& c = GetParam();
    const TemporaryDirectory dir;
    write_file(dir.path("x.hex"), "-w:0x00000:0x1\nAB AB\n");
    const bool fifo = c.output[0] != '/';
    const std::string path = fifo ? dir.path(c.output) : c.output;
    if (fifo && !make_fifo(path)) FAIL() << "could not make a FIFO";
    const int held = open_locked(path);
    if (held < 0) FAIL() << "could not open and lock " << path;
    const RunResult run = run_program({"-h", "x.hex", c.output}, {{}, dir.root.string()});
    char written[2] = {};
    const ssize_t got = fifo ? read(held, written, sizeof written) : 1;
    close(held);
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    if (fifo) {
        EXPECT_EQ(std::string(written, got > 0 ? static_cast<std::size_t>(got) : 0), "\xAB");
    }
    EXPECT_EQ(read_file(dir.path("x.hex")), "-w:0x00000:0x1\nAB AB\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, LockedDevice, testing::ValuesIn(LOCKED_DEVICE_CASES),
                         rows::ByName());

// Row: name, the bytes the pipe carries, the exit status, what reaches the test.
struct PipeLimitCase {
    const char* name;
    long long bytes;
    int status;
    std::string printed;
};

const PipeLimitCase PIPE_LIMIT_CASES[] = {
    {"AtTheLimitConverts", 2147483647LL, 0, ""},
    {"OneByteOverIsRefused", 2147483648LL, 1,
     "*** input '/dev/stdin' is larger than 2147483647 bytes\n"},
};

class PipeLimit : public testing::TestWithParam<PipeLimitCase> {};

// A pipe shows its size only by being read: the image it carries is measured by the same count
// as a file's. Into the null device: the 4.5 GiB of a hex file would take longer to pass on than
// to make, and would fill the disk.
TEST_P(PipeLimit, IsTheFormatsLimit)
{
#ifdef PROGRAM_EMULATOR
    GTEST_SKIP() << skip_reason::UNDER_EMULATOR
                 << "\nfour gibibytes pass through the pipes and the spool file";
#endif
    const PipeLimitCase& c = GetParam();
    const TemporaryDirectory dir;
    const RunResult run = run_executable(
        "/bin/bash",
        {"-c", "set -o pipefail; head -c " + std::to_string(c.bytes) + " /dev/zero | " +
                   program_shell_command() + " -p /dev/stdin /dev/null"},
        {{}, dir.root.string(), {{"SOURCE_DATE_EPOCH", "0"}, {"TMPDIR", dir.root.string()}}});
    EXPECT_EQ(run.printed, c.printed);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, PipeLimit, testing::ValuesIn(PIPE_LIMIT_CASES), rows::ByName());

// Two real runs on one output: the first has opened it and waits at the lock (strace holds its
// flock back) while the second writes the whole file. The first must then empty what it finds,
// not write over the start of the other run's file.
TEST(OutputLock, RunThatWaitedEmptiesTheFileItFinds)
{
    if (!strace_works())
        GTEST_SKIP() << skip_reason::NO_STRACE
                     << "\nso no run can be held at the "
                        "lock";
    const TemporaryDirectory dir;
    write_file(dir.path("one.bin"), "\xAB");
    write_file(dir.path("other.bin"), seeded_bytes(1000, 71));
    const std::string program = program_shell_command();
    const std::string script =
        "/usr/bin/strace -f -o /dev/null -E ASAN_OPTIONS=detect_leaks=0 -e trace=flock "
        "-e inject=flock:delay_enter=2000000 " +
        program +
        " -p one.bin out.hex & first=$!\n"
        // out.hex appears when the first run opens it, right before it asks for the lock.
        "while [ ! -e out.hex ]; do sleep 0.01; done\n" +
        program +
        " -p other.bin out.hex; second=$?\n"
        "wait $first; echo \"$? $second\"\n";
    const RunResult run = run_executable("/bin/bash", {"-c", script},
                                         {{}, dir.root.string(), {{"SOURCE_DATE_EPOCH", "0"}}});
    EXPECT_EQ(run.printed, "0 0\n");
    EXPECT_EQ(run.errors, "");
    state.comment_time = 0;
    const std::string expected = encode_in_memory("\xAB", "one.bin").output;
    state.comment_time.reset();
    EXPECT_EQ(read_file(dir.path("out.hex")), expected);
}

// The bytes that the reads of a strace log (one call a line, "... = N" at its end) returned.
long long bytes_read_in(const std::string& log)
{
    long long total = 0;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        const std::size_t result = line.rfind(") = ");
        if (result != std::string::npos)
            total += std::max(0LL, std::stoll(line.substr(result + 4)));
        start = end + 1;
    }
    return total;
}

// Row: option, what is printed about the sparse file "big.bin".
struct SparseInputCase {
    const char* name;
    const char* option;
    std::string printed;
};

const SparseInputCase SPARSE_INPUT_CASES[] = {
    // Refused from its size, where reading it to the limit would take seconds.
    {"BinToHex", "-p", "*** input 'big.bin' is larger than 2147483647 bytes\n"},
    // Its first line, of NULs, is no header; nothing further is looked at.
    {"HexToBin", "-h", "*** can't find Olmund-header in 'big.bin'.\n"},
};

class SparseInput : public testing::TestWithParam<SparseInputCase> {};

TEST_P(SparseInput, OfEightGibibytesIsRefusedAfterLittleIsRead)
{
    if (!strace_works())
        GTEST_SKIP() << skip_reason::NO_STRACE << "\nso what is read can't be seen";
    const SparseInputCase& c = GetParam();
    const TemporaryDirectory dir;
    write_file(dir.path("big.bin"), "");
    std::error_code error;
    fs::resize_file(dir.root / "big.bin", std::uintmax_t{8} << 30, error);
    if (error)
        GTEST_SKIP() << skip_reason::FILE_SYSTEM
                     << "\nno sparse file of 8 GiB: " << error.message();
    const std::string traced = fs::canonical(dir.path("big.bin")).string();
    const RunResult run = run_under_strace({"-o", dir.path("reads.log"), "-P", traced, "-e",
                                            "trace=read,readv,pread64,preadv,preadv2"},
                                           {c.option, "big.bin", "out"}, dir);
    EXPECT_EQ(run.printed, c.printed);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_file(dir.path("out")), "");
    EXPECT_LE(bytes_read_in(read_file(dir.path("reads.log"))), 1 << 20);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, SparseInput, testing::ValuesIn(SPARSE_INPUT_CASES),
                         rows::ByName());

// A file that reports no size, as every file in /proc does, is read all the same, and the same
// every time: /proc/version.
TEST(ProcFile, ThatReportsSizeZeroIsReadToItsEnd)
{
    const std::string contents = read_file("/proc/version");
    if (contents.empty())
        GTEST_SKIP() << skip_reason::SYSTEM << "\n/proc/version can't be read here";
    if (fs::file_size("/proc/version") != 0)
        GTEST_SKIP() << skip_reason::SYSTEM
                     << "\n/proc/version reports a size here, so it shows nothing about one of 0";
    const TemporaryDirectory dir;
    const RunResult encoded =
        run_program({"-p", "/proc/version", "version.hex"}, {{}, dir.root.string()});
    EXPECT_EQ(encoded.printed, "");
    EXPECT_EQ(encoded.status, 0);
    const RunResult decoded =
        run_program({"-h", "version.hex", "version.binary"}, {{}, dir.root.string()});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(read_file(dir.path("version.binary")), contents);
}

// A read that fails after the input opened. Reading this process's memory from address 0 fails
// with EIO, since nothing is mapped there; where that doesn't hold, the case can't be staged.
bool memory_read_fails()
{
    const int fd = open("/proc/self/mem", O_RDONLY);
    if (fd < 0) return false;
    char byte;
    const bool fails = read(fd, &byte, 1) < 0 && errno == EIO;
    close(fd);
    return fails;
}

class ReadError : public testing::TestWithParam<const char*> {};

TEST_P(ReadError, IsReportedAsUnreadableInput)
{
    if (!memory_read_fails())
        GTEST_SKIP() << skip_reason::SYSTEM
                     << "\nreading /proc/self/mem at offset 0 doesn't fail here, so no read error "
                        "can be staged";
    const TemporaryDirectory dir;
    const RunResult run =
        run_program({GetParam(), "/proc/self/mem", "out"}, {{}, dir.root.string()});
    EXPECT_EQ(run.printed, "unable to read input '/proc/self/mem'\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(read_file(dir.path("out")), "");
}

INSTANTIATE_TEST_SUITE_P(BothDirections, ReadError, testing::Values("-p", "-h"),
                         [](const auto& row) {
                             return std::string(row.param) == "-p" ? "BinToHex" : "HexToBin";
                         });

// The space that `path` takes on its disk: no more than its bytes, whatever the run did, since
// nothing is allocated ahead of the writes that a run that stops short would leave behind.
long long allocated_bytes(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_blocks) * 512 : -1;
}

// Blocks of the file system and the blocks of its own records: far less than the megabytes that
// space allocated ahead and left behind would show.
constexpr long long ALLOCATION_SLACK = 1 << 20;

const std::string& space_image()
{
    static const std::string image = seeded_bytes(3 << 20, 61);
    return image;
}

std::string space_hex_file()
{
    return encode_in_memory(space_image(), "input").output;
}

// The same file with its tenth data line's checksum changed: the decoder stops there.
std::string hex_file_failing_early()
{
    std::string text = space_hex_file();
    std::size_t at = 0;
    for (int line = 0; line < 2 + 10; ++line)
        at = text.find('\n', at) + 1;
    text[at - 2] = text[at - 2] == '0' ? '1' : '0';
    return text;
}

// Row: name, the option, the input, whether the run fails, the output's size. Made when the test
// runs, as the injected read errors' rows are.
struct DiskSpaceCase {
    const char* name;
    const char* option;
    std::string (*input)();
    bool fails;
    long long (*output_size)();
};

const DiskSpaceCase DISK_SPACE_CASES[] = {
    {"Encoding", "-p", [] { return space_image(); }, false,
     [] { return static_cast<long long>(space_hex_file().size()); }},
    {"Decoding", "-h", space_hex_file, false,
     [] { return static_cast<long long>(space_image().size()); }},
    // The bytes of the line with the bad checksum are written too, as the general rules do.
    {"DecodingThatStopsShort", "-h", hex_file_failing_early, true,
     [] { return 10LL * BYTES_PER_LINE; }},
};

class DiskSpace : public testing::TestWithParam<DiskSpaceCase> {};

TEST_P(DiskSpace, IsNoMoreThanTheOutputHolds)
{
    const DiskSpaceCase& c = GetParam();
    const TemporaryDirectory dir;
    write_file(dir.path("input"), c.input());
    const RunResult run = run_program({c.option, "input", "out"}, {{}, dir.root.string()});
    EXPECT_EQ(run.status, c.fails ? 1 : 0) << run.printed;
    const long long size = c.output_size();
    EXPECT_EQ(fs::file_size(dir.root / "out"), static_cast<std::uintmax_t>(size));
    EXPECT_LE(allocated_bytes(dir.path("out")), size + ALLOCATION_SLACK);
}

INSTANTIATE_TEST_SUITE_P(Rows, DiskSpace, testing::ValuesIn(DISK_SPACE_CASES), rows::ByName());

// An image whose read fails part of the way.
TEST(DiskSpaceOfAFailedEncoding, IsNoMoreThanItsBytes)
{
    if (!strace_works())
        GTEST_SKIP() << skip_reason::NO_STRACE
                     << "\nso no read of the image can be "
                        "made to fail";
    const TemporaryDirectory dir;
    write_file(dir.path("in.binary"), space_image());
    const std::string traced = fs::canonical(dir.path("in.binary")).string();
    const RunResult run = run_under_strace(
        {"-o", "/dev/null", "-P", traced, "-e", "trace=read", "-e", "inject=read:error=EIO:when=5"},
        {"-p", "in.binary", "out.hex"}, dir);
    EXPECT_EQ(run.printed, "unable to read input 'in.binary'\n");
    EXPECT_EQ(run.status, 1);
    const auto size = static_cast<long long>(fs::file_size(dir.root / "out.hex"));
    EXPECT_LT(size, static_cast<long long>(space_hex_file().size()));
    EXPECT_LE(allocated_bytes(dir.path("out.hex")), size + ALLOCATION_SLACK);
}

// A run converts in one direction, and only that direction's blocks take address space: under a
// limit of 3000 KiB (ulimit -v) the program starts, and converts an image of several blocks
// both ways.
TEST(AddressSpaceLimit, LeavesRoomForEitherDirection)
{
#if !defined(PROGRAM_ALONE_IN_ITS_ADDRESS_SPACE) || defined(PROGRAM_EMULATOR)
    GTEST_SKIP() << skip_reason::SHARED_ADDRESS_SPACE
                 << "\nthe program is linked dynamically, sanitized or emulated: its libraries, "
                    "shadow memory or emulator take address space of their own";
#endif
    if (!testing_the_built_program())
        GTEST_SKIP() << skip_reason::SHARED_ADDRESS_SPACE
                     << "\nTARVIK_PROGRAM names a program built otherwise, which may be linked "
                        "dynamically";
    const TemporaryDirectory dir;
    const std::string image = seeded_bytes(3 * ENCODER_READ_SIZE + 5, 6);
    write_file(dir.path("image.binary"), image);
    const std::string program = program_shell_command();
    const RunResult run =
        run_executable("/bin/sh",
                       {"-c", "ulimit -v 3000 && " + program + " -p image.binary image.hex && " +
                                  program + " -h image.hex image.out"},
                       {{}, dir.root.string()});
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(read_file(dir.path("image.out")) == image) << "image differs";
}

} // namespace
