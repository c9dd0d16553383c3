#include "tests/support/platform.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <io.h>
#include <optional>
#include <share.h>
#include <string>
#include <utility>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace fs = std::filesystem;

fs::path path_of_name(const std::string& name)
{
    return std::u8string(name.begin(), name.end());
}

std::string name_of_path(const fs::path& path)
{
    const std::u8string name = path.u8string();
    return {name.begin(), name.end()};
}

fs::path temporary_folder()
{
    return fs::temp_directory_path();
}

// Windows has no permission bits to ignore: std::filesystem sets only the read-only attribute.
bool runs_as_superuser()
{
    return false;
}

// The C runtime reads TZ as "EST5EDT" has it; an empty value removes the variable.
void set_time_zone(const std::optional<std::string>& zone)
{
    _putenv_s("TZ", zone ? zone->c_str() : "");
    _tzset();
}

bool make_fifo(const std::string&)
{
    return false;
}

bool make_socket(const std::string&)
{
    return false;
}

// Any other writer denies the share mode that Tarvik asks for.
int hold_as_writer(const std::string& path)
{
    return _sopen(path.c_str(), _O_WRONLY | _O_BINARY, _SH_DENYNO);
}

namespace {

// The Unix path of `path` under Wine; none on Windows itself.
std::optional<std::string> unix_path_under_wine(const std::string& path)
{
    using ToUnix = char* (*)(const wchar_t*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto to_unix = kernel == nullptr
                             ? nullptr
                             : reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
                                   GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (to_unix == nullptr) return std::nullopt;
    char* const unix_path = to_unix(path_of_name(path).wstring().c_str());
    if (unix_path == nullptr) return std::nullopt;
    std::string result = unix_path;
    HeapFree(GetProcessHeap(), 0, unix_path);
    return result;
}

} // namespace

bool allocate_beyond_end(const std::string& path, long long bytes)
{
    const HANDLE file =
        CreateFileW(path_of_name(path).wstring().c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILE_ALLOCATION_INFO allocation;
    allocation.AllocationSize.QuadPart = bytes;
    const bool allocated =
        SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation) != 0;
    CloseHandle(file);
    if (allocated) return space_allocated(path) >= bytes;
    // Wine starts a Unix program from CreateProcess, but gives no handle to wait for it with:
    // its allocation shows when it is done.
    const std::optional<std::string> unix_path = unix_path_under_wine(path);
    if (!unix_path) return false;
    std::string command =
        "/usr/bin/fallocate -n -l " + std::to_string(bytes) + " \"" + *unix_path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process) == 0)
        return false;
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    for (int waited = 0; waited < 100; ++waited) {
        if (space_allocated(path) >= bytes) return true;
        Sleep(50);
    }
    return false;
}

long long space_allocated(const std::string& path)
{
    const HANDLE file = CreateFileW(path_of_name(path).wstring().c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    FILE_STANDARD_INFO info;
    const bool known =
        GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) != 0;
    CloseHandle(file);
    return known ? static_cast<long long>(info.AllocationSize.QuadPart) : -1;
}

int hold_as_reader(const std::string& path)
{
    return _sopen(path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR);
}

void release_writer(int fd)
{
    if (fd >= 0) _close(fd);
}

std::optional<std::string> attach_loop_device(const std::string&)
{
    return std::nullopt;
}

void detach_loop_device(const std::string&)
{
}

bool make_device_node(const std::string&, const std::string&)
{
    return false;
}

FilledNamedPipe::FilledNamedPipe(const fs::path& folder, std::string bytes)
    : pipe_name("\\\\.\\pipe\\" + folder.filename().string()), path(pipe_name),
      bytes(std::move(bytes))
{
    const HANDLE pipe = CreateNamedPipeA(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 0, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return;
    writer = std::thread([this, pipe] {
        // Waits for a reader; fails at once when none ever will.
        if (ConnectNamedPipe(pipe, nullptr) == 0 && GetLastError() != ERROR_PIPE_CONNECTED) {
            CloseHandle(pipe);
            return;
        }
        std::size_t written = 0;
        DWORD put = 0;
        while (written < this->bytes.size() &&
               WriteFile(pipe, this->bytes.data() + written,
                         static_cast<DWORD>(this->bytes.size() - written), &put, nullptr) != 0)
            written += put;
        // Closed without disconnecting, which would throw away what the reader hasn't read;
        // the close is the end of its input.
        FlushFileBuffers(pipe);
        CloseHandle(pipe);
    });
}

FilledNamedPipe::~FilledNamedPipe()
{
    if (!made()) return;
    // A client of our own lets a writer go that still waits for one.
    const HANDLE release =
        CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (release != INVALID_HANDLE_VALUE) CloseHandle(release);
    writer.join();
}
