#include "driver/messages.h"

#include "codec/messages.h"
#include "driver/conversion_state.h"
#include "driver/platform.h"

#include <cstdarg>

std::FILE* message_stream()
{
    return state.messages_to_standard_error ? stderr : stdout;
}

void write_messages()
{
    if (state.messages.empty()) return;
    write_text(message_stream(), state.messages);
    state.messages.clear();
}

// NOLINTNEXTLINE(cert-dcl50-cpp): printf's own check of the format, which a pack would lose
void report(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    print_message_list(format, arguments);
    va_end(arguments);
    write_messages();
}
