#pragma once

// Where the messages go, and their writing out: the codec queues them in state.messages
// (codec/messages.h), the driver writes them to their stream with the platform's write_text.

#include <cstdio>
#include <string_view>

// The stream for messages: standard output, unless the driver chose standard error; null when
// they are not written at all.
std::FILE* message_stream();

// Writes `text` to the message stream, or drops it when there is none. Returns false when it
// was not written whole.
bool write_to_message_stream(std::string_view text);

// Writes out state.messages, then empties it.
void write_queued_messages();

// A message of the driver's own: formatted as printf does and written out at once, after any
// that are queued.
void write_message_now(const char* format, ...) __attribute__((format(printf, 1, 2)));
