#pragma once

// Where the messages go, and their writing out: the codec formats them into state.messages
// (codec/messages.h), the driver writes them to their stream with the platform's write_text.

#include <cstdio>

// The stream for messages: standard output, unless the driver chose standard error.
std::FILE* message_stream();

// Writes out state.messages, then empties it.
void write_messages();

// A message of the driver's own: formatted as printf does and written out at once.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
