#include "driver/platform.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

const char PATH_SEPARATORS[] = "/";

char** arguments_as_typed(int&, char** argv)
{
    return argv;
}

void use_binary_standard_output()
{
    // One mode for text and binary: nothing to change.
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

bool names_standard_input(std::string_view name)
{
    static constexpr std::array<std::string_view, 3> names = {"/dev/stdin", "/dev/fd/0",
                                                              "/proc/self/fd/0"};
    return std::ranges::find(names, name) != names.end();
}

} // namespace

std::FILE* open_for_reading(const char* name)
{
    std::FILE* file = std::fopen(name, "rb");
    // Linux opens none of standard input's names again for a socket (ENXIO), nor for a pipe
    // that another user made (EACCES): such an input is read through its own open file, as
    // standard output's names are written through theirs.
    if (file != nullptr || !names_standard_input(name)) return file;
    const int fd = dup(STDIN_FILENO);
    if (fd < 0) return nullptr;
    file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}

int status_of(const char* name, struct stat* status)
{
    return stat(name, status);
}

bool rewind_stream(std::FILE* file)
{
    return std::fseek(file, 0, SEEK_SET) == 0;
}

int open_temporary_file()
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

int open_for_writing(const char* name)
{
    return open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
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

} // namespace

bool is_same_file(int first, int second)
{
    struct stat a;
    struct stat b;
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && same_file(a, b);
}

bool is_same_file_by_name(const char* name, int fd)
{
    struct stat a;
    struct stat b;
    return stat(name, &a) == 0 && fstat(fd, &b) == 0 && same_file(a, b);
}

bool lock_output(int fd)
{
    return flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

bool empty_file(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0) return false;
    return (status.st_size == 0 && status.st_blocks == 0) || ftruncate(fd, 0) == 0;
}

// ("/dev/stdin" names a pipe too.) Opening it as the input would wait for a writer, and once
// open, Tarvik would wait for the end of a pipe that it writes itself.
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

bool is_socket(const struct stat& status)
{
    return S_ISSOCK(status.st_mode);
}
