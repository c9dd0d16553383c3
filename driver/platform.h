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
// for byte as they are formatted.
void use_binary_standard_output();

// Writes `text`, UTF-8, to `stream`: every message and every text for the user goes through here.
// On Windows a console shows bytes through its code page, which would garble a name beyond it,
// so there `text` goes to a console in UTF-16, after what the stream holds; to a file or a pipe,
// and on POSIX systems everywhere, as the bytes it is. Returns false when it could not be
// written whole.
bool write_text(std::FILE* stream, std::string_view text);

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

// A new, empty temporary file open for reading and writing in binary mode, removed by the system
// once it is closed (or the process ends). On POSIX systems it lies in the folder that TMPDIR
// names when set and not empty, else in /tmp, and has no name there even while open; on Windows
// in the user's temporary folder. Null when none can be made there.
std::FILE* open_temporary_file();

// Opens `name` for writing in binary mode, created when missing but not emptied (on POSIX
// systems, closed on exec; on Windows, denying other writers while it is open). Null when it
// can't be opened.
std::FILE* open_for_writing(const char* name);

// A stream of its own, for writing in binary mode, on standard output's open file. Null when
// standard output is closed.
std::FILE* open_standard_output_again();

// Empties the regular file open for writing as `file`, which has not been written yet, when it
// holds any bytes or any allocated space. One that holds nothing is left alone: on ext4, emptying
// a file has its next close write it all out at once (auto_da_alloc), which made a new output's
// run slower by a third. Returns false when it could not be emptied.
bool empty_file(std::FILE* file);

// Whether `name` is one of the platform's names for standard output: "/dev/stdout",
// "/dev/fd/1" and "/proc/self/fd/1" on POSIX systems; Windows has none.
bool names_standard_output(std::string_view name);

// Whether the open streams lead to one file: the same regular file, by hard link too, or on
// POSIX systems the same FIFO or block device (the same device number, by any node). False
// when either has no open file (standard output closed).
bool is_same_file(std::FILE* first, std::FILE* second);

// Whether `name` leads to the file open as `file`, by the rules of is_same_file, found out by
// looking only. On Windows, where only an open handle tells a file's identity, by the file's
// full path alone.
bool is_same_file_by_name(const char* name, std::FILE* file);

// Makes the process the one writer of the regular file open for writing as `file`, until it is
// closed: an advisory, exclusive flock taken without waiting on POSIX systems; on Windows the
// share mode of open_for_writing has denied other writers already. Returns false only when
// another writer holds the file; a file system that can't lock is no reason to refuse.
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
