#include "tests/support/platform.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <io.h>
#include <share.h>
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
