#include "codec/hex_to_bin.h"

#include "codec/block_io.h"
#include "codec/data_line.h"
#include "codec/full_lines.h"
#include "codec/hex_digits.h"
#include "codec/hex_format.h"
#include "driver/conversion_state.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// The bytes that end or alter a line for the line reader, or end its text.
constexpr std::array<bool, 256> LINE_SPECIALS = [] {
    std::array<bool, 256> specials{};
    for (int c = 0; c < 256; ++c)
        specials[c] = breaks_line(static_cast<char>(c)) || c == '\0';
    return specials;
}();

// One piece of a line as read: at most MAX_LINE_PIECE characters. `text` may point into the
// reader's block, so it is valid until the next read, and is not terminated there.
struct Line {
    const char* text;
    std::size_t length; // up to the first NUL: what the line's text is
    bool cut;           // MAX_LINE_PIECE characters were taken and none was a line feed
    bool substituted;   // a 0x1A ended it
    bool holds_nul;     // characters were taken beyond the text's end
    bool complete;      // its line feed ended it
};

// What reading a line gave.
enum class LineRead : unsigned char {
    LINE,
    END,        // the input ended, or a 0x1A came, before any character
    READ_ERROR, // a read failed before the line was complete
};

BlockReader reader;
BlockWriter writer;
char line_buffer[LINE_BUFFER_SIZE];

// The line's text with its terminator, for printing: lines read from the block in place have
// none there.
const char* printable(const Line& line)
{
    if (line.text != line_buffer) {
        std::memcpy(line_buffer, line.text, line.length);
        line_buffer[line.length] = '\0';
    }
    return line_buffer;
}

// Takes the next piece of a line. A carriage return is dropped and the byte after it is taken in
// its place without a second test; 0x1A ends the piece as the end of the input does, and the
// next read goes on behind it. A piece that a failed read cut short is no line of the file: only
// the failure is reported.
LineRead read_line(Line& line)
{
    // Most lines lie whole in the block with nothing special before their line feed; they are
    // used in place.
    const std::size_t held = reader.end - reader.position;
    const std::size_t limit = held < MAX_LINE_PIECE ? held : MAX_LINE_PIECE;
    const char* start = reinterpret_cast<const char*>(reader.bytes + reader.position);
    std::size_t ordinary = 0;
    while (ordinary < limit && !LINE_SPECIALS[static_cast<unsigned char>(start[ordinary])])
        ++ordinary;
    if (ordinary < limit && start[ordinary] == LINE_FEED) {
        reader.position += ordinary + 1;
        line = {start, ordinary + 1, false, false, false, true};
        return LineRead::LINE;
    }
    if (ordinary == MAX_LINE_PIECE) {
        reader.position += MAX_LINE_PIECE;
        line = {start, MAX_LINE_PIECE, true, false, false, false};
        return LineRead::LINE;
    }

    std::size_t stored = 0;
    int c = 0;
    while (stored < MAX_LINE_PIECE) {
        c = next_byte(reader);
        if (c == CARRIAGE_RETURN) c = next_byte(reader);
        if (c < 0 || c == END_OF_FILE_MARK) break;
        line_buffer[stored++] = static_cast<char>(c);
        if (c == LINE_FEED) break;
    }
    if (c < 0 && reader.failed) return LineRead::READ_ERROR;
    if (stored == 0 && (c < 0 || c == END_OF_FILE_MARK)) return LineRead::END;
    line_buffer[stored] = '\0';
    const std::size_t length = std::strlen(line_buffer);
    const bool complete = line_buffer[stored - 1] == LINE_FEED;
    line = {line_buffer,           length,           stored == MAX_LINE_PIECE && !complete,
            c == END_OF_FILE_MARK, length != stored, complete};
    return LineRead::LINE;
}

bool is_comment(const Line& line)
{
    return line.length >= COMMENT_MARK_LENGTH &&
           std::memcmp(line.text, COMMENT_MARK, COMMENT_MARK_LENGTH) == 0;
}

bool has_tag(const char* text, std::size_t length)
{
    return length >= TAG_LENGTH && (std::memcmp(text, WRITE_TAG, TAG_LENGTH) == 0 ||
                                    std::memcmp(text, READ_TAG, TAG_LENGTH) == 0);
}

// Skips the rest of a comment that is longer than a piece, through its line feed, so that a long
// name in the encoder's own comment line can't turn into data. `line` is left holding its last
// piece.
LineRead skip_rest_of_comment(Line& line)
{
    LineRead got = LineRead::LINE;
    while (got == LineRead::LINE && line.cut)
        got = read_line(line);
    return got;
}

// The next line that is not a comment.
LineRead read_content_line(Line& line)
{
    for (;;) {
        LineRead got = read_line(line);
        if (got == LineRead::LINE && !is_comment(line)) return got;
        if (got == LineRead::LINE) got = skip_rest_of_comment(line);
        if (got != LineRead::LINE) return got;
    }
}

