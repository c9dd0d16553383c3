#pragma once

// The one place where the tests tell the operating systems apart. A test that can't be staged
// on one asks these flags and skips; what only one system can do is done here, in
// platform_posix.cpp or platform_windows.cpp, chosen by the build.

#include <string>
#include <thread>

#ifdef _WIN32
inline constexpr bool ON_WINDOWS = true;
#else
inline constexpr bool ON_WINDOWS = false;
#endif
#ifdef __linux__
inline constexpr bool ON_LINUX = true;
#else
inline constexpr bool ON_LINUX = false;
#endif

struct TemporaryDirectory;

// Makes a FIFO at `path`; false where it can't, and always on Windows, whose file system has none.
bool make_fifo(const std::string& path);

// Binds a Unix socket at `path` and closes it: the socket stays in its folder, and an open for
// writing fails on it. False where it can't, and always on Windows.
bool make_socket(const std::string& path);

// Whether a read of /proc/self/mem at offset 0 fails with EIO (nothing is mapped there): a read
// error after a successful open. False where the system has no such file.
bool memory_read_fails();

// The events that happen in a folder from now on, by name; empty when nothing touched it.
// Looking (stat, access) makes no event; opening, creating, writing, emptying or removing does.
// Only Linux (inotify) can watch; elsewhere it never works.
class FolderWatch {
  public:
    explicit FolderWatch(const std::string& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool works() const;
    std::string events() const;

  private:
    int fd = -1;
    int watch = -1;
};

// A named pipe for the test's directory that a thread of its own fills with `bytes` once a
// reader opens it, then closes: a FIFO "fifo" in the directory, or on Windows, which keeps its
// named pipes apart from the file system, a pipe under \\.\pipe\ named after the directory.
class FilledNamedPipe {
  public:
    FilledNamedPipe(const TemporaryDirectory& dir, std::string bytes);
    // Lets the writer go should no reader ever have opened the pipe, and waits for it.
    ~FilledNamedPipe();
    FilledNamedPipe(const FilledNamedPipe&) = delete;
    FilledNamedPipe& operator=(const FilledNamedPipe&) = delete;

    bool made() const
    {
        return writer.joinable();
    }
    // The pipe's name for a program that starts in the directory.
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

// A pseudo-terminal whose far side is the terminal a program can read: the input never ends
// while the test holds it, and what is typed is in at once. None exists on Windows.
class PseudoTerminal {
  public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Makes it, with echo off (nobody reads it back); false when no pseudo-terminal can be made.
    bool open();
    // Types `text` at the terminal, all of it at once; false when it can't.
    bool type(const std::string& text) const;
    // The terminal's file name.
    const std::string& name() const
    {
        return terminal_name;
    }

  private:
    std::string terminal_name;
    int controller = -1;
    int terminal = -1;
};

// The process's local time zone set to `zone` (as TZ names it) for the object's life. Windows'
// C runtime knows no such names: there it never works.
class LocalTimeZone {
  public:
    explicit LocalTimeZone(const char* zone);
    ~LocalTimeZone();
    LocalTimeZone(const LocalTimeZone&) = delete;
    LocalTimeZone& operator=(const LocalTimeZone&) = delete;

    bool works() const
    {
        return set;
    }

  private:
    bool set = false;
    bool had_zone = false;
    std::string saved_zone;
};
