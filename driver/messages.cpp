/*
 * Formatted messages pass through state.messages and go to the stream that state.messages_to
 * selects when they are written, so choose_message_stream has to run first.
 */
#include "driver/messages.h"

#include "codec/messages.h"
#include "driver/conversion_state.h"
#include "driver/platform.h"

#include <cstdarg>

std::FILE* message_stream()
{
    switch (state.messages_to) {
    case MESSAGES_TO_STANDARD_OUTPUT:
        return stdout;
    case MESSAGES_TO_STANDARD_ERROR:
        return stderr;
    case MESSAGES_UNWRITTEN:
        break;
    }
    return nullptr;
}

bool write_to_message_stream(std::string_view text)
{
    std::FILE* const stream = message_stream();
    // The null test comes first because write_text passes the stream straight to fileno on POSIX
    // systems.
    return stream != nullptr && write_text(stream, text);
}

void write_queued_messages()
{
    if (state.messages.empty()) return;
    write_to_message_stream(state.messages);
    // Emptied whatever the write returned, so that the next call can't repeat these messages.
    state.messages.clear();
}

// NOLINTNEXTLINE(cert-dcl50-cpp): printf's own check of the format, which a pack would lose
void write_message_now(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    queue_message_list(format, arguments);
    va_end(arguments);
    write_queued_messages();
}
