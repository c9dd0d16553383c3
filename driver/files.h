#pragma once

#include <span>

inline constexpr char OPEN_INPUT_ERROR_FORMAT[] = "unable to open input '%s'\n";
inline constexpr char OPEN_OUTPUT_ERROR_FORMAT[] = "unable to open output '%s'\n";
inline constexpr char WRITE_ERROR_FORMAT[] = "unable to write output '%s'\n";

// Sets state.messages_to and messages_to_terminal, before the first message: standard output,
// unless it leads into the input; then standard error, unless that does too; else nowhere. The
// input is state.in_file once it is open, and before that each file that one of `names` leads to.
void choose_message_stream(std::span<char* const> names);

// Whether the files may be opened at all: not when both names lead to one FIFO or pipe, which as
// the input would wait for a writer, and then for the end of what Tarvik writes itself. Prints
// OPEN_OUTPUT_ERROR_FORMAT then.
bool may_open_both(const char* in_name, const char* out_name);

// Opens the input for reading and, only when that succeeds, the output for writing (emptied, but
// for standard output's own file), both in binary mode; stores them in state, null when not
// opened, with state.in_kind and in_size. A directory is no input, nor for the encoder a pipe that
// one of the program's standard streams writes, whose end never comes; an output that is the input,
// or that another run writes, is refused before it is emptied. Returns true when both are open.
bool open_files(const char* in_name, const char* out_name);

// After open_files failed: one line for each file that failed, the input first. When the input
// failed, the output was not opened: it failed when, by the look of it, it could not have been.
void report_open_failures(const char* in_name, const char* out_name);

// For the encoder, which reads the image twice: an input that can't be read again from its start
// gets state.spool_file. Returns false after printing READ_ERROR_FORMAT when there is none.
bool prepare_second_pass(const char* in_name);

// After the encoder: whether a regular input still reports the size it had when it was opened
// (state.in_size); one that another process cut while it was read may have given zeros it never
// held. Prints READ_ERROR_FORMAT with `in_name` when it does not.
bool input_kept_its_size(const char* in_name);

// Closes whichever streams are open, the spool file included. Returns false when the output's last
// bytes could not be written, or an earlier write to it had failed.
bool close_files();
