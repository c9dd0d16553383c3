// Inputs whose reported size is not what they hold, or that won't seek, served by a FUSE file
// system of the tests' own (tests/support/lying_size_fs.py): a size that lies, or changes while
// the file is read, never gives status 0 with a hex file that leaves bytes out or invents them,
// and a file that can't be repositioned is converted whole.
#include "codec/block_io.h"
#include "codec/hex_format.h"
#include "tests/support/files.h"
#include "tests/support/in_memory.h"
#include "tests/support/row_names.h"
#include "tests/support/run_program.h"
#include "tests/support/skip_reasons.h"

#include <gtest/gtest.h>

#include "driver/conversion_state.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using rows::PrintTo; // NOLINT(misc-unused-using-decls): GoogleTest finds it by ADL

namespace fs = std::filesystem;

// Debian's, by its full path: an interpreter of the user's own earlier in PATH may lack fusepy.
const std::string PYTHON = "/usr/bin/python3";
const std::string FUSERMOUNT = "/usr/bin/fusermount3";
const std::string MOUNT_FOLDER = "mnt";

constexpr std::size_t IMAGE_SIZE = 1 << 20;
static_assert(IMAGE_SIZE / 2 > ENCODER_READ_SIZE,
              "half of the image must be more than a block, which is counted by its reported size");
const std::string& served_image()
{
    static const std::string image = seeded_bytes(IMAGE_SIZE, 25);
    return image;
}

// The hex file of `image` as the program writes it from the input `name`, dated as
// SOURCE_DATE_EPOCH=0 dates it.
std::string hex_file_of(std::string_view image, const char* name)
{
    state.comment_time = 0;
    std::string text = encode_in_memory(image, name).output;
    state.comment_time.reset();
    return text;
}

// Made when a test first needs it, not when the tests are listed.
const std::string& hex_file()
{
    static const std::string text = hex_file_of(served_image(), "image.binary");
    return text;
}

