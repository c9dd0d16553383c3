// Every fault around the files, end to end, in both directions where it applies to both: the
// exact lines printed, the exit status, and what is left on disk.
#include "tests/support/files.h"
#include "tests/support/in_memory.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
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
// passed (relative to the test's directory), what is printed, exit status, what is left on
// disk, and whether it needs permission bits to hold (they don't for root).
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
    if (c.stage == symbolic_link || c.stage == dangling_link || c.stage == dangling_link_nowhere)
        GTEST_SKIP() << "MinGW's std::filesystem can't make symbolic links (and Windows allows "
                        "them only with a privilege); hard links cover the same-file test";
#endif
    const TemporaryDirectory dir;
    const std::string& input = option == 'p' ? IMAGE : HEX_FILE;
    c.stage(dir, input);
    const RunResult run =
        run_program({std::string("-") + option, c.input, c.output}, {{}, dir.root.string()});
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
