/*
 * Holds the run's shared state, picks the message stream from it, and masks control bytes in
 * echoed text when state.messages_to_terminal is set.
 */
#include "driver/conversion_state.h"

#include <string>

ConversionState state;

namespace {

const char* shown(const char* text, bool keep_final_line_feed)
{
    if (!state.messages_to_terminal) return text;
    static std::string shown_text;
    shown_text = text;
    const std::size_t kept = keep_final_line_feed && shown_text.ends_with('\n')
                                 ? shown_text.size() - 1
                                 : std::string::npos;
    for (std::size_t i = 0; i < shown_text.size(); ++i) {
        const auto c = static_cast<unsigned char>(shown_text[i]);
        // Each masked byte is replaced in place, so the length stays the same: ESC followed by
        // "[m" shows as "?[m", and bytes from 0x80 up pass unchanged.
        if ((c < 0x20 && c != '\t' && i != kept) || c == 0x7F) shown_text[i] = '?';
    }
    return shown_text.c_str();
}

} // namespace

std::FILE* message_stream()
{
    return state.messages_to_standard_error ? stderr : stdout;
}

const char* shown_line(const char* line)
{
    return shown(line, true);
}

const char* shown_name(const char* name)
{
    return shown(name, false);
}
