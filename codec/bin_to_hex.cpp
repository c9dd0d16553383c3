#include "codec/bin_to_hex.h"

#include "codec/block_io.h"
#include "codec/data_line.h"
#include "codec/full_lines.h"
#include "codec/hex_digits.h"
#include "codec/hex_format.h"
#include "codec/messages.h"
#include "driver/conversion_state.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The image block is read into the end of the one buffer, and its text written from the front,
// over the bytes already encoded: the text of the block's first i bytes ends 2.25 i bytes after
// the head, the bytes still to be read begin i bytes after the block's start, so the gap between
// them narrows by 20 bytes a line, to STORE_MARGIN + 20 (plus what the head leaves of HEAD_ROOM)
// before the block's last line. Every kernel loads a line's bytes before it stores the line's
// text (full_lines.h), so the text of a line or a pair of lines never reaches bytes still to be
// loaded; the last line's rest is encoded a byte at a time, each read before its digits go out.
static_assert(STORE_MARGIN + MAX_DATA_LINE_LENGTH - BYTES_PER_LINE >= FULL_LINE_DIGITS);
static_assert(ENCODER_READ_SIZE % (std::size_t{2} * BYTES_PER_LINE) == 0,
              "a block of whole pairs of lines");

constexpr std::size_t BUFFER_SIZE = HEAD_ROOM + ENCODER_WRITE_SIZE + STORE_MARGIN;
BlockWriter<BUFFER_SIZE> writer;

// Where each block of the data pass is read to.
unsigned char* image_block()
{
    return reinterpret_cast<unsigned char*>(writer.bytes + BUFFER_SIZE - ENCODER_READ_SIZE);
}

// The head goes into the buffer's front alone, clear of the image block, so that a long one
// is still held while the first block is read.
constexpr std::size_t HEAD_LIMIT = BUFFER_SIZE - ENCODER_READ_SIZE;

// Every way reading the image can fail ends the conversion with this one message.
void queue_read_error()
{
    queue_message(READ_ERROR_FORMAT, shown_name(state.in_name));
}

void queue_too_large()
{
    queue_message(TOO_LARGE_FORMAT, shown_name(state.in_name), MAX_IMAGE_SIZE);
}

// Reads the whole input once to learn its size, copying it into `spool` when that is not null.
// Returns the size, or -1 after printing why there is none.
long long count_and_spool_image(std::FILE* spool)
{
    // Nothing else is in the buffer yet: all of it takes the reads.
    auto* const bytes = reinterpret_cast<unsigned char*>(writer.bytes);
    long long count = 0;
    for (;;) {
        const std::size_t got = std::fread(bytes, 1, BUFFER_SIZE, state.in_file);
        count += static_cast<long long>(got);
        if (count > MAX_IMAGE_SIZE) {
            queue_too_large();
            return -1;
        }
        if (spool != nullptr && std::fwrite(bytes, 1, got, spool) != got) {
            queue_read_error();
            return -1;
        }
        if (got < BUFFER_SIZE) break;
    }
    if (std::ferror(state.in_file) != 0) {
        queue_read_error();
        return -1;
    }
    return count;
}

// The name as written into the comment line: a byte in it that breaks a line would cut the line
// for a reader, so each becomes '?'.
std::string comment_name(const char* name)
{
    std::string text(name);
    std::replace_if(text.begin(), text.end(), breaks_line, NAME_REPLACEMENT);
    return text;
}

// Appends `length` bytes of the head to the buffer, handing on each HEAD_LIMIT bytes it fills.
void put_text(const char* text, std::size_t length)
{
    while (length > 0) {
        if (writer.used == HEAD_LIMIT) flush_block(writer);
        if (writer.failed) return;
        const std::size_t part = std::min(length, HEAD_LIMIT - writer.used);
        std::memcpy(writer.bytes + writer.used, text, part);
        writer.used += part;
        text += part;
        length -= part;
    }
}

// The header and the comment line go into the first block, so that they leave with the first
// data lines in one write.
void write_head(long long count)
{
    char date[DATE_TEXT_SIZE];
    format_utc_date(state.comment_time ? *state.comment_time : std::time(nullptr), date);
    char header[sizeof HEADER_FORMAT + 8]; // room for any count's digits
    const int header_length =
        std::snprintf(header, sizeof header, HEADER_FORMAT, static_cast<unsigned>(count));
    put_text(header, static_cast<std::size_t>(header_length));
    const std::string name = comment_name(state.in_name);
    std::string comment(sizeof COMMENT_FORMAT + name.size() + COMMENT_DATE_LENGTH, '\0');
    const int comment_length =
        std::snprintf(comment.data(), comment.size(), COMMENT_FORMAT, name.c_str(), date);
    put_text(comment.data(), static_cast<std::size_t>(comment_length));
}

