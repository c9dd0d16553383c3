#include "codec/hex_to_bin.h"

// The data lines and the check after the count; the lines come from codec/line_reader.h, the
// header from codec/header.h.

#include "codec/block_io.h"
#include "codec/data_line.h"
#include "codec/full_lines.h"
#include "codec/header.h"
#include "codec/hex_format.h"
#include "codec/line_reader.h"
#include "codec/messages.h"
#include "driver/conversion_state.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

LineReader lines;
// The data lines' fast path reads the block directly.
BlockReader& reader = lines.block;
BlockWriter<DECODER_WRITE_SIZE> writer;

// The message for a read that gave no line where one was due.
bool queue_missing_line(LineRead got)
{
    if (got == LineRead::READ_ERROR)
        queue_message(READ_ERROR_FORMAT, shown_name(state.in_name));
    else
        queue_message(UNEXPECTED_END_FORMAT);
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
    std::int32_t decoded_count = 0;  // over the whole image, never reset between lines
    bool last_ended_by_mark = false; // a 0x1A ended the last line read
};

void put_byte(unsigned value)
{
    if (writer.used == DECODER_WRITE_SIZE) flush_block(writer);
    writer.bytes[writer.used++] = static_cast<char>(value);
}

// Decodes one data line by the general rules. Returns false after printing a fault.
bool decode_line(const Line& line, Progress& progress)
{
    std::size_t position = data_start(line.text, line.length);
    unsigned line_sum = 0;
    do {
        const unsigned value = pair_in_line(line, position);
        position += DIGITS_PER_BYTE;
        if (value > 255) {
            queue_message(INVALID_VALUE_FORMAT, shown_line(terminated_text(lines, line)));
            return false;
        }
        // Written before the line's checksum is known: the output streams, and the bytes
        // decoded before a fault stay for the user to look at.
        put_byte(value);
        ++progress.decoded_count;
        line_sum += value;
    } while (progress.decoded_count % BYTES_PER_LINE != 0 &&
             progress.decoded_count < progress.announced_count);

    position = after_spaces(line.text, line.length, position);
    // No range test: a checksum holding a non-hex character is at least 256 and can't match.
    const unsigned read_checksum = pair_in_line(line, position);
    if (read_checksum != line_sum % CHECKSUM_MODULUS) {
        queue_message(CHECKSUM_ERROR_FORMAT, line_sum, read_checksum,
                      shown_line(terminated_text(lines, line)));
        return false;
    }
    // The line that completes the count ends at its checksum. A count damaged downwards by
    // less than a line would otherwise take the next pair of data as the checksum, which
    // matches whenever the bytes cut off sum to it: always, for a line of zero bytes.
    if (progress.decoded_count >= progress.announced_count) {
        bool ends_here = !line.holds_nul;
        for (position += DIGITS_PER_BYTE; ends_here && position < line.length; ++position)
            ends_here = is_blank(line.text[position]);
        if (!ends_here) {
            queue_message(DATA_BEYOND_FORMAT, shown_line(terminated_text(lines, line)));
            return false;
        }
    }
    return true;
}

// Decodes the full lines that follow, and skips the comments among them, straight from the
// reader's block by the fast path, whose contract data_line.h states: the general rules take the
// line it stops at. Returns whether it took anything.
bool decode_lines_in_place(Progress& progress)
{
    const unsigned char* text = reader.bytes + reader.position;
    const unsigned char* const first = text;
    const unsigned char* const end = reader.bytes + reader.end;
    for (;;) {
        const std::size_t due =
            static_cast<std::size_t>(progress.announced_count - progress.decoded_count) /
            BYTES_PER_LINE;
        if (due == 0 || end - text < LINE_REACH) break;
        if (writer.used + BYTES_PER_LINE > DECODER_WRITE_SIZE && !flush_block(writer)) break;
        // Decoded in place, as many as the writer has room for: a line that fails leaves its
        // bytes beyond writer.used, where nothing is written from.
        const std::size_t room = (DECODER_WRITE_SIZE - writer.used) / BYTES_PER_LINE;
        const std::size_t run = std::min(due, room);
        auto* const out = reinterpret_cast<unsigned char*>(writer.bytes + writer.used);
        const std::size_t done = decode_full_lines(text, end, out, run);
        writer.used += BYTES_PER_LINE * done;
        progress.decoded_count += static_cast<std::int32_t>(BYTES_PER_LINE * done);
        if (done < run) break;
    }
    reader.position = static_cast<std::size_t>(text - reader.bytes);
    return text != first;
}

