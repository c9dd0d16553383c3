#include "codec/block_io.h"

#include <sys/stat.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#endif

namespace {

// A terminal, a serial line, a console: input that may never end. Memory streams have no
// descriptor and are none.
bool is_character_device(std::FILE* file)
{
    struct stat status;
    const int fd = fileno(file);
    return fd >= 0 && fstat(fd, &status) == 0 && S_ISCHR(status.st_mode);
}

// A block read would wait for a whole block or the end, which a terminal may never give: a line
// is handed over as soon as it is in. Each byte comes through the stream's buffer, which the
// system fills with whatever has arrived.
bool refill_line(BlockReader& reader)
{
    int c = 0;
    while (reader.end < sizeof reader.bytes && (c = std::getc(reader.file)) != EOF) {
        reader.bytes[reader.end++] = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\x1A') break;
    }
    if (c == EOF) {
        reader.at_end = true;
        reader.failed = std::ferror(reader.file) != 0;
    }
    return reader.end > 0;
}

} // namespace

void start_reading(BlockReader& reader, std::FILE* file)
{
    reader.file = file;
    reader.position = 0;
    reader.end = 0;
    reader.at_end = false;
    reader.failed = false;
    reader.by_line = is_character_device(file);
}

bool refill(BlockReader& reader)
{
    reader.position = 0;
    reader.end = 0;
    if (reader.at_end) return false;
    if (reader.by_line) return refill_line(reader);
    reader.end = std::fread(reader.bytes, 1, sizeof reader.bytes, reader.file);
    if (reader.end < sizeof reader.bytes) {
        // Whatever the short read held is still delivered; the end shows on the next refill.
        reader.at_end = true;
        reader.failed = std::ferror(reader.file) != 0;
    }
    return reader.end > 0;
}

#ifdef _WIN32
bool rewind_stream(std::FILE* file)
{
    // Windows may report a successful seek on a pipe or a console, where nothing can be read
    // twice; only a disk file can.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return GetFileType(handle) == FILE_TYPE_DISK && std::fseek(file, 0, SEEK_SET) == 0;
}

std::FILE* open_spool_file()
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
    std::FILE* file = _fdopen(fd, "w+b");
    if (file == nullptr) _close(fd);
    return file;
}
#else
bool rewind_stream(std::FILE* file)
{
    return std::fseek(file, 0, SEEK_SET) == 0;
}

namespace {

// A stream over the open temporary file `fd`, which is closed when none can be made.
std::FILE* spool_stream(int fd)
{
    std::FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) close(fd);
    return file;
}

} // namespace

std::FILE* open_spool_file()
{
    // tmpfile() always takes /tmp, however small; TMPDIR names the place the user has room in.
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') folder = "/tmp";
#ifdef O_TMPFILE
    // Without a name from the start: nothing is left in the folder even if the process dies.
    const int unnamed = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return spool_stream(unnamed);
#endif
    // A system or file system without O_TMPFILE: a named file, unnamed again at once.
    std::string path = std::string(folder) + "/Tarvik-XXXXXX";
    const int named = mkstemp(path.data());
    if (named < 0) return nullptr;
    unlink(path.c_str());
    return spool_stream(named);
}
#endif

void start_writing(BlockWriter& writer, std::FILE* file)
{
    writer.file = file;
    writer.used = 0;
    writer.failed = false;
}

bool flush_block(BlockWriter& writer)
{
    if (!writer.failed && writer.used > 0 &&
        std::fwrite(writer.bytes, 1, writer.used, writer.file) != writer.used)
        writer.failed = true;
    writer.used = 0;
    return !writer.failed;
}