// The message for a read that gave no line where one was due.
bool report_missing_line(LineRead got)
{
    if (got == LineRead::READ_ERROR)
        std::fprintf(message_stream(), READ_ERROR_FORMAT, shown_name(state.in_name));
    else
        std::fputs(UNEXPECTED_END_FORMAT, message_stream());
    return false;
}

// The pair's value as pair_value gives it, where a position past the line's text reads as a
// character that is no hex digit.
unsigned pair_in_line(const Line& line, std::size_t position)
{
    unsigned char pair[DIGITS_PER_BYTE] = {'?', '?'};
    for (std::size_t i = 0; i < DIGITS_PER_BYTE && position + i < line.length; ++i)
        pair[i] = static_cast<unsigned char>(line.text[position + i]);
    return pair_value(pair);
}

struct Progress {
    std::int32_t announced_count;
    std::int32_t decoded_count = 0; // over the whole image, never reset between lines
    bool substituted = false;       // a 0x1A ended the last line read
};

bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void put_byte(unsigned value)
{
    if (writer.used == sizeof writer.bytes) flush_block(writer);
    writer.bytes[writer.used++] = static_cast<char>(value);
}

// Decodes one data line by the general rules. Returns false after printing a fault.
bool decode_line(const Line& line, Progress& progress)
{
    const void* colon = std::memchr(line.text, ':', line.length);
    std::size_t position =
        colon != nullptr ? static_cast<std::size_t>(static_cast<const char*>(colon) - line.text) + 1
                         : 0;
    unsigned line_sum = 0;
    do {
        const unsigned value = pair_in_line(line, position);
        position += DIGITS_PER_BYTE;
        if (value > 255) {
            std::fprintf(message_stream(), INVALID_VALUE_FORMAT, shown_line(printable(line)));
            return false;
        }
        // Written before the line's checksum is known: the output streams, and the bytes
        // decoded before a fault stay for the user to look at.
        put_byte(value);
        ++progress.decoded_count;
        line_sum += value;
    } while (progress.decoded_count % BYTES_PER_LINE != 0 &&
             progress.decoded_count < progress.announced_count);

    while (position < line.length && line.text[position] == ' ')
        ++position;
    // No range test: a checksum holding a non-hex character is at least 256 and can't match.
    const unsigned read_checksum = pair_in_line(line, position);
    if (read_checksum != line_sum % CHECKSUM_MODULUS) {
        std::fprintf(message_stream(), CHECKSUM_ERROR_FORMAT, line_sum, read_checksum,
                     shown_line(printable(line)));
        return false;
    }
    // The line that completes the count ends at its checksum. A count damaged downwards by
    // less than a line would otherwise take the next pair of data as the checksum, which
    // matches whenever the bytes cut off sum to it: always, for a line of zero bytes.
    if (progress.decoded_count >= progress.announced_count) {
        bool ends_here = !line.holds_nul;
        for (position += DIGITS_PER_BYTE; ends_here && position < line.length; ++position)
            ends_here = is_space(line.text[position]);
        if (!ends_here) {
            std::fprintf(message_stream(), DATA_BEYOND_FORMAT, shown_line(printable(line)));
            return false;
        }
    }
    return true;
}

// Decodes the full lines that follow in the writer's own layout (data_line.h) with nothing else
// and a matching checksum, straight from the reader's block. The image's shorter
// last line comes once per file and takes the general rules. Stops at the first other line,
// having consumed and written nothing of it: that one takes the general rules. Returns whether
// any line was decoded.
bool decode_lines_as_written(Progress& progress)
{
    const unsigned char* text = reader.bytes + reader.position;
    const unsigned char* const held_end = reader.bytes + reader.end;
    const unsigned char* const first = text;
    while (progress.announced_count - progress.decoded_count >= BYTES_PER_LINE &&
           held_end - text >= MAX_DATA_LINE_LENGTH && has_full_line_tail(text)) {
        // Decoded in place when the writer has room; a line that fills it waits in `spare`
        // until it is known to be good, so that nothing is flushed for a line that then fails.
        unsigned char spare[BYTES_PER_LINE];
        const bool in_place = writer.used + BYTES_PER_LINE <= sizeof writer.bytes;
        unsigned char* bytes =
            in_place ? reinterpret_cast<unsigned char*>(writer.bytes + writer.used) : spare;
        unsigned line_sum = 0;
        if (!decode_full_line(text, bytes, line_sum) ||
            full_line_checksum(text) != line_sum % CHECKSUM_MODULUS)
            break;
        if (!in_place) {
            flush_block(writer);
            // decode_full_line filled it, through `bytes`.
            // cppcheck-suppress uninitvar
            std::memcpy(writer.bytes + writer.used, spare, BYTES_PER_LINE);
        }
        writer.used += BYTES_PER_LINE;
        text += MAX_DATA_LINE_LENGTH;
        progress.decoded_count += BYTES_PER_LINE;
        if (writer.failed) break;
    }
    reader.position = static_cast<std::size_t>(text - reader.bytes);
    return text != first;
}

