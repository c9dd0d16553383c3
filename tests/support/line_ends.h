#pragma once

#include <string>
#include <string_view>

// `text` with every line feed turned into CR LF, as a file edited on Windows has it. The reader
// drops a carriage return before a line feed, so such a file must decode as `text` does, but
// through the decoder's general rules: no line of it has the writer's own layout.
inline std::string with_crlf(std::string_view text)
{
    std::string converted;
    converted.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') converted += '\r';
        converted += c;
    }
    return converted;
}
