#pragma once

#include <cstddef>
#include <cstdint>

// Reads the hex file in state.in_file and writes the image it carries to state.out_file, each
// byte as soon as it is decoded. Stops at the first fault with one message on standard output;
// the bytes written before it stay. After the line that completes the count (for a count of 0,
// after the header) it reads on to the end of the input or to the next header line, where only
// blank lines and comments may stand; a 0x1A there ends the input. A terminal or other character
// device is not read beyond that line, since it may never end. Returns true once the announced
// count is decoded, every line checksum matched and nothing but that follows, false after a
// message or, silently, after a failed write, which the driver reports.
bool hex_to_bin();

// 0 to 15 for the characters 0-9, A-F and a-f; NOT_A_HEX_DIGIT for any other byte.
int hex_digit_value(unsigned char c);

struct HeaderNumber {
    std::int32_t value;
    std::size_t end; // where reading stopped: the field's start when no digit was read
};

// Reads a number of the header from text[start], as integer literals are read with automatic
// base: white space, a sign, then hex after "0x", octal after "0", or decimal; clamped to the
// signed 32-bit range. Never looks at text[length] or beyond.
HeaderNumber read_header_number(const char* text, std::size_t length, std::size_t start);

struct Header {
    bool found;     // the line carries the tag
    bool has_count; // a count follows the separator: a number of at least one digit
    std::int32_t announced_count;
};

// Reads the header line text[0..length): its tag, the start address (ignored), one separator
// character and the byte count. A line that ends at or right after the address, or whose count
// field holds no digit ("", "0x", a word, only blanks), has no count. Never looks at
// text[length] or beyond.
Header read_header(const char* text, std::size_t length);
