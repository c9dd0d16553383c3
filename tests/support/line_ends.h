#pragma once

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

// `text` with every line feed turned into CR LF, as a file edited on Windows has it. The reader
// drops a carriage return before a line feed, so such a file must decode as `text` does.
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

// `text` with every letter in lower case, as other tools write hex digits. For the encoder's
// files and others whose header tag and comment marks have no capital letter.
inline std::string in_lower_case(std::string_view text)
{
    std::string converted(text);
    for (char& c : converted)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return converted;
}

// `text` as the reader takes it, each carriage return dropped by the reader's rule, then a
// carriage return before every byte: a file that reads exactly as `text` does, and whose lines
// all take the decoder's general rules, since no two of its characters stand side by side. What
// every fast path is held to.
inline std::string for_the_general_rules(std::string_view text)
{
    std::string converted;
    converted.reserve(2 * text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && ++i == text.size()) break;
        converted += '\r';
        converted += text[i];
    }
    return converted;
}

// Row: name, a layout of data lines that the decoder's fast path takes, made from the writer's
// text of whole data lines, and how many characters of each line stand before its digits.
struct DataLayout {
    const char* name;
    std::string (*applied)(std::string_view lines);
    std::size_t prefix;
};

// The writer's own, CR LF, lower case, two spaces before the checksum, a prefix.
inline const DataLayout DATA_LAYOUTS[] = {
    {"AsWritten", [](std::string_view lines) { return std::string(lines); }, 0},
    {"CrLf", with_crlf, 0},
    {"LowerCase", in_lower_case, 0},
    {"TwoSpaces",
     [](std::string_view lines) {
         std::string converted;
         for (const char c : lines) {
             if (c == ' ') converted += ' ';
             converted += c;
         }
         return converted;
     },
     0},
    {"Prefix",
     [](std::string_view lines) {
         std::string converted = "0000:";
         for (std::size_t i = 0; i < lines.size(); ++i) {
             converted += lines[i];
             if (lines[i] == '\n' && i + 1 < lines.size()) converted += "0000:";
         }
         return converted;
     },
     5},
};
