#pragma once

// Where the tests tell the operating systems apart. The build says which system it is for and
// picks platform_posix.cpp or platform_windows.cpp, as it does for the program; a test that
// can't be staged on a system asks ON_WINDOWS and skips.

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

inline constexpr bool ON_WINDOWS = TARVIK_TESTS_ON_WINDOWS;

// The path that a file name as the program takes it leads to, and back: the name's bytes on
// POSIX systems, its UTF-8 on Windows (where the program reads its names from the wide command
// line and gives them to the system in UTF-16).
std::filesystem::path path_of_name(const std::string& name);
std::string name_of_path(const std::filesystem::path& path);

// The folder for the tests' own directories.
std::filesystem::path temporary_folder();

// Whether the tests run as a user whom permission bits don't stop.
bool runs_as_superuser();

// Sets the process's local time zone to `zone`, as TZ names it, or to the system's own when
// there is none.
void set_time_zone(const std::optional<std::string>& zone);

// Makes a FIFO at `path`; false when it can't (Windows' file system has none).
bool make_fifo(const std::string& path);

// Binds a Unix socket at `path` and closes it: the socket stays in its folder, and an open for
// writing fails on it. False when it can't (Windows' file system has none).
bool make_socket(const std::string& path);

// Allocates `bytes` of disk space to the file at `path` beyond its end, leaving its size as it is,
// as a run ended by a signal could leave a file on a system that allocates ahead: fallocate's
// FALLOC_FL_KEEP_SIZE on Linux; on Windows the allocation size, or under Wine, which lacks it,
// the Unix fallocate(1). False when the system or its file system can't.
bool allocate_beyond_end(const std::string& path, long long bytes);

// The disk space that the file at `path` takes, in bytes; -1 when it can't be told.
long long space_allocated(const std::string& path);

// Opens `path` for writing and holds it as a writer would that another Tarvik run is: with an
// exclusive flock on POSIX systems, with write access on Windows. The descriptor, or -1.
int hold_as_writer(const std::string& path);

// Opens `path` for reading and holds it as a reader that locks it would: with a shared flock on
// POSIX systems, denying writers on Windows. The descriptor, or -1.
int hold_as_reader(const std::string& path);

// Lets go of a descriptor from hold_as_writer or hold_as_reader.
void release_writer(int fd);

// Attaches a loop device to the file at `backing` and returns the device's name, or nothing when
// that can't be done here (no losetup, no loop devices, not root, Windows).
std::optional<std::string> attach_loop_device(const std::string& backing);

// Detaches a loop device that attach_loop_device attached.
void detach_loop_device(const std::string& device);

// Makes a second node at `path` for the block device `device`, with its device number. False
// when it can't (no privilege, a file system mounted without devices, Windows).
bool make_device_node(const std::string& path, const std::string& device);

// A named pipe that a thread of its own fills with `bytes` once a reader opens it, then closes:
// a FIFO "fifo" in `folder`, or, on Windows, which keeps its named pipes apart from the file
// system, a pipe under \\.\pipe\ named after the folder.
class FilledNamedPipe {
  public:
    FilledNamedPipe(const std::filesystem::path& folder, std::string bytes);
    // Lets the writer go should no reader ever have opened the pipe, and waits for it.
    ~FilledNamedPipe();
    FilledNamedPipe(const FilledNamedPipe&) = delete;
    FilledNamedPipe& operator=(const FilledNamedPipe&) = delete;

    bool made() const
    {
        return writer.joinable();
    }
    // The pipe's name for a program that starts in the folder.
    const std::string& name() const
    {
        return pipe_name;
    }

  private:
    std::string pipe_name;
    std::string path; // the name for the test, which runs elsewhere
    std::string bytes;
    std::thread writer;
};
