#include "driver/files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#endif

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

// The hex file is text, but the decoder drops carriage returns and stops at 0x1A by rules of its
// own. Windows' text mode would get there first and by other rules (it keeps a carriage return
// that no line feed follows, turns CR CR LF into CR LF, and ends a file at 0x1A for good), so
// there the file is read in binary mode. POSIX systems have one mode for both.
#ifdef _WIN32
constexpr char HEX_INPUT_MODE[] = "rb";
constexpr char PATH_SEPARATORS[] = "/\\";
// Windows has no names for standard output.
constexpr std::array<std::string_view, 0> STANDARD_OUTPUT_NAMES{};
#else
constexpr char HEX_INPUT_MODE[] = "r";
constexpr char PATH_SEPARATORS[] = "/";
constexpr std::array<std::string_view, 3> STANDARD_OUTPUT_NAMES = {"/dev/stdout", "/dev/fd/1",
                                                                   "/proc/self/fd/1"};
#endif

std::FILE* open_input(const char* name, ConversionMode mode)
{
    std::FILE* file = std::fopen(name, mode == MODE_HEX_TO_BIN ? HEX_INPUT_MODE : "rb");
    if (file == nullptr) return nullptr;
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

#ifdef _WIN32
// Windows has no inode numbers (st_ino is always 0): a file is known by its volume's serial
// number and its index on that volume, which hard links share.
bool is_same_file(int first, int second)
{
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    const auto handle = [](int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); };
    return GetFileType(handle(first)) == FILE_TYPE_DISK &&
           GetFileType(handle(second)) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle(first), &a) != 0 &&
           GetFileInformationByHandle(handle(second), &b) != 0 &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Windows' named pipes live apart from the file system, with no identity that stat could show.
