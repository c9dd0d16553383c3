#pragma once

// Where the operating systems differ, behind one small interface: every declaration here has one
// definition in driver/platform_posix.cpp and one in driver/platform_windows.cpp, and the build
// compiles the one for its target. The rest of the driver calls these and holds no platform test
// of its own; the codec asks the system nothing, since the driver answers for it in the state.
//
// A file name here is a name as the program has it: the bytes of the command line, which on
// Windows are the UTF-8 of the name typed (arguments_as_typed). Each function below hands it to
// the system in the system's own form, so the rest of the program sees only bytes.

#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>

// The characters that separate a file name from its folder.
extern const char PATH_SEPARATORS[];

// The command line's arguments as the user typed them, each in UTF-8 bytes, argv[0] included;
// sets `argc` to their count. POSIX systems hand them over as bytes already: `argv` itself. On
// Windows they come from the wide command line, since the narrow one has been put through the
// code page, which maps what it can't show onto look-alikes ("łodz.bin" onto "lodz.bin") or
// '?'. Kept until the process ends.
char** arguments_as_typed(int& argc, char** argv);

// Puts standard output, and standard error, which takes the messages when standard output is
// the input, in binary mode where the platform has a text mode, so that messages come out byte
// for byte as they are formatted. On Windows, when standard output is a console, what is
// written there from then on is shown as the UTF-8 text it is (written to the console in UTF-16,
// by a thread of its own until the process ends); to a file or a pipe it goes as bytes.
void use_binary_standard_output();

// Makes a write that a broken pipe or the file-size limit stops fail as any other failed write
// does, instead of ending the process: POSIX systems send SIGPIPE and SIGXFSZ for them, which
// are ignored then. Windows has neither.
void let_stopped_writes_fail();

// Whether `file` is a terminal or a console, which takes some bytes as commands.
bool is_terminal(std::FILE* file);

// Opens `name` for reading in binary mode, as fopen does. One of standard input's names that the
// system won't open again ("/dev/stdin", "/dev/fd/0", "/proc/self/fd/0" on POSIX systems) reads
// standard input's own open file instead.
std::FILE* open_for_reading(const char* name);

// The status of the file at `name`, as stat() gives it: 0, or -1 with errno set.
int status_of(const char* name, struct stat* status);

// Goes back to the first byte of `file`. Returns false for a stream that can't be read again
// from its start: a pipe, a FIFO, a terminal or console.
bool rewind_stream(std::FILE* file);

// A descriptor of a new, empty temporary file for reading and writing in binary mode, removed by
// the system once it is closed (or the process ends). On POSIX systems it lies in the folder that
// TMPDIR names when set and not empty, else in /tmp, and has no name there even while open; on
// Windows in the user's temporary folder. -1 when none can be made there.
int open_temporary_file();

// Opens `name` for writing in binary mode, created when missing but not emptied (on POSIX
// systems, closed on exec; on Windows, denying other writers while it is open). Returns the
// descriptor, or -1.
int open_for_writing(const char* name);

// Whether `name` is one of the platform's names for standard output: "/dev/stdout",
// "/dev/fd/1" and "/proc/self/fd/1" on POSIX systems; Windows has none.
bool names_standard_output(std::string_view name);

// Whether the open descriptors lead to one file: the same regular file, by hard link too, or
// on POSIX systems the same FIFO or block device (the same device number, by any node).
bool is_same_file(int first, int second);

// Whether `name` leads to the file open at `fd`, by the rules of is_same_file, found out by
// looking only. On Windows, where only an open handle tells a file's identity, by the file's
// full path alone.
bool is_same_file_by_name(const char* name, int fd);

// Makes the process the one writer of the regular file open for writing at `fd`, until the file
// is closed: an advisory, exclusive flock taken without waiting on POSIX systems; on Windows the
// share mode of open_for_writing has denied other writers already. Returns false only when
// another writer holds the file; a file system that can't lock is no reason to refuse.
bool lock_output(int fd);

// Empties the regular file open for writing at `fd` when it holds any bytes or any allocated
// space. One that holds nothing is left alone: on ext4, emptying a file has its next close write
// it all out at once (auto_da_alloc), which would make a new output slower by a third. Returns
// false when it could not be emptied.
bool empty_file(int fd);

// Whether both names lead to one FIFO or pipe. Windows' named pipes live apart from the file
// system, with no identity that a name could show: never there.
bool is_same_fifo(const char* first, const char* second);

// The path a symbolic link at `name` points to, relative to the link's own folder as the system
// resolves it; empty when `name` is no link, or where links can't be read.
std::string link_target(const char* name);

// Whether this user may write `path` (or with `folder`, make a file in it) by the rules that an
// open applies.
bool may_write(const char* path, bool folder);

// Whether `status` is that of a socket, which no open for writing takes.
bool is_socket(const struct stat& status);
