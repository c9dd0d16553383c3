#pragma once

#include "driver/conversion_state.h"

#include <span>

inline constexpr char OPEN_INPUT_ERROR_FORMAT[] = "unable to open input '%s'\n";
inline constexpr char OPEN_OUTPUT_ERROR_FORMAT[] = "unable to open output '%s'\n";
inline constexpr char WRITE_ERROR_FORMAT[] = "unable to write output '%s'\n";

// Chooses where messages go, before the first one (state.messages_to and messages_to_terminal):
// to standard output, unless that is a file which nothing may be written into; then to standard
// error, unless that is one too; else nowhere. Those files are the input, as state.in_file once
// it is open, and before that each file that one of `names` leads to. Only looks at files.
void choose_message_stream(std::span<char* const> names);

// Opens the input for reading and then the output for writing, and stores both in state (null
// for a failed open). Both are opened in binary mode, whatever the `mode`: the decoder reads a
// hex file by line rules of its own, which a text mode would get to first. A directory is no
// input; an output that is the input file itself, or the same block device, is refused before
// anything is emptied, and the same FIFO or pipe on both sides before either is opened. So is
// an output file that another run is writing (lock_output). The output is created or emptied,
// except when it names standard output (names_standard_output): standard output's own open file
// is written then, as it is. When the input fails, the output is only looked at, never opened,
// for whether it could be opened. Chooses the message stream again once the input is open.
// Prints one line for each side that failed, input first. Sets state.in_kind and state.in_size.
// For MODE_BIN_TO_HEX, an input that can't be read twice gets state.spool_file, or else
// READ_ERROR_FORMAT is printed.
// Returns true when both files, and a spool file that was needed, are open.
bool open_files(const char* in_name, const char* out_name, ConversionMode mode);

// After the encoder: whether the input, when it is a regular file, still reports the size that
// it reported when it was opened (state.in_size). One that another process cut while it was read
// reports less, and a read that raced the cut may have given zeros that it never held. Prints
// READ_ERROR_FORMAT with `in_name` when it does not.
bool input_kept_its_size(const char* in_name);

// Closes whichever streams are open, the spool file included. Returns false when the output's last
// bytes could not be written, or an earlier write to it had failed.
bool close_files();
