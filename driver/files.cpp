#include "driver/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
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
#else
constexpr char HEX_INPUT_MODE[] = "r";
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
#else
bool is_same_file(int first, int second)
{
    struct stat a;
    struct stat b;
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && S_ISREG(a.st_mode) &&
           S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
#endif

// Opens the output without emptying it, so that it can first be compared with the input, which
// it must not destroy.
std::FILE* open_output(const char* name, std::FILE* input)
{
    int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_BINARY, 0666);
    if (fd < 0) return nullptr;
    if (is_same_file(fileno(input), fd)) {
        close(fd);
        return nullptr;
    }
    // "/dev/stdout" redirected to a file: a second open of that file would empty what the shell
    // appended to and write the data over the messages from its start. Written through standard
    // output's own open file instead, data and messages follow each other in order.
    const bool is_standard_output = is_same_file(fileno(stdout), fd);
    if (is_standard_output) {
        close(fd);
        fd = dup(fileno(stdout));
        if (fd < 0) return nullptr;
    }
    struct stat status;
    if (!is_standard_output &&
        (fstat(fd, &status) != 0 ||
         (S_ISREG(status.st_mode) && status.st_size > 0 && ftruncate(fd, 0) != 0))) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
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

// As many links as the system follows before it gives up on a loop.
constexpr int MAX_LINKS_FOLLOWED = 40;

// Whether the output could be opened for writing, found out without creating or emptying it.
// Recurses once per link of a dangling chain, MAX_LINKS_FOLLOWED times at most.
// NOLINTNEXTLINE(misc-no-recursion)
bool output_could_open(const char* name, int links_followed = 0)
{
    int fd = open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    if (errno == ENXIO) // a FIFO that nobody reads yet: opening it for real would wait
        return true;
    if (errno != ENOENT) return false;
    // Created only for the test and removed at once: O_EXCL makes sure the file removed is ours.
    fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // O_EXCL never follows a link, but a real open does and creates the missing target
        // of a dangling one: that target is what is tested then.
        if (errno != EEXIST || links_followed == MAX_LINKS_FOLLOWED) return false;
        const std::string target = link_target(name);
        return !target.empty() && output_could_open(target.c_str(), links_followed + 1);
    }
    close(fd);
    unlink(name);
    return true;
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
