#pragma once

// The converters' messages, and the driver's: queued here in state.messages, which is data, so
// that the codec asks the system nothing. The driver writes them out (driver/messages.h).

#include <cstdarg>

// Formats a message as printf does and appends it to state.messages.
void queue_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void queue_message_list(const char* format, std::va_list arguments)
    __attribute__((format(printf, 1, 0)));

// A line of the hex file, or a name or value, as a message echoes it: as it is, but for a
// terminal (state.messages_to_terminal), which gets text alone: each byte 0x00 to 0x1F but the
// tab, 0x7F, each C1 control (U+0080 to U+009F) and each byte that is no part of a valid UTF-8
// sequence shows as '?', as ls shows them, so that no escape sequence from a file reaches it and
// valid UTF-8 shows as it is. shown_line keeps a line's final line feed. Valid until the next
// call of either.
const char* shown_line(const char* line);
const char* shown_name(const char* name);
