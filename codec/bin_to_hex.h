#pragma once

#include "codec/hex_format.h"

#include <cstddef>

// Writes the image read from state.in_file to state.out_file as a hex file: the header with the
// byte count, the comment line naming state.in_name and state.comment_time (the current time
// when it is empty) in UTC, then the data lines. When state.spool_file is open, the input is kept
// there between the counting and the data pass; else the input is read twice.
// Returns true once every byte is written. Returns false after queuing a message (the input
// failed to read, shrank between the passes, or is too large for the format's count; nothing
// is written then) or silently after a failed write, which the driver reports.
bool bin_to_hex();

inline constexpr std::size_t DATE_TEXT_SIZE = COMMENT_DATE_LENGTH + 1; // with its terminator

// The comment line's date text for `when`, in seconds since 1970 (wider than a 32-bit time_t):
// weekday, month, day, time and year in UTC, 24 characters ("Tue Dec 22 02:02:30 2026") and a
// terminator.
void format_utc_date(long long when, char (&text)[DATE_TEXT_SIZE]);
