#pragma once

#include "driver/conversion_state.h"

inline constexpr char OPEN_INPUT_ERROR_FORMAT[] = "unable to open input '%s'\n";
inline constexpr char OPEN_OUTPUT_ERROR_FORMAT[] = "unable to open output '%s'\n";
inline constexpr char WRITE_ERROR_FORMAT[] = "unable to write output '%s'\n";

// The direction an option selects. Exact and case-sensitive on purpose: "-P", "-p1" and "--p"
// are not options.
ConversionMode mode_for_option(const char* option);

// Puts standard output in binary mode where the platform has a text mode, so that messages come
// out byte for byte as they are formatted.
void use_binary_standard_output();

// Opens the input (text mode for MODE_HEX_TO_BIN, binary otherwise; binary on Windows too, whose
// text mode would alter the bytes before the decoder sees them) and then the output for
// writing, and stores both in state (null for a failed open). A directory is no input; an
// output that is the input file itself is refused before anything is emptied, and the same
// FIFO or pipe on both sides before either is opened. The output is created or emptied, except
// when it is named "/dev/stdout", "/dev/fd/1" or "/proc/self/fd/1": standard output's own open
// file is written then, as it is. When the input fails, the output is only looked at, never
// opened, for whether it could be opened. Prints one line for each side that failed, input
// first. Returns true when both are open.
bool open_files(const char* in_name, const char* out_name, ConversionMode mode);

// Closes whichever streams are open. Returns false when the output's last bytes could not be
// written, or an earlier write to it had failed.
bool close_files();