bool is_same_fifo(const char*, const char*)
{
    return false;
}
#else
bool is_same_file(int first, int second)
{
    struct stat a;
    struct stat b;
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 &&
           ((S_ISREG(a.st_mode) && S_ISREG(b.st_mode)) ||
            (S_ISFIFO(a.st_mode) && S_ISFIFO(b.st_mode))) &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether both names lead to one FIFO or pipe ("/dev/stdin" names a pipe too). Opening it as the
// input would wait for a writer, and once open, Tarvik would wait for the end of a pipe that it
// writes itself.
bool is_same_fifo(const char* first, const char* second)
{
    struct stat a;
    struct stat b;
    return stat(first, &a) == 0 && stat(second, &b) == 0 && S_ISFIFO(a.st_mode) &&
           S_ISFIFO(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
#endif

bool names_standard_output(std::string_view name)
{
    return std::ranges::find(STANDARD_OUTPUT_NAMES, name) != STANDARD_OUTPUT_NAMES.end();
}

// Opens the output without emptying it, so that it can first be compared with the input, which
// it must not destroy.
std::FILE* open_output(const char* name, std::FILE* input)
{
    // Standard output by its own name is written through its open file: a second open of a file
    // that the shell appended to would empty it and write the data over the messages from its
    // start. Any other name is opened and emptied, whatever standard output is.
    const bool is_standard_output = names_standard_output(name);
    // With standard output closed, its descriptor may be the input's; the same-file test
    // refuses that one.
    const int fd = is_standard_output ? dup(fileno(stdout))
                                      : open(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_BINARY, 0666);
    if (fd < 0) return nullptr;
    struct stat status;
    std::FILE* file = nullptr;
    if (is_same_file(fileno(input), fd) || fstat(fd, &status) != 0 ||
        (!is_standard_output && S_ISREG(status.st_mode) && status.st_size > 0 &&
         ftruncate(fd, 0) != 0) ||
        (file = fdopen(fd, "wb")) == nullptr)
        close(fd);
    return file;
}

// The path a symbolic link at `name` points to, relative to the link's own directory as the
// system resolves it; empty when `name` is no link.
std::string link_target(const char* name)
{
#ifdef _WIN32
    // The C runtime can't read a link; an output at a dangling one counts as not openable.
    (void)name;
    return "";
#else
    char target[4096];
    const ssize_t length = readlink(name, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) return "";
    std::string path(target, static_cast<std::size_t>(length));
    const char* slash = std::strrchr(name, '/');
    if (path.front() != '/' && slash != nullptr)
        path.insert(0, name, static_cast<std::size_t>(slash - name) + 1);
    return path;
#endif
}

// Whether this user may write `path` (or with `folder`, make a file in it) by the rules that an
// open applies.
bool may_write(const char* path, bool folder)
{
#ifdef _WIN32
    // Windows' C runtime knows only the read-only attribute of a file; every folder is writable
    // as far as it can tell.
    return folder || _access(path, W_OK) == 0;
#else
    return faccessat(AT_FDCWD, path, folder ? W_OK | X_OK : W_OK, AT_EACCESS) == 0;
#endif
}

// The folder a new file at `name` would be made in.
std::string folder_of(const std::string& name)
{
    const std::size_t separator = name.find_last_of(PATH_SEPARATORS);
    if (separator == std::string::npos) return ".";
    return name.substr(0, separator == 0 ? 1 : separator);
}

// As many links as the system follows before it gives up on a loop.
constexpr int MAX_LINKS_FOLLOWED = 40;

// Whether the output could be opened for writing, found out by looking only: nothing is opened,
// created, emptied or removed there, so a FIFO's reader is not woken, and a run on the same name
// is not disturbed. Recurses once per link of a dangling chain, MAX_LINKS_FOLLOWED times at
// most.
// NOLINTNEXTLINE(misc-no-recursion)
bool output_could_open(const char* name, int links_followed = 0)
{
    if (*name == '\0') return false;
    struct stat status;
    if (names_standard_output(name)) return fstat(fileno(stdout), &status) == 0;
    if (stat(name, &status) == 0) {
        // An open for writing fails on a directory and on a socket; on a FIFO it waits for a
        // reader and then succeeds.
#ifdef S_ISSOCK
        if (S_ISSOCK(status.st_mode)) return false;
#endif
        return !S_ISDIR(status.st_mode) && may_write(name, false);
    }
    if (errno != ENOENT) return false;
    // A real open follows a dangling link and creates its missing target: that target is what
    // is looked at then.
    const std::string target = link_target(name);
    if (!target.empty())
        return links_followed < MAX_LINKS_FOLLOWED &&
               output_could_open(target.c_str(), links_followed + 1);
    const std::string folder = folder_of(name);
    return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           may_write(folder.c_str(), true);
}

} // namespace

void use_binary_standard_output()
{
#ifdef _WIN32
    // Messages end in a bare line feed on every platform: Windows' text mode would add a
    // carriage return before it.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

ConversionMode mode_for_option(const char* option)
{
    if (std::strcmp(option, "-p") == 0) return MODE_BIN_TO_HEX;
    if (std::strcmp(option, "-h") == 0) return MODE_HEX_TO_BIN;
    return MODE_NONE;
}

bool open_files(const char* in_name, const char* out_name, ConversionMode mode)
{
    if (is_same_fifo(in_name, out_name)) {
        std::printf(OPEN_OUTPUT_ERROR_FORMAT, out_name);
        return false;
    }
    state.in_file = open_input(in_name, mode);
    state.out_file = state.in_file != nullptr ? open_output(out_name, state.in_file) : nullptr;
    const bool output_failed =
        state.in_file != nullptr ? state.out_file == nullptr : !output_could_open(out_name);
    if (state.in_file == nullptr) std::printf(OPEN_INPUT_ERROR_FORMAT, in_name);
    if (output_failed) std::printf(OPEN_OUTPUT_ERROR_FORMAT, out_name);
    return state.in_file != nullptr && state.out_file != nullptr;
}

bool close_files()
{
    if (state.in_file != nullptr) {
        std::fclose(state.in_file);
        state.in_file = nullptr;
    }
    bool written = true;
    if (state.out_file != nullptr) {
        written = std::ferror(state.out_file) == 0;
        written = std::fclose(state.out_file) == 0 && written;
        state.out_file = nullptr;
    }
    return written;
}
