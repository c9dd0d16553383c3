// Every fault around the files, end to end, in both directions where it applies to both: the
// exact lines printed, the exit status, and what is left on disk.
#include "codec/block_io.h"
#include "tests/support/files.h"
#include "tests/support/in_memory.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace {

namespace fs = std::filesystem;

// A valid input for each direction, so that only the staged fault can stop the run.
const std::string IMAGE = "\x01\x02\xFF";
const std::string HEX_FILE = "-w:0x00000:0x3\n0102FF 03\n";

// Big enough that writing fails long before the end, not only when the output is closed.
const std::string LARGE_IMAGE = seeded_bytes(300000, 51);

// Stands for the direction's valid input in a row's expectations.
const std::string VALID_INPUT = "<the valid input>";

// A path in the test's directory (or an absolute one) and what must be there after the run:
// these bytes, or nothing at all.
struct LeftOnDisk {
    std::string path;
    std::optional<std::string> content;
};

// Prepares the test's directory; `input` is the direction's valid input.
using Stage = void (*)(const TemporaryDirectory& dir, const std::string& input);

// Row: name, directions it applies to ("p", "h" or both), staging, input and output names as
// passed (relative to the test's directory; an input "/dev/stdin" gets the valid input on a
// pipe), what is printed, exit status, what is left on disk, and whether it needs permission
// bits to hold (they don't for root).
struct FaultCase {
    const char* name;
    const char* options;
    Stage stage;
    std::string input;
    std::string output;
    std::string printed;
    int status;
    std::vector<LeftOnDisk> left;
    bool needs_permissions = false;
};

void nothing(const TemporaryDirectory&, const std::string&)
{
}

void valid_input(const TemporaryDirectory& dir, const std::string& input)
{
    write_file(dir.path("in"), input);
}

void existing_output(const TemporaryDirectory& dir, const std::string&)
{
    write_file(dir.path("out"), "kept");
}

void directory(const TemporaryDirectory& dir, const std::string& input)
{
    valid_input(dir, input);
    fs::create_directory(dir.root / "sub");
}

void unreadable_input(const TemporaryDirectory& dir, const std::string& input)
{
    valid_input(dir, input);
    write_file(dir.path("out"), "kept");
    set_mode(dir.path("in"), fs::perms::none);
}

