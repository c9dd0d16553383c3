/*
 * Converts text between UTF-16 and UTF-8's byte pattern, one code point at a time. Surrogate pairs
 * are joined on the way out and split again on the way back, while a lone surrogate passes through
 * as its own number. Neither direction reports an error: bytes that don't decode turn into
 * replacement characters.
 */
#include "driver/utf16.h"

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool is_high_surrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The length of the sequence that `lead` begins, 0 for a byte that begins none.
std::size_t sequence_length(unsigned char lead)
{
    // 0xC0 and 0xC1 could begin only overlong forms, 0xF5 and up only numbers beyond U+10FFFF;
    // 0x80 to 0xBF are continuation bytes.
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

void append_utf8(std::string& text, char32_t code)
{
    const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
    if (code < 0x80) {
        text += byte(code);
    } else if (code < 0x800) {
        text += byte(0xC0 | code >> 6);
        text += byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += byte(0xE0 | code >> 12);
        text += byte(0x80 | (code >> 6 & 0x3F));
        text += byte(0x80 | (code & 0x3F));
    } else {
        text += byte(0xF0 | code >> 18);
        text += byte(0x80 | (code >> 12 & 0x3F));
        text += byte(0x80 | (code >> 6 & 0x3F));
        text += byte(0x80 | (code & 0x3F));
    }
}

void append_utf16(std::wstring& text, char32_t code)
{
    if (code < 0x10000) {
        text += static_cast<wchar_t>(code);
        return;
    }
    // U+1F600 less 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00.
    text += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
    text += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
}

} // namespace

std::string utf8_from_utf16(std::wstring_view wide)
{
    std::string text;
    text.reserve(wide.size());
    for (std::size_t at = 0; at < wide.size(); ++at) {
        char32_t code = static_cast<char16_t>(wide[at]);
        // The pair's low half is consumed by the ++at below; a high surrogate without one keeps
        // its own number.
        if (is_high_surrogate(code) && at + 1 < wide.size() &&
            is_low_surrogate(static_cast<char16_t>(wide[at + 1])))
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char16_t>(wide[++at]) - 0xDC00);
        append_utf8(text, code);
    }
    return text;
}

std::wstring utf16_from_utf8(std::string_view bytes)
{
    std::wstring text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        const std::size_t length = sequence_length(lead);
        // The mask drops the lead's length bits: 0xE2 has length 3, so 0x0F leaves 2.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        std::size_t taken = length == 0 ? 0 : 1;
        for (; taken < length && at + taken < bytes.size(); ++taken) {
            const auto next = static_cast<unsigned char>(bytes[at + taken]);
            if ((next & 0xC0) != 0x80) break;
            code = code << 6 | (next & 0x3F);
        }
        // Shortest form only, and nothing beyond U+10FFFF: "\xE0\x80\xAF" is no '/' in disguise.
        constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (length == 0 || taken < length || code < SMALLEST[length] || code > 0x10FFFF) {
            text += static_cast<wchar_t>(REPLACEMENT_CHARACTER);
            // Steps over one byte only, so that a good character after a broken lead survives: E2
            // 41 gives U+FFFD, then "A".
            ++at;
            continue;
        }
        append_utf16(text, code);
        at += length;
    }
    return text;
}
