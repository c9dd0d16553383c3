#pragma once

#include <cstdio>
#include <optional>
#include <string>

// The direction of the run, chosen by the command-line option.
enum ConversionMode : unsigned char {
    MODE_NONE = 0,       // no valid option seen
    MODE_HEX_TO_BIN = 1, // "-h"
    MODE_BIN_TO_HEX = 2, // "-p"
};

// What the input is, as far as reading it goes: the driver finds it out when it opens the input,
// so that the converters ask the system nothing.
enum InputKind : unsigned char {
    INPUT_IN_BLOCKS = 0, // a file, a block device or a memory stream: read in blocks to its end
    INPUT_PIPE = 1,      // a pipe, FIFO or socket, whose writer waits for it to be read to its end
    // A terminal or other character device, or a pipe that the program's own standard stream
    // writes too: input that may never end.
    INPUT_BY_LINE = 2,
};

// The stream that takes the run's messages and the usage text.
enum MessageStream : unsigned char {
    MESSAGES_TO_STANDARD_OUTPUT = 0,
    MESSAGES_TO_STANDARD_ERROR = 1,
    MESSAGES_UNWRITTEN = 2, // both streams lead into the input: only the exit status tells
};

// Everything one run shares between the driver and the converter it calls. The driver fills it
// and owns the streams; a converter reads and writes them but never opens or closes them.
struct ConversionState {
    std::FILE* in_file = nullptr;  // null when not open
    std::FILE* out_file = nullptr; // null when not open
    const char* in_name = "";      // the input name exactly as received on the command line
    InputKind in_kind = INPUT_IN_BLOCKS;
    // The size that the system reports for an input that is a regular file, when it is opened;
    // -1 for any other input. Some regular files report 0 or a page and hold something else
    // (/proc, /sys).
    long long in_size = -1;
    // For bin_to_hex, which reads the image twice: an empty temporary file to keep an input in
    // that can't be read twice (a pipe, a terminal); null when the input itself can be.
    std::FILE* spool_file = nullptr;
    ConversionMode mode = MODE_NONE;
    // The time the hex file's comment line names, in seconds since 1970-01-01 00:00:00 UTC:
    // fixed by SOURCE_DATE_EPOCH for a reproducible file; the current time when empty.
    std::optional<long long> comment_time;
    // Where messages go (choose_message_stream, driver/files.h).
    MessageStream messages_to = MESSAGES_TO_STANDARD_OUTPUT;
    // The stream that messages go to is a terminal, which takes control bytes as commands.
    bool messages_to_terminal = false;
    // The messages queued and not yet written out (codec/messages.h, driver/messages.h).
    std::string messages;
};

// The one record of the run, defined by the program (driver/main.cpp), or by a test that runs the
// codec in-process.
extern ConversionState state;