void unwritable_directory(const TemporaryDirectory& dir, const std::string& input)
{
    valid_input(dir, input);
    fs::create_directory(dir.root / "ro");
    set_mode(dir.path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
}

void unwritable_output(const TemporaryDirectory& dir, const std::string& input)
{
    valid_input(dir, input);
    write_file(dir.path("out"), "kept");
    set_mode(dir.path("out"), fs::perms::owner_read);
}

void hard_link(const TemporaryDirectory& dir, const std::string& input)
{
    valid_input(dir, input);
    fs::create_hard_link(dir.root / "in", dir.root / "link");
}

void symbolic_link(const TemporaryDirectory& dir, const std::string& input)
{
    valid_input(dir, input);
    fs::create_symlink("in", dir.root / "link");
}

void large_input(const TemporaryDirectory& dir, const std::string& input)
{
    write_file(dir.path("in"),
               input == IMAGE ? LARGE_IMAGE : encode_in_memory(LARGE_IMAGE, "in").output);
}

void dangling_link(const TemporaryDirectory& dir, const std::string&)
{
    fs::create_symlink("target", dir.root / "link");
}

void dangling_link_nowhere(const TemporaryDirectory& dir, const std::string&)
{
    fs::create_symlink("nodir/target", dir.root / "link");
}

// One byte over the format's limit, sparse wherever the file system allows: nothing to write.
void file_over_limit(const TemporaryDirectory& dir, const std::string&)
{
    write_file(dir.path("big.bin"), "");
    fs::resize_file(dir.root / "big.bin", std::uintmax_t{2147483647} + 1);
}

void bad_checksum(const TemporaryDirectory& dir, const std::string&)
{
    write_file(dir.path("in"), "-w:0x00000:0x1\nAB AC\n");
}

void link_loop(const TemporaryDirectory& dir, const std::string& input)
{
    valid_input(dir, input);
    fs::create_symlink("loop", dir.root / "link");
    fs::create_symlink("link", dir.root / "loop");
}

void file_as_folder(const TemporaryDirectory& dir, const std::string& input)
{
    valid_input(dir, input);
    write_file(dir.path("file"), "kept");
}

// Stages that need POSIX special files: Windows has no FIFOs or sockets in its file system.
void fifo_output(const TemporaryDirectory& dir, const std::string& input)
{
    valid_input(dir, input);
#ifndef _WIN32
    if (mkfifo(dir.path("out").c_str(), 0600) != 0) ADD_FAILURE() << "could not make a FIFO";
#endif
}

void fifo_and_link(const TemporaryDirectory& dir, const std::string&)
{
#ifndef _WIN32
    if (mkfifo(dir.path("fifo").c_str(), 0600) != 0) ADD_FAILURE() << "could not make a FIFO";
    fs::create_symlink("fifo", dir.root / "link");
#else
    (void)dir;
#endif
}

// A Unix socket at "out": it stays in the folder when its descriptor is closed, and an open
// for writing fails on it.
void socket_output(const TemporaryDirectory& dir, const std::string& input)
{
    valid_input(dir, input);
#ifndef _WIN32
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir.path("out");
    if (path.size() >= sizeof address.sun_path) {
        ADD_FAILURE() << "the test's folder is too deep for a socket's name";
        return;
    }
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        ADD_FAILURE() << "could not make a socket";
    if (fd >= 0) close(fd);
#endif
}

#ifdef _WIN32
bool needs_posix_special_files(Stage stage)
{
    return stage == fifo_output || stage == fifo_and_link || stage == socket_output;
}
#endif

const std::string OPEN_IN_FAILED = "unable to open input 'in'\n";
const std::string OPEN_OUT_FAILED = "unable to open output 'out'\n";

const FaultCase FAULT_CASES[] = {
    {"MissingInput", "ph", nothing, "in", "out", OPEN_IN_FAILED, 1, {{"out", std::nullopt}}},
    {"MissingInputKeepsExistingOutput",
     "ph",
     existing_output,
     "in",
     "out",
     OPEN_IN_FAILED,
     1,
     {{"out", "kept"}}},
    {"MissingInputAndOutputDirectory",
     "ph",
     nothing,
     "in",
     "nodir/out",
     OPEN_IN_FAILED + "unable to open output 'nodir/out'\n",
     1,
     {{"nodir", std::nullopt}}},
    {"DirectoryBothSides",
     "ph",
     directory,
     "sub",
     "sub",
     "unable to open input 'sub'\nunable to open output 'sub'\n",
     1,
     {}},
    {"DirectoryAsInput",
     "ph",
     directory,
     "sub",
     "out",
     "unable to open input 'sub'\n",
     1,
     {{"out", std::nullopt}}},
    {"DirectoryAsOutput",
     "ph",
     directory,
     "in",
     "sub",
     "unable to open output 'sub'\n",
     1,
     {{"in", VALID_INPUT}}},
    {"OutputInMissingDirectory",
     "ph",
     valid_input,
     "in",
     "nodir/out",
     "unable to open output 'nodir/out'\n",
     1,
     {{"in", VALID_INPUT}, {"nodir", std::nullopt}}},
    {"UnreadableInput",
     "ph",
     unreadable_input,
     "in",
     "out",
     OPEN_IN_FAILED,
     1,
     {{"out", "kept"}},
     true},
    {"UnwritableOutputDirectory",
     "ph",
     unwritable_directory,
     "in",
     "ro/out",
     "unable to open output 'ro/out'\n",
     1,
     {{"in", VALID_INPUT}, {"ro/out", std::nullopt}},
     true},
    {"MissingInputAndUnwritableOutputDirectory",
     "ph",
     unwritable_directory,
     "missing",
     "ro/out",
     "unable to open input 'missing'\nunable to open output 'ro/out'\n",
     1,
     {{"ro/out", std::nullopt}},
     true},
    {"MissingInputAndUnwritableOutputFile",
     "ph",
     unwritable_output,
     "missing",
     "out",
     "unable to open input 'missing'\n" + OPEN_OUT_FAILED,
     1,
     {{"out", "kept"}},
     true},
    // A real open would create the link's target, so the output is no fault; nothing is left.
    {"MissingInputOutputDanglingSymbolicLink",
     "ph",
     dangling_link,
     "in",
     "link",
     OPEN_IN_FAILED,
     1,
     {{"target", std::nullopt}}},
    {"MissingInputOutputSymbolicLinkIntoMissingDirectory",
     "ph",
     dangling_link_nowhere,
     "in",
     "link",
     OPEN_IN_FAILED + "unable to open output 'link'\n",
     1,
     {{"nodir", std::nullopt}}},
    {"UnwritableOutputFile",
     "ph",
     unwritable_output,
     "in",
     "out",
     OPEN_OUT_FAILED,
     1,
     {{"in", VALID_INPUT}, {"out", "kept"}},
     true},
    {"OutputDeviceFull",
     "ph",
     valid_input,
     "in",
     "/dev/full",
     "unable to write output '/dev/full'\n",
     1,
     {{"in", VALID_INPUT}}},
    {"OutputDeviceFullLargeImage",
     "ph",
     large_input,
     "in",
     "/dev/full",
     "unable to write output '/dev/full'\n",
     1,
     {}},
    {"MissingInputOutputDeviceFull", "ph", nothing, "in", "/dev/full", OPEN_IN_FAILED, 1, {}},
    {"ConverterMessageThenWriteFailure",
     "h",
     bad_checksum,
     "in",
     "/dev/full",
     "*** checksum-error 0xAB : 0xAC in 'AB AC\n'\nunable to write output '/dev/full'\n",
     1,
     {{"in", "-w:0x00000:0x1\nAB AC\n"}}},
    {"SameFileSamePath",
     "ph",
     valid_input,
     "in",
     "in",
     "unable to open output 'in'\n",
     1,
     {{"in", VALID_INPUT}}},
    {"SameFileOtherPath",
     "ph",
     valid_input,
     "in",
     "./in",
     "unable to open output './in'\n",
     1,
     {{"in", VALID_INPUT}}},
    {"SameFileHardLink",
     "ph",
     hard_link,
     "in",
     "link",
     "unable to open output 'link'\n",
     1,
     {{"in", VALID_INPUT}, {"link", VALID_INPUT}}},
    {"SameFileSymbolicLink",
     "ph",
     symbolic_link,
     "in",
     "link",
     "unable to open output 'link'\n",
     1,
     {{"in", VALID_INPUT}}},
    {"SameFileInputThroughSymbolicLink",
     "ph",
     symbolic_link,
     "link",
     "in",
     "unable to open output 'in'\n",
     1,
     {{"in", VALID_INPUT}}},
    // Looking at the output when the input is missing answers as a real open would.
    {"MissingInputOutputFifo",
     "ph",
     fifo_output,
     "missing",
     "out",
     "unable to open input 'missing'\n",
     1,
     {{"in", VALID_INPUT}}},
    {"MissingInputOutputSocket",
     "ph",
     socket_output,
     "missing",
     "out",
     "unable to open input 'missing'\n" + OPEN_OUT_FAILED,
     1,
     {{"in", VALID_INPUT}}},
    {"SocketAsOutput", "ph", socket_output, "in", "out", OPEN_OUT_FAILED, 1, {{"in", VALID_INPUT}}},
    {"MissingInputOutputDirectory",
     "ph",
     directory,
     "missing",
     "sub",
     "unable to open input 'missing'\nunable to open output 'sub'\n",
     1,
     {{"in", VALID_INPUT}}},
    {"OutputNameEndsInSlash",
     "ph",
     valid_input,
     "in",
     "out/",
     "unable to open output 'out/'\n",
     1,
     {{"in", VALID_INPUT}, {"out", std::nullopt}}},
    {"MissingInputOutputNameEndsInSlash",
     "ph",
     nothing,
     "in",
     "out/",
     OPEN_IN_FAILED + "unable to open output 'out/'\n",
     1,
     {{"out", std::nullopt}}},
    {"EmptyOutputName",
     "ph",
     valid_input,
     "in",
     "",
     "unable to open output ''\n",
     1,
     {{"in", VALID_INPUT}}},
    {"MissingInputEmptyOutputName",
     "ph",
     nothing,
     "in",
     "",
     OPEN_IN_FAILED + "unable to open output ''\n",
     1,
     {}},
    {"OutputSymbolicLinkLoop",
     "ph",
     link_loop,
     "in",
     "link",
     "unable to open output 'link'\n",
     1,
     {{"in", VALID_INPUT}}},
    {"MissingInputOutputSymbolicLinkLoop",
     "ph",
     link_loop,
     "missing",
     "link",
     "unable to open input 'missing'\nunable to open output 'link'\n",
     1,
     {{"in", VALID_INPUT}}},
    {"OutputUnderAFile",
     "ph",
     file_as_folder,
     "in",
     "file/out",
     "unable to open output 'file/out'\n",
     1,
     {{"in", VALID_INPUT}, {"file", "kept"}}},
    {"MissingInputOutputUnderAFile",
     "ph",
     file_as_folder,
     "missing",
     "file/out",
     "unable to open input 'missing'\nunable to open output 'file/out'\n",
     1,
     {{"in", VALID_INPUT}, {"file", "kept"}}},
    // Standard output is the test's pipe, which may be written.
    {"MissingInputOutputStandardOutput", "ph", nothing, "in", "/dev/stdout", OPEN_IN_FAILED, 1, {}},
    // The same pipe or FIFO on both sides: the run would wait for the end of a pipe it writes
    // itself, or, for a FIFO, for a writer to its input.
    {"SamePipeBothSides",
     "ph",
     nothing,
     "/dev/stdin",
     "/dev/stdin",
     "unable to open output '/dev/stdin'\n",
     1,
     {}},
    {"SamePipeByOtherName",
     "ph",
     nothing,
     "/dev/stdin",
     "/dev/fd/0",
     "unable to open output '/dev/fd/0'\n",
     1,
     {}},
    {"SameFifoBothSides",
     "ph",
     fifo_and_link,
     "fifo",
     "fifo",
     "unable to open output 'fifo'\n",
     1,
     {}},
    {"SameFifoThroughSymbolicLink",
     "ph",
     fifo_and_link,
     "link",
     "fifo",
     "unable to open output 'fifo'\n",
     1,
     {}},
    {"InputTooLarge",
     "p",
     nothing,
     "/dev/zero",
     "out",
     "*** input '/dev/zero' is larger than 2147483647 bytes\n",
     1,
     {{"out", ""}}},
    // A file is measured by the same reads as a stream: on a 32-bit system this needs the 64-bit
    // file interface to open and read at all.
    {"InputFileTooLarge",
     "p",
     file_over_limit,
     "big.bin",
     "out",
     "*** input 'big.bin' is larger than 2147483647 bytes\n",
     1,
     {{"out", ""}}},
};

struct FaultRun {
    const FaultCase* row;
    char option; // 'p' or 'h'
};

void PrintTo(const FaultRun& run, std::ostream* out)
{
    *out << run.row->name << " -" << run.option;
}

std::vector<FaultRun> fault_runs()
{
    std::vector<FaultRun> runs;
    for (const FaultCase& row : FAULT_CASES)
        for (const char* option = row.options; *option != '\0'; ++option)
            runs.push_back({&row, *option});
    return runs;
}

std::string run_name(const FaultRun& run)
{
    return std::string(run.row->name) + (run.option == 'p' ? "_BinToHex" : "_HexToBin");
}

class Faults : public testing::TestWithParam<FaultRun> {};

TEST_P(Faults, ReportEachFaultAndKeepTheFiles)
{
    const FaultCase& c = *GetParam().row;
    const char option = GetParam().option;
    if (c.needs_permissions && ignores_permissions())
        GTEST_SKIP() << "running as root: permission bits don't stop root, so this fault can't "
                        "be staged; run the tests as an ordinary user to cover it";
#ifdef _WIN32
    if (c.input.starts_with("/dev/") || c.output.starts_with("/dev/"))
        GTEST_SKIP() << "Windows has no /dev/full and no /dev/zero: neither a full disk nor an "
                        "endless input can be staged there";
    if (c.needs_permissions)
        GTEST_SKIP() << "Windows has no permission bits: std::filesystem sets only the read-only "
                        "attribute there, which does not stop a run under Wine as root";
    if (c.stage == symbolic_link || c.stage == dangling_link || c.stage == dangling_link_nowhere ||
        c.stage == link_loop)
        GTEST_SKIP() << "MinGW's std::filesystem can't make symbolic links (and Windows allows "
                        "them only with a privilege); hard links cover the same-file test";
    if (needs_posix_special_files(c.stage))
        GTEST_SKIP() << "Windows has no FIFOs or Unix sockets in its file system";
#endif
    const TemporaryDirectory dir;
    const std::string& input = option == 'p' ? IMAGE : HEX_FILE;
    c.stage(dir, input);
    std::optional<std::string> piped;
    if (c.input == "/dev/stdin") piped = input;
    const RunResult run =
        run_program({std::string("-") + option, c.input, c.output}, {piped, dir.root.string()});
    EXPECT_EQ(run.printed, c.printed);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, "");
    for (const LeftOnDisk& left : c.left) {
        const std::string path = left.path.front() == '/' ? left.path : dir.path(left.path);
        if (!left.content) {
            EXPECT_FALSE(exists_at(path)) << path << " was created";
        } else if (exists_at(path)) {
            EXPECT_EQ(read_file(path), *left.content == VALID_INPUT ? input : *left.content)
                << path;
        } else {
            ADD_FAILURE() << path << " is gone";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Faults, testing::ValuesIn(fault_runs()),
                         [](const auto& row) { return run_name(row.param); });

#ifdef __linux__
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
    if (mkfifo(dir.path("out").c_str(), 0600) != 0) ADD_FAILURE() << "could not make a FIFO";
    // With a reader there, an open for writing would succeed at once, and its close would give
    // the reader an end of file.
    reader = open(dir.path("out").c_str(), O_RDONLY | O_NONBLOCK);
}

// Row: name, staging of the output "out" (the input "missing" never exists).
struct ProbeCase {
    const char* name;
    void (*stage)(const TemporaryDirectory& dir, int& reader);
};

void PrintTo(const ProbeCase& c, std::ostream* out)
{
    *out << c.name;
}

const ProbeCase PROBE_CASES[] = {
    {"NewName", [](const TemporaryDirectory&, int&) {}},
    {"ExistingFile", [](const TemporaryDirectory& dir, int&) { write_file(dir.path("out"), "x"); }},
    {"FifoWithReader", fifo_with_reader},
    {"DanglingSymbolicLink",
     [](const TemporaryDirectory& dir, int&) { fs::create_symlink("target", dir.root / "out"); }},
    {"Directory",
     [](const TemporaryDirectory& dir, int&) { fs::create_directory(dir.root / "out"); }},
    {"Socket", [](const TemporaryDirectory& dir, int&) { socket_output(dir, IMAGE); }},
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
        if (!watch.works()) GTEST_SKIP() << "inotify is not available, so no event can be seen";
        const RunResult run = run_program({option, "missing", "out"}, {{}, dir.root.string()});
        EXPECT_EQ(run.status, 1) << option;
        EXPECT_TRUE(run.printed.starts_with("unable to open input 'missing'\n")) << run.printed;
        EXPECT_EQ(watch.events(), "") << option;
        if (reader >= 0) close(reader);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, MissingInput, testing::ValuesIn(PROBE_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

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

// Row: name, the hex file, which of the reads of it fails, the bytes left in the output. Made
// when the test runs: the encoder's own storage is not ready while the rows are.
struct InjectedReadCase {
    const char* name;
    std::string (*hex_file)();
    int failing_read;
    std::string (*image)();
};

void PrintTo(const InjectedReadCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::string BIG_IMAGE = seeded_bytes(300000, 52);

std::string big_hex_file()
{
    return encode_in_memory(BIG_IMAGE, "big.binary").output;
}

// The image bytes of the data lines that lie whole within the reader's first two blocks: what
// is decoded before the third read fails.
std::string image_of_two_blocks()
{
    const std::string text = big_hex_file().substr(0, 2 * BLOCK_SIZE);
    const auto line_feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return BIG_IMAGE.substr(0, BYTES_PER_LINE * (line_feeds - 2));
}

std::string one_byte_then_blank_lines()
{
    return "-w:0x00000:0x1\nAB AB\n" + std::string(2 * BLOCK_SIZE, '\n');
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
        GTEST_SKIP() << "strace is missing or may not trace here, so no read of the hex file can "
                        "be made to fail";
    const InjectedReadCase& c = GetParam();
    const TemporaryDirectory dir;
    const std::string hex_file = c.hex_file();
    write_file(dir.path("in.hex"), hex_file);
    // Only the reads of the hex file count, whatever the program reads besides (a sanitizer's
    // runtime does). LeakSanitizer can't run under a tracer, and a build without it ignores the
    // setting.
    const std::string traced = fs::canonical(dir.path("in.hex")).string();
    std::vector<std::string> arguments = {
        "-o", "/dev/null",
        "-E", "ASAN_OPTIONS=detect_leaks=0",
        "-P", traced,
        "-e", "trace=read",
        "-e", "inject=read:error=EIO:when=" + std::to_string(c.failing_read)};
    const std::vector<std::string> program = program_command();
    arguments.insert(arguments.end(), program.begin(), program.end());
    arguments.insert(arguments.end(), {"-h", "in.hex", "out.binary"});
    const RunResult run = run_executable("/usr/bin/strace", arguments, {{}, dir.root.string()});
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
                         [](const auto& row) { return std::string(row.param.name); });
#endif

#ifndef _WIN32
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
        GTEST_SKIP() << "reading /proc/self/mem at offset 0 doesn't fail here, so no read error "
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
#endif

} // namespace
