#pragma once

// The header line, "-w:" or "-r:", the start address and the byte count: how a reader finds it
// and reads its numbers.

#include <cstddef>
#include <cstdint>

// Whether text[0..length) begins with a header's tag.
bool has_tag(const char* text, std::size_t length);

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