// The first `count` lines of `text`.
std::string first_lines(const std::string& text, std::size_t count)
{
    std::size_t end = 0;
    for (std::size_t line = 0; line < count; ++line)
        end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

// The lies that the file system tells of each file's size, from the size of what it holds. Each
// is told of the image, as NAME.binary, and of its hex file, as NAME.hex.
struct Lie {
    const char* name;
    long long (*reported)(long long held);
};

const Lie LIES[] = {
    {"half", [](long long held) { return held / 2; }},
    {"twice", [](long long held) { return 2 * held; }},
    // What /proc reports.
    {"zero", [](long long) { return 0LL; }},
    // What /sys reports.
    {"page", [](long long) { return 4096LL; }},
    {"true", [](long long held) { return held; }},
};

// Why no FUSE file system can be mounted here; none when one may be.
std::optional<std::string> cannot_mount()
{
    const auto because = [](const std::string& detail) {
        return std::string(skip_reason::NO_FUSE) + "\n" + detail;
    };
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return because("/dev/fuse is missing, or this user may not open it");
    if (access(FUSERMOUNT.c_str(), X_OK) != 0) return because(FUSERMOUNT + " is missing");
    if (access(LYING_SIZE_FS, R_OK) != 0)
        return because(std::string(LYING_SIZE_FS) +
                       " can't be read here (a copy of the suite run elsewhere?)");
    if (run_executable(PYTHON, {"-c", "import fusepy"}).status != 0)
        return because(PYTHON + " can't import fusepy (Debian's python3-fusepy, with libfuse2)");
    return std::nullopt;
}

// A file that the file system serves: its name there, the file it takes its bytes from, and the
// size it reports.
struct FileToServe {
    std::string name;
    std::string source;
    long long reported_size;
};

// The lying file system, mounted at MOUNT_FOLDER in `dir` with `options` for the lifetime of the
// object, serving `files`, and unmounted when it ends, whatever the test did.
class LyingSizeMount {
  public:
    LyingSizeMount(const TemporaryDirectory& dir, const std::vector<FileToServe>& files,
                   const std::vector<std::string>& options = {})
        : folder(dir.path(MOUNT_FOLDER))
    {
        fs::create_directory(folder);
        std::vector<std::string> arguments{LYING_SIZE_FS};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(folder);
        for (const FileToServe& file : files)
            arguments.insert(arguments.end(),
                             {file.name, file.source, std::to_string(file.reported_size)});
        const RunResult run = run_executable(PYTHON, arguments);
        if (run.status == 0)
            mounted = true;
        else
            failure = std::string(skip_reason::NO_FUSE) +
                      "\nmounting the FUSE file system is not allowed here (" + run.printed +
                      run.errors + "status " + std::to_string(run.status) + ")";
    }
    ~LyingSizeMount()
    {
        // Lazily when it is still busy: the folder must not stay mounted inside a removed one.
        if (mounted && run_executable(FUSERMOUNT, {"-u", folder}).status != 0)
            run_executable(FUSERMOUNT, {"-u", "-z", folder});
    }
    LyingSizeMount(const LyingSizeMount&) = delete;
    LyingSizeMount& operator=(const LyingSizeMount&) = delete;

    // Why it is not mounted; none when it is.
    std::optional<std::string> failure;

  private:
    std::string folder;
    bool mounted = false;
};

// served_image() and its hex file, written into `dir`, each served under every lie, as NAME.binary
// and NAME.hex.
std::vector<FileToServe> lying_files(const TemporaryDirectory& dir)
{
    write_file(dir.path("image"), served_image());
    write_file(dir.path("hex"), hex_file());
    std::vector<FileToServe> files;
    for (const Lie& lie : LIES) {
        for (const auto& [suffix, source, held] :
             {std::tuple{".binary", "image", served_image().size()},
              std::tuple{".hex", "hex", hex_file().size()}})
            files.push_back({std::string(lie.name) + suffix, dir.path(source),
                             lie.reported(static_cast<long long>(held))});
    }
    return files;
}

// The output of a run that ended with `status`: `expected`, or a beginning of it when the run
// failed and so stopped short.
void expect_output(const std::string& output, const std::string& expected, int status)
{
    if (status == 0)
        EXPECT_TRUE(output == expected)
            << output.size() << " bytes written, " << expected.size() << " expected";
    else
        EXPECT_TRUE(std::string_view(expected).starts_with(output))
            << "the " << output.size() << " bytes written are no beginning of the "
            << expected.size() << " expected";
}

// Row: name, the file in the mounted folder, the option, what is printed, the status, the
// output's bytes. A run that fails has stopped short: its output is a beginning of those bytes.
struct LyingSizeCase {
    const char* name;
    const char* file;
    const char* option;
    const char* printed;
    int status;
    std::string (*output)();
};

const LyingSizeCase LYING_SIZE_CASES[] = {
    // Counted by its size, the data pass finds more after it: no more than the half that the
    // header announces.
    {"BinToHexHalf", "half.binary", "-p", "unable to read input 'mnt/half.binary'\n", 1,
     [] {
         return hex_file_of(std::string_view(served_image()).substr(0, served_image().size() / 2),
                            "mnt/half.binary");
     }},
    // The data pass comes up short: no line beyond the image's bytes.
    {"BinToHexTwice", "twice.binary", "-p", "unable to read input 'mnt/twice.binary'\n", 1,
     [] {
         return first_lines(hex_file_of(served_image() + served_image(), "mnt/twice.binary"),
                            2 + served_image().size() / BYTES_PER_LINE);
     }},
    // A block or less is counted by reading the file.
    {"BinToHexZero", "zero.binary", "-p", "", 0,
     [] { return hex_file_of(served_image(), "mnt/zero.binary"); }},
    {"BinToHexPage", "page.binary", "-p", "", 0,
     [] { return hex_file_of(served_image(), "mnt/page.binary"); }},
    {"BinToHexTrue", "true.binary", "-p", "", 0,
     [] { return hex_file_of(served_image(), "mnt/true.binary"); }},
    // The decoder reads to the end, whatever the size.
    {"HexToBinHalf", "half.hex", "-h", "", 0, [] { return served_image(); }},
    {"HexToBinTwice", "twice.hex", "-h", "", 0, [] { return served_image(); }},
    {"HexToBinZero", "zero.hex", "-h", "", 0, [] { return served_image(); }},
    {"HexToBinPage", "page.hex", "-h", "", 0, [] { return served_image(); }},
    {"HexToBinTrue", "true.hex", "-h", "", 0, [] { return served_image(); }},
};

class LyingSize : public testing::TestWithParam<LyingSizeCase> {};

TEST_P(LyingSize, NeverGivesAFileThatPassesWithOtherBytes)
{
    if (const auto why = cannot_mount()) GTEST_SKIP() << *why;
    const LyingSizeCase& c = GetParam();
    const TemporaryDirectory dir;
    const LyingSizeMount mount(dir, lying_files(dir));
    if (mount.failure) GTEST_SKIP() << *mount.failure;
    const std::string input = MOUNT_FOLDER + "/" + c.file;
    const RunResult run = run_program({c.option, input, "out"},
                                      {{}, dir.root.string(), {{"SOURCE_DATE_EPOCH", "0"}}});
    EXPECT_EQ(run.printed, c.printed);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, "");
    expect_output(read_file(dir.path("out")), c.output(), run.status);
}

