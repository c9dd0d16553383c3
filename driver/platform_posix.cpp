#include "driver/platform.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#endif

const char PATH_SEPARATORS[] = "/";
const char MANUAL_PAGES_LINE[] =
    "The manual: man Tarvik, and man 5 tarvik-hex for the file format.\n";

namespace {

// Descriptors 0, 1 and 2 as the program found them: true for one that was closed.
std::array<bool, 3> closed_at_start{};

bool was_closed_at_start(int fd)
{
    return fd >= 0 && fd <= 2 && closed_at_start[static_cast<std::size_t>(fd)];
}

// Whether `name` is one of the names of a standard stream that was closed at start, which now
// lead to the null device.
bool names_closed_stream(std::string_view name)
{
    static constexpr std::array<std::array<std::string_view, 3>, 3> names = {{
        {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"},
        {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"},
        {"/dev/stderr", "/dev/fd/2", "/proc/self/fd/2"},
    }};
    for (std::size_t fd = 0; fd < names.size(); ++fd)
        if (closed_at_start[fd] && std::ranges::find(names[fd], name) != names[fd].end())
            return true;
    return false;
}

} // namespace

void open_closed_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number: `fd` itself, since those below it are open by now.
        const int null = open("/dev/null", O_RDWR);
        if (null < 0) continue;
        if (null != fd) {
            dup2(null, fd);
            close(null);
        }
        closed_at_start[static_cast<std::size_t>(fd)] = true;
    }
}

char** arguments_as_typed(int&, char** argv)
{
    return argv;
}

void use_binary_standard_output()
{
    // One mode for text and binary: nothing to change.
}

