#pragma once

#include "codec/hex_format.h"

#include <cstddef>

// Writes the image in state.in_file to state.out_file as a hex file: the header, the comment line
// (state.in_name, and state.comment_time or else the current time, in UTC), the data lines. The
// input is read twice, or kept in state.spool_file between the passes when that is open. Returns
// false after queuing a message (a read failed, the input shrank, or it is too large to count;
// nothing is written then), or silently after a failed write, which the driver reports.
bool bin_to_hex();

inline constexpr std::size_t DATE_TEXT_SIZE = COMMENT_DATE_LENGTH + 1; // with its terminator

// The comment line's date text for `when`, in seconds since 1970 (wider than a 32-bit time_t):
// weekday, month, day, time and year in UTC, 24 characters ("Tue Dec 22 02:02:30 2026") and a
// terminator.
void format_utc_date(long long when, char (&text)[DATE_TEXT_SIZE]);