// Appends the data lines of bytes[0..count): full lines, then the rest (1 to 15 bytes) as the
// last line of the image.
void write_lines(const unsigned char* bytes, std::size_t count)
{
    char* out = writer.bytes + writer.used;
    const unsigned char* const end = bytes + count;
    out = write_full_lines(bytes, end, out);
    if (bytes != end) {
        unsigned line_sum = 0;
        for (; bytes != end; ++bytes) {
            out = put_hex_pair(out, *bytes);
            line_sum += *bytes;
        }
        out = write_line_tail(out, line_sum);
    }
    writer.used = static_cast<std::size_t>(out - writer.bytes);
}

// Encodes exactly `count` bytes from `source`. Returns false when the source yields fewer or
// more (after printing so) or a write fails.
bool write_data(std::FILE* source, long long count)
{
    long long remaining = count;
    while (remaining > 0) {
        // The last block's text reaches into the image block: it leaves before the next block
        // is read over it.
        if (writer.used > HEAD_LIMIT && !flush_block(writer)) return false;
        const std::size_t wanted = remaining < static_cast<long long>(ENCODER_READ_SIZE)
                                       ? static_cast<std::size_t>(remaining)
                                       : ENCODER_READ_SIZE;
        // Never invent bytes: a block that comes up short ends the conversion before it is
        // written.
        if (std::fread(image_block(), 1, wanted, source) != wanted) {
            queue_read_error();
            return false;
        }
        // A head beyond HEAD_ROOM goes out first: the block's text needs the front.
        if (!make_room(writer, ENCODER_WRITE_SIZE + STORE_MARGIN)) return false;
        write_lines(image_block(), wanted);
        remaining -= static_cast<long long>(wanted);
    }
    // The count must have been the whole input: a size that the system reported too small, or
    // an input that grew since it was counted, would leave its rest out of a file that passes.
    if (std::fgetc(source) != EOF || std::ferror(source) != 0) {
        queue_read_error();
        return false;
    }
    return flush_block(writer);
}

} // namespace

void format_utc_date(long long when, char (&text)[DATE_TEXT_SIZE])
{
    static constexpr char weekdays[][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr char months[][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Calendar arithmetic instead of gmtime(), which Windows' C runtime refuses for any time
    // before 1970: the same text on every platform. Every time given is within the calendar's
    // years: SOURCE_DATE_EPOCH is refused beyond 9999, and no clock reaches that far.
    using namespace std::chrono;
    const sys_seconds moment{seconds{when}};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss time_of_day{moment - day};
    char full[64] = {}; // filled by snprintf, which cppcheck does not see
    std::snprintf(full, sizeof full, "%.3s %.3s%3u %.2d:%.2d:%.2d %d",
                  weekdays[weekday{day}.c_encoding()], months[unsigned{date.month()} - 1],
                  unsigned{date.day()}, static_cast<int>(time_of_day.hours().count()),
                  static_cast<int>(time_of_day.minutes().count()),
                  static_cast<int>(time_of_day.seconds().count()), int{date.year()});
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(COMMENT_DATE_LENGTH), full);
}

bool bin_to_hex()
{
    start_writing(writer, state.out_file, stored_bytes<char, BUFFER_SIZE>());

    // The header's count comes before the first data byte, so the image is read twice. An input
    // that can't be read twice is kept in the spool file between the passes.
    std::FILE* const spool = state.spool_file;
    std::FILE* const source = spool != nullptr ? spool : state.in_file;
    // An image is refused from its reported size before anything is read: reading a sparse
    // file of many gigabytes to the limit would take seconds for the same message.
    if (state.in_size > MAX_IMAGE_SIZE) {
        queue_too_large();
        return false;
    }
    // A file that reports more than a block is counted by its size, sparing a pass; the data
    // pass still finds out if it holds more or less. A smaller size may stand for other contents
    // (/proc reports 0, /sys a page), so such a file is read to be counted, as is one kept in
    // the spool file, whatever its size: the counting pass is what fills it.
    const long long count =
        spool == nullptr && state.in_size > static_cast<long long>(ENCODER_READ_SIZE)
            ? state.in_size
            : count_and_spool_image(spool);
    if (count < 0) return false;
    // The seek also clears the end-of-file mark that the first pass left; no read error can be
    // marked, since count_and_spool_image fails on one.
    if (std::fseek(source, 0, SEEK_SET) != 0) {
        queue_read_error();
        return false;
    }
    write_head(count);
    return write_data(source, count);
}
