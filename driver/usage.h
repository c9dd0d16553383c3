#pragma once

// The command line: its options and the texts that explain them.

#include "driver/conversion_state.h"

// The direction an option selects. Exact and case-sensitive on purpose: "-P", "-p1" and "--p"
// are not options.
ConversionMode mode_for_option(const char* option);

// Prints the usage text on the message stream (driver/messages.h), which the driver chooses.
// Returns false when it was not written.
bool show_usage();

// Prints the usage text, then a line that names the manual pages, on the message stream.
// Returns false when they were not written.
bool show_help();

// Prints "Tarvik " and the project's version on standard output, as one line. Returns false
// when it could not be written.
bool show_version();
