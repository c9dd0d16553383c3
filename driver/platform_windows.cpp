#include "driver/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <unistd.h>
#include <windows.h>

const char PATH_SEPARATORS[] = "/\\";

namespace {

HANDLE handle_of(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

} // namespace

void use_binary_standard_output()
{
    // Messages end in a bare line feed on every platform: Windows' text mode would add a
    // carriage return before it.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void let_stopped_writes_fail()
{
    // No SIGPIPE and no file-size limit: a write that can't be made just fails.
}

bool is_terminal(std::FILE* file)
{
    // _isatty() is true for any character device, the NUL device too; only a console has a
    // console mode.
    DWORD mode = 0;
    const HANDLE handle = handle_of(_fileno(file));
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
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
    return _sopen(name, O_WRONLY | O_CREAT | O_BINARY, _SH_DENYWR, 0666);
}

bool names_standard_output(std::string_view)
{
    return false;
}

// Windows has no inode numbers (st_ino is always 0): a file is known by its volume's serial
// number and its index on that volume, which hard links share.
bool is_same_file(int first, int second)
{
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    return GetFileType(handle_of(first)) == FILE_TYPE_DISK &&
           GetFileType(handle_of(second)) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handle_of(first), &a) != 0 &&
           GetFileInformationByHandle(handle_of(second), &b) != 0 &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool is_same_file_by_name(const char*, int)
{
    return false;
}

bool lock_output(int)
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
    return folder || _access(path, W_OK) == 0;
}

bool is_socket(const struct stat&)
{
    // The C runtime shows no socket in the file system.
    return false;
}
