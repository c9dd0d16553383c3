/*
 * Carries out the tests' platform helpers with POSIX calls: names pass to paths unchanged, and
 * failures come back as false, -1 or nothing rather than as exceptions. The hold functions hand
 * the caller an open descriptor whose flock lasts until release_writer closes it. Loop devices go
 * through the external losetup, run by run_executable. FilledNamedPipe pairs a FIFO with a writer
 * thread, which its destructor must release and join.
 */
#include "tests/support/platform.h"

#include "tests/support/run_program.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

fs::path path_of_name(const std::string& name)
{
    return name;
}

std::string name_of_path(const fs::path& path)
{
    return path.string();
}

// By the program's own rule: TMPDIR when it is set and not empty, else /tmp. The library's
// temp_directory_path() fails on an empty one.
fs::path temporary_folder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? fs::path(folder) : fs::path("/tmp");
}

bool runs_as_superuser()
{
    return geteuid() == 0;
}

void set_time_zone(const std::optional<std::string>& zone)
{
    if (zone)
        setenv("TZ", zone->c_str(), 1);
    else
        unsetenv("TZ");
    // The C library takes up the changed TZ for local times here; localtime_r, for one, need not
    // reread it by itself.
    tzset();
}

bool make_fifo(const std::string& path)
{
    return mkfifo(path.c_str(), 0600) == 0;
}

bool make_socket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison is >= because copy() adds no terminator: at least one byte of the zeroed
    // sun_path has to stay as the closing NUL.
    if (path.size() >= sizeof address.sun_path) return false; // a folder too deep for its name
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

int hold_as_writer(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // LOCK_NB makes a conflicting lock fail at once, so the test gets -1 instead of waiting for
    // the other holder.
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool allocate_beyond_end([[maybe_unused]] const std::string& path, [[maybe_unused]] long long bytes)
{
#ifdef FALLOC_FL_KEEP_SIZE
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool allocated = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes) == 0;
    close(fd);
    // The success of the call isn't enough: the blocks that the system reports for the file must
    // cover the request too.
    return allocated && space_allocated(path) >= bytes;
#else
    return false;
#endif
}

long long space_allocated(const std::string& path)
{
    struct stat status;
    // On Linux st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks
    // give 4096.
    return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_blocks) * 512 : -1;
}

int hold_as_reader(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void release_writer(int fd)
{
    if (fd >= 0) close(fd);
}

std::optional<std::string> attach_loop_device(const std::string& backing)
{
    if (geteuid() != 0) return std::nullopt;
    for (const char* losetup : {"/usr/sbin/losetup", "/sbin/losetup"}) {
        if (access(losetup, X_OK) != 0) continue;
        RunResult run = run_executable(losetup, {"--find", "--show", backing});
        // With --show, losetup prints the device's name and a line feed, as in "/dev/loop0\n"; the
        // line feed is cut off below. The first executable losetup decides: its failure doesn't
        // lead to a try of the second path.
        if (run.status != 0 || !run.printed.ends_with('\n')) return std::nullopt;
        run.printed.pop_back();
        return run.printed;
    }
    return std::nullopt;
}

void detach_loop_device(const std::string& device)
{
    for (const char* losetup : {"/usr/sbin/losetup", "/sbin/losetup"})
        if (access(losetup, X_OK) == 0) {
            run_executable(losetup, {"--detach", device});
            return;
        }
}

bool make_device_node(const std::string& path, const std::string& device)
{
    struct stat status;
    if (stat(device.c_str(), &status) != 0 || !S_ISBLK(status.st_mode) ||
        mknod(path.c_str(), S_IFBLK | 0600, status.st_rdev) != 0)
        return false;
    // A file system mounted without devices has the node, but no open of it works.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

FilledNamedPipe::FilledNamedPipe(const fs::path& folder, std::string bytes)
    : pipe_name("fifo"), path((folder / "fifo").string()), bytes(std::move(bytes))
{
    // Without a FIFO no thread starts, so made() is false and the destructor has nothing to join.
    if (!make_fifo(path)) return;
    writer = std::thread([this] {
        const int fd = open(path.c_str(), O_WRONLY); // waits for a reader
        if (fd < 0) return;
        std::size_t written = 0;
        // `this->` is needed: plain `bytes` would name the constructor's parameter, already moved
        // from. One write may take only part, so the loop goes on from `written`.
        while (written < this->bytes.size()) {
            const ssize_t put =
                write(fd, this->bytes.data() + written, this->bytes.size() - written);
            if (put <= 0) break;
            written += static_cast<std::size_t>(put);
        }
        close(fd);
    });
}

FilledNamedPipe::~FilledNamedPipe()
{
    if (!made()) return;
    // A non-blocking open for reading succeeds even with no writer there, and lets a writer still
    // blocked in its own open go on. It is closed only after the join, so the writer doesn't lose
    // its last reader midway.
    const int release = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (release >= 0) close(release);
}
