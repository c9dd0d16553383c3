#pragma once

#include <cstdio>
#include <optional>

// The direction of the run, chosen by the command-line option.
enum ConversionMode : unsigned char {
    MODE_NONE = 0,       // no valid option seen
    MODE_HEX_TO_BIN = 1, // "-h"
    MODE_BIN_TO_HEX = 2, // "-p"
};

// Everything one run shares between the driver and the converter it calls. The driver fills it
// and owns both streams; a converter reads and writes them but never opens or closes them.
struct ConversionState {
    std::FILE* in_file = nullptr;  // null when not open
    std::FILE* out_file = nullptr; // null when not open
    const char* in_name = "";      // the input name exactly as received on the command line
    ConversionMode mode = MODE_NONE;
    // The time the hex file's comment line names, in seconds since 1970-01-01 00:00:00 UTC:
    // fixed by SOURCE_DATE_EPOCH for a reproducible file; the current time when empty.
    std::optional<long long> comment_time;
};

extern ConversionState state;
