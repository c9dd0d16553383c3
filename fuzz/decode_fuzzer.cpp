// Arbitrary bytes as a hex file: the decoder either completes, printing nothing, or prints
// exactly one of its messages and stops; it never crashes or reads outside the line it holds,
// not even within its own buffers.
// The same file decodes alike through the general rules alone, which every fast path is held
// to, and with CR LF line ends: the same result, the same bytes and the same message.
// What it decodes, encoded again, decodes to the same bytes.

#include "codec/hex_format.h"
#include "codec/line_reader.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/in_memory.h"
#include "tests/support/line_ends.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char HEX_NAME[] = "fuzzed.hex";

struct Filled {
    std::vector<unsigned> numbers; // one per "%2X"
    std::string_view text;         // the "%s", which is the last conversion when there is one
};

int upper_hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a number at printed[at] as "%2X" prints it: a padding space before a single digit, no
// leading zero before several.
bool read_padded_hex(std::string_view printed, std::size_t& at, unsigned& value)
{
    const bool padded = at < printed.size() && printed[at] == ' ';
    if (padded) ++at;
    const std::size_t first = at;
    value = 0;
    for (; at < printed.size() && upper_hex_value(printed[at]) >= 0; ++at)
        value = 16 * value + static_cast<unsigned>(upper_hex_value(printed[at]));
    const std::size_t digits = at - first;
    if (digits == 0) return false;
    return padded ? digits == 1 : digits == 1 || printed[first] != '0';
}

// Whether `printed` is `format` filled in, taking for "%s" whatever lies before the literal
// text that follows it.
bool fills(std::string_view format, std::string_view printed, Filled& filled)
{
    std::size_t at = 0;
    while (!format.empty()) {
        const std::size_t conversion = format.find('%');
        const std::string_view literal = format.substr(0, conversion);
        if (printed.substr(at, literal.size()) != literal) return false;
        at += literal.size();
        if (conversion == std::string_view::npos) break;
        format.remove_prefix(conversion);
        if (format.starts_with("%2X")) {
            unsigned value = 0;
            if (!read_padded_hex(printed, at, value)) return false;
            filled.numbers.push_back(value);
            format.remove_prefix(3);
        } else if (format.starts_with("%s")) {
            format.remove_prefix(2);
            // Only a last conversion can be told from the text around it.
            if (format.find('%') != std::string_view::npos || printed.size() < at + format.size())
                return false;
            filled.text = printed.substr(at, printed.size() - at - format.size());
            at += filled.text.size();
        } else {
            return false;
        }
    }
    return at == printed.size();
}

// A line as the decoder holds it: at most a piece's length of characters, no NUL, and a line
// feed only as the last one. Its text ends at a NUL, so a line that begins with one is empty.
bool is_held_line(std::string_view line)
{
    if (line.size() > MAX_LINE_PIECE) return false;
    if (line.find('\0') != std::string_view::npos) return false;
    const std::size_t line_feed = line.find('\n');
    return line_feed == std::string_view::npos || line_feed == line.size() - 1;
}

// The decoder's one message about a broken file, with values that it can have printed.
bool is_one_message(std::string_view printed)
{
    Filled filled;
    if (printed == UNEXPECTED_END_FORMAT) return true;
    if (fills(MISSING_HEADER_FORMAT, printed, filled)) return filled.text == HEX_NAME;
    filled = {};
    if (fills(INVALID_VALUE_FORMAT, printed, filled)) return is_held_line(filled.text);
    filled = {};
    if (fills(DATA_BEYOND_FORMAT, printed, filled)) return is_held_line(filled.text);
    filled = {};
    if (fills(CHECKSUM_ERROR_FORMAT, printed, filled)) {
        const unsigned line_sum = filled.numbers[0];
        const unsigned read_checksum = filled.numbers[1];
        constexpr unsigned largest_sum = BYTES_PER_LINE * 255;
        constexpr unsigned largest_pair = 16 * NOT_A_HEX_DIGIT + NOT_A_HEX_DIGIT;
        return line_sum <= largest_sum && read_checksum <= largest_pair &&
               read_checksum != line_sum % CHECKSUM_MODULUS && is_held_line(filled.text);
    }
    return false;
}

// Decodes `hex_file` after leaving `fill` behind in the decoder's static storage: in its line
// buffer and in its input block beyond the bytes that the file will bring. AddressSanitizer
// can't see a read past a line's text that stays inside these buffers; such a read shows as a
// result that depends on the fill.
InMemoryRun decode_after(char fill, std::string_view hex_file)
{
    // Its carriage return takes the first piece through the line buffer; no tag, so reading
    // stops there, with the whole of it in the block.
    std::string leftover(hex_file.size() + 2 * std::size_t{LINE_BUFFER_SIZE}, fill);
    leftover[0] = '\r';
    decode_on_memory_streams(leftover, HEX_NAME);
    return decode_on_memory_streams(hex_file, HEX_NAME);
}

bool same_run(const InMemoryRun& a, const InMemoryRun& b)
{
    return a.completed == b.completed && a.output == b.output && a.printed == b.printed;
}

std::string without_carriage_returns(std::string_view text)
{
    std::string kept;
    for (const char c : text)
        if (c != '\r') kept += c;
    return kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view hex_file(reinterpret_cast<const char*>(data), size);
    const InMemoryRun decoded = decode_after('0', hex_file);
    require(same_run(decoded, decode_after('F', hex_file)),
            "the decoder reads nothing but the file's own text");
    require(same_run(decoded, decode_on_memory_streams(for_the_general_rules(hex_file), HEX_NAME)),
            "the fast paths decode as the general rules do");
    // A carriage return of the file's own would meet the one put before its line feed: the
    // reader drops only the first of two.
    if (hex_file.find('\r') == std::string_view::npos) {
        InMemoryRun general = decode_on_memory_streams(with_crlf(hex_file), HEX_NAME);
        general.printed = without_carriage_returns(general.printed);
        require(same_run(decoded, general), "the file with CR LF line ends decodes alike");
    }
    if (!decoded.completed) {
        require(is_one_message(decoded.printed), "a failed decode prints one of its messages");
        return 0;
    }
    require(decoded.printed.empty(), "a completed decode prints nothing");

    const InMemoryRun encoded = encode_on_memory_streams(decoded.output);
    require(encoded.completed && encoded.printed.empty(), "the decoded image encodes silently");
    const InMemoryRun again = decode_on_memory_streams(encoded.output, HEX_NAME);
    require(again.completed && again.printed.empty(), "the encoder's file decodes silently");
    require(again.output == decoded.output, "the encoder's file decodes to the same bytes");
    return 0;
}
