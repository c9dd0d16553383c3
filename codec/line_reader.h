#pragma once

// The hex file's lines as a reader takes them, by the reading rules of codec/hex_format.h; and
// a terminal or other character device, which may never end, is read a line at a time.

#include "codec/block_io.h"
#include "codec/hex_format.h"

#include <cstddef>

// The input read as lines: the block they come from, and room for a line that doesn't lie whole
// in it.
struct LineReader {
    BlockReader block;
    char buffer[LINE_BUFFER_SIZE];
};

// One piece of a line as read: at most MAX_LINE_PIECE characters. `text` may point into the
// reader's block, so it is valid until the next read, and is not terminated there.
struct Line {
    const char* text;
    std::size_t length; // up to the first NUL: what the line's text is
    bool cut;           // MAX_LINE_PIECE characters were taken and none was a line feed
    bool ended_by_mark; // a 0x1A ended it
    bool holds_nul;     // characters were taken beyond the text's end
    bool complete;      // its line feed ended it
};

// What reading a line gave.
enum class LineRead : unsigned char {
    LINE,
    END,        // the input ended, or a 0x1A came, before any character
    READ_ERROR, // a read failed before the line was complete
};

// Takes the next piece of a line. A piece that a failed read cut short is no line of the file:
// only the failure is reported.
LineRead read_line(LineReader& lines, Line& line);

// Skips the rest of a comment that is longer than a piece, through its line feed, so that a long
// name in the encoder's own comment line can't turn into data. `line` is left holding its last
// piece.
LineRead skip_rest_of_comment(LineReader& lines, Line& line);

// The next line that is not a comment.
LineRead read_content_line(LineReader& lines, Line& line);

bool is_comment(const Line& line);

// The line's text with its terminator, for a message: lines read from the block in place have
// none there.
const char* terminated_text(LineReader& lines, const Line& line);