INSTANTIATE_TEST_SUITE_P(Rows, LyingSize, testing::ValuesIn(LYING_SIZE_CASES), rows::ByName());

// The file system's options: files that can't be repositioned, and files that report 4 KiB
// less once a read has reached their end.
const std::vector<std::string> UNSEEKABLE = {"--unseekable"};
const std::vector<std::string> SHRINKS = {"--shrink-at-end", "4096"};
const std::vector<std::string> UNSEEKABLE_AND_SHRINKS = {"--unseekable", "--shrink-at-end", "4096"};

// Row: name, the image's size, the option (the input is the image for -p, its hex file for -h),
// the file system's options, and whether the run ends with the read error. A file that can't be
// repositioned is read once, whatever its size, as a pipe is; a file that reports a smaller size
// once it has been read to its end was cut while it was read, and the zeros that a read racing
// the cut can give must not pass.
struct ServedFileCase {
    const char* name;
    std::size_t image_size;
    const char* option;
    std::vector<std::string> file_system_options;
    bool read_error;
};

const ServedFileCase SERVED_FILE_CASES[] = {
    {"BinToHexUnseekableSmall", 1000, "-p", UNSEEKABLE, false},
    {"BinToHexUnseekableOneBlock", ENCODER_READ_SIZE, "-p", UNSEEKABLE, false},
    {"BinToHexUnseekableOneBlockAndOne", ENCODER_READ_SIZE + 1, "-p", UNSEEKABLE, false},
    {"BinToHexUnseekableThreeBlocksAndFive", 3 * ENCODER_READ_SIZE + 5, "-p", UNSEEKABLE, false},
    {"HexToBinUnseekableSmall", 1000, "-h", UNSEEKABLE, false},
    {"HexToBinUnseekableThreeBlocksAndFive", 3 * ENCODER_READ_SIZE + 5, "-h", UNSEEKABLE, false},
    // Counted by reading it, and by its size.
    {"BinToHexShrinksOneBlock", ENCODER_READ_SIZE, "-p", SHRINKS, true},
    {"BinToHexShrinksThreeBlocksAndFive", 3 * ENCODER_READ_SIZE + 5, "-p", SHRINKS, true},
    {"BinToHexUnseekableShrinks", ENCODER_READ_SIZE, "-p", UNSEEKABLE_AND_SHRINKS, true},
};

class ServedFile : public testing::TestWithParam<ServedFileCase> {};

TEST_P(ServedFile, ConvertsAsItsCopyOnDiskOrGivesTheReadError)
{
    if (const auto why = cannot_mount()) GTEST_SKIP() << *why;
    const ServedFileCase& c = GetParam();
    const TemporaryDirectory dir;
    // The copy on disk under the same name, from a folder of its own: the comment lines agree.
    const std::string file = MOUNT_FOLDER + "/input";
    fs::create_directories(dir.path("disk/" + MOUNT_FOLDER));
    const std::string copy = dir.path("disk/" + file);
    const std::string image = seeded_bytes(c.image_size, 32);
    write_file(copy, std::string(c.option) == "-p" ? image : hex_file_of(image, "image.binary"));
    const LyingSizeMount mount(dir, {{"input", copy, static_cast<long long>(fs::file_size(copy))}},
                               c.file_system_options);
    if (mount.failure) GTEST_SKIP() << *mount.failure;
    const EnvironmentChanges epoch = {{"SOURCE_DATE_EPOCH", "0"}};
    const RunResult from_disk = run_program({c.option, file, "out"}, {{}, dir.path("disk"), epoch});
    ASSERT_EQ(from_disk.status, 0);
    const RunResult run = run_program({c.option, file, "out"}, {{}, dir.root.string(), epoch});
    EXPECT_EQ(run.printed, c.read_error ? "unable to read input '" + file + "'\n" : "");
    EXPECT_EQ(run.status, c.read_error ? 1 : 0);
    EXPECT_EQ(run.errors, "");
    expect_output(read_file(dir.path("out")), read_file(dir.path("disk/out")), run.status);
}

INSTANTIATE_TEST_SUITE_P(Rows, ServedFile, testing::ValuesIn(SERVED_FILE_CASES), rows::ByName());

} // namespace
