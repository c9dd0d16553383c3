#include "codec/messages.h"

#include "driver/conversion_state.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// The length of the valid UTF-8 sequence that starts at text[at], or 0 when none does: overlong
// forms, surrogates (U+D800 to U+DFFF), code points beyond U+10FFFF and cut sequences are none.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The range of the byte after the lead; every later one is 0x80 to 0xBF.
    unsigned char second_lowest = 0x80;
    unsigned char second_highest = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_lowest = 0xA0;
        if (lead == 0xED) second_highest = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_lowest = 0x90;
        if (lead == 0xF4) second_highest = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t next = 1; next < length; ++next) {
        const auto c = static_cast<unsigned char>(text[at + next]);
        if (c < (next == 1 ? second_lowest : 0x80) || c > (next == 1 ? second_highest : 0xBF))
            return 0;
    }
    return length;
}

const char* shown(const char* text, bool keep_final_line_feed)
{
    if (!state.messages_to_terminal) return text;
    const std::string_view given(text);
    const std::size_t kept =
        keep_final_line_feed && given.ends_with('\n') ? given.size() - 1 : std::string_view::npos;
    static std::string shown_text;
    shown_text.clear();
    for (std::size_t at = 0; at < given.size();) {
        const auto c = static_cast<unsigned char>(given[at]);
        const std::size_t length = utf8_sequence_length(given, at);
        // A C1 control, U+0080 to U+009F, is 0xC2 0x80 to 0xC2 0x9F.
        const bool control =
            (c < 0x20 && c != '\t' && at != kept) || c == 0x7F ||
            (c == 0xC2 && length == 2 && static_cast<unsigned char>(given[at + 1]) <= 0x9F);
        if (length == 0 || control) {
            shown_text += '?';
            at += length == 0 ? 1 : length;
        } else {
            shown_text.append(given.substr(at, length));
            at += length;
        }
    }
    return shown_text.c_str();
}

} // namespace

// NOLINTNEXTLINE(cert-dcl50-cpp): printf's own check of the format, which a pack would lose
void queue_message(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    queue_message_list(format, arguments);
    va_end(arguments);
}

void queue_message_list(const char* format, std::va_list arguments)
{
    std::va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length <= 0) return;
    const std::size_t start = state.messages.size();
    // vsnprintf writes a terminating NUL, which the string's own one takes.
    state.messages.resize(start + static_cast<std::size_t>(length));
    std::vsnprintf(state.messages.data() + start, static_cast<std::size_t>(length) + 1, format,
                   arguments);
}

const char* shown_line(const char* line)
{
    return shown(line, true);
}

const char* shown_name(const char* name)
{
    return shown(name, false);
}
