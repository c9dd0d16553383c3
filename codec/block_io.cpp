#include "codec/block_io.h"

// The codec meets the operating system at the driver's seam: here for the spool file.
#include "driver/platform.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A block read would wait for a whole block or the end, which a terminal may never give: a line
// is handed over as soon as it is in. Each byte comes through the stream's buffer, which the
// system fills with whatever has arrived.
bool refill_line(BlockReader& reader)
{
    int c = 0;
    while (reader.end < sizeof reader.bytes && (c = std::getc(reader.file)) != EOF) {
        reader.bytes[reader.end++] = static_cast<unsigned char>(c);
        if (c == LINE_FEED || c == END_OF_FILE_MARK) break;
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
    // A terminal, a serial line, a console: input that may never end. Memory streams have no
    // descriptor and are neither that nor a pipe.
    struct stat status;
    const int fd = fileno(file);
    const bool known = fd >= 0 && fstat(fd, &status) == 0;
    reader.by_line = known && S_ISCHR(status.st_mode);
    reader.from_pipe = known && S_ISFIFO(status.st_mode);
}

void discard_rest_of_pipe(BlockReader& reader)
{
    if (reader.from_pipe)
        while (refill(reader)) {
        }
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

std::FILE* open_spool_file()
{
    const int fd = open_temporary_file();
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) close(fd);
    return file;
}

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
