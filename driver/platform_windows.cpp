#include "driver/platform.h"

#include "driver/utf16.h"

#define WIN32_LEAN_AND_MEAN
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <unistd.h>
#include <vector>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

const char PATH_SEPARATORS[] = "/\\";

namespace {

HANDLE handle_of(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Standard output's console, and the pipe that takes its place for the process, whose bytes a
// thread of its own shows there.
struct ConsoleRelay {
    HANDLE console = INVALID_HANDLE_VALUE;
    HANDLE pipe = INVALID_HANDLE_VALUE; // the end that is read
    HANDLE thread = nullptr;
};

ConsoleRelay relay;

void write_console(std::string_view bytes)
{
    const std::wstring text = utf16_from_utf8(bytes);
    std::size_t written = 0;
    DWORD put = 0;
    while (written < text.size() &&
           WriteConsoleW(relay.console, text.data() + written,
                         static_cast<DWORD>(text.size() - written), &put, nullptr) != 0 &&
           put > 0)
        written += put;
}

DWORD WINAPI relay_to_console(void*)
{
    char bytes[4096];
    std::size_t kept = 0; // the start of a character that the next read completes
    DWORD got = 0;
    while (ReadFile(relay.pipe, bytes + kept, static_cast<DWORD>(sizeof bytes - kept), &got,
                    nullptr) != 0 &&
           got > 0) {
        const std::string_view read(bytes, kept + got);
        const std::size_t complete = complete_utf8_length(read);
        write_console(read.substr(0, complete));
        kept = read.size() - complete;
        std::memmove(bytes, bytes + complete, kept);
    }
    write_console(std::string_view(bytes, kept));
    return 0;
}

// At exit, from main's return or exit(): everything written reaches the console before the
// process is gone.
void finish_console_relay()
{
    std::fflush(stdout);
    // The pipe's only writer: the relay reads to its end, then stops.
    _close(_fileno(stdout));
    WaitForSingleObject(relay.thread, INFINITE);
}

// A console shows bytes through its code page, so a name in UTF-8 would come out as mojibake;
// written in UTF-16 it is shown as typed. The C runtime writes bytes only, so they are taken
// from a pipe in its place.
void relay_console_output()
{
    const int output = _fileno(stdout);
    DWORD mode = 0;
    if (GetFileType(handle_of(output)) != FILE_TYPE_CHAR ||
        GetConsoleMode(handle_of(output), &mode) == 0)
        return; // a file, a pipe or the NUL device: bytes as they are
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (CreatePipe(&read_end, &write_end, nullptr, 0) == 0) return;
    const int pipe = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_WRONLY | _O_BINARY);
    if (pipe < 0) {
        CloseHandle(read_end);
        CloseHandle(write_end);
        return;
    }
    // The console is kept on a descriptor of its own: the pipe takes over standard output's.
    const int console = _dup(output);
    if (console >= 0) {
        relay.console = handle_of(console);
        relay.pipe = read_end;
        relay.thread = CreateThread(nullptr, 0, relay_to_console, nullptr, 0, nullptr);
    }
    if (relay.thread == nullptr || _dup2(pipe, output) != 0) {
        // The console gets the bytes themselves, as before. Closing the pipe's writer ends a
        // relay that has started.
        _close(pipe);
        if (relay.thread != nullptr) WaitForSingleObject(relay.thread, INFINITE);
        if (console >= 0) _close(console);
        CloseHandle(read_end);
        relay = {};
        return;
    }
    _close(pipe); // standard output's descriptor holds the pipe now
    // The program's only handler, of the 32 that every C runtime takes.
    std::atexit(finish_console_relay);
}

} // namespace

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
    relay_console_output();
}

void let_stopped_writes_fail()
{
    // No SIGPIPE and no file-size limit: a write that can't be made just fails.
}

bool is_terminal(std::FILE* file)
{
    // Standard output on a console has been handed to the relay's pipe, but it is the console
    // that shows what is written there.
    if (file == stdout && relay.thread != nullptr) return true;
    // _isatty() is true for any character device, the NUL device too; only a console has a
    // console mode.
    DWORD mode = 0;
    const HANDLE handle = handle_of(_fileno(file));
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

std::FILE* open_for_reading(const char* name)
{
    return _wfopen(utf16_from_utf8(name).c_str(), L"rb");
}

int status_of(const char* name, struct stat* status)
{
    // struct stat is _stat64 with 64-bit file offsets.
    return _wstat64(utf16_from_utf8(name).c_str(), status);
}

bool rewind_stream(std::FILE* file)
{
    // Windows may report a successful seek on a pipe or a console, where nothing can be read
    // twice; only a disk file can.
    return GetFileType(handle_of(_fileno(file))) == FILE_TYPE_DISK &&
           std::fseek(file, 0, SEEK_SET) == 0;
}

int open_temporary_file()
{
    // The C runtime's tmpfile() puts its file in the root folder of the drive, where a user may
    // not write; the user's temporary folder is the place.
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"tvk", 0, path) == 0)
        return -1;
    const HANDLE handle =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DeleteFileW(path);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) CloseHandle(handle);
    return fd;
}

int open_for_writing(const char* name)
{
    // Denying other writers from the open on is Windows' lock for one writer at a time.
    return _wsopen(utf16_from_utf8(name).c_str(), O_WRONLY | O_CREAT | O_BINARY, _SH_DENYWR, 0666);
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

bool is_same_file(int first, int second)
{
    return is_same_disk_file(handle_of(first), handle_of(second));
}

bool is_same_file_by_name(const char* name, int fd)
{
    // Windows learns a file's identity only from an open handle, and opening a name can take a
    // named pipe's waiting connection or reset a serial line. So the name's full path is only
    // compared with the path that `fd`'s disk file was opened by (which misses a hard link).
    const HANDLE handle = handle_of(fd);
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

bool lock_output(int)
{
    // The share mode that open_for_writing took denies other writers.
    return true;
}

bool empty_file(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0) return false;
    return status.st_size == 0 || ftruncate(fd, 0) == 0;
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

bool is_socket(const struct stat&)
{
    // The C runtime shows no socket in the file system.
    return false;
}
