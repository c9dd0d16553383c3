#include "driver/platform.h"

#include "driver/utf16.h"

#define WIN32_LEAN_AND_MEAN
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

const char PATH_SEPARATORS[] = "/\\";
// The release's zip holds the manual pages as HTML, beside the program.
const char MANUAL_PAGES_LINE[] =
    "The manual: Tarvik.html, and tarvik-hex.html for the file format, beside Tarvik.exe.\n";

namespace {

HANDLE handle_of(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// A stream of a process started with no standard output has no descriptor (-2): no handle then.
HANDLE handle_of(std::FILE* file)
{
    const int fd = _fileno(file);
    return fd >= 0 ? handle_of(fd) : INVALID_HANDLE_VALUE;
}

// _isatty() is true for any character device, the NUL device too; only a console has a
// console mode.
bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

FileStatus status_from(const struct stat& status)
{
    if (S_ISREG(status.st_mode)) return {REGULAR_FILE, static_cast<long long>(status.st_size)};
    if (S_ISDIR(status.st_mode)) return {DIRECTORY_FILE};
    if (S_ISCHR(status.st_mode)) return {CHARACTER_FILE};
    if (S_ISFIFO(status.st_mode)) return {PIPE_FILE};
    return {OTHER_FILE};
}

// Closes `fd` when `file` is null, as the failed fdopen of it left it: the one way to it.
std::FILE* stream_or_close(std::FILE* file, int fd)
{
    if (file == nullptr && fd >= 0) _close(fd);
    return file;
}

// Descriptors 0, 1 and 2 as the program found them: true for one whose standard handle was
// missing.
bool closed_at_start[3] = {};

// By the stream: one of a process started without a standard handle has no descriptor (-2).
bool was_closed_at_start(std::FILE* stream)
{
    return (stream == stdin && closed_at_start[0]) || (stream == stdout && closed_at_start[1]) ||
           (stream == stderr && closed_at_start[2]);
}

} // namespace

void open_closed_standard_streams()
{
    static constexpr DWORD STANDARD_HANDLES[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                                  STD_ERROR_HANDLE};
    for (int fd = 0; fd <= 2; ++fd) {
        // Asked of the system, not of the C runtime, which may take a question about a
        // descriptor it never opened for an invalid parameter.
        const HANDLE handle = GetStdHandle(STANDARD_HANDLES[fd]);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
        const int null = _open("NUL", _O_RDWR | _O_BINARY);
        if (null < 0) continue;
        if (null != fd) {
            _dup2(null, fd);
            _close(null);
        }
        closed_at_start[fd] = true;
    }
}

char** arguments_as_typed(int& argc, char** argv)
{
    int count = 0;
    wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return argv;
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    for (int at = 0; at < count; ++at)
        arguments.push_back(utf8_from_utf16(wide[at]));
    LocalFree(wide);
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    argc = count;
    return pointers.data();
}

void use_binary_standard_output()
{
    // Messages end in a bare line feed on every platform: Windows' text mode would add a
    // carriage return before it.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool write_text(std::FILE* stream, std::string_view text)
{
    if (was_closed_at_start(stream)) return false;
    if (!is_console(handle_of(stream)))
        return text.empty() || std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // In UTF-16, which a console shows as typed, after what the stream holds.
    if (std::fflush(stream) != 0) return false;
    const HANDLE console = handle_of(stream);
    const std::wstring wide = utf16_from_utf8(text);
    std::size_t written = 0;
    DWORD put = 0;
    while (written < wide.size() &&
           WriteConsoleW(console, wide.data() + written, static_cast<DWORD>(wide.size() - written),
                         &put, nullptr) != 0 &&
           put > 0)
        written += put;
    return written == wide.size();
}

void let_stopped_writes_fail()
{
    // No SIGPIPE and no file-size limit: a write that can't be made just fails.
}

bool is_terminal(std::FILE* file)
{
    return is_console(handle_of(file));
}

std::FILE* open_for_reading(const char* name)
{
    return _wfopen(utf16_from_utf8(name).c_str(), L"rb");
}

FileStatus status_of(std::FILE* file)
{
    if (was_closed_at_start(file)) return {};
    struct stat status;
    if (fstat(_fileno(file), &status) != 0) return {};
    return status_from(status);
}

FileStatus status_of(const char* name)
{
    // struct stat is _stat64 with 64-bit file offsets.
    struct stat status;
    if (_wstat64(utf16_from_utf8(name).c_str(), &status) != 0)
        return {errno == ENOENT ? MISSING_FILE : UNKNOWN_FILE};
    return status_from(status);
}

bool rewind_stream(std::FILE* file)
{
    // Windows may report a successful seek on a pipe or a console, where nothing can be read
    // twice; only a disk file can.
    return GetFileType(handle_of(file)) == FILE_TYPE_DISK && std::fseek(file, 0, SEEK_SET) == 0;
}

std::FILE* open_temporary_file()
{
    // The C runtime's tmpfile() puts its file in the root folder of the drive, where a user may
    // not write; the user's temporary folder is the place.
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"tvk", 0, path) == 0)
        return nullptr;
    const HANDLE handle =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DeleteFileW(path);
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    return stream_or_close(fdopen(fd, "w+b"), fd);
}

