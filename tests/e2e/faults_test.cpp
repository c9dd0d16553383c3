// Every fault around the files, end to end, in both directions where it applies to both: the
// exact lines printed, the exit status, and what is left on disk.
#include "tests/support/files.h"
#include "tests/support/in_memory.h"
#include "tests/support/platform.h"
#include "tests/support/run_program.h"
#include "tests/support/skip_reasons.h"

#include <gtest/gtest.h>

#include "driver/conversion_state.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A valid input for each direction, so that only the staged fault can stop the run.
const std::string IMAGE = "\x01\x02\xFF";
const std::string HEX_FILE = "-w:0x00000:0x3\n0102FF 03\n";

// The valid input of a run with `option`, 'p' or 'h'.
const std::string& valid_input_for(char option)
{
    return option == 'p' ? IMAGE : HEX_FILE;
}

// Big enough that writing fails long before the end, not only when the output is closed.
const std::string& large_image()
{
    static const std::string image = seeded_bytes(300000, 51);
    return image;
}

// Stands for the direction's valid input in a row's expectations.
const std::string VALID_INPUT = "<the valid input>";
// Stands for the first 10 KiB of the direction's output from LARGE_INPUT, with the comment
// line's time 0.
const std::string FIRST_10_KIB = "<the first 10 KiB of the output>";
constexpr std::size_t TEN_KIB = 10 << 10;

// A path in the test's directory (or an absolute one) and what must be there after the run:
// these bytes, or nothing at all.
struct LeftOnDisk {
    std::string path;
    std::optional<std::string> content;
};

// Prepares the test's directory for a run with `option`, 'p' or 'h'.
using Stage = void (*)(const TemporaryDirectory& dir, char option);

// What a staging holds for the run and lets go of after it: a lock, a loop device.
std::vector<std::function<void()>> after_the_run;

// What a row's staging needs beyond plain files and folders; where it is missing, the row skips.
struct Needs {
    bool permissions = false;   // permission bits that hold: they don't for root
    bool symlinks = false;      // symbolic links
    bool special_files = false; // FIFOs and Unix sockets in the file system
    bool shell = false;         // bash, which stages the run with `around`
    bool loop_device = false;   // a loop device, and device nodes in the test's directory
};

// Row: name, directions it applies to ("p", "h" or both), staging, input and output names as
// passed (relative to the test's directory; an input "/dev/stdin" gets the valid input on a
// pipe), what is printed, what is left on disk, what the staging needs, and a bash command line
// around the run, where "{}" stands for it. Every fault ends the run with status 1.
struct FaultCase {
    const char* name;
    const char* options;
    Stage stage;
    std::string input;
    std::string output;
    std::string printed;
    std::vector<LeftOnDisk> left;
    Needs needs = {};
    const char* around = nullptr;
};

void nothing(const TemporaryDirectory&, char)
{
}

void valid_input(const TemporaryDirectory& dir, char option)
{
    write_file(dir.path("in"), valid_input_for(option));
}

void existing_output(const TemporaryDirectory& dir, char)
{
    write_file(dir.path("out"), "kept");
}

void directory(const TemporaryDirectory& dir, char option)
{
    valid_input(dir, option);
    fs::create_directory(dir.root / "sub");
}

void unreadable_input(const TemporaryDirectory& dir, char option)
{
    valid_input(dir, option);
    write_file(dir.path("out"), "kept");
    set_mode(dir.path("in"), fs::perms::none);
}