bool decode_data(Progress& progress)
{
    while (progress.decoded_count < progress.announced_count) {
        if (writer.failed) return false;
        if (decode_lines_as_written(progress)) {
            progress.substituted = false;
            continue;
        }
        Line line;
        const LineRead got = read_content_line(line);
        if (got != LineRead::LINE) return report_missing_line(got);
        if (!decode_line(line, progress)) return false;
        progress.substituted = line.substituted;
    }
    return true;
}

bool is_blank(const Line& line)
{
    if (line.holds_nul) return false;
    for (std::size_t i = 0; i < line.length; ++i)
        if (!is_space(line.text[i])) return false;
    return true;
}

// Reads on after the count, to the end of the input or to the next header line, the start of
// another file: a duplicated, shifted or appended data line, or a count damaged downwards, would
// otherwise pass whenever the image ends on a full line. Blank lines and comments may stand
// there, and a 0x1A (a DOS end-of-file mark, or padding to a record) ends the input.
bool check_nothing_beyond(const Progress& progress)
{
    if (progress.substituted) return true;
    for (;;) {
        Line line;
        LineRead got = read_line(line);
        if (got == LineRead::LINE) {
            if (has_tag(line.text, line.length)) return true;
            if (is_comment(line)) {
                got = skip_rest_of_comment(line);
            } else if (!is_blank(line)) {
                std::fprintf(message_stream(), DATA_BEYOND_FORMAT, shown_line(printable(line)));
                return false;
            }
        }
        if (got == LineRead::READ_ERROR) return report_missing_line(got);
        if (got == LineRead::END || line.substituted) return true;
    }
}

} // namespace

int hex_digit_value(unsigned char c)
{
    return DIGIT_VALUES[c];
}

HeaderNumber read_header_number(const char* text, std::size_t length, std::size_t start)
{
    const HeaderNumber no_digit = {0, start};
    std::size_t i = start;
    while (i < length && is_space(text[i]))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= length || text[i] < '0' || text[i] > '9') return no_digit;
    int base = 10;
    if (text[i] == '0') {
        base = 8;
        if (i + 1 < length && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            // "0x" with no hex digit after it is no number at all, not a zero.
            if (i + 2 >= length || hex_digit_value(static_cast<unsigned char>(text[i + 2])) > 15)
                return no_digit;
            base = 16;
            i += 2;
        }
    }
    constexpr long long lowest = std::numeric_limits<std::int32_t>::min();
    constexpr long long highest = std::numeric_limits<std::int32_t>::max();
    // Saturates one past the largest magnitude, which is all the clamping needs to know.
    constexpr long long saturation = -lowest + 1;
    long long magnitude = 0;
    for (; i < length; ++i) {
        const int digit = hex_digit_value(static_cast<unsigned char>(text[i]));
        if (digit >= base) break;
        magnitude = magnitude * base + digit;
        if (magnitude > saturation) magnitude = saturation;
    }
    long long value = negative ? -magnitude : magnitude;
    if (value > highest) value = highest;
    if (value < lowest) value = lowest;
    return {static_cast<std::int32_t>(value), i};
}

Header read_header(const char* text, std::size_t length)
{
    if (!has_tag(text, length)) return {false, false, 0};
    const HeaderNumber start_address = read_header_number(text, length, TAG_LENGTH);
    // A line that ends right after the address has no separator to skip, and no count.
    if (start_address.end >= length) return {true, false, 0};
    const std::size_t count_start = start_address.end + 1;
    const HeaderNumber count = read_header_number(text, length, count_start);
    return {true, count.end != count_start, count.value};
}

bool hex_to_bin()
{
    start_reading(reader, state.in_file, state.in_kind);
    start_writing(writer, state.out_file);

    Line line;
    const LineRead got = read_content_line(line);
    if (got != LineRead::LINE) return report_missing_line(got);
    const Header header = read_header(line.text, line.length);
    // A count with no digit is as broken as a negative one: a header cut short must not pass as
    // an empty image.
    if (!header.found || !header.has_count || header.announced_count < 0) {
        std::fprintf(message_stream(), MISSING_HEADER_FORMAT, shown_name(state.in_name));
        return false;
    }
    // A header cut short right after the "0" of its count ("0x3E8") announces an empty image;
    // only its line feed shows that the count is whole.
    if (header.announced_count == 0 && !line.complete && !line.cut)
        return report_missing_line(LineRead::END);
    Progress progress{header.announced_count, 0, line.substituted};
    // A terminal or a serial line may never end: there the decoder stops after the count.
    const bool decoded =
        decode_data(progress) && (reader.by_line || check_nothing_beyond(progress));
    // What follows another header or a 0x1A is not looked at, but a pipe is read to its end all
    // the same: the program that writes it would be cut off, and fail a pipefail pipeline.
    if (decoded) discard_rest_of_pipe(reader);
    return flush_block(writer) && decoded;
}
