#include "codec/line_reader.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// The bytes that end or alter a line, or end its text.
constexpr std::array<bool, 256> LINE_SPECIALS = [] {
    std::array<bool, 256> specials{};
    for (int c = 0; c < 256; ++c)
        specials[c] = is_line_special(static_cast<char>(c));
    return specials;
}();

// A block read would wait for a whole block or the end, which a terminal may never give: a line
// is handed over as soon as it is in. Each byte comes through the stream's buffer, which the
// system fills with whatever has arrived.
bool refill_line(BlockReader& reader)
{
    reader.position = 0;
    reader.end = 0;
    if (reader.at_end) return false;
    int c = 0;
    while (reader.end < DECODER_READ_SIZE && (c = std::getc(reader.file)) != EOF) {
        reader.bytes[reader.end++] = static_cast<unsigned char>(c);
        if (c == LINE_FEED || c == END_OF_FILE_MARK) break;
    }
    if (c == EOF) {
        reader.at_end = true;
        reader.failed = std::ferror(reader.file) != 0;
    }
    return reader.end > 0;
}

// The next byte, or -1 at the end of the input (and on every call after it).
int next_byte(BlockReader& reader)
{
    if (reader.position == reader.end && !(reader.by_line ? refill_line(reader) : refill(reader)))
        return -1;
    return reader.bytes[reader.position++];
}

} // namespace

// A carriage return is dropped and the byte after it is taken in its place without a second
// test; 0x1A ends the piece as the end of the input does, and the next read goes on behind it.
LineRead read_line(LineReader& lines, Line& line)
{
    BlockReader& reader = lines.block;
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

    char* const buffer = lines.buffer;
    std::size_t stored = 0;
    int c = 0;
    while (stored < MAX_LINE_PIECE) {
        c = next_byte(reader);
        if (c == CARRIAGE_RETURN) c = next_byte(reader);
        if (c < 0 || c == END_OF_FILE_MARK) break;
        buffer[stored++] = static_cast<char>(c);
        if (c == LINE_FEED) break;
    }
    if (c < 0 && reader.failed) return LineRead::READ_ERROR;
    if (stored == 0 && (c < 0 || c == END_OF_FILE_MARK)) return LineRead::END;
    buffer[stored] = '\0';
    const std::size_t length = std::strlen(buffer);
    const bool complete = buffer[stored - 1] == LINE_FEED;
    line = {buffer,           length,  stored == MAX_LINE_PIECE && !complete, c == END_OF_FILE_MARK,
            length != stored, complete};
    return LineRead::LINE;
}

bool is_comment(const Line& line)
{
    return starts_comment(line.text, line.length);
}

LineRead skip_rest_of_comment(LineReader& lines, Line& line)
{
    LineRead got = LineRead::LINE;
    while (got == LineRead::LINE && line.cut)
        got = read_line(lines, line);
    return got;
}

LineRead read_content_line(LineReader& lines, Line& line)
{
    for (;;) {
        LineRead got = read_line(lines, line);
        if (got == LineRead::LINE && !is_comment(line)) return got;
        if (got == LineRead::LINE) got = skip_rest_of_comment(lines, line);
        if (got != LineRead::LINE) return got;
    }
}

const char* terminated_text(LineReader& lines, const Line& line)
{
    if (line.text != lines.buffer) {
        std::memcpy(lines.buffer, line.text, line.length);
        lines.buffer[line.length] = '\0';
    }
    return lines.buffer;
}