void unwritable_directory(const TemporaryDirectory& dir, char option)
{
    valid_input(dir, option);
    fs::create_directory(dir.root / "ro");
    set_mode(dir.path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
}

void unwritable_output(const TemporaryDirectory& dir, char option)
{
    valid_input(dir, option);
    write_file(dir.path("out"), "kept");
    set_mode(dir.path("out"), fs::perms::owner_read);
}

void hard_link(const TemporaryDirectory& dir, char option)
{
    valid_input(dir, option);
    fs::create_hard_link(dir.root / "in", dir.root / "link");
}

void symbolic_link(const TemporaryDirectory& dir, char option)
{
    valid_input(dir, option);
    fs::create_symlink("in", dir.root / "link");
}

void large_input(const TemporaryDirectory& dir, char option)
{
    write_file(dir.path("in"),
               option == 'p' ? large_image() : encode_in_memory(large_image(), "in").output);
}

void dangling_link(const TemporaryDirectory& dir, char)
{
    fs::create_symlink("target", dir.root / "link");
}

void dangling_link_nowhere(const TemporaryDirectory& dir, char)
{
    fs::create_symlink("nodir/target", dir.root / "link");
}

// One byte over the format's limit, sparse wherever the file system allows: nothing to write.
void file_over_limit(const TemporaryDirectory& dir, char)
{
    write_file(dir.path("big.bin"), "");
    fs::resize_file(dir.root / "big.bin", std::uintmax_t{2147483647} + 1);
}

void bad_checksum(const TemporaryDirectory& dir, char)
{
    write_file(dir.path("in"), "-w:0x00000:0x1\nAB AC\n");
}

void link_loop(const TemporaryDirectory& dir, char option)
{
    valid_input(dir, option);
    fs::create_symlink("loop", dir.root / "link");
    fs::create_symlink("link", dir.root / "loop");
}

void file_as_folder(const TemporaryDirectory& dir, char option)
{
    valid_input(dir, option);
    write_file(dir.path("file"), "kept");
}

void fifo_output(const TemporaryDirectory& dir, char option)
{
    valid_input(dir, option);
    if (!make_fifo(dir.path("out"))) ADD_FAILURE() << "could not make a FIFO";
}

void fifo_and_link(const TemporaryDirectory& dir, char)
{
    if (!make_fifo(dir.path("fifo"))) ADD_FAILURE() << "could not make a FIFO";
    fs::create_symlink("fifo", dir.root / "link");
}

// Another run writing "out", as far as its lock shows.
void output_being_written(const TemporaryDirectory& dir, char option)
{
    valid_input(dir, option);
    write_file(dir.path("out"), "kept");
    const int held = hold_as_writer(dir.path("out"));
    if (held < 0) ADD_FAILURE() << "could not hold the output as its writer";
    after_the_run.emplace_back([held] { release_writer(held); });
}

// A reader that locks "out" against writers while it reads it.
void output_being_read(const TemporaryDirectory& dir, char option)
{
    valid_input(dir, option);
    write_file(dir.path("out"), "kept");
    const int held = hold_as_reader(dir.path("out"));
    if (held < 0) ADD_FAILURE() << "could not hold the output as its reader";
    after_the_run.emplace_back([held] { release_writer(held); });
}

const std::string DISK = std::string(4096, 'k');

// A loop device on the file "disk", by two nodes of its own: "node" and "node2".
void block_device(const TemporaryDirectory& dir, char)
{
    write_file(dir.path("disk"), DISK);
    const std::optional<std::string> device = attach_loop_device(dir.path("disk"));
    if (!device) {
        ADD_FAILURE() << "could not attach a loop device";
        return;
    }
    after_the_run.emplace_back([device] { detach_loop_device(*device); });
    if (!make_device_node(dir.path("node"), *device) ||
        !make_device_node(dir.path("node2"), *device))
        ADD_FAILURE() << "could not make nodes for " << *device;
}

// Stands for the direction's valid input, in DISK's size, that a loop device is backed by.
const std::string LOOP_INPUT = "<the valid input, in the size of a disk>";

// A valid input for `option` as big as DISK: a loop device shows whole sectors only.
std::string loop_input_for(char option)
{
    if (option == 'p') return seeded_bytes(DISK.size(), 53);
    const std::string comment = "// ";
    return HEX_FILE + comment +
           std::string(DISK.size() - HEX_FILE.size() - comment.size() - 1, 'x') + "\n";
}

// A loop device on the file `backing`, which holds the valid input, by the node `node`.
void loop_device_on(const TemporaryDirectory& dir, char option, const char* backing,
                    const char* node)
{
    if (!exists_at(dir.path(backing))) write_file(dir.path(backing), loop_input_for(option));
    const std::optional<std::string> device = attach_loop_device(dir.path(backing));
    if (!device) {
        ADD_FAILURE() << "could not attach a loop device";
        return;
    }
    after_the_run.emplace_back([device] { detach_loop_device(*device); });
    if (!make_device_node(dir.path(node), *device))
        ADD_FAILURE() << "could not make a node for " << *device;
}

void loop_device_on_input(const TemporaryDirectory& dir, char option)
{
    loop_device_on(dir, option, "in", "loop");
}

void loop_device_on_output(const TemporaryDirectory& dir, char option)
{
    loop_device_on(dir, option, "out", "loop");
}

// Two loop devices, "loop" and "loop2", on the one file "disk".
void two_loop_devices(const TemporaryDirectory& dir, char option)
{
    loop_device_on(dir, option, "disk", "loop");
    loop_device_on(dir, option, "disk", "loop2");
}

void socket_output(const TemporaryDirectory& dir, char option)
{
    valid_input(dir, option);
    if (!make_socket(dir.path("out"))) ADD_FAILURE() << "could not make a socket";
}

std::string no_input(const std::string& name)
{
    return "unable to open input '" + name + "'\n";
}

std::string no_output(const std::string& name)
{
    return "unable to open output '" + name + "'\n";
}

const std::string FULL = "unable to write output '/dev/full'\n";
const std::string TOO_LARGE = " is larger than 2147483647 bytes\n";

constexpr Needs PERMISSIONS{.permissions = true};
constexpr Needs SYMLINKS{.symlinks = true};
constexpr Needs SPECIAL_FILES{.special_files = true};
constexpr Needs FIFO_AND_SYMLINK{.symlinks = true, .special_files = true};
constexpr Needs SHELL{.shell = true};
constexpr Needs SHELL_AND_FIFO{.special_files = true, .shell = true};
constexpr Needs LOOP_DEVICE{.loop_device = true};

// clang-format off
const FaultCase FAULT_CASES[] = {
    {"MissingInput", "ph", nothing, "in", "out", no_input("in"), {{"out", std::nullopt}}},
    {"MissingInputKeepsExistingOutput", "ph", existing_output, "in", "out", no_input("in"), {{"out", "kept"}}},
    {"MissingInputAndOutputDirectory", "ph", nothing, "in", "nodir/out", no_input("in") + no_output("nodir/out"), {{"nodir", std::nullopt}}},
    {"DirectoryBothSides", "ph", directory, "sub", "sub", no_input("sub") + no_output("sub"), {}},
    {"DirectoryAsInput", "ph", directory, "sub", "out", no_input("sub"), {{"out", std::nullopt}}},
    {"DirectoryAsOutput", "ph", directory, "in", "sub", no_output("sub"), {{"in", VALID_INPUT}}},
    {"OutputInMissingDirectory", "ph", valid_input, "in", "nodir/out", no_output("nodir/out"), {{"in", VALID_INPUT}, {"nodir", std::nullopt}}},
    {"UnreadableInput", "ph", unreadable_input, "in", "out", no_input("in"), {{"out", "kept"}}, PERMISSIONS},
    {"UnwritableOutputDirectory", "ph", unwritable_directory, "in", "ro/out", no_output("ro/out"), {{"in", VALID_INPUT}, {"ro/out", std::nullopt}}, PERMISSIONS},
    {"MissingInputAndUnwritableOutputDirectory", "ph", unwritable_directory, "missing", "ro/out", no_input("missing") + no_output("ro/out"), {{"ro/out", std::nullopt}}, PERMISSIONS},
    {"MissingInputAndUnwritableOutputFile", "ph", unwritable_output, "missing", "out", no_input("missing") + no_output("out"), {{"out", "kept"}}, PERMISSIONS},
    // A real open would create the link's target, so the output is no fault; nothing is left.
    {"MissingInputOutputDanglingSymbolicLink", "ph", dangling_link, "in", "link", no_input("in"), {{"target", std::nullopt}}, SYMLINKS},
    {"MissingInputOutputSymbolicLinkIntoMissingDirectory", "ph", dangling_link_nowhere, "in", "link", no_input("in") + no_output("link"), {{"nodir", std::nullopt}}, SYMLINKS},
    {"UnwritableOutputFile", "ph", unwritable_output, "in", "out", no_output("out"), {{"in", VALID_INPUT}, {"out", "kept"}}, PERMISSIONS},
    {"OutputDeviceFull", "ph", valid_input, "in", "/dev/full", FULL, {{"in", VALID_INPUT}}},
    {"OutputDeviceFullLargeImage", "ph", large_input, "in", "/dev/full", FULL, {}},
    {"MissingInputOutputDeviceFull", "ph", nothing, "in", "/dev/full", no_input("in"), {}},
    {"ConverterMessageThenWriteFailure", "h", bad_checksum, "in", "/dev/full", "*** checksum-error 0xAB : 0xAC in 'AB AC\n'\n" + FULL, {{"in", "-w:0x00000:0x1\nAB AC\n"}}},
    {"SameFileSamePath", "ph", valid_input, "in", "in", no_output("in"), {{"in", VALID_INPUT}}},
    {"SameFileOtherPath", "ph", valid_input, "in", "./in", no_output("./in"), {{"in", VALID_INPUT}}},
    {"SameFileHardLink", "ph", hard_link, "in", "link", no_output("link"), {{"in", VALID_INPUT}, {"link", VALID_INPUT}}},
    {"SameFileSymbolicLink", "ph", symbolic_link, "in", "link", no_output("link"), {{"in", VALID_INPUT}}, SYMLINKS},
    {"SameFileInputThroughSymbolicLink", "ph", symbolic_link, "link", "in", no_output("in"), {{"in", VALID_INPUT}}, SYMLINKS},
    // Looking at the output when the input is missing answers as a real open would.
    {"MissingInputOutputFifo", "ph", fifo_output, "missing", "out", no_input("missing"), {{"in", VALID_INPUT}}, SPECIAL_FILES},
    {"MissingInputOutputSocket", "ph", socket_output, "missing", "out", no_input("missing") + no_output("out"), {{"in", VALID_INPUT}}, SPECIAL_FILES},
    {"SocketAsOutput", "ph", socket_output, "in", "out", no_output("out"), {{"in", VALID_INPUT}}, SPECIAL_FILES},
    {"MissingInputOutputDirectory", "ph", directory, "missing", "sub", no_input("missing") + no_output("sub"), {{"in", VALID_INPUT}}},
    {"OutputNameEndsInSlash", "ph", valid_input, "in", "out/", no_output("out/"), {{"in", VALID_INPUT}, {"out", std::nullopt}}},
    {"MissingInputOutputNameEndsInSlash", "ph", nothing, "in", "out/", no_input("in") + no_output("out/"), {{"out", std::nullopt}}},
    {"EmptyOutputName", "ph", valid_input, "in", "", no_output(""), {{"in", VALID_INPUT}}},
    {"MissingInputEmptyOutputName", "ph", nothing, "in", "", no_input("in") + no_output(""), {}},
    {"OutputSymbolicLinkLoop", "ph", link_loop, "in", "link", no_output("link"), {{"in", VALID_INPUT}}, SYMLINKS},
    {"MissingInputOutputSymbolicLinkLoop", "ph", link_loop, "missing", "link", no_input("missing") + no_output("link"), {{"in", VALID_INPUT}}, SYMLINKS},
    {"OutputUnderAFile", "ph", file_as_folder, "in", "file/out", no_output("file/out"), {{"in", VALID_INPUT}, {"file", "kept"}}},
    {"MissingInputOutputUnderAFile", "ph", file_as_folder, "missing", "file/out", no_input("missing") + no_output("file/out"), {{"in", VALID_INPUT}, {"file", "kept"}}},
    // Standard output is the test's pipe, which may be written.
    {"MissingInputOutputStandardOutput", "ph", nothing, "in", "/dev/stdout", no_input("in"), {}},
    // The same pipe or FIFO on both sides: the run would wait for the end of a pipe it writes
    // itself, or, for a FIFO, for a writer to its input.
    {"SamePipeBothSides", "ph", nothing, "/dev/stdin", "/dev/stdin", no_output("/dev/stdin"), {}},
    {"SamePipeByOtherName", "ph", nothing, "/dev/stdin", "/dev/fd/0", no_output("/dev/fd/0"), {}},
    {"SameFifoBothSides", "ph", fifo_and_link, "fifo", "fifo", no_output("fifo"), {}, FIFO_AND_SYMLINK},
    {"SameFifoThroughSymbolicLink", "ph", fifo_and_link, "link", "fifo", no_output("fifo"), {}, FIFO_AND_SYMLINK},
    // One writer at a time: the run that finds the output locked leaves it as it was.
    {"OutputBeingWritten", "ph", output_being_written, "in", "out", no_output("out"), {{"in", VALID_INPUT}, {"out", "kept"}}},
    // Tarvik's own lock is exclusive: a shared one would pass beside a reader's.
    {"OutputBeingRead", "ph", output_being_read, "in", "out", no_output("out"), {{"in", VALID_INPUT}, {"out", "kept"}}},
    // The same block device, by one node or by two.
    {"SameBlockDeviceSameNode", "ph", block_device, "node", "node", no_output("node"), {{"disk", DISK}}, LOOP_DEVICE},
    {"SameBlockDeviceOtherNode", "ph", block_device, "node", "node2", no_output("node2"), {{"disk", DISK}}, LOOP_DEVICE},
    // A loop device is another way to its backing file's bytes.
    {"LoopDeviceOnTheInputAsOutput", "ph", loop_device_on_input, "in", "loop", no_output("loop"), {{"in", LOOP_INPUT}}, LOOP_DEVICE},
    {"InputLoopDeviceOnTheOutput", "ph", loop_device_on_output, "loop", "out", no_output("out"), {{"out", LOOP_INPUT}}, LOOP_DEVICE},
    {"TwoLoopDevicesOnOneFile", "ph", two_loop_devices, "loop", "loop2", no_output("loop2"), {{"disk", LOOP_INPUT}}, LOOP_DEVICE},
    // A write that the file-size limit or a broken pipe stops is a failed write.
    {"FileSizeLimit", "ph", large_input, "in", "out", "unable to write output 'out'\n", {{"out", FIRST_10_KIB}}, SHELL, "ulimit -f 10; exec {}"},
    {"FifoReaderQuits", "ph", large_input, "in", "out", "unable to write output 'out'\n", {}, SHELL_AND_FIFO, "mkfifo out && { head -c 1 out >/dev/null & exec env --default-signal=PIPE {}; }"},
    // Its message is lost in the broken pipe; the status stays. (The tests ignore SIGPIPE, which
    // the program would inherit: env gives it back its default.)
    {"StandardOutputReaderQuits", "ph", large_input, "in", "/dev/stdout", "", {}, SHELL, "set -o pipefail; env --default-signal=PIPE {} | head -c 1 >/dev/null"},
    {"InputTooLarge", "p", nothing, "/dev/zero", "out", "*** input '/dev/zero'" + TOO_LARGE, {{"out", ""}}},
    // A file is measured by the same reads as a stream: on a 32-bit system this needs the 64-bit
    // file interface to open and read at all.
    {"InputFileTooLarge", "p", file_over_limit, "big.bin", "out", "*** input 'big.bin'" + TOO_LARGE, {{"out", ""}}},
};
// clang-format on

// One run of a row: the row in one of its directions.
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

bool loop_devices_work()
{
    static const bool work = [] {
        const TemporaryDirectory dir;
        write_file(dir.path("disk"), DISK);
        const std::optional<std::string> device = attach_loop_device(dir.path("disk"));
        if (!device) return false;
        const bool node = make_device_node(dir.path("node"), *device);
        detach_loop_device(*device);
        return node;
    }();
    return work;
}

// The first 10 KiB of what a run with `option` writes from the large input.
std::string first_10_kib_of_output(char option)
{
    if (option == 'h') return large_image().substr(0, TEN_KIB);
    state.comment_time = 0;
    const std::string hex_file = encode_in_memory(large_image(), "in").output;
    state.comment_time.reset();
    return hex_file.substr(0, TEN_KIB);
}

// The bash command line of `c`'s run with `option`.
std::string around_the_run(const FaultCase& c, char option)
{
    std::string line = c.around;
    const std::string run =
        program_shell_command() + " -" + option + " '" + c.input + "' '" + c.output + "'";
    line.replace(line.find("{}"), 2, run);
    return line;
}

// Why `c` can't be staged here; none when it can.
std::optional<std::string> cannot_stage(const FaultCase& c)
{
    const auto because = [](const char* reason, const char* detail) {
        return std::string(reason) + "\n" + detail;
    };
    if (c.needs.permissions && ignores_permissions())
        return because(skip_reason::AS_ROOT, "so this fault can't be staged");
    if (c.needs.loop_device && !loop_devices_work())
        return because(skip_reason::NO_LOOP_DEVICE,
                       "no loop device can be attached here, or no device node made in the "
                       "temporary folder (not root, no losetup, no loop devices, or a folder "
                       "without devices), so no block device can be staged");
    if (!ON_WINDOWS) return std::nullopt;
    if (c.needs.shell)
        return because(skip_reason::ON_WINDOWS, "Windows has no bash to stage the run with");
    if (c.input.starts_with("/dev/") || c.output.starts_with("/dev/"))
        return because(skip_reason::ON_WINDOWS,
                       "Windows has no /dev/full and no /dev/zero: neither a full disk nor an "
                       "endless input can be staged there");
    if (c.needs.permissions)
        return because(skip_reason::ON_WINDOWS,
                       "Windows has no permission bits: std::filesystem sets only the read-only "
                       "attribute there, which does not stop a run under Wine as root");
    if (c.needs.special_files)
        return because(skip_reason::ON_WINDOWS,
                       "Windows has no FIFOs or Unix sockets in its file system");
    if (c.needs.symlinks)
        return because(skip_reason::ON_WINDOWS,
                       "MinGW's std::filesystem can't make symbolic links (and Windows allows "
                       "them only with a privilege); hard links cover the same-file test");
    return std::nullopt;
}

class Faults : public testing::TestWithParam<FaultRun> {};

TEST_P(Faults, ReportEachFaultAndKeepTheFiles)
{
    const auto [row, option] = GetParam();
    const FaultCase& c = *row;
    if (const auto why = cannot_stage(c)) GTEST_SKIP() << *why;
    const TemporaryDirectory dir;
    c.stage(dir, option);
    const std::string& input = valid_input_for(option);
    std::optional<std::string> piped;
    if (c.input == "/dev/stdin") piped = input;
    const RunResult run =
        c.around != nullptr
            ? run_executable("/bin/bash", {"-c", around_the_run(c, option)},
                             {piped, dir.root.string(), {{"SOURCE_DATE_EPOCH", "0"}}})
            : run_program({std::string("-") + option, c.input, c.output},
                          {piped, dir.root.string()});
    for (const auto& let_go : after_the_run)
        let_go();
    after_the_run.clear();
    EXPECT_EQ(run.printed, c.printed);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    for (const LeftOnDisk& left : c.left) {
        const std::string path = left.path.front() == '/' ? left.path : dir.path(left.path);
        if (!left.content) {
            EXPECT_FALSE(exists_at(path)) << path << " was created";
        } else if (exists_at(path)) {
            const std::string expected = *left.content == VALID_INPUT  ? input
                                         : *left.content == LOOP_INPUT ? loop_input_for(option)
                                         : *left.content == FIRST_10_KIB
                                             ? first_10_kib_of_output(option)
                                             : *left.content;
            EXPECT_TRUE(read_file(path) == expected) << path << " differs";
        } else {
            ADD_FAILURE() << path << " is gone";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Faults, testing::ValuesIn(fault_runs()),
                         [](const auto& row) { return run_name(row.param); });

// An output of no bytes that still holds allocated space, as a run ended by a signal could leave
// one on a system that allocates ahead: emptied all the same, so the space is not kept.
TEST(DiskSpaceOfAnExistingOutput, IsGivenBackWhenItHoldsNoBytes)
{
    constexpr long long ALLOCATED = 8 << 20;
    const TemporaryDirectory dir;
    write_file(dir.path("in.hex"), "-w:0x00000:0x1\nAB AB\n");
    write_file(dir.path("out"), "");
    if (!allocate_beyond_end(dir.path("out"), ALLOCATED))
        GTEST_SKIP() << skip_reason::FILE_SYSTEM
                     << "\nthe file system can't allocate space beyond a file's size here";
    const RunResult run = run_program({"-h", "in.hex", "out"}, {{}, dir.root.string()});
    EXPECT_EQ(run.status, 0) << run.printed;
    EXPECT_EQ(read_file(dir.path("out")), "\xAB");
    // Blocks of the file system and of its own records: far less than what was allocated.
    EXPECT_LE(space_allocated(dir.path("out")), 1 << 20);
}

} // namespace