std::FILE* open_for_writing(const char* name)
{
    // Denying other writers from the open on is Windows' lock for one writer at a time.
    const int fd =
        _wsopen(utf16_from_utf8(name).c_str(), O_WRONLY | O_CREAT | O_BINARY, _SH_DENYWR, 0666);
    return fd >= 0 ? stream_or_close(fdopen(fd, "wb"), fd) : nullptr;
}

std::FILE* open_standard_output_again()
{
    if (was_closed_at_start(stdout)) return nullptr;
    const int fd = dup(fileno(stdout));
    return fd >= 0 ? stream_or_close(fdopen(fd, "wb"), fd) : nullptr;
}

bool empty_file(std::FILE* file)
{
    // Space allocated beyond the end (a run that was stopped, a preallocation) is given back
    // with the bytes: only a file with neither is left alone.
    FILE_STANDARD_INFO info;
    if (GetFileInformationByHandleEx(handle_of(file), FileStandardInfo, &info, sizeof info) == 0)
        return false;
    if (info.EndOfFile.QuadPart == 0 && info.AllocationSize.QuadPart == 0) return true;
    return ftruncate(fileno(file), 0) == 0;
}

bool names_standard_output(std::string_view)
{
    return false;
}

namespace {

// Windows has no inode numbers (st_ino is always 0): a file is known by its volume's serial
// number and its index on that volume, which hard links share.
bool is_same_disk_file(HANDLE first, HANDLE second)
{
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    return GetFileType(first) == FILE_TYPE_DISK && GetFileType(second) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(first, &a) != 0 &&
           GetFileInformationByHandle(second, &b) != 0 &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

bool is_same_file(std::FILE* first, std::FILE* second)
{
    return is_same_disk_file(handle_of(first), handle_of(second));
}

bool is_same_file_by_name(const char* name, std::FILE* file)
{
    // Windows learns a file's identity only from an open handle, and opening a name can take a
    // named pipe's waiting connection or reset a serial line. So the name's full path is only
    // compared with the path that `fd`'s disk file was opened by (which misses a hard link).
    const HANDLE handle = handle_of(file);
    if (GetFileType(handle) != FILE_TYPE_DISK) return false;
    std::wstring opened(MAX_PATH, L'\0');
    DWORD length =
        GetFinalPathNameByHandleW(handle, opened.data(), static_cast<DWORD>(opened.size()), 0);
    if (length >= opened.size()) {
        opened.resize(length);
        length =
            GetFinalPathNameByHandleW(handle, opened.data(), static_cast<DWORD>(opened.size()), 0);
    }
    if (length == 0 || length >= opened.size()) return false;
    opened.resize(length);
    // The final path comes in the long form: \\?\C:\... or \\?\UNC\server\share\...
    if (opened.rfind(L"\\\\?\\UNC\\", 0) == 0)
        opened.replace(0, 8, L"\\\\");
    else if (opened.rfind(L"\\\\?\\", 0) == 0)
        opened.erase(0, 4);
    const std::wstring wide = utf16_from_utf8(name);
    std::wstring full(GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr), L'\0');
    if (full.empty()) return false;
    const DWORD written =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (written == 0 || written >= full.size()) return false;
    full.resize(written);
    return CompareStringOrdinal(opened.c_str(), static_cast<int>(opened.size()), full.c_str(),
                                static_cast<int>(full.size()), TRUE) == CSTR_EQUAL;
}

bool pipe_written_by_standard_stream(std::FILE*)
{
    return false;
}

bool lock_output(std::FILE*)
{
    // The share mode that open_for_writing took denies other writers.
    return true;
}

bool is_same_fifo(const char*, const char*)
{
    return false;
}

std::string link_target(const char*)
{
    // The C runtime can't read a link; an output at a dangling one counts as not openable.
    return "";
}

bool may_write(const char* path, bool folder)
{
    // Windows' C runtime knows only the read-only attribute of a file; every folder is writable
    // as far as it can tell.
    return folder || _waccess(utf16_from_utf8(path).c_str(), W_OK) == 0;
}
