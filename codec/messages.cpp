#include "codec/messages.h"

#include "driver/conversion_state.h"

#include <cstdio>
#include <string>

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
        if ((c < 0x20 && c != '\t' && i != kept) || c == 0x7F) shown_text[i] = '?';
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