bool decode_data(Progress& progress)
{
    while (progress.decoded_count < progress.announced_count) {
        if (writer.failed) return false;
        if (decode_lines_in_place(progress)) {
            progress.last_ended_by_mark = false;
            continue;
        }
        // A comment is skipped on its own, so that the lines after it take the fast path.
        Line line;
        LineRead got = read_line(lines, line);
        if (got == LineRead::LINE && is_comment(line)) {
            got = skip_rest_of_comment(lines, line);
            if (got == LineRead::LINE) continue;
        }
        if (got != LineRead::LINE) return queue_missing_line(got);
        if (!decode_line(line, progress)) return false;
        progress.last_ended_by_mark = line.ended_by_mark;
    }
    return true;
}

bool is_blank_line(const Line& line)
{
    if (line.holds_nul) return false;
    for (std::size_t i = 0; i < line.length; ++i)
        if (!is_blank(line.text[i])) return false;
    return true;
}

// Reads on after the count, to the end of the input or to the next header line, the start of
// another file: a duplicated, shifted or appended data line, or a count damaged downwards, would
// otherwise pass whenever the image ends on a full line. Blank lines and comments may stand
// there, and a 0x1A (a DOS end-of-file mark, or padding to a record) ends the input.
bool check_nothing_beyond(const Progress& progress)
{
    if (progress.last_ended_by_mark) return true;
    for (;;) {
        Line line;
        LineRead got = read_line(lines, line);
        if (got == LineRead::LINE) {
            if (has_tag(line.text, line.length)) return true;
            if (is_comment(line)) {
                got = skip_rest_of_comment(lines, line);
            } else if (!is_blank_line(line)) {
                queue_message(DATA_BEYOND_FORMAT, shown_line(terminated_text(lines, line)));
                return false;
            }
        }
        if (got == LineRead::READ_ERROR) return queue_missing_line(got);
        if (got == LineRead::END || line.ended_by_mark) return true;
    }
}

} // namespace

bool hex_to_bin()
{
    // The hex block at the start of the block storage, the image block after it.
    start_reading(reader, state.in_file, state.in_kind,
                  stored_bytes<unsigned char, DECODER_READ_SIZE>());
    start_writing(writer, state.out_file,
                  stored_bytes<char, DECODER_WRITE_SIZE, DECODER_READ_SIZE>());

    Line line;
    const LineRead got = read_content_line(lines, line);
    if (got != LineRead::LINE) return queue_missing_line(got);
    const Header header = read_header(line.text, line.length);
    // A count with no digit is as broken as a negative one: a header cut short must not pass as
    // an empty image.
    if (!header.found || !header.has_count || header.announced_count < 0) {
        queue_message(MISSING_HEADER_FORMAT, shown_name(state.in_name));
        return false;
    }
    // A header cut short right after the "0" of its count ("0x3E8") announces an empty image;
    // only its line feed shows that the count is whole.
    if (header.announced_count == 0 && !line.complete && !line.cut)
        return queue_missing_line(LineRead::END);
    Progress progress{header.announced_count, 0, line.ended_by_mark};
    // A terminal or a serial line may never end: there the decoder stops after the count.
    const bool decoded =
        decode_data(progress) && (reader.by_line || check_nothing_beyond(progress));
    // What follows another header or a 0x1A is not looked at, but a pipe is read to its end all
    // the same: the program that writes it would be cut off, and fail a pipefail pipeline.
    if (decoded) discard_rest_of_pipe(reader);
    return flush_block(writer) && decoded;
}