bool write_text(std::FILE* stream, std::string_view text)
{
    if (was_closed_at_start(fileno(stream))) return false;
    return text.empty() || std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

void let_stopped_writes_fail()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool is_terminal(std::FILE* file)
{
    return isatty(fileno(file)) != 0;
}

namespace {

// Closes `fd` when `file` is null, as the failed fdopen of it left it: the one way to it.
std::FILE* stream_or_close(std::FILE* file, int fd)
{
    if (file == nullptr && fd >= 0) close(fd);
    return file;
}

bool names_standard_input(std::string_view name)
{
    static constexpr std::array<std::string_view, 3> names = {"/dev/stdin", "/dev/fd/0",
                                                              "/proc/self/fd/0"};
    return std::ranges::find(names, name) != names.end();
}

} // namespace

std::FILE* open_for_reading(const char* name)
{
    if (names_closed_stream(name)) return nullptr;
    std::FILE* file = std::fopen(name, "rb");
    // Linux opens none of standard input's names again for a socket (ENXIO), nor for a pipe
    // that another user made (EACCES): such an input is read through its own open file, as
    // standard output's names are written through theirs.
    if (file != nullptr || !names_standard_input(name)) return file;
    const int fd = dup(STDIN_FILENO);
    if (fd < 0) return nullptr;
    return stream_or_close(fdopen(fd, "rb"), fd);
}

namespace {

FileStatus status_from(const struct stat& status)
{
    if (S_ISREG(status.st_mode)) return {REGULAR_FILE, static_cast<long long>(status.st_size)};
    if (S_ISDIR(status.st_mode)) return {DIRECTORY_FILE};
    if (S_ISCHR(status.st_mode)) return {CHARACTER_FILE};
    if (S_ISFIFO(status.st_mode)) return {PIPE_FILE};
    if (S_ISSOCK(status.st_mode)) return {SOCKET_FILE};
    return {OTHER_FILE};
}

} // namespace

FileStatus status_of(std::FILE* file)
{
    if (was_closed_at_start(fileno(file))) return {};
    struct stat status;
    if (fstat(fileno(file), &status) != 0) return {};
    return status_from(status);
}

FileStatus status_of(const char* name)
{
    if (names_closed_stream(name)) return {};
    struct stat status;
    if (stat(name, &status) != 0) return {errno == ENOENT ? MISSING_FILE : UNKNOWN_FILE};
    return status_from(status);
}

bool rewind_stream(std::FILE* file)
{
    return std::fseek(file, 0, SEEK_SET) == 0;
}

namespace {

int open_temporary_descriptor()
{
    // tmpfile() always takes /tmp, however small; TMPDIR names the place the user has room in.
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') folder = "/tmp";
#ifdef O_TMPFILE
    // Without a name from the start: nothing is left in the folder even if the process dies.
    const int unnamed = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return unnamed;
#endif
    // A system or file system without O_TMPFILE: a named file, unnamed again at once.
    std::string path = std::string(folder) + "/Tarvik-XXXXXX";
    const int named = mkstemp(path.data());
    if (named >= 0) unlink(path.c_str());
    return named;
}

} // namespace

std::FILE* open_temporary_file()
{
    const int fd = open_temporary_descriptor();
    return fd >= 0 ? stream_or_close(fdopen(fd, "w+b"), fd) : nullptr;
}

std::FILE* open_for_writing(const char* name)
{
    if (names_closed_stream(name)) return nullptr;
    const int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    return fd >= 0 ? stream_or_close(fdopen(fd, "wb"), fd) : nullptr;
}

std::FILE* open_standard_output_again()
{
    if (was_closed_at_start(STDOUT_FILENO)) return nullptr;
    const int fd = dup(fileno(stdout));
    return fd >= 0 ? stream_or_close(fdopen(fd, "wb"), fd) : nullptr;
}

bool empty_file(std::FILE* file)
{
    struct stat status;
    if (fstat(fileno(file), &status) != 0) return false;
    // One with no bytes and no space is left alone: on ext4 a truncation makes the next close
    // write the whole file out at once (auto_da_alloc).
    return (status.st_size == 0 && status.st_blocks == 0) || ftruncate(fileno(file), 0) == 0;
}

bool names_standard_output(std::string_view name)
{
    static constexpr std::array<std::string_view, 3> names = {"/dev/stdout", "/dev/fd/1",
                                                              "/proc/self/fd/1"};
    return std::ranges::find(names, name) != names.end();
}

namespace {

// A block device has as many nodes as anyone makes: the device number is what names it.
bool same_file(const struct stat& a, const struct stat& b)
{
    if (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode)) return a.st_rdev == b.st_rdev;
    return ((S_ISREG(a.st_mode) && S_ISREG(b.st_mode)) ||
            (S_ISFIFO(a.st_mode) && S_ISFIFO(b.st_mode))) &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file that a loop device reads and writes, by the device and inode of the file system it
// lies on.
struct BackingFile {
    bool found = false;
    unsigned major_number = 0;
    unsigned minor_number = 0;
    unsigned long long inode = 0;
};

// The backing file of the loop device open as `fd`, of status `status`; none found for any
// other file, and on a system without loop devices.
BackingFile backing_file_of([[maybe_unused]] int fd, [[maybe_unused]] const struct stat& status)
{
#ifdef __linux__
    loop_info64 info{};
    if (!S_ISBLK(status.st_mode) || ioctl(fd, LOOP_GET_STATUS64, &info) != 0) return {};
    // The kernel's own encoding of a device number, which need not be the C library's.
    const auto device = static_cast<unsigned long long>(info.lo_device);
    return {true, static_cast<unsigned>((device & 0xfff00U) >> 8),
            static_cast<unsigned>((device & 0xffU) | ((device >> 12) & 0xfff00U)),
            static_cast<unsigned long long>(info.lo_inode)};
#else
    return {};
#endif
}

bool is_backing_file(const BackingFile& backing, const struct stat& status)
{
    return backing.found && S_ISREG(status.st_mode) &&
           major(status.st_dev) == backing.major_number &&
           minor(status.st_dev) == backing.minor_number && status.st_ino == backing.inode;
}

// A loop device is another way to the bytes of its backing file, and two loop devices on one
// file are two ways to the same bytes.
bool same_bytes_through_loop(int first, const struct stat& a, int second, const struct stat& b)
{
    const BackingFile behind_a = backing_file_of(first, a);
    const BackingFile behind_b = backing_file_of(second, b);
    if (behind_a.found && behind_b.found)
        return behind_a.major_number == behind_b.major_number &&
               behind_a.minor_number == behind_b.minor_number && behind_a.inode == behind_b.inode;
    return is_backing_file(behind_a, b) || is_backing_file(behind_b, a);
}

} // namespace

bool is_same_file(std::FILE* first, std::FILE* second)
{
    struct stat a;
    struct stat b;
    return fstat(fileno(first), &a) == 0 && fstat(fileno(second), &b) == 0 &&
           (same_file(a, b) || same_bytes_through_loop(fileno(first), a, fileno(second), b));
}

bool is_same_file_by_name(const char* name, std::FILE* file)
{
    struct stat a;
    struct stat b;
    return stat(name, &a) == 0 && fstat(fileno(file), &b) == 0 && same_file(a, b);
}

bool pipe_written_by_standard_stream(std::FILE* file)
{
    struct stat pipe;
    if (fstat(fileno(file), &pipe) != 0 || !S_ISFIFO(pipe.st_mode)) return false;
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat stream;
        const int flags = fcntl(fd, F_GETFL);
        if (!was_closed_at_start(fd) && flags >= 0 && (flags & O_ACCMODE) != O_RDONLY &&
            fstat(fd, &stream) == 0 && same_file(pipe, stream))
            return true;
    }
    return false;
}

bool lock_output(std::FILE* file)
{
    return flock(fileno(file), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// By stat, which follows a name such as "/dev/stdin" to an unnamed pipe too.
bool is_same_fifo(const char* first, const char* second)
{
    struct stat a;
    struct stat b;
    return stat(first, &a) == 0 && stat(second, &b) == 0 && S_ISFIFO(a.st_mode) &&
           S_ISFIFO(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string link_target(const char* name)
{
    char target[4096];
    const ssize_t length = readlink(name, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) return "";
    std::string path(target, static_cast<std::size_t>(length));
    const char* slash = std::strrchr(name, '/');
    if (path.front() != '/' && slash != nullptr)
        path.insert(0, name, static_cast<std::size_t>(slash - name) + 1);
    return path;
}

bool may_write(const char* path, bool folder)
{
    return faccessat(AT_FDCWD, path, folder ? W_OK | X_OK : W_OK, AT_EACCESS) == 0;
}
