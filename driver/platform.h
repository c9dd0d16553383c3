#pragma once

// Where the operating systems differ: each declaration has a definition in platform_posix.cpp
// and one in platform_windows.cpp, of which the build compiles its target's. A file name is the
// bytes of the command line (on Windows the UTF-8 of the name typed: arguments_as_typed), which
// each function hands to the system in the system's own form.

#include <cstdio>
#include <string>
#include <string_view>

// The characters that separate a file name from its folder.
extern const char PATH_SEPARATORS[];

// Where the manual pages are, as --help names them after the usage text: one line.
extern const char MANUAL_PAGES_LINE[];

// Opens each of descriptors 0, 1 and 2 that is closed on the null device ("/dev/null", "NUL" on
// Windows), so that no file the run opens takes a standard stream's number. Called before
// anything else. From then on a stream that was closed takes no text (write_text fails), has no
// file (status_of gives UNKNOWN_FILE), and none of its names opens.
void open_closed_standard_streams();

// The command line's arguments as typed, in UTF-8, argv[0] included; sets `argc` to their count.
// On POSIX systems `argv` itself; on Windows from the wide command line, since the narrow one has
// been through the code page, which turns "łodz.bin" into "lodz.bin". Kept until the process ends.
char** arguments_as_typed(int& argc, char** argv);

// Puts standard output and standard error in binary mode where the platform has a text mode, so
// that messages come out byte for byte as they are formatted.
void use_binary_standard_output();

// Writes `text`, UTF-8, to `stream` as its bytes; to a Windows console, which shows bytes through
// its code page, in UTF-16, after what the stream holds. Every text for the user goes through
// here. Returns false when it could not be written whole, and for a standard stream that was
// closed at start, which writes nothing.
bool write_text(std::FILE* stream, std::string_view text);

// Makes a write that a broken pipe or the file-size limit stops fail as any other does, instead
// of ending the process by SIGPIPE or SIGXFSZ, which Windows has not.
void let_stopped_writes_fail();

// Whether `file` is a terminal or a console, which takes some bytes as commands.
bool is_terminal(std::FILE* file);

// Opens `name` for reading in binary mode, as fopen does. One of standard input's names that the
// system won't open again ("/dev/stdin", "/dev/fd/0", "/proc/self/fd/0" on POSIX systems) reads
// standard input's own open file instead.
std::FILE* open_for_reading(const char* name);

// What a file is, as far as the driver asks.
enum FileType : unsigned char {
    UNKNOWN_FILE,   // the system can't tell: no such descriptor, a name it can't look at
    MISSING_FILE,   // no file has the name, or a folder on its way is missing
    REGULAR_FILE,   // a file on disk
    DIRECTORY_FILE, // a folder
    CHARACTER_FILE, // a terminal, a console, a serial line or another character device
    PIPE_FILE,      // a pipe or a FIFO
    SOCKET_FILE,    // a Unix socket; none on Windows, whose C runtime shows none
    OTHER_FILE,     // a block device, or anything else
};

struct FileStatus {
    FileType type = UNKNOWN_FILE;
    long long size = -1; // the size that the system reports for a regular file; -1 for any other
};

// The status of the file open as `file`, and of the file at `name` (a symbolic link followed).
FileStatus status_of(std::FILE* file);
FileStatus status_of(const char* name);

// Goes back to the first byte of `file`. Returns false for a stream that can't be read again
// from its start: a pipe, a FIFO, a terminal or console.
bool rewind_stream(std::FILE* file);

// A new, empty temporary file open for reading and writing in binary mode, which the system
// removes once it is closed or the process ends: in TMPDIR (when not empty) or /tmp on POSIX
// systems, in the user's temporary folder on Windows. Null when none can be made there.
std::FILE* open_temporary_file();

// Opens `name` for writing in binary mode, created when missing but not emptied (on POSIX
// systems, closed on exec; on Windows, denying other writers while it is open). Null when it
// can't be opened.
std::FILE* open_for_writing(const char* name);

// A stream of its own, for writing in binary mode, on standard output's open file. Null when
// standard output is closed.
std::FILE* open_standard_output_again();

// Empties the regular file open for writing as `file`, not yet written; one that holds nothing
// is left as it is. Returns false when it could not be emptied.
bool empty_file(std::FILE* file);

// Whether `name` is one of the platform's names for standard output: "/dev/stdout",
// "/dev/fd/1" and "/proc/self/fd/1" on POSIX systems; Windows has none.
bool names_standard_output(std::string_view name);

// Whether the open streams lead to one file: the same regular file, by hard link too, or on
// POSIX systems the same FIFO or block device (the same device number, by any node), and on
// Linux a loop device and its backing file, or two loop devices on one file. False when either
// has no open file (standard output closed).
bool is_same_file(std::FILE* first, std::FILE* second);

// Whether `name` leads to the file open as `file`, by the rules of is_same_file but for loop
// devices, which only an open one tells of, found out by looking only. On Windows, where only an
// open handle tells a file's identity, by the file's full path alone.
bool is_same_file_by_name(const char* name, std::FILE* file);

// Whether the pipe or FIFO open as `file` is open for writing as one of the program's own
// standard streams too: then its end can't come while the program runs. Never on Windows, whose
// anonymous pipes show no identity.
bool pipe_written_by_standard_stream(std::FILE* file);

// Makes the process, without waiting, the one writer of the regular file open as `file` until it
// is closed; on Windows open_for_writing's share mode has done that. Returns false only when
// another writer holds it: a file system that can't lock is no reason to refuse.
bool lock_output(std::FILE* file);

// Whether both names lead to one FIFO or pipe. Windows' named pipes live apart from the file
// system, with no identity that a name could show: never there.
bool is_same_fifo(const char* first, const char* second);

// The path a symbolic link at `name` points to, relative to the link's own folder as the system
// resolves it; empty when `name` is no link, or where links can't be read.
std::string link_target(const char* name);

// Whether this user may write `path` (or with `folder`, make a file in it) by the rules that an
// open applies.
bool may_write(const char* path, bool folder);
