// The header's number reader against an independent statement of its rules: strtol with
// automatic base where the two agree, clamped to the signed 32-bit range, and a hand-written rule
// for "0x" with no hex digit after it, which strtol reads as the number 0 ending after the zero
// while the header reader reads no number at all. The text is held in a buffer of exactly its
// length, so that a read at text[length] or beyond is an overflow that AddressSanitizer reports.

#include "codec/header.h"
#include "codec/hex_format.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

bool is_c_space(char c)
{
    return c != '\0' && std::strchr(" \t\n\v\f\r", c) != nullptr;
}

bool is_hex_digit(char c)
{
    return c != '\0' && std::strchr("0123456789abcdefABCDEF", c) != nullptr;
}

// The number that `field` (the text from the reading position to the end of the line) begins
// with, and how many of its characters it takes.
HeaderNumber expected_number(std::string_view field)
{
    std::size_t i = 0;
    while (i < field.size() && is_c_space(field[i]))
        ++i;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    const bool zero_x =
        i + 1 < field.size() && field[i] == '0' && (field[i + 1] == 'x' || field[i + 1] == 'X');
    if (zero_x && !(i + 2 < field.size() && is_hex_digit(field[i + 2]))) return {0, 0};

    const std::string terminated(field); // strtol stops at its NUL, as the reader at the end
    char* end = nullptr;
    const long value = std::strtol(terminated.c_str(), &end, 0);
    const long clamped = value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value;
    return {static_cast<std::int32_t>(clamped), static_cast<std::size_t>(end - terminated.c_str())};
}

} // namespace

// Input layout: one byte choosing the reading position, then the line's text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t length = size - 1;
    const std::size_t start = data[0] % (length + 1);
    const std::unique_ptr<char[]> text(new char[length]);
    std::memcpy(text.get(), data + 1, length);
    const std::string_view line(text.get(), length);

    const HeaderNumber got = read_header_number(text.get(), length, start);
    const HeaderNumber expected = expected_number(line.substr(start));
    require(got.value == expected.value, "the number's value follows the rules");
    require(got.end == start + expected.end, "reading stops where the rules say");
    require(got.end >= start && got.end <= length, "reading stays within the line");

    // The whole header: a tag, the address, one character skipped, the count; a line that ends
    // at or right after the address, or a count field with no digit, has no count.
    const Header header = read_header(text.get(), length);
    const bool tagged = line.starts_with(WRITE_TAG) || line.starts_with(READ_TAG);
    require(header.found == tagged, "the header is the line with a tag");
    if (tagged) {
        const std::size_t count_start = 3 + expected_number(line.substr(3)).end + 1;
        const HeaderNumber count =
            count_start > length ? HeaderNumber{0, 0} : expected_number(line.substr(count_start));
        require(header.has_count == (count.end > 0), "a count is a number with a digit");
        if (header.has_count)
            require(header.announced_count == count.value,
                    "the header announces the count after the address");
    } else {
        require(!header.has_count, "a line without a tag announces nothing");
    }
    return 0;
}
